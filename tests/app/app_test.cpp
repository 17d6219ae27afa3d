/*
 * Drives App_RunFrame with scripted screens in place of the real ones and checks when a screen is
 * opened, run and closed, and where a failed opening leads. InstallAll gives each screen id a set
 * of fakes that count their calls in g_scripts; a test steers them by changing next or initResult
 * before it runs frames. SetUp resets these scripts, so changes to them belong after it. Further
 * tests cover the camera text, the window title, the canvas size, the life of the world around a
 * battle, and screenshot runs with their exit codes.
 */
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstring>
#include <string>
#include <vector>
#include "app/app.h"
#include "app/cmdline.h"
#include "app/config.h"
#include "base/platform.h"
#include "data/canvas.h"
#include "render/view3d.h"
#include "screens/battle_setup.h"
#include "screens/credits.h"
#include "support/tempdir.h"
#include "world/world.h"

namespace {

// A scriptable screen: counts its calls, and its init result and the screen
// its frame returns are set by the test.
struct Script {
    int inits = 0, frames = 0, closes = 0;
    int initResult = 0;
    ScreenId next = 0;
};

Script g_scripts[SCREEN_COUNT];
// One list for all screens, since the counters in g_scripts cannot show which screen closed first.
std::vector<ScreenId> g_closeOrder;

// The screen id is a template argument, so each id has functions of its own and a call is counted
// under the screen it was installed for, whatever app_.screen says.
template <int N>
int FakeInit(AppContext *)
{
    ++g_scripts[N].inits;
    return g_scripts[N].initResult;
}
template <int N>
ScreenId FakeFrame(AppContext *, float)
{
    ++g_scripts[N].frames;
    return g_scripts[N].next;
}
template <int N>
void FakeClose()
{
    ++g_scripts[N].closes;
    g_closeOrder.push_back(N);
}
// Replaces the operations of screen N and clears its counts. With next set to N the fake frame
// asks for its own screen again, so the machine stays there until a test changes next.
template <int N>
void Install()
{
    ScreenOps ops{FakeInit<N>, FakeFrame<N>, FakeClose<N>};
    App_SetScreenOps(N, &ops);
    g_scripts[N] = Script{};
    g_scripts[N].next = N;
}
template <int... N>
void InstallAll(std::integer_sequence<int, N...>)
{
    (Install<N>(), ...);
}

class ScreenMachine : public testing::Test {
protected:
    // InitFailuresFallBack also calls this by hand between its cases, so it has to restore the
    // starting state without a TearDown before it.
    void SetUp() override
    {
        InstallAll(std::make_integer_sequence<int, SCREEN_COUNT>{});
        g_closeOrder.clear();
        App_ResetFrameState();
        App_ResetLaunchOptions();
        Config_Reset();
        app_ = AppContext{};
        SimClock_Init(&app_.clock);
    }
    // Null operations take the fakes out again. Many tests never open a window, hence the check
    // before the platform is shut down.
    void TearDown() override
    {
        for (int i = 0; i < SCREEN_COUNT; ++i) App_SetScreenOps(i, nullptr);
        World_Destroy(&app_);
        if (app_.window) Platform_Shutdown(&app_);
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) App_RunFrame(&app_);
    }
    std::string FrameCapturingStderr()
    {
        testing::internal::CaptureStderr();
        App_RunFrame(&app_);
        return testing::internal::GetCapturedStderr();
    }
    // Opens a window for the tests that need one. The default config asks for opengl by name, and
    // clearing the name drops that request. Start-up messages are captured and thrown away.
    void StartPlatform()
    {
        DisplayConfig config;
        Platform_DefaultConfig(&config);
        config.rendererName = nullptr;
        testing::internal::CaptureStderr();
        ASSERT_EQ(VGR_Platform_Init(&app_, &config), 0);
        testing::internal::GetCapturedStderr();
    }
    AppContext app_{};
};

TEST_F(ScreenMachine, InitRunsOnceWhileTheScreenStays)
{
    app_.screen = SCREEN_OPTIONS;
    Frames(3);
    EXPECT_EQ(g_scripts[SCREEN_OPTIONS].inits, 1);
    EXPECT_EQ(g_scripts[SCREEN_OPTIONS].frames, 3);
    EXPECT_EQ(g_scripts[SCREEN_OPTIONS].closes, 0);
    EXPECT_EQ(app_.initOptions, 1);
    EXPECT_EQ(app_.screen, SCREEN_OPTIONS);
}

TEST_F(ScreenMachine, LeavingClosesInTheSameFrameAndOpensTheNextOneFrameLater)
{
    g_scripts[SCREEN_MAIN_MENU].next = SCREEN_OPTIONS;
    Frames(1);
    EXPECT_EQ(g_scripts[SCREEN_MAIN_MENU].closes, 1);
    EXPECT_EQ(app_.initMainMenu, 0);
    EXPECT_EQ(app_.screen, SCREEN_OPTIONS);
    // The frame that closed the menu has only switched app_.screen. The options screen gets its
    // init and its first frame call together in the next frame, so two more frames give one init
    // and two frame calls.
    EXPECT_EQ(g_scripts[SCREEN_OPTIONS].inits, 0);
    Frames(2);
    EXPECT_EQ(g_scripts[SCREEN_OPTIONS].inits, 1);
    EXPECT_EQ(g_scripts[SCREEN_OPTIONS].frames, 2);
    EXPECT_EQ(g_scripts[SCREEN_MAIN_MENU].frames, 1);
}

TEST_F(ScreenMachine, MinusOneClosesThenQuits)
{
    g_scripts[SCREEN_MAIN_MENU].next = SCREEN_EXIT;
    Frames(1);
    EXPECT_EQ(g_scripts[SCREEN_MAIN_MENU].closes, 1);
    EXPECT_EQ(app_.screen, SCREEN_EXIT);
    // Leaving takes two frames: the first closes the menu and stores SCREEN_EXIT, and the next one
    // sees that value and raises quit.
    EXPECT_EQ(app_.quit, 0);
    Frames(1);
    EXPECT_EQ(app_.quit, 1);
    EXPECT_EQ(g_scripts[SCREEN_MAIN_MENU].frames, 1);
}

TEST_F(ScreenMachine, InitFailuresFallBack)
{
    // Each row names the complete stderr text. The main menu row is the one that quits, as it has
    // no menu to fall back to; the movie row goes on to the screen given to Credits_SetMovie.
    struct Case {
        ScreenId screen;
        const char *message;
        ScreenId after;
        int quit;
    } cases[] = {
        {SCREEN_MAIN_MENU, "Failed to initialize main menu\n", SCREEN_MAIN_MENU, 1},
        {SCREEN_SKIRMISH_LOBBY, "Failed to initialize battle setup \xE2\x80\x94 returning to menu\n", SCREEN_MAIN_MENU, 0},
        {SCREEN_LOADING, "Failed to initialize loading \xE2\x80\x94 returning to menu\n", SCREEN_MAIN_MENU, 0},
        {SCREEN_IN_GAME, "Failed to initialize in-game \xE2\x80\x94 back to menu\n", SCREEN_MAIN_MENU, 0},
        {SCREEN_MOVIE, "Failed to initialize credits, moving on\n", SCREEN_OPTIONS, 0},
        {SCREEN_OPTIONS, "Failed to initialize options \xE2\x80\x94 returning to menu\n", SCREEN_MAIN_MENU, 0},
        {SCREEN_CAMPAIGN, "Failed to initialize Story \xE2\x80\x94 back to menu\n", SCREEN_MAIN_MENU, 0},
        {SCREEN_MULTIPLAYER, "Failed to initialize Multiplayer \xE2\x80\x94 back to menu\n", SCREEN_MAIN_MENU, 0},
        {SCREEN_SELECT_GAME, "Failed to initialize Select Game, back to menu\n", SCREEN_MAIN_MENU, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        SetUp();
        // A command-line skirmish changes nothing here: a lobby that cannot
        // open returns to the menu like any other screen.
        g_Launch.skirmish = 1;
        Credits_SetMovie("Movies/x.bik", SCREEN_OPTIONS);
        g_scripts[c.screen].initResult = -1;
        app_.screen = c.screen;
        EXPECT_EQ(FrameCapturingStderr(), c.message);
        EXPECT_EQ(app_.screen, c.after);
        EXPECT_EQ(app_.quit, c.quit);
        // Only a menu that cannot open fails the run.
        EXPECT_EQ(g_Launch.exitCode, c.screen == SCREEN_MAIN_MENU ? 1 : 0);
        g_Launch.exitCode = 0;
        // A screen that failed to open was never open: it gets no frame and no close, and its flag
        // stays 0.
        EXPECT_EQ(g_scripts[c.screen].frames, 0);
        EXPECT_EQ(g_scripts[c.screen].closes, 0);
        EXPECT_EQ(*App_ScreenInitFlag(&app_, c.screen), 0);
    }
    // The movie and its next screen are not reset by the fixture, so they are put back by hand.
    Credits_SetMovie(nullptr, SCREEN_MAIN_MENU);
}

// The world is created before the battle screen opens, so a failed init must also destroy it, or
// it would outlive a battle that never began.
TEST_F(ScreenMachine, FailedInGameInitDestroysTheWorld)
{
    BattleLineup lineup{};
    ASSERT_EQ(World_Create(&app_, &lineup, "kitmap", nullptr), 0);
    ASSERT_NE(World_Get(), nullptr);
    g_scripts[SCREEN_IN_GAME].initResult = -1;
    app_.screen = SCREEN_IN_GAME;
    FrameCapturingStderr();
    EXPECT_EQ(World_Get(), nullptr);
    EXPECT_EQ(app_.screen, SCREEN_MAIN_MENU);
}

TEST_F(ScreenMachine, AutostartFailureEndsWithExitCode3)
{
    // The built-in lobby without its dialog: it cannot open, and the armed
    // skirmish ends the program instead of waiting at the menu.
    App_SetScreenOps(SCREEN_SKIRMISH_LOBBY, nullptr);
    // This flag turns the failure into exit code 3; the next test leaves it at 0 and simply lands
    // on the menu.
    g_Launch.skirmish = 1;
    BattleSetup_SetAutostart(nullptr, 0, 0, -1);
    BattleSetup_ArmAutostart();
    app_.screen = SCREEN_SKIRMISH_LOBBY;
    std::string err = FrameCapturingStderr();
    EXPECT_NE(err.find("BattleSetup: autostart could not begin a skirmish (0 maps)"), std::string::npos) << err;
    EXPECT_EQ(g_Launch.exitCode, 3);
    EXPECT_EQ(app_.quit, 1);
    EXPECT_EQ(app_.initSkirmishLobby, 0);
}

TEST_F(ScreenMachine, AutostartFailureCountsOnlyForACommandLineSkirmish)
{
    App_SetScreenOps(SCREEN_SKIRMISH_LOBBY, nullptr);
    BattleSetup_SetAutostart(nullptr, 0, 0, -1);
    BattleSetup_ArmAutostart();
    app_.screen = SCREEN_SKIRMISH_LOBBY;
    FrameCapturingStderr();
    EXPECT_EQ(g_Launch.exitCode, 0);
    EXPECT_EQ(app_.quit, 0);
    EXPECT_EQ(app_.screen, SCREEN_MAIN_MENU);
}

// The text holds target x, target z, yaw, pitch and distance. Angles are given in degrees and
// stored as radians, so 90 becomes about 1.571.
TEST(Cam3dHook, FiveNumbersSetTheOrbitCamera)
{
    struct Case {
        const char *text;
        bool changes;
        float targetX, targetZ, yawDeg, pitchDeg, distance;
    } cases[] = {
        {"100,200,90,45,800", true, 100.0f, 200.0f, 90.0f, 45.0f, 800.0f},
        {"-1,5,180,30,1500", true, 7.0f, 9.0f, 180.0f, 30.0f, 1500.0f},  // the target stays
        {"100,200,90,45", false, 0, 0, 0, 0, 0},
        {"a,b,c,d,e", false, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        OrbitCamera *cam = View3D_GetCamera();
        ASSERT_NE(cam, nullptr);
        // These values differ from the numbers in the texts, so each write shows. In the second
        // row x is -1, which keeps both 7 and 9 although z is given as 5.
        const OrbitCamera before = {7.0f, 1.0f, 9.0f, 0.25f, 0.5f, 333.0f, 1.0f, 1.0f, 8.0f, 20000.0f};
        *cam = before;
        App_ApplyCam3d(c.text);
        if (!c.changes) {
            // Compares the whole struct, so a text with only four good numbers must not leave even
            // one field changed.
            EXPECT_EQ(std::memcmp(cam, &before, sizeof before), 0);
            continue;
        }
        EXPECT_FLOAT_EQ(cam->targetX, c.targetX);
        EXPECT_FLOAT_EQ(cam->targetZ, c.targetZ);
        EXPECT_FLOAT_EQ(cam->yaw, c.yawDeg * 3.1415927f / 180.0f);
        EXPECT_FLOAT_EQ(cam->pitch, c.pitchDeg * 3.1415927f / 180.0f);
        EXPECT_FLOAT_EQ(cam->distance, c.distance);
        EXPECT_FLOAT_EQ(cam->targetY, 1.0f);
    }
}

TEST_F(ScreenMachine, UnknownScreenRunsNothing)
{
    app_.screen = 42;
    Frames(2);
    for (const Script &s : g_scripts) EXPECT_EQ(s.inits + s.frames + s.closes, 0);
    EXPECT_EQ(app_.quit, 0);
    EXPECT_STREQ(App_ScreenTitle(42), "Unknown");
    EXPECT_STREQ(App_ScreenTitle(SCREEN_EXIT), "Exiting");
    EXPECT_STREQ(App_ScreenTitle(SCREEN_MOVIE), "Credits");
}

TEST_F(ScreenMachine, CloseOpenScreensInShutdownOrder)
{
    // The flags alone choose what is closed, as app_.screen is not set here. The closing order
    // does not follow the order of this line: the battle comes last.
    app_.initInGame = app_.initMainMenu = app_.initSelectGame = app_.initOptions = app_.initLoading = 1;
    App_CloseOpenScreens(&app_);
    std::vector<ScreenId> expect = {SCREEN_MAIN_MENU, SCREEN_OPTIONS, SCREEN_LOADING, SCREEN_SELECT_GAME,
                                    SCREEN_IN_GAME};
    EXPECT_EQ(g_closeOrder, expect);
    EXPECT_EQ(app_.initInGame + app_.initMainMenu + app_.initSelectGame + app_.initOptions + app_.initLoading, 0);
}

TEST_F(ScreenMachine, TitleFollowsTheScreenAndIsSetOnlyOnChange)
{
    StartPlatform();
    EXPECT_STREQ(SDL_GetWindowTitle(app_.window), "Velgard Realms");
    Frames(1);
    EXPECT_STREQ(SDL_GetWindowTitle(app_.window), "Quorvane | Main Menu");
    // A marker written behind the program's back: a frame that set the title again without a
    // change would wipe it out.
    SDL_SetWindowTitle(app_.window, "untouched");
    Frames(1);
    EXPECT_STREQ(SDL_GetWindowTitle(app_.window), "untouched");
    g_scripts[SCREEN_MAIN_MENU].next = SCREEN_SELECT_GAME;
    Frames(1);
    EXPECT_STREQ(SDL_GetWindowTitle(app_.window), "Quorvane | Select Game");
    // The title depends on more than the screen: a stored match to rejoin changes it while Select
    // Game stays open.
    Config_SetString("RejoinMatch", "ABC123");
    Frames(1);
    EXPECT_STREQ(SDL_GetWindowTitle(app_.window), "Quorvane | Rejoining");
}

TEST_F(ScreenMachine, OnlyTheBattleSizesItsOwnCanvas)
{
    StartPlatform();
    UI_SetCanvasSize(&app_, 800, 600);
    app_.screen = SCREEN_IN_GAME;
    Frames(2);
    EXPECT_EQ(app_.canvasW, 800);
    EXPECT_EQ(app_.canvasH, 600);
    g_scripts[SCREEN_IN_GAME].next = SCREEN_OPTIONS;
    Frames(1);
    // The frame that leaves the battle still has the battle's canvas; 640 by 480 comes with the
    // frame that opens the options screen.
    EXPECT_EQ(app_.canvasW, 800);
    Frames(1);
    EXPECT_EQ(app_.canvasW, 640);
    EXPECT_EQ(app_.canvasH, 480);
}

TEST_F(ScreenMachine, LeavingTheBattleDestroysTheWorld)
{
    BattleLineup lineup{};
    ASSERT_EQ(World_Create(&app_, &lineup, "kitmap", nullptr), 0);
    app_.screen = SCREEN_IN_GAME;
    Frames(2);
    EXPECT_EQ(g_scripts[SCREEN_IN_GAME].inits, 1);
    EXPECT_NE(World_Get(), nullptr);
    g_scripts[SCREEN_IN_GAME].next = SCREEN_OPTIONS;
    Frames(1);
    EXPECT_EQ(g_scripts[SCREEN_IN_GAME].closes, 1);
    EXPECT_EQ(app_.initInGame, 0);
    EXPECT_EQ(World_Get(), nullptr);
    EXPECT_EQ(app_.screen, SCREEN_OPTIONS);
}

TEST_F(ScreenMachine, FailedRejoinLeavesNoRebuildPendingForTheNextBattle)
{
    BattleLineup lineup{};
    ASSERT_EQ(World_Create(&app_, &lineup, "kitmap", nullptr), 0);
    app_.screen = SCREEN_IN_GAME;
    Frames(1);
    ASSERT_EQ(app_.initInGame, 1);
    // No match connection exists, so the rebuild cannot start.
    App_RebuildAfterDesync(&app_);
    EXPECT_EQ(g_scripts[SCREEN_IN_GAME].closes, 1);
    EXPECT_EQ(app_.initInGame, 0);
    EXPECT_EQ(World_Get(), nullptr);
    EXPECT_EQ(app_.screen, SCREEN_MAIN_MENU);

    // A later battle opens as a battle of its own: no catch-up message.
    ASSERT_EQ(World_Create(&app_, &lineup, "kitmap", nullptr), 0);
    app_.screen = SCREEN_IN_GAME;
    std::string err = FrameCapturingStderr();
    EXPECT_EQ(err.find("out of step"), std::string::npos) << err;
    // Counted from the start of the test: one init for each battle, and none from the failed
    // rebuild.
    EXPECT_EQ(g_scripts[SCREEN_IN_GAME].inits, 2);
}

// Adds a window and a created world with the battle screen selected. The scripted battle frame
// does not advance the ticks, so the tests set them by hand.
class ScreenshotHook : public ScreenMachine {
protected:
    void SetUp() override
    {
        ScreenMachine::SetUp();
        StartPlatform();
        BattleLineup lineup{};
        ASSERT_EQ(World_Create(&app_, &lineup, "kitmap", nullptr), 0);
        app_.screen = SCREEN_IN_GAME;
    }
    TempDir dir_;
};

TEST_F(ScreenshotHook, WaitsForTheTickThenSavesAndQuits)
{
    std::string path = dir_.Path("shot.bmp");
    g_Launch.screenshotPath = path.c_str();
    // The default tick is 300, so at 299 no number of frames may give a picture, while at 300 the
    // very next frame saves it.
    World_Get()->skirmishTick = 299;
    Frames(2);
    EXPECT_FALSE(dir_.Exists("shot.bmp"));
    EXPECT_EQ(app_.quit, 0);
    World_Get()->skirmishTick = 300;
    EXPECT_EQ(FrameCapturingStderr(), "Screenshot: " + path + "\n");
    EXPECT_EQ(app_.quit, 1);
    EXPECT_EQ(g_Launch.exitCode, 0);
    SDL_Surface *shot = SDL_LoadBMP(path.c_str());
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->w, 1280);
    EXPECT_EQ(shot->h, 720);
    SDL_FreeSurface(shot);
}

TEST_F(ScreenshotHook, FailedSaveEndsWithExitCode1)
{
    std::string path = dir_.Path("no/such/folder/shot.bmp");
    g_Launch.screenshotPath = path.c_str();
    g_Launch.screenshotTick = 10;
    // Other tests raise skirmishTick; here missionTick is the one raised, so either counter can
    // set off the picture.
    World_Get()->missionTick = 10;
    std::string err = FrameCapturingStderr();
    EXPECT_EQ(err.rfind("Screenshot failed: ", 0), 0u) << err;
    EXPECT_EQ(app_.quit, 1);
    EXPECT_EQ(g_Launch.exitCode, 1);
}

TEST_F(ScreenshotHook, FogDumpComesWithThePictureAndItsFailureEndsWithExitCode1)
{
    std::string path = dir_.Path("shot.bmp");
    std::string fog = dir_.Path("fog.bin");
    std::string bad = dir_.Path("no/such/folder/fog.bin");
    // The second pass has a dump path that cannot be written, yet the picture is still saved. The
    // first pass has raised quit, so the launch state is set afresh each time.
    for (const std::string *dump : {&fog, &bad}) {
        g_Launch.screenshotPath = path.c_str();
        g_Launch.testOptionsInit = 1;
        g_Launch.testOptions.fogDump = dump->c_str();
        g_Launch.exitCode = 0;
        app_.quit = 0;
        World_Get()->skirmishTick = 300;
        std::string err = FrameCapturingStderr();
        EXPECT_NE(err.find("Screenshot: " + path + "\n"), std::string::npos);
        const bool ok = dump == &fog;
        EXPECT_NE(err.find((ok ? "Fog dump: " : "Fog dump failed: ") + *dump + "\n"), std::string::npos) << err;
        EXPECT_EQ(g_Launch.exitCode, ok ? 0 : 1);
        EXPECT_EQ(app_.quit, 1);
    }
}

TEST_F(ScreenshotHook, ABattleThatEndsBeforeThePictureIsAFailedRun)
{
    std::string path = dir_.Path("shot.bmp");
    g_Launch.screenshotPath = path.c_str();
    g_Launch.screenshotTick = 300;
    World_Get()->skirmishTick = 120;
    // A finished battle at tick 120 would leave the run waiting for tick 300, so it has to end at
    // once with a failure.
    World_Get()->battleOver = 1;
    std::string err = FrameCapturingStderr();
    EXPECT_NE(err.find("Screenshot failed: the battle ended at tick 120, before tick 300"), std::string::npos) << err;
    EXPECT_EQ(g_Launch.exitCode, 1);
    EXPECT_EQ(app_.quit, 1);
}

}  // namespace
