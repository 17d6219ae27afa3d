// Kit writers for JPEG pictures (terrain chunks, portraits, icons) and PNG,
// through stb_image_write.
#pragma once
#include <cstdint>
#include <vector>

// rgba: width x height x 4 bytes R, G, B, A (alpha is dropped by JPEG).
std::vector<uint8_t> Kit_EncodeJpeg(const uint8_t *rgba, int width, int height, int quality = 95);
std::vector<uint8_t> Kit_EncodePng(const uint8_t *rgba, int width, int height);
