// The main menu over the kit's main screen: where a release of the button
// leads (the release decides), the forced hover, the intro shown once, the
// clip states of a picture button, the clip blending and the version line.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/paths.h"
#include "data/canvas.h"
#include "datakit/frontend_kit.h"
#include "datakit/gui_demo.h"
#include "datakit/main_menu_kit.h"
#include "gui/msgbox.h"
#include "screens/save_browser.h"
#include "datakit/pcx.h"
#include "datakit/pictures_demo.h"
#include "net/modsets.h"
#include "screens/credits.h"
#include "screens/main_menu.h"
#include "support/app_input.h"
#include "support/envguard.h"
#include "support/mount_game.h"

namespace {

// Centres of the seven regions.
constexpr int kMachine[2] = {121, 298}, kGirl[2] = {320, 300}, kKnight[2] = {518, 294}, kCredits[2] = {159, 107},
              kOptions[2] = {553, 434}, kExit[2] = {87, 432}, kNowhere[2] = {600, 20};

class MainMenu : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("menu test", 0, 0, 640, 480, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        app.windowW = app.canvasW = 640;
        app.windowH = app.canvasH = 480;
        app.focused = 1;
        MainMenu_ResetRun();
    }
    void TearDown() override
    {
        MainMenu_Close();
        UI_Shutdown();
        game.reset();
        Paths_SetGameDir(nullptr);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // The fonts and, when asked, the menu art and the clips.
    void Mount(bool art, bool clips)
    {
        KitFileList files;
        KitDemo_AddPictures(files, "");
        KitDemo_AddDialogs(files, "");
        KitFront_Add(files, 7);
        if (!art) files.erase(std::remove_if(files.begin(), files.end(),
                                             [](const KitFile &f) { return f.path.rfind("data/anims/mainscreen", 0) == 0; }),
                              files.end());
        game.reset();
        game = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game->ok());
        Paths_SetGameDir(game->paths().gameDir.c_str());
        std::string err;
        if (clips) {
            ASSERT_EQ(KitMenu_WriteClips(game->paths().gameDir, true, &err), 0) << err;
        }
        ASSERT_EQ(UI_Init(), 0);
    }
    ScreenId Frame(int x, int y, bool down = false, bool enter = false)
    {
        TestInput_SetFrame(&app, window, x, y, down, false);
        app.input.previousKeys[SDL_SCANCODE_RETURN] = app.input.keys[SDL_SCANCODE_RETURN];
        app.input.keys[SDL_SCANCODE_RETURN] = enter;
        return MainMenu_Frame(&app, 1.0f / 60);
    }
    // Canvas pixels of one kit palette colour inside a rectangle.
    int Count(uint8_t index, int x0, int y0, int w, int h) const
    {
        SDL_Surface *canvas = UI_GetCanvasSurface();
        KitPalette pal = Kit_DefaultPalette();
        uint32_t colour = SDL_MapRGBA(canvas->format, pal.rgb[index][0], pal.rgb[index][1], pal.rgb[index][2], 255);
        int n = 0;
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                n += static_cast<const uint32_t *>(canvas->pixels)[size_t(y) * (canvas->pitch / 4) + x] == colour;
        return n;
    }

    SDL_Window *window = nullptr;
    AppContext app = {};
    std::unique_ptr<MountedGame> game;
};

struct Input {
    int x, y;
    bool down;
    ScreenId expect;
};

}  // namespace

TEST_F(MainMenu, ReleasesChooseWhereTheyEnd)
{
    Mount(true, true);
    const struct {
        const char *name;
        const char *forceHover;  // VGR_FORCE_HOVER, NULL unset
        std::vector<Input> frames;
    } cases[] = {
        {"pressed over Options, released over Credits",
         nullptr,
         {{kOptions[0], kOptions[1], true, 0}, {kCredits[0], kCredits[1], true, 0},
          {kCredits[0], kCredits[1], false, SCREEN_MOVIE}}},
        {"the forced hover chooses Select Game wherever the release is",
         "2",
         {{kNowhere[0], kNowhere[1], false, 0}, {kExit[0], kExit[1], true, 0}, {kExit[0], kExit[1], false, SCREEN_SELECT_GAME}}},
        {"a forced hover out of range is no hover",
         "9",
         {{kExit[0], kExit[1], true, 0}, {kExit[0], kExit[1], false, SCREEN_EXIT}}},
        {"the intro plays on the first visit to the adventure only",
         nullptr,
         {{kGirl[0], kGirl[1], true, 0}, {kGirl[0], kGirl[1], false, SCREEN_MOVIE}, {kGirl[0], kGirl[1], true, 0},
          {kGirl[0], kGirl[1], false, SCREEN_CAMPAIGN}}},
        {"the machine, Options and Exit",
         nullptr,
         {{kMachine[0], kMachine[1], true, 0}, {kMachine[0], kMachine[1], false, SCREEN_SKIRMISH_LOBBY},
          {kOptions[0], kOptions[1], true, 0}, {kOptions[0], kOptions[1], false, SCREEN_OPTIONS},
          {kExit[0], kExit[1], true, 0}, {kExit[0], kExit[1], false, SCREEN_EXIT}}},
        {"a press that began outside the menu and ends nowhere chooses nothing",
         nullptr,
         {{kNowhere[0], kNowhere[1], true, 0}, {kNowhere[0], kNowhere[1], false, 0}, {-1, -1, false, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EnvGuard env;
        if (c.forceHover) env.Set("VGR_FORCE_HOVER", c.forceHover);
        else env.Unset("VGR_FORCE_HOVER");
        MainMenu_ResetRun();
        ASSERT_EQ(MainMenu_Init(&app), 0);
        int n = 0;
        for (const Input &f : c.frames) {
            ScreenId got = Frame(f.x, f.y, f.down);
            EXPECT_EQ(got, f.expect) << "frame " << n;
            if (got != SCREEN_MAIN_MENU) {
                // The machine closes the menu and opens it again on return.
                MainMenu_Close();
                ASSERT_EQ(MainMenu_Init(&app), 0);
            }
            ++n;
        }
        MainMenu_Close();
    }
}

TEST_F(MainMenu, TheReplayBrowserSwallowsTheReleaseThatOutlivesIt)
{
    Mount(true, false);
    ASSERT_EQ(MainMenu_Init(&app), 0);
    constexpr int kReplays[2] = {149, 420};
    Frame(kReplays[0], kReplays[1], true);
    EXPECT_EQ(Frame(kReplays[0], kReplays[1]), SCREEN_MAIN_MENU);
    // No replays: the browser opens with its message.
    ASSERT_TRUE(SaveBrowser_IsOpen());
    EXPECT_STREQ(g_MsgBox.message, "No replays yet. Play a skirmish to record one.");
    // The button goes down over Credits while the browser is open, Enter
    // dismisses the message (and the browser), then the button comes up.
    EXPECT_EQ(Frame(kCredits[0], kCredits[1], true), SCREEN_MAIN_MENU);
    EXPECT_EQ(Frame(kCredits[0], kCredits[1], true, true), SCREEN_MAIN_MENU);
    EXPECT_FALSE(SaveBrowser_IsOpen());
    EXPECT_EQ(Frame(kCredits[0], kCredits[1], true), SCREEN_MAIN_MENU);
    EXPECT_EQ(Frame(kCredits[0], kCredits[1]), SCREEN_MAIN_MENU);  // swallowed
    Frame(kCredits[0], kCredits[1], true);
    EXPECT_EQ(Frame(kCredits[0], kCredits[1]), SCREEN_MOVIE);
}

TEST_F(MainMenu, ForcedHoverPlaysTheKnightsClipsAndShowsItsLabel)
{
    Mount(true, true);
    EnvGuard env;
    env.Set("VGR_FORCE_HOVER", "2");
    MainMenu_ResetRun();
    ASSERT_EQ(MainMenu_Init(&app), 0);
    EXPECT_EQ(Frame(kNowhere[0], kNowhere[1]), SCREEN_MAIN_MENU);
    // The knight has no enter clip: it goes from idle straight to its loop.
    const MenuButton *knight = MainMenu_Button(2);
    ASSERT_NE(knight, nullptr);
    EXPECT_TRUE(knight->moviesAvailable);
    EXPECT_EQ(knight->clips[1], nullptr);
    for (int i = 0; i < 4 && knight->state != MENU_CLIP_LOOP; ++i) Frame(kNowhere[0], kNowhere[1]);
    EXPECT_EQ(knight->state, MENU_CLIP_LOOP);
    EXPECT_NE(knight->current, nullptr);
    // The hovered label is drawn in the label band; without a hover it is not.
    EXPECT_GT(Count(KIT_PAL_GOLD, 172, 441, 296, 31), 20);
    EXPECT_EQ(MainMenu_Button(1)->state, MENU_CLIP_IDLE);  // the pointer is elsewhere
}

TEST_F(MainMenu, WithoutClipsTheButtonsShowTheirArtAndTheHoverPicture)
{
    Mount(true, false);
    ASSERT_EQ(MainMenu_Init(&app), 0);
    Frame(kNowhere[0], kNowhere[1]);
    EXPECT_FALSE(MainMenu_Button(0)->moviesAvailable);
    // The machine's idle art is cream with a gold frame; hovered it turns yellow.
    EXPECT_GT(Count(KIT_PAL_CREAM, 80, 230, 80, 130), 5000);
    EXPECT_EQ(Count(KIT_PAL_YELLOW, 80, 230, 80, 130), 0);
    Frame(kMachine[0], kMachine[1]);
    EXPECT_GT(Count(KIT_PAL_YELLOW, 80, 230, 80, 130), 5000);
    // The sky of the painted background around it.
    EXPECT_GT(Count(KIT_PAL_BLUE, 0, 0, 640, 40), 20000);
    // The Options button shows its pressed (yellow) frame while the button is held over it.
    EXPECT_GT(Count(KIT_PAL_CREAM, 530, 412, 46, 44), 1500);
    Frame(kOptions[0], kOptions[1], true);
    EXPECT_GT(Count(KIT_PAL_YELLOW, 530, 412, 46, 44), 1500);
}

TEST_F(MainMenu, WithoutItsArtTheInitFails)
{
    Mount(false, false);
    testing::internal::CaptureStderr();
    EXPECT_NE(MainMenu_Init(&app), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("MainMenu: failed to load background\n"), std::string::npos);
    EXPECT_EQ(Frame(5, 5), SCREEN_MAIN_MENU);  // never opened: nothing happens
}

TEST(MainMenuClips, StatesFollowTheHoverAndTheClipsEnd)
{
    // One row a frame: the hover, whether the current clip has finished (when
    // it is asked), and the state after the frame.
    const struct {
        const char *name;
        std::vector<std::array<int, 3>> frames;  // hovered, finished, state after
    } cases[] = {
        {"enter, loop, leave, idle",
         {{1, 0, MENU_CLIP_ENTER}, {1, 0, MENU_CLIP_ENTER}, {1, 1, MENU_CLIP_LOOP}, {1, 1, MENU_CLIP_LOOP},
          {0, 0, MENU_CLIP_LEAVE}, {0, 0, MENU_CLIP_LEAVE}, {0, 1, MENU_CLIP_IDLE}}},
        {"leaving during the enter clip plays it out, loops once, then leaves",
         {{1, 0, MENU_CLIP_ENTER}, {0, 0, MENU_CLIP_ENTER}, {0, 1, MENU_CLIP_LOOP}, {0, 0, MENU_CLIP_LEAVE}}},
        {"idle without hover stays idle", {{0, 1, MENU_CLIP_IDLE}, {0, 0, MENU_CLIP_IDLE}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MenuButton b{};
        b.state = MENU_CLIP_IDLE;
        int n = 0;
        for (const auto &f : c.frames) {
            int32_t next = MainMenu_ClipOnHover(&b, f[0]);
            if (next < 0 && f[1]) next = MainMenu_ClipAfterPlay(&b);
            if (next >= 0) b.state = next;
            EXPECT_EQ(b.state, f[2]) << "frame " << n++;
        }
    }
    // A click clip goes back to idle without a hover and to the loop with one.
    MenuButton b{};
    b.state = MENU_CLIP_CLICK;
    EXPECT_EQ(MainMenu_ClipAfterPlay(&b), MENU_CLIP_IDLE);
    b.latch = 1;
    EXPECT_EQ(MainMenu_ClipAfterPlay(&b), MENU_CLIP_LOOP);
}

TEST(MainMenuBlend, DeltaOverTheCanvasIsClampedPerByte)
{
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 4, 1, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(s, nullptr);
    uint8_t *px = static_cast<uint8_t *>(s->pixels);
    const uint8_t canvas[16] = {100, 100, 100, 255, 250, 10, 0, 255, 5, 5, 5, 255, 7, 7, 7, 7};
    std::memcpy(px, canvas, 16);
    // The frame starts at x 1: pixel 0 is untouched.
    const uint8_t frame[12] = {120, 50, 0, 255, 200, 200, 200, 255, 1, 2, 3, 4};
    const uint8_t still[12] = {100, 100, 100, 255, 10, 10, 10, 255, 0, 0, 0, 0};
    MainMenu_BlendDelta(s, 1, 0, frame, still, 3, 1);
    const uint8_t want[16] = {100, 100, 100, 255, 255, 0, 0, 255, 195, 195, 195, 255, 8, 9, 10, 11};
    EXPECT_EQ(std::memcmp(px, want, 16), 0);
    // Far off the surface nothing is written.
    MainMenu_BlendDelta(s, -10, 0, frame, still, 3, 1);
    EXPECT_EQ(std::memcmp(px, want, 16), 0);
    SDL_FreeSurface(s);
}

TEST(MainMenuVersion, PlainGameAndModSet)
{
    char line[192];
    ModSetEntry vanilla{};
    std::strcpy(vanilla.id, "vanilla");
    ModSets_Select(&vanilla);
    MainMenu_VersionLine(line, sizeof line);
    EXPECT_STREQ(line, "Quorvane v 0.7.1");
    ModSetEntry mod{};
    std::strcpy(mod.id, "ember");
    std::strcpy(mod.name, "Ember Tide");
    std::strcpy(mod.version, "1.2");
    ModSets_Select(&mod);
    MainMenu_VersionLine(line, sizeof line);
    EXPECT_STREQ(line, "Quorvane v 0.7.1 with Ember Tide 1.2");
    ModSets_Select(nullptr);
}
