#include "datakit/jpeg.h"

// The kit's one translation unit with stb_image_write's implementation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {
void AppendBytes(void *context, void *data, int size)
{
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    out->insert(out->end(), p, p + size);
}
}  // namespace

std::vector<uint8_t> Kit_EncodeJpeg(const uint8_t *rgba, int width, int height, int quality)
{
    std::vector<uint8_t> out;
    if (!stbi_write_jpg_to_func(AppendBytes, &out, width, height, 4, rgba, quality))
        out.clear();
    return out;
}

std::vector<uint8_t> Kit_EncodePng(const uint8_t *rgba, int width, int height)
{
    std::vector<uint8_t> out;
    if (!stbi_write_png_to_func(AppendBytes, &out, width, height, 4, rgba, width * 4))
        out.clear();
    return out;
}
