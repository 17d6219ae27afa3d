// The skirmish lobby over the demo's maps and dialog: the team rule, the
// unit limit, the stored options, row clicks, start-marker pins and the
// command-line autostart, the map kept after a battle and a damaged map
// pack named on the screen.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/canvas.h"
#include "datakit/pxa.h"
#include "datakit/gui.h"
#include "datakit/pictures_demo.h"
#include "datakit/skirmish_kit.h"
#include "datakit/world_demo.h"
#include "screens/battle_setup.h"
#include "screens/save_browser.h"
#include "battle/save_list.h"
#include "datakit/frontend_kit.h"
#include "datakit/gui_demo.h"
#include "support/pixels.h"
#include "support/tempdir.h"
#include "data/vfs.h"
#include "datakit/game_folder.h"
#include "datakit/qar_writer.h"
#include "screens/map_list.h"
#include "support/app_input.h"
#include "support/mount_game.h"
#include "world/lineup.h"
#include "world/sides.h"
#include "world/world.h"

#include "drawn_text.h"

namespace {

std::map<std::string, int> g_store;
int g_saves;
int StoreGet(const char *key, int def)
{
    auto it = g_store.find(key);
    return it == g_store.end() ? def : it->second;
}
void StoreSet(const char *key, int value) { g_store[key] = value; }
int StoreSave() { return ++g_saves, 0; }

class BattleSetup : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("setup test", 0, 0, 640, 480, 0);
        app.windowW = app.canvasW = 640;
        app.windowH = app.canvasH = 480;
        KitFileList files;
        KitDemo_AddPictures(files, "");
        KitDemo_AddWorld(files, "");
        KitSkirmish_AddDemo(files);
        AddFiles(files);
        game = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game->ok());
        ASSERT_EQ(UI_Init(), 0);
        Sides_Load();
        g_store.clear();
        static const GameOptionsCalls calls = {StoreGet, StoreSet, StoreSave};
        GameOptions_SetCalls(&calls);
    }
    virtual void AddFiles(KitFileList &) {}
    void TearDown() override
    {
        BattleSetup_Close();
        World_Destroy(nullptr);
        GameOptions_SetCalls(nullptr);
        UI_Shutdown();
        game.reset();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    int Open()
    {
        testing::internal::CaptureStderr();
        const int r = BattleSetup_Init(&app);
        log = testing::internal::GetCapturedStderr();
        return r;
    }
    ScreenId Frame()
    {
        testing::internal::CaptureStderr();
        const ScreenId next = BattleSetup_Frame(&app, 1.0f / 60);
        log = testing::internal::GetCapturedStderr();
        return next;
    }
    // The list entry of the map of that file name, or -1.
    static int EntryNamed(const char *mapName)
    {
        const MapList *list = BattleSetup_GetMapList();
        for (int i = 0; i < list->entryCount; ++i)
            if (std::string(list->entries[i].mapName) == mapName) return i;
        return -1;
    }
    // The index of the n-th widget of that name in the lobby's dialog.
    static int WidgetIndex(const char *name, int nth = 0)
    {
        const KitGuiDialog d = KitSkirmish_SetupDialog();
        for (size_t i = 0; i < d.widgets.size(); ++i)
            if (d.widgets[i].name == name && nth-- == 0) return int(i);
        return -1;
    }
    SDL_Window *window = nullptr;
    AppContext app{};
    std::unique_ptr<MountedGame> game;
    std::string log;
};

TEST_F(BattleSetup, OpensOnTheFirstMapByName)
{
    ASSERT_EQ(Open(), 0);
    EXPECT_NE(log.find("BattleSetup: found 6 maps"), std::string::npos) << log;
    EXPECT_EQ(BattleSetup_SelectedEntry(), 0);
    EXPECT_STREQ(BattleSetup_GetLineup()->mapName, "cinder ring");  // the file listing is in lower case
    EXPECT_EQ(Frame(), SCREEN_SKIRMISH_LOBBY);
}

TEST_F(BattleSetup, OneTeamForEveryoneRefusesToStart)
{
    ASSERT_EQ(Open(), 0);
    BattleLineup *lineup = BattleSetup_EditLineup();
    lineup->slots[0].team = 1;
    lineup->slots[1].team = 1;
    BattleSetup_HandleClick("Play", -1, 0);
    EXPECT_EQ(Frame(), SCREEN_SKIRMISH_LOBBY);
    EXPECT_EQ(World_Get(), nullptr);
    lineup->slots[1].team = 0;
    BattleSetup_HandleClick("Play", -1, 0);
    EXPECT_EQ(Frame(), SCREEN_LOADING);
    ASSERT_NE(World_Get(), nullptr);
    EXPECT_STREQ(World_Get()->mapName, "cinder ring");
    EXPECT_STREQ(World_Get()->terrainWorldName, "selvane");
}

TEST_F(BattleSetup, UnitLimitFollowsTheTrackToTheNearestHundred)
{
    ASSERT_EQ(Open(), 0);
    const KitGuiDialog d = KitSkirmish_SetupDialog();
    const KitGuiWidget &track = d.widgets[size_t(WidgetIndex("MaxUnits"))];
    const KitGuiWidget &thumb = d.widgets[size_t(WidgetIndex("sbutton"))];
    const int left = track.x + thumb.w / 2, range = track.w - thumb.w;
    EXPECT_EQ(BattleSetup_UnitLimitAt(left - 50), 200);
    EXPECT_EQ(BattleSetup_UnitLimitAt(track.x + track.w + 50), 2000);
    // 49/1800 and 50/1800 of the range, for a range that divides evenly.
    ASSERT_EQ(range % 18, 0) << range;
    EXPECT_EQ(BattleSetup_UnitLimitAt(left + range * 49 / 1800), 200);
    EXPECT_EQ(BattleSetup_UnitLimitAt(left + range * 50 / 1800 + (range * 50 % 1800 ? 1 : 0)), 300);
    EXPECT_EQ(BattleSetup_UnitLimitThumbX(200), track.x);
    EXPECT_EQ(BattleSetup_UnitLimitThumbX(2000), track.x + range);
    BattleSetup_HandleClick("incbutton", WidgetIndex("incbutton"), 0);
    EXPECT_EQ(BattleSetup_GetLineup()->unitLimit, 2000);
    BattleSetup_HandleClick("decbutton", WidgetIndex("decbutton"), 0);
    EXPECT_EQ(BattleSetup_GetLineup()->unitLimit, 1900);
}

TEST_F(BattleSetup, StoredOptionsLoadInvertedAndClamped)
{
    struct Case {
        const char *key;
        int value;
        int32_t BattleLineup::*field;
        int expected;
    } cases[] = {
        {"MappingOn", 0, &BattleLineup::noMapping, 1},
        {"MappingOn", 1, &BattleLineup::noMapping, 0},
        {"MonarchDeath", 0, &BattleLineup::noMonarchDeath, 1},
        {"LosOn", 0, &BattleLineup::lineOfSight, 0},
        {"FavoriteUnitsPerPlayer", 5000, &BattleLineup::unitLimit, 2000},
        {"FavoriteUnitsPerPlayer", 50, &BattleLineup::unitLimit, 200},
    };
    for (const Case &c : cases) {
        g_store.clear();
        g_store[std::string("Skirmish_GameOptions.") + c.key] = c.value;
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        GameOptions_Load(&lineup, "Skirmish_GameOptions", 1);
        EXPECT_EQ(lineup.*c.field, c.expected) << c.key << "=" << c.value;
    }
    // Saved in the stored sense, read back the same.
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    lineup.noMapping = 1;
    lineup.slots[0].side = 3;
    GameOptions_Save(&lineup, "Netgame_GameOptions", 0);
    EXPECT_EQ(g_store["Netgame_GameOptions.MappingOn"], 0);
    EXPECT_EQ(g_store.count("Netgame_GameOptions.Side"), 0u);
    GameOptions_Save(&lineup, "Skirmish_GameOptions", 1);
    BattleLineup back;
    Lineup_SetDefaults(&back);
    GameOptions_Load(&back, "Skirmish_GameOptions", 1);
    EXPECT_EQ(back.noMapping, 1);
    EXPECT_EQ(back.slots[0].side, 3);
    // A side that is no playable side keeps the current one.
    g_store["Skirmish_GameOptions.Side"] = 12;
    GameOptions_Load(&back, "Skirmish_GameOptions", 1);
    EXPECT_EQ(back.slots[0].side, 3);
}

TEST_F(BattleSetup, RowClicksAddComputersAndCycleTeams)
{
    ASSERT_EQ(Open(), 0);
    const BattleLineup before = *BattleSetup_GetLineup();
    BattleSetup_HandleClick("PlayerName", WidgetIndex("PlayerName", 0), 0);
    EXPECT_EQ(BattleSetup_GetLineup()->slots[0].kind, before.slots[0].kind);
    BattleSetup_HandleClick("PlayerName", WidgetIndex("PlayerName", 3), 0);
    EXPECT_EQ(BattleSetup_GetLineup()->slots[3].kind, LINEUP_COMPUTER);
    EXPECT_STREQ(BattleSetup_GetLineup()->slots[3].name, BattleSetup_ComputerName(3));
    std::vector<int> teams;
    for (int i = 0; i < 5; ++i) {
        BattleSetup_HandleClick("PlayerTeam", WidgetIndex("PlayerTeam", 3), 0);
        teams.push_back(BattleSetup_GetLineup()->slots[3].team);
    }
    EXPECT_EQ(teams, (std::vector<int>{1, 2, 3, 4, 0}));
    BattleSetup_HandleClick("PlayerSide", WidgetIndex("PlayerSide", 3), 0);
    EXPECT_EQ(BattleSetup_GetLineup()->slots[3].side, 1);
    BattleSetup_HandleClick("PlayerName", WidgetIndex("PlayerName", 3), 0);
    EXPECT_EQ(BattleSetup_GetLineup()->slots[3].kind, LINEUP_EMPTY);
    EXPECT_STREQ(BattleSetup_GetLineup()->slots[3].name, "");
    // Seats that join wear colours no other seat wears, whatever colour
    // their empty row last held.
    for (int row = 2; row < 5; ++row) BattleSetup_EditLineup()->slots[row].colour = BattleSetup_GetLineup()->slots[1].colour;
    for (int row = 2; row < 5; ++row) BattleSetup_HandleClick("PlayerName", WidgetIndex("PlayerName", row), 0);
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b)
            EXPECT_NE(BattleSetup_GetLineup()->slots[a].colour, BattleSetup_GetLineup()->slots[b].colour) << a << " " << b;
    // Option rows flip their flag, the inserted one too.
    BattleSetup_HandleClick("Remastered", -1, 0);
    EXPECT_EQ(BattleSetup_GetLineup()->battlefieldRules, 1);
}

TEST_F(BattleSetup, SelectingASmallerMapDropsStalePins)
{
    ASSERT_EQ(Open(), 0);
    const int greenvale = EntryNamed("greenvale");
    ASSERT_GE(greenvale, 0);
    BattleSetup_EditLineup()->slots[1].startPosition = 4;
    BattleSetup_SelectMap(greenvale);
    EXPECT_EQ(BattleSetup_GetLineup()->slots[1].startPosition, 0);
    // Clicking a marker pins the local seat there; clicking it again frees it.
    BattleSetup_StartMarkerRelease(1, 1);
    EXPECT_EQ(BattleSetup_GetLineup()->slots[0].startPosition, 2);
    BattleSetup_StartMarkerRelease(1, 1);
    EXPECT_EQ(BattleSetup_GetLineup()->slots[0].startPosition, 0);
    // Dragging the dealt marker of seat 2 pins it at the other one.
    BattleSetup_StartMarkerRelease(1, 0);
    EXPECT_EQ(BattleSetup_GetLineup()->slots[1].startPosition, 1);
}

// After a battle the setup opens again on the map the player chose.
TEST_F(BattleSetup, OpensAgainOnTheChosenMap)
{
    ASSERT_EQ(Open(), 0);
    const int greenvale = EntryNamed("greenvale");
    ASSERT_GT(greenvale, 0);
    BattleSetup_SelectMap(greenvale);
    BattleSetup_Close();
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(BattleSetup_SelectedEntry(), greenvale);
    EXPECT_STREQ(BattleSetup_GetLineup()->mapName, "greenvale");
}

// The map list's arrows, clicked with the pointer: "incbutton" above the
// list steps it up one row, "decbutton" below it down one row.
class BattleSetupLongList : public BattleSetup {
protected:
    void AddFiles(KitFileList &files) override
    {
        for (const char *name : {"zz one", "zz two", "zz three", "zz four"})
            KitSkirmish_AddProbeMap(files, KitSkirmish_ProbeMaps()[0], name);
    }
    // A press and a release on the widget's centre, a frame each.
    void ClickOn(int index)
    {
        const KitGuiWidget w = KitSkirmish_SetupDialog().widgets[size_t(index)];
        for (bool down : {true, false}) {
            TestInput_SetFrame(&app, window, w.x + w.w / 2, w.y + w.h / 2, down, false);
            Frame();
        }
    }
    // The map name drawn in the list's top row, after a quiet frame.
    std::string TopRow()
    {
        drawntext::Recorder drawn;
        TestInput_SetFrame(&app, window, 0, 0, false, false);
        Frame();
        const KitGuiWidget list = KitSkirmish_SetupDialog().widgets[size_t(WidgetIndex("MapList"))];
        for (const drawntext::Drawn &d : drawn.lines)
            if (d.ink.x == list.x + 6 && d.ink.y >= list.y && d.ink.y < list.y + 22) return d.text;
        return "(none)";
    }
    static std::string Shown(int row)
    {
        const MapList *list = BattleSetup_GetMapList();
        return row < list->visibleCount ? list->entries[list->visible[row]].displayName : "(past the end)";
    }
};

TEST_F(BattleSetupLongList, ArrowsStepTheListOneRow)
{
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(BattleSetup_GetMapList()->visibleCount, 10);
    const int up = WidgetIndex("incbutton", 1), down = WidgetIndex("decbutton", 1);
    const KitGuiDialog d = KitSkirmish_SetupDialog();
    ASSERT_GT(d.widgets[size_t(down)].y, d.widgets[size_t(up)].y);
    EXPECT_EQ(TopRow(), Shown(0));
    ClickOn(down);
    EXPECT_EQ(TopRow(), Shown(1));
    ClickOn(down);
    EXPECT_EQ(TopRow(), Shown(2));
    ClickOn(up);
    EXPECT_EQ(TopRow(), Shown(1));
    ClickOn(up);
    ClickOn(up);
    EXPECT_EQ(TopRow(), Shown(0));
}

// The Load button opens the browser over the lobby, and the lobby's dialog
// stays in sight around it: the margin and the Back button beside the
// browser show what the lobby showed before it opened.
class BattleSetupLoad : public BattleSetup {
protected:
    void AddFiles(KitFileList &files) override
    {
        KitDemo_AddDialogs(files, "");
        KitFront_Add(files, 7);
    }
    void SetUp() override
    {
        BattleSetup::SetUp();
        folder = saves.path() + "/";
        std::ofstream(folder + "Torn.qvsave") << "not a save";
        SaveList_SetFolderSource([] { return folder.c_str(); });
    }
    void TearDown() override
    {
        BattleSetup::TearDown();
        SaveList_SetFolderSource(nullptr);
    }
    // The canvas pixels of a rectangle, row by row.
    static std::vector<Rgba> Pixels(int x0, int y0, int w, int h)
    {
        std::vector<Rgba> out;
        const SDL_Surface *canvas = UI_GetCanvasSurface();
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) out.push_back(PixelAt(canvas, x, y));
        return out;
    }
    TempDir saves;
    static inline std::string folder;
};

TEST_F(BattleSetupLoad, TheLobbyStaysDrawnUnderItsLoadBrowser)
{
    ASSERT_EQ(Open(), 0);
    const KitGuiWidget load = KitSkirmish_SetupDialog().widgets[size_t(WidgetIndex("LoadSkirmish"))];
    const int lx = load.x + load.w / 2, ly = load.y + load.h / 2;
    TestInput_SetFrame(&app, window, lx, ly, true, false);
    Frame();
    // Left of the browser's panel: the margin, and the Back button below.
    const KitGuiDialog browser = KitFront_BrowserDialog(false);
    const int left = (640 - browser.root.w) / 2;
    ASSERT_GT(left, 60);
    const std::vector<Rgba> margin = Pixels(0, 0, 60, 480), back = Pixels(0, 410, left, 70);
    TestInput_SetFrame(&app, window, lx, ly, false, false);
    EXPECT_EQ(Frame(), SCREEN_SKIRMISH_LOBBY);
    ASSERT_TRUE(SaveBrowser_IsOpen());
    TestInput_SetFrame(&app, window, lx, ly, false, false);
    EXPECT_EQ(Frame(), SCREEN_SKIRMISH_LOBBY);  // the browser's first frame
    ASSERT_TRUE(SaveBrowser_IsOpen());
    EXPECT_EQ(SaveBrowser_Count(), 1);
    EXPECT_TRUE(Pixels(0, 0, 60, 480) == margin) << "the lobby's margin is gone under the browser";
    EXPECT_TRUE(Pixels(0, 410, left, 70) == back) << "the lobby's Back button is gone under the browser";
    // The browser is drawn over it: its list area's colour at its middle.
    int x, y, w, h;
    ASSERT_GT(SaveBrowser_ListRect(&x, &y, &w, &h), 0);
    EXPECT_NE(PixelAt(UI_GetCanvasSurface(), x + w / 2, y + h - 2), PixelAt(UI_GetCanvasSurface(), 5, 5));
}

// A map pack that cannot be read is named, with why, in the setup's help
// line, and the sentence stays on the screen and off the other texts.
class BattleSetupBrokenPack : public BattleSetup {
    void AddFiles(KitFileList &files) override { files_ = files; }

protected:
    void SetUp() override
    {
        BattleSetup::SetUp();
        if (HasFatalFailure()) return;
        game.reset();
        KitGameFolder layout;
        layout.archives.push_back({"data.qar", KitQar_FromFiles(files_, KIT_QAR_RAW), {}, {}});
        KitArchive broken;
        broken.name = "Northern Marches.qmp";
        broken.rawFile = {'Q', 'A', 'R', 0, 1, 2};  // cut off after its first bytes
        layout.received.push_back(broken);
        game = std::make_unique<MountedGame>(MountedGame::Layout{}, layout);
        ASSERT_TRUE(game->ok());
    }
    KitFileList files_;
};

TEST_F(BattleSetupBrokenPack, SaysWhichMapPackWasLeftOut)
{
    ASSERT_EQ(VFS_SkippedMapPackCount(), 1);
    ASSERT_EQ(Open(), 0);
    drawntext::Recorder drawn;
    Frame();
    std::string said;
    for (const drawntext::Drawn &d : drawn.lines)
        if (said.empty() ? d.text.rfind("The map pack", 0) == 0 : said.back() != '.')
            said += (said.empty() ? "" : " ") + d.text;
    EXPECT_EQ(said, VFS_SkippedMapPack(0));
    EXPECT_NE(said.find("Northern Marches.qmp"), std::string::npos) << said;
    const std::vector<std::string> faults = drawntext::Faults("setup: ", drawn.lines, nullptr, {}, {0, 0, 640, 480});
    EXPECT_TRUE(faults.empty()) << drawntext::List(faults);
}

TEST_F(BattleSetup, AutostartFindsMapsByFileOrShownName)
{
    struct Case {
        const char *map;
        int seedGiven;
        const char *expectMap;  // nullptr: fails
    } cases[] = {
        {"MIRROW FEN", 1, "mirrow fen"},
        {"Twin Fords", 0, "twinfords"},
        {nullptr, 0, "cinder ring"},
        {"nosuch", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map ? c.map : "(none)");
        BattleSetup_SetAutostart(c.map, c.seedGiven, 77, 0);
        BattleSetup_ArmAutostart();
        ASSERT_EQ(Open(), 0);
        const ScreenId next = Frame();
        if (c.expectMap) {
            EXPECT_EQ(next, SCREEN_LOADING);
            ASSERT_NE(World_Get(), nullptr);
            EXPECT_STREQ(World_Get()->mapName, c.expectMap);
            EXPECT_EQ(World_Get()->lineup.seed, c.seedGiven ? 77u : 0u);
            EXPECT_EQ(World_Get()->lineup.lineOfSight, 0);
            EXPECT_EQ(BattleSetup_AutostartFailed(), 0);
        } else {
            EXPECT_EQ(next, SCREEN_SKIRMISH_LOBBY);
            EXPECT_NE(log.find("BattleSetup: no map named \"nosuch\""), std::string::npos) << log;
            EXPECT_NE(log.find("BattleSetup: autostart could not begin a skirmish (6 maps)"), std::string::npos) << log;
            EXPECT_EQ(BattleSetup_AutostartFailed(), 1);
        }
        BattleSetup_Close();
        World_Destroy(nullptr);
    }
}

}  // namespace

namespace {

// Logo art of the kit sides' name ("teamlogos"): frame n of a sequence is
// (20 + n) pixels wide, so the size tells which frame became which colour.
KitPxaSequence Logos(const char *name, int frames)
{
    KitPxaSequence sequence{name, {}};
    for (int n = 0; n < frames; ++n) sequence.frames.push_back(Kit_GuiBoxFrame(20 + n, 16, uint8_t(40 + n), 200));
    return sequence;
}

class BattleSetupLogos : public BattleSetup {
protected:
    void AddFiles(KitFileList &files) override
    {
        // SEL by its sequence name, GVD (whose "GVDteam" is missing) by its
        // index in a 12-frame sequence, OBR with three frames, IXT with none.
        files.push_back({"data/anims/teamlogos.pxa",
                         Kit_WritePxa({Logos("SELteam", 10), Logos("other", 12), Logos("OBRteam", 3)})});
    }
};

uint32_t CanvasRgb(int x, int y)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    uint32_t pixel = 0;
    std::memcpy(&pixel, static_cast<uint8_t *>(canvas->pixels) + y * canvas->pitch + x * canvas->format->BytesPerPixel,
                canvas->format->BytesPerPixel);
    uint8_t r, g, b;
    SDL_GetRGB(pixel, canvas->format, &r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

}  // namespace

TEST_F(BattleSetupLogos, EachSideAndColourTakesItsFrame)
{
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(log.find("no team logo art"), std::string::npos) << log;
    struct Case {
        int side, colour, width;  // 0: no picture
    } cases[] = {{0, 0, 20}, {0, 9, 29}, {1, 0, 22}, {1, 9, 31}, {2, 2, 22}, {2, 3, 0}, {3, 0, 0}, {16, 0, 0}};
    for (const Case &c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(BattleSetup_TeamLogoSize(c.side, c.colour, &w, &h), c.width ? 1 : 0) << c.side << " " << c.colour;
        if (c.width) {
            EXPECT_EQ(w, c.width) << c.side << " " << c.colour;
            EXPECT_EQ(h, 16);
        }
    }

    // The badge of a side with a logo shows it, of one without the colour.
    BattleLineup *lineup = BattleSetup_EditLineup();
    lineup->slots[0].side = 0;
    lineup->slots[0].colour = 0;
    lineup->slots[1].kind = LINEUP_COMPUTER;
    lineup->slots[1].side = 3;
    lineup->slots[1].colour = 1;
    EXPECT_EQ(Frame(), SCREEN_SKIRMISH_LOBBY);
    const KitGuiDialog d = KitSkirmish_SetupDialog();
    for (int row = 0; row < 2; ++row) {
        const KitGuiWidget &w = d.widgets[size_t(WidgetIndex("PlayerColor", row))];
        const LineupColour &c = Lineup_GetColour(lineup->slots[row].colour);
        const uint32_t square = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
        const uint32_t centre = CanvasRgb(w.x + w.w / 2, w.y + w.h / 2);
        if (row == 0) {
            EXPECT_NE(centre, square);
        } else {
            EXPECT_EQ(centre, square);
        }
    }
}

TEST_F(BattleSetup, MissingLogoArtLeavesTheColourSquares)
{
    ASSERT_EQ(Open(), 0);
    EXPECT_NE(log.find("BattleSetup: no team logo art (data/anims/teamlogos.pxa)"), std::string::npos) << log;
    EXPECT_EQ(BattleSetup_TeamLogoSize(0, 0, nullptr, nullptr), 0);
}
