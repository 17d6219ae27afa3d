// 256-colour palettes: loading from PCX tails and raw 1024-byte files,
// conversion to 32-bit pixels, and the table that names the palette a sprite
// file is drawn with.
#pragma once
#include <cstdint>

struct SDL_PixelFormat;

// 256 entries of {red, green, blue, 0}.
struct Palette {
    uint8_t entries[256][4];
};

// The key colour marks transparent sprite pixels; as an opaque ABGR8888 pixel
// (bytes in memory R, G, B, A) it reads 0xFF800080.
constexpr uint8_t PALETTE_KEY_RED = 128, PALETTE_KEY_GREEN = 0, PALETTE_KEY_BLUE = 128;
constexpr uint32_t PALETTE_KEY_PIXEL = 0xFF800080u;

// Reads a PCX picture's 256-colour tail (marker byte 12, then 768 RGB bytes).
// A read failure prints "Error opening %s"; a file of the wrong form fails
// silently. 0 or -1.
int Palette_LoadPcx(Palette *out, const char *path);
// Reads a file of exactly 1024 bytes into out. 0 or -1.
int Palette_LoadRaw(uint8_t out[1024], const char *path);
// Parses a whole PCX file held in memory (same rules as Palette_LoadPcx).
int Palette_ParsePcx(Palette *out, const uint8_t *data, uint32_t length);

// The grey ramp used when a palette is missing: entry i is (i, i, i).
void Palette_GreyRamp(Palette *out);

// Each entry read as a little-endian 32-bit value with alpha 255; outKey[i] is
// 1 for the key colour, else 0. Either output may be NULL.
void Palette_ToArgb(const Palette *pal, uint32_t outPixels[256], uint8_t outKey[256]);
// Each entry mapped to the surface format with alpha 255; the transparent
// index (when 0..255) maps to all-zero.
void Palette_MapToFormat(const Palette *pal, const SDL_PixelFormat *format, uint32_t out[256],
                         int transparentIndex);
// 256 when table marks (index & 255) transparent, else index.
int Palette_MaskIndex(int index, const uint8_t table[256]);
