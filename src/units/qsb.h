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
};

// 0 with a new program in *out; -1 for a missing argument, an unreadable
// file or no memory for the record; -2 for a file that breaks the format's
// rules (one line on standard error naming the file and the fault) or no
// memory for a table. *out holds no program after a failure.
int Qsb_Load(QsbProgram **out, const char *path);
// Index of the first script whose name equals name, folding only ASCII A-Z;
// -1 when none or an argument is missing.
int Qsb_FindScript(const QsbProgram *program, const char *name);
// A number from a name folded as Qsb_FindScript folds it: names that match
// have equal keys.
uint32_t Qsb_ScriptKey(const char *name);
// Fills scriptKeys from the script names (Qsb_Load does it). 0, or -1 for a
// missing program or no memory (scriptKeys is then NULL, and lookups compare
// names alone).
int Qsb_KeyScripts(QsbProgram *program);
void Qsb_Free(QsbProgram *program);
