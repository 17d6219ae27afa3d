// The loading screen watched frame by frame in a walk (support/
// frontend_walk.h). One step starts the battle with the given actions, one
// a frame, and follows the loading screen until the battle opens. As the
// loading screen is entered the canvas is painted in a colour no screen
// draws, standing for whatever the screen before left there: no frame the
// loading screen presents may show any of it. In each frame the map's
// name, the status line and the percentage are each the one text the frame
// drew in its box, and their places in the presented frame are the dialog
// drawn afresh with those texts alone.
#pragma once
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/canvas.h"
#include "gui/dialog.h"
#include "gui/runtime.h"
#include "screens/drawn_text.h"
#include "screens/loading_screen.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"
#include "world/world.h"

// One thing a player does in a frame.
using WalkAction = std::function<void(FrontendWalk &)>;

// A click: the pointer moves there, the left button goes down and comes up,
// a frame each.
inline std::vector<WalkAction> ClickActions(int x, int y)
{
    return {[x, y](FrontendWalk &w) { w.PointAt(x, y); }, [](FrontendWalk &w) { w.ButtonNow(true); },
            [](FrontendWalk &w) { w.ButtonNow(false); }};
}

// A key goes down and comes up.
inline std::vector<WalkAction> KeyActions(SDL_Scancode key)
{
    return {[key](FrontendWalk &w) { w.KeyNow(key, true); }, [key](FrontendWalk &w) { w.KeyNow(key, false); }};
}

namespace walkloading {

// Painted over the canvas as the loading screen opens: no art of the demo
// has it.
constexpr uint8_t kMarkR = 13, kMarkG = 250, kMarkB = 17;
constexpr int kW = 640, kH = 480;
constexpr const char *kTexts[] = {"LoadMap", "LoadText", "Percent"};

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

inline Rgb At(SDL_Surface *s, int x, int y)
{
    Rgb c;
    FrontendWalk::Pixel(s, x, y, &c.r, &c.g, &c.b);
    return c;
}

inline std::string Show(const Rgb &c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

struct Watch {
    std::vector<WalkAction> start;
    size_t calls = 0;
    int prev = -1;
    int frames = 0;
    int faultyFrames = 0;
    std::set<std::string> percents;
    std::vector<std::string> faults;
    std::unique_ptr<drawntext::Recorder> recorder;
    GUIDialog dialog{};
    GUIRuntime *fresh = nullptr;
    SDL_Surface *scratch = nullptr;

    ~Watch()
    {
        if (fresh) GUIRuntime_Free(fresh);
        GUIDialog_Free(&dialog);
        if (scratch) SDL_FreeSurface(scratch);
    }

    void Fault(const std::string &what) { faults.push_back("frame " + std::to_string(frames) + ": " + what); }

    // The dialog as the loading screen opens it, drawn by the test.
    bool OpenFresh(std::string &why)
    {
        SDL_Surface *canvas = UI_GetCanvasSurface();
        if (!fresh && GUIRuntime_Open(&dialog, LOADING_SCREEN_GUI, &fresh) != 0) {
            why = std::string(LOADING_SCREEN_GUI) + " does not open";
            return false;
        }
        if (!scratch && canvas) scratch = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, canvas->format->format);
        if (!scratch) {
            why = "no surface to draw the dialog on";
            return false;
        }
        char name[32];
        for (int i = 0; i < 8; ++i)
            for (const char *row : {"PlayerName%d", "PlayerPercent%d", "PlayerProgress%d"}) {
                std::snprintf(name, sizeof name, row, i);
                GUIRuntime_SetVisibleByName(fresh, name, 0);
            }
        return true;
    }

    // The frame the loading screen presented last, against what it may show.
    void CheckFrame(AppContext *app)
    {
        ++frames;
        const size_t faultsBefore = faults.size();
        const std::vector<drawntext::Drawn> drawn = recorder->lines;
        SDL_Surface *shown = ReadPresentedFrame(app);
        if (!shown || shown->w != kW || shown->h != kH) {
            Fault(shown ? "presented at " + std::to_string(shown->w) + "x" + std::to_string(shown->h) : "not read");
            if (shown) SDL_FreeSurface(shown);
            return;
        }
        int marks = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (At(shown, x, y) == Rgb{kMarkR, kMarkG, kMarkB} && marks++ == 0) firstX = x, firstY = y;
        if (marks > 0)
            Fault(std::to_string(marks) + " pixels of what lay under the loading screen show, the first at (" +
                  std::to_string(firstX) + ", " + std::to_string(firstY) + ")");

        // Each text box holds the one text the frame drew in it.
        struct Place {
            const char *name;
            drawntext::Box box;
        };
        std::vector<Place> places;
        std::vector<bool> placed(drawn.size(), false);
        for (const char *name : kTexts) {
            const GUIWidget *widget = GUIRuntime_FindWidget(fresh, name);
            if (!widget) {
                Fault(std::string("the dialog has no ") + name);
                continue;
            }
            const drawntext::Box b{widget->x, widget->y, widget->w, widget->h};
            const drawntext::Drawn *text = nullptr;
            int inIt = 0;
            for (size_t i = 0; i < drawn.size(); ++i) {
                const drawntext::Box &ink = drawn[i].ink;
                if (!drawntext::Inside({ink.x + ink.w / 2, ink.y + ink.h / 2, 0, 0}, b)) continue;
                text = &drawn[i];
                placed[i] = true;
                ++inIt;
            }
            if (inIt != 1) {
                Fault(std::string(name) + " holds " + std::to_string(inIt) + " texts");
                GUIRuntime_SetTextByName(fresh, name, "");
                places.push_back({name, b});
                continue;
            }
            GUIRuntime_SetTextByName(fresh, name, text->text.c_str());
            // The box and the text's ink, which may reach past a short box.
            const drawntext::Box &ink = text->ink;
            const int64_t x0 = std::max<int64_t>(0, std::min(b.x, ink.x)), y0 = std::max<int64_t>(0, std::min(b.y, ink.y));
            const int64_t x1 = std::min<int64_t>(kW, std::max(b.x + b.w, ink.x + ink.w)),
                          y1 = std::min<int64_t>(kH, std::max(b.y + b.h, ink.y + ink.h));
            places.push_back({name, {x0, y0, x1 - x0, y1 - y0}});
            if (std::string(name) == "Percent") percents.insert(text->text);
            if (std::string(name) == "LoadMap" && World_Get() && text->text != World_Get()->mapName)
                Fault("the map's name reads \"" + text->text + "\", the map is \"" + World_Get()->mapName + "\"");
        }
        for (size_t i = 0; i < drawn.size(); ++i)
            if (!placed[i]) Fault("\"" + drawn[i].text + "\" is drawn outside the three texts' boxes");

        // Their places, pixel for pixel, are the dialog with those texts alone.
        SDL_FillRect(scratch, nullptr, SDL_MapRGB(scratch->format, 0, 0, 0));
        GUIRuntime_DrawOn(fresh, scratch);
        for (const Place &place : places) {
            const drawntext::Box &p = place.box;
            int differ = 0, dx = -1, dy = -1;
            for (int64_t y = p.y; y < p.y + p.h; ++y)
                for (int64_t x = p.x; x < p.x + p.w; ++x)
                    if (!(At(shown, int(x), int(y)) == At(scratch, int(x), int(y))) && differ++ == 0)
                        dx = int(x), dy = int(y);
            if (differ > 0)
                Fault(std::string(place.name) + " \"" + GUIRuntime_FindWidget(fresh, place.name)->text + "\" has " +
                      std::to_string(differ) + " pixels its text alone does not draw, the first at (" +
                      std::to_string(dx) + ", " + std::to_string(dy) + "): " + Show(At(shown, dx, dy)) +
                      " where the dialog shows " + Show(At(scratch, dx, dy)));
        }
        if (faults.size() > faultsBefore && faultyFrames++ == 0)
            SDL_SaveBMP(shown, (std::string(QV_BINARY_DIR) + "/walk/loading_fault.bmp").c_str());
        SDL_FreeSurface(shown);
    }
};

}  // namespace walkloading

// Starts a battle with the actions (none when the program gets there by
// itself) and watches the loading screen until the battle opens.
inline FrontendWalk::Step LoadingScreenIsClean(std::vector<WalkAction> start = {})
{
    auto watch = std::make_shared<walkloading::Watch>();
    watch->start = std::move(start);
    return [watch](FrontendWalk &w, std::string &why) {
        walkloading::Watch &s = *watch;
        const int screen = w.App()->screen;
        if (s.calls == 0) {
            if (screen == SCREEN_LOADING) {
                why = "the loading screen began before the walk watched it";
                return -1;
            }
            s.recorder = std::make_unique<drawntext::Recorder>();
        }
        if (s.prev == SCREEN_LOADING) {
            if (!s.fresh && !s.OpenFresh(why)) return -1;
            s.CheckFrame(w.App());
        }
        s.recorder->Clear();
        if (screen == SCREEN_LOADING && s.prev != SCREEN_LOADING)
            if (SDL_Surface *canvas = UI_GetCanvasSurface())
                SDL_FillRect(canvas, nullptr,
                             SDL_MapRGBA(canvas->format, walkloading::kMarkR, walkloading::kMarkG, walkloading::kMarkB, 255));
        if (s.calls < s.start.size()) s.start[s.calls](w);
        ++s.calls;
        s.prev = screen;
        if (screen != SCREEN_IN_GAME || s.frames == 0) {
            why = std::to_string(s.frames) + " loading frames so far";
            return 0;
        }
        s.recorder.reset();
        if (!s.faults.empty()) {
            why = std::to_string(s.faultyFrames) + " of " + std::to_string(s.frames) + " loading frames are unclean:";
            for (size_t i = 0; i < s.faults.size() && i < 8; ++i) why += "\n  " + s.faults[i];
            return -1;
        }
        if (!s.percents.count("100%")) {
            why = "no frame showed 100%";
            return -1;
        }
        return 1;
    };
}
