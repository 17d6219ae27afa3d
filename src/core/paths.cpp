/*
 * Keeps the game folder in one static buffer, makes lowered copies of paths, and matches names
 * against wildcards. Matching folds case and treats both slashes as one, so neither side needs
 * normalising first.
 */
#include "core/paths.h"

#include <cstring>

#include "core/mem.h"
#include "core/text.h"

namespace {

char g_gameDir[PATHS_DIR_SIZE];

bool IsSep(char c) { return c == '/' || c == '\\'; }

}  // namespace

void Paths_SetGameDir(const char *folder) { Text_Copy(g_gameDir, sizeof g_gameDir, folder ? folder : ""); }

const char *Paths_GetGameDir(void) { return g_gameDir; }

char *Paths_Normalize(const char *path) {
    char *copy = Mem_Strdup(path);
    if (!copy) return nullptr;
    for (char *p = copy; *p; ++p) *p = *p == '\\' ? '/' : char(Text_FoldChar((unsigned char)*p));
    return copy;
}

int Wildcard_CharMatch(char pattern, char name) {
    if (pattern == '?') return !IsSep(name);
    int p = pattern == '\\' ? '/' : Text_FoldChar((unsigned char)pattern);
    int n = name == '\\' ? '/' : Text_FoldChar((unsigned char)name);
    return p == n;
}

int Wildcard_Match(const char *pattern, const char *name) {
    if (!pattern || !name) return 0;
    const char *p = pattern, *n = name;
    const char *starP = nullptr, *starN = nullptr;
    while (*n) {
        if (*p == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        if (*p && Wildcard_CharMatch(*p, *n)) {
            ++p;
            ++n;
            continue;
        }
        // On a mismatch the last star takes one more character and matching resumes behind it:
        // with '*.txt' and 'a.b.txt' it ends up covering 'a.b'. It cannot take a separator.
        if (!starP || IsSep(*starN)) return 0;
        n = ++starN;
        p = starP;
    }
    while (*p == '*') ++p;
    return *p == 0;
}
