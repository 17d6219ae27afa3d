// Mod sets: the game itself, presets and mod folders mounted over its data.
#pragma once
#include <cstddef>
#include <cstdint>

enum { MODSET_MAX_PATHS = 32, MODSET_MAX_SETS = 24 };

struct ModSetEntry {
    char id[64];
    char name[96];
    char version[32];
    char kind[8];  // "game", "preset" or "folder"
    int32_t pathCount;
    char paths[MODSET_MAX_PATHS][260];
    int32_t missingCount;
    uint64_t declaredFingerprint;
};

// Every mod text file read is at most this long; longer ones are passed over.
enum { MODSET_MAX_FILE = 1 << 20 };

void ModSets_SetGameDir(const char *folder);
const char *ModSets_GetGameDir(void);
// Vanilla first, then presets by file name, then folders under Mods by name.
int ModSets_Enumerate(const char *modRoot, ModSetEntry *out, int capacity);
const ModSetEntry *ModSets_Find(const ModSetEntry *entries, int count, const char *id);
void ModSets_Select(const ModSetEntry *entry);
void ModSets_SetKnownList(const ModSetEntry *entries, int count);
const char *ModSets_GetCurrentName(void);
const char *ModSets_GetCurrentLabel(void);
const char *ModSets_GetCurrentVersion(void);
uint64_t ModSets_GetDeclaredFingerprint(void);
int ModSets_IsVanilla(void);
// The label of a set: "name version", the name alone when the version is
// empty, empty when the name is. Nothing is written when out is NULL or size 0.
void ModSets_FormatLabel(const char *name, const char *version, char *out, size_t size);
// One sentence telling the player how a game's set relates to their own.
void ModSets_JoinAdvice(const char *name, const char *version, uint64_t fingerprint, char *out, size_t size);

// A preset's JSON text (length bytes, no NUL needed); its archives are named
// under modsFolder. 0 and the entry filled, or -1 when it is not a usable preset.
int ModSets_ParsePreset(const char *text, size_t length, const char *modsFolder, ModSetEntry *out);
// Reads "name=", "version=" and "fingerprint=" lines into the entry; fields the
// text does not give are left as they are.
void ModSets_ReadKvt(const char *text, size_t length, ModSetEntry *entry);
// The set id of a folder name: lower case, other than letters and digits "-".
void ModSets_FolderId(const char *folderName, size_t nameLength, char *out, size_t size);
// The folder set for folderPath (a folder whose last part is its name).
void ModSets_ReadFolder(const char *folderPath, ModSetEntry *out);
