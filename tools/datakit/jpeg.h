// Kit writers for JPEG pictures (terrain chunks, portraits, icons) and PNG,
// through stb_image_write.
#pragma once
#include <cstdint>
#include <vector>

// rgba: width x height x 4 bytes R, G, B, A (alpha is dropped by JPEG).
std::vector<uint8_t> Kit_EncodeJpeg(const uint8_t *rgba, int width, int height, int quality = 95);
std::vector<uint8_t> Kit_EncodePng(const uint8_t *rgba, int width, int height);

// Damaged variants, for tests and fuzzing seeds.
// The same file with the picture size in its frame header replaced (width
// and height are 16-bit there); empty when the file has no frame header.
std::vector<uint8_t> Kit_JpegWithSize(const std::vector<uint8_t> &jpeg, int width, int height);
// A start-of-image marker and one Huffman table whose code counts add up to
// 257, one more code than a table can hold.
std::vector<uint8_t> Kit_JpegOverfullHuffman();
