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

void ModSets_SetGameDir(const char *folder);
const char *ModSets_GetGameDir(void);
int ModSets_Enumerate(const char *modRoot, ModSetEntry *out, int capacity);
const ModSetEntry *ModSets_Find(const ModSetEntry *entries, int count, const char *id);
void ModSets_Select(const ModSetEntry *entry);
void ModSets_SetKnownList(const ModSetEntry *entries, int count);
const char *ModSets_GetCurrentName(void);
const char *ModSets_GetCurrentLabel(void);
const char *ModSets_GetCurrentVersion(void);
int ModSets_IsVanilla(void);
// The label of a set: "name version", the name alone when the version is
// empty, empty when the name is. Nothing is written when out is NULL or size 0.
void ModSets_FormatLabel(const char *name, const char *version, char *out, size_t size);
