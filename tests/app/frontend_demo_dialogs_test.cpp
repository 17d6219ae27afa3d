// The demo's dialogs as a new player meets them, through the real program:
// the scroll bars of the skirmish lobby's map list, of "Choose a Map" and of
// the save, load and replay browsers, and the lobby's "Units per player"
// slider. Every step and scroll button shows its sign and says what it does
// in the help line, every thumb shows its grip, every track is drawn along
// its whole length, and the slider's "-" and "+" stand at the ends of their
// track and over nothing else. The campaign's chapters show pictures, and
// its player dialog's name box has a label.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_save.h"
#include "core/text.h"
#include "gui/dialog.h"
#include "gui/runtime.h"
#include "ingame/hud.h"
#include "screens/drawn_text.h"
#include "screens/multiplayer.h"
#include "screens/save_browser.h"
#include "screens/story.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"
#include "support/walk_relay.h"

namespace {

using drawntext::Box;
using drawntext::Inside;
using drawntext::Overlap;
using drawntext::Show;

using Colour = std::array<uint8_t, 3>;

Colour At(SDL_Surface *frame, int64_t x, int64_t y)
{
    Colour c{};
    FrontendWalk::Pixel(frame, int(x), int(y), &c[0], &c[1], &c[2]);
    return c;
}

int Distance(const Colour &a, const Colour &b)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The pixels inside a control (its border left out) that stand apart from
// the colour most of it shows: a blank box has none.
int InkIn(SDL_Surface *frame, const Box &r)
{
    const int64_t inset = std::max<int64_t>(2, std::min(r.w, r.h) / 10);
    std::map<Colour, int> counts;
    for (int64_t y = r.y + inset; y < r.y + r.h - inset; ++y)
        for (int64_t x = r.x + inset; x < r.x + r.w - inset; ++x) ++counts[At(frame, x, y)];
    Colour ground{};
    int most = 0;
    for (const auto &[colour, n] : counts)
        if (n > most) most = n, ground = colour;
    int ink = 0;
    for (const auto &[colour, n] : counts)
        if (Distance(colour, ground) > 60) ink += n;
    return ink;
}

// ---- The dialogs' controls ----

enum Kind {
    SIGN,   // a step or scroll button: a sign on it
    THUMB,  // a grip on it
    TRACK,  // drawn along its whole length
};

// The lobby's unit limit sits in y 200 to 240, its map list's scroll bar
// outside (the lobby tells its two sets of buttons apart so).
enum Band { ANY_Y, UNIT_LIMIT, OUTSIDE_UNIT_LIMIT };

struct Control {
    const char *name;
    Band band;
    Kind kind;
    const char *help;  // what the help line says while pointed at, or null (none shown)
};

struct DialogCase {
    std::string what;
    const char *gui;
    bool inScreenArea;  // centred in the battle's screen area, as the browser centres itself
    std::vector<Control> controls;
};

// The dialog as its screen shows it: loaded into a runtime of its own (with
// its art) at the screen's origin.
struct Shown {
    GUIDialog dialog{};
    GUIRuntime *runtime = nullptr;
    int ox = 0, oy = 0;

    explicit Shown(const DialogCase &c)
    {
        if (GUIRuntime_Open(&dialog, c.gui, &runtime) != 0) return;
        if (c.inScreenArea) {
            int ax = 0, ay = 0, aw = 0, ah = 0;
            HUD_GetScreenArea(&ax, &ay, &aw, &ah);
            GUIDialog_CentreIn(&dialog, ax, ay, aw, ah, &ox, &oy);
        }
        GUIRuntime_SetOrigin(runtime, ox, oy);
    }
    ~Shown()
    {
        if (runtime) GUIRuntime_Free(runtime);
        GUIDialog_Free(&dialog);
    }
    Shown(const Shown &) = delete;
    Shown &operator=(const Shown &) = delete;

    int Find(const Control &c) const
    {
        for (int i = 0; runtime && i < GUIRuntime_WidgetCount(runtime); ++i) {
            const GUIWidget *w = GUIRuntime_GetWidget(runtime, i);
            const bool inBand = w->y >= 200 && w->y <= 240;
            if (Text_EqualNoCase(w->name, c.name) && (c.band == ANY_Y || inBand == (c.band == UNIT_LIMIT))) return i;
        }
        return -1;
    }
    // Where the widget's picture is drawn (its own rectangle when it has none).
    Box Drawn(int index) const
    {
        GUIRect frame{};
        if (GUIRuntime_GetFrameRect(runtime, index, &frame) == 0) return {frame.x, frame.y, frame.w, frame.h};
        return drawntext::WidgetBox(runtime, index);
    }
    bool HasPicture(int index) const
    {
        GUIRect frame{};
        return GUIRuntime_GetFrameRect(runtime, index, &frame) == 0;
    }
    // The panel's own colour, inside its border.
    Colour Backdrop(SDL_Surface *frame) const
    {
        const Box panel = drawntext::PanelOf(runtime);
        return At(frame, panel.x + 5, panel.y + 5);
    }
};

std::string Named(const Control &c)
{
    return std::string("'") + c.name + "'" + (c.band == UNIT_LIMIT ? " of the unit limit" : "");
}

// One control in the presented frame, as its kind wants it.
bool Reads(SDL_Surface *frame, const Shown &shown, const Control &c, std::string &why)
{
    const int index = shown.Find(c);
    if (index < 0) {
        why = Named(c) + " is not in the dialog";
        return false;
    }
    const Box r = shown.Drawn(index);
    if (c.kind == TRACK) {
        // Down the middle of its long side, the track's own picture and not
        // the panel behind it.
        const Colour backdrop = shown.Backdrop(frame);
        const bool upright = r.h > r.w;
        const int64_t length = upright ? r.h : r.w;
        int bare = 0;
        for (int64_t along = 0; along < length; ++along) {
            const int64_t x = upright ? r.x + r.w / 2 : r.x + along, y = upright ? r.y + along : r.y + r.h / 2;
            bare += Distance(At(frame, x, y), backdrop) <= 30;
        }
        if (bare == 0) return true;
        why = "the track " + Named(c) + " at " + Show(r) + " shows the panel at " + std::to_string(bare) + " of its " +
              std::to_string(length) + " pixels";
        return false;
    }
    // A sign or a grip: inked pixels, a few hundredths of the inside.
    const int ink = InkIn(frame, r), needed = int(std::max<int64_t>(6, r.w * r.h / 25));
    if (ink >= needed) return true;
    why = Named(c) + " at " + Show(r) + " has " + std::to_string(ink) + " inked pixels, " + std::to_string(needed) +
          " wanted";
    return false;
}

FrontendWalk::Step EveryControlReads(const DialogCase &c)
{
    return [c](FrontendWalk &w, std::string &why) {
        SDL_Surface *frame = ReadPresentedFrame(w.App());
        if (!frame) {
            why = SDL_GetError();
            return -1;
        }
        Shown shown(c);
        bool ok = shown.runtime != nullptr;
        if (!ok) why = std::string(c.gui) + " does not open";
        for (const Control &control : c.controls)
            if (ok) ok = Reads(frame, shown, control, why);
        SDL_FreeSurface(frame);
        if (!ok) why = c.what + ": " + why;
        return ok ? 1 : -1;
    };
}

// Pointing at each control with a help text draws that text in the help
// line, inside the "HelpText" box and the panel.
void EveryHelpFits(FrontendWalk &walk, const DialogCase &c, const std::shared_ptr<drawntext::Recorder> &drawn)
{
    for (const Control &control : c.controls) {
        if (!control.help) continue;
        const std::string help = control.help;
        walk.Then(c.what + ": point at " + Named(control), [c, control, drawn](FrontendWalk &w, std::string &why) {
            Shown shown(c);
            const int index = shown.Find(control);
            if (index < 0) {
                why = Named(control) + " is not in the dialog";
                return -1;
            }
            const Box r = shown.Drawn(index);
            w.PointAt(int(r.x + r.w / 2), int(r.y + r.h / 2));
            drawn->Clear();
            return 1;
        });
        walk.Frames(2);
        walk.Then(c.what + ": the help line says \"" + help + "\" and it fits",
                  [c, help, drawn](FrontendWalk &, std::string &why) {
                      Shown shown(c);
                      const GUIWidget *box = GUIDialog_FindWidget(&shown.dialog, "HelpText");
                      const drawntext::Drawn *line = drawn->Find(help);
                      if (!box || !line) {
                          why = c.what + " drew:";
                          for (const drawntext::Drawn &d : drawn->lines) why += " \"" + d.text + "\"";
                          return -1;
                      }
                      const Box helpBox{shown.ox + box->x, shown.oy + box->y, box->w, box->h};
                      const Box panel = drawntext::PanelOf(shown.runtime);
                      why = c.what + ": \"" + help + "\" at " + Show(line->ink) + ", the help box " + Show(helpBox) +
                            ", the panel " + Show(panel);
                      return Inside(line->ink, helpBox) && Inside(line->ink, panel) ? 1 : -1;
                  });
    }
}


void CheckDialog(FrontendWalk &walk, const DialogCase &c, const std::string &snapshot,
                 const std::shared_ptr<drawntext::Recorder> &drawn)
{
    walk.Frames(2).Then("snapshot", SaveFrame(snapshot));
    walk.Then(c.what + ": every control reads", EveryControlReads(c));
    EveryHelpFits(walk, c, drawn);
}

// The browsers' scroll bar: "incbutton" scrolls up, "decbutton" down.
DialogCase Browser(const std::string &what, const char *gui)
{
    return {what,
            gui,
            true,
            {{"incbutton", ANY_Y, SIGN, "Scroll up"},
             {"decbutton", ANY_Y, SIGN, "Scroll down"},
             {"sbutton", ANY_Y, THUMB, nullptr},
             {"slider", ANY_Y, TRACK, nullptr}}};
}

const DialogCase kLobby{"the skirmish lobby",
                        "data/guis/battlemenusingle.gui",
                        false,
                        {{"decbutton", UNIT_LIMIT, SIGN, "Fewer units"},
                         {"incbutton", UNIT_LIMIT, SIGN, "More units"},
                         {"sbutton", UNIT_LIMIT, THUMB, nullptr},
                         {"MaxUnits", ANY_Y, TRACK, nullptr},
                         {"incbutton", OUTSIDE_UNIT_LIMIT, SIGN, "Scroll up"},
                         {"decbutton", OUTSIDE_UNIT_LIMIT, SIGN, "Scroll down"},
                         {"sbutton", OUTSIDE_UNIT_LIMIT, THUMB, nullptr},
                         {"slider", OUTSIDE_UNIT_LIMIT, TRACK, nullptr}}};

// The unit limit's "-" and "+" stand at the two ends of the track, on its
// line, and their pictures lie over no other widget's picture.
FrontendWalk::Step StepButtonsAtTheirTrack()
{
    return [](FrontendWalk &, std::string &why) {
        Shown shown(kLobby);
        const int minus = shown.Find({"decbutton", UNIT_LIMIT, SIGN, nullptr}),
                  plus = shown.Find({"incbutton", UNIT_LIMIT, SIGN, nullptr}),
                  track = shown.Find({"MaxUnits", ANY_Y, TRACK, nullptr});
        if (minus < 0 || plus < 0 || track < 0) {
            why = "the unit limit's buttons or track are missing";
            return -1;
        }
        const Box t = shown.Drawn(track);
        for (const auto &[index, sign] : {std::pair{minus, "-"}, std::pair{plus, "+"}}) {
            const Box b = shown.Drawn(index);
            const int64_t gap = index == minus ? t.x - (b.x + b.w) : b.x - (t.x + t.w);
            const int64_t off = (b.y + b.h / 2) - (t.y + t.h / 2);
            if (gap < 0 || gap > 8 || std::abs(off) > 3) {
                why = std::string("the \"") + sign + "\" at " + Show(b) + " is not at the end of the track " + Show(t);
                return -1;
            }
            for (int other = 0; other < GUIRuntime_WidgetCount(shown.runtime); ++other) {
                if (other == index || GUIRuntime_IsHidden(shown.runtime, other) || !shown.HasPicture(other)) continue;
                if (Overlap(b, shown.Drawn(other))) {
                    why = std::string("the \"") + sign + "\" at " + Show(b) + " lies over '" +
                          GUIRuntime_GetWidget(shown.runtime, other)->name + "' at " + Show(shown.Drawn(other));
                    return -1;
                }
            }
        }
        return 1;
    };
}

// ---- The campaign's chapter pictures ----

constexpr int kAdventureX = 320, kAdventureY = 301;
constexpr int kNextPageX = 540, kNextPageY = 342;
const Box kChapterImage{40, 100, 200, 150};  // the book dialog's "ChapterImage", on a canvas it fills

// A picture across the whole box: no one colour covers half of it, and it
// has colours enough to show something.
FrontendWalk::Step ChapterShowsAPicture(int chapter, std::shared_ptr<std::vector<std::vector<Colour>>> seen)
{
    return [chapter, seen](FrontendWalk &w, std::string &why) {
        if (Story_CurrentChapter() != chapter) {
            why = "the book is at chapter " + std::to_string(Story_CurrentChapter() + 1);
            return -1;
        }
        SDL_Surface *frame = ReadPresentedFrame(w.App());
        if (!frame) {
            why = SDL_GetError();
            return -1;
        }
        std::vector<Colour> pixels;
        std::map<Colour, int> counts;
        for (int64_t y = kChapterImage.y; y < kChapterImage.y + kChapterImage.h; ++y)
            for (int64_t x = kChapterImage.x; x < kChapterImage.x + kChapterImage.w; ++x) {
                pixels.push_back(At(frame, x, y));
                ++counts[pixels.back()];
            }
        SDL_FreeSurface(frame);
        int most = 0;
        for (const auto &entry : counts) most = std::max(most, entry.second);
        why = "chapter " + std::to_string(chapter + 1) + "'s picture: " + std::to_string(counts.size()) +
              " colours, the commonest on " + std::to_string(most) + " of " + std::to_string(pixels.size()) +
              " pixels";
        if (counts.size() < 8 || most * 2 > int(pixels.size())) return -1;
        // Each chapter its own picture: most of it differs from the others'.
        for (const std::vector<Colour> &other : *seen) {
            size_t same = 0;
            for (size_t i = 0; i < pixels.size(); ++i) same += Distance(pixels[i], other[i]) <= 30;
            if (same * 2 > pixels.size()) {
                why += ", the same as an earlier chapter's at " + std::to_string(same) + " pixels";
                return -1;
            }
        }
        seen->push_back(pixels);
        return 1;
    };
}

}  // namespace

// The skirmish lobby: the unit limit's slider and the map list's scroll bar.
TEST(FrontendDemoDialogs, TheSkirmishLobbysSliderAndScrollBarRead)
{
    constexpr int kMachineX = 121, kMachineY = 298;
    auto drawn = std::make_shared<drawntext::Recorder>();  // the walk's program is a fork: it records too
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU).Click(kMachineX, kMachineY).WaitScreen(SCREEN_SKIRMISH_LOBBY);
    CheckDialog(walk, kLobby, "dialogs_skirmish_lobby", drawn);
    walk.Then("the unit limit's \"-\" and \"+\" stand at its track", StepButtonsAtTheirTrack());
    walk.CloseWindow();
    ExpectPassed(walk.Run());
}

// "Choose a Map", from a room of one's own through the test relay (it shows
// no help line).
TEST(FrontendDemoDialogs, TheMapChoosersScrollBarReads)
{
    std::string address;
    RelayServer *relay = StartRelay(&address);
    ASSERT_NE(relay, nullptr);
    constexpr int kMapX = 460, kMapY = 282;  // the room's "Map"
    const DialogCase chooser{"Choose a Map",
                             "data/guis/choosemap.gui",
                             false,
                             {{"incbutton", ANY_Y, SIGN, nullptr},
                              {"decbutton", ANY_Y, SIGN, nullptr},
                              {"sbutton", ANY_Y, THUMB, nullptr},
                              {"slider", ANY_Y, TRACK, nullptr}}};
    auto drawn = std::make_shared<drawntext::Recorder>();
    FrontendWalk walk;
    HostFromMainMenu(walk).Then("in the room as its host", Until([] { return Multiplayer_IsHost() == 1; }));
    walk.Click(kMapX, kMapY).Then("the chooser is open", Until([] { return Multiplayer_MapDialogOpen() == 1; }), 5);
    CheckDialog(walk, chooser, "dialogs_choose_map", drawn);
    walk.CloseWindow();
    ExpectPassed(walk.Run({"--relay", address}));
    StopRelay(relay);
}

// The three browsers: saving from the battle's menu, then, with that save
// and the battle's replay on disk, "Replays" from the main menu and "Load"
// from the skirmish lobby.
TEST(FrontendDemoDialogs, TheSaveLoadAndReplayBrowsersScrollBarsRead)
{
    constexpr int kReplaysX = 149, kReplaysY = 420, kMachineX = 121, kMachineY = 298, kLobbyLoadX = 336,
                  kLobbyButtonY = 428;
    auto drawn = std::make_shared<drawntext::Recorder>();
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU);
    PlaySkirmishUntil(walk, "a second of battle", 60).Then("a save on disk", [](FrontendWalk &w, std::string &why) {
        char err[256] = "";
        const std::string path = w.ConfigDir() + "/saves/Walk.qvsave";
        if (BattleSave_SaveFile(path.c_str(), err, sizeof err) == 0) return 1;
        why = err;
        return -1;
    });
    PressGameMenuKey(walk);
    walk.Frames(2);
    ClickMenuButton(walk, "SaveGame");
    walk.Then("the save browser opens", Until([] { return SaveBrowser_IsOpen() && SaveBrowser_Count() == 1; }), 5);
    CheckDialog(walk, Browser("the save browser", "data/guis/savegame.gui"), "dialogs_save", drawn);
    walk.Key(SDL_SCANCODE_ESCAPE).Then("it closes", Until([] { return !SaveBrowser_IsOpen(); }), 5);
    walk.Key(SDL_SCANCODE_ESCAPE).Frames(2);
    LeaveBattle(walk);
    walk.Click(kReplaysX, kReplaysY)
        .Then("the replay browser lists the battle", Until([] { return SaveBrowser_IsOpen() && SaveBrowser_Count() == 1; }),
              5);
    CheckDialog(walk, Browser("the replay browser", "data/guis/loadgame.gui"), "dialogs_replays", drawn);
    walk.Key(SDL_SCANCODE_ESCAPE).Then("it closes", Until([] { return !SaveBrowser_IsOpen(); }), 5);
    walk.Click(kMachineX, kMachineY).WaitScreen(SCREEN_SKIRMISH_LOBBY).Click(kLobbyLoadX, kLobbyButtonY);
    walk.Then("the load browser lists the save", Until([] { return SaveBrowser_IsOpen() && SaveBrowser_Count() == 1; }),
              5);
    CheckDialog(walk, Browser("the load browser", "data/guis/loadgame.gui"), "dialogs_load", drawn);
    walk.CloseWindow();
    ExpectPassed(walk.Run({}, 200));
}

// The book's chapters, all opened by the book's typed word and turned to one
// by one: each shows a picture of its own.
TEST(FrontendDemoDialogs, EveryCampaignChapterShowsItsPicture)
{
    auto seen = std::make_shared<std::vector<std::vector<Colour>>>();
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU).Click(kAdventureX, kAdventureY).WaitScreen(SCREEN_CAMPAIGN, 30).Frames(2);
    walk.Then("chapter 1 shows its picture", ChapterShowsAPicture(0, seen)).Then("snapshot", SaveFrame("dialogs_chapter1"));
    walk.Type("plumbo").Frames(2);
    for (int chapter = 1; chapter < 3; ++chapter)
        walk.Click(kNextPageX, kNextPageY)
            .Frames(2)
            .Then("chapter " + std::to_string(chapter + 1) + " shows its picture", ChapterShowsAPicture(chapter, seen))
            .Then("snapshot", SaveFrame("dialogs_chapter" + std::to_string(chapter + 1)));
    walk.CloseWindow();
    ExpectPassed(walk.Run());
}

// The campaign's player dialog, opened with the book's "Player" button: its
// name box has a label, drawn inside the dialog's panel right above the box.
TEST(FrontendDemoDialogs, TheCampaignsPlayerDialogLabelsItsNameBox)
{
    constexpr int kPlayerX = 180, kPlayerY = 422;  // the book's "Player"
    const Box kPanel{160, 100, 320, 280}, kNameBox{180, 250, 240, 22};  // the dialog's, on a canvas it fills
    auto drawn = std::make_shared<drawntext::Recorder>();
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU).Click(kAdventureX, kAdventureY).WaitScreen(SCREEN_CAMPAIGN, 30).Frames(2);
    walk.Click(kPlayerX, kPlayerY).Then("the player dialog opens", Until([] { return Story_PlayerDialogOpen() != 0; }), 5);
    walk.Then("clear what was drawn", [drawn](FrontendWalk &, std::string &) {
        drawn->Clear();
        return 1;
    });
    walk.Frames(2).Then("snapshot", SaveFrame("dialogs_campaign_player"));
    walk.Then("the name box has its label", [=](FrontendWalk &, std::string &why) {
        const drawntext::Drawn *label = drawn->Find("Your name");
        why = "drew:";
        for (const drawntext::Drawn &d : drawn->lines) why += " \"" + d.text + "\" at " + Show(d.ink);
        if (!label) return -1;
        const Box &ink = label->ink;
        const bool above = ink.y + ink.h <= kNameBox.y && kNameBox.y - (ink.y + ink.h) <= 24 && ink.x >= kNameBox.x &&
                           ink.x < kNameBox.x + kNameBox.w;
        return Inside(ink, kPanel) && above ? 1 : -1;
    });
    walk.CloseWindow();
    ExpectPassed(walk.Run());
}
