// The save and replay browser over saves the engine wrote (a damaged copy
// and one that needs the expansion too): the typed name's cap, quick
// Backspace taps and letters a name cannot hold, the question before a save
// is replaced, double clicks in load and save mode, deleting, the expansion
// gate, a damaged save's reason and missing thumbnail, scrolling 30 saves in
// 6 rows, saves listed in name order, the arrows in each mode, the replay
// browser with no replays; and
// the browser under the in-game menu:
// a load leaves the battle with the save pending, and during replay
// playback saving is refused, loading opens and Restart restarts the replay.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_tick.h"
#include "battle/save_fixture.h"
#include "battle/save_list.h"
#include "datakit/campaign_kit.h"
#include "data/canvas.h"
#include "datakit/frontend_kit.h"
#include "datakit/gui_demo.h"
#include "datakit/pictures_demo.h"
#include "datakit/replay.h"
#include "gui/msgbox.h"
#include "ingame/ingame.h"
#include "ingame/ingame_links.h"
#include "ingame/replay_control.h"
#include "screens/ingame_menu.h"
#include "screens/loading_screen.h"
#include "screens/save_browser.h"
#include "support/app_input.h"
#include "support/tempdir.h"
#include "world/world.h"

#include "drawn_text.h"

namespace {

std::string g_folder;
uint32_t g_now = 1000;
uint32_t Now() { return g_now; }

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

class Browser : public SaveTest {
protected:
    void SetUp() override
    {
        SaveTest::SetUp();
        g_folder = dir.path() + "/";
        SaveList_SetFolderSource([] { return g_folder.c_str(); });
        links = InGame_Links();
        InGameLinks mine = links;
        mine.savesFolder = [] { return g_folder.c_str(); };
        InGame_SetLinks(&mine);
        SaveBrowser_SetClock(Now);
        app.windowW = app.canvasW = 640;
        app.windowH = app.canvasH = 480;
        app.focused = 1;
    }
    void TearDown() override
    {
        SaveBrowser_Close();
        MsgBox_Close();
        SaveBrowser_SetClock(nullptr);
        InGame_SetLinks(&links);
        SaveList_SetFolderSource(nullptr);
        UI_Shutdown();
        SaveTest::TearDown();
    }
    // Saves of a short battle: "Kept" with a thumbnail, a damaged copy, and
    // with `expansion` one whose battle used the Sunwake balance.
    void WriteSaves(bool expansion)
    {
        Build();
        while (World_Get()->skirmishTick < 120) Battle_RunTick();
        std::vector<uint8_t> thumb(16 * 16 * 3, 200);
        BattleSave_SetThumbnail(thumb.data(), 16, 16);
        char err[256];
        ASSERT_EQ(BattleSave_SaveFile((g_folder + "Kept.qvsave").c_str(), err, sizeof err), 0) << err;
            const std::string bytes = ReadWholeFile(g_folder + "Kept.qvsave");
        std::vector<uint8_t> good(bytes.begin(), bytes.end());
        good.resize(good.size() / 2);
        WriteFile(g_folder + "Torn.qvsave", good);
        World_Destroy(nullptr);
        if (expansion) {
            lineup_.sunwakeBalance = 1;
            Build();
            ASSERT_EQ(BattleSave_SaveFile((g_folder + "Sunwake.qvsave").c_str(), err, sizeof err), 0) << err;
            World_Destroy(nullptr);
        }
        MountUi();
    }
    // The map, fonts and dialogs in one archive (one mounted game at a time).
    void MountUi()
    {
        game_.reset();
        KitFileList files = KitBattle_Files();
        SaveTest_AddMap(files);
        KitDemo_AddPictures(files, "");
        KitDemo_AddDialogs(files, "");
        KitFront_Add(files, 7);
        files.insert(files.end(), extraFiles.begin(), extraFiles.end());
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        ASSERT_EQ(UI_Init(), 0);
    }
    int Frame(int x = -1, int y = -1, bool left = false, const char *typed = "", bool enter = false,
              bool backspace = false, int wheel = 0)
    {
        FrameInputRecord &in = app.input;
        std::memcpy(in.previousKeys, in.keys, sizeof in.keys);
        TestInput_Pointer(&app, x, y, left);
        in.keys[SDL_SCANCODE_RETURN] = enter;
        in.keys[SDL_SCANCODE_BACKSPACE] = backspace;
        std::strncpy(app.text, typed, sizeof app.text - 1);
        app.wheel = wheel;
        return SaveBrowser_Frame(&app);
    }
    // Clicks a list row; answers the browser's result on the release.
    int ClickRow(int row)
    {
        int x, y, w, h;
        const int rowH = SaveBrowser_ListRect(&x, &y, &w, &h);
        const int py = y + (row - SaveBrowser_FirstRow()) * rowH + rowH / 2;
        Frame(x + 10, py, true);
        return Frame(x + 10, py, false);
    }
    int IndexOf(const char *name)
    {
        // Found by the typed name the save mode copies, as a player finds it.
        for (int i = 0; i < SaveBrowser_Count(); ++i) {
            ClickRow(i);
            g_now += 1000;
            if (std::string(SaveBrowser_TypedName()) == name) return i;
        }
        return -1;
    }

    // A button's centre on the canvas (the browser centres its dialog).
    static void ButtonCentre(bool save, const char *name, int *cx, int *cy)
    {
        const KitGuiDialog d = KitFront_BrowserDialog(save);
        for (const KitGuiWidget &wd : d.widgets)
            if (wd.name == name) {
                *cx = (640 - d.root.w) / 2 + wd.x + wd.w / 2;
                *cy = (480 - d.root.h) / 2 + wd.y + wd.h / 2;
            }
    }
    // The names a quiet frame draws in the list's rows, top first.
    std::vector<std::string> RowsShown()
    {
        int x, y, w, h;
        const int rowH = SaveBrowser_ListRect(&x, &y, &w, &h);
        std::vector<std::string> rows(static_cast<size_t>(SaveBrowser_VisibleRows()));
        drawntext::Recorder drawn;
        Frame();
        for (const drawntext::Drawn &d : drawn.lines)
            if (d.ink.x == x + 6 && d.ink.y >= y && d.ink.y < y + h) rows[size_t((d.ink.y - y) / rowH)] = d.text;
        return rows;
    }

    TempDir dir;
    InGameLinks links{};
    AppContext app = {};
    KitFileList extraFiles;  // mounted with the dialogs
};

}  // namespace

TEST_F(Browser, TypedNameDoubleClicksAndDeleting)
{
    WriteSaves(false);
    ASSERT_EQ(SaveBrowser_Open(SAVE_BROWSER_SAVE), 0);
    Frame();
    ASSERT_EQ(SaveBrowser_Count(), 2);
    // The first entry's name is typed in; 48 characters at most.
    Frame(-1, -1, false, "", false, true);
    Frame();
    for (int i = 0; i < 8; ++i) Frame(-1, -1, false, "abcdefg");
    EXPECT_EQ(std::strlen(SaveBrowser_TypedName()), 48u);
    // A double click in save mode only selects (and copies the name).
    const int kept = IndexOf("Kept");
    ASSERT_GE(kept, 0);
    g_now += 1000;
    EXPECT_EQ(ClickRow(kept), 0);
    g_now += 100;
    EXPECT_EQ(ClickRow(kept), 0);
    EXPECT_STREQ(SaveBrowser_TypedName(), "Kept");
    EXPECT_TRUE(SaveBrowser_HasThumbnail());
    // Names the file cannot take: empty, then one with a separator.
    for (int i = 0; i < 10; ++i) {
        Frame(-1, -1, false, "", false, true);
        Frame();
    }
    EXPECT_STREQ(SaveBrowser_TypedName(), "");
    Frame();
    Frame(-1, -1, false, "", false, true);  // Backspace on an empty name
    Frame();
    Frame(-1, -1, false, "", true);
    ASSERT_TRUE(MsgBox_IsOpen());
    EXPECT_STREQ(g_MsgBox.message, "Enter a name for the saved game.");
    EXPECT_EQ(Frame(-1, -1, false, "", false), 0);
    EXPECT_EQ(Frame(-1, -1, false, "", true), 0);
    EXPECT_FALSE(MsgBox_IsOpen());
    Frame();
    Frame(-1, -1, false, "a/b");
    Frame(-1, -1, false, "", true);
    ASSERT_TRUE(MsgBox_IsOpen());
    EXPECT_STREQ(g_MsgBox.message,
                 "That name cannot be used for a file. A name may hold the letters A to Z, digits, spaces and "
                 "punctuation other than < > : \" / \\ | ? *, no \"..\", and may not end in a space or a dot.");
    SaveBrowser_Close();

    // Load mode: within 400 ms the second click opens the save, later not.
    ASSERT_EQ(SaveBrowser_Open(SAVE_BROWSER_LOAD), 0);
    Frame();
    int torn = 1 - kept;
    g_now += 1000;
    EXPECT_EQ(ClickRow(kept), 0);
    g_now += 401;
    EXPECT_EQ(ClickRow(kept), 0);
    g_now += 399;
    EXPECT_EQ(ClickRow(kept), SAVE_BROWSER_LOADED);
    BattleSave *save = SaveBrowser_TakeLoadedSave();
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(SaveBrowser_TakeLoadedSave(), nullptr);
    BattleSave_Free(save);
    // The damaged copy: no thumbnail, and its reason when opened.
    g_now += 1000;
    ClickRow(torn);
    EXPECT_FALSE(SaveBrowser_HasThumbnail());
    g_now += 100;
    EXPECT_EQ(ClickRow(torn), 0);
    ASSERT_TRUE(MsgBox_IsOpen());
    EXPECT_STRNE(g_MsgBox.message, "");
    EXPECT_EQ(SaveBrowser_PressKey("Enter"), 0);  // the message closes, the browser stays
    EXPECT_TRUE(SaveBrowser_IsOpen());
    SaveBrowser_Close();
    MsgBox_Close();
    // Deleting the last entry selects the new last; the only one empties the name.
    ASSERT_EQ(SaveBrowser_Open(SAVE_BROWSER_SAVE), 0);
    Frame();
    g_now += 1000;
    ClickRow(1);
    EXPECT_EQ(SaveBrowser_Selected(), 1);
    // The Delete button's centre on the canvas (the dialog is centred).
    const KitGuiDialog d = KitFront_BrowserDialog(true);
    for (const KitGuiWidget &wd : d.widgets)
        if (wd.name == "DeleteGame") {
            const int cx = (640 - d.root.w) / 2 + wd.x + wd.w / 2, cy = (480 - d.root.h) / 2 + wd.y + wd.h / 2;
            Frame(cx, cy, true);
            Frame(cx, cy, false);
            EXPECT_EQ(SaveBrowser_Count(), 1);
            EXPECT_EQ(SaveBrowser_Selected(), 0);
            Frame(cx, cy, true);
            Frame(cx, cy, false);
            EXPECT_EQ(SaveBrowser_Count(), 0);
            EXPECT_EQ(SaveBrowser_Selected(), -1);
            EXPECT_STREQ(SaveBrowser_TypedName(), "");
        }
}

// Save over a listed name: the browser asks first; No leaves the file as it
// was, Yes replaces it. A name of no file saves at once.
TEST_F(Browser, ReplacingASaveIsAskedFirst)
{
    WriteSaves(false);
    Build();
    const std::string kept = g_folder + "Kept.qvsave", before = ReadWholeFile(kept);
    ASSERT_EQ(SaveBrowser_Open(SAVE_BROWSER_SAVE), 0);
    Frame();
    ASSERT_GE(IndexOf("Kept"), 0);
    auto answer = [&](const char *button) {
        const GUIWidget *w = GUIRuntime_GetWidget(g_MsgBox.runtime, MsgBox_WidgetIndex(button));
        EXPECT_NE(w, nullptr) << button;
        if (!w) return -1;
        const int x = g_MsgBox.originX + w->x + w->w / 2, y = g_MsgBox.originY + w->y + w->h / 2;
        Frame(x, y, true);
        return Frame(x, y, false);
    };
    Frame();
    EXPECT_EQ(Frame(-1, -1, false, "", true), 0);
    ASSERT_TRUE(MsgBox_IsOpen());
    EXPECT_STREQ(g_MsgBox.message, "Replace 'Kept'?");
    EXPECT_EQ(g_MsgBox.yesNo, 1);
    EXPECT_EQ(ReadWholeFile(kept), before) << "replaced before the answer";
    EXPECT_EQ(answer("No"), 0);
    EXPECT_FALSE(MsgBox_IsOpen());
    EXPECT_TRUE(SaveBrowser_IsOpen());
    EXPECT_EQ(ReadWholeFile(kept), before) << "No replaced the save";
    Frame();
    EXPECT_EQ(Frame(-1, -1, false, "", true), 0);
    ASSERT_TRUE(MsgBox_IsOpen());
    EXPECT_EQ(answer("Yes"), SAVE_BROWSER_SAVED);
    EXPECT_NE(ReadWholeFile(kept), before) << "Yes kept the old save";
    SaveBrowser_Close();

    ASSERT_EQ(SaveBrowser_Open(SAVE_BROWSER_SAVE), 0);
    Frame();
    for (int i = 0; i < 8; ++i) {
        Frame(-1, -1, false, "", false, true);
        Frame();
    }
    Frame(-1, -1, false, "Fresh");
    EXPECT_EQ(Frame(-1, -1, false, "", true), SAVE_BROWSER_SAVED);
    EXPECT_FALSE(MsgBox_IsOpen());
    EXPECT_FALSE(ReadWholeFile(g_folder + "Fresh.qvsave").empty());
}

// Backspace tapped faster than the frames come (down and up between two
// of them, as the platform reports it: the frame's press, the key not held)
// takes a letter each time; a letter the name cannot hold is left out and
// the help line says which letters a name may hold.
TEST_F(Browser, QuickBackspaceTapsEachCountAndDroppedLettersAreExplained)
{
    WriteSaves(false);
    ASSERT_EQ(SaveBrowser_Open(SAVE_BROWSER_SAVE), 0);
    Frame();
    ASSERT_GE(IndexOf("Kept"), 0);
    for (int i = 0; i < 3; ++i) {
        app.backspacePressed = 1;
        Frame();
        app.backspacePressed = 0;
    }
    EXPECT_STREQ(SaveBrowser_TypedName(), "K");

    const char *const letters = "Only the letters A to Z, digits, spaces and punctuation can be typed.";
    drawntext::Recorder drawn;
    app.textDropped = 1;  // an accented letter typed: the platform left it out
    Frame(-1, -1, false, "x");
    app.textDropped = 0;
    EXPECT_STREQ(SaveBrowser_TypedName(), "Kx");
    EXPECT_NE(drawn.Find(letters), nullptr) << drawn.Joined();
    drawn.Clear();
    Frame();
    EXPECT_NE(drawn.Find(letters), nullptr) << "the line stays until the next key";
    drawn.Clear();
    Frame(-1, -1, false, "y");
    EXPECT_EQ(drawn.Find(letters), nullptr);
}

TEST_F(Browser, TheExpansionGateKeepsTheBrowserOpen)
{
    WriteSaves(true);
    ASSERT_EQ(SaveBrowser_Open(SAVE_BROWSER_LOAD), 0);
    Frame();
    ASSERT_EQ(SaveBrowser_Count(), 3);
    int found = 0;
    for (int i = 0; i < 3; ++i) {
        g_now += 1000;
        ClickRow(i);
        g_now += 100;
        const int r = ClickRow(i);
        if (MsgBox_IsOpen() && std::string(g_MsgBox.message) == "This battle needs the expansion.") {
            EXPECT_EQ(r, 0);
            ++found;
        }
        if (MsgBox_IsOpen()) SaveBrowser_PressKey("Esc");
        if (BattleSave *taken = SaveBrowser_TakeLoadedSave()) BattleSave_Free(taken);
    }
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(SaveBrowser_IsOpen());
}

TEST_F(Browser, ThirtySavesInSixRowsScrollInTwentyFourSteps)
{
    WriteSaves(false);
    const std::string kept = ReadWholeFile(g_folder + "Kept.qvsave");
    for (int i = 0; i < 28; ++i) {
        std::ofstream out(g_folder + "Copy" + std::to_string(i) + ".qvsave", std::ios::binary);
        out << kept;
    }
    ASSERT_EQ(SaveBrowser_Open(SAVE_BROWSER_LOAD), 0);
    Frame();
    ASSERT_EQ(SaveBrowser_Count(), 30);
    EXPECT_EQ(SaveBrowser_VisibleRows(), 6);
    int x, y, w, h;
    SaveBrowser_ListRect(&x, &y, &w, &h);
    // The wheel never passes the last full page nor the first row.
    for (int i = 0; i < 40; ++i) Frame(x + 5, y + 5, false, "", false, false, -1);
    EXPECT_EQ(SaveBrowser_FirstRow(), 24);
    for (int i = 0; i < 40; ++i) Frame(x + 5, y + 5, false, "", false, false, 1);
    EXPECT_EQ(SaveBrowser_FirstRow(), 0);
    // The step buttons the same: "decbutton" down, "incbutton" up.
    int downX = 0, downY = 0, upX = 0, upY = 0;
    ButtonCentre(false, "decbutton", &downX, &downY);
    ButtonCentre(false, "incbutton", &upX, &upY);
    int seen = 0;
    for (int i = 0; i < 30; ++i) {
        Frame(downX, downY, true);
        Frame(downX, downY, false);
        seen += SaveBrowser_FirstRow() != seen ? 1 : 0;
    }
    EXPECT_EQ(SaveBrowser_FirstRow(), 24);
    EXPECT_EQ(seen, 24);  // 24 knob steps from the top to the last page
    for (int i = 0; i < 30; ++i) {
        Frame(upX, upY, true);
        Frame(upX, upY, false);
    }
    EXPECT_EQ(SaveBrowser_FirstRow(), 0);
}

// The list is in name order, without regard to letter case, whatever order
// the folder gives (created here in one it scrambles): digits before
// letters, "alpha" between "100009" and "Kept".
TEST_F(Browser, SavesAreListedInNameOrder)
{
    WriteSaves(false);
    const std::string kept = ReadWholeFile(g_folder + "Kept.qvsave");
    for (const char *name : {"100009", "alpha", "092236", "100001"})
        std::ofstream(g_folder + name + ".qvsave", std::ios::binary) << kept;
    ASSERT_EQ(SaveBrowser_Open(SAVE_BROWSER_LOAD), 0);
    ASSERT_EQ(SaveBrowser_Count(), 6);
    ASSERT_EQ(SaveBrowser_VisibleRows(), 6);
    EXPECT_EQ(RowsShown(), (std::vector<std::string>{"092236", "100001", "100009", "alpha", "Kept", "Torn"}));
}

// The arrows scroll the way they point in all three modes: the lower arrow
// brings the second row to the top, the upper one the first row back.
TEST_F(Browser, TheArrowsScrollTheWayTheyPointInEveryMode)
{
    WriteSaves(false);
    const std::string kept = ReadWholeFile(g_folder + "Kept.qvsave");
    const std::vector<uint8_t> replay = KitReplay_Build(KitReplay_Sample());
    for (int i = 0; i < 8; ++i) {
        std::ofstream(g_folder + "Copy" + std::to_string(i) + ".qvsave", std::ios::binary) << kept;
        WriteFile(g_folder + "Match" + std::to_string(i) + ".qvreplay", replay);
    }
    struct Case {
        const char *what;
        int mode;
    };
    for (const Case c : {Case{"save", SAVE_BROWSER_SAVE}, Case{"load", SAVE_BROWSER_LOAD},
                         Case{"replays", SAVE_BROWSER_REPLAYS}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SaveBrowser_Open(c.mode), 0);
        ASSERT_GT(SaveBrowser_Count(), SaveBrowser_VisibleRows());
        int upX = 0, upY = 0, downX = 0, downY = 0;
        ButtonCentre(c.mode == SAVE_BROWSER_SAVE, "incbutton", &upX, &upY);
        ButtonCentre(c.mode == SAVE_BROWSER_SAVE, "decbutton", &downX, &downY);
        ASSERT_LT(upY, downY) << "the upper arrow is incbutton";
        const std::vector<std::string> start = RowsShown();
        ASSERT_GE(start.size(), 2u);
        Frame(downX, downY, true);
        Frame(downX, downY, false);
        EXPECT_EQ(RowsShown().front(), start[1]) << "the lower arrow scrolls down";
        Frame(upX, upY, true);
        Frame(upX, upY, false);
        EXPECT_EQ(RowsShown().front(), start[0]) << "the upper arrow scrolls up";
        SaveBrowser_Close();
    }
}

TEST_F(Browser, NoReplaysClosesWithTheMessage)
{
    MountUi();
    ASSERT_EQ(SaveBrowser_Open(SAVE_BROWSER_REPLAYS), 0);
    ASSERT_TRUE(MsgBox_IsOpen());
    EXPECT_STREQ(g_MsgBox.message, "No replays yet. Play a skirmish to record one.");
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Frame(-1, -1, false, "", true), SAVE_BROWSER_CLOSE);
    SaveBrowser_Close();
    // An empty load list says so and closes the same way.
    ASSERT_EQ(SaveBrowser_Open(SAVE_BROWSER_LOAD), 0);
    EXPECT_STREQ(g_MsgBox.message, "There are no saved games.");
    EXPECT_EQ(SaveBrowser_PressKey("Enter"), SAVE_BROWSER_CLOSE);
}

namespace {

// The browser opened from the in-game menu, which runs it in its own frame.
class MenuBrowser : public Browser {
protected:
    void SetUp() override
    {
        Browser::SetUp();
        for (int kind = 0; kind < 3; ++kind)
            extraFiles.push_back({InGameMenu_MenuFile(kind), Kit_WriteGui(KitCampaign_F2Menu(kind))});
        InGame_SetPaused(0);
    }
    void TearDown() override
    {
        InGameMenu_Close();
        InGameMenu_TakePendingLoad(nullptr, nullptr, 0, nullptr, 0);
        Loading_SetPendingSave(nullptr);
        Replay_StopPlayback();
        InGame_SetPaused(0);
        Browser::TearDown();
    }
    // A frame of the menu with Enter held or not.
    ScreenId MenuFrame(bool enter)
    {
        FrameInputRecord &in = app.input;
        std::memcpy(in.previousKeys, in.keys, sizeof in.keys);
        in.inWindow = 1;
        in.keys[SDL_SCANCODE_RETURN] = enter;
        return InGameMenu_Frame(&app);
    }
};

}  // namespace

TEST_F(MenuBrowser, ALoadLeavesTheBattleWithTheSavePending)
{
    WriteSaves(false);
    std::remove((g_folder + "Torn.qvsave").c_str());
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    ASSERT_EQ(InGame_IsPaused(), 1);
    ASSERT_EQ(InGameMenu_Press("LoadGame"), SCREEN_IN_GAME);
    ASSERT_EQ(InGameMenu_SubScreenOpen(), 3);
    ASSERT_EQ(SaveBrowser_Count(), 1);
    // The only save is chosen; Enter opens it.
    EXPECT_EQ(MenuFrame(false), SCREEN_IN_GAME);
    EXPECT_EQ(MenuFrame(true), SCREEN_LOADING);
    EXPECT_FALSE(SaveBrowser_IsOpen());
    EXPECT_FALSE(InGameMenu_IsOpen());
    EXPECT_EQ(InGame_IsPaused(), 0) << "the closed menu gave the pause back";
    EXPECT_TRUE(Loading_HasPendingSave());
    BattleLineup lineup{};
    char map[96] = "", terrain[32] = "";
    ASSERT_EQ(InGameMenu_TakePendingLoad(&lineup, map, sizeof map, terrain, sizeof terrain), 1);
    EXPECT_STREQ(map, kSaveTestMap);
    EXPECT_STREQ(terrain, KIT_BATTLE_WORLD);
    EXPECT_EQ(lineup.seed, lineup_.seed);
    EXPECT_EQ(lineup.slots[1].kind, LINEUP_HUMAN);
}

TEST_F(MenuBrowser, ReplayPlaybackRefusesSavingOpensLoadingAndRestartsTheReplay)
{
    MountUi();
    // The kit replay's own fingerprints, so it opens here.
    InGameLinks mine = InGame_Links();
    mine.dataFingerprint = [](ReplayFingerprint *out, uint64_t *models) {
        *out = ReplayFingerprint{0x0101010101010101ull, 0x0202020202020202ull, 0x0303030303030303ull,
                                 0x0404040404040404ull, 0x0505050505050505ull, 0x0606060606060606ull,
                                 0x0707070707070707ull};
        *models = 0;
        return 0;
    };
    mine.mapFingerprint = [](const char *, uint8_t out[32]) {
        for (int i = 0; i < 32; ++i) out[i] = uint8_t(i);
        return 0;
    };
    InGame_SetLinks(&mine);
    const std::string path = g_folder + "kit.qvreplay";
    WriteFile(path, KitReplay_Build(KitReplay_Sample()));
    char err[256] = "";
    ASSERT_EQ(Replay_Open(path.c_str(), err, sizeof err), 0) << err;
    ASSERT_EQ(Replay_StartPlayback(nullptr), 0);
    ASSERT_TRUE(Replay_IsPlaying());

    // The save key: nothing opens, not even the menu.
    EXPECT_EQ(InGameMenu_OpenSaveLoad(0), -1);
    EXPECT_FALSE(InGameMenu_IsOpen());
    EXPECT_FALSE(SaveBrowser_IsOpen());
    // The menu's Save button does nothing either.
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    EXPECT_EQ(InGameMenu_Press("SaveGame"), SCREEN_IN_GAME);
    EXPECT_EQ(InGameMenu_SubScreenOpen(), 0);
    EXPECT_FALSE(SaveBrowser_IsOpen());
    InGameMenu_Close();
    // The load key opens the load browser over the menu.
    ASSERT_EQ(InGameMenu_OpenSaveLoad(1), 0);
    EXPECT_TRUE(InGameMenu_IsOpen());
    EXPECT_EQ(InGameMenu_SubScreenOpen(), 3);
    EXPECT_TRUE(SaveBrowser_IsOpen());
    SaveBrowser_Close();
    MsgBox_Close();
    InGameMenu_Close();

    // Restart asks the replay to start again rather than restarting the
    // battle it shows.
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    EXPECT_EQ(InGameMenu_Press("Restart"), SCREEN_LOADING);
    EXPECT_FALSE(InGameMenu_IsOpen());
    EXPECT_EQ(InGameMenu_TakePendingLoad(nullptr, nullptr, 0, nullptr, 0), 0);
    World_Destroy(nullptr);
    ASSERT_EQ(Replay_Restart(nullptr), 0);
    EXPECT_TRUE(Replay_IsPlaying());
    ASSERT_NE(World_Get(), nullptr);
    EXPECT_STREQ(World_Get()->mapName, "Twin Rivers");
    EXPECT_EQ(Replay_Restart(nullptr), -1) << "asked once, restarted once";
}
