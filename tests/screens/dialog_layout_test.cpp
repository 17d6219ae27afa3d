// Every dialog of the demo folder, opened the way the screens open them
// (loaded into a runtime and centred on the screen), read from the runtime's
// own text and widget rectangles: no text over another text, no text outside
// its box, its panel or the screen, no caption cut by its button's border, no widget outside its panel, and a
// caption on every button, at the smallest and a large screen size. Then the
// screens that draw text of their own, run frame by frame on the demo folder
// with texts of a real game's length, read from the lines the font drew.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/save_list.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "datakit/campaign_kit.h"
#include "datakit/demo.h"
#include "gui/dialog.h"
#include "gui/runtime.h"
#include "ingame/end_screen.h"
#include "screens/battle_setup.h"
#include "screens/briefing.h"
#include "screens/gameinfo.h"
#include "screens/keybind_screen.h"
#include "screens/map_list.h"
#include "screens/options_screen.h"
#include "screens/save_browser.h"
#include "screens/select_game.h"
#include "support/app_input.h"
#include "support/mount_game.h"
#include "support/tempdir.h"
#include "units/unit_table.h"
#include "world/lineup.h"
#include "world/sides.h"
#include "world/world.h"

#include "drawn_text.h"

namespace {

using drawntext::Box;
using drawntext::Inside;
using drawntext::Overlap;
using drawntext::Show;

// The inked rectangle of a label's text, every line as the runtime places it
// (the runtime's own rectangle for one line).
bool TextBox(GUIRuntime *runtime, int index, Box *out)
{
    GUIRect one{};
    if (GUIRuntime_GetTextRect(runtime, index, &one) != 0) return false;
    const GUIWidget *w = GUIRuntime_GetWidget(runtime, index);
    if (GUIRuntime_LineCount(w->text) == 1) {
        *out = {one.x, one.y, one.w, one.h};
        return true;
    }
    const Font *font = GUIRuntime_FontFor(runtime, w->fontName);
    const int64_t left = int64_t(runtime->originX) + w->x;
    int64_t lineTop = GUIRuntime_PlaceText(w, font, int64_t(runtime->originY) + w->y);
    bool any = false;
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const char *p = w->text;
    while (true) {
        const char *end = std::strchr(p, '\n');
        std::string line(p, end ? size_t(end - p) : std::strlen(p));
        int inkTop = 0, inkBottom = 0;
        if (!line.empty() && Font_InkExtent(font, line.c_str(), &inkTop, &inkBottom) == 0) {
            const int64_t x = GUIRuntime_AlignText(w, font, line.c_str(), int(left));
            const int64_t width = Font_TextWidth(font, line.c_str());
            x0 = any ? std::min(x0, x) : x;
            x1 = any ? std::max(x1, x + width) : x + width;
            y0 = any ? std::min(y0, lineTop + inkTop) : lineTop + inkTop;
            y1 = any ? std::max(y1, lineTop + inkBottom) : lineTop + inkBottom;
            any = true;
        }
        lineTop += Font_LineHeight(font);
        if (!end) break;
        p = end + 1;
    }
    *out = {x0, y0, x1 - x0, y1 - y0};
    return any;
}

struct Text {
    std::string name;
    Box ink, box;
};

// The faults of one dialog on a screen of that size, one line each.
std::vector<std::string> Faults(const std::string &path, int screenW, int screenH)
{
    std::vector<std::string> faults;
    GUIDialog dialog{};
    GUIRuntime *runtime = nullptr;
    if (GUIRuntime_Open(&dialog, path.c_str(), &runtime) != 0) return {path + " does not open"};
    int ox = 0, oy = 0;
    GUIDialog_CentreIn(&dialog, 0, 0, screenW, screenH, &ox, &oy);
    GUIRuntime_SetOrigin(runtime, ox, oy);
    // The key screen draws its own rows and shows only these two of the dialog.
    if (path == "data/guis/diplomacy.gui")
        for (int i = 0; i < dialog.count; ++i)
            if (!Text_EqualNoCase(dialog.widgets[i].name, "Ok") && !Text_EqualNoCase(dialog.widgets[i].name, "Cancel"))
                GUIRuntime_SetVisible(runtime, i, 0);

    const std::string where = path + " at " + std::to_string(screenW) + "x" + std::to_string(screenH) + ": ";
    const Box screen{0, 0, screenW, screenH};
    const Box panel = drawntext::PanelOf(runtime);
    const bool hasPanel = panel.w > 0 && panel.h > 0;

    std::vector<Text> texts;
    for (int i = 0; i < dialog.count; ++i) {
        if (GUIRuntime_IsHidden(runtime, i)) continue;
        const GUIWidget &w = dialog.widgets[i];
        const Box own{int64_t(ox) + w.x, int64_t(oy) + w.y, w.w, w.h};
        GUIRect frame{};
        const bool drawn = GUIRuntime_GetFrameRect(runtime, i, &frame) == 0;
        const Box art = drawn ? Box{frame.x, frame.y, frame.w, frame.h} : own;
        if (hasPanel && (drawn || w.type == GUI_TYPE_LABEL) && art.w > 0 && art.h > 0 && !Inside(art, panel))
            faults.push_back(where + "widget '" + w.name + "' " + Show(art) + " leaves the panel " + Show(panel));
        Box ink;
        if (!TextBox(runtime, i, &ink)) continue;
        if (!Inside(ink, screen))
            faults.push_back(where + "text '" + w.name + "' \"" + w.text + "\" " + Show(ink) + " leaves the screen");
        if (hasPanel && !Inside(ink, panel))
            faults.push_back(where + "text '" + w.name + "' \"" + w.text + "\" " + Show(ink) + " leaves the panel " +
                             Show(panel));
        // Across its box (up and down, a line may reach past a short box
        // where nothing else is: other texts and the panel are checked).
        if (w.w > 0 && (ink.x < own.x || ink.x + ink.w > own.x + own.w))
            faults.push_back(where + "text '" + w.name + "' \"" + w.text + "\" " + Show(ink) + " leaves its box " +
                             Show(own));
        if (const std::string cut = drawntext::CutByBorder(runtime, ink); !cut.empty())
            faults.push_back(where + "text '" + w.name + "' \"" + w.text + "\" " + Show(ink) + " is cut by the border of '" +
                             cut + "'");
        texts.push_back({w.name, ink, own});
    }
    for (size_t a = 0; a < texts.size(); ++a)
        for (size_t b = a + 1; b < texts.size(); ++b)
            if (Overlap(texts[a].ink, texts[b].ink))
                faults.push_back(where + "texts '" + texts[a].name + "' " + Show(texts[a].ink) + " and '" +
                                 texts[b].name + "' " + Show(texts[b].ink) + " overlap");
    // A button wide enough for a word shows one over it; narrower ones are
    // arrows, knobs and the like, which the art itself explains. The player
    // rows and the typed fields show what their screens draw into them.
    static const char *const kScreenDrawn[] = {"PlayerName", "PlayerSide", "PlayerTeam", "Name", "EnterTCPIPAddress"};
    for (int i = 0; i < dialog.count; ++i) {
        const GUIWidget &w = dialog.widgets[i];
        if (w.type != GUI_TYPE_BUTTON || GUIRuntime_IsHidden(runtime, i) || w.w < 40 || w.h < 12) continue;
        if (std::any_of(std::begin(kScreenDrawn), std::end(kScreenDrawn),
                        [&](const char *n) { return Text_EqualNoCase(w.name, n); }))
            continue;
        const Box own{int64_t(ox) + w.x, int64_t(oy) + w.y, w.w, w.h};
        const bool captioned = std::any_of(texts.begin(), texts.end(), [&](const Text &t) {
            return t.ink.w > 0 && Inside(Box{t.ink.x + t.ink.w / 2, t.ink.y + t.ink.h / 2, 0, 0}, own);
        });
        if (!captioned) faults.push_back(where + "button '" + std::string(w.name) + "' " + Show(own) + " has no caption");
    }
    GUIRuntime_Free(runtime);
    GUIDialog_Free(&dialog);
    return faults;
}

TEST(DemoDialogLayout, EveryDialogReadsCleanlyAtBothScreenSizes)
{
    KitFileList files;
    std::string err;
    ASSERT_EQ(KitDemo_Files(files, "", &err), 0) << err;
    std::vector<std::string> dialogs;
    for (const KitFile &f : files)
        if (Text_EndsWithNoCase(f.path.c_str(), ".gui")) dialogs.push_back(f.path);
    std::sort(dialogs.begin(), dialogs.end());
    // The screens open at least these (a kit that stopped writing them fails here).
    for (const char *wanted : {"data/guis/mainmenu.gui", "data/guis/diplomacy.gui", "data/guis/briefing.gui",
                               "data/guis/gameinformation.gui", "data/guis/selectgame.gui", "data/guis/choosemap.gui"})
        EXPECT_NE(std::find(dialogs.begin(), dialogs.end(), wanted), dialogs.end()) << wanted;

    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(UI_Init(), 0);
    std::vector<std::string> faults;
    for (const std::string &path : dialogs)
        for (const auto &size : {std::pair{640, 480}, std::pair{1280, 1024}}) {
            std::vector<std::string> found = Faults(path, size.first, size.second);
            faults.insert(faults.end(), found.begin(), found.end());
        }
    UI_Shutdown();
    std::string list;
    for (const std::string &f : faults) list += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " layout faults in " << dialogs.size() << " dialogs:\n" << list;
}

// ---- The text the screens draw themselves ----

constexpr const char *kPlayer = "Aldricsonn Vale";  // a name at its 15 characters
constexpr const char *kSaveName = "Aldricsonn Vale at the ford 2";

std::string g_longestMap;  // the demo's longest map name, as the map list shows it
std::string g_longestSide;  // the longest name of a playable side
int g_longestSideIndex = 0;
GameWorld *g_world = nullptr;
std::string g_briefing;
int g_frame = 0;  // the frame of the open view, from 0

using Frame = void (*)(AppContext *);

// A click as a player makes it: pressed in one frame, released in the next.
void Click(AppContext *app, Frame frame, int64_t x, int64_t y)
{
    TestInput_Pointer(app, int(x), int(y), true);
    frame(app);
    TestInput_Pointer(app, int(x), int(y), false);
    frame(app);
    app->input.windowX = app->input.windowY = -1;
}

// Clicks the middle of the text drawn last time; false when it was not drawn.
bool ClickText(AppContext *app, Frame frame, const std::vector<drawntext::Drawn> &lines, const std::string &text)
{
    for (const drawntext::Drawn &d : lines)
        if (d.text == text) {
            Click(app, frame, d.ink.x + d.ink.w / 2, d.ink.y + d.ink.h / 2);
            return true;
        }
    return false;
}

int OpenSetup(AppContext *app)
{
    if (BattleSetup_Init(app) != 0) return -1;
    // The map with the longest name, which the second view searches for.
    const MapList *list = BattleSetup_GetMapList();
    int longest = -1;
    for (int i = 0; i < list->entryCount; ++i)
        if (longest < 0 || std::strlen(list->entries[i].displayName) > std::strlen(list->entries[longest].displayName))
            longest = i;
    if (longest < 0) return -1;
    g_longestMap = list->entries[longest].displayName;
    BattleLineup *lineup = BattleSetup_EditLineup();
    for (int r = 0; r < 8; ++r) {
        LineupSlot &slot = lineup->slots[r];
        slot.kind = r == 0 ? LINEUP_HUMAN : LINEUP_COMPUTER;
        Text_Copy(slot.name, sizeof slot.name, r == 0 ? kPlayer : "");
        slot.side = g_longestSideIndex;
        slot.team = 4;
    }
    return 0;
}
void FrameSetup(AppContext *app) { BattleSetup_Frame(app, 1.0f / 60); }
// The search for the longest map: its first word.
std::string LongestMapWord() { return g_longestMap.substr(0, g_longestMap.find(' ')); }
// The second view: the list sorted by "Fewest players", the longest sort
// label, and narrowed by a search to the map with the longest name.
bool TurnSetup(AppContext *app, int, const std::vector<drawntext::Drawn> &lines)
{
    if (!ClickText(app, FrameSetup, lines, "Name, A to Z") || !ClickText(app, FrameSetup, lines, "Name, A to Z"))
        return false;
    Text_Copy(app->text, sizeof app->text, LongestMapWord().c_str());
    app->textLen = int(std::strlen(app->text));
    FrameSetup(app);
    app->text[0] = '\0';
    app->textLen = 0;
    return BattleSetup_GetMapList()->filter.sortOrder == 2;
}

void FrameKeys(AppContext *app) { KeyScreen_Frame(app); }
const char *const kKeyPages[] = {"Orders", "Select", "Weapons", "Camera", "Bookmarks", "Game", "Building"};
// Each further view: the next page's tab clicked.
bool TurnKeys(AppContext *app, int view, const std::vector<drawntext::Drawn> &lines)
{
    return ClickText(app, FrameKeys, lines, kKeyPages[view]) && KeyScreen_Page() == view;
}

int OpenSaves(AppContext *) { return SaveBrowser_Open(SAVE_BROWSER_SAVE); }
void FrameSaves(AppContext *app)
{
    // The player types a save's name in the first frame.
    Text_Copy(app->text, sizeof app->text, g_frame == 0 ? kSaveName : "");
    app->textLen = int(std::strlen(app->text));
    SaveBrowser_Frame(app);
    app->text[0] = '\0';
    app->textLen = 0;
}

int OpenBriefing(AppContext *) { return Briefing_Open("Chapter 1", "The ford of the hollow road", g_briefing.c_str()); }
void FrameBriefing(AppContext *) { Briefing_Frame(-1, -1, 0, 0); }

int OpenInfo(AppContext *)
{
    Lineup_SetDefaults(&g_world->lineup);
    Text_Copy(g_world->mapName, sizeof g_world->mapName, g_longestMap.c_str());
    return GameInfo_Open(g_world);
}
void FrameInfo(AppContext *app) { GameInfo_Frame(app); }

int OpenOptions(AppContext *app) { return Options_Init(app); }
void FrameOptions(AppContext *app) { Options_Frame(app, 1.0f / 60); }
const char *const kOptionTabs[] = {"Interface", "Music", "Sound", "Visual"};
// Each further view: the next tab's caption clicked.
bool TurnOptions(AppContext *app, int view, const std::vector<drawntext::Drawn> &lines)
{
    return ClickText(app, FrameOptions, lines, kOptionTabs[view]) && Options_CurrentTab() == view;
}

void FrameSelectGame(AppContext *app) { SelectGame_Frame(app, 1.0f / 60); }

// A won skirmish of eight seats with figures of a long battle; the local
// seat won.
char g_victoryGui[128];
int OpenEnd(AppContext *app)
{
    Lineup_SetDefaults(&g_world->lineup);
    for (int n = 0; n < 8; ++n) {
        LineupSlot &slot = g_world->lineup.slots[n];
        slot.kind = n == 0 ? LINEUP_HUMAN : LINEUP_COMPUTER;
        Text_Copy(slot.name, sizeof slot.name, n == 0 ? kPlayer : "Computer");
        g_world->seatTallies[n + 1] = {999, 9999, 9999, 999999, n == 0 ? 0 : 1, 9 * 216000 + 59 * 3600 + 59 * 60};
    }
    g_world->outcome = 1;
    g_world->winnerTeam = 0;
    Units_SetLocalPlayer(1);
    const int opened = EndScreen_Open(app, g_world);
    Text_Copy(g_victoryGui, sizeof g_victoryGui, EndScreen_DialogPath());  // the side's own victory dialog
    return opened;
}
void FrameEnd(AppContext *app)
{
    SDL_FillRect(UI_GetCanvasSurface(), nullptr, 0);  // where the battle was drawn
    EndScreen_Frame(app, g_world);
}

struct ScreenCase {
    const char *name;
    const char *gui;  // the dialog whose widgets box the texts
    bool frontEnd;    // drawn on the 640 x 480 canvas at any window size
    int (*open)(AppContext *);
    Frame frame;
    void (*close)();
    int views;  // the views checked, one after another
    // Goes from the last view to this one through the screen's own input.
    bool (*turn)(AppContext *, int view, const std::vector<drawntext::Drawn> &lines);
    // Texts a player must see in the view (of the sample data).
    std::vector<std::string> (*shown)(int view);
};

// The skirmish setup comes first: it finds the longest map name that Game
// Information shows.
const ScreenCase kScreens[] = {
    {"skirmish setup (rows, map list, filter line)", "data/guis/battlemenusingle.gui", true, OpenSetup, FrameSetup,
     BattleSetup_Close, 2, TurnSetup,
     [](int view) {
         if (view == 0) return std::vector<std::string>{kPlayer, g_longestSide, "Team 4", "Search maps _", "Name, A to Z"};
         return std::vector<std::string>{kPlayer, g_longestMap, LongestMapWord() + "_", "Fewest players"};
     }},
    {"key screen (tabs, headings, rows)", "data/guis/diplomacy.gui", false, [](AppContext *) { return KeyScreen_Open(); },
     FrameKeys, KeyScreen_Close, 7, TurnKeys,
     [](int) { return std::vector<std::string>(std::begin(kKeyPages), std::end(kKeyPages)); }},
    {"save browser", "data/guis/savegame.gui", false, OpenSaves, FrameSaves, SaveBrowser_Close, 1, nullptr,
     [](int) { return std::vector<std::string>{std::string(kSaveName) + "_"}; }},
    {"briefing", "data/guis/briefing.gui", false, OpenBriefing, FrameBriefing, Briefing_Close, 1, nullptr,
     [](int) { return std::vector<std::string>{"Chapter 1", "The ford of the hollow road"}; }},
    {"game information (the map's name)", "data/guis/gameinformation.gui", false, OpenInfo, FrameInfo, GameInfo_Close, 1,
     nullptr, [](int) { return std::vector<std::string>{g_longestMap}; }},
    {"options (tabs, slider names, help line)", "data/guis/options.gui", false, OpenOptions, FrameOptions, Options_Close,
     4, TurnOptions,
     [](int view) {
         static const char *const kSliders[] = {"Keys of the battle", "Music volume", "Sound volume",
                                                "The size of the battle screen"};
         return std::vector<std::string>{"Interface", "Music", "Sound", "Visual", "Cancel", "Ok", kSliders[view]};
     }},
    // No game chosen: the fields are empty and their names stand beside them.
    {"select game (no game chosen)", "data/guis/selectgame.gui", true, SelectGame_Init, FrameSelectGame,
     SelectGame_Close, 1, nullptr,
     [](int) { return std::vector<std::string>{"Game:", "Map:", "Monarch:", "Players:", "Pyrran:", "Player"}; }},
    {"end screen (eight rows, the winner)", g_victoryGui, true, OpenEnd, FrameEnd, EndScreen_Close, 1, nullptr,
     [](int) {
         return std::vector<std::string>{"Victory", std::string(kPlayer) + " wins", "Player", "Built", "Kills", "Losses",
                                         "Time", "Score", "999999", "09:59:59"};
     }},
};

// Field names a player must never read as text.
const char *const kNeverShown[] = {"MapName", "MonarchDeath", "NumPlayers", "ScriptedStatus", "GameStatus"};

// The faults of one view as the frame drew it.
std::vector<std::string> ViewFaults(const ScreenCase &c, int view, const std::string &where,
                                    const std::vector<drawntext::Drawn> &lines, int w, int h)
{
    std::vector<std::string> faults;
    for (const std::string &text : c.shown(view))
        if (std::none_of(lines.begin(), lines.end(), [&text](const drawntext::Drawn &d) { return d.text == text; }))
            faults.push_back(where + "\"" + text + "\" is not drawn");
    for (const char *text : kNeverShown)
        if (std::any_of(lines.begin(), lines.end(), [text](const drawntext::Drawn &d) { return d.text == text; }))
            faults.push_back(where + "the field name \"" + text + "\" is drawn");
    // The dialog as the screen centres it, for its boxes and its panel.
    GUIDialog dialog{};
    GUIRuntime *boxes = nullptr;
    if (GUIRuntime_Open(&dialog, c.gui, &boxes) != 0) return {where + c.gui + " does not open"};
    int ox = 0, oy = 0;
    GUIDialog_CentreIn(&dialog, 0, 0, w, h, &ox, &oy);
    GUIRuntime_SetOrigin(boxes, ox, oy);
    if (std::string(c.gui) == "data/guis/diplomacy.gui")
        for (int i = 0; i < dialog.count; ++i)
            if (!Text_EqualNoCase(dialog.widgets[i].name, "Ok") && !Text_EqualNoCase(dialog.widgets[i].name, "Cancel"))
                GUIRuntime_SetVisible(boxes, i, 0);
    const std::vector<std::string> found = drawntext::Faults(where, lines, boxes, drawntext::PanelOf(boxes), {0, 0, w, h});
    faults.insert(faults.end(), found.begin(), found.end());
    GUIRuntime_Free(boxes);
    GUIDialog_Free(&dialog);
    return faults;
}

std::vector<std::string> ScreenFaults(const ScreenCase &c, AppContext *app, int screenW, int screenH)
{
    if (c.frontEnd && screenW != 640) return {};  // the same canvas as at 640 x 480
    const int w = c.frontEnd ? 640 : screenW, h = c.frontEnd ? 480 : screenH;
    const std::string at = std::string(c.name) + " at " + std::to_string(screenW) + "x" + std::to_string(screenH);
    if (UI_SetCanvasSize(app, w, h) != 0) return {at + ": no canvas"};
    app->windowW = app->canvasW = w, app->windowH = app->canvasH = h;
    if (c.open(app) != 0) return {at + ": does not open"};
    std::vector<std::string> faults;
    std::vector<drawntext::Drawn> lines;
    for (int view = 0; view < c.views; ++view) {
        const std::string where = at + (c.views > 1 ? ", view " + std::to_string(view + 1) : "") + ": ";
        drawntext::Recorder drawn;
        if (view > 0 && !c.turn(app, view, lines)) {
            faults.push_back(where + "the screen did not turn to it");
            break;
        }
        g_frame = 0;
        c.frame(app);
        drawn.Clear();
        g_frame = 1;
        c.frame(app);  // the second frame: what stays on the screen
        lines = drawn.lines;
        const std::vector<std::string> found = ViewFaults(c, view, where, lines, w, h);
        faults.insert(faults.end(), found.begin(), found.end());
    }
    c.close();
    return faults;
}

std::map<std::string, int> g_options;

TEST(DemoScreenText, EveryScreenDrawsItsTextCleanlyAtBothScreenSizes)
{
    KitFileList files;
    std::string err;
    ASSERT_EQ(KitDemo_Files(files, "", &err), 0) << err;
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(UI_Init(), 0);
    Sides_Load();
    static const GameOptionsCalls options = {
        [](const char *key, int def) { return g_options.count(key) ? g_options[key] : def; },
        [](const char *key, int value) { g_options[key] = value; }, [] { return 0; }};
    GameOptions_SetCalls(&options);
    TempDir saves;
    static std::string folder;
    folder = saves.path() + "/";
    SaveList_SetFolderSource([] { return folder.c_str(); });

    for (int side = 0; side < Sides_GetCount(); ++side) {
        char name[64];
        Sides_GetDisplayName(side, name, sizeof name);
        if (Sides_IsPlayable(side) && std::strlen(name) > g_longestSide.size()) g_longestSide = name, g_longestSideIndex = side;
    }
    // Every chapter's briefing, as the mission reads it.
    std::vector<std::string> briefings;
    for (int chapter = 1; chapter <= KIT_BOOK_CHAPTERS; ++chapter) {
        char text[4096];
        ASSERT_EQ(Briefing_ReadText(("hollows" + std::to_string(chapter)).c_str(), text, sizeof text), 1) << chapter;
        briefings.push_back(text);
    }
    g_world = static_cast<GameWorld *>(Mem_Calloc(1, sizeof(GameWorld)));

    AppContext app{};
    app.windowW = 640, app.windowH = 480;
    app.focused = 1;
    std::vector<std::string> faults;
    for (const ScreenCase &c : kScreens)
        for (size_t b = 0; b < (c.open == OpenBriefing ? briefings.size() : 1); ++b) {
            g_briefing = briefings[b];
            for (const auto &size : {std::pair{640, 480}, std::pair{1280, 1024}}) {
                std::vector<std::string> found = ScreenFaults(c, &app, size.first, size.second);
                faults.insert(faults.end(), found.begin(), found.end());
            }
        }
    Mem_Free(g_world);
    g_world = nullptr;
    SaveList_SetFolderSource(nullptr);
    GameOptions_SetCalls(nullptr);
    World_Destroy(nullptr);
    UI_Shutdown();
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults in the screens' own text:\n" << drawntext::List(faults);
}

}  // namespace
