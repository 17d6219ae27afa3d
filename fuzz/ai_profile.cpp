// A computer-player profile read through the VFS over the demo's unit
// definitions, then the weights derived over a made-up builder menu.
#include <cstdint>

#include "ai/ai.h"
#include "datakit/units_demo.h"
#include "support/fuzz_game.h"
#include "units/unit_defs.h"

// Every definition builds every other one, so each rule of the derivation runs.
static int AllBuildables(int def, int32_t *out, int max)
{
    int n = 0;
    for (int d = 0; d < Units_GetDefCount() && n < max; d++)
        if (d != def) out[n++] = d;
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    static bool defsLoaded = false;
    if (!defsLoaded) {
        KitFileList units;
        KitDemo_AddUnits(units, "");
        for (const KitFile &f : units) FuzzGame_Put(f.path, f.data);
        Units_LoadDefs(0);
        FuzzGame_Clear();
        defsLoaded = true;
    }
    FuzzGame_Put("data/ai/fuzz.txt", data, size);
    AI_Reset(0);
    AI_LoadProfileNamed("fuzz");
    AI_DeriveWeightsWith(AllBuildables);
    for (int d = -1; d <= AI_PROFILE_DEFS; d++) AI_GetDefWeight(d);
    // The text straight from the input, unterminated.
    int weights = 0, limits = 0;
    AI_ApplyProfileText(reinterpret_cast<const char *>(data), size, &weights, &limits);
    FuzzGame_Clear();
    return 0;
}
