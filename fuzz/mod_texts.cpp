// A preset's JSON and a mod.kvt as mod-set enumeration reads them.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/modsets.h"

// Gives the same bytes to both parsers, whatever the first returns, and aborts if an accepted
// preset breaks its promises.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    static ModSetEntry e;
    if (ModSets_ParsePreset(text, size, "Mods", &e) == 0) {
        if (e.pathCount < 1 || e.pathCount > MODSET_MAX_PATHS || !e.id[0]) abort();
        // An accepted path names one folder directly below Mods: "Mods/a" passes, "Mods/a/b"
        // aborts.
        for (int i = 0; i < e.pathCount; ++i)
            if (strncmp(e.paths[i], "Mods/", 5) != 0 || strchr(e.paths[i] + 5, '/') || strstr(e.paths[i], ".."))
                abort();
    }
    ModSets_ReadKvt(text, size, &e);
    return 0;
}
