// Where things live: the per-user configuration folder, its maps and saves
// folders, game-folder discovery and folder creation. The chosen game folder,
// the wildcard matcher and the path normaliser are in core/paths.h.
#pragma once
#include <cstddef>
#include "core/paths.h"

constexpr size_t PATHS_CONFIG_DIR_SIZE = 1024;

// Every folder text ends in a separator.
const char *Paths_ConfigDir(void);
const char *Paths_MapsDir(void);    // created on first use
const char *Paths_SavesDir(void);   // created on first use
// Where a game folder was found, in the order the candidates are tried.
enum PathsGameDirFrom {
    PATHS_FROM_GIVEN = 0,     // --game-dir
    PATHS_FROM_ENV = 1,       // VGR_GAME_DIR
    PATHS_FROM_SETTING = 2,   // the remembered GameDirectory
    PATHS_FROM_ELSEWHERE = 3  // beside the program, then the home folder's
};
// The first candidate folder holding a ".qar" archive, copied into out as an
// absolute path (a relative one is taken from the working folder); 0 or -1.
// from, when given, gets the candidate taken (PathsGameDirFrom), -1 for none.
int Paths_FindGameDir(const char *given, char *out, size_t size, int *from = nullptr);
// Creates each missing folder along the path.
void Paths_MakeDirs(const char *path);

// Forgets the cached folders (the configuration folder is looked up again).
void Paths_Reset(void);  // for tests
