// A quick click on the screens and dialogs acts where it was made, though the
// hand moves the pointer on at once, as players do: the main menu's buttons,
// the skirmish lobby's map rows and start markers, and the save browser's
// rows, through the real program with SDL's own events. The click that opens
// the save or the load browser from the game menu picks no row in it. The
// lobby's filter and the main menu take a release only after a press made on
// them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "battle/battle_save.h"
#include "battle/save_list.h"
#include "core/mem.h"
#include "screens/battle_setup.h"
#include "screens/map_list.h"
#include "screens/save_browser.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"
#include "world/lineup.h"

namespace {

// How the hand makes the click before it moves on.
enum class Timing { OneFrame, TwoFrames };

struct TimingCase {
    const char *what;
    Timing timing;
};

const TimingCase kTimings[] = {
    {"press, release and move away in one frame", Timing::OneFrame},
    {"press in one frame, then release and move away in the next", Timing::TwoFrames},
};

// Canvas points a step works out from the running screen: where to click and
// where the pointer goes at once afterwards. False (with a reason) when the
// screen offers no such place.
using Places = std::function<bool(int *x, int *y, int *awayX, int *awayY, std::string &why)>;

// Clicks as the timing says and moves the pointer on. The pointer arrives at
// the target in the frame of the press.
void QuickClick(FrontendWalk &walk, const TimingCase &t, const std::string &what, Places places)
{
    auto away = std::make_shared<std::pair<int, int>>(-1, -1);
    walk.Then(what + ": " + t.what, [t, places, away](FrontendWalk &w, std::string &why) {
        int x = 0, y = 0;
        if (!places(&x, &y, &away->first, &away->second, why)) return -1;
        w.PointAt(x, y);
        w.ButtonNow(true);
        if (t.timing == Timing::OneFrame) {
            w.ButtonNow(false);
            w.PointAt(away->first, away->second);
        }
        return 1;
    });
    if (t.timing == Timing::TwoFrames)
        walk.Then("let go and move on", [away](FrontendWalk &w, std::string &) {
            w.ButtonNow(false);
            w.PointAt(away->first, away->second);
            return 1;
        });
    // The release of the one-frame click reaches the screens a frame later.
    walk.Frames(3);
}

// A step that waits until `check` holds and says what it saw otherwise.
FrontendWalk::Step Expect(std::function<bool(std::string &why)> check)
{
    return [check](FrontendWalk &, std::string &why) { return check(why) ? 1 : 0; };
}

// ---- The lobby ----

// The shown map row `row` and another row to move on to.
Places MapRow(int row, int awayRow, std::shared_ptr<int> chosen)
{
    return [row, awayRow, chosen](int *x, int *y, int *ax, int *ay, std::string &why) {
        *chosen = BattleSetup_MapRowCentre(row, x, y);
        if (*chosen < 0 || BattleSetup_MapRowCentre(awayRow, ax, ay) < 0) {
            why = "the lobby shows fewer than " + std::to_string(std::max(row, awayRow) + 1) + " maps";
            return false;
        }
        if (*chosen == BattleSetup_SelectedEntry()) {
            why = "that map is chosen already";
            return false;
        }
        return true;
    };
}

// The preview's points: one on `marker`, and one on no marker to move on to.
Places StartMarker(int marker)
{
    return [marker](int *x, int *y, int *ax, int *ay, std::string &why) {
        bool on = false, off = false;
        for (int py = 277; py < 385 && !(on && off); ++py)
            for (int px = 68; px < 176 && !(on && off); ++px) {
                const int hit = BattleSetup_StartMarkerAt(px, py);
                if (!on && hit == marker) *x = px, *y = py, on = true;
                if (!off && hit < 0) *ax = px, *ay = py, off = true;
            }
        if (!on || !off) why = "the preview shows no start marker " + std::to_string(marker);
        return on && off;
    };
}

int OwnStart()
{
    const BattleLineup *lineup = BattleSetup_GetLineup();
    return lineup ? lineup->slots[0].startPosition : -1;
}

// ---- The save browser ----

constexpr int kSaves = 10;

// Canvas centre of the browser's shown row.
bool BrowserRow(int row, int *x, int *y)
{
    int lx = 0, ly = 0, lw = 0, lh = 0;
    const int rowH = SaveBrowser_ListRect(&lx, &ly, &lw, &lh);
    if (rowH <= 0 || row - SaveBrowser_FirstRow() >= SaveBrowser_VisibleRows()) return false;
    *x = lx + lw / 2;
    *y = ly + (row - SaveBrowser_FirstRow()) * rowH + rowH / 2;
    return true;
}

Places SaveRow(int row, int awayRow)
{
    return [row, awayRow](int *x, int *y, int *ax, int *ay, std::string &why) {
        if (!SaveBrowser_IsOpen() || !BrowserRow(row, x, y) || !BrowserRow(awayRow, ax, ay)) {
            why = "the browser shows no rows " + std::to_string(row) + " and " + std::to_string(awayRow);
            return false;
        }
        return true;
    };
}

// The first save the browser lists, as the save list orders them.
std::string FirstSaveName()
{
    SaveListEntry *entries = nullptr;
    const int count = SaveList_ListSaves(&entries);
    std::string name = count > 0 ? entries[0].name : "";
    Mem_FreeIfSet(entries);
    return name;
}

// Opened from the game menu with a click on its button: the first entry is
// selected (in save mode its name is the typed name), whatever lies under
// the pointer.
void OpenFromTheMenu(FrontendWalk &walk, const char *button, bool save)
{
    PressGameMenuKey(walk);
    walk.Frames(2);
    ClickMenuButton(walk, button);
    walk.Then(std::string("the browser opens from ") + button,
              Until([] { return SaveBrowser_IsOpen() && SaveBrowser_Count() >= kSaves; }), 5)
        .Frames(3)
        .Then("it shows the first entry selected", Check([save](std::string &why) {
                  const std::string first = FirstSaveName();
                  why = "selected " + std::to_string(SaveBrowser_Selected()) + ", typed \"" +
                        SaveBrowser_TypedName() + "\", first \"" + first + "\"";
                  return SaveBrowser_Selected() == 0 && (!save || first == SaveBrowser_TypedName());
              }));
}

struct ScaleCase {
    const char *name;
    std::vector<std::string> args;
};

class QuickClickInBattle : public testing::TestWithParam<ScaleCase> {};

}  // namespace

// The main menu's "Machine" opens the lobby; there a map row chooses its map
// and a start marker takes the player's start. Each in both timings.
TEST(QuickClick, MainMenuButtonsLobbyMapRowsAndStartMarkersActWhereClicked)
{
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU);
    int row = 1;  // the lobby keeps the map chosen: each timing takes another
    for (const TimingCase &t : kTimings) {
        QuickClick(walk, t, "the main menu's Machine", [](int *x, int *y, int *ax, int *ay, std::string &) {
            *x = kWalkMachineX, *y = kWalkMachineY;
            *ax = 20, *ay = 20;  // over no button
            return true;
        });
        walk.WaitScreen(SCREEN_SKIRMISH_LOBBY, 5);

        auto chosen = std::make_shared<int>(-1);
        QuickClick(walk, t, "the lobby's map row " + std::to_string(row), MapRow(row, row + 2, chosen));
        ++row;
        walk.Then("that map is chosen", Expect([chosen](std::string &why) {
                      why = "chosen " + std::to_string(BattleSetup_SelectedEntry()) + ", clicked " +
                            std::to_string(*chosen);
                      return BattleSetup_SelectedEntry() == *chosen;
                  }),
                  5);

        auto before = std::make_shared<int>(0);
        walk.Then("note the player's start", [before](FrontendWalk &, std::string &) {
            *before = OwnStart();
            return 1;
        });
        QuickClick(walk, t, "the preview's first start marker", StartMarker(0));
        walk.Then("the player takes that start, or gives it back", Expect([before](std::string &why) {
                      const int wanted = *before == 1 ? 0 : 1;
                      why = "start " + std::to_string(OwnStart()) + ", wanted " + std::to_string(wanted);
                      return OwnStart() == wanted;
                  }),
                  5);
        walk.Key(SDL_SCANCODE_ESCAPE).WaitScreen(SCREEN_MAIN_MENU, 5);
    }
    walk.CloseWindow();
    ExpectPassed(walk.Run());
}

// The window loses or regains the focus now, as the window manager tells it.
void FocusNow(FrontendWalk &w, bool gained)
{
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.windowID = SDL_GetWindowID(w.App()->window);
    ev.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&ev);
}

// The lobby's sort filter, which a right click steps back.
constexpr int kSortFilterX = 530, kSortFilterY = 253;

int SortOrder()
{
    const MapList *list = BattleSetup_GetMapList();
    return list ? list->filter.sortOrder : -1;
}

// A release acts only where its press was made, and at its own point: the
// lobby's map filter steps back under a quick right click though the pointer
// moves on, but not under a right button pressed on the main menu and let go
// there, nor under a right press the focus loss cut short; and a left press
// made in the lobby and let go over the main menu's Machine (Escape led back
// to the menu in between) opens nothing, where a click does.
TEST(QuickClick, TheLobbysFilterAndTheMainMenuTakeOnlyTheirOwnPresses)
{
    FrontendWalk walk;
    auto sort = std::make_shared<int>(-1);
    const auto noteSort = [sort](FrontendWalk &, std::string &why) {
        *sort = SortOrder();
        why = "the lobby has no map list";
        return *sort >= 0 ? 1 : -1;
    };
    const auto sortIs = [sort](int steps) {
        return Expect([sort, steps](std::string &why) {
            const int wanted = (*sort + 6 - steps) % 6;
            why = "sort order " + std::to_string(SortOrder()) + ", wanted " + std::to_string(wanted);
            return SortOrder() == wanted;
        });
    };
    walk.WaitScreen(SCREEN_MAIN_MENU)
        .MoveTo(20, 20)
        .Button(true, SDL_BUTTON_RIGHT)
        .Click(kWalkMachineX, kWalkMachineY)
        .WaitScreen(SCREEN_SKIRMISH_LOBBY, 5)
        .Then("note the sort order", noteSort)
        .MoveTo(kSortFilterX, kSortFilterY)
        .Frames(1)
        .Button(false, SDL_BUTTON_RIGHT)
        .Frames(3)
        .Then("the right button pressed on the main menu leaves the filter", sortIs(0));
    walk.Then("a quick right click on the filter, the pointer moving on", [](FrontendWalk &w, std::string &) {
            w.PointAt(kSortFilterX, kSortFilterY);
            w.ButtonNow(true, SDL_BUTTON_RIGHT);
            w.ButtonNow(false, SDL_BUTTON_RIGHT);
            w.PointAt(kSortFilterX, 200);
            return 1;
        })
        .Frames(3)
        .Then("the filter stepped back once", sortIs(1));
    walk.MoveTo(kSortFilterX, kSortFilterY)
        .Button(true, SDL_BUTTON_RIGHT)
        .Frames(1)
        .Then("the focus goes", [](FrontendWalk &w, std::string &) {
            FocusNow(w, false);
            return 1;
        })
        .Frames(2)
        .Then("the focus comes back", [](FrontendWalk &w, std::string &) {
            FocusNow(w, true);
            return 1;
        })
        .Frames(1)
        .Button(false, SDL_BUTTON_RIGHT)
        .Frames(3)
        .Then("the cut-short right press leaves the filter", sortIs(1));
    walk.MoveTo(5, 5)
        .Button(true)
        .Frames(1)
        .Key(SDL_SCANCODE_ESCAPE)
        .WaitScreen(SCREEN_MAIN_MENU, 5)
        .MoveTo(kWalkMachineX, kWalkMachineY)
        .Frames(1)
        .Button(false)
        .Frames(5)
        .Then("the lobby's press let go over the Machine opens nothing", [](FrontendWalk &w, std::string &why) {
            why = "on screen " + std::to_string(w.App()->screen);
            return w.App()->screen == SCREEN_MAIN_MENU ? 1 : -1;
        })
        .Click(kWalkMachineX, kWalkMachineY)
        .WaitScreen(SCREEN_SKIRMISH_LOBBY, 5)
        .Key(SDL_SCANCODE_ESCAPE)
        .WaitScreen(SCREEN_MAIN_MENU, 5);
    walk.CloseWindow();
    ExpectPassed(walk.Run());
}

// In a battle: the game menu's Save and Load open their browsers on the
// first entry; in the save browser a row clicked in either timing is the one
// selected.
TEST_P(QuickClickInBattle, TheBrowsersOpenOnTheFirstEntryAndARowIsSelectedWhereClicked)
{
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU);
    PlaySkirmishUntil(walk, "a second of battle", 60).Then("saves on disk", [](FrontendWalk &w, std::string &why) {
        for (int i = 0; i < kSaves; ++i) {
            char err[256] = "";
            const std::string path = w.ConfigDir() + "/saves/Quick" + std::to_string(10 + i) + ".qvsave";
            if (BattleSave_SaveFile(path.c_str(), err, sizeof err) != 0) {
                why = err;
                return 2;
            }
        }
        return 1;
    });
    OpenFromTheMenu(walk, "SaveGame", true);
    int row = 2;
    for (const TimingCase &t : kTimings) {
        QuickClick(walk, t, "the save browser's row " + std::to_string(row), SaveRow(row, row + 2));
        walk.Then("that row is selected", Expect([row](std::string &why) {
                      why = "selected " + std::to_string(SaveBrowser_Selected());
                      return SaveBrowser_Selected() == row;
                  }),
                  5);
        ++row;
    }
    walk.Key(SDL_SCANCODE_ESCAPE).Then("the browser closes", Until([] { return !SaveBrowser_IsOpen(); }), 5);
    walk.Key(SDL_SCANCODE_ESCAPE).Frames(2);
    OpenFromTheMenu(walk, "LoadGame", false);
    walk.CloseWindow();
    ExpectPassed(walk.Run(GetParam().args, 200));
}

INSTANTIATE_TEST_SUITE_P(Scales, QuickClickInBattle,
                         testing::Values(ScaleCase{"Original", {"--width", "1280", "--height", "1024"}},
                                         ScaleCase{"Fit", {"--scale", "fit", "--width", "1280", "--height", "1024"}}),
                         [](const testing::TestParamInfo<ScaleCase> &info) { return info.param.name; });
