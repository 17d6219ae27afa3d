// Fonts from the data kit: glyph metrics, tracking and kerning, and text
// drawn into the canvas at the expected places.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "data/canvas.h"
#include "data/font.h"
#include "datakit/font.h"
#include "support/mount_game.h"

namespace {

KitPxaFrame Box(int w, int h, int yOffset, uint8_t ink, int xOffset = 0)
{
    KitPxaFrame f = Kit_PxaSolidFrame(w, h, ink, KIT_PXA_RLE);
    f.transparentIndex = KIT_PAL_TRANSPARENT;
    f.yOffset = yOffset;
    f.xOffset = xOffset;
    return f;
}

// Glyphs are solid boxes of their own colour so that each can be found.
constexpr uint8_t INK_A = 20, INK_B = 21, INK_V = 22, INK_I = 23, INK_0 = 24, INK_G = 25, INK_255 = 26, INK_X = 27;

KitFontDesc TestFontDesc()
{
    KitFontDesc desc;
    desc.builtInGlyphs = false;
    desc.glyphs = {
        {'A', Box(5, 9, 9, INK_A)},   {'B', Box(5, 9, 9, INK_B)},    {'V', Box(6, 9, 9, INK_V)},
        {'I', Box(2, 13, 13, INK_I)}, {'0', Box(5, 13, 13, INK_0)},  {'1', Box(5, 13, 13, INK_0)},
        {'g', Box(5, 16, 12, INK_G)}, {255, Box(3, 3, 13, INK_255)}, {'x', Box(4, 4, 4, INK_X, -2)},
        {' ', Box(4, 1, 0, KIT_PAL_TRANSPARENT)},
        {7, Box(3, 3, 3, INK_X)},  // a control code never draws even with a frame
    };
    desc.tracking = 1;
    desc.numeralTracking = 3;
    desc.pairSections = {
        {"Uppercase Uppercase Pairs", {{"AV", -3}, {"Vb", -5}, {"ABC", 9}, {"A1", 4}}},
        {"Lowercase Uppercase Pairs", {{"gA", 300}}},  // stored as a signed byte
    };
    return desc;
}

struct FontFixture : testing::Test {
    void SetUp() override
    {
        KitFileList files;
        Kit_AddFont(files, "fonts/test", TestFontDesc());
        KitFontDesc noI = TestFontDesc();
        noI.glyphs.erase('I');
        noI.writeKerning = false;
        Kit_AddFont(files, "fonts/noi", noI);
        // Two keys of one pair that differ only in case: the later one holds.
        KitFontDesc dup;
        dup.pairSections = {{"Uppercase Uppercase Pairs", {{"AV", -3}, {"Av", -7}}},
                            {"Lowercase Lowercase Pairs", {{"av", 2}, {"AV", 4}}}};
        std::string kvt = Kit_FontKerningKvt(dup);
        files.push_back({"fonts/dup.kvt", std::vector<uint8_t>(kvt.begin(), kvt.end())});
        // A font without its palette, and one whose sprite file has no sequences.
        files.push_back({"fonts/grey.pxa", Kit_MakeFont(TestFontDesc()).pxa});
        files.push_back({"fonts/empty.pxa", Kit_WritePxa({})});
        files.push_back({"fonts/empty.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
        game = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game->ok());
        ASSERT_EQ(UI_Init(), 0);
        font = Font_Load("fonts/test", UI_GetPixelFormat());
        ASSERT_NE(font, nullptr);
        canvas = UI_GetCanvasSurface();
        SDL_FillRect(canvas, nullptr, 0);
    }
    void TearDown() override
    {
        Font_Free(font);
        UI_Shutdown();
        game.reset();
    }
    uint32_t Colour(uint8_t index) const
    {
        KitPalette pal = Kit_DefaultPalette();
        return SDL_MapRGBA(UI_GetPixelFormat(), pal.rgb[index][0], pal.rgb[index][1], pal.rgb[index][2], 255);
    }
    // The bounding box of a colour on the canvas; false when absent.
    bool Find(uint8_t ink, SDL_Rect *box) const
    {
        uint32_t want = Colour(ink);
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (int y = 0; y < canvas->h; y++)
            for (int x = 0; x < canvas->w; x++)
                if (((uint32_t *)((uint8_t *)canvas->pixels + y * canvas->pitch))[x] == want) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
        if (x1 < 0)
            return false;
        *box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
        return true;
    }
    int Inked() const
    {
        int n = 0;
        for (int y = 0; y < canvas->h; y++)
            for (int x = 0; x < canvas->w; x++)
                n += ((uint32_t *)((uint8_t *)canvas->pixels + y * canvas->pitch))[x] != 0;
        return n;
    }
    std::unique_ptr<MountedGame> game;
    Font *font = nullptr;
    SDL_Surface *canvas = nullptr;
};

}  // namespace

TEST_F(FontFixture, Metrics)
{
    EXPECT_EQ(Font_LineHeight(font), 16);
    EXPECT_EQ(Font_Baseline(font), 13);  // the height of I
    EXPECT_EQ(Font_CentreY(font, 100, 20), 103);
    EXPECT_EQ(Font_CentreY(nullptr, 100, 20), 100);
    EXPECT_EQ(font->glyphs['A'].advance, 6);   // width + tracking
    EXPECT_EQ(font->glyphs['0'].advance, 8);   // width + numeral tracking
    EXPECT_EQ(font->glyphs['x'].advance, 7);   // width + tracking + |x offset|
    EXPECT_EQ(font->glyphs[' '].advance, 5);
    EXPECT_NE(font->glyphs[255].pixels, nullptr);
    EXPECT_EQ(font->glyphs['C'].pixels, nullptr);
    EXPECT_EQ(font->kerning[0][21], -3);        // A, V
    EXPECT_EQ(font->kerning[21][1], -5);        // "Vb" in the capitals' table is V, B
    EXPECT_EQ(font->kerning[21][26 + 1], 0);    // not V, b
    EXPECT_EQ(font->kerning[26 + 6][0], 44);    // g, A: 300 kept as its low byte
    EXPECT_EQ(font->kerning[0][1], 0);          // "ABC" is not a pair
    EXPECT_EQ(Font_LineHeight(nullptr), 0);
    EXPECT_EQ(Font_Baseline(nullptr), 0);

    Font *noI = Font_Load("fonts/noi", UI_GetPixelFormat());
    ASSERT_NE(noI, nullptr);
    EXPECT_EQ(Font_Baseline(noI), 13);  // the greatest y offset
    EXPECT_EQ(noI->kerning[0][21], 0);  // no kerning file
    EXPECT_EQ(noI->glyphs['A'].advance, 5);
    Font_Free(noI);
}

TEST_F(FontFixture, KerningMovesOnlyTheKernedPair)
{
    struct Case {
        const char *text;
        int width;
    } cases[] = {
        {"AV", 6 - 3 + 7}, {"BV", 6 + 7}, {"VA", 7 + 6}, {"A ", 6 + 5}, {"A1", 6 + 8},
        {"x\x07" "0", 7 + 4 + 8},  // a control code advances 4
        {"AV\nBVBV", 6 + 7 - 5 + 6 + 7},  // the widest line (V, B kerned by -5)
        {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Font_TextWidth(font, c.text), c.width) << c.text;
    EXPECT_EQ(Font_TextWidth(font, nullptr), 0);

    SDL_Rect box;
    Font_DrawText(font, canvas, 10, 20, "AV");
    ASSERT_TRUE(Find(INK_V, &box));
    EXPECT_EQ(box.x, 10 + 6 - 3);
    EXPECT_EQ(box.y, 20 + 13 - 9);
    EXPECT_EQ(box.w, 6);
    EXPECT_EQ(box.h, 9);
    SDL_FillRect(canvas, nullptr, 0);
    Font_DrawText(font, canvas, 10, 20, "BV");
    ASSERT_TRUE(Find(INK_V, &box));
    EXPECT_EQ(box.x, 10 + 6);
    SDL_FillRect(canvas, nullptr, 0);
    Font_DrawText(font, canvas, 10, 20, "VA");
    ASSERT_TRUE(Find(INK_A, &box));
    EXPECT_EQ(box.x, 10 + 7);
}

TEST_F(FontFixture, LinesDescendersAndHighCodes)
{
    SDL_Rect box;
    Font_DrawText(font, canvas, 30, 40, "B\nAg\xff");
    ASSERT_TRUE(Find(INK_B, &box));
    EXPECT_EQ(box.x, 30);
    EXPECT_EQ(box.y, 40 + 13 - 9);
    ASSERT_TRUE(Find(INK_A, &box));
    EXPECT_EQ(box.x, 30);              // the second line starts again at x
    EXPECT_EQ(box.y, 40 + 16 + 4);     // one line height lower
    ASSERT_TRUE(Find(INK_G, &box));
    EXPECT_EQ(box.x, 36);
    EXPECT_EQ(box.y, 40 + 16 + 1);     // baseline 13 - y offset 12
    EXPECT_EQ(box.h, 16);
    ASSERT_TRUE(Find(INK_255, &box));  // code 255 has a glyph
    EXPECT_EQ(box.x, 36 + 6);
    int top = 0, bottom = 0;
    ASSERT_EQ(Font_InkExtent(font, "Ag", &top, &bottom), 0);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(bottom, 17);
    EXPECT_EQ(Font_InkExtent(font, " \x07", &top, &bottom), -1);
    EXPECT_EQ(Font_InkExtent(font, "", &top, &bottom), -1);

    // Control codes never draw; the space draws nothing either.
    SDL_FillRect(canvas, nullptr, 0);
    Font_DrawText(font, canvas, 0, 0, "\x07 \x01");
    EXPECT_EQ(Inked(), 0);
    // Text running off the canvas is clipped, not written outside it.
    Font_DrawText(font, canvas, 636, 470, "AVAV\nAV");
    Font_DrawText(font, canvas, -8, -10, "AV");
    EXPECT_GT(Inked(), 0);
}

TEST_F(FontFixture, LaterKeyOfAPairWinsWhateverItsCase)
{
    int tracking = 7, numerals = 7;
    Font_LoadKerning(font, "fonts/dup", &tracking, &numerals);
    EXPECT_EQ(font->kerning[0][21], -7);            // A, V
    EXPECT_EQ(font->kerning[26][26 + 21], 4);       // a, v
    EXPECT_EQ(font->kerning[21][1], 0);             // the old table is cleared
    EXPECT_EQ(tracking, 0);
    EXPECT_EQ(numerals, 0);
}

TEST_F(FontFixture, MissingPaletteGivesAGreyRampAndAnEmptyFileNoFont)
{
    testing::internal::CaptureStderr();
    Font *grey = Font_Load("fonts/grey", UI_GetPixelFormat());
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(grey, nullptr);
    EXPECT_NE(err.find("Font_Load: PCX open failed: fonts/grey.pcx"), std::string::npos) << err;
    // Index i of the ramp is grey level i; index 9 stays transparent.
    EXPECT_EQ(grey->palette[INK_A], SDL_MapRGBA(UI_GetPixelFormat(), INK_A, INK_A, INK_A, 255));
    EXPECT_EQ(grey->palette[UI_TRANSPARENT_INDEX], 0u);
    ASSERT_NE(grey->glyphs['A'].pixels, nullptr);
    EXPECT_EQ(grey->glyphs['A'].pixels[0], grey->palette[INK_A]);
    Font_Free(grey);

    testing::internal::CaptureStderr();
    EXPECT_EQ(Font_Load("fonts/empty", UI_GetPixelFormat()), nullptr);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Font_Load: empty PXA fonts/empty.pxa"), std::string::npos) << err;
}

TEST_F(FontFixture, ExtremeTrackingSaturates)
{
    struct Case {
        const char *name;
        int tracking;
        int expectAdvance;
        int expectWidth;  // of 300 letters
    } cases[] = {
        {"fonts/wide", 2147483647, FONT_MAX_EXTENT, FONT_MAX_EXTENT},
        {"fonts/narrow", -2147483647 - 1, -FONT_MAX_EXTENT, 0},
        {"fonts/near", FONT_MAX_EXTENT - 3, FONT_MAX_EXTENT, FONT_MAX_EXTENT},
    };
    KitFileList files;
    for (const Case &c : cases) {
        KitFontDesc desc = TestFontDesc();
        desc.tracking = desc.numeralTracking = c.tracking;
        Kit_AddFont(files, c.name, desc);
    }
    game.reset();  // these files in place of the fixture's
    game = std::make_unique<MountedGame>(files);
    ASSERT_TRUE(game->ok());
    const std::string letters(300, 'A');
    const std::string twoLines = "A\n" + letters;
    for (const Case &c : cases) {
        Font *f = Font_Load(c.name, UI_GetPixelFormat());
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(f->glyphs['A'].advance, c.expectAdvance) << c.name;
        EXPECT_EQ(f->glyphs['0'].advance, c.expectAdvance) << c.name;
        EXPECT_EQ(Font_TextWidth(f, letters.c_str()), c.expectWidth) << c.name;
        EXPECT_EQ(Font_TextWidth(f, "AV"), c.tracking < 0 ? 0 : FONT_MAX_EXTENT) << c.name;
        // Drawing walks the pen far off the canvas and back to x on the
        // next line: only the first glyph of each line lands.
        SDL_FillRect(canvas, nullptr, 0);
        Font_DrawText(f, canvas, 10, 10, twoLines.c_str());
        SDL_Rect box;
        ASSERT_TRUE(Find(INK_A, &box)) << c.name;
        EXPECT_EQ(box.x, 10) << c.name;
        EXPECT_EQ(box.w, 5) << c.name;
        Font_Free(f);
    }
}

TEST_F(FontFixture, GlyphsHaveAnArtBudget)
{
    // An all-transparent 4096 x 4096 glyph takes a few KB of file; ten glyphs
    // of four canvases each pass the font's total of 32 canvases at the
    // eighth, as the small glyphs before them took some of it.
    KitFontDesc desc = TestFontDesc();
    desc.glyphs['V'] = Box(4096, 4096, 0, KIT_PAL_TRANSPARENT);
    for (int c = 'a'; c < 'a' + 10; c++)
        desc.glyphs[c] = Box(1280, 960, 0, KIT_PAL_TRANSPARENT);
    KitFileList files;
    Kit_AddFont(files, "fonts/huge", desc);
    game.reset();
    game = std::make_unique<MountedGame>(files);
    ASSERT_TRUE(game->ok());
    ASSERT_LT(files[0].data.size(), 64u * 1024);
    testing::internal::CaptureStderr();
    Font *f = Font_Load("fonts/huge", UI_GetPixelFormat());
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(err,
              "Font_Load: glyph 86 of fonts/huge.pxa is 4096 x 4096 pixels, more than the 1228800 a frame may have; "
              "left out\n"
              "Font_Load: the art of fonts/huge.pxa passes 9830400 pixels at glyph 104; it and the art after it are "
              "left out\n");
    EXPECT_EQ(f->glyphs['V'].pixels, nullptr);
    EXPECT_EQ(Font_TextWidth(f, "V"), FONT_MISSING_ADVANCE);
    for (int c = 'a'; c < 'a' + 10; c++)
        EXPECT_EQ(f->glyphs[c].pixels != nullptr, c < 'a' + 7) << char(c);
    EXPECT_NE(f->glyphs['A'].pixels, nullptr);  // small glyphs before the big ones are kept
    Font_Free(f);
}

TEST(FontCentre, BaselineOrLineHeightTruncatedTowardZero)
{
    struct Case {
        int baseline, lineHeight, top, box, expected;
    } cases[] = {
        {13, 16, 100, 20, 103},  // the baseline
        {0, 10, 100, 20, 105},   // no baseline: the line height
        {-3, 10, 100, 20, 105},
        {13, 16, 100, 6, 97},    // (6 - 13) / 2 = -3, not -4
        {13, 16, 100, 13, 100},
    };
    static Font f;  // large: kept off the stack
    for (const Case &c : cases) {
        f.baseline = c.baseline;
        f.lineHeight = c.lineHeight;
        EXPECT_EQ(Font_CentreY(&f, c.top, c.box), c.expected) << c.baseline << " " << c.box;
    }
}

TEST_F(FontFixture, MissingFiles)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(Font_Load("fonts/none", UI_GetPixelFormat()), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Font_Load: PXA open failed: fonts/none.pxa"), std::string::npos) << err;
    int tracking = 7, numerals = 7;
    Font_LoadKerning(font, "fonts/none", &tracking, &numerals);
    EXPECT_EQ(tracking, 0);
    EXPECT_EQ(numerals, 0);
    EXPECT_EQ(font->kerning[0][21], 0);
    Font_Free(nullptr);
}
