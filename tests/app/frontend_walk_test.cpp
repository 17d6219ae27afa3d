// The front end walked end to end: the real program on the demo folder,
// driven by posted SDL events frame by frame (support/frontend_walk.h).
#include <gtest/gtest.h>

#include "datakit/main_menu_kit.h"
#include "datakit/pcx.h"
#include "datakit/qar_writer.h"
#include "support/frontend_walk.h"
#include "support/program_run.h"

namespace {

// Centres of the main menu's regions (canvas pixels).
constexpr int kExitX = 87, kExitY = 432;

void ExpectPassed(const WalkResult &r, int exitCode = 0)
{
    EXPECT_TRUE(r.passed) << r.failure << "\n" << r.err;
    EXPECT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.exitCode, exitCode) << r.err;
}

// The kit palette's colour of one index.
void KitColour(uint8_t index, uint8_t *r, uint8_t *g, uint8_t *b)
{
    KitPalette pal = Kit_DefaultPalette();
    *r = pal.rgb[index][0];
    *g = pal.rgb[index][1];
    *b = pal.rgb[index][2];
}

}  // namespace

TEST(FrontendWalk, MainMenuDrawsAndExitEndsWithZero)
{
    uint8_t r, g, b, gr, gg, gb;
    KitColour(KIT_PAL_BLUE, &r, &g, &b);
    KitColour(KIT_PAL_GREEN, &gr, &gg, &gb);
    FrontendWalk walk;
    walk.MoveTo(630, 5)
        .WaitScreen(SCREEN_MAIN_MENU)
        .ExpectPixel(KIT_MENU_SKY_X, KIT_MENU_SKY_Y, r, g, b)
        .ExpectPixel(KIT_MENU_GROUND_X, KIT_MENU_GROUND_Y, gr, gg, gb)
        .GoldenCanvas("main_menu")
        .Click(kExitX, kExitY);
    ExpectPassed(walk.Run());
}

TEST(FrontendWalk, ClosingTheWindowAtTheMenuEndsWithZero)
{
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU).CloseWindow();
    ExpectPassed(walk.Run());
}

TEST(FrontendWalk, AMenuThatCannotOpenEndsWithOne)
{
    // A game folder whose archive holds no menu art: the program has no
    // first screen to show.
    ProgramRun run;
    TempDir game;
    ASSERT_EQ(KitQar_Write(game.Path("data.qar"), KitQar_FromFiles({{"gamedata/readme.txt", Kit_Bytes("kit\n")}}, KIT_QAR_RAW)), 0);
    RunResult r = run.Run({"--game-dir", game.path(), "--skip-logo"});
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Failed to initialize main menu"), std::string::npos) << r.err;
}
