// Palettes: PCX tails and raw files from the data kit, conversion to pixels.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>

#include "data/palette.h"
#include "datakit/pcx.h"
#include "support/mount_game.h"

// Checks palette reading from memory and from mounted files, then the conversion of entries to
// 32-bit pixels. The data kit's default palette is the reference: it is written out as PCX or raw
// bytes, read back and compared. Damaged copies differ from a good one by a single byte or a cut,
// so each failure has one cause. The last test needs no files and sets the entries it checks by
// hand.
TEST(Palette, ParsesThePcxTail)
{
    KitPalette kit = Kit_DefaultPalette();
    std::vector<uint8_t> picture(5 * 3);
    // Values climb to 14 * 17 = 238. The last three, from 204 up, have both top bits set, which
    // PCX reserves for run counts, so the picture holds bytes that need escaping.
    for (size_t i = 0; i < picture.size(); i++)
        picture[i] = (uint8_t)(i * 17);
    std::vector<uint8_t> pcx = Kit_WritePcx(5, 3, picture.data(), kit);
    Palette pal;
    ASSERT_EQ(Palette_ParsePcx(&pal, pcx.data(), (uint32_t)pcx.size()), 0);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(pal.entries[i][0], kit.rgb[i][0]);
        EXPECT_EQ(pal.entries[i][1], kit.rgb[i][1]);
        EXPECT_EQ(pal.entries[i][2], kit.rgb[i][2]);
        EXPECT_EQ(pal.entries[i][3], 0);
    }
    // 768 bytes alone, or a different marker, give no palette.
    std::vector<uint8_t> tail(pcx.end() - 768, pcx.end());
    EXPECT_EQ(Palette_ParsePcx(&pal, tail.data(), (uint32_t)tail.size()), -1);
    // One marker byte plus 256 * 3 colour bytes make 769; these alone parse, with no PCX header
    // before them.
    std::vector<uint8_t> marked(pcx.end() - 769, pcx.end());
    EXPECT_EQ(Palette_ParsePcx(&pal, marked.data(), (uint32_t)marked.size()), 0);
    marked[0] = 11;
    EXPECT_EQ(Palette_ParsePcx(&pal, marked.data(), (uint32_t)marked.size()), -1);
}

TEST(Palette, LoadsFilesThroughTheFileSystem)
{
    KitPalette kit = Kit_DefaultPalette();
    std::vector<uint8_t> raw = Kit_WriteRawPalette(kit);
    std::vector<uint8_t> shortRaw(raw.begin(), raw.end() - 1);
    std::vector<uint8_t> badPcx = Kit_WritePcxPalette(kit);
    // The marker sits 769 bytes from the end, so this file opens but does not parse.
    badPcx[badPcx.size() - 769] = 0;
    MountedGame game({{"palettes/a.pcx", Kit_WritePcxPalette(kit)},
                      {"palettes/bad.pcx", badPcx},
                      {"palettes/a.pal", raw},
                      {"palettes/short.pal", shortRaw}});
    ASSERT_TRUE(game.ok());
    Palette pal;
    EXPECT_EQ(Palette_LoadPcx(&pal, "PALETTES\\A.PCX"), 0);
    EXPECT_EQ(pal.entries[KIT_PAL_KEY][0], 128);
    uint8_t bytes[1024];
    EXPECT_EQ(Palette_LoadRaw(bytes, "palettes/a.pal"), 0);
    EXPECT_EQ(memcmp(bytes, raw.data(), 1024), 0);

    testing::internal::CaptureStderr();
    EXPECT_EQ(Palette_LoadPcx(&pal, "palettes/bad.pcx"), -1);      // silent
    EXPECT_EQ(Palette_LoadRaw(bytes, "palettes/short.pal"), -1);   // silent
    EXPECT_EQ(Palette_LoadPcx(&pal, "palettes/none.pcx"), -1);
    EXPECT_EQ(Palette_LoadRaw(bytes, "palettes/none.pal"), -1);
    // Comparing the whole text also proves that the damaged files printed nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error opening palettes/none.pcx\nError opening palettes/none.pal\n");
}

TEST(Palette, ConvertsToPixels)
{
    Palette pal;
    Palette_GreyRamp(&pal);
    // 128, 0, 128 is the key colour: it sets the key flag and becomes the key pixel.
    pal.entries[10][0] = 128;
    pal.entries[10][1] = 0;
    pal.entries[10][2] = 128;
    pal.entries[11][0] = 1;
    pal.entries[11][1] = 2;
    pal.entries[11][2] = 3;
    uint32_t argb[256];
    uint8_t key[256];
    Palette_ToArgb(&pal, argb, key);
    EXPECT_EQ(argb[10], PALETTE_KEY_PIXEL);
    // Red 1 lands in the lowest byte and blue 3 above green.
    EXPECT_EQ(argb[11], 0xFF030201u);
    EXPECT_EQ(key[10], 1);
    EXPECT_EQ(key[11], 0);

    SDL_PixelFormat *format = SDL_AllocFormat(SDL_PIXELFORMAT_ABGR8888);
    uint32_t mapped[256];
    // The last argument names the index that maps to 0; as plain grey it would be 0xFF090909.
    Palette_MapToFormat(&pal, format, mapped, 9);
    EXPECT_EQ(mapped[10], PALETTE_KEY_PIXEL);  // the same value in the canvas format
    EXPECT_EQ(mapped[11], 0xFF030201u);
    EXPECT_EQ(mapped[9], 0u);
    uint8_t bytes[4];
    memcpy(bytes, &mapped[11], 4);  // red, green, blue, alpha in memory
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 255);
    SDL_FreeFormat(format);

    uint8_t table[256] = {};
    table[7] = 1;
    // A flagged index becomes 256, which no 8-bit index can equal.
    EXPECT_EQ(Palette_MaskIndex(7, table), 256);
    EXPECT_EQ(Palette_MaskIndex(7 + 256, table), 256);  // the low 8 bits count
    EXPECT_EQ(Palette_MaskIndex(8, table), 8);
}
