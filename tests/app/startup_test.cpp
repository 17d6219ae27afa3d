#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>
#include "app/startup.h"
#include "datakit/gui_demo.h"
#include "datakit/pictures_demo.h"
#include "datakit/qar_writer.h"
#include "support/child.h"
#include "support/tempdir.h"

extern char **environ;

namespace {

struct RunResult {
    bool exited = false;
    int exitCode = -1;
    std::string out, err;
};

// A run of the built program in a home, configuration folder and working
// folder of its own, with no game folder in its environment.
class ProgramRun {
public:
    ProgramRun()
    {
        home_ = root_.Path("home");
        config_ = root_.Path("config");
        work_ = root_.Path("work");
        root_.Write("home/.keep", "");
        root_.Write("config/.keep", "");
        root_.Write("work/.keep", "");
    }

    // A game folder: one archive with one member.
    std::string MakeGameDir()
    {
        std::string dir = root_.Path("game");
        // The menu's dialog and fonts, so the first screen really opens.
        KitFileList files = {{"gamedata/readme.txt", Kit_Bytes("kit\n")}};
        KitDemo_AddPictures(files, dir);
        KitDemo_AddDialogs(files, dir);
        EXPECT_EQ(KitQar_Write(dir + "/data.qar", KitQar_FromFiles(files, KIT_QAR_RAW)), 0);
        return dir;
    }

    // Runs the program; with stopWhen set, SIGTERM is sent once standard error
    // holds that text (the engine is then inside its frame loop).
    RunResult Run(const std::vector<std::string> &args, const char *stopWhen = nullptr, int timeoutSeconds = 60)
    {
        std::string outPath = root_.Path("out.txt"), errPath = root_.Path("err.txt");
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("HOME=", 0) == 0 || v.rfind("VGR_", 0) == 0 || v.rfind("XDG_", 0) == 0 ||
                v.rfind("SDL_VIDEODRIVER=", 0) == 0 || v.rfind("SDL_AUDIODRIVER=", 0) == 0)
                continue;
            env.push_back(v);
        }
        env.push_back("HOME=" + home_);
        env.push_back("VGR_CONFIG_DIR=" + config_);
        env.push_back("VGR_GAME_DIR=" + root_.Path("nowhere"));
        env.push_back("SDL_VIDEODRIVER=dummy");
        env.push_back("SDL_AUDIODRIVER=dummy");
        std::vector<char *> envp, argv;
        for (std::string &v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string program = std::string(QV_BINARY_DIR) + "/quorvane";
        std::string name = "quorvane";
        argv.push_back(name.data());
        std::vector<std::string> copy = args;
        for (std::string &a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(126);
            if (chdir(work_.c_str()) != 0) _exit(126);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        RunResult r;
        if (pid < 0) return r;
        int status = 0;
        bool stopped = false;
        time_t deadline = time(nullptr) + timeoutSeconds;
        for (;;) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (time(nullptr) > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            if (stopWhen && !stopped && ReadWholeFile(errPath).find(stopWhen) != std::string::npos) {
                usleep(200 * 1000);  // a few frames of the loop
                kill(pid, SIGTERM);
                stopped = true;
            }
            usleep(20 * 1000);
        }
        r.exited = WIFEXITED(status);
        r.exitCode = r.exited ? WEXITSTATUS(status) : -1;
        r.out = ReadWholeFile(outPath);
        r.err = ReadWholeFile(errPath);
        return r;
    }

    std::string Settings() const { return ReadWholeFile(config_ + "/options.cfg"); }
    bool WriteSettings(const std::string &text) const { return root_.Write("config/options.cfg", text); }
    bool SettingsExist() const { return root_.Exists("config/options.cfg"); }

private:
    TempDir root_;
    std::string home_, config_, work_;
};

const char kGuidance[] =
    "Quorvane could not find Velgard Realms.\n\nIt needs the .qar archives from your own copy of the game.\n"
    "Point it at the folder holding them, in any of these ways:\n\n  Quorvane --game-dir \"<folder>\"\n"
    "  set VGR_GAME_DIR=<folder>     (export on macOS and Linux)\n"
    "  put a copy in a folder called \"game\" beside Quorvane\n\nThe folder is remembered after the first run.\n";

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

TEST(Startup, RefusedCommandLinesEndWithExitCode2)
{
    struct Case {
        std::vector<std::string> args;
        const char *err;
    } cases[] = {
        {{"--scale", "big"}, "--scale takes original or fit, not \"big\"\n"},
        {{"--perf-probe", "nosuch"}, "Unknown perf probe scenario: nosuch (ffa, crowd)\n"},
        {{"--map", "duel"}, "--map, --seed, --los and --scout need --skirmish\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        ProgramRun run;
        RunResult r = run.Run(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(run.SettingsExist());
    }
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

TEST(Startup, ListModsNeedsNoWindowAndAnOldSettingsFileGetsFit)
{
    ProgramRun run;
    std::string game = run.MakeGameDir();
    ASSERT_TRUE(run.WriteSettings("SoundVolume=40\n"));
    RunResult r = run.Run({"--game-dir", game, "--list-mods"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // id, name, then the label (name and version) after a blank.
    EXPECT_NE(r.out.find("\nvanilla                  Vanilla Vanilla (game, 0)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Renderer:"), std::string::npos);
    std::string settings = run.Settings();
    EXPECT_NE(settings.find("BattleScale=fit\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("SoundVolume=40\n"), std::string::npos) << settings;
}

TEST(Startup, UnknownModSetPlaysTheGameItselfAndIsRemembered)
{
    ProgramRun run;
    std::string game = run.MakeGameDir();
    ASSERT_TRUE(run.WriteSettings("ModSet=castles\n"));
    RunResult r = run.Run({"--game-dir", game, "--mods", "nosuch", "--list-mods"});
    EXPECT_EQ(r.exitCode, 0);
    // --list-mods ends before the choice; the setting is untouched.
    EXPECT_NE(run.Settings().find("ModSet=castles\n"), std::string::npos);
    r = run.Run({"--game-dir", game, "--mods", "nosuch", "--skip-logo"}, "Renderer: ");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Mods: no mod set 'nosuch' under " + game + ", playing the game itself\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(run.Settings().find("ModSet=vanilla\n"), std::string::npos) << run.Settings();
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

// The screens behind these flags cannot open in this build, so the one tried
// first shows in its fall-back line before the main menu takes over.
TEST(Startup, FirstScreenFollowsTheFlags)
{
    struct Case {
        std::vector<std::string> flags;
        const char *settings;
        const char *tried;
        int exitCode;
        int failedLines;
    } cases[] = {
        // The lobby opens, and the skirmish it was armed with cannot begin.
        {{"--skirmish"}, "", "Skirmish: the battle cannot be set up in this build\n", 3, 0},
        {{"--skirmish", "--multiplayer"}, "", "Failed to initialize Select Game", 0, 1},
        {{"--campaign", "--multiplayer"}, "", "Failed to initialize Story", 0, 1},
        {{"--mission", "m.mqh"}, "", "Failed to initialize Story", 0, 1},
        {{}, "JoinAfterRestart=AB12CD\n", "Failed to initialize Select Game", 0, 1},
        {{}, "RejoinMatch=AB12CD\n", "Failed to initialize Select Game", 0, 1},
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
        if (std::strncmp(c.settings, "JoinAfterRestart", 16) == 0) {
            EXPECT_NE(run.Settings().find("JoinAfterRestart=\n"), std::string::npos);
        }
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

ChildResult RunTracedProgram(TempDir &root, const char *videoDriver)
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
        App_SetScreenOps(SCREEN_MAIN_MENU, &menu);
        App_SetScreenOps(SCREEN_OPTIONS, &options);
        App_SetScreenOps(SCREEN_IN_GAME, &battle);
        std::string game = root.Path("game");
        const char *argv[] = {"quorvane", "--game-dir", game.c_str(), "--skip-logo", nullptr};
        std::fflush(nullptr);
        _exit(App_Main(4, const_cast<char **>(argv)));
    });
}

TEST(Shutdown, ClosesOpenScreensThenServicesInOrder)
{
    TempDir root;
    ChildResult r = RunTracedProgram(root, "dummy");
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expect = {
        "MainMenu_Close",    "Options_Close",   "InGame_Shutdown",  "World_Destroy",  "Cursor_Shutdown",
        "UI_Shutdown",       "Platform_Shutdown", "SoundCache_Free", "SoundClass_Reset", "Music_Shutdown",
        "Sound_Shutdown",    "VFS_Shutdown",
    };
    EXPECT_EQ(TracedSteps(r.err), expect) << r.err;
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

TEST(FirstScreen, VolumeScaling)
{
    EXPECT_EQ(App_ScaleVolume(50), 64);
    EXPECT_EQ(App_ScaleVolume(100), 127);
    EXPECT_EQ(App_ScaleVolume(0), 0);
    EXPECT_EQ(App_ScaleVolume(-7), 0);
    EXPECT_EQ(App_ScaleVolume(250), 127);
}

}  // namespace
