// PNG pictures (glTF model textures) decoded in memory to RGBA.
#pragma once
#include <cstddef>
#include <cstdint>

// Most pixels one decoded picture may have (64 MiB of RGBA).
constexpr int64_t PICTURE_MAX_PIXELS = 16777216;

// Decodes a PNG held in memory into width x height x 4 bytes R, G, B, A from
// the engine allocator (free with Mem_Free). The size is read from the header
// first: a zero side or more than PICTURE_MAX_PIXELS pixels is refused before
// any pixel block is asked for. 0 or -1; on failure the outputs are NULL, 0, 0.
int PNG_DecodeRGBA(const uint8_t *bytes, size_t length, uint8_t **outPixels, int *outWidth, int *outHeight);
// The picture's size from its header alone, without decoding a pixel: 0, or
// -1 when the header does not read (the outputs are then 0, 0).
int PNG_ReadSize(const uint8_t *bytes, size_t length, int *outWidth, int *outHeight);
