/*
 * Turns argv into settings through one table: each row names a flag, its help lines and its
 * effect. App_ParseArgs resets g_Launch, then walks the arguments, asks FindFlag for the matching
 * row and applies it to g_Launch, to the caller's DisplayConfig, or through a small action that
 * may call into another module. Checks that depend on several flags wait until the loop is over,
 * so flags may come in any order. The usage text is printed from the same rows.
 */
#include "app/cmdline.h"
#include <cstdlib>
#include <cstring>
#include "core/text.h"
#include "ingame/perf_probe.h"
#include "render/classic_view.h"
#include "screens/select_game.h"
#include "world/lineup.h"

// Static storage starts at zero, so screenshotTick is 0 and not 300 until App_ResetLaunchOptions
// has run.
LaunchOptions g_Launch;

namespace {

// Where a flag's action writes: the launch options, the display settings,
// and the argument list for flags that read their own value.
struct ArgCursor {
    LaunchOptions *o;
    DisplayConfig *config;
    int argc;
    char **argv;
    // Points at the parse loop's own counter. During an action it still stands on the flag itself,
    // and moving it makes the loop skip arguments.
    int *index;
    // Filled in for every row, so an action of a FLAG_ALONE row sees the next flag here, or NULL
    // at the end, and must not use it.
    const char *value;  // the next argument, for flags that take one
};

// The kind settles two things: whether FindFlag may match the flag when nothing follows it, and
// whether the parse loop or the action steps over the value.
enum FlagValue {
    FLAG_ALONE,      // no value
    FLAG_VALUE,      // the next argument is its value
    FLAG_OWN_VALUE,  // needs a next argument, but reads (and steps over) it itself
};

// One flag: its names, its lines of the usage text (NULL: not listed) and
// what it does, either one of the three plain effects or an action. The usage
// text is these rows in order, so a flag cannot be added without its help.
struct FlagRow {
    // The table rows use designated initializers, which C++ requires in declaration order, so
    // moving a field here means reordering the rows too.
    const char *name;
    const char *alias = nullptr;
    FlagValue value = FLAG_ALONE;
    const char *usage = nullptr;
    // The parse loop tests these effects in the order setsFlag, takesText, display, apply and runs
    // just the first one set. A row with none of them is treated as --help.
    int32_t LaunchOptions::*setsFlag = nullptr;       // set to 1
    const char *LaunchOptions::*takesText = nullptr;  // the value
    // Two rows may share one field, and the later flag on the command line wins: "--fullscreen
    // --windowed" leaves fullscreen at 0.
    int32_t DisplayConfig::*display = nullptr;        // set to displayValue
    int32_t displayValue = 0;
    int (*apply)(ArgCursor &c) = nullptr;  // 0, or -1 for a refused command line
    // When set, it replaces the comparison entirely, so the row's name and alias are no longer
    // looked at.
    bool (*matches)(const char *arg) = nullptr;  // NULL: the name or alias exactly
};

// This is a format string whose single %s takes the program name. The flag rows are written
// separately and are not formatted.
const char kUsageHead[] =
    "Usage: %s [flags]\n"
    "\n"
    "Display flags:\n";

int Width(ArgCursor &c)
{
    // atoi gives 0 for text that is no number; the minimum applied at the end of App_ParseArgs
    // then turns that into 320.
    c.config->windowW = std::atoi(c.value);
    // Records that the size came from the user, whichever of the two dimensions was given, and
    // stays 1 even if the value is raised to the minimum.
    c.o->explicitSize = 1;
    return 0;
}

int Height(ArgCursor &c)
{
    c.config->windowH = std::atoi(c.value);
    c.o->explicitSize = 1;
    return 0;
}

int Scale(ArgCursor &c)
{
    // Case is ignored but the text is kept as typed, so "FIT" is stored as "FIT" and code reading
    // scaleText has to ignore case as well.
    if (!Text_EqualNoCase(c.value, "original") && !Text_EqualNoCase(c.value, "fit")) {
        std::fprintf(stderr, "--scale takes original or fit, not \"%s\"\n", c.value);
        return -1;
    }
    c.o->scaleText = c.value;
    return 0;
}

int Join(ArgCursor &c)
{
    // The code is handed to the Select Game module and not kept in g_Launch, so
    // App_ResetLaunchOptions does not clear it. Setting multiplayer as well spares the user a
    // separate --multiplayer.
    SelectGame_SetJoinCode(c.value);
    c.o->multiplayer = 1;
    return 0;
}

int Watch(ArgCursor &c)
{
    SelectGame_SetWatchCode(c.value);
    c.o->multiplayer = 1;
    return 0;
}

int RegistryList(ArgCursor &c)
{
    // Needs no mod id, so registryModId is left as it was.
    c.o->registryVerb = "list";
    return 0;
}

// --install-mod or --remove-mod.
int RegistryChange(ArgCursor &c)
{
    // One action serves both flags and tells them apart by the first letter after the dashes:
    // index 2 of "--install-mod" is 'i', of "--remove-mod" 'r'. This works because the loop steps
    // past the value only after the action returns.
    c.o->registryVerb = c.argv[*c.index][2] == 'i' ? "install" : "remove";
    c.o->registryModId = c.value;
    return 0;
}

int PerfTicks(ArgCursor &c)
{
    // Only stored here. App_ParseArgs passes it on once the scenario is set, so --perf-ticks may
    // stand before or after --perf-probe and has no effect on the probe without it.
    c.o->perfTicks = std::atoi(c.value);
    return 0;
}

int PerfScale(ArgCursor &c)
{
    PerfProbe_SetMapScale(std::atoi(c.value));
    return 0;
}

int PretendNoExpansion(ArgCursor &)
{
    Expansion_SetPretendAbsent(1);
    return 0;
}

int Renderer(ArgCursor &c)
{
    c.config->rendererName = c.value;
    return 0;
}

int Reveal(ArgCursor &)
{
    PerfProbe_SetReveal(1);
    return 0;
}

int Screenshot(ArgCursor &c)
{
    c.o->screenshotPath = c.value;
    // Takes effect during parsing, as soon as the flag is met, and not when the picture is saved.
    ClassicView_SetFogSimClock(1);
    return 0;
}

int ScreenshotTick(ArgCursor &c)
{
    c.o->screenshotTick = std::atoi(c.value);
    return 0;
}

// The skirmish test options read their own value (and report it missing).
int TestOption(ArgCursor &c)
{
    // testOptionsInit also records that at least one test option was given, which is what makes
    // App_ParseArgs run TestOptions_Check. The guard keeps a second option, as in "--map x --seed
    // 5", from wiping the first.
    if (!c.o->testOptionsInit) {
        TestOptions_Init(&c.o->testOptions);
        c.o->testOptionsInit = 1;
    }
    char err[160];
    // Gets the whole argument list and the loop's counter, because these flags step over their own
    // value. The text in err is printed only when the result is negative.
    if (TestOptions_Parse(&c.o->testOptions, c.argc, c.argv, c.index, err, sizeof err) < 0) {
        std::fprintf(stderr, "%s\n", err);
        return -1;
    }
    return 0;
}

// "-pretendnoexpansion" after one dash, two dashes or a slash, in any case.
bool IsPretendNoExpansion(const char *arg)
{
    // An empty argument stops here as well, since its first character is the terminator, so the
    // step to arg + 1 stays inside the string.
    if (arg[0] != '-' && arg[0] != '/') return false;
    const char *rest = arg + 1;
    // "--PretendNoExpansion" leaves "-PretendNoExpansion" after the first step and
    // "PretendNoExpansion" after this one, which matches without regard to case.
    if (*rest == '-') ++rest;
    return Text_EqualNoCase(rest, "pretendnoexpansion");
}

// Row order is both the order of the help text and the search order of FindFlag. Each usage string
// must end in its own line feed, because fputs adds none.
const FlagRow kFlags[] = {
    {.name = "--width",
     .value = FLAG_VALUE,
     .usage = "  --width <px>        initial window width  (default 1280, min 320)\n",
     .apply = Width},
    {.name = "--height",
     .value = FLAG_VALUE,
     .usage = "  --height <px>       initial window height (default  720, min 240)\n",
     .apply = Height},
    {.name = "--fullscreen",
     .usage = "  --fullscreen        start fullscreen-desktop (Alt+Enter to toggle)\n",
     .display = &DisplayConfig::fullscreen, .displayValue = 1},
    {.name = "--windowed",
     .usage = "  --windowed          start windowed (default)\n",
     .display = &DisplayConfig::fullscreen, .displayValue = 0},
    {.name = "--sw-renderer",
     .usage = "  --sw-renderer       force SDL software renderer\n",
     .display = &DisplayConfig::softwareRenderer, .displayValue = 1},
    {.name = "--no-vsync",
     .usage = "  --no-vsync          disable vsync (default: enabled)\n",
     .display = &DisplayConfig::vsync, .displayValue = 0},
    {.name = "--scale",
     .value = FLAG_VALUE,
     .usage = "  --scale <mode>      original: one game pixel to one screen pixel in\n"
              "                      battle, the original's view at any window size\n"
              "                      (default). fit: the 640x480 panels and texts\n"
              "                      stretched over the window, the battlefield\n"
              "                      still one game pixel to one screen pixel\n",
     .apply = Scale},
    {.name = "--pixel-perfect",
     .usage = "  --pixel-perfect     snap canvas scale to integer multiples\n"
              "                      (default: continuous bilinear scaling)\n",
     .display = &DisplayConfig::integerScaling, .displayValue = 1},
    {.name = "--skirmish",
     .usage = "  --skirmish          skip the menus: start a skirmish with the\n"
              "                      default lineup on the first map (testing)\n",
     .setsFlag = &LaunchOptions::skirmish},
    {.name = "--multiplayer",
     .usage = "  --multiplayer       open on Select Game rather than the menu\n",
     .setsFlag = &LaunchOptions::multiplayer},
    {.name = "--campaign",
     .usage = "  --campaign          open on the Chronicle Hall rather than the menu\n",
     .setsFlag = &LaunchOptions::campaign},
    {.name = "--mission",
     .value = FLAG_VALUE,
     .usage = "  --mission <file>    start a campaign mission, as vgrmission01_mt.mqh\n",
     .takesText = &LaunchOptions::missionText},
    {.name = "--join",
     .value = FLAG_VALUE,
     .usage = "  --join <code>       open Select Game and join the game with this\n"
              "                      invite code once the server answers\n",
     .apply = Join},
    {.name = "--watch",
     .value = FLAG_VALUE,
     .usage = "  --watch <code>      the same, to watch a game under way\n",
     .apply = Watch},
    {.name = "--mods",
     .value = FLAG_VALUE,
     .usage = "  --mods <id>         play with this mod set mounted over the game,\n"
              "                      remembered after the first run (vanilla for\n"
              "                      none, see --list-mods)\n",
     .takesText = &LaunchOptions::modsText},
    {.name = "--mod-root",
     .value = FLAG_VALUE,
     .usage = "  --mod-root <dir>    look for Mods/ and Corvelpack presets here\n"
              "                      rather than in the game folder\n",
     .takesText = &LaunchOptions::modRootText},
    {.name = "--list-mods",
     .usage = "  --list-mods         print the mod sets found and exit\n",
     .setsFlag = &LaunchOptions::listMods},
    {.name = "--registry",
     .usage = "  --registry          list the mod registry the server offers (--relay)\n",
     .apply = RegistryList},
    {.name = "--install-mod",
     .value = FLAG_VALUE,
     .usage = "  --install-mod <id>  fetch a mod from the registry into the mod root\n",
     .apply = RegistryChange},
    {.name = "--remove-mod",
     .value = FLAG_VALUE,
     .usage = "  --remove-mod <id>   remove a mod the registry installed\n",
     .apply = RegistryChange},
    {.name = "--data-report",
     .usage = "  --data-report       print the game data fingerprint, a line per\n"
              "                      file, and exit\n",
     .setsFlag = &LaunchOptions::dataReport},
    {.name = "--relay",
     .value = FLAG_VALUE,
     .usage = "  --relay <url>       which server Select Game connects to, as\n"
              "                      ws://host:port/path, in place of the server\n"
              "                      address the settings keep\n",
     .takesText = &LaunchOptions::relayText},
    {.name = "--game-dir",
     .value = FLAG_VALUE,
     .usage = "  --game-dir <path>   the folder holding your copy of the game\n"
              "                      (remembered after the first run)\n",
     .takesText = &LaunchOptions::gameDirText},
    {.name = "--perf-probe",
     .value = FLAG_VALUE,
     .usage = "  --perf-probe <name> run a performance scenario (ffa, crowd,\n"
              "                      build8, build1, big8) and print one line per 600\n"
              "                      sim ticks\n",
     .takesText = &LaunchOptions::perfProbeName},
    {.name = "--perf-ticks",
     .value = FLAG_VALUE,
     .usage = "  --perf-ticks <n>    shorten that scenario to n sim ticks\n",
     .apply = PerfTicks},
    {.name = "--perf-scale",
     .value = FLAG_VALUE,
     .usage = "  --perf-scale <k>    repeat the scenario's map k by k times (1 or 2)\n",
     .apply = PerfScale},
    {.name = "-pretendnoexpansion",
     .usage = "  -pretendnoexpansion play an Ashen Tide install as the base game\n"
              "                      (--pretendnoexpansion too)\n",
     .apply = PretendNoExpansion,
     .matches = IsPretendNoExpansion},
    {.name = "--skip-logo",
     .usage = "  --skip-logo         start on the menu without the logo clip\n",
     .setsFlag = &LaunchOptions::skipLogo},
    {.name = "--renderer",
     .value = FLAG_VALUE,
     .usage = "  --renderer <name>   the SDL render driver (default opengl on\n"
              "                      the desktop, which the 3D view needs)\n",
     .apply = Renderer},
    {.name = "--view3d",
     .usage = "  --view3d            open every battle in the 3D view (V toggles)\n",
     .setsFlag = &LaunchOptions::view3d},
    {.name = "--cam3d",
     .value = FLAG_VALUE,
     .usage = "  --cam3d <x,z,yaw,pitch,dist>  the 3D camera start, map pixels\n"
              "                      and degrees, applied with --view3d\n",
     .takesText = &LaunchOptions::cam3dText},
    {.name = "--reveal",
     .usage = "  --reveal            play a --perf-probe scenario with the map\n"
              "                      revealed and line of sight off (captures)\n",
     .apply = Reveal},
    {.name = "--screenshot",
     .value = FLAG_VALUE,
     .usage = "  --screenshot <bmp>  save the battle frame at the simulation tick\n"
              "                      --screenshot-tick names (default 300) and quit\n",
     .apply = Screenshot},
    {.name = "--screenshot-tick",
     .value = FLAG_VALUE,
     .apply = ScreenshotTick},
    {.name = "--map",
     .value = FLAG_OWN_VALUE,
     .usage = "  --map <name>        with --skirmish, the map, by file or shown name;\n"
              "                      quote a name with spaces\n",
     .apply = TestOption},
    {.name = "--seed",
     .value = FLAG_OWN_VALUE,
     .usage = "  --seed <n>          with --skirmish, the battle's seed\n",
     .apply = TestOption},
    {.name = "--los",
     .value = FLAG_OWN_VALUE,
     .usage = "  --los on|off        with --skirmish, line of sight on or off\n",
     .apply = TestOption},
    {.name = "--scout",
     .usage = "  --scout             with --skirmish and --screenshot, walk your\n"
              "                      monarch 34 cells toward the middle of the map\n"
              "                      and back, for comparing fog; never in a\n"
              "                      multiplayer match\n",
     .apply = TestOption},
    {.name = "--computers",
     .usage = "  --computers         with --skirmish, the computer plays every seat,\n"
              "                      yours too, and you watch; no replay is kept\n",
     .apply = TestOption},
    {.name = "--fast",
     .usage = "  --fast              battles run as fast as the machine allows\n",
     .apply = TestOption},
    {.name = "--hash-log",
     .value = FLAG_OWN_VALUE,
     .usage = "  --hash-log <file>   with --skirmish, write the world hash of every\n"
              "                      600th tick and the end to the file, and quit\n"
              "                      when the battle is over\n",
     .apply = TestOption},
    {.name = "--fog-dump",
     .value = FLAG_OWN_VALUE,
     .usage = "  --fog-dump <file>   with --screenshot, also write your fog: a byte\n"
              "                      a cell, row 0 north, 0 black, 1 dimmed, 2 clear\n",
     .apply = TestOption},
    {.name = "--help",
     .alias = "-h",
     .usage = "  --help, -h          print this help and exit\n"},
};

const FlagRow *FindFlag(const char *arg, bool valueFollows)
{
    for (const FlagRow &row : kFlags) {
        // With "--width" as the last argument this row is passed over, no other row fits, and the
        // caller reports an unknown flag instead of reading past the end.
        if (row.value != FLAG_ALONE && !valueFollows) continue;
        bool named = row.matches ? row.matches(arg)
                                 : std::strcmp(arg, row.name) == 0 || (row.alias && std::strcmp(arg, row.alias) == 0);
        if (named) return &row;
    }
    return nullptr;
}

}  // namespace

void App_ResetLaunchOptions(void)
{
    // Clears every field first, so the defaults that are not zero have to be set after it.
    g_Launch = LaunchOptions{};
    g_Launch.screenshotTick = 300;
    TestOptions_Init(&g_Launch.testOptions);
}

void App_PrintUsage(FILE *out, const char *programName)
{
    std::fprintf(out, kUsageHead, programName ? programName : "vgr-re");
    // Rows without usage text are still accepted on the command line; --screenshot-tick is one,
    // explained under --screenshot.
    for (const FlagRow &row : kFlags)
        if (row.usage) std::fputs(row.usage, out);
}

int App_ParseArgs(int argc, char **argv, DisplayConfig *config)
{
    App_ResetLaunchOptions();
    LaunchOptions &o = g_Launch;
    // Starts at 1 because argv[0] is the program name.
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!arg) continue;
        // Flags with a value only match when the value is there; otherwise
        // they fall through to the unknown-flag rule.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        const FlagRow *row = FindFlag(arg, value != nullptr);
        if (!row) {
            std::fprintf(stderr, "Unknown flag: %s (use --help for list)\n", arg);
            // An unknown flag is only a warning and the run goes on; a refused value, by contrast,
            // ends parsing with -1.
            continue;
        }
        ArgCursor cursor{&o, config, argc, argv, &i, value};
        if (row->setsFlag) o.*row->setsFlag = 1;
        else if (row->takesText) o.*row->takesText = value;
        else if (row->display) config->*row->display = row->displayValue;
        else if (row->apply) {
            if (row->apply(cursor) < 0) return -1;
        } else {  // --help
            // Parsing stops at the first --help, so later arguments are not looked at and the
            // checks below do not run.
            App_PrintUsage(stdout, argc > 0 ? argv[0] : nullptr);
            return 0;
        }
        // For "--width 800 --fullscreen" this moves i from 1 to 2 and the loop header to 3, the
        // next flag. FLAG_OWN_VALUE rows are left out because their action has already moved i.
        if (row->value == FLAG_VALUE) ++i;
    }

    // Checked after the loop because the rules involve --skirmish and --screenshot, which may come
    // after the test options.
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
        // Passed on even when --perf-ticks was not given; the 0 then stands for the scenario's own
        // length.
        PerfProbe_SetTicks(o.perfTicks);
        // Set after the loop, so a probe run has vsync off whatever the display flags or the
        // caller's settings said.
        config->vsync = 0;
    }
    // There is a lower limit only: 200 becomes 320 while 1920 is kept. It also applies to a size
    // the caller put into config beforehand.
    if (config->windowW < 320) config->windowW = 320;
    if (config->windowH < 240) config->windowH = 240;
    return 1;
}
