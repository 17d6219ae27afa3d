// The overlay's arithmetic (scale, fit, fade, colour rule, clock, Scale2x)
// and its pixels on a 1080-row ARGB surface with the kit's overlay font.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stb_image.h>

#include <cstring>
#include <string>
#include <vector>

#include "datakit/effects.h"
#include "datakit/hud_kit.h"
#include "datakit/jpeg.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"
#include "datakit/qar_writer.h"
#include "ingame/ingame_links.h"
#include "ingame/overlay.h"
#include "support/mount_game.h"
#include "support/tempdir.h"
#include "support/dirs.h"

namespace {

TEST(Overlay, ScaleFollowsTheCanvasHeight)
{
    EXPECT_EQ(MsgOverlay_ScaleForHeight(480), 5);
    EXPECT_EQ(MsgOverlay_ScaleForHeight(1080), 8);
    EXPECT_EQ(MsgOverlay_ScaleForHeight(2160), 16);
    EXPECT_EQ(MsgOverlay_ScaleForHeight(100), 5);
    EXPECT_EQ(MsgOverlay_ScaleForHeight(1 << 30), 16);
    EXPECT_EQ(MsgOverlay_LinesThatFit(480, 5), 18);
}

TEST(Overlay, FadeOverTheLastHalfSecond)
{
    EXPECT_EQ(MsgOverlay_FadeAlpha(5, 1000), 255);
    EXPECT_EQ(MsgOverlay_FadeAlpha(5, 5500), 255);
    EXPECT_EQ(MsgOverlay_FadeAlpha(5, 5700), 153);
    EXPECT_EQ(MsgOverlay_FadeAlpha(5, 6000), 0);
    EXPECT_EQ(MsgOverlay_FadeAlpha(99, 20500), 255);  // clamped to 20 s
    EXPECT_EQ(MsgOverlay_FadeAlpha(99, 20900), 51);
}

TEST(Overlay, ColourRule)
{
    OverlayRgb name{}, text{};
    MsgOverlay_PlayerColours(OverlayRgb{0, 0, 255}, 1, &name, &text);
    EXPECT_GE(Colour_Luminance(name), 0.34f);
    EXPECT_LT(Colour_Luminance(name), 0.36f);
    EXPECT_GE(Colour_Luminance(text), 0.64f);
    EXPECT_GT(name.r, 0);  // lifted toward white

    const OverlayRgb yellow{250, 220, 40};
    MsgOverlay_PlayerColours(yellow, 1, &name, &text);
    EXPECT_EQ(std::memcmp(&name, &yellow, sizeof name), 0);
    const float target = std::min(Colour_Luminance(yellow) + 0.12f, 0.92f);
    EXPECT_GE(Colour_Luminance(text), target - 0.01f);

    MsgOverlay_PlayerColours(OverlayRgb{0, 0, 255}, 0, &name, &text);
    EXPECT_EQ(name.r, 238);
    EXPECT_EQ(text.b, 170);
    EXPECT_EQ(Colour_LinearToSrgb8(-1), 0);
    EXPECT_EQ(Colour_LinearToSrgb8(2), 255);
}

TEST(Overlay, ClockTexts)
{
    char text[48];
    MsgOverlay_FormatClock(text, sizeof text, 3600);
    EXPECT_STREQ(text, "Game Time : 00:01:00");
    MsgOverlay_FormatClock(text, sizeof text, 216000);
    EXPECT_STREQ(text, "Game Time : 01:00:00");
    MsgOverlay_FormatClock(text, sizeof text, 216000u * 100 + 61 * 60);
    EXPECT_STREQ(text, "Game Time : 100:01:01");
}

TEST(Overlay, Scale2xKeepsEdgesAndOutsideCountsAsZero)
{
    const uint32_t flat[4] = {7, 7, 7, 7};
    uint32_t out[16];
    Image_Scale2x(flat, 2, 2, out);
    // Outside pixels are 0, so each corner pixel takes 0 at its outer corner.
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 7u);
    EXPECT_EQ(out[5], 7u);
    const uint32_t image[4] = {1, 2, 2, 3};
    Image_Scale2x(image, 2, 2, out);
    EXPECT_EQ(out[0], 0u);      // D = B = 0, B != F, D != H
    EXPECT_EQ(out[1], 1u);
    EXPECT_EQ(out[4], 1u);
    EXPECT_EQ(out[5], 2u);      // H = F = 2
}

TEST(Overlay, BlendAndRoundedBoxCorners)
{
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 40, 40, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 0, 0, 0, 255));
    MsgOverlay_FillRoundedBox(s, 5, 5, 30, 20, 6, OverlayRgb{200, 100, 50}, 255);
    auto at = [&](int x, int y) {
        uint8_t r, g, b, a;
        SDL_GetRGBA(static_cast<uint32_t *>(s->pixels)[y * (s->pitch / 4) + x], s->format, &r, &g, &b, &a);
        return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
    };
    EXPECT_EQ(at(20, 15), "200,100,50");  // inside
    EXPECT_EQ(at(5, 5), "0,0,0");         // the rounded-off corner
    EXPECT_EQ(at(4, 15), "0,0,0");        // outside
    EXPECT_EQ(at(5, 15), "200,100,50");   // the straight edge
    // Half alpha over opaque black gives half the colour.
    const uint32_t p = MsgOverlay_BlendPixel(SDL_MapRGBA(s->format, 0, 0, 0, 255), s->format, OverlayRgb{200, 100, 50}, 128);
    uint8_t r, g, b, a;
    SDL_GetRGBA(p, s->format, &r, &g, &b, &a);
    EXPECT_NEAR(r, 100, 1);
    EXPECT_EQ(a, 255);
    SDL_FreeSurface(s);
}

TEST(Overlay, ClockBoxAndGlyphsOnA1080RowCanvas)
{
    KitFileList files;
    Kit_AddHudOverlayFonts(files);
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(MsgOverlay_LoadFonts(s->format), 0);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 255, 255, 255));
    const char *text = "Game Time : 00:01:00";
    MsgOverlay_DrawClock(s, text);
    const int scale = 8, width = scale * MsgOverlay_TextWidth(text, int(std::strlen(text)), 0) / 4;
    ASSERT_GT(width, 0);
    auto pixel = [&](int x, int y) {
        uint8_t r, g, b, a;
        SDL_GetRGBA(static_cast<uint32_t *>(s->pixels)[y * (s->pitch / 4) + x], s->format, &r, &g, &b, &a);
        return int(r) + int(g) + int(b);
    };
    // The box's left edge, inside its padding: the box colour over white.
    const int boxX = 1920 - width - scale - 138;
    const int expected = (14 * 188 + 255 * 67) / 255 + (11 * 188 + 255 * 67) / 255 + (8 * 188 + 255 * 67) / 255;
    EXPECT_NEAR(pixel(boxX + 2, 20), expected, 3);
    EXPECT_EQ(pixel(boxX - 2, 20), 765);  // left of the box: untouched
    // Some glyph pixel in the parchment colour stands in the text's row.
    int inked = 0;
    for (int y = 10; y < 10 + 17 * scale / 4; ++y)
        for (int x = 1920 - width - 138; x < 1920 - 138; ++x) inked += pixel(x, y) == 238 + 218 + 170;
    EXPECT_GT(inked, 0);
    SDL_FreeSurface(s);
    MsgOverlay_FreeFonts();
}

// Two glyphs, a bold capital in a name colour and a regular small letter, at
// scale 8 over a dark ground: enlarged smoothly and outlined, compared pixel
// for pixel with tests/ingame/golden/overlay_glyphs.png. A mismatch (or a
// missing reference) writes the actual picture into the build folder.
TEST(Overlay, OutlinedGlyphsMatchTheReferenceImage)
{
    KitFileList files;
    Kit_AddHudOverlayFonts(files);
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(MsgOverlay_LoadFonts(s->format), 0);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 90, 110, 70, 255));
    MsgOverlay_DrawText(s, 6, 6, "Ag", 2, 1, OverlayRgb{250, 200, 80}, OverlayRgb{238, 218, 170}, 255, 8);
    std::vector<uint8_t> actual(size_t(s->w) * s->h * 4);
    for (int y = 0; y < s->h; ++y)
        std::memcpy(&actual[size_t(y) * s->w * 4], static_cast<const uint8_t *>(s->pixels) + size_t(y) * s->pitch,
                    size_t(s->w) * 4);
    // The outline's dark colour stands around the ink.
    int outline = 0;
    for (size_t i = 0; i < actual.size(); i += 4) outline += actual[i] + actual[i + 1] + actual[i + 2] < 150;
    EXPECT_GT(outline, 20);

    const std::string golden = std::string(QV_SOURCE_DIR) + "/tests/ingame/golden/overlay_glyphs.png";
    const std::string written = std::string(QV_BINARY_DIR) + "/ingame_overlay_glyphs_actual.png";
    const std::string png = ReadWholeFile(golden);
    int w = 0, h = 0, channels = 0;
    stbi_uc *expected = png.empty() ? nullptr
                                    : stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(png.data()),
                                                            int(png.size()), &w, &h, &channels, 4);
    const bool same = expected && w == s->w && h == s->h && std::memcmp(expected, actual.data(), actual.size()) == 0;
    if (!same) Kit_WriteFile(written, Kit_EncodePng(actual.data(), s->w, s->h));
    EXPECT_TRUE(same) << "the glyphs differ from " << golden << "; the actual picture is in " << written;
    if (expected) stbi_image_free(expected);
    SDL_FreeSurface(s);
    MsgOverlay_FreeFonts();
}

// A side's logo comes from the logo file's sequence of that side, one frame
// per colour, enlarged by s / 4; colours wrap at 10 and sides past 15 have
// none. Drawn opaque, its pixels are the frame's.
TEST(Overlay, SideLogosPerColourEnlargedAndDrawn)
{
    KitFileList files;
    Kit_AddHudOverlayFonts(files);
    files.push_back({"data/anims/colorlogos2.pxa",
                     Kit_WritePxa({KitEffects_Sequence("side0", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 6, 4)})});
    files.push_back({"data/anims/colorlogos2.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(MsgOverlay_LoadLogos(), 0);
    MsgOverlay_SetScale(8);
    const OverlayLogo *logo = MsgOverlay_GetSideLogo(0, 3);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->w, 12);
    EXPECT_EQ(logo->h, 8);
    // The middle pixel: Scale2x rounds the block's corners off.
    const int mid = 4 * 12 + 6;
    const uint32_t third = logo->pixels[mid];
    EXPECT_EQ(third >> 24, 255u);
    const OverlayLogo *again = MsgOverlay_GetSideLogo(0, 13);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->pixels[mid], third) << "colour 13 is colour 3";
    const OverlayLogo *other = MsgOverlay_GetSideLogo(0, 4);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->pixels[mid], third) << "another colour, another frame";
    EXPECT_EQ(MsgOverlay_GetSideLogo(16, 0), nullptr);
    EXPECT_EQ(MsgOverlay_GetSideLogo(1, 0), nullptr) << "the file has no sequence for side 1";

    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 24, 16, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 0, 0, 0, 255));
    logo = MsgOverlay_GetSideLogo(0, 3);
    MsgOverlay_DrawLogo(s, 4, 4, logo, 255);
    const uint32_t *px = static_cast<const uint32_t *>(s->pixels);
    const int pitch = s->pitch / 4;
    EXPECT_EQ(px[(4 + 4) * pitch + 4 + 6], third);
    EXPECT_EQ(px[(4 + 1) * pitch + 4 + 10], third) << "an edge pixel, not a corner";
    EXPECT_EQ(px[3 * pitch + 3], SDL_MapRGBA(s->format, 0, 0, 0, 255)) << "outside the logo";
    EXPECT_EQ(px[(4 + 8) * pitch + 4 + 12], SDL_MapRGBA(s->format, 0, 0, 0, 255));
    SDL_FreeSurface(s);
    MsgOverlay_UnloadLogos();
    MsgOverlay_FreeGlyphs();
}

}  // namespace
