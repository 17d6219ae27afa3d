// PNG pictures as glTF models embed them: bytes in memory decoded to RGBA.
#include <cstdint>

#include "core/mem.h"
#include "data/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t *pixels = nullptr;
    int width = 0, height = 0;
    if (PNG_DecodeRGBA(data, size, &pixels, &width, &height) == 0) Mem_Free(pixels);
    return 0;
}
