// Model texture files through the atlas's group build: a PXA file (its
// sequences decoded, animations laid out as strips, everything packed on
// the page, bands from the ramp) and a shade ramp, joined by
// KIT_FUZZ_FILE_MARK in that order.
#include <cstdint>

#include "datakit/pcx.h"
#include "render/tex_atlas.h"
#include "support/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    static const std::vector<uint8_t> palette = Kit_WritePcxPalette(Kit_DefaultPalette());
    std::vector<std::vector<uint8_t>> files = Fuzz_Files(data, size, 2);
    FuzzGame_Put("data/palettes/slv_textures.pcx", palette);
    if (files.size() > 1) FuzzGame_Put("data/palettes/slv_textures.shd", files[1]);
    FuzzGame_Put("textures/slv_fuzz.pxa", files.empty() ? std::vector<uint8_t>() : files[0]);
    // Each input reads its own ramp.
    TexAtlas_ForgetPalettes();
    TexAtlas_BuildGroup("textures/slv_fuzz.pxa");
    for (int i = 0; i < TexAtlas_EntryCount(); i++) TexAtlas_FindAnim(TexAtlas_Entry(i)->name);
    TexAtlas_TickAnims(uint32_t(size));
    TexAtlas_FreeAll(nullptr);
    FuzzGame_Clear();
    return 0;
}
