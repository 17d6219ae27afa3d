// Palettes read through the VFS: the PCX tail and the raw 1024-byte form.
#include <cstdint>

#include "data/palette.h"
#include "support/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    FuzzGame_Put("palettes/fuzz.pcx", data, size);
    Palette pal;
    if (Palette_LoadPcx(&pal, "palettes/fuzz.pcx") == 0) {
        uint32_t argb[256];
        uint8_t key[256];
        Palette_ToArgb(&pal, argb, key);
    }
    uint8_t raw[1024];
    Palette_LoadRaw(raw, "palettes/fuzz.pcx");
    FuzzGame_Clear();
    return 0;
}
