// The scripted walk: runs the real program (start-up, the screen machine,
// every screen) on the demo game folder in a child process and drives it
// frame by frame with SDL events, as a person at the keyboard and mouse
// would. A walk is a list of steps; each frame the current step is run once
// (before the platform pumps that frame's events) until it reports done,
// fails, or runs out of time. See src/app/README.md, "Writing a walk".
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/platform.h"
#include "data/canvas.h"
#include "datakit/demo.h"
#include "support/child.h"
#include "support/tempdir.h"
#include "support/dirs.h"

// The demo folder, made once per test program and shared by its walks (the
// program only reads it).
inline const std::string &Walk_DemoFolder()
{
    static TempDir dir;
    static std::string game;
    if (game.empty()) {
        std::string err;
        std::string path = dir.Path("game");
        if (KitDemo_Make(path, &err) == 0) game = path;
        else ADD_FAILURE() << "demo folder: " << err;
    }
    return game;
}

// What a walk's run gave.
struct WalkResult {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    bool passed = false;  // every step done, none failed
    bool skipped = false; // a step found the rest cannot run here
    std::string skipReason;
    std::string failure;  // the failed step's line, when one failed
    std::string err;      // the program's standard error
};

class FrontendWalk {
public:
    // 1 done (the next step runs next frame), 0 not yet, -1 failed (with a
    // reason in `why`), 2 the rest cannot run here (the walk ends and the
    // test is skipped with the reason in `why`).
    using Step = std::function<int(FrontendWalk &w, std::string &why)>;

    // A walk in a configuration folder of its own; two walks given the same
    // folder see each other's settings (a restart).
    explicit FrontendWalk(std::string configDir = "") : config_(std::move(configDir))
    {
        if (config_.empty()) config_ = own_.Path("config");
        own_.Write("config/.keep", "");
        own_.Write("home/.keep", "");
    }

    const std::string &ConfigDir() const { return config_; }
    // Runs on this game folder instead of the shared demo folder.
    void UseGameDir(const std::string &gameDir) { gameDir_ = gameDir; }

    // --- building a script ---------------------------------------------
    // Any step; it fails when not done within `seconds`.
    FrontendWalk &Then(const std::string &what, Step step, double seconds = 20.0)
    {
        steps_.push_back({what, std::move(step), seconds});
        return *this;
    }
    // Waits until the screen machine is on that screen (and the screen drew
    // one frame).
    FrontendWalk &WaitScreen(ScreenId screen, double seconds = 20.0)
    {
        return Then("wait for screen " + std::to_string(screen),
                    [screen, seen = 0](FrontendWalk &w, std::string &) mutable {
                        if (w.app_->screen != screen || w.app_->quit) return seen = 0;
                        return ++seen >= 2 ? 1 : 0;
                    },
                    seconds);
    }
    // Lets n frames pass.
    FrontendWalk &Frames(int n)
    {
        return Then("let " + std::to_string(n) + " frames pass",
                    [n, left = n](FrontendWalk &, std::string &) mutable { return --left <= 0 ? 1 : 0; });
    }
    // Moves the pointer to a canvas point.
    FrontendWalk &MoveTo(int x, int y)
    {
        return Then("move to " + Point(x, y), [x, y](FrontendWalk &w, std::string &) {
            w.PostMotion(x, y);
            return 1;
        });
    }
    // Presses or releases the left button where the pointer is.
    FrontendWalk &Button(bool down, uint8_t button = SDL_BUTTON_LEFT)
    {
        return Then(down ? "press" : "release", [down, button](FrontendWalk &w, std::string &) {
            w.PostButton(down, button);
            return 1;
        });
    }
    // Moves to a canvas point, presses there and releases two frames later.
    FrontendWalk &Click(int x, int y)
    {
        MoveTo(x, y);
        Button(true);
        Frames(1);
        return Button(false);
    }
    // A key goes down, and up again `holdFrames` frames later.
    FrontendWalk &Key(SDL_Scancode key, int holdFrames = 1)
    {
        Then(std::string("press ") + SDL_GetScancodeName(key), [key](FrontendWalk &w, std::string &) {
            w.PostKey(key, true);
            return 1;
        });
        if (holdFrames > 1) Frames(holdFrames - 1);
        return Then(std::string("release ") + SDL_GetScancodeName(key), [key](FrontendWalk &w, std::string &) {
            w.PostKey(key, false);
            return 1;
        });
    }
    // Typed text, as the keyboard's text events bring it.
    FrontendWalk &Type(const std::string &text)
    {
        return Then("type \"" + text + "\"", [text](FrontendWalk &, std::string &) {
            SDL_Event ev{};
            ev.type = SDL_TEXTINPUT;
            SDL_strlcpy(ev.text.text, text.c_str(), sizeof ev.text.text);
            SDL_PushEvent(&ev);
            return 1;
        });
    }
    // A check made at every frame of the run, beside the steps and after
    // them: the walk fails at the first frame it does not hold.
    FrontendWalk &Watch(const std::string &what, std::function<bool(std::string &why)> check)
    {
        watches_.push_back({what, std::move(check)});
        return *this;
    }
    // Checks what the last frame drew on the canvas.
    FrontendWalk &Probe(const std::string &what, std::function<bool(SDL_Surface *canvas, std::string &why)> check)
    {
        return Then("probe: " + what, [check](FrontendWalk &, std::string &why) {
            SDL_Surface *canvas = UI_GetCanvasSurface();
            if (!canvas) {
                why = "no canvas";
                return -1;
            }
            return check(canvas, why) ? 1 : -1;
        });
    }
    // The canvas pixel at (x, y) is within `tolerance` of the colour.
    FrontendWalk &ExpectPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b, int tolerance = 8)
    {
        return Probe("pixel " + Point(x, y), [=](SDL_Surface *canvas, std::string &why) {
            uint8_t pr = 0, pg = 0, pb = 0;
            Pixel(canvas, x, y, &pr, &pg, &pb);
            if (std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance && std::abs(pb - b) <= tolerance)
                return true;
            char text[96];
            std::snprintf(text, sizeof text, "found (%d, %d, %d), wanted (%d, %d, %d)", pr, pg, pb, r, g, b);
            why = text;
            return false;
        });
    }
    // The whole canvas against tests/app/golden/<name>.canvas (a hash of its
    // pixels). QV_UPDATE_GOLDEN=1 writes the file instead; that and a
    // mismatch save the canvas as <build>/walk/<name>.bmp to look at.
    FrontendWalk &GoldenCanvas(const std::string &name)
    {
        return Probe("golden canvas " + name, [name](SDL_Surface *canvas, std::string &why) {
            char hash[32];
            std::snprintf(hash, sizeof hash, "%016llx\n", static_cast<unsigned long long>(CanvasHash(canvas)));
            std::string path = std::string(QV_SOURCE_DIR) + "/tests/app/golden/" + name + ".canvas";
            std::string dir = std::string(QV_BINARY_DIR) + "/walk";
            if (std::getenv("QV_UPDATE_GOLDEN")) {
                SDL_SaveBMP(canvas, (dir + "/" + name + ".bmp").c_str());
                FILE *f = std::fopen(path.c_str(), "w");
                if (f) {
                    std::fputs(hash, f);
                    std::fclose(f);
                }
                return f != nullptr;
            }
            if (ReadWholeFile(path) == hash) return true;
            SDL_SaveBMP(canvas, (dir + "/" + name + ".bmp").c_str());
            why = "canvas hash " + std::string(hash, 16) + " differs from " + path + " (see " + dir + ")";
            return false;
        });
    }
    // Closes the window, as the window manager's close button does.
    FrontendWalk &CloseWindow()
    {
        return Then("close the window", [](FrontendWalk &, std::string &) {
            SDL_Event ev{};
            ev.type = SDL_QUIT;
            SDL_PushEvent(&ev);
            return 1;
        });
    }

    // --- running ---------------------------------------------------------
    // Runs the program on the demo folder with the script; extra arguments
    // follow "--game-dir <demo> --skip-logo --width 640 --height 480".
    WalkResult Run(const std::vector<std::string> &extra = {}, int timeoutSeconds = 110, bool skipLogo = true)
    {
        const std::string &game = gameDir_.empty() ? Walk_DemoFolder() : gameDir_;
        if (game.empty()) return WalkResult{};
        return Outcome(RunInChild([&] { ChildMain(game, extra, skipLogo); }, timeoutSeconds));
    }
    // The same run, started now and waited for by Finish: for walks that play
    // side by side (a host and its joiners). Start them from the test's own
    // thread, with no other thread of the test running but a guarded relay.
    void Start(const std::vector<std::string> &extra = {}, int timeoutSeconds = 110, bool skipLogo = true)
    {
        const std::string &game = gameDir_.empty() ? Walk_DemoFolder() : gameDir_;
        if (game.empty()) return;
        started_ = StartChild([&] { ChildMain(game, extra, skipLogo); }, own_.Path("out.txt"), own_.Path("err.txt"),
                              timeoutSeconds);
    }
    WalkResult Finish() { return started_.pid > 0 ? Outcome(FinishChild(started_)) : WalkResult{}; }

    // The running program's record (inside steps only).
    AppContext *App() const { return app_; }
    // Bit n set when the screen machine was on screen n at some frame so far
    // (inside steps only).
    uint32_t ScreensSeen() const { return seen_; }
    // Inside a step: moves the pointer to a canvas point now (for places a
    // step works out from the running screen).
    void PointAt(int x, int y) { PostMotion(x, y); }
    // Inside a step: moves the pointer to a window point now.
    void PointAtWindow(int x, int y) { PostWindowMotion(x, y); }
    // Inside a step: a key goes down or up now.
    void KeyNow(SDL_Scancode key, bool down) { PostKey(key, down); }
    // Inside a step: a mouse button goes down or up now, where the pointer is.
    void ButtonNow(bool down, uint8_t button = SDL_BUTTON_LEFT) { PostButton(down, button); }

    // Canvas pixel colour; outside the canvas gives black.
    static void Pixel(SDL_Surface *canvas, int x, int y, uint8_t *r, uint8_t *g, uint8_t *b)
    {
        *r = *g = *b = 0;
        if (!canvas || x < 0 || y < 0 || x >= canvas->w || y >= canvas->h) return;
        SDL_LockSurface(canvas);
        uint32_t value = *reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(canvas->pixels) +
                                                             size_t(y) * canvas->pitch + size_t(x) * 4);
        SDL_UnlockSurface(canvas);
        SDL_GetRGB(value, canvas->format, r, g, b);
    }
    // FNV-1a over the canvas's colour bytes (alpha left out), row by row.
    static uint64_t CanvasHash(SDL_Surface *canvas)
    {
        uint64_t h = 1469598103934665603ull;
        SDL_LockSurface(canvas);
        for (int y = 0; y < canvas->h; ++y)
            for (int x = 0; x < canvas->w; ++x) {
                uint32_t v = *reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(canvas->pixels) +
                                                                 size_t(y) * canvas->pitch + size_t(x) * 4);
                uint8_t c[3];
                SDL_GetRGB(v, canvas->format, &c[0], &c[1], &c[2]);
                for (uint8_t byte : c) h = (h ^ byte) * 1099511628211ull;
            }
        SDL_UnlockSurface(canvas);
        return h;
    }

private:
    // The child's side of a run: the program, driven by this walk's steps.
    void ChildMain(const std::string &game, const std::vector<std::string> &extra, bool skipLogo)
    {
        std::string home = own_.Path("home");
        std::string walkDir = std::string(QV_BINARY_DIR) + "/walk";
        setenv("HOME", home.c_str(), 1);
        setenv("VGR_CONFIG_DIR", config_.c_str(), 1);
        unsetenv("VGR_GAME_DIR");
        std::vector<std::string> args = {"quorvane", "--game-dir", game, "--width", "640", "--height", "480"};
        if (skipLogo) args.push_back("--skip-logo");
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        mkdir(walkDir.c_str(), 0755);
        App_SetFrameHook(&FrontendWalk::Hook, this);
        int code = App_Main(int(args.size()), argv.data());
        if (skipped_)
            std::fprintf(stderr, "WALK SKIPPED: %s\n", skipReason_.c_str());
        else if (step_ < steps_.size() && !failed_)
            std::fprintf(stderr, "WALK FAILED: the program ended at step %zu (%s)\n", step_ + 1,
                         steps_[step_].what.c_str());
        else if (!failed_)
            std::fputs("WALK DONE\n", stderr);
        std::fflush(nullptr);
        _exit(code);
    }
    static WalkResult Outcome(const ChildResult &child)
    {
        WalkResult result;
        result.exited = child.exited;
        result.exitCode = child.exitCode;
        result.signal = child.signal;
        result.err = child.err;
        size_t at = child.err.find("WALK FAILED: ");
        if (at != std::string::npos) result.failure = child.err.substr(at, child.err.find('\n', at) - at);
        result.passed = result.failure.empty() && child.err.find("WALK DONE") != std::string::npos;
        at = child.err.find("WALK SKIPPED: ");
        if (at != std::string::npos) {
            result.skipped = true;
            result.skipReason = child.err.substr(at + 14, child.err.find('\n', at) - at - 14);
        }
        if (!child.exited && result.failure.empty()) result.failure = "the program did not end in time";
        return result;
    }

    struct Entry {
        std::string what;
        Step step;
        double seconds;
    };

    struct Watched {
        std::string what;
        std::function<bool(std::string &why)> check;
    };

    static std::string Point(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

    // Canvas pixels to window pixels, through the window's present scale.
    void ToWindow(int x, int y, int *wx, int *wy) const
    {
        CanvasRect out{};
        Platform_CanvasRectToWindow(&out, app_, CanvasRect{x, y, 1, 1});
        *wx = out.x;
        *wy = out.y;
    }
    void PostMotion(int x, int y)
    {
        int wx = 0, wy = 0;
        ToWindow(x, y, &wx, &wy);
        PostWindowMotion(wx, wy);
    }
    void PostWindowMotion(int x, int y)
    {
        SDL_Event ev{};
        ev.type = SDL_MOUSEMOTION;
        ev.motion.x = x;
        ev.motion.y = y;
        ev.motion.windowID = app_->window ? SDL_GetWindowID(app_->window) : 0;
        wx_ = ev.motion.x;
        wy_ = ev.motion.y;
        SDL_PushEvent(&ev);
    }
    void PostButton(bool down, uint8_t button)
    {
        SDL_Event ev{};
        ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        ev.button.button = button;
        ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        ev.button.clicks = 1;
        ev.button.x = wx_;
        ev.button.y = wy_;
        ev.button.windowID = app_->window ? SDL_GetWindowID(app_->window) : 0;
        SDL_PushEvent(&ev);
    }
    void PostKey(SDL_Scancode key, bool down)
    {
        SDL_Event ev{};
        ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        ev.key.keysym.scancode = key;
        ev.key.keysym.sym = SDL_GetKeyFromScancode(key);
        ev.key.windowID = app_->window ? SDL_GetWindowID(app_->window) : 0;
        SDL_PushEvent(&ev);
    }

    static void Hook(AppContext *app, void *user)
    {
        auto *w = static_cast<FrontendWalk *>(user);
        w->app_ = app;
        if (app->screen >= 0 && app->screen < 32) w->seen_ |= 1u << app->screen;
        if (w->failed_ || w->skipped_) return;
        for (const Watched &watch : w->watches_) {
            std::string why;
            if (watch.check(why)) continue;
            std::fprintf(stderr, "WALK FAILED: watch (%s): %s\n", watch.what.c_str(), why.c_str());
            w->failed_ = true;
            SDL_Event ev{};
            ev.type = SDL_QUIT;
            SDL_PushEvent(&ev);
            return;
        }
        if (w->step_ >= w->steps_.size()) return;
        Entry &e = w->steps_[w->step_];
        const uint32_t now = SDL_GetTicks();
        if (!w->stepStarted_) {
            w->stepStarted_ = 1;
            w->stepStart_ = now;
        }
        std::string why;
        int r = e.step(*w, why);
        if (r == 0 && double(now - w->stepStart_) > e.seconds * 1000.0) {
            r = -1;
            // A waiting step may say what it last saw.
            why = "not done within " + std::to_string(int(e.seconds)) + " s (screen " + std::to_string(app->screen) +
                  ")" + (why.empty() ? "" : ": " + why);
        }
        if (r == 2) {
            w->skipped_ = true;
            w->skipReason_ = e.what + ": " + why;
            SDL_Event ev{};
            ev.type = SDL_QUIT;
            SDL_PushEvent(&ev);
            return;
        }
        if (r < 0) {
            std::fprintf(stderr, "WALK FAILED: step %zu (%s): %s\n", w->step_ + 1, e.what.c_str(), why.c_str());
            w->failed_ = true;
            SDL_Event ev{};
            ev.type = SDL_QUIT;
            SDL_PushEvent(&ev);
            return;
        }
        if (r > 0) {
            ++w->step_;
            w->stepStarted_ = 0;
        }
    }

    TempDir own_;
    std::string config_;
    StartedChild started_;
    std::string gameDir_;
    std::vector<Entry> steps_;
    std::vector<Watched> watches_;
    size_t step_ = 0;
    int stepStarted_ = 0;
    uint32_t stepStart_ = 0;
    bool failed_ = false;
    bool skipped_ = false;
    std::string skipReason_;
    AppContext *app_ = nullptr;
    uint32_t seen_ = 0;
    int wx_ = 0, wy_ = 0;
};
