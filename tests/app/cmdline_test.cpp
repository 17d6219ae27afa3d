/*
 * Checks the command line parser and its help text. Parse builds an argument list, runs
 * App_ParseArgs with both output streams captured and returns the result with the display config;
 * the launch options come back through the global g_Launch instead, so they have to be read before
 * the next parse. A table covers accepted, unknown and refused arguments. The usage tests compare
 * the help with a golden file and feed the flags listed there back to the parser.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "app/cmdline.h"
#include "screens/select_game.h"
#include "support/tempdir.h"
#include "support/dirs.h"

namespace {

// An unknown flag is reported but still gives 1, while a known flag with a bad value, or without
// another flag it needs, gives -1.
struct ParseCase {
    const char *name;
    std::vector<const char *> args;  // after the program name
    int result;                      // 1 go on, 0 exit 0, -1 exit 2
    const char *stderrHas;           // NULL: standard error stays empty
    std::function<void(const DisplayConfig &, const LaunchOptions &)> check;
};

struct Parsed {
    int result;
    DisplayConfig config;
    std::string out, err;
};

// The parser gets a list like the one main receives: the program name first and a null pointer at
// the end that is not counted, hence the size minus one.
Parsed Parse(const std::vector<const char *> &args)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("quorvane"));
    for (const char *a : args) argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    Parsed p{};
    Platform_DefaultConfig(&p.config);
    // The join code is kept by the Select Game screen and would otherwise carry over from an
    // earlier case.
    SelectGame_SetJoinCode("");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.result = App_ParseArgs(int(argv.size()) - 1, argv.data(), &p.config);
    p.err = testing::internal::GetCapturedStderr();
    p.out = testing::internal::GetCapturedStdout();
    return p;
}

// Rows run in this order in one process, and Parse does not clear g_Launch. Rows that expect 0
// where an earlier row set 1, as with explicitSize, therefore rely on App_ParseArgs starting from
// the defaults.
const ParseCase kCases[] = {
    {"defaults", {}, 1, nullptr,
     [](const DisplayConfig &c, const LaunchOptions &o) {
         EXPECT_EQ(c.windowW, 1280);
         EXPECT_EQ(c.windowH, 720);
         EXPECT_EQ(c.canvasW, 640);
         EXPECT_EQ(c.canvasH, 480);
         EXPECT_EQ(c.vsync, 1);
         EXPECT_EQ(c.fullscreen, 0);
         EXPECT_STREQ(c.rendererName, "opengl");
         EXPECT_EQ(c.battleScale, 1);
         EXPECT_EQ(o.explicitSize, 0);
         EXPECT_EQ(o.screenshotTick, 300);
         EXPECT_EQ(o.exitCode, 0);
         EXPECT_EQ(o.testOptionsInit, 0);
     }},
    {"small window is clamped", {"--width", "100", "--height", "50"}, 1, nullptr,
     [](const DisplayConfig &c, const LaunchOptions &o) {
         // Sides that are too small are raised to the minimum, 100 to 320 and 50 to 240, and the
         // size still counts as given explicitly.
         EXPECT_EQ(c.windowW, 320);
         EXPECT_EQ(c.windowH, 240);
         EXPECT_EQ(o.explicitSize, 1);
     }},
    {"width without its value is unknown", {"--width"}, 1, "Unknown flag: --width (use --help for list)\n",
     [](const DisplayConfig &c, const LaunchOptions &o) {
         // As the last argument, --width has no value to take, so it is treated as an unknown flag
         // and changes nothing.
         EXPECT_EQ(c.windowW, 1280);
         EXPECT_EQ(o.explicitSize, 0);
     }},
    {"scale in capitals", {"--scale", "FIT"}, 1, nullptr,
     [](const DisplayConfig &, const LaunchOptions &o) { EXPECT_STREQ(o.scaleText, "FIT"); }},
    {"scale refused", {"--scale", "big"}, -1, "--scale takes original or fit, not \"big\"\n", nullptr},
    {"display flags", {"--fullscreen", "--sw-renderer", "--no-vsync", "--pixel-perfect", "--renderer", "opengles2"}, 1,
     nullptr,
     [](const DisplayConfig &c, const LaunchOptions &) {
         EXPECT_EQ(c.fullscreen, 1);
         EXPECT_EQ(c.softwareRenderer, 1);
         EXPECT_EQ(c.vsync, 0);
         EXPECT_EQ(c.integerScaling, 1);
         EXPECT_STREQ(c.rendererName, "opengles2");
     }},
    {"windowed after fullscreen", {"--fullscreen", "--windowed"}, 1, nullptr,
     [](const DisplayConfig &c, const LaunchOptions &) { EXPECT_EQ(c.fullscreen, 0); }},
    {"start and data texts",
     {"--game-dir", "/g", "--mods", "m1", "--mod-root", "/r", "--relay", "ws://h:1/p", "--mission", "m.mqh",
      "--campaign", "--skip-logo", "--list-mods", "--data-report", "--view3d", "--cam3d", "1,2,3,4,5", "--multiplayer",
      "--skirmish"},
     1, nullptr,
     [](const DisplayConfig &, const LaunchOptions &o) {
         EXPECT_STREQ(o.gameDirText, "/g");
         EXPECT_STREQ(o.modsText, "m1");
         EXPECT_STREQ(o.modRootText, "/r");
         EXPECT_STREQ(o.relayText, "ws://h:1/p");
         EXPECT_STREQ(o.missionText, "m.mqh");
         EXPECT_STREQ(o.cam3dText, "1,2,3,4,5");
         EXPECT_EQ(o.campaign, 1);
         EXPECT_EQ(o.skipLogo, 1);
         EXPECT_EQ(o.listMods, 1);
         EXPECT_EQ(o.dataReport, 1);
         EXPECT_EQ(o.view3d, 1);
         EXPECT_EQ(o.multiplayer, 1);
         EXPECT_EQ(o.skirmish, 1);
     }},
    {"registry list", {"--registry"}, 1, nullptr,
     [](const DisplayConfig &, const LaunchOptions &o) {
         // The registry flags share two fields: a verb, and a mod id that stays null for a plain
         // list.
         EXPECT_STREQ(o.registryVerb, "list");
         EXPECT_EQ(o.registryModId, nullptr);
     }},
    {"install mod", {"--install-mod", "castles"}, 1, nullptr,
     [](const DisplayConfig &, const LaunchOptions &o) {
         EXPECT_STREQ(o.registryVerb, "install");
         EXPECT_STREQ(o.registryModId, "castles");
     }},
    {"remove mod", {"--remove-mod", "castles"}, 1, nullptr,
     [](const DisplayConfig &, const LaunchOptions &o) {
         EXPECT_STREQ(o.registryVerb, "remove");
         EXPECT_STREQ(o.registryModId, "castles");
     }},
    {"join code goes to Select Game", {"--join", "ab-c12x9"}, 1, nullptr,
     [](const DisplayConfig &, const LaunchOptions &o) {
         EXPECT_EQ(o.multiplayer, 1);
         // The dash goes, letters become capitals and six characters are kept, so ab-c12x9 loses
         // its final 9.
         EXPECT_STREQ(SelectGame_GetJoinCode(), "ABC12X");
     }},
    {"watch code goes to Select Game", {"--watch", "q7"}, 1, nullptr,
     [](const DisplayConfig &, const LaunchOptions &o) {
         EXPECT_EQ(o.multiplayer, 1);
         // A code shorter than six characters is accepted and not padded.
         EXPECT_STREQ(SelectGame_GetJoinCode(), "Q7");
     }},
    {"known probe turns vsync off", {"--perf-probe", "ffa", "--perf-ticks", "1200"}, 1, nullptr,
     [](const DisplayConfig &c, const LaunchOptions &o) {
         EXPECT_EQ(c.vsync, 0);
         EXPECT_STREQ(o.perfProbeName, "ffa");
         EXPECT_EQ(o.perfTicks, 1200);
     }},
    {"unknown probe is refused", {"--perf-probe", "nosuch"}, -1, "Unknown perf probe scenario: nosuch (ffa, crowd)\n",
     nullptr},
    {"screenshot", {"--screenshot", "s.bmp", "--screenshot-tick", "600"}, 1, nullptr,
     [](const DisplayConfig &, const LaunchOptions &o) {
         EXPECT_STREQ(o.screenshotPath, "s.bmp");
         EXPECT_EQ(o.screenshotTick, 600);
     }},
    {"pretend no expansion, one dash", {"-pretendnoexpansion"}, 1, nullptr, nullptr},
    {"pretend no expansion, two dashes in capitals", {"--PretendNoExpansion"}, 1, nullptr, nullptr},
    {"pretend no expansion, slash", {"/PRETENDNOEXPANSION"}, 1, nullptr, nullptr},
    {"three dashes are unknown", {"---pretendnoexpansion"}, 1,
     "Unknown flag: ---pretendnoexpansion (use --help for list)\n", nullptr},
    {"bare word is unknown and the parse goes on", {"hello", "--skip-logo"}, 1,
     "Unknown flag: hello (use --help for list)\n",
     [](const DisplayConfig &, const LaunchOptions &o) { EXPECT_EQ(o.skipLogo, 1); }},
    {"names are case sensitive", {"--Skip-Logo"}, 1, "Unknown flag: --Skip-Logo (use --help for list)\n", nullptr},
    {"skirmish test options",
     {"--skirmish", "--map", "Kit Duel", "--seed", "4294967295", "--los", "ON", "--scout", "--screenshot", "a.bmp",
      "--fog-dump", "f.bin"},
     1, nullptr,
     [](const DisplayConfig &, const LaunchOptions &o) {
         // Tells that test options were given; a later row, where --map ends the line without a
         // value, must leave it at 0.
         EXPECT_EQ(o.testOptionsInit, 1);
         EXPECT_STREQ(o.testOptions.map, "Kit Duel");
         EXPECT_EQ(o.testOptions.seedGiven, 1);
         // The largest 32-bit value is still a valid seed; one more, 4294967296, is refused in a
         // later row instead of wrapping to 0.
         EXPECT_EQ(o.testOptions.seed, 4294967295u);
         EXPECT_EQ(o.testOptions.los, 1);
         EXPECT_EQ(o.testOptions.scout, 1);
         EXPECT_STREQ(o.testOptions.fogDump, "f.bin");
     }},
    {"map needs skirmish", {"--map", "x"}, -1, "--map, --seed, --los, --scout, --computers and --hash-log need --skirmish\n", nullptr},
    {"fog dump needs screenshot", {"--skirmish", "--fog-dump", "f.bin"}, -1,
     "--scout and --fog-dump need --screenshot\n", nullptr},
    {"scout without skirmish", {"--scout", "--screenshot", "a.bmp"}, -1,
     "--map, --seed, --los, --scout, --computers and --hash-log need --skirmish\n", nullptr},
    {"seed too large", {"--skirmish", "--seed", "4294967296"}, -1,
     "--seed takes a whole number from 0 to 4294967295, not \"4294967296\"\n", nullptr},
    {"negative seed", {"--skirmish", "--seed", "-1"}, -1,
     "--seed takes a whole number from 0 to 4294967295, not \"-1\"\n", nullptr},
    {"seed with letters", {"--skirmish", "--seed", "12ab"}, -1,
     "--seed takes a whole number from 0 to 4294967295, not \"12ab\"\n", nullptr},
    {"los yes", {"--skirmish", "--los", "yes"}, -1, "--los takes on or off, not \"yes\"\n", nullptr},
    {"map lacking its value", {"--skirmish", "--map", "--seed", "5"}, -1, "--map needs a value\n", nullptr},
    {"map as the last argument is unknown", {"--map"}, 1, "Unknown flag: --map (use --help for list)\n",
     [](const DisplayConfig &, const LaunchOptions &o) { EXPECT_EQ(o.testOptionsInit, 0); }},
    {"help stops the parse", {"--width", "100", "--help", "--scale", "big"}, 0, nullptr, nullptr},
    {"short help", {"-h"}, 0, nullptr, nullptr},
};

TEST(CommandLine, Table)
{
    for (const ParseCase &c : kCases) {
        SCOPED_TRACE(c.name);
        Parsed p = Parse(c.args);
        EXPECT_EQ(p.result, c.result);
        // Despite the field's name the whole text must match, so an extra message fails the row.
        if (c.stderrHas) EXPECT_EQ(p.err, c.stderrHas);
        else EXPECT_EQ(p.err, "");
        // Help is the only outcome here that may write to standard output, and just its first line
        // is checked.
        if (c.result == 0) EXPECT_EQ(p.out.rfind("Usage: quorvane [flags]\n", 0), 0u);
        else EXPECT_EQ(p.out, "");
        if (c.check) c.check(p.config, g_Launch);
    }
}

std::string GoldenUsage()
{
    return ReadWholeFile(std::string(QV_SOURCE_DIR) + "/tests/app/golden/usage.txt");
}

TEST(CommandLine, UsageMatchesGolden)
{
    std::string golden = GoldenUsage();
    ASSERT_FALSE(golden.empty());
    Parsed p = Parse({"--help"});
    EXPECT_EQ(p.out, golden);
    int lines = 0;
    for (char ch : p.out) lines += ch == '\n';
    // Adding a line to the help means changing both the golden file and this count.
    EXPECT_EQ(lines, 74);
    // A desktop program's help speaks of no browser page.
    EXPECT_EQ(p.out.find("browser"), std::string::npos);
    EXPECT_EQ(p.out.find("page"), std::string::npos);
}

// The usage text and the parser come from one table: every flag the help
// lists is one the parser knows, with or without a value after it.
TEST(CommandLine, EveryFlagInTheUsageIsKnown)
{
    std::string golden = GoldenUsage();
    ASSERT_FALSE(golden.empty());
    size_t at = 0;
    int flags = 0;
    // A flag line starts with two spaces and a dash. Adding 3 steps over the line break and the
    // spaces to the dash itself. The name ends at a space, comma or line break, so a line with two
    // spellings yields the first.
    while ((at = golden.find("\n  -", at)) != std::string::npos) {
        at += 3;
        std::string flag = golden.substr(at, golden.find_first_of(" ,\n", at) - at);
        SCOPED_TRACE(flag);
        ++flags;
        // --scale and --perf-probe get words they accept. For a flag that takes no value, "on" is
        // left over as a bare word and reported as unknown, which is why the check below looks for
        // the flag's own name and not for an empty stderr.
        std::string value = flag == "--scale" ? "fit" : flag == "--perf-probe" ? "ffa" : "on";
        // --skirmish and --screenshot come first because some flags are refused without them.
        Parsed p = Parse({"--skirmish", "--screenshot", "a.bmp", flag.c_str(), value.c_str()});
        EXPECT_EQ(p.err.find("Unknown flag: " + flag), std::string::npos) << p.err;
    }
    // Guards the scan itself: if the layout changed and no line matched, the loop would pass
    // without testing anything.
    EXPECT_EQ(flags, 42);
}

TEST(CommandLine, UsageWithoutProgramName)
{
    TempDir dir;
    std::string path = dir.Path("usage.txt");
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // With a null name the usage line falls back to vgr-re; from the first line break on, the text
    // must equal the golden file.
    App_PrintUsage(f, nullptr);
    std::fclose(f);
    std::string text = ReadWholeFile(path);
    EXPECT_EQ(text.rfind("Usage: vgr-re [flags]\n", 0), 0u);
    std::string golden = GoldenUsage();
    EXPECT_EQ(text.substr(text.find('\n')), golden.substr(golden.find('\n')));
}

}  // namespace
