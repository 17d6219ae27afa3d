// The HUD in the battle frame: the kit battle map at 800x600 under the
// dummy video driver, the kit builder of 13 types selected. The HUD art
// stands at its moved rectangles, the build menu records its entries in
// two rows, two clicks on MOVE arm and disarm the Move mode, and a message's
// box and the on-screen clock are drawn at their computed places.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/platform.h"
#include "data/canvas.h"
#include "datakit/canbuild.h"
#include "datakit/cursor.h"
#include "datakit/hud_kit.h"
#include "datakit/pcx.h"
#include "ingame/hud.h"
#include "ingame/hud_modes.h"
#include "ingame/ingame_fixture.h"
#include "ingame/messages.h"
#include "units/selection.h"

namespace {

int g_ShowClock = 0;

int SettingInt(const char *key, int fallback)
{
    if (std::strcmp(key, "DisplayOnScreenClock") == 0) return g_ShowClock;
    return fallback;
}

struct Rgb {
    int r, g, b, a;
};

Rgb Pixel(int x, int y)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    uint8_t r = 0, g = 0, b = 0, a = 0;
    SDL_LockSurface(canvas);
    const uint32_t p = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(canvas->pixels) +
                                                          size_t(y) * size_t(canvas->pitch))[x];
    SDL_UnlockSurface(canvas);
    SDL_GetRGBA(p, canvas->format, &r, &g, &b, &a);
    return {r, g, b, canvas->format->Amask ? a : 255};
}

// The box colour at alpha 188 over what was there (written as it is over
// a pixel without alpha).
Rgb Boxed(Rgb under)
{
    if (under.a == 0) return {14, 11, 8, 188};
    return {(14 * 188 + under.r * 67) / 255, (11 * 188 + under.g * 67) / 255, (8 * 188 + under.b * 67) / 255, 255};
}

void ExpectNear(Rgb got, Rgb want, const char *what)
{
    EXPECT_NEAR(got.r, want.r, 3) << what;
    EXPECT_NEAR(got.g, want.g, 3) << what;
    EXPECT_NEAR(got.b, want.b, 3) << what;
}

InGameLinks ClockLinks()
{
    InGameLinks links = FakeLinks();
    links.getSettingInt = SettingInt;
    return links;
}

class HudBattle : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ShowClock = 0;
        ASSERT_TRUE(battle_.ok());
    }
    void Frame() { battle_.Frame(); }

    InGameLinks links_ = ClockLinks();
    HudKitBattle battle_{&links_};
    AppContext &app_ = *battle_.app();
};

TEST_F(HudBattle, TheHudOfTheKitBuilderAt800x600)
{
    const int builderDef = Units_FindDefByName("SELBUILDER");
    ASSERT_GE(builderDef, 0);
    const int builder = Units_Spawn(builderDef, 1, 3, 40 * 16, 40 * 16);
    ASSERT_GE(builder, 0);
    Units_SelectOne(builder);
    Frame();
    ASSERT_NE(HUD_GetRuntime(), nullptr);
    ASSERT_EQ(UI_GetCanvasSurface()->w, 800);
    ASSERT_EQ(UI_GetCanvasSurface()->h, 600);

    // The unit menu's fill, moved by (160, 120); the bottom bar's fill, moved
    // down by 120 and tiled past its 512 pixels.
    const KitPalette pal = Kit_DefaultPalette();
    const auto colour = [&](int index) { return Rgb{pal.rgb[index][0], pal.rgb[index][1], pal.rgb[index][2], 255}; };
    ExpectNear(Pixel(780, 560), colour(KIT_HUD_MENU_INDEX), "unit menu");
    ExpectNear(Pixel(5, 590), colour(KIT_HUD_BAR_INDEX), "bottom bar");
    ExpectNear(Pixel(600, 590), colour(KIT_HUD_BAR_INDEX), "bottom bar, tiled");

    // 13 entries over a 672-pixel view of 64 x 48 cells: 10 + 3, the first
    // row on the bottom bar.
    int count = 0;
    const BuildMenuItem *items = HUD_GetBuildMenuItems(&count);
    ASSERT_EQ(count, 13);
    EXPECT_EQ(items[0].cy, 551 - 48);
    EXPECT_EQ(items[9].cx, 9 * 64);
    EXPECT_EQ(items[10].cy, 551 - 96);
    EXPECT_EQ(items[12].cx, 128);

    // Two clicks on MOVE arm and disarm the Move mode.
    int hits = 0;
    const OrderButtonHit *buttons = HUD_GetOrderButtonHits(&hits);
    const OrderButtonHit *move = nullptr;
    for (int i = 0; i < hits; ++i)
        if (buttons[i].order == ORDER_MODE_MOVE) move = &buttons[i];
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->x, 516 + 160);
    EXPECT_EQ(HUD_Click(move->x + 2, move->y + 2, &app_, 0), 1);
    EXPECT_EQ(HUD_GetOrderMode(), ORDER_MODE_MOVE);
    Frame();
    EXPECT_EQ(HUD_Click(move->x + 2, move->y + 2, &app_, 0), 1);
    EXPECT_EQ(HUD_GetOrderMode(), ORDER_MODE_NONE);
    EXPECT_TRUE(HUD_HitTest(move->x + 2, move->y + 2, &app_));
    EXPECT_FALSE(HUD_HitTest(300, 100, &app_));
}

// The build list of a selected builder is made once: the frames after keep
// it, and its line is printed once, until another builder type is selected.
TEST_F(HudBattle, TheBuildListIsMadeOnceForABuilder)
{
    const int builder = Units_Spawn(Units_FindDefByName("SELBUILDER"), 1, 3, 40 * 16, 40 * 16);
    ASSERT_GE(builder, 0);
    Units_SelectOne(builder);
    auto lines = [](const std::string &log) {
        int n = 0;
        for (size_t at = log.find("HUD: build list for def="); at != std::string::npos;
             at = log.find("HUD: build list for def=", at + 1))
            ++n;
        return n;
    };
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(lines(testing::internal::GetCapturedStderr()), 1);
    int count = 0;
    HUD_GetBuildMenuItems(&count);
    EXPECT_EQ(count, 13);
    // A unit that builds nothing, then the builder again: the list is made anew.
    const int other = Units_Spawn(Units_FindDefByName("SELSWORD"), 1, 3, 44 * 16, 40 * 16);
    ASSERT_GE(other, 0);
    testing::internal::CaptureStderr();
    Units_SelectOne(other);
    for (int i = 0; i < 5; ++i) Frame();
    HUD_GetBuildMenuItems(&count);
    EXPECT_EQ(count, 0);
    Units_SelectOne(builder);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(lines(testing::internal::GetCapturedStderr()), 1);
    HUD_GetBuildMenuItems(&count);
    EXPECT_EQ(count, 13);
}

TEST_F(HudBattle, AMessageBoxAndTheClockAtTheirRows)
{
    Frame();
    // Scale 5 at 600 rows: the first entry's box spans rows 23..44 from x 7.
    const Rgb inBox0 = Pixel(9, 30), above0 = Pixel(9, 20), clock0 = Pixel(800 - 138 + 3, 15);
    Messages_Add("The gates are open", MESSAGE_SYSTEM, MESSAGE_NO_PLAYER, uint32_t(g_TestNow));
    g_ShowClock = 1;
    Frame();
    ExpectNear(Pixel(9, 30), Boxed(inBox0), "message box");
    ExpectNear(Pixel(9, 20), above0, "above the box");
    ExpectNear(Pixel(800 - 138 + 3, 15), Boxed(clock0), "clock box");
}

}  // namespace
