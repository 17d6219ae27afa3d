// Side data read through the VFS, then every query the screens make of it.
#include <cstdint>

#include "support/fuzz_game.h"
#include "world/sides.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    FuzzGame_Put("gamedata/sidedata.kvt", data, size);
    Sides_Reset();
    Sides_Load();
    int count = Sides_GetCount();
    for (int side = -1; side <= count; side++) {
        Sides_Get(side);
        Sides_IsPlayable(side);
        // Buffers of exactly the size given, so a write or read past it shows.
        for (size_t n : {size_t(1), size_t(2), size_t(5), size_t(32)}) {
            char *buffer = new char[n];
            Sides_GetDisplayName(side, buffer, n);
            delete[] buffer;
        }
        for (int mode = 0; mode < 3; mode++) {
            Sides_AllowedForMode(side, mode, 0);
            Sides_NextPlayable(side, mode, 1);
        }
    }
    Sides_FindByPrefix("SEL");
    Sides_FindNamedIn("the SELVANE realm");
    if (count > 0) Sides_FindNamedIn(Sides_Get(0)->name);
    Sides_Reset();
    FuzzGame_Clear();
    return 0;
}
