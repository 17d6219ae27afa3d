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

std::vector<uint8_t> Kit_JpegWithSize(const std::vector<uint8_t> &jpeg, int width, int height)
{
    std::vector<uint8_t> out = jpeg;
    // Walk the marker segments up to the first start-of-frame (C0..CF
    // without C4 DHT, C8 JPG and CC DAC).
    size_t pos = 2;
    while (pos + 4 <= out.size() && out[pos] == 0xFF) {
        const uint8_t marker = out[pos + 1];
        const size_t length = size_t(out[pos + 2]) << 8 | out[pos + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && pos + 9 <= out.size()) {
            out[pos + 5] = uint8_t(height >> 8);
            out[pos + 6] = uint8_t(height);
            out[pos + 7] = uint8_t(width >> 8);
            out[pos + 8] = uint8_t(width);
            return out;
        }
        pos += 2 + length;
    }
    return {};
}

std::vector<uint8_t> Kit_JpegOverfullHuffman()
{
    // 255 codes of one bit and 2 of two bits: 257, one more than a table
    // holds. Its first 9 bytes alone are the same table cut short.
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00, 0xFF, 0x02};
    out.insert(out.end(), 14, 0x00);
    return out;
}
