#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>
#include "app/cmdline.h"
#include "app/config.h"
#include "app/paths.h"
#include "app/startup.h"
#include "base/platform.h"
#include "datakit/demo.h"
#include "datakit/gui_demo.h"
#include "datakit/mods.h"
#include "datakit/movie.h"
#include "datakit/pictures_demo.h"
#include "datakit/qar_writer.h"
#include "screens/credits.h"
#include "screens/select_game.h"
#include "support/child.h"
#include "support/envguard.h"
#include "support/program_run.h"
#include "support/tempdir.h"
#include "support/dirs.h"

namespace {

const char kGuidance[] =
    "Quorvane could not find Velgard Realms.\n\nIt needs the .qar archives from your own copy of the game.\n"
    "Point it at the folder holding them, in any of these ways:\n\n  quorvane --game-dir \"<folder>\"\n"
    "  VGR_GAME_DIR=\"<folder>\" quorvane\n"
    "  put a copy in a folder called \"game\" beside quorvane\n\nThe folder is remembered after the first run.\n\n"
    "Without the game, play the demo: scripts/demo in Quorvane's source folder\n"
    "builds it and plays it, and qv-datakit demo \"<folder>\" makes its game folder.\n";

TEST(Startup, HelpPrintsUsageBeforeAnySettingsFile)
{
    ProgramRun run;
    RunResult r = run.Run({"--skip-logo", "--help"});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, ReadWholeFile(std::string(QV_SOURCE_DIR) + "/tests/app/golden/usage.txt"));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(run.SettingsExist());
}

// The tools answer --help as the program does: the usage on standard
// output and success; an option they do not know is still refused with the
// usage on standard error and status 2.
TEST(Startup, TheToolsHelpSucceedsAndAnUnknownOptionIsRefused)
{
    struct Case {
        const char *tool, *args;
        int status;
        bool usageOnOut, usageOnErr;
    } const cases[] = {
        {"qv-relay", "--help", 0, true, false},
        {"qv-relay", "--nosuch", 2, false, true},
        {"qv-datakit", "--help", 0, true, false},
        {"qv-datakit", "--nosuch", 2, false, true},
        {"qv-netpeer", "--help", 0, true, false},
        {"qv-netpeer", "--nosuch", 2, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        TempDir dir;
        const std::string command = "'" + std::string(QV_BINARY_DIR) + "/tools/" + c.tool + "' " + c.args + " 2>'" +
                                    dir.Path("err.txt") + "'";
        int status = -1;
        const std::string out = CommandOutput(command, &status);
        const std::string err = dir.Read("err.txt");
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << err;
        const std::string usage = std::string("usage: ") + c.tool + " ";
        EXPECT_EQ(out.rfind(usage, 0) == 0, c.usageOnOut) << out;
        EXPECT_EQ(err.rfind(usage, 0) == 0, c.usageOnErr) << err;
        if (c.usageOnOut) {
            EXPECT_EQ(err, "");
        }
        if (c.usageOnErr) {
            EXPECT_EQ(out, "");
        }
    }
}

// Every refusal and its sentence is in the parser's table (cmdline_test);
// the whole program shows the exit code and that no settings were written.
TEST(Startup, RefusedCommandLinesEndWithExitCode2)
{
    ProgramRun run;
    RunResult r = run.Run({"--map", "duel"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "--map, --seed, --los, --scout, --computers and --hash-log need --skirmish\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(run.SettingsExist());
}

TEST(Startup, NoGameFolderPrintsGuidanceAndExit1)
{
    ProgramRun run;
    RunResult r = run.Run({"--skip-logo"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, kGuidance);
    EXPECT_EQ(r.out, "");
    // The settings step ran first: a first run stores the original view.
    EXPECT_NE(run.Settings().find("BattleScale=original\n"), std::string::npos);
}

TEST(Startup, RunsTheFrameLoopAndQuitsCleanlyOnSigterm)
{
    ProgramRun run;
    std::string game = run.MakeGameDir();
    // The folder is remembered once the menu has opened from it.
    run.StopOnlyWhenSettingsHold("GameDirectory=" + game + "\n");
    RunResult r = run.Run({"--game-dir", game, "--skip-logo"}, "Renderer: ");
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Game directory: " + game + "\n");
    EXPECT_NE(r.err.find("Renderer: "), std::string::npos);
    EXPECT_EQ(r.err.find("Failed"), std::string::npos) << r.err;
    std::string settings = run.Settings();
    EXPECT_NE(settings.find("GameDirectory=" + game + "\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("BattleScale=original\n"), std::string::npos) << settings;
}

// A game folder like ProgramRun's, its one archive damaged: the directory
// unreadable, or the menu's picture in it.
std::string MakeDamagedGameDir(TempDir &dir, KitQarDamage damage)
{
    KitFileList files = {{"gamedata/readme.txt", Kit_Bytes("kit\n")}};
    KitDemo_AddPictures(files, dir.path());
    KitDemo_AddDialogs(files, dir.path());
    std::vector<KitQarMember> members = KitQar_FromFiles(files, KIT_QAR_ZLIB);
    KitQarOptions options;
    options.damage = damage;
    for (size_t i = 0; i < members.size(); ++i)
        if (members[i].path == "data/anims/mainscreen.pxa") options.damageMember = i;
    EXPECT_EQ(KitQar_Write(dir.Path("data.qar"), members, options), 0);
    return dir.path();
}

// A start from a folder whose archive cannot be read fails, says which
// archive, and leaves the folder that played remembered: the next plain
// start plays it again.
TEST(Startup, ABrokenFolderNamesItsArchiveAndNeverReplacesTheRememberedOne)
{
    struct Case {
        const char *what;
        KitQarDamage damage;
        const char *says;  // after "the archive <path> could not be read"
    } cases[] = {
        {"directory", KitQarDamage::DirBlockOutside, ": it is damaged or holds no files\n"},
        {"menu picture", KitQarDamage::BadChecksum, ": its file data/anims/mainscreen.pxa is damaged\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run;
        const std::string good = run.MakeGameDir();
        run.StopOnlyWhenSettingsHold("GameDirectory=" + good + "\n");
        RunResult r = run.Run({"--game-dir", good, "--skip-logo"}, "Renderer: ");
        ASSERT_EQ(r.exitCode, 0) << r.err;

        TempDir broken;
        const std::string archive = MakeDamagedGameDir(broken, c.damage) + "/data.qar";
        r = run.Run({"--game-dir", broken.path(), "--skip-logo"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("Failed to initialize main menu\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("the archive " + archive + " could not be read" + c.says), std::string::npos) << r.err;
        EXPECT_NE(run.Settings().find("GameDirectory=" + good + "\n"), std::string::npos) << run.Settings();

        r = run.Run({"--skip-logo"}, "Renderer: ");
        EXPECT_EQ(r.out, "Game directory: " + good + "\n") << r.err;
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("Failed"), std::string::npos) << r.err;
    }
}

// A --game-dir without archives is skipped, as before, and the log names it:
// the remembered folder plays, or, with none, the guidance follows the line.
TEST(Startup, ASkippedGameDirIsNamed)
{
    ProgramRun run;
    TempDir empty;
    ASSERT_TRUE(empty.Write("readme.txt", "no archives"));
    const std::string line = "Game directory: --game-dir " + empty.path() + " holds no .qar archives; it is skipped\n";
    RunResult r = run.Run({"--game-dir", empty.path(), "--skip-logo"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, line + kGuidance);

    const std::string good = run.MakeGameDir();
    run.StopOnlyWhenSettingsHold("GameDirectory=" + good + "\n");
    r = run.Run({"--game-dir", good, "--skip-logo"}, "Renderer: ");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("skipped"), std::string::npos) << r.err;
    r = run.Run({"--game-dir", empty.path(), "--skip-logo"}, "Renderer: ");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Game directory: " + good + "\n");
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
}

// A folder given relative to where the program starts is remembered whole:
// a later start from another working folder plays it.
TEST(Startup, ARelativeGameDirIsRememberedWholeAndPlaysFromAnotherFolder)
{
    ProgramRun run;
    const std::string game = run.MakeGameDir();  // beside the run's working folder
    char *real = realpath(game.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string whole = real;
    std::free(real);
    run.StopOnlyWhenSettingsHold("GameDirectory=");
    RunResult r = run.Run({"--game-dir", "../game", "--skip-logo"}, "Renderer: ");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Game directory: " + whole + "\n");
    EXPECT_EQ(r.err.find("skipped"), std::string::npos) << r.err;
    EXPECT_NE(run.Settings().find("GameDirectory=" + whole + "\n"), std::string::npos) << run.Settings();

    TempDir elsewhere;
    ASSERT_TRUE(elsewhere.Write("deeper/.keep", ""));
    run.SetWorkDir(elsewhere.Path("deeper"));
    r = run.Run({"--skip-logo"}, "Renderer: ");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Game directory: " + whole + "\n") << r.err;
    EXPECT_EQ(r.err.find("Failed"), std::string::npos) << r.err;
}

// VGR_GAME_DIR naming a folder without archives is named as a skipped
// --game-dir is, in the order the two are tried; one never tried (a
// --game-dir that plays came first) is not.
TEST(Startup, ASkippedGameFolderOfTheEnvironmentIsNamed)
{
    TempDir empty;
    ASSERT_TRUE(empty.Write("readme.txt", "no archives"));
    const std::string envLine = "Game directory: VGR_GAME_DIR " + empty.path() +
                                " holds no .qar archives; it is skipped\n",
                      givenLine = "Game directory: --game-dir " + empty.path() +
                                  " holds no .qar archives; it is skipped\n";
    ProgramRun run;
    run.SetEnv("VGR_GAME_DIR", empty.path());
    RunResult r = run.Run({"--skip-logo"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, envLine + kGuidance);
    r = run.Run({"--game-dir", empty.path(), "--skip-logo"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, givenLine + envLine + kGuidance);

    const std::string good = run.MakeGameDir();
    run.StopOnlyWhenSettingsHold("GameDirectory=" + good + "\n");
    r = run.Run({"--game-dir", good, "--skip-logo"}, "Renderer: ");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("skipped"), std::string::npos) << r.err;
    // The remembered folder comes after the environment's.
    r = run.Run({"--skip-logo"}, "Renderer: ");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Game directory: " + good + "\n");
    EXPECT_EQ(r.err.rfind(envLine, 0), 0u) << r.err;
}

TEST(Startup, ListModsNeedsNoWindowAndAnOldSettingsFileGetsFit)
{
    ProgramRun run;
    std::string game = run.MakeGameDir();
    ASSERT_TRUE(run.WriteSettings("SoundVolume=40\n"));
    RunResult r = run.Run({"--game-dir", game, "--list-mods"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // id, then the label: the name once, with its version when it has one.
    EXPECT_NE(r.out.find("\nvanilla                  Vanilla (game, 0)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Renderer:"), std::string::npos);
    std::string settings = run.Settings();
    EXPECT_NE(settings.find("BattleScale=fit\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("SoundVolume=40\n"), std::string::npos) << settings;
}

// A preset whose named files are partly gone is listed with what it still
// mounts and how many files it lacks; one with all its files has no count.
TEST(Startup, ListModsCountsTheFilesAPresetLacks)
{
    ProgramRun run;
    std::string game = run.MakeGameDir();
    TempDir extra;
    std::string root = extra.Path("root");
    ASSERT_TRUE(extra.Write("root/Mods/.keep", ""));
    // Sound archives: a damaged one would be remarked on too.
    const std::vector<KitQarMember> members = KitQar_FromFiles({{"readme.txt", Kit_Bytes("mod\n")}}, KIT_QAR_RAW);
    for (const char *name : {"a.qar", "b.qar"}) ASSERT_EQ(KitQar_Write(root + "/Mods/" + name, members), 0);
    ASSERT_TRUE(extra.Write("root/Corvelpack/Presets/gaps.json",
                            KitMod_PresetJson("gaps", "Gaps", {"a.qar", "gone.qar", "lost.qar"})));
    ASSERT_TRUE(extra.Write("root/Corvelpack/Presets/whole.json", KitMod_PresetJson("whole", "Whole", {"b.qar"})));
    RunResult r = run.Run({"--game-dir", game, "--mod-root", root, "--list-mods"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\ngaps                     Gaps (preset, 1), 2 file(s) missing\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nwhole                    Whole (preset, 1)\n"), std::string::npos) << r.out;
}

// A set asked for and found is remembered; an id that names none (a typo)
// plays the game itself and leaves the remembered set alone.
TEST(Startup, AnUnknownModSetPlaysTheGameItselfAndLeavesTheRememberedOne)
{
    ProgramRun run;
    std::string game = run.MakeGameDir(), err;
    ASSERT_EQ(KitDemo_MakeMods(game, &err), 0) << err;
    RunResult r = run.Run({"--game-dir", game, "--mods", "nosuch", "--list-mods"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(run.SettingsExist() && run.Settings().find("ModSet=") != std::string::npos) << run.Settings();

    run.StopOnlyWhenSettingsHold("ModSet=demo-pack\n");
    r = run.Run({"--game-dir", game, "--mods", "demo-pack", "--skip-logo"}, "Renderer: ");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Mods: Demo Pack 1.0, 2 archive(s) and folder(s)\n"), std::string::npos) << r.err;

    run.StopOnlyWhenSettingsHold("");
    r = run.Run({"--game-dir", game, "--mods", "demo-pakc", "--skip-logo"}, "Renderer: ");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Mods: no mod set 'demo-pakc' under " + game + ", playing the game itself\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Mods: Demo Pack"), std::string::npos) << r.err;
    EXPECT_NE(run.Settings().find("ModSet=demo-pack\n"), std::string::npos) << run.Settings();
    EXPECT_EQ(run.Settings().find("ModSet=vanilla"), std::string::npos) << run.Settings();
}

// A mod whose archive cannot be read is named, as a damaged archive of the
// game is, and not played: the game plays on its own data, the set is not
// remembered, and --list-mods says so beside the set.
TEST(Startup, AModWithADamagedArchiveIsNamedAndNotPlayed)
{
    struct Case {
        const char *what;
        KitModFault fault;
    } const cases[] = {
        {"random bytes", KitModFault::RandomArchive},
        {"cut to 60 bytes", KitModFault::CutArchive},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run;
        std::string game = run.MakeGameDir(), err;
        ASSERT_EQ(KitMod_MakeBroken(game, "Broken Pack", "broken.qar", c.fault, &err), 0) << err;
        ASSERT_TRUE(run.WriteSettings("ModSet=vanilla\n"));
        RunResult r = run.Run({"--game-dir", game, "--list-mods"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("\nbroken-pack              Broken Pack 1.0 (folder, 2), its archive broken.qar is "
                             "damaged: not played\n"),
                  std::string::npos)
            << r.out;

        r = run.Run({"--game-dir", game, "--mods", "broken-pack", "--skip-logo"}, "Renderer: ");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("Mods: the archive " + game +
                             "/Mods/Broken Pack/broken.qar could not be read: it is damaged or holds no files; the "
                             "mod set 'broken-pack' is not played, playing the game itself\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("mod archive(s)"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Mods: Broken Pack"), std::string::npos) << r.err;
        EXPECT_NE(run.Settings().find("ModSet=vanilla\n"), std::string::npos) << run.Settings();
    }
}

TEST(Startup, UnknownModSetFromTheSettingAloneStaysInTheSetting)
{
    ProgramRun run;
    std::string game = run.MakeGameDir();
    ASSERT_TRUE(run.WriteSettings("ModSet=castles\n"));
    // Sets are looked for under --mod-root when it is given.
    std::string modRoot = game + "/elsewhere";
    RunResult r = run.Run({"--game-dir", game, "--mod-root", modRoot, "--skip-logo"}, "Renderer: ");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Mods: no mod set 'castles' under " + modRoot + ", playing the game itself\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(run.Settings().find("ModSet=castles\n"), std::string::npos) << run.Settings();
}

TEST(Startup, RegistryCommandEndsWithItsOwnCode)
{
    ProgramRun run;
    std::string game = run.MakeGameDir();
    RunResult r = run.Run({"--game-dir", game, "--registry"});
    EXPECT_TRUE(r.exited);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.err.find("Renderer:"), std::string::npos);
}

TEST(Startup, DataReportRunsWithoutAWindow)
{
    ProgramRun run;
    TempDir dir;
    std::string game = dir.Path("demo"), err;
    ASSERT_EQ(KitDemo_Make(game, &err), 0) << err;
    RunResult r = run.Run({"--game-dir", game, "--data-report"});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The demo's report is the data fingerprint's fixture, line for line.
    EXPECT_EQ(r.out, "Game directory: " + game + "\n" +
                         ReadWholeFile(std::string(QV_SOURCE_DIR) + "/tests/net/golden/data_report.txt"));
    EXPECT_EQ(r.err.find("Renderer:"), std::string::npos) << r.err;
}

TEST(Startup, ProbeThatCannotStartIsAFailedRun)
{
    ProgramRun run;
    std::string game = run.MakeGameDir();
    RunResult r = run.Run({"--game-dir", game, "--perf-probe", "ffa"});
    EXPECT_TRUE(r.exited);
    // The kit's game folder has no units to fight with: the run fails rather
    // than sitting on a screen.
    EXPECT_EQ(r.exitCode, 1) << r.err;
}

// Which screen comes first is checked in-process (FirstScreen, StartupSteps);
// only the whole program shows what follows when it cannot open: the
// skirmish ends the run with its own code, and a screen that fails leaves one
// fall-back line before the main menu takes over.
TEST(Startup, FirstScreenFollowsTheFlags)
{
    struct Case {
        std::vector<std::string> flags;
        const char *settings;
        const char *tried;
        int exitCode;
        int failedLines;
    } cases[] = {
        // The kit folder has no lobby dialog: the skirmish it was armed
        // with cannot begin, and the run ends instead of waiting at the menu.
        {{"--skirmish"}, "", "BattleSetup: autostart could not begin a skirmish (0 maps)\n", 3, 1},
        {{"--campaign", "--multiplayer"}, "", "Failed to initialize Story", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tried);
        ProgramRun run;
        std::string game = run.MakeGameDir();
        ASSERT_TRUE(run.WriteSettings(c.settings));
        std::vector<std::string> args = {"--game-dir", game, "--skip-logo"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        RunResult r = run.Run(args, c.exitCode ? nullptr : c.tried);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(CountLinesStartingWith(r.err, "Failed to initialize"), c.failedLines) << r.err;
        EXPECT_NE(r.err.find(c.tried), std::string::npos) << r.err;
    }
}

// The whole program in a child process with a traced shutdown: the screens
// still open close first, then the services in their fixed order.
void TraceStep(const char *step) { std::fprintf(stderr, "step: %s\n", step); }

template <int N>
void TraceClose()
{
    static const char *const names[] = {"MainMenu_Close", "BattleSetup_Close", "Loading_Shutdown",
                                        "InGame_Shutdown", "Credits_Close",     "Options_Close",
                                        "Story_Close",     "Multiplayer_Close", "SelectGame_Close"};
    TraceStep(names[N]);
}
int OpenScreen(AppContext *) { return 0; }
// The menu's first frame leaves options and the battle marked open, and ends
// the loop while the menu itself stays open.
ScreenId QuitWithScreensOpen(AppContext *app, float)
{
    app->initOptions = 1;
    app->initInGame = 1;
    app->quit = 1;
    return SCREEN_MAIN_MENU;
}

std::vector<std::string> TracedSteps(const std::string &err)
{
    std::vector<std::string> steps;
    size_t at = 0;
    while ((at = err.find("step: ", at)) != std::string::npos) {
        size_t end = err.find('\n', at);
        steps.push_back(err.substr(at + 6, end - at - 6));
        at = end;
    }
    return steps;
}

// The first frame of the menu pushes a quit, as closing the window does; the
// loop must end before a second frame.
int OpenAndClose(AppContext *)
{
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    return SDL_PushEvent(&quit) == 1 ? 0 : -1;
}
ScreenId TracedMenuFrame(AppContext *, float)
{
    TraceStep("MainMenu_Frame");
    return SCREEN_MAIN_MENU;
}

ChildResult RunTracedProgram(TempDir &root, const char *videoDriver, const ScreenOps *menuOps = nullptr)
{
    KitQarMember member;
    member.path = "gamedata/readme.txt";
    member.data = Kit_Bytes("kit\n");
    EXPECT_EQ(KitQar_Write(root.Path("game/data.qar"), {member}), 0);
    root.Write("config/.keep", "");
    return RunInChild([&] {
        setenv("HOME", root.path().c_str(), 1);
        setenv("VGR_CONFIG_DIR", root.Path("config").c_str(), 1);
        setenv("SDL_VIDEODRIVER", videoDriver, 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        App_SetShutdownTrace(TraceStep);
        const ScreenOps menu{OpenScreen, QuitWithScreensOpen, TraceClose<SCREEN_MAIN_MENU>};
        const ScreenOps options{OpenScreen, nullptr, TraceClose<SCREEN_OPTIONS>};
        const ScreenOps battle{OpenScreen, nullptr, TraceClose<SCREEN_IN_GAME>};
        App_SetScreenOps(SCREEN_MAIN_MENU, menuOps ? menuOps : &menu);
        App_SetScreenOps(SCREEN_OPTIONS, &options);
        App_SetScreenOps(SCREEN_IN_GAME, &battle);
        std::string game = root.Path("game");
        const char *argv[] = {"quorvane", "--game-dir", game.c_str(), "--skip-logo", nullptr};
        std::fflush(nullptr);
        _exit(App_Main(4, const_cast<char **>(argv)));
    });
}

// What the traced run's menu leaves open, then every service in order.
const std::vector<std::string> kTracedRun = {
    "MainMenu_Close",    "Options_Close",   "InGame_Shutdown",  "World_Destroy",  "Cursor_Shutdown",
    "UI_Shutdown",       "Platform_Shutdown", "SoundCache_Free", "SoundClass_Reset", "Music_Shutdown",
    "Sound_Shutdown",    "VFS_Shutdown",
};

TEST(Shutdown, ClosesOpenScreensThenServicesInOrder)
{
    TempDir root;
    ChildResult r = RunTracedProgram(root, "dummy");
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TracedSteps(r.err), kTracedRun) << r.err;
}

TEST(Shutdown, ClosingTheWindowInTheFirstFrameEndsTheLoopAndShutsDownWhole)
{
    TempDir root;
    const ScreenOps menu{OpenAndClose, TracedMenuFrame, TraceClose<SCREEN_MAIN_MENU>};
    ChildResult r = RunTracedProgram(root, "dummy", &menu);
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expect = {
        "MainMenu_Frame",  "MainMenu_Close",   "World_Destroy",  "Cursor_Shutdown", "UI_Shutdown",
        "Platform_Shutdown", "SoundCache_Free", "SoundClass_Reset", "Music_Shutdown", "Sound_Shutdown",
        "VFS_Shutdown",
    };
    EXPECT_EQ(TracedSteps(r.err), expect) << r.err;
}

TEST(Shutdown, ARealWindowUnderXRunsTheSameWay)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    TempDir root;
    ChildResult r = RunTracedProgram(root, "x11");
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TracedSteps(r.err), kTracedRun) << r.err;
    EXPECT_NE(r.err.find("Renderer: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Failed"), std::string::npos) << r.err;
}

TEST(Shutdown, PlatformFailureShutsDownSoundMusicAndArchives)
{
    TempDir root;
    ChildResult r = RunTracedProgram(root, "nosuchdriver");
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Failed to initialize platform\n"), std::string::npos) << r.err;
    std::vector<std::string> expect = {"SoundCache_Free", "SoundClass_Reset", "Music_Shutdown", "Sound_Shutdown",
                                       "VFS_Shutdown"};
    EXPECT_EQ(TracedSteps(r.err), expect) << r.err;
}

TEST(FirstScreen, EachLaterRuleOverridesTheEarlierOnes)
{
    struct Case {
        FirstScreenInputs in;
        ScreenId screen;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0}, SCREEN_MAIN_MENU},
        {{0, 0, 0, 0, 0, 0, 1}, SCREEN_MOVIE},
        {{0, 0, 0, 0, 1, 0, 1}, SCREEN_MAIN_MENU},
        {{0, 0, 0, 0, 0, 1, 1}, SCREEN_MAIN_MENU},
        {{1, 0, 0, 0, 0, 0, 1}, SCREEN_SKIRMISH_LOBBY},
        {{1, 1, 0, 0, 0, 0, 0}, SCREEN_SELECT_GAME},
        {{0, 1, 1, 0, 0, 0, 0}, SCREEN_CAMPAIGN},
        {{1, 1, 0, 1, 0, 0, 0}, SCREEN_CAMPAIGN},
    };
    for (const Case &c : cases) EXPECT_EQ(App_ChooseFirstScreen(c.in), c.screen);
}

// In-process start-up steps against a configuration folder of their own.
class StartupSteps : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.Write("config/.keep", ""));
        env_.Set("VGR_CONFIG_DIR", dir_.Path("config"));
        Fresh();
    }
    // A fresh start for each case of a table.
    void Fresh()
    {
        std::remove(dir_.Path("config/options.cfg").c_str());
        Paths_Reset();
        Config_Reset();
        App_ResetLaunchOptions();
        SelectGame_SetJoinCode("");
        Credits_SetMovie(nullptr, SCREEN_MAIN_MENU);
    }
    void TearDown() override
    {
        Credits_SetMovie(nullptr, SCREEN_MAIN_MENU);
        SelectGame_SetJoinCode("");
        Paths_SetGameDir(nullptr);
        App_ResetLaunchOptions();
        Config_Reset();
        Paths_Reset();
    }
    std::string SavedSettings() const { return dir_.Read("config/options.cfg"); }
    TempDir dir_;
    EnvGuard env_;
};

TEST_F(StartupSteps, DisplaySettings)
{
    struct Case {
        const char *name;
        const char *settings;  // key=value lines set before the step
        int existed;           // the settings file was there before this run
        const char *scaleArg;  // --scale
        int explicitSize;      // --width or --height given
        int mode, windowW, windowH, pixelSize;
        const char *storedScale;
    } cases[] = {
        {"first run stores original", "", 0, nullptr, 0, 1, 1280, 720, 0, "original"},
        {"old settings file without the key gets fit", "", 1, nullptr, 0, 0, 1280, 720, 0, "fit"},
        {"stored fit in capitals", "BattleScale=FIT", 1, nullptr, 0, 0, 1280, 720, 0, "FIT"},
        {"--scale overrides for this run only", "BattleScale=original", 1, "fit", 0, 0, 1280, 720, 0, "original"},
        {"remembered window size", "BattleScale=original\nInGameScreenWidth=1600\nInGameScreenHeight=900", 1,
         nullptr, 0, 1, 1600, 900, 0, "original"},
        {"--width ignores the remembered size", "BattleScale=original\nInGameScreenWidth=1600\nInGameScreenHeight=900",
         1, nullptr, 1, 1, 1280, 720, 0, "original"},
        {"a remembered width below 640 leaves the default",
         "BattleScale=original\nInGameScreenWidth=600\nInGameScreenHeight=900", 1, nullptr, 0, 1, 1280, 720, 0,
         "original"},
        {"fit never takes the remembered size", "BattleScale=fit\nInGameScreenWidth=1600\nInGameScreenHeight=900", 1,
         nullptr, 0, 0, 1280, 720, 0, "fit"},
        {"pixel size", "BattleScale=original\nPixelSize=2", 1, nullptr, 0, 1, 1280, 720, 2, "original"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        std::string lines = c.settings;
        for (size_t at = 0; at < lines.size();) {
            size_t end = lines.find('\n', at);
            if (end == std::string::npos) end = lines.size();
            std::string line = lines.substr(at, end - at);
            size_t eq = line.find('=');
            std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key.rfind("InGameScreen", 0) == 0 || key == "PixelSize") Config_SetInt(key.c_str(), std::atoi(value.c_str()));
            else Config_SetString(key.c_str(), value.c_str());
            at = end + 1;
        }
        g_Launch.scaleText = c.scaleArg;
        g_Launch.explicitSize = c.explicitSize;
        DisplayConfig config;
        Platform_DefaultConfig(&config);
        App_ApplyDisplaySettings(&config, c.existed);
        EXPECT_EQ(config.battleScale, c.mode);
        EXPECT_EQ(config.windowW, c.windowW);
        EXPECT_EQ(config.windowH, c.windowH);
        EXPECT_EQ(config.pixelSize, c.pixelSize);
        EXPECT_STREQ(Config_GetString("BattleScale", ""), c.storedScale);
        // Only an empty setting is written, and then saved at once.
        bool wrote = c.settings[0] == '\0';
        EXPECT_EQ(SavedSettings().find(std::string("BattleScale=") + c.storedScale + "\n") != std::string::npos, wrote);
    }
}

TEST_F(StartupSteps, FirstScreen)
{
    KitMovieOptions clip;
    clip.width = 16;
    clip.height = 16;
    clip.frames = 2;
    std::string err;
    ASSERT_TRUE(dir_.Write("game/Movies/.keep", ""));
    ASSERT_EQ(KitMovie_Write(dir_.Path("game/Movies/logo.bik"), clip, &err), 0) << err;
    ASSERT_TRUE(dir_.Write("bare/.keep", ""));

    struct Case {
        const char *name;
        const char *gameDir;  // under the test folder
        int skirmish, multiplayer, campaign, skipLogo;
        const char *joinArg;     // --join
        const char *joinAfter;   // setting "JoinAfterRestart"
        const char *rejoin;      // setting "RejoinMatch"
        ScreenId screen;
        const char *joinCode;
        int movieQueued;
        const char *mission = nullptr;  // --mission
    } cases[] = {
        {"the logo clip plays first", "game", 0, 0, 0, 0, nullptr, "", "", SCREEN_MOVIE, "", 1},
        {"--skip-logo", "game", 0, 0, 0, 1, nullptr, "", "", SCREEN_MAIN_MENU, "", 0},
        {"no clip in the game folder", "bare", 0, 0, 0, 0, nullptr, "", "", SCREEN_MAIN_MENU, "", 0},
        {"--skirmish", "game", 1, 0, 0, 0, nullptr, "", "", SCREEN_SKIRMISH_LOBBY, "", 0},
        {"--campaign beats --multiplayer", "game", 0, 1, 1, 0, nullptr, "", "", SCREEN_CAMPAIGN, "", 0},
        {"a pending rejoin", "game", 0, 0, 0, 0, nullptr, "", "AB12CD", SCREEN_SELECT_GAME, "", 0},
        {"JoinAfterRestart becomes the join code", "game", 0, 0, 0, 0, nullptr, "ab12cd", "", SCREEN_SELECT_GAME,
         "AB12CD", 0},
        {"--join wins over JoinAfterRestart", "game", 0, 1, 0, 0, "zz9", "ab12cd", "", SCREEN_SELECT_GAME, "ZZ9", 0},
        {"--mission opens the campaign", "game", 0, 0, 0, 0, nullptr, "", "", SCREEN_CAMPAIGN, "", 0, "m.mqh"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Paths_SetGameDir(dir_.Path(c.gameDir).c_str());
        g_Launch.skirmish = c.skirmish;
        g_Launch.multiplayer = c.multiplayer;
        g_Launch.campaign = c.campaign;
        g_Launch.skipLogo = c.skipLogo;
        g_Launch.missionText = c.mission;
        if (c.joinArg) SelectGame_SetJoinCode(c.joinArg);
        Config_SetString("JoinAfterRestart", c.joinAfter);
        Config_SetString("RejoinMatch", c.rejoin);
        EXPECT_EQ(App_PrepareFirstScreen(), c.screen);
        EXPECT_STREQ(SelectGame_GetJoinCode(), c.joinCode);
        if (c.joinAfter[0]) {
            EXPECT_STREQ(Config_GetString("JoinAfterRestart", "?"), "");
            EXPECT_NE(SavedSettings().find("JoinAfterRestart=\n"), std::string::npos);
        }
        // The queued clip is played by the movie screen, which then opens the
        // main menu; nothing is queued otherwise.
        EXPECT_EQ(Credits_Init(nullptr) == 0, c.movieQueued == 1);
        if (c.movieQueued) {
            EXPECT_EQ(Credits_GetNextScreen(), SCREEN_MAIN_MENU);
        }
        Credits_Close();
    }
}

TEST(FirstScreen, VolumeScaling)
{
    EXPECT_EQ(App_ScaleVolume(50), 64);
    EXPECT_EQ(App_ScaleVolume(100), 127);
    EXPECT_EQ(App_ScaleVolume(0), 0);
    EXPECT_EQ(App_ScaleVolume(-7), 0);
    EXPECT_EQ(App_ScaleVolume(250), 127);
}

}  // namespace
