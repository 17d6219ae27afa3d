// TRQ terrain maps, as map packs from other players bring them: loaded
// through the VFS and read through the accessors over the whole map.
#include <cstdint>
#include <cstring>

#include "support/fuzz_game.h"
#include "world/trq.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    FuzzGame_Put("maps/fuzz.trq", data, size);
    uint32_t palette[256];
    for (int i = 0; i < 256; i++) palette[i] = 0xFF000000u | uint32_t(i * 0x010101);
    TRQMap map;
    memset(&map, 0, sizeof map);
    if (TRQ_Load(&map, "maps/fuzz.trq", palette) == 0) {
        // Every edge and a sparse grid inside, plus points just outside.
        int stepX = map.width / 16 + 1, stepZ = map.height / 16 + 1;
        for (int z = -1; z <= map.height; z += stepZ)
            for (int x = -1; x <= map.width; x += stepX) TRQ_FeatureAt(&map, x, z);
        TRQ_FeatureAt(&map, map.width - 1, map.height - 1);
        for (int bz = -1; bz <= map.blocksDown; bz++)
            for (int bx = -1; bx <= map.blocksAcross && bx < 64; bx++) TRQ_BlockChunkId(&map, bx, bz);
    }
    TRQ_Free(&map);
    FuzzGame_Clear();
    return 0;
}
