#include "app/cmdline.h"
#include <cstdlib>
#include <cstring>
#include "core/text.h"
#include "ingame/perf_probe.h"
#include "render/classic_view.h"
#include "screens/select_game.h"
#include "world/lineup.h"

LaunchOptions g_Launch;

static const char kUsage[] =
    "Usage: %s [flags]\n"
    "\n"
    "Display flags:\n"
    "  --width <px>        initial window width  (default 1280, min 320)\n"
    "  --height <px>       initial window height (default  720, min 240)\n"
    "  --fullscreen        start fullscreen-desktop (Alt+Enter to toggle)\n"
    "  --windowed          start windowed (default)\n"
    "  --sw-renderer       force SDL software renderer\n"
    "  --no-vsync          disable vsync (default: enabled)\n"
    "  --scale <mode>      original: one game pixel to one screen pixel in\n"
    "                      battle, the original's view at any window size\n"
    "                      (default). fit: the 640x480 battle screen\n"
    "                      stretched over the window\n"
    "  --pixel-perfect     snap canvas scale to integer multiples\n"
    "                      (default: continuous bilinear scaling)\n"
    "  --skirmish          skip the menus: start a skirmish with the\n"
    "                      default lineup on the first map (testing)\n"
    "  --multiplayer       open on Select Game rather than the menu\n"
    "  --campaign          open on the Chronicle Hall rather than the menu\n"
    "  --mission <file>    start a campaign mission, as vgrmission01_mt.mqh\n"
    "  --join <code>       open Select Game and join the game with this\n"
    "                      invite code once the server answers\n"
    "  --watch <code>      the same, to watch a game under way\n"
    "  --mods <id>         play with this mod set mounted over the game,\n"
    "                      remembered after the first run (vanilla for\n"
    "                      none, see --list-mods)\n"
    "  --mod-root <dir>    look for Mods/ and Corvelpack presets here\n"
    "                      rather than in the game folder\n"
    "  --list-mods         print the mod sets found and exit\n"
    "  --registry          list the mod registry the server offers (--relay)\n"
    "  --install-mod <id>  fetch a mod from the registry into the mod root\n"
    "  --remove-mod <id>   remove a mod the registry installed\n"
    "  --data-report       print the game data fingerprint, a line per\n"
    "                      file, and exit\n"
    "  --relay <url>       which server Select Game connects to, as\n"
    "                      ws://host:port/path. A browser defaults\n"
    "                      to the page own origin and needs none.\n"
    "  --game-dir <path>   the folder holding your copy of the game\n"
    "                      (remembered after the first run)\n"
    "  --perf-probe <name> run a performance scenario (ffa, crowd,\n"
    "                      build8, build1, big8) and print one line per 600\n"
    "                      sim ticks\n"
    "  --perf-ticks <n>    shorten that scenario to n sim ticks\n"
    "  --perf-scale <k>    repeat the scenario's map k by k times (1 or 2)\n"
    "  -pretendnoexpansion play an Ashen Tide install as the base game\n"
    "  --skip-logo         start on the menu without the logo clip\n"
    "  --renderer <name>   the SDL render driver (default opengl on\n"
    "                      the desktop, which the 3D view needs)\n"
    "  --view3d            open every battle in the 3D view (V toggles)\n"
    "  --cam3d <x,z,yaw,pitch,dist>  the 3D camera start, map pixels\n"
    "                      and degrees, applied with --view3d\n"
    "  --reveal            play a --perf-probe scenario with the map\n"
    "                      revealed and line of sight off (captures)\n"
    "  --screenshot <bmp>  save the battle frame at the simulation tick\n"
    "                      --screenshot-tick names (default 300) and quit\n"
    "  --map <name>        with --skirmish, the map, by file or shown name;\n"
    "                      quote a name with spaces\n"
    "  --seed <n>          with --skirmish, the battle's seed\n"
    "  --los on|off        with --skirmish, line of sight on or off\n"
    "  --scout             with --skirmish and --screenshot, walk your\n"
    "                      monarch 34 cells toward the middle of the map\n"
    "                      and back, for comparing fog; never in a\n"
    "                      multiplayer match\n"
    "  --fog-dump <file>   with --screenshot, also write your fog: a byte\n"
    "                      a cell, row 0 north, 0 black, 1 dimmed, 2 clear\n"
    "                      (desktop: the browser keeps files in the page)\n"
    "  --help, -h          print this help and exit\n";

void App_ResetLaunchOptions(void)
{
    g_Launch = LaunchOptions{};
    g_Launch.screenshotTick = 300;
    TestOptions_Init(&g_Launch.testOptions);
}

void App_PrintUsage(FILE *out, const char *programName)
{
    std::fprintf(out, kUsage, programName ? programName : "vgr-re");
}

static bool Is(const char *arg, const char *name) { return std::strcmp(arg, name) == 0; }

// "-pretendnoexpansion" after one dash, two dashes or a slash, in any case.
static bool IsPretendNoExpansion(const char *arg)
{
    if (arg[0] != '-' && arg[0] != '/') return false;
    const char *rest = arg + 1;
    if (*rest == '-') ++rest;
    return Text_EqualNoCase(rest, "pretendnoexpansion");
}

int App_ParseArgs(int argc, char **argv, DisplayConfig *config)
{
    App_ResetLaunchOptions();
    LaunchOptions &o = g_Launch;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!arg) continue;
        if (Is(arg, "--help") || Is(arg, "-h")) {
            App_PrintUsage(stdout, argc > 0 ? argv[0] : nullptr);
            return 0;
        }
        // Options with a value only match when the value is there; otherwise
        // they fall through to the unknown-flag rule at the end.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value && Is(arg, "--width")) {
            config->windowW = std::atoi(value);
            o.explicitSize = 1;
            ++i;
        } else if (value && Is(arg, "--height")) {
            config->windowH = std::atoi(value);
            o.explicitSize = 1;
            ++i;
        } else if (value && Is(arg, "--scale")) {
            if (!Text_EqualNoCase(value, "original") && !Text_EqualNoCase(value, "fit")) {
                std::fprintf(stderr, "--scale takes original or fit, not \"%s\"\n", value);
                return -1;
            }
            o.scaleText = value;
            ++i;
        } else if (value && Is(arg, "--mission")) {
            o.missionText = value;
            ++i;
        } else if (Is(arg, "--fullscreen")) {
            config->fullscreen = 1;
        } else if (Is(arg, "--windowed")) {
            config->fullscreen = 0;
        } else if (Is(arg, "--sw-renderer")) {
            config->softwareRenderer = 1;
        } else if (Is(arg, "--no-vsync")) {
            config->vsync = 0;
        } else if (Is(arg, "--pixel-perfect")) {
            config->integerScaling = 1;
        } else if (Is(arg, "--skirmish")) {
            o.skirmish = 1;
        } else if (value && Is(arg, "--relay")) {
            o.relayText = value;
            ++i;
        } else if (value && Is(arg, "--game-dir")) {
            o.gameDirText = value;
            ++i;
        } else if (Is(arg, "--multiplayer")) {
            o.multiplayer = 1;
        } else if (value && Is(arg, "--mods")) {
            o.modsText = value;
            ++i;
        } else if (value && Is(arg, "--mod-root")) {
            o.modRootText = value;
            ++i;
        } else if (Is(arg, "--list-mods")) {
            o.listMods = 1;
        } else if (Is(arg, "--registry")) {
            o.registryVerb = "list";
        } else if (value && (Is(arg, "--install-mod") || Is(arg, "--remove-mod"))) {
            o.registryVerb = arg[2] == 'i' ? "install" : "remove";
            o.registryModId = value;
            ++i;
        } else if (Is(arg, "--data-report")) {
            o.dataReport = 1;
        } else if (value && Is(arg, "--join")) {
            SelectGame_SetJoinCode(value);
            o.multiplayer = 1;
            ++i;
        } else if (value && Is(arg, "--watch")) {
            SelectGame_SetWatchCode(value);
            o.multiplayer = 1;
            ++i;
        } else if (Is(arg, "--campaign")) {
            o.campaign = 1;
        } else if (Is(arg, "--skip-logo")) {
            o.skipLogo = 1;
        } else if (value && Is(arg, "--perf-probe")) {
            o.perfProbeName = value;
            ++i;
        } else if (value && Is(arg, "--perf-ticks")) {
            o.perfTicks = std::atoi(value);
            ++i;
        } else if (value && Is(arg, "--perf-scale")) {
            PerfProbe_SetMapScale(std::atoi(value));
            ++i;
        } else if (value && Is(arg, "--renderer")) {
            config->rendererName = value;
            ++i;
        } else if (Is(arg, "--view3d")) {
            o.view3d = 1;
        } else if (Is(arg, "--reveal")) {
            PerfProbe_SetReveal(1);
        } else if (value && Is(arg, "--cam3d")) {
            o.cam3dText = value;
            ++i;
        } else if (value && Is(arg, "--screenshot")) {
            o.screenshotPath = value;
            ClassicView_SetFogSimClock(1);
            ++i;
        } else if (value && Is(arg, "--screenshot-tick")) {
            o.screenshotTick = std::atoi(value);
            ++i;
        } else if (Is(arg, "--scout") ||
                   (value && (Is(arg, "--map") || Is(arg, "--seed") || Is(arg, "--los") || Is(arg, "--fog-dump")))) {
            if (!o.testOptionsInit) {
                TestOptions_Init(&o.testOptions);
                o.testOptionsInit = 1;
            }
            char err[160];
            if (TestOptions_Parse(&o.testOptions, argc, argv, &i, err, sizeof err) < 0) {
                std::fprintf(stderr, "%s\n", err);
                return -1;
            }
        } else if (IsPretendNoExpansion(arg)) {
            Expansion_SetPretendAbsent(1);
        } else {
            std::fprintf(stderr, "Unknown flag: %s (use --help for list)\n", arg);
        }
    }

    if (o.testOptionsInit) {
        char err[160];
        if (TestOptions_Check(&o.testOptions, o.skirmish, o.screenshotPath != nullptr, err, sizeof err) != 0) {
            std::fprintf(stderr, "%s\n", err);
            return -1;
        }
    }
    if (o.perfProbeName) {
        // An unknown scenario is a refused command line like any other bad
        // value, so scripts see a failure.
        if (PerfProbe_SetScenario(o.perfProbeName) != 0) {
            std::fprintf(stderr, "Unknown perf probe scenario: %s (ffa, crowd)\n", o.perfProbeName);
            return -1;
        }
        PerfProbe_SetTicks(o.perfTicks);
        config->vsync = 0;
    }
    if (config->windowW < 320) config->windowW = 320;
    if (config->windowH < 240) config->windowH = 240;
    return 1;
}
