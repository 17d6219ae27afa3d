// UVD unit definitions read through the VFS, then the yardmap the reader
// built, walked cell by cell as placement does.
#include <cstdint>

#include "core/mem.h"
#include "support/fuzz_game.h"
#include "units/unit_defs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    FuzzGame_Put("units/fuzz.uvd", data, size);
    UnitDef def;
    if (Units_ParseDef("units/fuzz.uvd", &def) == 0) {
        unsigned sum = 0;
        if (def.yardmap)
            for (int i = 0; i < def.footprintx * def.footprintz; i++) sum += def.yardmap[i];
        (void)sum;
        Mem_Free(def.yardmap);
    }
    FuzzGame_Clear();
    return 0;
}
