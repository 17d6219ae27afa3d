// The demo's controls as a new player meets them, through the real program:
// every order button and build square of the battle's side panel shows a
// picture and has a name, each buildable has one square, and the skirmish
// lobby's and the battle room's "Units per player" buttons show their signs
// and say what they do when pointed at, the room's track is drawn with its
// thumb at the limit, and the Key Binds screen's scroll buttons show arrows
// and its reset button a caption.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "datakit/lobby_kit.h"
#include "datakit/skirmish_kit.h"
#include "gui/runtime.h"
#include "ingame/hud.h"
#include "screens/drawn_text.h"
#include "screens/keybind_screen.h"
#include "screens/multiplayer.h"
#include "units/selection.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"
#include "support/walk_relay.h"

namespace {

struct Rect {
    int x, y, w, h;
};

std::string Show(const Rect &r)
{
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + " x " +
           std::to_string(r.h) + ")";
}

// The pixels inside a control (its border left out) that stand apart from
// the colour most of it shows: a blank box has none.
int InkIn(SDL_Surface *surface, const Rect &r)
{
    const int inset = std::max(2, std::min(r.w, r.h) / 10);
    std::vector<std::array<uint8_t, 3>> pixels;
    for (int y = r.y + inset; y < r.y + r.h - inset; ++y)
        for (int x = r.x + inset; x < r.x + r.w - inset; ++x) {
            std::array<uint8_t, 3> p{};
            FrontendWalk::Pixel(surface, x, y, &p[0], &p[1], &p[2]);
            pixels.push_back(p);
        }
    std::map<std::array<uint8_t, 3>, int> counts;
    for (const auto &p : pixels) ++counts[p];
    std::array<uint8_t, 3> ground{};
    int most = 0;
    for (const auto &[colour, n] : counts)
        if (n > most) most = n, ground = colour;
    int ink = 0;
    for (const auto &p : pixels)
        ink += std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) + std::abs(p[2] - ground[2]) > 60;
    return ink;
}

// A picture, not a box: some inked pixels, a few hundredths of the inside.
bool HasInk(SDL_Surface *surface, const Rect &r, std::string &why, const std::string &what)
{
    const int ink = InkIn(surface, r), needed = std::max(6, r.w * r.h / 25);
    if (ink >= needed) return true;
    why = what + " at " + Show(r) + " has " + std::to_string(ink) + " inked pixels, " + std::to_string(needed) +
          " wanted";
    return false;
}


// ---- The lobbies ----

// A lobby button of the kit's dialog, found by its help text.
KitGuiWidget ByHelp(const KitGuiDialog &dialog, const std::string &help)
{
    for (const KitGuiWidget &w : dialog.widgets)
        if (w.help == help) return w;
    ADD_FAILURE() << "no button with the help \"" << help << "\"";
    return KitGuiWidget{};
}

// The dialog's page sits in the middle of the canvas.
Rect OnCanvas(SDL_Surface *canvas, const KitGuiWidget &w)
{
    return {(canvas->w - 640) / 2 + w.x, (canvas->h - 480) / 2 + w.y, w.w, w.h};
}

// The unit limit's two buttons show a sign, and pointing at each draws its
// help text.
void CheckUnitLimitButtons(FrontendWalk &walk, const KitGuiDialog &dialog,
                           const std::shared_ptr<drawntext::Recorder> &drawn)
{
    for (const char *help : {"Fewer units", "More units"}) {
        const KitGuiWidget button = ByHelp(dialog, help);
        walk.Probe(std::string("the \"") + help + "\" button shows a sign", [button, help](SDL_Surface *canvas, std::string &why) {
            return HasInk(canvas, OnCanvas(canvas, button), why, std::string("the \"") + help + "\" button");
        });
        walk.Then(std::string("point at the \"") + help + "\" button", [button, drawn](FrontendWalk &w, std::string &) {
            const Rect r = OnCanvas(UI_GetCanvasSurface(), button);
            w.PointAt(r.x + r.w / 2, r.y + r.h / 2);
            drawn->Clear();
            return 1;
        });
        walk.Frames(2);
        walk.Then(std::string("the help line says \"") + help + "\"", [help, drawn](FrontendWalk &, std::string &why) {
            why = "drawn:";
            for (const drawntext::Drawn &d : drawn->lines) why += " \"" + d.text + "\"";
            return drawn->Find(help) ? 1 : -1;
        });
    }
}

// The unit limit's track is drawn along its whole length between "-" and
// "+": down its middle row no pixel shows the panel behind it.
void CheckUnitLimitTrack(FrontendWalk &walk, const KitGuiDialog &dialog)
{
    KitGuiWidget track{};
    for (const KitGuiWidget &w : dialog.widgets)
        if (w.name == "MaxUnits") track = w;
    const KitGuiWidget minus = ByHelp(dialog, "Fewer units"), plus = ByHelp(dialog, "More units");
    walk.Probe("the unit limit's track is drawn between \"-\" and \"+\"", [=](SDL_Surface *canvas, std::string &why) {
        const Rect t = OnCanvas(canvas, track), m = OnCanvas(canvas, minus), p = OnCanvas(canvas, plus);
        if (track.w <= 0 || t.x < m.x + m.w || t.x + t.w > p.x) {
            why = "the track " + Show(t) + " does not lie between \"-\" " + Show(m) + " and \"+\" " + Show(p);
            return false;
        }
        std::array<uint8_t, 3> panel{};
        const Rect origin = OnCanvas(canvas, KitGuiWidget{});
        FrontendWalk::Pixel(canvas, origin.x + 5, origin.y + 5, &panel[0], &panel[1], &panel[2]);
        int bare = 0;
        for (int x = t.x; x < t.x + t.w; ++x) {
            std::array<uint8_t, 3> c{};
            FrontendWalk::Pixel(canvas, x, t.y + t.h / 2, &c[0], &c[1], &c[2]);
            bare += std::abs(c[0] - panel[0]) + std::abs(c[1] - panel[1]) + std::abs(c[2] - panel[2]) <= 30;
        }
        why = "the track " + Show(t) + " shows the panel at " + std::to_string(bare) + " of its " +
              std::to_string(t.w) + " pixels";
        return bare == 0;
    });
}

// The room's unit-limit thumb (the "sbutton" among the limit's buttons, y
// 200 to 240) and the limit the room shows: the thumb stands along the
// track in proportion, at its left end for 200 and its right end for 2000,
// and shows its grip in the presented frame. `limit` gets the limit shown.
FrontendWalk::Step RoomThumbAtTheLimit(std::shared_ptr<int> limit)
{
    return [limit](FrontendWalk &w, std::string &why) {
        GUIRuntime *rt = Multiplayer_RoomRuntime();
        const GUIWidget *track = rt ? GUIRuntime_FindWidget(rt, "MaxUnits") : nullptr;
        const GUIWidget *shown = rt ? GUIRuntime_FindWidget(rt, "NumberOfUnits") : nullptr;
        int thumb = -1;
        for (int i = 0; rt && i < GUIRuntime_WidgetCount(rt); ++i) {
            const GUIWidget *wi = GUIRuntime_GetWidget(rt, i);
            if (std::string(wi->name) == "sbutton" && wi->y >= 200 && wi->y <= 240) thumb = i;
        }
        if (!track || !shown || thumb < 0) {
            why = "the room shows no unit-limit thumb on a track";
            return -1;
        }
        *limit = std::atoi(shown->text);
        const GUIWidget *t = GUIRuntime_GetWidget(rt, thumb);
        const int expected = track->x + (track->w - t->w) * (*limit - 200) / 1800;
        if (t->x != expected) {
            why = "the thumb stands at x " + std::to_string(t->x) + " for the limit " + std::to_string(*limit) +
                  ", not at " + std::to_string(expected);
            return -1;
        }
        GUIRect drawn{};
        if (GUIRuntime_GetFrameRect(rt, thumb, &drawn) != 0) {
            why = "the thumb has no picture";
            return -1;
        }
        SDL_Surface *frame = ReadPresentedFrame(w.App());
        if (!frame) {
            why = SDL_GetError();
            return -1;
        }
        const bool ok = HasInk(frame, {drawn.x, drawn.y, drawn.w, drawn.h}, why, "the unit limit's thumb");
        SDL_FreeSurface(frame);
        return ok ? 1 : -1;
    };
}

// The thumb stands at the room's limit, and when the host steps the limit
// it goes along.
void CheckRoomUnitLimitThumb(FrontendWalk &walk)
{
    auto before = std::make_shared<int>(0), after = std::make_shared<int>(0);
    const KitGuiDialog dialog = KitLobby_BattleRoomDialog();
    const KitGuiWidget minus = ByHelp(dialog, "Fewer units"), plus = ByHelp(dialog, "More units");
    walk.Frames(2).Then("the unit limit's thumb stands at the limit", RoomThumbAtTheLimit(before));
    walk.Then("point at a step button", [=](FrontendWalk &w, std::string &) {
        const Rect r = OnCanvas(UI_GetCanvasSurface(), *before > 200 ? minus : plus);
        w.PointAt(r.x + r.w / 2, r.y + r.h / 2);
        return 1;
    });
    walk.Frames(1).Button(true).Frames(1).Button(false);
    walk.Then("the room's limit changes", [before](FrontendWalk &, std::string &why) {
        GUIRuntime *rt = Multiplayer_RoomRuntime();
        const GUIWidget *shown = rt ? GUIRuntime_FindWidget(rt, "NumberOfUnits") : nullptr;
        why = shown ? std::string("it shows ") + shown->text : "no limit shown";
        return shown && std::atoi(shown->text) != *before ? 1 : 0;
    }, 10);
    walk.Frames(2).Then("the thumb went along", RoomThumbAtTheLimit(after));
}

// ---- The Key Binds screen ----

// What is wrong with the arrow a scroll button shows ("" when nothing):
// inside its border, the pixels that stand far from the colour most of it
// shows make an arrow, row by row wider towards its base (the bottom for one
// pointing up, the top for one pointing down) and standing in the middle.
std::string ArrowFault(SDL_Surface *canvas, const Rect &r, bool up)
{
    constexpr int kInset = 2, kContrast = 150;
    std::map<std::array<uint8_t, 3>, int> counts;
    auto at = [canvas](int x, int y) {
        std::array<uint8_t, 3> c{};
        FrontendWalk::Pixel(canvas, x, y, &c[0], &c[1], &c[2]);
        return c;
    };
    for (int y = r.y + kInset; y < r.y + r.h - kInset; ++y)
        for (int x = r.x + kInset; x < r.x + r.w - kInset; ++x) ++counts[at(x, y)];
    std::array<uint8_t, 3> ground{};
    int most = 0;
    for (const auto &[colour, n] : counts)
        if (n > most) most = n, ground = colour;
    struct Row {
        int y, left, right;
    };
    std::vector<Row> rows;
    for (int y = r.y + kInset; y < r.y + r.h - kInset; ++y) {
        Row row{y, r.x + r.w, -1};
        for (int x = r.x + kInset; x < r.x + r.w - kInset; ++x) {
            const std::array<uint8_t, 3> c = at(x, y);
            if (std::abs(c[0] - ground[0]) + std::abs(c[1] - ground[1]) + std::abs(c[2] - ground[2]) >= kContrast)
                row.left = std::min(row.left, x), row.right = std::max(row.right, x);
        }
        if (row.right >= 0) rows.push_back(row);
    }
    std::string shape;
    for (const Row &row : rows) shape += " " + std::to_string(row.right - row.left + 1);
    const std::string seen = (up ? "the up button " : "the down button ") + Show(r) + " shows ink rows of widths" +
                             (shape.empty() ? " (none)" : shape);
    if (rows.size() < 4) return seen + ": no arrow";
    const int middle2 = 2 * r.x + r.w - 1;  // twice the middle column
    for (size_t i = 0; i < rows.size(); ++i) {
        const int width = rows[i].right - rows[i].left;
        if (std::abs(rows[i].left + rows[i].right - middle2) > 2) return seen + ": off the middle";
        if (i > 0) {
            const int before = rows[i - 1].right - rows[i - 1].left;
            if (rows[i].y != rows[i - 1].y + 1 || (up ? width < before : width > before))
                return seen + ": not an arrow pointing " + (up ? "up" : "down");
        }
    }
    const int first = rows.front().right - rows.front().left, last = rows.back().right - rows.back().left;
    if (up ? last < first + 4 : first < last + 4) return seen + ": not an arrow pointing " + (up ? "up" : "down");
    return "";
}

// ---- The battle's side panel ----

int SlotOf(const Unit *u)
{
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    return int(u - table);
}

// Every order button the selection shows has a picture in the presented
// frame and a name of its own.
FrontendWalk::Step OrderButtonsReadable(const std::string &whose)
{
    return [whose](FrontendWalk &w, std::string &why) {
        int count = 0;
        const OrderButtonHit *hits = HUD_GetOrderButtonHits(&count);
        if (count < 3) {
            why = whose + " shows " + std::to_string(count) + " order buttons";
            return -1;
        }
        SDL_Surface *frame = ReadPresentedFrame(w.App());
        if (!frame) {
            why = SDL_GetError();
            return -1;
        }
        std::set<std::string> names;
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            const GUIWidget *widget = GUIRuntime_FindWidget(HUD_GetRuntime(), hits[i].widget);
            const std::string name = widget ? widget->help : "";
            ok = HasInk(frame, {hits[i].x, hits[i].y, hits[i].w, hits[i].h}, why,
                        whose + "'s order button " + hits[i].widget);
            if (ok && (name.empty() || !names.insert(name).second)) {
                why = whose + "'s order button " + std::string(hits[i].widget) + " is named \"" + name + "\"";
                ok = false;
            }
        }
        SDL_FreeSurface(frame);
        return ok ? 1 : -1;
    };
}

// Each build square has a picture in the presented frame, and pointing at it
// names it in the help line; the names read are exactly `expected`.
void CheckBuildSquares(FrontendWalk &walk, const std::string &whose, std::vector<std::string> expected,
                       const std::shared_ptr<drawntext::Recorder> &drawn)
{
    walk.Then(whose + "'s build squares show pictures", [whose, expected](FrontendWalk &w, std::string &why) {
        int count = 0;
        const BuildMenuItem *items = HUD_GetBuildMenuItems(&count);
        if (count != int(expected.size())) {
            why = whose + " shows " + std::to_string(count) + " build squares, " + std::to_string(expected.size()) +
                  " wanted";
            return -1;
        }
        SDL_Surface *frame = ReadPresentedFrame(w.App());
        if (!frame) {
            why = SDL_GetError();
            return -1;
        }
        bool ok = true;
        for (int i = 0; i < count && ok; ++i)
            ok = HasInk(frame, {items[i].wx, items[i].wy, items[i].ww, items[i].wh}, why,
                        whose + "'s build square " + std::to_string(i));
        SDL_FreeSurface(frame);
        return ok ? 1 : -1;
    });
    // One square at a time: point at it, let a frame draw the help line, and
    // read the first line drawn inside the help text's box.
    auto read = std::make_shared<std::vector<std::string>>();
    walk.Then(whose + "'s build squares name themselves",
              [whose, expected, drawn, read, square = 0, waited = 0](FrontendWalk &w, std::string &why) mutable {
                  int count = 0;
                  const BuildMenuItem *items = HUD_GetBuildMenuItems(&count);
                  if (square >= count) {
                      std::vector<std::string> sorted = *read, want = expected;
                      std::sort(sorted.begin(), sorted.end());
                      std::sort(want.begin(), want.end());
                      why = whose + "'s squares read:";
                      for (const std::string &name : *read) why += " \"" + name + "\"";
                      return sorted == want ? 1 : -1;
                  }
                  if (waited == 0) {
                      w.PointAt(items[square].cx + items[square].cw / 2, items[square].cy + items[square].ch / 2);
                      drawn->Clear();
                  }
                  if (++waited < 3) return 0;
                  const GUIWidget *help = GUIRuntime_FindWidget(HUD_GetRuntime(), "HelpText");
                  std::string name;
                  for (const drawntext::Drawn &d : drawn->lines)
                      if (help && d.ink.x >= help->x && d.ink.y >= help->y && d.ink.x < help->x + help->w &&
                          d.ink.y < help->y + help->h) {
                          name = d.text;
                          break;
                      }
                  if (name.empty()) {
                      why = whose + "'s build square " + std::to_string(square) + " names nothing in the help line";
                      return -1;
                  }
                  read->push_back(name);
                  ++square;
                  waited = 0;
                  return 0;
              });
}

}  // namespace

// The skirmish lobby's "Units per player" buttons.
TEST(FrontendDemoControls, TheSkirmishLobbysUnitLimitButtonsShowSignsAndSayWhatTheyDo)
{
    constexpr int kMachineX = 121, kMachineY = 298;
    auto drawn = std::make_shared<drawntext::Recorder>();  // the walk's program is a fork: it records too
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU).Click(kMachineX, kMachineY).WaitScreen(SCREEN_SKIRMISH_LOBBY);
    CheckUnitLimitButtons(walk, KitSkirmish_SetupDialog(), drawn);
    walk.Then("snapshot", SaveFrame("controls_skirmish_lobby")).CloseWindow();
    ExpectPassed(walk.Run());
}

// The battle room's, hosted through the test relay, with its track and the
// thumb on it.
TEST(FrontendDemoControls, TheBattleRoomsUnitLimitButtonsShowSignsAndSayWhatTheyDo)
{
    std::string address;
    RelayServer *relay = StartRelay(&address);
    ASSERT_NE(relay, nullptr);
    auto drawn = std::make_shared<drawntext::Recorder>();
    FrontendWalk walk;
    HostFromMainMenu(walk).Then("in the room as its host", Until([] { return Multiplayer_IsHost() == 1; }));
    CheckUnitLimitButtons(walk, KitLobby_BattleRoomDialog(), drawn);
    CheckUnitLimitTrack(walk, KitLobby_BattleRoomDialog());
    CheckRoomUnitLimitThumb(walk);
    walk.Then("snapshot", SaveFrame("controls_battle_room")).CloseWindow();
    ExpectPassed(walk.Run({"--relay", address}));
    StopRelay(relay);
}

// The monarch's and a barracks' side panel in a skirmish: order buttons and
// build squares with pictures and names, each buildable once.
TEST(FrontendDemoControls, EveryOrderButtonAndBuildSquareShowsAPictureAndANameOnce)
{
    auto drawn = std::make_shared<drawntext::Recorder>();
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU);
    PlaySkirmishUntil(walk, "the battle runs", 30);
    walk.Then("select the monarch", Check([](std::string &why) {
        const Unit *monarch = FirstOwnUnit("MONARCH");
        if (!monarch) why = "no monarch of one's own";
        else Units_SelectOne(SlotOf(monarch));
        return monarch != nullptr;
    }));
    walk.Frames(3).Then("snapshot", SaveFrame("controls_monarch"));
    walk.Then("the monarch's order buttons", OrderButtonsReadable("the monarch"));
    CheckBuildSquares(walk, "the monarch", {"Barracks", "Builder", "Mana Well"}, drawn);
    walk.Then("a barracks of one's own, selected", Check([](std::string &why) {
        const Unit *monarch = FirstOwnUnit("MONARCH");
        const int def = Units_FindDefByName("SELBARRACKS");
        const int barracks = monarch && def >= 0 ? Units_Spawn(def, monarch->owner, monarch->colour, monarch->x + 160,
                                                               monarch->z + 160)
                                                 : -1;
        if (barracks < 0) why = "no barracks";
        else Units_SelectOne(barracks);
        return barracks >= 0;
    }));
    walk.Frames(3).Then("snapshot", SaveFrame("controls_barracks"));
    walk.Then("the barracks' order buttons", OrderButtonsReadable("the barracks"));
    CheckBuildSquares(walk, "the barracks", {"Swordsman", "Archer", "Pikeman", "Bowman", "Rider"}, drawn);
    walk.CloseWindow();
    ExpectPassed(walk.Run());
}

// The options' Key Binds screen, on its first page (longer than its rows):
// the scroll bar's two buttons show an arrow each, the upper one pointing up
// and the lower one down, in a colour that stands out from the button.
TEST(FrontendDemoControls, TheKeyBindsScrollButtonsShowArrows)
{
    constexpr int kOptionsX = 553, kOptionsY = 434;  // the main menu's Options
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU).Click(kOptionsX, kOptionsY).WaitScreen(SCREEN_OPTIONS);
    OpenKeyBinds(walk)
        .MoveTo(630, 470)
        .Frames(2)
        .Then("snapshot", SaveFrame("controls_key_binds"));
    for (const bool up : {true, false})
        walk.Probe(up ? "the up button shows an arrow pointing up" : "the down button shows an arrow pointing down",
                   [up](SDL_Surface *canvas, std::string &why) {
                       Rect r{};
                       if (!KeyScreen_ScrollButtonRect(up ? 0 : 1, &r.x, &r.y, &r.w, &r.h)) {
                           why = "the first page shows no scroll bar";
                           return false;
                       }
                       why = ArrowFault(canvas, r, up);
                       return why.empty();
                   });
    walk.CloseWindow();
    ExpectPassed(walk.Run());
}

// The Key Binds screen with a custom key, so that its reset button shows: the
// button carries a caption in the presented frame, not a blank square, and
// pointing at it says what it does.
TEST(FrontendDemoControls, TheKeyBindsResetButtonShowsACaption)
{
    constexpr int kOptionsX = 553, kOptionsY = 434;  // the main menu's Options
    auto drawn = std::make_shared<drawntext::Recorder>();
    FrontendWalk walk;
    {
        FILE *keys = std::fopen((walk.ConfigDir() + "/keys.cfg").c_str(), "w");
        ASSERT_NE(keys, nullptr);
        std::fputs("Patrol=M\n", keys);
        ASSERT_EQ(std::fclose(keys), 0);
    }
    walk.WaitScreen(SCREEN_MAIN_MENU).Click(kOptionsX, kOptionsY).WaitScreen(SCREEN_OPTIONS);
    OpenKeyBinds(walk).MoveTo(630, 470).Frames(2).Then("snapshot", SaveFrame("controls_key_binds_reset"));
    walk.Probe("the reset button shows a caption", [](SDL_Surface *canvas, std::string &why) {
        Rect r{};
        if (!KeyScreen_ResetButtonRect(&r.x, &r.y, &r.w, &r.h)) {
            why = "the screen shows no reset button";
            return false;
        }
        return HasInk(canvas, r, why, "the reset button");
    });
    walk.Then("point at the reset button", [drawn](FrontendWalk &w, std::string &why) {
        Rect r{};
        if (!KeyScreen_ResetButtonRect(&r.x, &r.y, &r.w, &r.h)) {
            why = "the screen shows no reset button";
            return -1;
        }
        w.PointAt(r.x + r.w / 2, r.y + r.h / 2);
        drawn->Clear();
        return 1;
    });
    walk.Frames(2).Then("the help line says what it does", [drawn](FrontendWalk &, std::string &why) {
        why = "drawn:";
        for (const drawntext::Drawn &d : drawn->lines) why += " \"" + d.text + "\"";
        for (const drawntext::Drawn &d : drawn->lines)
            if (d.text.rfind("Reset to default ", 0) == 0) return 1;
        return -1;
    });
    walk.CloseWindow();
    ExpectPassed(walk.Run());
}
