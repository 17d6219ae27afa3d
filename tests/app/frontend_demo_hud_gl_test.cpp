// The battle's bottom bar in the 3D view, under X with OpenGL, through the
// real program: with a building armed, the line that names the keys turning
// it reads whole, clear of the portrait (drawn over the bar's texts) and of
// every other text, in the smallest and a large window, in both scales.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/runtime.h"
#include "ingame/hud.h"
#include "ingame/hud_modes.h"
#include "ingame/ingame.h"
#include "screens/drawn_text.h"
#include "support/envguard.h"
#include "support/frontend_walk.h"
#include "support/gl_window.h"
#include "support/walk_battle.h"
#include "support/walk_build.h"

namespace {

struct WindowCase {
    const char *name;
    std::vector<std::string> args;  // the window's size and scale mode
};
void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

class FrontendDemoHud3D : public testing::TestWithParam<WindowCase> {};

// The first shown widget of that name, where the runtime places it.
bool ShownBox(const char *name, drawntext::Box *out)
{
    GUIRuntime *rt = HUD_GetRuntime();
    for (int i = 0; rt && i < GUIRuntime_WidgetCount(rt); ++i)
        if (std::string(GUIRuntime_GetWidget(rt, i)->name) == name && !GUIRuntime_IsHidden(rt, i)) {
            *out = drawntext::WidgetBox(rt, i);
            return true;
        }
    return false;
}

}  // namespace

TEST_P(FrontendDemoHud3D, TheTurningKeysLineReadsWholeBesideThePortrait)
{
    if (!std::getenv("DISPLAY")) QV_GL_UNAVAILABLE("no X display");
    EnvGuard env;
    env.Set("SDL_VIDEODRIVER", "x11");
    auto drawn = std::make_shared<drawntext::Recorder>();  // the walk's program is a fork: it records too
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_IN_GAME, 60)
        .Then("the battle shows in the 3D view", ShownIn3DView())
        .Then("the battle runs", BattleReaches(30), 60);
    ArmTheWell(walk);
    walk.Then("the frames draw afresh", Check([drawn](std::string &) {
        drawn->Clear();
        return true;
    }));
    walk.Frames(2);
    const std::string name = GetParam().name;
    walk.Probe("snapshot", [name](SDL_Surface *canvas, std::string &) {
        SDL_SaveBMP(canvas, (std::string(QV_BINARY_DIR) + "/walk/hud3d_turning_keys_" + name + ".bmp").c_str());
        return true;
    });
    walk.Then("the turning keys' line stands whole, clear of the portrait and the other texts",
              Check([drawn](std::string &why) {
                  const char *hint = HUD_GetRotateHint();
                  drawntext::Box portrait, action;
                  if (!hint || !ShownBox("UnitImage", &portrait) || !ShownBox("ActionText", &action)) {
                      why = "no turning keys' line, no portrait shown or no action line in the HUD";
                      return false;
                  }
                  const drawntext::Drawn *line = nullptr;
                  for (const drawntext::Drawn &d : drawn->lines)
                      if (d.text == hint) line = &d;  // the last frame's
                  if (!line) {
                      why = std::string("\"") + hint + "\" is not drawn";
                      return false;
                  }
                  why = "\"" + line->text + "\" at " + drawntext::Show(line->ink) + ", the portrait at " +
                        drawntext::Show(portrait) + ", the action line's box " + drawntext::Show(action);
                  bool ok = !drawntext::Overlap(line->ink, portrait) && drawntext::Inside(line->ink, action);
                  for (const drawntext::Drawn &d : drawn->lines)
                      if (d.text != line->text && drawntext::Overlap(d.ink, line->ink)) {
                          why += "; it runs over \"" + d.text + "\" " + drawntext::Show(d.ink);
                          ok = false;
                      }
                  return ok;
              }));
    walk.CloseWindow();
    std::vector<std::string> args = {"--skirmish", "--view3d"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const WalkResult r = walk.Run(args);
    if (r.skipped) GTEST_SKIP() << r.skipReason;
    ExpectPassed(r);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FrontendDemoHud3D,
    testing::Values(WindowCase{"Small", {}}, WindowCase{"SmallFit", {"--scale", "fit"}},
                    WindowCase{"Large", {"--width", "1280", "--height", "1024"}},
                    WindowCase{"LargeFit", {"--scale", "fit", "--width", "1280", "--height", "1024"}}),
    [](const testing::TestParamInfo<WindowCase> &info) { return info.param.name; });
