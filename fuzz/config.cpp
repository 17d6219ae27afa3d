// The settings file: loaded from the configuration folder, read, saved and
// loaded again. Whatever a file held must come back the same from the saved
// file: a setting lost or changed on the way is a fault, and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/config.h"
#include "support/fuzz_game.h"

static ConfigStore g_loaded;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    Config_Reset();
    if (Fuzz_WriteDiskFile(Config_GetPath(), data, size) != 0) abort();
    Config_Load();
    for (int i = 0; i < g_Config.count; i++) {
        Config_GetInt(g_Config.entries[i].key, -1);
        Config_GetString(g_Config.entries[i].key, "");
    }
    g_loaded = g_Config;
    if (Config_Save() == 0) {
        Config_Reset();
        Config_Load();
        bool same = g_Config.count == g_loaded.count;
        for (int i = 0; same && i < g_Config.count; i++) {
            const ConfigEntry &a = g_loaded.entries[i], &b = g_Config.entries[i];
            same = strcmp(a.key, b.key) == 0 && a.kind == b.kind &&
                   (a.kind == CONFIG_INT ? a.intValue == b.intValue : strcmp(a.textValue, b.textValue) == 0);
            if (!same) fprintf(stderr, "config: setting %d (\"%s\") did not read back the same\n", i, a.key);
        }
        if (!same) abort();
    }
    Config_SetInt("Fuzz", 1);
    Config_SetString("FuzzText", "x");
    Config_Reset();
    return 0;
}
