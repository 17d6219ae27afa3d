// Kit writers for 256-colour palettes: PCX pictures (whose tail carries the
// palette) and raw 1024-byte palette files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct KitPalette {
    uint8_t rgb[256][3];
};

// Indices with a fixed meaning in the kit's own palette.
constexpr uint8_t KIT_PAL_BLACK = 0;
constexpr uint8_t KIT_PAL_WHITE = 1;
constexpr uint8_t KIT_PAL_RED = 2;
constexpr uint8_t KIT_PAL_GREEN = 3;
constexpr uint8_t KIT_PAL_BLUE = 4;
constexpr uint8_t KIT_PAL_YELLOW = 5;
constexpr uint8_t KIT_PAL_CREAM = 6;
constexpr uint8_t KIT_PAL_DARK = 7;
constexpr uint8_t KIT_PAL_GOLD = 8;
constexpr uint8_t KIT_PAL_TRANSPARENT = 9;  // the UI's transparent index
constexpr uint8_t KIT_PAL_KEY = 10;         // the key colour (128, 0, 128)

// The kit's palette: the named entries above, a 6x6x6 colour cube from 16 and
// a grey ramp from 232.
KitPalette Kit_DefaultPalette();
// The index whose colour is nearest (squared distance) among 0..255, never
// the transparent or key entries.
uint8_t Kit_PaletteNearest(const KitPalette &pal, uint8_t r, uint8_t g, uint8_t b);

// An 8-bit run-length PCX picture with the 256-colour tail.
std::vector<uint8_t> Kit_WritePcx(int width, int height, const uint8_t *indices, const KitPalette &pal);
// A palette file in PCX form (a 1 x 1 picture and the tail).
std::vector<uint8_t> Kit_WritePcxPalette(const KitPalette &pal);
// 256 entries of {r, g, b, 0}.
std::vector<uint8_t> Kit_WriteRawPalette(const KitPalette &pal);
