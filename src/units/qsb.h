// Compiled unit and map scripts (QSB files): the code words, the named entry
// points ("scripts"), the names of the model pieces the code animates, the
// number of static variables and the optional table of names the code hands
// to the host (sound names, mission commands). A program is immutable once
// loaded; several script engines share one.
#pragma once
#include <cstdint>

constexpr uint32_t QSB_VERSION = 6;
constexpr uint32_t QSB_HEADER_SIZE = 48;
constexpr uint32_t QSB_MAX_SCRIPTS = 256;
constexpr uint32_t QSB_MAX_PIECES = 256;
constexpr uint32_t QSB_MAX_STATICS = 1024;
constexpr uint32_t QSB_MAX_HOST_NAMES = 512;
constexpr uint32_t QSB_MAX_NAME = 1024;  // characters before a name's NUL

// The scripts the engine looks for by a fixed name on every tick: a program
// keeps their indices so that those lookups compare no names. A weapon's
// three are the plain name and the name with the weapon's number 1..3.
enum QsbKnownScript : uint8_t {
    QSB_KNOWN_AIM_WEAPON,
    QSB_KNOWN_AIM_WEAPON1,
    QSB_KNOWN_AIM_WEAPON2,
    QSB_KNOWN_AIM_WEAPON3,
    QSB_KNOWN_FIRE_WEAPON,
    QSB_KNOWN_FIRE_WEAPON1,
    QSB_KNOWN_FIRE_WEAPON2,
    QSB_KNOWN_FIRE_WEAPON3,
    QSB_KNOWN_QUERY_WEAPON,
    QSB_KNOWN_QUERY_WEAPON1,
    QSB_KNOWN_QUERY_WEAPON2,
    QSB_KNOWN_QUERY_WEAPON3,
    QSB_KNOWN_TURN_DIRECTION,
    QSB_KNOWN_MOVE_RATE,
    QSB_KNOWN_WALK,
    QSB_KNOWN_COUNT
};

struct QsbProgram {
    uint32_t version;        // always 6
    uint32_t staticCount;    // 0..1024
    uint32_t *code;          // owned; NULL when codeLength is 0
    uint32_t codeLength;     // words
    char **scriptNames;      // owned, scriptCount strings
    uint32_t *scriptStarts;  // owned; each below codeLength
    uint16_t scriptCount;    // 0..256
    uint16_t pieceCount;     // 0..256
    char **pieceNames;       // owned, pieceCount strings
    char **hostNames;        // owned, or NULL
    uint16_t hostNameCount;  // 0..512; 0 whenever hostNames is NULL
    // Owned, or NULL: Qsb_ScriptKey of each script's name, so that a lookup
    // compares whole names only where the keys agree.
    uint32_t *scriptKeys;
    // Qsb_FindScript of each known script's name, taken with the keys;
    // knownFilled is 0 while they are not.
    int16_t knownScripts[QSB_KNOWN_COUNT];
    uint8_t knownFilled;
};

// 0 with a new program in *out; -1 for a missing argument, an unreadable
// file or no memory for the record; -2 for a file that breaks the format's
// rules (one line on standard error naming the file and the fault) or no
// memory for a table. *out holds no program after a failure.
int Qsb_Load(QsbProgram **out, const char *path);
// Index of the first script whose name equals name, folding only ASCII A-Z;
// -1 when none or an argument is missing.
int Qsb_FindScript(const QsbProgram *program, const char *name);
// The name of a known script ("AimWeapon1"); NULL outside the list.
const char *Qsb_KnownScriptName(int known);
// Qsb_FindScript of a known script's name, without comparing names once the
// program's keys are made.
int Qsb_FindKnownScript(const QsbProgram *program, int known);
// A number from a name folded as Qsb_FindScript folds it: names that match
// have equal keys.
uint32_t Qsb_ScriptKey(const char *name);
// Fills scriptKeys from the script names, and the known scripts' indices
// (Qsb_Load does it). 0, or -1 for a missing program or no memory
// (scriptKeys is then NULL, and lookups compare names alone).
int Qsb_KeyScripts(QsbProgram *program);
void Qsb_Free(QsbProgram *program);
