// Terrain chunk pictures as map packs bring them: the frame header read for
// the size check that runs before any decoding.
#include <cstdint>

#include "world/terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int width = 0, height = 0;
    Terrain_JpegSize(data, size, &width, &height);
    return 0;
}
