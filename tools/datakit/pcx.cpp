/*
 * Makes the kit's 256-colour palette, finds nearest colours in it and writes it out, either behind
 * a run-length PCX picture or as a raw table. The palette-only PCX goes through the picture writer
 * with a single pixel, so both share one layout.
 */
#include "datakit/pcx.h"

#include "core/bytes.h"

namespace {
void Put16(std::vector<uint8_t> &out, size_t at, uint16_t v) { Bytes_PutU16(&out[at], v); }
}  // namespace

KitPalette Kit_DefaultPalette()
{
    // Zeroed first, so entries 11 to 15, which no loop below fills, are black.
    KitPalette pal{};
    static const uint8_t named[11][3] = {{0, 0, 0},     {255, 255, 255}, {220, 40, 40},  {40, 200, 60},
                                         {50, 80, 230}, {250, 220, 40},  {240, 230, 200}, {30, 30, 40},
                                         {200, 160, 60}, {0, 0, 0},      {128, 0, 128}};
    for (int i = 0; i < 11; i++)
        for (int c = 0; c < 3; c++)
            pal.rgb[i][c] = named[i][c];
    for (int i = 0; i < 216; i++) {
        // Red changes slowest and blue fastest. Entry 116 has i = 100, levels 2, 4, 4 and so the
        // colour (102, 204, 204).
        pal.rgb[16 + i][0] = (uint8_t)((i / 36) * 51);
        pal.rgb[16 + i][1] = (uint8_t)(((i / 6) % 6) * 51);
        pal.rgb[16 + i][2] = (uint8_t)((i % 6) * 51);
    }
    for (int i = 0; i < 24; i++)
        pal.rgb[232 + i][0] = pal.rgb[232 + i][1] = pal.rgb[232 + i][2] = (uint8_t)(8 + i * 10);
    return pal;
}

uint8_t Kit_PaletteNearest(const KitPalette &pal, uint8_t r, uint8_t g, uint8_t b)
{
    int best = 0;
    long bestDist = -1;
    for (int i = 0; i < 256; i++) {
        // These two indices have a special meaning, so a picture's colour must not land on them:
        // (128, 0, 128) gives cube entry 127 instead of the key.
        if (i == KIT_PAL_TRANSPARENT || i == KIT_PAL_KEY)
            continue;
        long dr = pal.rgb[i][0] - r, dg = pal.rgb[i][1] - g, db = pal.rgb[i][2] - b;
        long d = dr * dr + dg * dg + db * db;
        // Strictly less, so the lowest index wins a tie: white gives entry 1, not the cube's 231.
        // The -1 marks that nothing has been found yet.
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return (uint8_t)best;
}

std::vector<uint8_t> Kit_WritePcx(int width, int height, const uint8_t *indices, const KitPalette &pal)
{
    const int bytesPerLine = (width + 1) & ~1;  // rows are padded to an even length
    std::vector<uint8_t> out(128, 0);
    out[0] = 0x0A;  // manufacturer
    out[1] = 5;     // version with a 256-colour palette
    out[2] = 1;     // run-length encoding
    out[3] = 8;     // bits per pixel
    // The header stores the last column and row, inclusive, hence the - 1.
    Put16(out, 8, (uint16_t)(width - 1));
    Put16(out, 10, (uint16_t)(height - 1));
    Put16(out, 12, 72);
    Put16(out, 14, 72);
    out[65] = 1;  // planes
    Put16(out, 66, (uint16_t)bytesPerLine);
    Put16(out, 68, 1);  // colour palette
    for (int y = 0; y < height; y++) {
        int x = 0;
        while (x < bytesPerLine) {
            uint8_t v = x < width ? indices[(size_t)y * width + x] : 0;
            int run = 1;
            // A count has six bits, so a run stops at 63. It also stops at the row's end: 100
            // equal bytes become runs of 63 and 37.
            while (run < 63 && x + run < bytesPerLine &&
                   (x + run < width ? indices[(size_t)y * width + x + run] : 0) == v)
                run++;
            // Bytes from 0xC0 up would be read as a count, so even a single one needs a prefix:
            // 0xC8 is written as 0xC1 0xC8.
            if (run > 1 || v >= 0xC0)
                out.push_back((uint8_t)(0xC0 | run));
            out.push_back(v);
            x += run;
        }
    }
    // The marker in front of the palette; readers look for it 769 bytes before the end of the
    // file.
    out.push_back(12);
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++)
            out.push_back(pal.rgb[i][c]);
    return out;
}

std::vector<uint8_t> Kit_WritePcxPalette(const KitPalette &pal)
{
    const uint8_t pixel = 0;
    // The pixel and its padding byte form one run of two bytes, so the file is 128 + 2 + 1 + 768 =
    // 899 bytes long.
    return Kit_WritePcx(1, 1, &pixel, pal);
}

std::vector<uint8_t> Kit_WriteRawPalette(const KitPalette &pal)
{
    std::vector<uint8_t> out(1024, 0);
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++)
            out[(size_t)i * 4 + c] = pal.rgb[i][c];
    return out;
}
