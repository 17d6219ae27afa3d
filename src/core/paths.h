// Path texts below the program: the game folder start-up chose, and the
// normaliser and wildcard matcher that archive and folder lookups use.
#pragma once
#include <cstddef>

constexpr size_t PATHS_DIR_SIZE = 1100;

// The game folder, set once by start-up ("" until then).
void Paths_SetGameDir(const char *folder);
const char *Paths_GetGameDir(void);
// New Mem_Strdup copy with '\\' turned into '/' and every byte lowered; NULL for NULL.
char *Paths_Normalize(const char *path);
int Wildcard_CharMatch(char pattern, char name);
// 1 when the whole name matches; '*' never crosses a separator.
int Wildcard_Match(const char *pattern, const char *name);
