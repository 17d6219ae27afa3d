#include "app/startup.h"
#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "app/cmdline.h"
#include "app/config.h"
#include "app/crash.h"
#include "app/match_links.h"
#include "app/paths.h"
#include "ai/ai.h"
#include "base/platform.h"
#include "battle/battle_tick.h"
#include "battle/loading.h"
#include "battle/mission_script.h"
#include "battle/scenario.h"
#include "core/clock.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/cursor.h"
#include "data/vfs.h"
#include "gui/msgbox.h"
#include "base/battle_scale.h"
#include "ingame/hud.h"
#include "ingame/ingame.h"
#include "ingame/keys.h"
#include "ingame/perf_probe.h"
#include "media/movie.h"
#include "media/music.h"
#include "media/sound.h"
#include "media/soundclass.h"
#include "net/fingerprint.h"
#include "net/lockstep.h"
#include "net/match.h"
#include "net/modfetch.h"
#include "net/modinstall.h"
#include "net/modregistry.h"
#include "net/modsets.h"
#include "platform/fs.h"
#include "render/minimap.h"
#include "render/model_raster.h"
#include "render/model_store.h"
#include "render/world_pass.h"
#include "render/tex_atlas.h"
#include "screens/battle_setup.h"
#include "screens/credits.h"
#include "screens/select_game.h"
#include "screens/story.h"
#include "units/mesh.h"
#include "units/unit_queries.h"
#include "world/sides.h"
#include "world/world.h"

static const char kNoGameDir[] =
    "Quorvane could not find Velgard Realms.\n"
    "\n"
    "It needs the .qar archives from your own copy of the game.\n"
    "Point it at the folder holding them, in any of these ways:\n"
    "\n"
    "  quorvane --game-dir \"<folder>\"\n"
    "  VGR_GAME_DIR=\"<folder>\" quorvane\n"
    "  put a copy in a folder called \"game\" beside quorvane\n"
    "\n"
    "The folder is remembered after the first run.\n"
    "\n"
    "Without the game, play the demo: scripts/demo in Quorvane's source folder\n"
    "builds it and plays it, and qv-datakit demo \"<folder>\" makes its game folder.\n";

static const char kLogoMovie[] = "Movies/logo.bik";

ScreenId App_ChooseFirstScreen(const FirstScreenInputs &in)
{
    ScreenId screen = SCREEN_MAIN_MENU;
    if (in.skirmish) screen = SCREEN_SKIRMISH_LOBBY;
    if (in.multiplayer) screen = SCREEN_SELECT_GAME;
    if (in.campaign || in.mission) screen = SCREEN_CAMPAIGN;
    if (screen == SCREEN_MAIN_MENU && !in.skipLogo && !in.probeRunning && in.logoExists) screen = SCREEN_MOVIE;
    return screen;
}

int App_ScaleVolume(int setting)
{
    return (std::clamp(setting, 0, 100) * 127 + 50) / 100;
}

// Stores a text setting and saves at once when it differs byte for byte.
static void RememberSetting(const char *key, const char *value)
{
    const char *stored = Config_GetString(key, "");
    if (stored && std::strcmp(stored, value) == 0) return;
    Config_SetString(key, value);
    Config_Save();
}

// A join fetch that installed a mod set: play it and join at the next start.
static void WriteJoinSettings(const char *modSet, const char *joinCode)
{
    Config_SetString("ModSet", modSet);
    Config_SetString("JoinAfterRestart", joinCode);
    Config_Save();
}

// 0 when every archive of the set opens; else -1 and the first damaged one
// named in why, as a damaged archive of the game is named.
static int FindDamagedArchive(const ModSetEntry &set, char *why, size_t size, const char **file)
{
    for (int i = 0; i < set.pathCount && i < MODSET_MAX_PATHS; ++i) {
        const char *path = set.paths[i];
        if (Fs_IsDir(path) || VFS_CheckArchive(path, why, size) == 0) continue;
        const char *slash = std::strrchr(path, '/');
        if (file) *file = slash ? slash + 1 : path;
        return -1;
    }
    return 0;
}

int App_SetupMods(const char *gameDir)
{
    ModRegistry_SetSettingsWriter(WriteJoinSettings);
    const char *modRoot = g_Launch.modRootText ? g_Launch.modRootText : gameDir;
    ModSets_SetGameDir(modRoot);
    // A mod install cut off in an earlier run is finished or undone before
    // anything reads the mods.
    char recovered[400];
    if (ModInstall_Recover(modRoot, recovered, sizeof recovered) != 0) std::fprintf(stderr, "Mods: %s\n", recovered);

    if (g_Launch.registryVerb) {
        const char *server = g_Launch.relayText ? g_Launch.relayText : Config_GetString("ServerAddress", "");
        int code = ModRegistry_Cli(g_Launch.registryVerb, g_Launch.registryModId, server, modRoot);
        std::fflush(stdout);
        std::exit(code);
    }

    auto *sets = static_cast<ModSetEntry *>(Mem_Alloc(sizeof(ModSetEntry) * MODSET_MAX_SETS));
    if (!sets) return 0;
    int count = ModSets_Enumerate(modRoot, sets, MODSET_MAX_SETS);

    if (g_Launch.listMods) {
        for (int i = 0; i < count; ++i) {
            const ModSetEntry &s = sets[i];
            char label[128];
            ModSets_FormatLabel(s.name, s.version, label, sizeof label);
            // A preset naming files that are not there says how many, so the
            // user sees what will be left out before playing it.
            char missing[48] = "";
            if (s.missingCount > 0)
                std::snprintf(missing, sizeof missing, ", %d file(s) missing", static_cast<int>(s.missingCount));
            // A set with a damaged archive is not played: said here too.
            char damaged[320] = "";
            const char *file = nullptr;
            if (FindDamagedArchive(s, nullptr, 0, &file) != 0)
                std::snprintf(damaged, sizeof damaged, ", its archive %s is damaged: not played", file);
            // The label is the name with its version: the name once.
            std::printf("%-24s %s (%s, %d)%s%s\n", s.id, label[0] ? label : s.id, s.kind, s.pathCount, missing,
                        damaged);
        }
        Mem_Free(sets);
        return 1;
    }

    const char *wanted = g_Launch.modsText ? g_Launch.modsText : Config_GetString("ModSet", "vanilla");
    const ModSetEntry *chosen = ModSets_Find(sets, count, wanted);
    char why[400];
    if (!chosen) {
        std::fprintf(stderr, "Mods: no mod set '%s' under %s, playing the game itself\n", wanted ? wanted : "",
                     modRoot);
        chosen = count > 0 ? &sets[0] : nullptr;
    } else if (FindDamagedArchive(*chosen, why, sizeof why, nullptr) != 0) {
        // Half a set would play other data under the set's name.
        std::fprintf(stderr, "Mods: %s; the mod set '%s' is not played, playing the game itself\n", why, chosen->id);
        chosen = &sets[0];
    } else if (g_Launch.modsText) {
        // Only a set asked for, found and played replaces the remembered
        // one: a typo must not turn the player's mods off for later starts.
        RememberSetting("ModSet", chosen->id);
    }

    int pathCount = chosen ? chosen->pathCount : 0;
    if (pathCount > MODSET_MAX_PATHS) pathCount = MODSET_MAX_PATHS;
    const char *paths[MODSET_MAX_PATHS];
    for (int i = 0; i < pathCount; ++i) paths[i] = chosen->paths[i];
    VFS_SetModList(paths, pathCount);
    ModSets_Select(pathCount > 0 ? chosen : nullptr);
    ModSets_SetKnownList(sets, count);
    if (pathCount > 0)
        std::fprintf(stderr, "Mods: %s, %d archive(s) and folder(s)%s\n", ModSets_GetCurrentLabel(), pathCount,
                     chosen->missingCount > 0 ? ", some of its files are missing" : "");
    Mem_Free(sets);
    return 0;
}

void App_ApplyDisplaySettings(DisplayConfig *config, int settingsExisted)
{
    const char *stored = Config_GetString("BattleScale", "");
    int mode = BattleScale_ParseOption(stored, settingsExisted);
    if (!stored || !stored[0]) RememberSetting("BattleScale", BattleScale_Name(mode));
    if (g_Launch.scaleText) mode = BattleScale_ParseArg(g_Launch.scaleText);
    config->battleScale = mode;
    config->pixelSize = Config_GetInt("PixelSize", 0);

    if (!g_Launch.explicitSize && mode == 1) {
        int w = Config_GetInt("InGameScreenWidth", 0);
        int h = Config_GetInt("InGameScreenHeight", 0);
        if (w >= 640 && h >= 480) {
            config->windowW = w;
            config->windowH = h;
        }
    }
}

static void StartSound(void)
{
    if (VGR_Sound_Init() != 0) {
        std::fprintf(stderr, "Warning: sound system unavailable\n");
    } else {
        Sound_SetMasterVolume(App_ScaleVolume(Config_GetInt("SoundVolume", 50)));
        Sound_SetEnabled(Config_GetInt("SoundOn", 1));
        Sound_SetUnitSounds(Config_GetInt("UnitSounds", 1));
    }
}

static void StartMusic(const char *gameDir)
{
    if (Music_Init(gameDir) != 0) {
        std::fprintf(stderr, "Warning: music system unavailable\n");
        return;
    }
    Music_SetVolume(App_ScaleVolume(Config_GetInt("MusicVolume", 50)));
    Music_SetMode(Config_GetInt("MusicOn", 1) != 0 ? 1 : 0);
    Music_SetSideTracksSource(Sides_MusicTracks);
    Music_UseInterfaceTracks();
}

ScreenId App_PrepareFirstScreen(void)
{
    FirstScreenInputs in{};
    in.skirmish = g_Launch.skirmish;
    if (g_Launch.skirmish) {
        const TestOptions &t = g_Launch.testOptions;
        BattleSetup_SetAutostart(t.map, t.seedGiven, t.seed, g_Launch.testOptionsInit ? t.los : -1);
        BattleSetup_SetAutostartComputers(g_Launch.testOptionsInit && t.computers);
        InGame_SetHashLog(g_Launch.testOptionsInit ? t.hashLog : nullptr);
        BattleSetup_ArmAutostart();
    }
    const char *rejoin = Config_GetString("RejoinMatch", "");
    if (rejoin && rejoin[0]) g_Launch.multiplayer = 1;
    const char *joinAfter = Config_GetString("JoinAfterRestart", "");
    if (joinAfter && joinAfter[0]) {
        // A code given on the command line wins over the remembered one.
        if (!SelectGame_GetJoinCode()[0]) SelectGame_SetJoinCode(joinAfter);
        RememberSetting("JoinAfterRestart", "");
        g_Launch.multiplayer = 1;
    }
    in.multiplayer = g_Launch.multiplayer;
    in.campaign = g_Launch.campaign;
    in.mission = g_Launch.missionText != nullptr;
    in.skipLogo = g_Launch.skipLogo;
    in.probeRunning = PerfProbe_IsRunning();
    in.logoExists = !in.skipLogo && !in.probeRunning && BinkPlayer_FileExists(kLogoMovie);
    ScreenId screen = App_ChooseFirstScreen(in);
    if (screen == SCREEN_MOVIE) Credits_SetMovie(kLogoMovie, SCREEN_MAIN_MENU);
    return screen;
}

// 1 once the screen the program is on has opened: the game folder's archives
// are mounted and the screen's art was read from them. The logo clip plays
// before the menu's art is read, so it proves nothing.
static int GameHasStarted(AppContext *app)
{
    if (app->screen == SCREEN_MOVIE) return 0;
    const int32_t *open = App_ScreenInitFlag(app, app->screen);
    return open && *open ? 1 : 0;
}

static void (*s_shutdownTrace)(const char *step);
static void (*s_frameHook)(AppContext *app, void *user);
static void *s_frameHookUser;

void App_SetFrameHook(void (*hook)(AppContext *app, void *user), void *user)
{
    s_frameHook = hook;
    s_frameHookUser = user;
}

void App_SetShutdownTrace(void (*trace)(const char *step)) { s_shutdownTrace = trace; }

// One step of the shutdown, named for the trace.
struct ShutdownStep {
    const char *name;
    void (*run)(AppContext *app);
};

// The shutdown after the main loop, in its fixed order; a start-up that fails
// after sound and music started runs the tail from the first media step.
static const ShutdownStep kShutdown[] = {
    {"World_Destroy", [](AppContext *app) { World_Destroy(app); }},
    {"Cursor_Shutdown", [](AppContext *) { Cursor_Shutdown(); }},
    {"UI_Shutdown", [](AppContext *) { UI_Shutdown(); }},
    {"Platform_Shutdown", [](AppContext *app) { Platform_Shutdown(app); }},
    {"SoundCache_Free", [](AppContext *) { SoundCache_Free(); }},
    {"SoundClass_Reset", [](AppContext *) { SoundClass_Reset(); }},
    {"Music_Shutdown", [](AppContext *) { Music_Shutdown(); }},
    {"Sound_Shutdown", [](AppContext *) { Sound_Shutdown(); }},
    {"VFS_Shutdown", [](AppContext *) { VFS_Shutdown(); }},
};
enum { SHUTDOWN_FROM_WORLD = 0, SHUTDOWN_FROM_PLATFORM = 3, SHUTDOWN_FROM_MEDIA = 4 };

static void RunShutdown(AppContext *app, int first)
{
    for (size_t i = size_t(first); i < sizeof kShutdown / sizeof kShutdown[0]; ++i) {
        if (s_shutdownTrace) s_shutdownTrace(kShutdown[i].name);
        kShutdown[i].run(app);
    }
    // The platform quit only the subsystems it started; the audio device
    // stays up until the sound engine has shut down.
    SDL_Quit();
}

int App_Main(int argc, char **argv)
{
    DisplayConfig config;
    Platform_DefaultConfig(&config);
    int parsed = App_ParseArgs(argc, argv, &config);
    if (parsed == 0) return 0;
    if (parsed < 0) return 2;

    Crash_Install();
    Mem_Init();
    Battle_RegisterHooks();

    int settingsExisted = 0;
    if (FILE *f = std::fopen(Config_GetPath(), "r")) {
        settingsExisted = 1;
        std::fclose(f);
    }
    Config_Load();
    // The battle screen's links carry the settings the key options are read
    // through.
    App_LinkMatch();
    Keys_LoadSettings();
    HUD_InitScrollSettings();
    InGame_RegisterLoadingHooks();
    MsgBox_SetScreenAreaSource(HUD_GetScreenArea);
    // A match watcher sees no scenario messages.
    Loading_SetWatcherQuery(Lockstep_IsWatching);
    Models_RegisterWithUnits();
    Mesh_SetGroundPieceMarker(ModelStore_MarkGroundPieces);
    ClassicView_Register();
    static const MinimapHudCalls minimapHud = {HUD_GetMinimapWindowRect, HUD_GetViewWindowRect, HUD_GetViewRect};
    Minimap_SetHudCalls(&minimapHud);
    TexAtlas_SetGpuShadingOption(Config_GetInt("GpuShading", 1));
    App_ApplyDisplaySettings(&config, settingsExisted);

    char gameDir[1024];
    int from = -1;
    const int found = Paths_FindGameDir(g_Launch.gameDirText, gameDir, sizeof gameDir, &from);
    // A folder the player named and that was passed over is named, in the
    // order they are tried; one after the folder taken was never tried.
    const struct {
        const char *how, *folder;
        int rank;
    } named[] = {{"--game-dir", g_Launch.gameDirText, PATHS_FROM_GIVEN},
                 {"VGR_GAME_DIR", std::getenv("VGR_GAME_DIR"), PATHS_FROM_ENV}};
    for (const auto &n : named)
        if (n.folder && n.folder[0] && (found != 0 || from > n.rank))
            std::fprintf(stderr, "Game directory: %s %s holds no .qar archives; it is skipped\n", n.how, n.folder);
    if (found != 0) {
        std::fputs(kNoGameDir, stderr);
        return 1;
    }
    std::printf("Game directory: %s\n", gameDir);
    std::fflush(stdout);
    Paths_SetGameDir(gameDir);

    if (App_SetupMods(gameDir) != 0) return 0;

    VFS_SetReceivedMapDir(Paths_MapsDir());
    if (VFS_Init(gameDir) != 0) {
        std::fprintf(stderr, "Failed to initialize VFS\n");
        return 1;
    }
    if (g_Launch.dataReport) {
        int report = DataFingerprint_Report(stdout);
        std::fflush(stdout);
        VFS_Shutdown();
        return report == 0 ? 0 : 1;
    }

    StartSound();
    StartMusic(gameDir);
    SoundClass_LoadAll();
    SoundCache_Clear();

    std::memset(&g_App, 0, sizeof g_App);
    Match_SetRememberedText(g_Launch.relayText);
    g_App.screen = App_PrepareFirstScreen();

    if (VGR_Platform_Init(&g_App, &config) != 0) {
        std::fprintf(stderr, "Failed to initialize platform\n");
        RunShutdown(&g_App, SHUTDOWN_FROM_MEDIA);
        return 1;
    }
    SimClock_Init(&g_App.clock);
    if (UI_Init() != 0) {
        std::fprintf(stderr, "Failed to initialize UI\n");
        RunShutdown(&g_App, SHUTDOWN_FROM_PLATFORM);
        return 1;
    }
    if (Cursor_Init() != 0) std::fprintf(stderr, "Warning: custom cursors unavailable, using OS default\n");
    InGame_SetStartIn3D(g_Launch.view3d);

    if (g_Launch.missionText) {
        ScreenId screen = Story_LaunchFromCommandLine(&g_App, g_Launch.missionText);
        g_App.screen = screen == SCREEN_MOVIE ? SCREEN_LOADING : screen;
        Credits_SetMovie(nullptr, SCREEN_MAIN_MENU);
    }
    if (PerfProbe_IsRunning()) {
        if (PerfProbe_StartBattle(&g_App) == 0) {
            g_App.screen = SCREEN_LOADING;
        } else {
            // The probe was asked for and cannot run: that is a failed run.
            g_App.quit = 1;
            g_Launch.exitCode = 1;
        }
    }

    // The folder is remembered once the game has started from it: a folder
    // whose archives cannot be read must not replace one that plays.
    bool remembered = false;
    while (!g_App.quit) {
        if (s_frameHook) s_frameHook(&g_App, s_frameHookUser);
        if (!Platform_PumpEvents(&g_App)) break;
        App_RunFrame(&g_App);
        if (!remembered && GameHasStarted(&g_App)) {
            RememberSetting("GameDirectory", gameDir);
            remembered = true;
        }
    }

    App_CloseOpenScreens(&g_App);
    RunShutdown(&g_App, SHUTDOWN_FROM_WORLD);
    return g_Launch.exitCode;
}
