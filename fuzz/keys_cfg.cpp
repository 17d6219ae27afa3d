// keys.cfg: the player's key overrides, read over each of the three
// schemes, and over one of them written and read again. What a file held must come back the
// same from the written file: an override lost or changed on the way is a
// fault, and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ingame/keys.h"
#include "support/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    static const std::string path = FuzzGame_ScratchPath("keys.cfg");
    static const std::string saved = FuzzGame_ScratchPath("keys-saved.cfg");
    if (Fuzz_WriteDiskFile(path, data, size) != 0) abort();
    for (int scheme = 0; scheme < KEY_SCHEME_COUNT; ++scheme) {
        Keys_SetScheme(scheme);
        Keys_LoadCustomFile(path.c_str());
        KeyBindingState loaded;
        Keys_ExportState(&loaded);
        for (int action = 0; action < KEY_ACTION_COUNT; ++action) {
            char text[64];
            Keys_FormatBinding(Keys_GetBinding(action, 0), 0, text, sizeof text);
            Keys_ActionHasConflict(action);
        }
        // Writing syncs the disk: once an input is enough.
        if (scheme != int(size % KEY_SCHEME_COUNT) || Keys_SaveCustomFile(saved.c_str()) != 0) continue;
        Keys_LoadCustomFile(saved.c_str());
        KeyBindingState again;
        Keys_ExportState(&again);
        for (int action = 0; action < KEY_ACTION_COUNT; ++action) {
            const bool same = loaded.marks[action] == again.marks[action] &&
                              (!loaded.marks[action] ||
                               std::memcmp(loaded.custom[action], again.custom[action], sizeof loaded.custom[action]) == 0);
            if (!same) {
                fprintf(stderr, "keys.cfg: %s did not read back the same\n", Keys_GetAction(action)->name);
                abort();
            }
        }
    }
    Keys_ClearAllCustom();
    Keys_SetScheme(0);
    return 0;
}
