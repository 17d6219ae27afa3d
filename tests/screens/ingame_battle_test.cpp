// The whole battle as a player meets it: the kit battle map with two seats
// loads through the loading screen and plays through the battle screen's
// frames under the dummy video driver; seat 2 loses its last unit, the big
// word is drawn, and 180 ticks later the end screen opens on a 640x480
// canvas.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "base/platform.h"
#include "battle/battle_tick.h"
#include "data/canvas.h"
#include "ingame/end_screen.h"
#include "ingame/hud.h"
#include "ingame/ingame_fixture.h"
#include "screens/loading_screen.h"

namespace {

// A canvas pixel that is not transparent black: only the big word draws on
// the battle canvas while the HUD and the view draw nothing.
int InkedPixels(const CanvasRect &r)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!canvas) return 0;
    int n = 0;
    SDL_LockSurface(canvas);
    for (int y = r.y; y < r.y + r.h && y < canvas->h; ++y) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(canvas->pixels) +
                                                                 size_t(y) * size_t(canvas->pitch));
        for (int x = r.x; x < r.x + r.w && x < canvas->w; ++x) n += row[x] != 0;
    }
    SDL_UnlockSurface(canvas);
    return n;
}

TEST(InGameBattle, SeatTwoFallsTheWordShowsAndTheEndScreenFollows)
{
    AppContext app{};
    DisplayConfig config;
    Platform_DefaultConfig(&config);
    config.windowW = 1000;
    config.windowH = 700;
    config.battleScale = 1;
    config.rendererName = nullptr;
    testing::internal::CaptureStderr();
    ASSERT_EQ(VGR_Platform_Init(&app, &config), 0) << testing::internal::GetCapturedStderr();
    ASSERT_EQ(UI_Init(), 0);
    {
        MapBattle battle(&app, false);
        ASSERT_TRUE(battle.ok());
        // The loading screen loads it, a step a frame.
        ASSERT_EQ(Loading_Init(&app), 0);
        ScreenId next = SCREEN_LOADING;
        for (int frame = 0; frame < 100 && next == SCREEN_LOADING; ++frame) next = Loading_Frame(&app, 0.016f);
        Loading_Shutdown();
        ASSERT_EQ(next, SCREEN_IN_GAME);
        ASSERT_TRUE(World_Get() && World_Get()->ready);
        ASSERT_EQ(InGame_Init(&app), 0);
        const Order out = SeatOut(2, 90);
        ASSERT_EQ(Orders_QueueRemote(&out), 0);
        SimClock clock{};
        SimClock_Init(&clock);
        GameWorld *w = World_Get();
        int frames = 0;
        while (!w->battleOver && frames++ < 200) {
            Grant(&clock, 3);
            ASSERT_EQ(InGame(&app, &clock), SCREEN_IN_GAME);
        }
        ASSERT_EQ(w->battleOver, 1);
        const int32_t T = w->endTick;
        // The battle canvas is the window's size in the original scale.
        EXPECT_EQ(UI_GetCanvasSurface()->w, 1000);
        EXPECT_EQ(UI_GetCanvasSurface()->h, 700);
        EXPECT_STREQ(InGame_GetBigWord(), KIT_VICTORY_WORD);
        Grant(&clock, 0);
        ASSERT_EQ(InGame(&app, &clock), SCREEN_IN_GAME);
        CanvasRect view{};
        ASSERT_TRUE(HUD_GetViewRect(&view));
        EXPECT_GT(InkedPixels(view), 50) << "the big word is drawn in the battle view";

        while (w->skirmishTick < T + BATTLE_END_SCREEN_DELAY - 1) {
            Grant(&clock, std::min(4, T + BATTLE_END_SCREEN_DELAY - 1 - w->skirmishTick));
            ASSERT_EQ(InGame(&app, &clock), SCREEN_IN_GAME);
        }
        EXPECT_EQ(w->showEndScreen, 0);
        EXPECT_EQ(UI_GetCanvasSurface()->w, 1000);
        Grant(&clock, 1);
        ASSERT_EQ(InGame(&app, &clock), SCREEN_IN_GAME);
        EXPECT_EQ(w->skirmishTick, T + BATTLE_END_SCREEN_DELAY);
        EXPECT_EQ(w->showEndScreen, 1);
        EXPECT_EQ(InGame_GetBigWord(), nullptr);
        for (int i = 0; i < 5; ++i) {
            Grant(&clock, 2);
            ASSERT_EQ(InGame(&app, &clock), SCREEN_IN_GAME);
        }
        EXPECT_EQ(w->skirmishTick, T + BATTLE_END_SCREEN_DELAY);
        EXPECT_EQ(UI_GetCanvasSurface()->w, 640);
        EXPECT_EQ(UI_GetCanvasSurface()->h, 480);
        EXPECT_EQ(app.canvasW, 640);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Skirmish ended: winner_team=1 tick=" + std::to_string(T) + "\n"), std::string::npos) << err;
        EXPECT_TRUE(EndScreen_IsOpen());
        EXPECT_STREQ(EndScreen_DialogPath(), "data/guis/victorysel.gui");
        EXPECT_EQ(err.find("EndScreen: failed"), std::string::npos) << err;
    }
    UI_Shutdown();
    Platform_Shutdown(&app);
}

}  // namespace
