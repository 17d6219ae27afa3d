// Where things live: the per-user configuration folder, its maps and saves
// folders, game-folder discovery, folder creation, and the wildcard matcher and
// path normaliser that archive lookups use.
#pragma once
#include <cstddef>

constexpr size_t PATHS_CONFIG_DIR_SIZE = 1024;
constexpr size_t PATHS_DIR_SIZE = 1100;

// Every folder text ends in a separator.
const char *Paths_ConfigDir(void);
const char *Paths_MapsDir(void);    // created on first use
const char *Paths_SavesDir(void);   // created on first use
// "<saves folder><name>.qvsave"; -1 for a NULL, empty or unsafe name or when it does not fit.
int Paths_SaveFile(const char *name, char *out, size_t size);
// The first candidate folder holding a ".qar" archive, copied into out; 0 or -1.
int Paths_FindGameDir(const char *given, char *out, size_t size);
void Paths_SetGameDir(const char *folder);
const char *Paths_GetGameDir(void);
// Creates each missing folder along the path.
void Paths_MakeDirs(const char *path);
// New Mem_Strdup copy with '\\' turned into '/' and every byte lowered; NULL for NULL.
char *Paths_Normalize(const char *path);
int Wildcard_CharMatch(char pattern, char name);
// 1 when the whole name matches; '*' never crosses a separator.
int Wildcard_Match(const char *pattern, const char *name);
void Util_NoOp(void);
int Math_MaxZero(void);

// Forgets the cached folders (the configuration folder is looked up again).
void Paths_Reset(void);
