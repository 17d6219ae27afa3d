// JPEG pictures as terrain chunks, portraits and icons arrive: bytes in
// memory decoded to RGBA.
#include <cstdint>

#include "core/mem.h"
#include "data/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t *pixels = nullptr;
    int width = 0, height = 0;
    if (JPG_DecodeRGBA(data, size, &pixels, &width, &height) == 0) Mem_Free(pixels);
    return 0;
}
