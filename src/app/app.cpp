#include "app/app.h"
#include <SDL.h>
#include <array>
#include <cstdio>
#include <cstring>
#include "app/cmdline.h"
#include "app/config.h"
#include "base/platform.h"
#include "battle/gamespeed.h"
#include "screens/loading_screen.h"
#include "battle/orders.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/cursor.h"
#include "ingame/ingame.h"
#include "ingame/messages.h"
#include "ingame/perf_probe.h"
#include "ingame/replay_control.h"
#include "ingame/report.h"
#include "ingame/test_options.h"
#include "media/music.h"
#include "media/sound.h"
#include "net/lockstep.h"
#include "net/match.h"
#include "net/modsets.h"
#include "render/view3d.h"
#include "screens/battle_setup.h"
#include "screens/credits.h"
#include "screens/ingame_menu.h"
#include "screens/main_menu.h"
#include "screens/multiplayer.h"
#include "screens/options_screen.h"
#include "screens/select_game.h"
#include "screens/story.h"
#include "units/selection.h"
#include "units/unit_table.h"
#include "world/world.h"

AppContext g_App;

static ScreenId InGameFrame(AppContext *app, float seconds) { return InGame(app, &app->clock); }

static constexpr std::array<ScreenOps, SCREEN_COUNT> kBuiltInOps = {{
    {MainMenu_Init, MainMenu_Frame, MainMenu_Close},
    {BattleSetup_Init, BattleSetup_Frame, BattleSetup_Close},
    {Loading_Init, Loading_Frame, Loading_Shutdown},
    {InGame_Init, InGameFrame, InGame_Shutdown},
    {Credits_Init, Credits_Frame, Credits_Close},
    {Options_Init, Options_Frame, Options_Close},
    {Story_Init, Story_Frame, Story_Close},
    {Multiplayer_Init, Multiplayer_Frame, Multiplayer_Close},
    {SelectGame_Init, SelectGame_Frame, SelectGame_Close},
}};
static std::array<ScreenOps, SCREEN_COUNT> s_ops = kBuiltInOps;

static const char *const kTitles[SCREEN_COUNT] = {
    "Main Menu", "Skirmish Lobby", "Loading", "In Game", "Credits", "Options", "Campaign", "Multiplayer", "Select Game",
};

static const char *const kInitFailure[SCREEN_COUNT] = {
    "Failed to initialize main menu\n",
    "Failed to initialize battle setup \u2014 returning to menu\n",
    "Failed to initialize loading \u2014 returning to menu\n",
    "Failed to initialize in-game \u2014 back to menu\n",
    "Failed to initialize credits, moving on\n",
    "Failed to initialize options \u2014 returning to menu\n",
    "Failed to initialize Story \u2014 back to menu\n",
    "Failed to initialize Multiplayer \u2014 back to menu\n",
    "Failed to initialize Select Game, back to menu\n",
};

// What a battle that went out of step keeps across its rebuild.
struct ResyncRecord {
    int pending;
    uint32_t tick;
    int hasCamera;  // a world existed to take the camera from
    int32_t cameraX, cameraZ;
    uint32_t handles[64];  // the selected units, by handle, in selection order
    int handleCount;
};

static ResyncRecord s_resync;
static int s_matchReport;        // the battle began in a running match
static uint32_t s_battleFrames;  // battle-screen frames since start, never reset
static int s_cam3dDone;          // the --cam3d start pose was written
static char s_lastTitle[64];

void App_SetScreenOps(ScreenId screen, const ScreenOps *ops)
{
    if (screen < 0 || screen >= SCREEN_COUNT) return;
    s_ops[screen] = ops ? *ops : kBuiltInOps[screen];
}

void App_ResetFrameState(void)
{
    s_resync = ResyncRecord{};
    s_matchReport = 0;
    s_battleFrames = 0;
    s_cam3dDone = 0;
    s_lastTitle[0] = '\0';
}

const char *App_ScreenTitle(ScreenId screen)
{
    if (screen == SCREEN_EXIT) return "Exiting";
    if (screen < 0 || screen >= SCREEN_COUNT) return "Unknown";
    return kTitles[screen];
}

int32_t *App_ScreenInitFlag(AppContext *app, ScreenId screen)
{
    switch (screen) {
    case SCREEN_MAIN_MENU: return &app->initMainMenu;
    case SCREEN_SKIRMISH_LOBBY: return &app->initSkirmishLobby;
    case SCREEN_LOADING: return &app->initLoading;
    case SCREEN_IN_GAME: return &app->initInGame;
    case SCREEN_MOVIE: return &app->initMovie;
    case SCREEN_OPTIONS: return &app->initOptions;
    case SCREEN_CAMPAIGN: return &app->initCampaign;
    case SCREEN_MULTIPLAYER: return &app->initMultiplayer;
    case SCREEN_SELECT_GAME: return &app->initSelectGame;
    default: return nullptr;
    }
}

void App_CloseOpenScreens(AppContext *app)
{
    static const ScreenId order[SCREEN_COUNT] = {
        SCREEN_MAIN_MENU, SCREEN_SKIRMISH_LOBBY, SCREEN_OPTIONS,     SCREEN_LOADING, SCREEN_MOVIE,
        SCREEN_CAMPAIGN,  SCREEN_MULTIPLAYER,    SCREEN_SELECT_GAME, SCREEN_IN_GAME,
    };
    for (ScreenId s : order) {
        int32_t *flag = App_ScreenInitFlag(app, s);
        if (*flag) {
            s_ops[s].close();
            *flag = 0;
        }
    }
}

void App_ReportBattleEnd(int restart)
{
    BattleResultRecord result{};
    if (const GameWorld *world = World_Get()) {
        result.battleOver = world->battleOver;
        result.outcome = world->outcome;
        result.missionVictory = world->victoryReached;
        result.missionDefeat = world->defeatReached;
        result.tickCount = world->missionTick + world->skirmishTick;
    }
    const char *reason = nullptr;
    if (restart) {
        reason = "restart";
    } else if (s_matchReport) {
        const MatchSession *session = Match_GetSession();
        if (session && session->matchStatus.kind == MATCH_STATUS_DESYNC) reason = "desync";
        else if (Match_GetConnectState() == MATCH_CONNECT_FAILED) reason = "disconnect";
    }
    Report_End(&result, reason);
    s_matchReport = 0;
}

static uint32_t BattleTick(const GameWorld *world) { return uint32_t(world->missionTick + world->skirmishTick); }

// Failure of a screen's init: its message, then where the machine goes.
static void InitFailed(AppContext *app, ScreenId screen)
{
    std::fputs(kInitFailure[screen], stderr);
    switch (screen) {
    case SCREEN_MAIN_MENU:
        // A program without its menu has failed to start.
        g_Launch.exitCode = 1;
        app->quit = 1;
        return;
    case SCREEN_SKIRMISH_LOBBY:
        // A command-line skirmish whose lobby cannot open must not wait at the menu.
        if (g_Launch.skirmish && BattleSetup_AutostartFailed()) {
            g_Launch.exitCode = 3;
            app->quit = 1;
        }
        break;
    case SCREEN_LOADING: Report_Error("the battle could not load"); break;
    case SCREEN_IN_GAME:
        Report_Error("the battle could not start");
        World_Destroy(app);
        // The rebuilt battle never opened: a later battle must not catch up
        // to its tick or take its camera.
        s_resync.pending = 0;
        break;
    case SCREEN_MOVIE: app->screen = Credits_GetNextScreen(); return;
    case SCREEN_CAMPAIGN: Report_Error("the campaign screen could not open"); break;
    case SCREEN_MULTIPLAYER: Report_Error("the multiplayer screen could not open"); break;
    default: break;
    }
    app->screen = SCREEN_MAIN_MENU;
}

// Entering the battle screen after a rebuild: catch up, put the camera back
// and tell the player why the battle jumped.
static void ApplyResync(AppContext *app)
{
    s_resync.pending = 0;
    InGame_BeginCatchUp(s_resync.tick);
    GameWorld *world = World_Get();
    if (world && s_resync.hasCamera) {
        world->cameraX = s_resync.cameraX;
        world->cameraZ = s_resync.cameraZ;
    }
    int selected = 0;
    for (int i = 0; i < s_resync.handleCount; ++i) {
        int slot = Units_FindByHandle(s_resync.handles[i]);
        if (slot < 0) continue;  // gone in the rebuilt battle
        if (selected++ == 0)
            Units_SelectOne(slot);
        else
            Units_AddToSelection(slot);
    }
    s_resync.handleCount = 0;
    const char *text = Match_RejoinedFromSnapshot()
                           ? "The battle went out of step and was set right from another player's game."
                           : "The battle went out of step and is rebuilt from the server's record.";
    Messages_Add(text, 2, 10, SDL_GetTicks());
}

static void StartBattleReport(void)
{
    const GameWorld *world = World_Get();
    if (!world) return;
    const MatchSession *session = Match_GetSession();
    s_matchReport = session && (session->state == MATCH_SESSION_LOADING || session->state == MATCH_SESSION_PLAYING) ? 1 : 0;
    Report_Start(&world->lineup, world->mapName, Units_GetLocalPlayer(), s_matchReport, Replay_IsPlaying(),
                 ModSets_IsVanilla() ? nullptr : ModSets_GetCurrentName());
}

void App_ApplyCam3d(const char *text)
{
    if (!text) return;
    float x = 0.0f, z = 0.0f, yaw = 0.0f, pitch = 60.0f, dist = 1000.0f;
    if (std::sscanf(text, "%f,%f,%f,%f,%f", &x, &z, &yaw, &pitch, &dist) != 5) return;
    OrbitCamera *cam = View3D_GetCamera();
    if (!cam) return;
    if (x >= 0.0f) {
        cam->targetX = x;
        cam->targetZ = z;
    }
    cam->yaw = yaw * 3.1415927f / 180.0f;
    cam->pitch = pitch * 3.1415927f / 180.0f;
    cam->distance = dist;
}

// The --screenshot hook: the window composed as a present shows it, read
// back and saved as BMP. 0 when the file was written.
static int TakeScreenshot(AppContext *app, const char *path)
{
    SDL_Surface *surface =
        SDL_CreateRGBSurfaceWithFormat(0, app->windowW, app->windowH, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!surface) {
        std::fprintf(stderr, "Screenshot read failed: %s\n", SDL_GetError());
        return -1;
    }
    Platform_ComposeWindow(app);
    int result = 0;
    if (SDL_RenderReadPixels(app->renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, surface->pixels, surface->pitch) != 0) {
        std::fprintf(stderr, "Screenshot read failed: %s\n", SDL_GetError());
        result = -1;
    } else if (SDL_SaveBMP(surface, path) != 0) {
        std::fprintf(stderr, "Screenshot failed: %s\n", SDL_GetError());
        result = -1;
    } else {
        std::fprintf(stderr, "Screenshot: %s\n", path);
    }
    SDL_FreeSurface(surface);
    return result;
}

static void RunTestHooks(AppContext *app)
{
    GameWorld *world = World_Get();
    if (!world) return;
    // The start pose is written once, after the view's first frame for this
    // battle placed its camera; from then on the player's keys, wheel and
    // drag move it. The classic view follows, so nothing pulls it back.
    if (g_Launch.cam3dText && !s_cam3dDone && InGame_Is3DView() && View3D_TerrainCurrent(world)) {
        App_ApplyCam3d(g_Launch.cam3dText);
        View3D_SyncClassicScroll(world);
        s_cam3dDone = 1;
    }
    const TestOptions &test = g_Launch.testOptions;
    if (g_Launch.testOptionsInit && test.scout)
        TestOptions_DriveScout(world, BattleTick(world), uint32_t(g_Launch.screenshotTick) / 2);
    // A battle with a hash log ends the run once its end screen is up.
    if (g_Launch.testOptionsInit && test.hashLog && InGame_HashLogEnded() && world->showEndScreen && s_battleFrames > 0) {
        app->quit = 1;
        return;
    }
    if (g_Launch.screenshotPath && world->battleOver && BattleTick(world) < uint32_t(g_Launch.screenshotTick)) {
        // The ticks stop with the battle: the picture would never come.
        std::fprintf(stderr, "Screenshot failed: the battle ended at tick %u, before tick %d\n", BattleTick(world),
                     g_Launch.screenshotTick);
        g_Launch.exitCode = 1;
        app->quit = 1;
        return;
    }
    if (g_Launch.screenshotPath && BattleTick(world) >= uint32_t(g_Launch.screenshotTick)) {
        // A failed capture must fail the run that asked for it.
        if (TakeScreenshot(app, g_Launch.screenshotPath) != 0) g_Launch.exitCode = 1;
        if (g_Launch.testOptionsInit && test.fogDump) {
            if (TestOptions_WriteFogDump(world, test.fogDump) == 0) {
                std::fprintf(stderr, "Fog dump: %s\n", test.fogDump);
            } else {
                std::fprintf(stderr, "Fog dump failed: %s\n", test.fogDump);
                g_Launch.exitCode = 1;
            }
        }
        app->quit = 1;
        return;
    }
    // Nobody answers a mission's briefing in a screenshot run, and the
    // battle it pauses would never reach the picture's tick. It is dismissed
    // once a frame has shown it (a picture at tick 0 still shows it).
    if (g_Launch.screenshotPath) InGame_DismissMissionBriefing();
}

// Closes the battle screen and tears its world down.
static void CloseBattle(AppContext *app)
{
    s_ops[SCREEN_IN_GAME].close();
    World_Destroy(app);
    app->initInGame = 0;
}

void App_RebuildAfterDesync(AppContext *app)
{
    // A fresh record: nothing of an earlier rebuild may carry over.
    s_resync = ResyncRecord{};
    s_resync.tick = Orders_GetTick();
    if (const GameWorld *world = World_Get()) {
        s_resync.hasCamera = 1;
        s_resync.cameraX = world->cameraX;
        s_resync.cameraZ = world->cameraZ;
    }
    int count = 0;
    const int32_t *selection = Units_GetSelection(&count);
    for (int i = 0; i < count && s_resync.handleCount < 64; ++i) {
        uint32_t handle = Units_GetHandle(selection[i]);
        if (handle) s_resync.handles[s_resync.handleCount++] = handle;
    }
    Lockstep_Reset();
    CloseBattle(app);
    s_resync.pending = 1;
    if (Match_Rejoin(app) == 0) {
        app->screen = SCREEN_LOADING;
    } else {
        // No rebuild follows, so a later, unrelated battle must not inherit
        // the catch-up tick, camera and selection.
        s_resync.pending = 0;
        app->screen = SCREEN_MAIN_MENU;
    }
}

// Leaving the battle screen: a rebuild after going out of step, a rejoin
// after a lost connection, or an ordinary end (maybe with a load or restart).
static void LeaveBattle(AppContext *app, ScreenId next)
{
    if (InGame_TakeResyncRequest()) {
        App_RebuildAfterDesync(app);
        return;
    }
    if (InGame_TakeRejoinRequest()) {
        App_ReportBattleEnd(0);
        Lockstep_Reset();
        CloseBattle(app);
        app->screen = SCREEN_SELECT_GAME;
        return;
    }
    BattleLineup lineup{};
    char mapName[96] = "";
    char worldName[32] = "";
    int load = InGameMenu_TakePendingLoad(&lineup, mapName, sizeof mapName, worldName, sizeof worldName);
    App_ReportBattleEnd(load);
    CloseBattle(app);
    TestOptions_ResetScout();
    app->screen = next;
    if (load) {
        if (World_Create(app, &lineup, mapName, worldName) == 0) {
            if (Loading_HasPendingSave()) {
                World_SetRestoring(1);
                Report_SetMode("load", "battle");
            }
            app->screen = SCREEN_LOADING;
        }
    } else if (Replay_Restart(app) == 0) {
        app->screen = SCREEN_LOADING;
    }
}

static void BattleStep(AppContext *app)
{
    const ScreenOps &ops = s_ops[SCREEN_IN_GAME];
    if (!app->initInGame) {
        if (ops.init(app) != 0) {
            InitFailed(app, SCREEN_IN_GAME);
            return;
        }
        app->initInGame = 1;
        Replay_BeginRecording();
        if (s_resync.pending) ApplyResync(app);
        else StartBattleReport();
    }
    ScreenId next = ops.frame(app, float(SimClock_LastDelta(&app->clock)));
    ++s_battleFrames;
    RunTestHooks(app);
    if (next != SCREEN_IN_GAME && g_Launch.screenshotPath && !app->quit) {
        std::fprintf(stderr, "Screenshot failed: the battle was left before tick %d\n", g_Launch.screenshotTick);
        g_Launch.exitCode = 1;
        app->quit = 1;
    }
    if (next != SCREEN_IN_GAME) LeaveBattle(app, next);
}

static void ScreenStep(AppContext *app)
{
    ScreenId screen = app->screen;
    if (screen == SCREEN_EXIT) {
        app->quit = 1;
        return;
    }
    if (screen == SCREEN_IN_GAME) {
        BattleStep(app);
        return;
    }
    int32_t *flag = App_ScreenInitFlag(app, screen);
    if (!flag) return;
    const ScreenOps &ops = s_ops[screen];
    if (!*flag) {
        if (ops.init(app) != 0) {
            InitFailed(app, screen);
            return;
        }
        *flag = 1;
    }
    ScreenId next = ops.frame(app, float(SimClock_LastDelta(&app->clock)));
    if (screen == SCREEN_SKIRMISH_LOBBY && g_Launch.skirmish && BattleSetup_AutostartFailed()) {
        g_Launch.exitCode = 3;
        app->quit = 1;
    }
    if (next != screen) {
        ops.close();
        *flag = 0;
        app->screen = next;
    }
}

static void UpdateTitle(AppContext *app)
{
    const char *word = App_ScreenTitle(app->screen);
    if (app->screen == SCREEN_SELECT_GAME) {
        const char *rejoin = Config_GetString("RejoinMatch", "");
        if (rejoin && rejoin[0]) word = "Rejoining";
    }
    if (std::strcmp(word, s_lastTitle) == 0) return;
    Text_Copy(s_lastTitle, sizeof s_lastTitle, word);
    char title[128];
    Text_Format(title, sizeof title, "Quorvane | %s", word);
    if (app->window) SDL_SetWindowTitle(app->window, title);
}

void App_RunFrame(AppContext *app)
{
    int probe = PerfProbe_IsRunning();
    double frameStart = probe ? Time_NowMs() : 0.0;
    if (app->screen != SCREEN_LOADING && app->screen != SCREEN_IN_GAME) Replay_StopPlayback();

    double speed = 1.0;
    if (app->screen == SCREEN_IN_GAME) speed = Replay_IsPlaying() ? Replay_GetClockSpeed() : GameSpeed_GetMultiplier();
    // A fast test battle: a minute of battle a second where the machine
    // keeps up, at most four seconds of it a frame.
    if (app->screen == SCREEN_IN_GAME && g_Launch.testOptionsInit && g_Launch.testOptions.fast) speed = 60.0;
    SimClock_SetSpeed(&app->clock, speed);
    SimClock_Advance(&app->clock);

    Sound_ReapVoices();
    Music_Update();
    Cursor_Update();
    Platform_Clear(app);
    // The menu shapes its own canvas to the window.
    if (app->screen != SCREEN_IN_GAME && app->screen != SCREEN_MAIN_MENU) UI_SetCanvasSize(app, 640, 480);

    ScreenStep(app);
    if (probe && !PerfProbe_IsDone() && app->screen != SCREEN_LOADING && app->screen != SCREEN_IN_GAME && !app->quit) {
        // A probe battle that does not load or open must not wait at a menu.
        std::fprintf(stderr, "perf-probe: the battle could not load or open\n");
        g_Launch.exitCode = 1;
        app->quit = 1;
    }

    Platform_Present(app);
    UpdateTitle(app);
    if (probe) {
        PerfProbe_RecordFrame(Time_NowMs() - frameStart);
        if (PerfProbe_IsDone()) app->quit = 1;
    }
}
