#include "app/paths.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/config.h"
#include "core/mem.h"
#include "core/text.h"
#include "platform/fs.h"

namespace {

char g_configDir[PATHS_CONFIG_DIR_SIZE];
char g_mapsDir[PATHS_DIR_SIZE];
char g_savesDir[PATHS_DIR_SIZE];
bool g_configBuilt, g_mapsBuilt, g_savesBuilt;

bool IsSep(char c) { return c == '/' || c == '\\'; }

// The last separator a folder text uses, else '/'.
char SeparatorOf(const char *dir) {
    for (size_t i = strlen(dir); i > 0; --i)
        if (IsSep(dir[i - 1])) return dir[i - 1];
    return '/';
}

const char *SubDir(char *buf, bool *built, const char *name) {
    if (!*built) {
        const char *base = Paths_ConfigDir();
        snprintf(buf, PATHS_DIR_SIZE, "%s%s%c", base, name, SeparatorOf(base));
        Paths_MakeDirs(buf);
        *built = true;
    }
    return buf;
}

const char *GetEnv(const char *name) {
    const char *v = getenv(name);
    return (v && *v) ? v : nullptr;
}

int SeeQar(void *found, const char *name, bool isDir) {
    // The game runs on a case-insensitive file system: ".QAR" counts too.
    if (!isDir && Wildcard_Match("*.qar", name)) {
        *static_cast<bool *>(found) = true;
        return 1;
    }
    return 0;
}

// The folder is taken when "<folder>/*.qar" names at least one file; a
// pattern that would not fit the 1100-byte buffer names none.
bool HoldsQar(const char *folder) {
    if (strlen(folder) + strlen("/*.qar") >= PATHS_DIR_SIZE) return false;
    bool found = false;
    Fs_ListDir(folder, SeeQar, &found);
    return found;
}

bool IsAbsolute(const char *path) {
    const char c = path[0];
    return IsSep(c) || (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':');
}

// The folder as an absolute path: a relative one names another folder, or
// none, once the program starts from another working folder. One typed
// absolute stays as typed. False when it does not fit.
bool AbsoluteDir(const char *dir, char *out, size_t size) {
    if (IsAbsolute(dir)) {
        if (strlen(dir) >= size) return false;
        Text_Copy(out, size, dir);
        return true;
    }
    char *full = realpath(dir, nullptr);
    const bool fits = full && strlen(full) < size;
    if (fits) Text_Copy(out, size, full);
    free(full);
    return fits;
}

}  // namespace

const char *Paths_ConfigDir(void) {
    if (g_configBuilt) return g_configDir;
    g_configDir[0] = 0;
    if (const char *env = GetEnv("VGR_CONFIG_DIR")) {
        Text_Copy(g_configDir, PATHS_CONFIG_DIR_SIZE, env);
        Paths_MakeDirs(g_configDir);
    } else {
        // Organisation and application are both "Quorvane"; on Linux this is
        // ~/.local/share/Quorvane/Quorvane/ (or below XDG_DATA_HOME).
        char *pref = SDL_GetPrefPath("Quorvane", "Quorvane");
        Text_Copy(g_configDir, PATHS_CONFIG_DIR_SIZE, pref ? pref : "./");
        if (pref) SDL_free(pref);
    }
    size_t len = strlen(g_configDir);
    if (len > 0 && len + 2 <= PATHS_CONFIG_DIR_SIZE && !IsSep(g_configDir[len - 1])) {
        g_configDir[len] = SeparatorOf(g_configDir);
        g_configDir[len + 1] = 0;
    }
    g_configBuilt = true;
    return g_configDir;
}

const char *Paths_MapsDir(void) { return SubDir(g_mapsDir, &g_mapsBuilt, "maps"); }

const char *Paths_SavesDir(void) { return SubDir(g_savesDir, &g_savesBuilt, "saves"); }

int Paths_FindGameDir(const char *given, char *out, size_t size, int *from) {
    if (from) *from = -1;
    if (!out || size == 0) return -1;
    out[0] = 0;
    char baseGame[PATHS_DIR_SIZE] = "";
    if (char *base = SDL_GetBasePath()) {
        snprintf(baseGame, sizeof baseGame, "%sgame", base);
        SDL_free(base);
    }
    const char *home = GetEnv("HOME");
    if (!home) home = GetEnv("USERPROFILE");
    char homeGames[PATHS_DIR_SIZE] = "", homeWine[PATHS_DIR_SIZE] = "";
    if (home) {
        snprintf(homeGames, sizeof homeGames, "%s/Games/Velgard Realms", home);
        snprintf(homeWine, sizeof homeWine, "%s/.wine/drive_c/Zund Games/Velgard Realms", home);
    }
    // The installer's Windows drive folders cannot exist here and are not tried.
    const char *candidates[] = {
        given, GetEnv("VGR_GAME_DIR"), Config_GetString("GameDirectory", nullptr), baseGame, homeGames, homeWine,
    };
    for (int i = 0; i < int(sizeof candidates / sizeof candidates[0]); ++i) {
        const char *c = candidates[i];
        if (!c || !*c || strlen(c) >= size) continue;
        if (HoldsQar(c) && AbsoluteDir(c, out, size)) {
            if (from) *from = i < PATHS_FROM_ELSEWHERE ? i : PATHS_FROM_ELSEWHERE;
            return 0;
        }
    }
    out[0] = 0;
    return -1;
}

void Paths_MakeDirs(const char *path) {
    if (!path) return;
    size_t len = strlen(path);
    if (len == 0 || len >= PATHS_DIR_SIZE) return;
    char prefix[PATHS_DIR_SIZE];
    for (size_t i = 1; i < len; ++i) {
        if (!IsSep(path[i]) || IsSep(path[i - 1])) continue;
        if (i == 2 && path[1] == ':') continue;  // the one after a drive letter
        memcpy(prefix, path, i);
        prefix[i] = 0;
        Fs_MakeDir(prefix);
    }
    Fs_MakeDir(path);
}

void Paths_Reset(void) {
    g_configBuilt = g_mapsBuilt = g_savesBuilt = false;
    g_configDir[0] = g_mapsDir[0] = g_savesDir[0] = 0;
}
