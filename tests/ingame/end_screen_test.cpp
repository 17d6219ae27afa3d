// The end screen over the kit's dialogs: which dialog opens, the rows of the
// players that built units with their values and team logos, what each
// button leads to, and the Return key held while it opens.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/platform.h"
#include "data/canvas.h"
#include "datakit/battle_map.h"
#include "datakit/end_screen_kit.h"
#include "datakit/gui_demo.h"
#include "datakit/pcx.h"
#include "datakit/pictures_demo.h"
#include "ingame/end_screen.h"
#include "ingame/ingame_links.h"
#include "support/app_input.h"
#include "support/mount_game.h"
#include "units/unit_table.h"
#include "world/sides.h"
#include "world/world.h"

namespace {

// What the story hooks were called with. The hooks installed in SetUp write it and the tests read
// it back. movieNext starts at SCREEN_COUNT, so a hook that never ran cannot pass for one that
// named SCREEN_CAMPAIGN.
struct StoryCalls {
    std::vector<int> advanced;
    std::string movie;
    std::string setMovie;
    ScreenId movieNext = SCREEN_COUNT;
};
StoryCalls g_story;
// The state of the Return key as the end screen sees it, through the key reader set in SetUp.
// Nonzero means held.
int g_returnDown = 0;

// Mounts the kit's files and builds a finished three-seat battle, won by seat 1, the local player.
// The tests change the outcome, side or mission before they open the screen, because the dialog
// and its buttons follow from those.
class EndScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        DisplayConfig config;
        Platform_DefaultConfig(&config);
        config.windowW = 640;
        config.windowH = 480;
        config.rendererName = nullptr;
        ASSERT_EQ(VGR_Platform_Init(&app_, &config), 0);
        ASSERT_EQ(UI_Init(), 0);
        KitFileList files = KitBattle_Files();
        // The battle kit alone has no end dialogs; MissingDialogFailsWithItsSentence mounts it
        // without these additions and relies on the failure.
        KitDemo_AddPictures(files, "");
        KitDemo_AddDialogs(files, "");
        KitDemo_AddEndScreen(files, "");
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        Sides_Reset();

        // Both globals outlive a fixture, so they are cleared for each test.
        g_story = StoryCalls{};
        g_returnDown = 0;
        InGameLinks links{};
        links.storyAdvanceChapter = [](int won) { g_story.advanced.push_back(won); };
        // Gives a path only when the test has set a movie and the "Post" one is asked for.
        // Otherwise it returns 0 and leaves the buffer untouched.
        links.storyMoviePath = [](const char *which, char *out, size_t size) {
            if (g_story.movie.empty() || std::strcmp(which, "Post") != 0) return 0;
            std::snprintf(out, size, "%s", g_story.movie.c_str());
            return 1;
        };
        links.creditsSetMovie = [](const char *path, ScreenId next) {
            g_story.setMovie = path;
            g_story.movieNext = next;
        };
        InGame_SetLinks(&links);
        EndScreen_SetKeyReader([](int code) { return int(g_returnDown && code == SDL_SCANCODE_RETURN); });

        world_ = std::make_unique<GameWorld>();
        GameWorld &w = *world_;
        Lineup_SetDefaults(&w.lineup);
        // Seat 2's name is left empty on purpose: its row must fall back to "Player".
        const char *names[3] = {"Ruler1", "", "Ruler3"};
        for (int i = 0; i < 3; ++i) {
            LineupSlot &slot = w.lineup.slots[i];
            slot.kind = i == 0 ? LINEUP_HUMAN : LINEUP_COMPUTER;
            slot.side = i == 1 ? 1 : 0;
            // Colours 3, 4 and 5. They differ from the slot indices, so a logo frame picked by
            // slot instead of colour would fail the width checks.
            slot.colour = 3 + i;
            std::snprintf(slot.name, sizeof slot.name, "%s", names[i]);
        }
        for (int i = 3; i < 8; ++i) w.lineup.slots[i].kind = LINEUP_EMPTY;
        // Tallies are indexed by seat, from 1, while lineup slots start at 0: slot 0 goes with
        // seatTallies[1]. The last number is a time in ticks, 60 to the second.
        w.seatTallies[1] = SeatTally{12, 7, 3, 450, 0, 5400};
        w.seatTallies[2] = SeatTally{4, 3, 9, 90, 1, 3725};
        w.seatTallies[3] = SeatTally{0, 0, 0, 0, 1, 100};  // never built a unit
        w.outcome = 1;
        Units_SetLocalPlayer(1);
    }
    void TearDown() override
    {
        // The screen closes first, while the world, the mounted files and the UI it was opened
        // with still exist. The key reader and links are taken out so that no later test runs with
        // these.
        EndScreen_Close();
        EndScreen_SetKeyReader(nullptr);
        InGame_SetLinks(nullptr);
        world_.reset();
        game_.reset();
        Sides_Reset();
        UI_Shutdown();
        Platform_Shutdown(&app_);
    }
    // One frame with the pointer at (x, y) and the button down or not.
    ScreenId Frame(int x = 0, int y = 0, bool down = false)
    {
        TestInput_SetFrame(&app_, app_.window, x, y, down, false);
        // SCREEN_IN_GAME means the end screen stays up; another id is the screen to go to. A click
        // takes two calls, one with the button down and one with it up.
        return EndScreen_Frame(&app_, world_.get());
    }

    AppContext app_{};
    std::unique_ptr<MountedGame> game_;
    std::unique_ptr<GameWorld> world_;
};

TEST_F(EndScreen, RowsOfThePlayersThatBuiltUnits)
{
    ASSERT_EQ(EndScreen_Open(&app_, world_.get()), 0);
    EndScreenRowView row{};
    ASSERT_EQ(EndScreen_GetRow(0, &row), 0);
    EXPECT_TRUE(row.shown);
    EXPECT_STREQ(row.name, "Ruler1");
    // The columns are not in the order of the tally: the time comes before the 450. 5400 ticks /
    // 60 = 90 seconds, shown as 00:01:30.
    const char *want[5] = {"12", "7", "3", "00:01:30", "450"};
    for (int v = 0; v < 5; ++v) EXPECT_STREQ(row.values[v], want[v]) << v;
    // Side 0 ("SEL", ten frames): the frame is the colour.
    EXPECT_EQ(row.logoW, KIT_TEAM_LOGO_BASE_W + 3);
    EXPECT_EQ(row.logoH, KIT_TEAM_LOGO_H);

    ASSERT_EQ(EndScreen_GetRow(1, &row), 0);
    EXPECT_TRUE(row.shown);
    EXPECT_STREQ(row.name, "Player");
    // 3725 ticks / 60 is 62 seconds and a remainder of 5 ticks, which is dropped.
    EXPECT_STREQ(row.values[3], "00:01:02");
    // Side 1 ("GVD", twelve frames): the colour plus two.
    EXPECT_EQ(row.logoW, KIT_TEAM_LOGO_BASE_W + 4 + 2);

    // Row 2 belongs to Ruler3, who has a seat and a time but built nothing. A hidden row is still
    // a valid query: the call returns 0 and shown is false.
    for (int n = 2; n < END_SCREEN_ROWS; ++n) {
        ASSERT_EQ(EndScreen_GetRow(n, &row), 0);
        EXPECT_FALSE(row.shown) << n;
    }
    EXPECT_STREQ(EndScreen_EnterButton(), "Proceed");
    EXPECT_STREQ(EndScreen_EscapeButton(), "MainMenu");
    EXPECT_STREQ(EndScreen_WidgetHelp("Proceed"), KIT_SKIRMISH_BATTLE_ROOM);

    // Drawn: the first row's logo border in its widget, nothing in a hidden row.
    EXPECT_EQ(Frame(), SCREEN_IN_GAME);
    SDL_Surface *canvas = UI_GetCanvasSurface();
    ASSERT_NE(canvas, nullptr);
    auto pixel = [&](int x, int y) {
        // The pitch is in bytes, so it is divided by 4 to step over whole 32-bit pixels.
        return static_cast<const uint32_t *>(canvas->pixels)[size_t(y) * size_t(canvas->pitch / 4) + size_t(x)];
    };
    EXPECT_NE(pixel(49, 101), 0u) << "the logo of row 0";
    // Rows lie 36 pixels apart, so this is y = 209, the same spot within row 3 as y = 101 is
    // within row 0.
    EXPECT_EQ(pixel(49, 100 + 3 * 36 + 1), 0u) << "row 3 is hidden";
}

TEST_F(EndScreen, DialogFollowsTheOutcomeAndTheLocalSide)
{
    struct Case {
        int outcome;
        int localSide;
        const char *path;
    } cases[] = {
        {1, 0, "data/guis/victorysel.gui"},
        {1, 1, "data/guis/victorygvd.gui"},
        {1, 9, "data/guis/victoryslv.gui"},  // a side with no short name
        {-1, 1, "data/guis/defeat.gui"},
        {0, 0, "data/guis/defeat.gui"},
    };
    for (const Case &c : cases) {
        world_->outcome = c.outcome;
        // The local player is seat 1, so slot 0 holds the side that picks the victory dialog. Side
        // 1, short name "GVD", gives victorygvd.gui; a defeat has one dialog whatever the side.
        world_->lineup.slots[0].side = c.localSide;
        ASSERT_EQ(EndScreen_Open(&app_, world_.get()), 0) << c.path;
        EXPECT_STREQ(EndScreen_DialogPath(), c.path);
    }
}

TEST_F(EndScreen, PressLeadsOnBySkirmishOrMission)
{
    struct Case {
        const char *what;
        // Used as the mission's condition count: above zero the end screen treats the battle as a
        // mission, at zero as a skirmish.
        int mission;
        int outcome;
        const char *movie;
        const char *button;
        ScreenId next;
        // The arguments of the chapter calls, 1 for won and 0 for lost. Empty means the story must
        // not move, as when leaving for the main menu.
        std::vector<int> advanced;
        const char *setMovie;
    } cases[] = {
        {"skirmish proceed", 0, 1, "", "Proceed", SCREEN_SKIRMISH_LOBBY, {}, ""},
        {"any case", 0, -1, "", "mainmenu", SCREEN_MAIN_MENU, {}, ""},
        {"not a button of the dialog", 0, 1, "", "Nowhere", SCREEN_IN_GAME, {}, ""},
        {"another widget", 0, 1, "", "Title", SCREEN_IN_GAME, {}, ""},
        {"won with an after-movie", 1, 1, "movies/sv01post.qvm", "Proceed", SCREEN_MOVIE, {1}, "movies/sv01post.qvm"},
        {"won without one", 1, 1, "", "Proceed", SCREEN_CAMPAIGN, {1}, ""},
        {"lost", 1, -1, "movies/sv01post.qvm", "Proceed", SCREEN_CAMPAIGN, {0}, ""},
        {"mission main menu", 1, 1, "", "MainMenu", SCREEN_MAIN_MENU, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case, or the chapter calls of earlier cases would add up in the list.
        g_story = StoryCalls{};
        g_story.movie = c.movie;
        world_->outcome = c.outcome;
        world_->mission.conditionCount = c.mission;
        ASSERT_EQ(EndScreen_Open(&app_, world_.get()), 0);
        if (c.mission) {
            EXPECT_STREQ(EndScreen_WidgetHelp("Proceed"), "Go on");
        }
        // Names match without regard to case. A won mission with a movie advances the chapter with
        // 1, hands the path over with SCREEN_CAMPAIGN as the screen after it, and returns
        // SCREEN_MOVIE. A lost one goes straight to the campaign even though a movie exists.
        EXPECT_EQ(EndScreen_Press(c.button), c.next);
        EXPECT_EQ(g_story.advanced, c.advanced);
        EXPECT_EQ(g_story.setMovie, c.setMovie);
        if (c.next == SCREEN_MOVIE) {
            EXPECT_EQ(g_story.movieNext, SCREEN_CAMPAIGN);
        }
    }
    world_->mission.conditionCount = 0;
    ASSERT_EQ(EndScreen_Open(&app_, world_.get()), 0);
    EndScreen_Press("MainMenu");
    EXPECT_STREQ(EndScreen_LastSound(), "button2");
}

TEST_F(EndScreen, ReturnHeldAtOpeningPressesOnce)
{
    g_returnDown = 1;
    ASSERT_EQ(EndScreen_Open(&app_, world_.get()), 0);
    // Return counts as a new press on the first frame even if it was down before the screen
    // opened, unlike the mouse button in AClickHeldAsTheBattleEndsIsNoClickThere.
    EXPECT_EQ(Frame(), SCREEN_SKIRMISH_LOBBY);
    EXPECT_EQ(Frame(), SCREEN_SKIRMISH_LOBBY) << "the choice stays";

    // Pressed after opening: the first frame with it down.
    g_returnDown = 0;
    // Opening again drops the earlier choice, so the next frame stays on the screen.
    ASSERT_EQ(EndScreen_Open(&app_, world_.get()), 0);
    EXPECT_EQ(Frame(), SCREEN_IN_GAME);
    g_returnDown = 1;
    EXPECT_EQ(Frame(), SCREEN_SKIRMISH_LOBBY);
}

TEST_F(EndScreen, ClickingMainMenuLeavesForTheMenu)
{
    ASSERT_EQ(EndScreen_Open(&app_, world_.get()), 0);
    // The press alone chooses nothing; the release over the button does.
    EXPECT_EQ(Frame(450, 410, true), SCREEN_IN_GAME);
    EXPECT_EQ(Frame(450, 410, false), SCREEN_MAIN_MENU);
}

// The battle ends during a click: its release over "Main Menu" is no click
// on the end screen; a click made there is.
TEST_F(EndScreen, AClickHeldAsTheBattleEndsIsNoClickThere)
{
    // Run before the screen opens, just to have the button already down at that moment; the result
    // does not matter.
    Frame(450, 410, true);
    ASSERT_EQ(EndScreen_Open(&app_, world_.get()), 0);
    EXPECT_EQ(Frame(450, 410, true), SCREEN_IN_GAME);
    EXPECT_EQ(Frame(450, 410, false), SCREEN_IN_GAME) << "the battle's click chose";
    EXPECT_EQ(Frame(450, 410, true), SCREEN_IN_GAME);
    EXPECT_EQ(Frame(450, 410, false), SCREEN_MAIN_MENU);
}

TEST_F(EndScreen, MissingDialogFailsWithItsSentence)
{
    // The old mount must go first. Assigning directly would build the new one while the old still
    // stands, and then run the old one's destructor after it.
    game_.reset();
    game_ = std::make_unique<MountedGame>(KitBattle_Files());
    ASSERT_TRUE(game_->ok());
    world_->outcome = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(EndScreen_Open(&app_, world_.get()), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("EndScreen: failed to load data/guis/defeat.gui\n"), std::string::npos) << err;
    EXPECT_FALSE(EndScreen_IsOpen());
    // With no dialog open, a frame leads to the main menu, so the player is not stuck on an empty
    // screen.
    EXPECT_EQ(Frame(), SCREEN_MAIN_MENU);
}

// The team logos' sprites and palette are each looked up in anims/, then
// in data/anims/: a logo whose palette lies in the other folder is drawn in
// its own colours, as the one with both beside each other.
TEST_F(EndScreen, TheLogosPaletteIsFoundInEitherFolder)
{
    // Remounts the kit with the logo sprites and palette at the given paths, opens the screen,
    // draws one frame and returns the pixel of row 0's logo at (49, 101).
    auto logoPixel = [&](const char *pxaPath, const char *pcxPath) {
        KitFileList files = KitBattle_Files();
        KitDemo_AddPictures(files, "");
        KitDemo_AddDialogs(files, "");
        KitDemo_AddEndScreen(files, "");
        // The logos' own palette: every colour of the kit's turned over, so
        // that the one the sprites' name would give instead reads otherwise.
        KitPalette own = Kit_DefaultPalette();
        // A channel of 40 becomes 215. The transparent and key entries keep their colours.
        for (int i = 0; i < 256; ++i)
            if (i != KIT_PAL_TRANSPARENT && i != KIT_PAL_KEY)
                for (uint8_t &c : own.rgb[i]) c = uint8_t(255 - c);
        for (KitFile &f : files) {
            if (f.path == "data/anims/teamlogos.pxa") {
                f.path = pxaPath;
            } else if (f.path == "data/anims/teamlogos.pcx") {
                f.path = pcxPath;
                f.data = Kit_WritePcxPalette(own);
            }
        }
        EndScreen_Close();
        game_.reset();
        game_ = std::make_unique<MountedGame>(files);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // lambda returns one.
        EXPECT_TRUE(game_->ok());
        testing::internal::CaptureStderr();
        EXPECT_EQ(EndScreen_Open(&app_, world_.get()), 0);
        Frame();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("failed to load palette"), std::string::npos) << err;
        SDL_Surface *canvas = UI_GetCanvasSurface();
        return static_cast<const uint32_t *>(canvas->pixels)[size_t(101) * size_t(canvas->pitch / 4) + 49];
    };
    // Without its own palette the logo reads otherwise.
    const uint32_t without = logoPixel("data/anims/teamlogos.pxa", "data/anims/elsewhere.pcx");
    const uint32_t reference = logoPixel("data/anims/teamlogos.pxa", "data/anims/teamlogos.pcx");
    ASSERT_NE(reference, 0u) << "the logo of row 0";
    // If the two were equal, the comparisons below would pass whichever palette was used.
    ASSERT_NE(reference, without) << "the logos' own palette shows";
    struct Case {
        const char *pxa, *pcx;
    };
    // The other three ways to spread the two files over the two folders; the reference has both in
    // data/anims/.
    for (const Case c : {Case{"anims/teamlogos.pxa", "data/anims/teamlogos.pcx"},
                         Case{"data/anims/teamlogos.pxa", "anims/teamlogos.pcx"},
                         Case{"anims/teamlogos.pxa", "anims/teamlogos.pcx"}}) {
        SCOPED_TRACE(std::string(c.pxa) + " with " + c.pcx);
        EXPECT_EQ(logoPixel(c.pxa, c.pcx), reference);
    }
}

}  // namespace
