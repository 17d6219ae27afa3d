/*
 * Uses libpng's simplified API to decode a PNG in memory, or to read just its size. Both functions
 * check the output pointers and clear the outputs before looking at the input, so later failures
 * leave no stale values. The state opened by the header read must be released on each path.
 */
#include "data/png.h"

#include <png.h>

#include "core/mem.h"

int PNG_DecodeRGBA(const uint8_t *bytes, size_t length, uint8_t **outPixels, int *outWidth, int *outHeight)
{
    if (!outPixels || !outWidth || !outHeight) return -1;
    *outPixels = nullptr;
    *outWidth = 0;
    *outHeight = 0;
    if (!bytes || length == 0 || length > size_t(INT32_MAX)) return -1;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, length)) {
        png_image_free(&image);
        return -1;
    }
    // Widened before multiplying, since 65536 x 65536 would wrap to 0 in 32 bits; 4096 x 4096 is
    // exactly the limit and passes.
    const int64_t pixels = int64_t(image.width) * int64_t(image.height);
    if (image.width == 0 || image.height == 0 || pixels > PICTURE_MAX_PIXELS) {
        png_image_free(&image);
        return -1;
    }
    // Set after the header read, which fills in the file's own format, so that finish_read
    // converts to four bytes per pixel.
    image.format = PNG_FORMAT_RGBA;
    uint8_t *block = static_cast<uint8_t *>(Mem_Alloc(size_t(pixels) * 4));
    if (!block) {
        png_image_free(&image);
        return -1;
    }
    // finish_read frees libpng's own state on success and on failure.
    if (!png_image_finish_read(&image, nullptr, block, 0, nullptr)) {
        Mem_Free(block);
        return -1;
    }
    *outPixels = block;
    *outWidth = int(image.width);
    *outHeight = int(image.height);
    return 0;
}

int PNG_ReadSize(const uint8_t *bytes, size_t length, int *outWidth, int *outHeight)
{
    if (!outWidth || !outHeight) return -1;
    *outWidth = 0;
    *outHeight = 0;
    if (!bytes || length == 0 || length > size_t(INT32_MAX)) return -1;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const int read = png_image_begin_read_from_memory(&image, bytes, length);
    const bool fits = read && image.width <= uint32_t(INT32_MAX) && image.height <= uint32_t(INT32_MAX);
    if (fits) {
        *outWidth = int(image.width);
        *outHeight = int(image.height);
    }
    png_image_free(&image);
    return fits ? 0 : -1;
}
