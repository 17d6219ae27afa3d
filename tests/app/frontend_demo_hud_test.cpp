// The battle's side panel, bottom bar and message log of the demo as a new
// player meets them, through the real program at the smallest and a large
// window: the crystal ball is a ball, nothing selected shows no bar, each
// unit's portrait and panel name read as its own name, and a player's logo
// in the log stands apart from the name after it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "datakit/hud_pictures.h"
#include "gui/runtime.h"
#include "ingame/hud.h"
#include "ingame/messages.h"
#include "ingame/overlay.h"
#include "screens/drawn_text.h"
#include "units/selection.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "world/world.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

Rgb At(SDL_Surface *canvas, int x, int y)
{
    Rgb c{};
    FrontendWalk::Pixel(canvas, x, y, &c[0], &c[1], &c[2]);
    return c;
}

// Saves what the canvas shows as <build>/walk/<name>.bmp, to look at.
FrontendWalk &Snapshot(FrontendWalk &walk, const std::string &name)
{
    return walk.Probe("snapshot " + name, [name](SDL_Surface *canvas, std::string &) {
        SDL_SaveBMP(canvas, (std::string(QV_BINARY_DIR) + "/walk/" + name + ".bmp").c_str());
        return true;
    });
}

// Where the HUD draws its widgets of that name, on the canvas.
std::vector<drawntext::Box> HudBoxes(const char *name)
{
    std::vector<drawntext::Box> boxes;
    GUIRuntime *rt = HUD_GetRuntime();
    for (int i = 0; rt && i < GUIRuntime_WidgetCount(rt); ++i)
        if (std::string(GUIRuntime_GetWidget(rt, i)->name) == name) boxes.push_back(drawntext::WidgetBox(rt, i));
    return boxes;
}

// The colour most of a box shows.
Rgb Ground(SDL_Surface *canvas, const drawntext::Box &b)
{
    std::map<Rgb, int> counts;
    for (int64_t y = b.y; y < b.y + b.h; ++y)
        for (int64_t x = b.x; x < b.x + b.w; ++x) ++counts[At(canvas, int(x), int(y))];
    return std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })->first;
}

// ---- The portrait's caption ----

// The light letters of a build picture's caption.
bool CaptionInk(const Rgb &c) { return c[0] > 180 && c[1] > 170 && c[2] > 120; }

// The name reads whole somewhere in the box: at some place every letter
// pixel is light and all but a few of the pixels between letters are not.
bool CaptionReads(SDL_Surface *canvas, const drawntext::Box &box, const std::string &name, std::string &why)
{
    int w = 0, h = 0;
    const std::vector<bool> mask = KitText_QuadMask(name, &w, &h);
    const int letters = int(std::count(mask.begin(), mask.end(), true));
    int bestHits = -1, bestStray = 0;
    for (int64_t oy = box.y; oy + h <= box.y + box.h; ++oy)
        for (int64_t ox = box.x; ox + w <= box.x + box.w; ++ox) {
            int hits = 0, stray = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool ink = CaptionInk(At(canvas, int(ox + x), int(oy + y)));
                    if (mask[size_t(y) * w + x]) hits += ink;
                    else stray += ink;
                }
            if (hits > bestHits || (hits == bestHits && stray < bestStray)) bestHits = hits, bestStray = stray;
        }
    why = "\"" + name + "\" (" + std::to_string(w) + " x " + std::to_string(h) + ") in the portrait " +
          drawntext::Show(box) + ": at best " + std::to_string(std::max(bestHits, 0)) + " of its " +
          std::to_string(letters) + " letter pixels, with " + std::to_string(bestStray) + " stray";
    return bestHits >= letters * 95 / 100 && bestStray <= letters / 20;
}

// ---- The log's logo ----

struct Found {
    int x = -1, y = -1;
};

// Where the logo is drawn on the canvas: every opaque pixel of it in place.
Found FindLogo(SDL_Surface *canvas, const OverlayLogo &logo)
{
    for (int y = 0; y + logo.h <= canvas->h / 2; ++y)
        for (int x = 0; x + logo.w <= canvas->w / 2; ++x) {
            bool all = true;
            for (int ly = 0; ly < logo.h && all; ++ly)
                for (int lx = 0; lx < logo.w && all; ++lx) {
                    uint8_t r, g, b, a;
                    SDL_GetRGBA(logo.pixels[size_t(ly) * logo.w + lx], canvas->format, &r, &g, &b, &a);
                    if (a == 255) all = At(canvas, x + lx, y + ly) == Rgb{r, g, b};
                }
            if (all) return {x, y};
        }
    return {};
}

// The window shapes the battle is played in: the smallest, and a large one
// whose log is drawn at twice the scale.
struct Shape {
    int w, h;
};

class FrontendDemoHud : public testing::TestWithParam<Shape> {
protected:
    std::string Name(const std::string &what) const
    {
        return what + "_" + std::to_string(GetParam().w) + "x" + std::to_string(GetParam().h);
    }
    // A skirmish that has run a little, the pointer on the bottom bar (where
    // no unit is under it).
    void Start()
    {
        walk_.WaitScreen(SCREEN_IN_GAME, 60).Then("the battle runs", BattleReaches(30), 60);
        walk_.Then("point at the bottom bar", [](FrontendWalk &w, std::string &why) {
            const std::vector<drawntext::Box> bars = HudBoxes("BottomBar");
            if (bars.empty()) why = "no bottom bar";
            else w.PointAt(int(bars[0].x + bars[0].w - 20), int(bars[0].y + bars[0].h - 6));
            return bars.empty() ? -1 : 1;
        });
    }
    void Finish()
    {
        walk_.CloseWindow();
        ExpectPassed(walk_.Run({"--skirmish", "--width", std::to_string(GetParam().w), "--height",
                                std::to_string(GetParam().h)}));
    }
    FrontendWalk walk_;
};

}  // namespace

// With nothing selected the bottom bar shows no bar, and the side panel's
// crystal ball is a ball: round (the panel shows at its corners) and shaded.
TEST_P(FrontendDemoHud, TheBallIsABallAndNothingSelectedShowsNoBar)
{
    FrontendWalk &walk = walk_;
    Start();
    walk.Then("nothing selected", Check([](std::string &) {
        Units_ClearSelection();
        return true;
    }));
    walk.Frames(3);
    Snapshot(walk, Name("hud_nothing_selected"));
    walk.Probe("no bar shows", [](SDL_Surface *canvas, std::string &why) {
        const std::vector<drawntext::Box> bars = HudBoxes("BottomBar");
        if (bars.empty()) {
            why = "no bottom bar";
            return false;
        }
        const drawntext::Box bar = bars[0];
        const Rgb ground = Ground(canvas, {bar.x + 2, bar.y + 2, bar.w - 4, bar.h - 4});
        std::vector<drawntext::Box> boxes = HudBoxes("HealthBar");
        for (const drawntext::Box &b : HudBoxes("ManaBar")) boxes.push_back(b);
        if (boxes.size() < 2) {
            why = "the HUD has " + std::to_string(boxes.size()) + " bars";
            return false;
        }
        for (const drawntext::Box &b : boxes) {
            int shown = 0;
            for (int64_t y = b.y; y < b.y + b.h; ++y)
                for (int64_t x = b.x; x < b.x + b.w; ++x) shown += At(canvas, int(x), int(y)) != ground;
            if (shown > 0) {
                why = "a bar at " + drawntext::Show(b) + " shows " + std::to_string(shown) + " pixels";
                return false;
            }
        }
        return true;
    });
    walk.Probe("the crystal ball is a ball", [](SDL_Surface *canvas, std::string &why) {
        const std::vector<drawntext::Box> balls = HudBoxes("CrystalBall");
        if (balls.size() != 1) {
            why = std::to_string(balls.size()) + " crystal balls";
            return false;
        }
        const drawntext::Box b = balls[0];
        const Rgb panel = At(canvas, int(b.x - 2), int(b.y + b.h / 2));
        std::set<Rgb> colours;
        int onPanel = 0;
        for (int64_t y = b.y; y < b.y + b.h; ++y)
            for (int64_t x = b.x; x < b.x + b.w; ++x) {
                colours.insert(At(canvas, int(x), int(y)));
                onPanel += At(canvas, int(x), int(y)) == panel;
            }
        const Rgb middle = At(canvas, int(b.x + b.w / 2), int(b.y + b.h / 2));
        bool corners = true;
        for (const auto &[x, y] : {std::pair{b.x, b.y}, std::pair{b.x + b.w - 1, b.y}})
            corners = corners && At(canvas, int(x), int(y)) == panel;
        why = "the ball at " + drawntext::Show(b) + " shows " + std::to_string(colours.size()) + " colours, " +
              std::to_string(onPanel) + " pixels of the panel, its top corners " + (corners ? "" : "not ") +
              "the panel's";
        return colours.size() >= 6 && corners && middle != panel && onPanel < b.w * b.h / 2;
    });
    Finish();
}

// The monarch, the flier, the hauler and the radar tower, each selected:
// its portrait's caption reads its name whole, and the panel names it by
// its own name, inside the name's box.
TEST_P(FrontendDemoHud, EachUnitsPortraitAndPanelReadItsOwnName)
{
    const std::vector<std::pair<std::string, std::string>> units = {
        {"SELMONARCH", "Monarch"}, {"SELFLIER", "Gryphon"}, {"SELHAULER", "Ox Wagon"}, {"SELRADAR", "Watchtower"}};
    auto drawn = std::make_shared<drawntext::Recorder>();  // the walk's program is a fork: it records too
    FrontendWalk &walk = walk_;
    Start();
    for (const auto &[unitname, name] : units) {
        walk.Then("select a " + unitname, Check([unitname = unitname, drawn](std::string &why) {
            const Unit *monarch = FirstOwnUnit("MONARCH");
            int32_t count = 0;
            int unit = monarch ? int(monarch - Units_GetTable(&count)) : -1;
            if (monarch && unitname != "SELMONARCH") {
                const int def = Units_FindDefByName(unitname.c_str());
                unit = def >= 0 ? Units_Spawn(def, monarch->owner, monarch->colour, monarch->x + 120, monarch->z + 120)
                                : -1;
            }
            if (unit < 0) why = "no " + unitname;
            else Units_SelectOne(unit);
            drawn->Clear();
            return unit >= 0;
        }));
        walk.Frames(3);
        Snapshot(walk, Name("hud_" + unitname));
        walk.Probe(unitname + "'s portrait reads \"" + name + "\"", [name = name](SDL_Surface *canvas, std::string &why) {
            const std::vector<drawntext::Box> portraits = HudBoxes("UnitImage");
            if (portraits.empty()) {
                why = "no portrait";
                return false;
            }
            return CaptionReads(canvas, portraits[0], name, why);
        });
        walk.Then(unitname + "'s panel names it \"" + name + "\"", Check([name = name, drawn](std::string &why) {
            const int index = HUD_GetPanelWidget(0, "UnitText");
            if (index < 0) {
                why = "no name in the panel";
                return false;
            }
            const drawntext::Box box = drawntext::WidgetBox(HUD_GetRuntime(), index);
            why = "drawn in the name's box " + drawntext::Show(box) + ":";
            bool found = false;
            for (const drawntext::Drawn &d : drawn->lines)
                if (drawntext::Overlap(d.ink, box)) {
                    why += " \"" + d.text + "\" " + drawntext::Show(d.ink);
                    found = found || (d.text == name && d.ink.x >= box.x && d.ink.x + d.ink.w <= box.x + box.w);
                }
            return found;
        }));
    }
    Finish();
}

// A line the player sends shows in the log behind the player's logo, with
// clear box between the logo and the first letter of the name.
TEST_P(FrontendDemoHud, TheLogsLogoStandsApartFromTheName)
{
    constexpr int kClear = 2;  // columns of bare box wanted between them
    FrontendWalk &walk = walk_;
    Start();
    walk.Key(SDL_SCANCODE_RETURN).Frames(2).Type("Hello all").Frames(1).Key(SDL_SCANCODE_RETURN);
    walk.Frames(3);
    Snapshot(walk, Name("hud_message_log"));
    walk.Probe("the logo and the name stand apart", [](SDL_Surface *canvas, std::string &why) {
        const GameWorld *world = World_Get();
        const int player = Chat_GetOwnPlayer();
        if (!world || player < 1 || player > 8) {
            why = "no player";
            return false;
        }
        const LineupSlot &slot = world->lineup.slots[player - 1];
        const OverlayLogo *logo = MsgOverlay_GetSideLogo(slot.side, slot.colour);
        if (!logo) {
            why = "no logo for side " + std::to_string(slot.side);
            return false;
        }
        const Found at = FindLogo(canvas, *logo);
        if (at.x < 0) {
            why = "the logo is not drawn";
            return false;
        }
        // The logo's last inked column, and the box's colour right of it.
        int right = 0;
        for (int ly = 0; ly < logo->h; ++ly)
            for (int lx = 0; lx < logo->w; ++lx) {
                uint8_t r, g, b, a;
                SDL_GetRGBA(logo->pixels[size_t(ly) * logo->w + lx], canvas->format, &r, &g, &b, &a);
                if (a > 0) right = std::max(right, lx);
            }
        const int first = at.x + right + 1;
        const Rgb box = At(canvas, first, at.y + logo->h / 2);
        int text = -1;
        for (int x = first; x < canvas->w && text < 0; ++x)
            for (int y = at.y; y < at.y + logo->h && text < 0; ++y)
                if (At(canvas, x, y) != box) text = x;
        why = "the logo at (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ", " + std::to_string(logo->w) +
              " x " + std::to_string(logo->h) + ") ends at column " + std::to_string(first - 1) +
              "; the name's ink starts at column " + std::to_string(text);
        return text >= first + kClear;
    });
    Finish();
}

// The three stance buttons look alike to a newcomer: the pointer on each
// shows in the help line which it is, hold fire among them, in the words
// the HUD's dialog gives the button, inside the help line's box. Each says
// what the stance does: return fire takes up any enemy in reach, not only
// one that struck first.
TEST_P(FrontendDemoHud, EachStanceButtonSaysWhatItIsOnHover)
{
    const std::vector<std::pair<std::string, std::string>> stances = {
        {"Passive", "Hold fire: attack only when ordered"},
        {"Defensive", "Return fire: hold your ground, attack enemies in reach"},
        {"Offensive", "Fire at will: attack any enemy in reach"}};
    auto drawn = std::make_shared<drawntext::Recorder>();
    FrontendWalk &walk = walk_;
    Start();
    walk.Then("select the monarch", Check([](std::string &why) {
        const Unit *monarch = FirstOwnUnit("MONARCH");
        int32_t count = 0;
        if (!monarch) why = "no monarch";
        else Units_SelectOne(int(monarch - Units_GetTable(&count)));
        return monarch != nullptr;
    }));
    walk.Frames(2);
    for (const auto &[button, stance] : stances) {
        walk.Then("point at " + button, [button = button, drawn](FrontendWalk &w, std::string &why) {
            const std::vector<drawntext::Box> boxes = HudBoxes(button.c_str());
            if (boxes.size() != 1 || GUIRuntime_IsHiddenByName(HUD_GetRuntime(), button.c_str())) {
                why = std::to_string(boxes.size()) + " " + button + " buttons, or it is hidden";
                return -1;
            }
            w.PointAt(int(boxes[0].x + boxes[0].w / 2), int(boxes[0].y + boxes[0].h / 2));
            drawn->Clear();
            return 1;
        });
        walk.Frames(3).Then("a fresh frame", Check([drawn](std::string &) {
            drawn->Clear();
            return true;
        }));
        walk.Frames(1);
        walk.Then("the help line says \"" + stance + "\"", Check([button = button, stance = stance, drawn](std::string &why) {
            std::string help;
            for (const KitOrderButton &b : KitHud_OrderButtons())
                if (button == b.widget) help = b.help;
            const std::vector<drawntext::Box> boxes = HudBoxes("HelpText");
            if (boxes.empty() || help.rfind(stance, 0) != 0) {
                why = "no help line, or the button's help \"" + help + "\" does not begin with \"" + stance + "\"";
                return false;
            }
            // The last frames' lines inside the help box, joined once each.
            std::string read;
            for (const drawntext::Drawn &d : drawn->lines)
                if (drawntext::Overlap(d.ink, boxes[0])) {
                    if (read.find(d.text) != std::string::npos) continue;  // an earlier frame's copy
                    read += (read.empty() ? "" : " ") + d.text;
                }
            why = "the help line reads \"" + read + "\" in " + drawntext::Show(boxes[0]);
            return read == help;
        }));
    }
    Finish();
}

INSTANTIATE_TEST_SUITE_P(WindowShapes, FrontendDemoHud, testing::Values(Shape{640, 480}, Shape{1280, 1024}),
                         [](const testing::TestParamInfo<Shape> &info) {
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });
