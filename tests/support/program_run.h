// Runs the built program (QV_BINARY_DIR/quorvane) as a person would: in a
// home, configuration folder and working folder of its own, with SDL's dummy
// drivers and no game folder in its environment; optionally stopped with
// SIGTERM once a text appears on its standard error.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "datakit/gui_demo.h"
#include "datakit/pictures_demo.h"
#include "datakit/qar_writer.h"
#include "support/tempdir.h"
#include "support/dirs.h"

extern char **environ;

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
            bool replaced = false;
            for (const std::string &o : overrides_) replaced = replaced || v.rfind(o.substr(0, o.find('=') + 1), 0) == 0;
            if (replaced) continue;
            env.push_back(v);
        }
        env.push_back("HOME=" + home_);
        env.push_back("VGR_CONFIG_DIR=" + config_);
        env.push_back("SDL_VIDEODRIVER=" + videoDriver_);
        env.push_back("SDL_AUDIODRIVER=dummy");
        env.insert(env.end(), overrides_.begin(), overrides_.end());
        // A sanitized build checks the program for leaks at its exit: with no
        // leak options given (a test run on its own), the ones scripts/test
        // gives, so the caches system libraries keep (libdbus under X) pass.
        bool leakOptions = false;
        for (const std::string &v : env) leakOptions = leakOptions || v.rfind("LSAN_OPTIONS=", 0) == 0;
        if (!leakOptions)
            env.push_back("LSAN_OPTIONS=suppressions=" + std::string(QV_SOURCE_DIR) +
                          "/scripts/lsan.supp:print_suppressions=0");
        std::vector<char *> envp, argv;
        for (std::string &v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string program = std::string(QV_BINARY_DIR) + "/quorvane";
        std::string name = "quorvane";
        argv.push_back(name.data());
        std::vector<std::string> copy = args;
        for (std::string &a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);

        // A run after another must not be stopped by what the last one wrote.
        for (const std::string &path : {outPath, errPath}) std::remove(path.c_str());
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            // Only calls that take no lock between the fork and the exec: a
            // relay thread of the test may hold the allocator's.
            const int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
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
            if (stopWhen && !stopped && ReadWholeFile(errPath).find(stopWhen) != std::string::npos &&
                (stopSettings_.empty() || Settings().find(stopSettings_) != std::string::npos)) {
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

    // With a stopWhen text, a run is stopped only once options.cfg also holds
    // this text ("" for no such wait): for settings written while it runs.
    void StopOnlyWhenSettingsHold(const std::string &text) { stopSettings_ = text; }
    // SDL's video driver for the runs ("dummy" unless set): "x11" for a run
    // that must draw with OpenGL under Xvfb.
    void SetVideoDriver(const std::string &driver) { videoDriver_ = driver; }
    // The working folder the runs start in (an absolute path; the run's own
    // "work" folder unless set).
    void SetWorkDir(const std::string &dir) { work_ = dir; }
    std::string WorkDir() const { return work_; }
    // A variable of the runs' environment, in place of the test's own.
    void SetEnv(const std::string &name, const std::string &value) { overrides_.push_back(name + "=" + value); }

    std::string Settings() const { return ReadWholeFile(config_ + "/options.cfg"); }
    bool WriteSettings(const std::string &text) const { return root_.Write("config/options.cfg", text); }
    bool SettingsExist() const { return root_.Exists("config/options.cfg"); }

private:
    TempDir root_;
    std::string home_, config_, work_;
    std::string videoDriver_ = "dummy";
    std::string stopSettings_;
    std::vector<std::string> overrides_;
};
