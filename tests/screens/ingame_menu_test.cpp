// The in-game menu: which menu a battle gets, the pause it takes and gives
// back, the buttons (and who may not press them), the Escape button of the
// root panel, restarting, the options over the battle, and dialogs that
// will not load.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/mem.h"
#include "datakit/frontend_kit.h"
#include "ingame/ingame.h"
#include "screens/campaign_fixture.h"
#include "screens/ingame_menu.h"
#include "screens/options_screen.h"
#include "world/world.h"

namespace {

// Runs the in-game menu over mounted kit dialogs, with the keyboard and the match state faked by
// the plain ints here. The fixture hooks the fakes in during SetUp; a test then mounts files,
// opens the menu, presses buttons by name or runs frames, and checks the returned screen, the
// dialog path, the sub screen and the pause. Menu, world, pause and pending load are global, so
// TearDown has to clear them before the next test.
int s_escapeDown;
// Scancodes other than Escape read as up, so no other key can reach the menu through this reader.
int KeyReader(int scancode) { return scancode == SDL_SCANCODE_ESCAPE ? s_escapeDown : 0; }

// The lambdas in SetUp read these at call time, so a test can change the answer after the links
// are set.
int s_active, s_watching;

class InGameMenuTest : public CampaignFixture {
protected:
    void SetUp() override
    {
        CampaignFixture::SetUp();
        s_active = s_watching = 0;
        s_escapeDown = 0;
        // Only the two lockstep calls are replaced; the other links stay as SettingsLinks gives
        // them.
        InGameLinks links = SettingsLinks();
        links.lockstepActive = [] { return s_active; };
        links.lockstepWatching = [] { return s_watching; };
        InGame_SetLinks(&links);
        InGameMenu_SetKeyReader(KeyReader);
        InGame_SetPaused(0);
    }
    void TearDown() override
    {
        // The menu is closed while its world still exists. The pause is cleared after that,
        // because closing can give back a pause that was set before the menu opened.
        InGameMenu_Close();
        // Takes and drops a load that Restart may have left, so the next test does not find it.
        InGameMenu_TakePendingLoad(nullptr, nullptr, 0, nullptr, 0);
        InGameMenu_SetKeyReader(nullptr);
        World_Destroy(nullptr);
        InGame_SetPaused(0);
        CampaignFixture::TearDown();
    }
    // Needs no world to exist yet, which is why the kind test destroys the old one first. The
    // mission variant takes another map and gets one condition by hand after creation.
    void MakeWorld(bool mission)
    {
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        lineup.seed = 77;
        ASSERT_EQ(World_Create(nullptr, &lineup, mission ? "hollows1" : "Greenvale", "greenworld"), 0);
        if (mission) World_Get()->mission.conditionCount = 1;
    }
};

TEST_F(InGameMenuTest, TheKindOfBattleChoosesTheMenu)
{
    MountFiles(CampaignFiles());
    struct Case {
        int world;  // 0 none, 1 skirmish, 2 mission
        int match;
        int kind;
        const char *file;
    };
    // A match outranks the kind of world: the last case has a mission world and still gets kind 2.
    // With no world at all the skirmish menu is used.
    for (const Case c : {Case{0, 0, 1, "data/guis/f2menuskirmish.gui"}, Case{1, 0, 1, "data/guis/f2menuskirmish.gui"},
                         Case{2, 0, 0, "data/guis/f2menusingleplayer.gui"},
                         Case{2, 1, 2, "data/guis/f2menumultiplayer.gui"}}) {
        World_Destroy(nullptr);
        if (c.world) MakeWorld(c.world == 2);
        s_active = c.match;
        EXPECT_EQ(InGameMenu_Kind(), c.kind) << c.world << c.match;
        ASSERT_EQ(InGameMenu_Open(&app), 0);
        EXPECT_STREQ(InGameMenu_CurrentPath(), c.file);
        // Closed before the next round, since the menu file is chosen when the menu opens.
        InGameMenu_Close();
    }
}

TEST_F(InGameMenuTest, ThePauseIsGivenBackAndAMatchNeverPauses)
{
    MountFiles(CampaignFiles());
    // The battle is paused before the menu opens, so Resume must put back 1 and not simply clear
    // the pause.
    InGame_SetPaused(1);
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    EXPECT_EQ(InGameMenu_Press("Resume"), SCREEN_IN_GAME);
    EXPECT_FALSE(InGameMenu_IsOpen());
    EXPECT_EQ(InGame_IsPaused(), 1) << "a paused battle stays paused";

    InGame_SetPaused(0);
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    EXPECT_EQ(InGame_IsPaused(), 1);
    InGameMenu_Press("Resume");
    EXPECT_EQ(InGame_IsPaused(), 0) << "a running battle runs again";

    // In a match the menu leaves the pause alone, both while it is open and after it closes.
    s_active = 1;
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    EXPECT_EQ(InGame_IsPaused(), 0);
    InGameMenu_Close();
    EXPECT_EQ(InGame_IsPaused(), 0);
}

TEST_F(InGameMenuTest, AWatcherCannotRestartSaveOrLoad)
{
    // A match menu offering all three, for the watcher to be refused.
    MountFiles(CampaignFiles({{"data/guis/f2menumultiplayer.gui", Kit_WriteGui(KitCampaign_F2Menu(0))}}));
    MakeWorld(false);
    s_active = s_watching = 1;
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    // A refused button changes nothing: the menu stays open and no sub screen comes up over it.
    for (const char *button : {"Restart", "SaveGame", "LoadGame"}) {
        EXPECT_EQ(InGameMenu_Press(button), SCREEN_IN_GAME) << button;
        EXPECT_TRUE(InGameMenu_IsOpen());
        EXPECT_EQ(InGameMenu_SubScreenOpen(), 0);
    }
    // Null buffers still answer whether a load is waiting; 0 shows that the refused Restart queued
    // nothing.
    EXPECT_EQ(InGameMenu_TakePendingLoad(nullptr, nullptr, 0, nullptr, 0), 0);
    InGameMenu_Close();
    // Called with the menu closed, to see that the refusal does not open it as a side effect.
    EXPECT_EQ(InGameMenu_OpenSaveLoad(1), -1) << "no save browser in a match";
    EXPECT_FALSE(InGameMenu_IsOpen());
}

TEST_F(InGameMenuTest, EscapePressesTheRootsEscButtonOnly)
{
    // A variant of the skirmish menu with a changed root.sound; the second half mounts it and
    // expects Escape to find no button.
    KitGuiDialog bare = KitCampaign_F2Menu(1);
    bare.root.sound = "";
    MountFiles(CampaignFiles());
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    EXPECT_STREQ(InGameMenu_EscapeButton(), "Resume");
    // This frame shows the menu Escape up, so that the next frame counts as a fresh press.
    EXPECT_EQ(InGameMenu_Frame(&app), SCREEN_IN_GAME);
    s_escapeDown = 1;
    EXPECT_EQ(InGameMenu_Frame(&app), SCREEN_IN_GAME);
    EXPECT_FALSE(InGameMenu_IsOpen()) << "Escape pressed Resume";

    MountFiles(CampaignFiles({{"data/guis/f2menuskirmish.gui", Kit_WriteGui(bare)}}));
    // Let go before reopening; otherwise the unanswered Escape below could be just a key still
    // held.
    s_escapeDown = 0;
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    InGameMenu_Frame(&app);
    s_escapeDown = 1;
    InGameMenu_Frame(&app);
    EXPECT_TRUE(InGameMenu_IsOpen()) << "no Esc button named: nothing";
}

TEST_F(InGameMenuTest, ExitMenuAndBackAndLeaving)
{
    MountFiles(CampaignFiles());
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    // Exit swaps the dialog inside the open menu, so only the path changes and the screen stays in
    // game.
    EXPECT_EQ(InGameMenu_Press("Exit"), SCREEN_IN_GAME);
    EXPECT_STREQ(InGameMenu_CurrentPath(), "data/guis/singleplayerexitmenu.gui");
    EXPECT_EQ(InGameMenu_Press("Cancel"), SCREEN_IN_GAME);
    EXPECT_STREQ(InGameMenu_CurrentPath(), "data/guis/f2menuskirmish.gui");
    InGameMenu_Press("Exit");
    EXPECT_EQ(InGameMenu_Press("ExitToMainMenu"), SCREEN_MAIN_MENU);
    EXPECT_FALSE(InGameMenu_IsOpen());
    // Leaving for the main menu also closed this menu, so the second way out needs it opened
    // again.
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    InGameMenu_Press("Exit");
    EXPECT_EQ(InGameMenu_Press("ExitToWindows"), SCREEN_EXIT);
    EXPECT_EQ(InGameMenu_Press("Resume"), SCREEN_IN_GAME) << "a closed menu presses nothing";
}

// Escape on the exit menu presses its Cancel and goes back one menu; the
// same press does not go on to close the menu it comes back to.
TEST_F(InGameMenuTest, EscapeOnTheExitMenuGoesBackOneMenu)
{
    MountFiles(CampaignFiles());
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    EXPECT_EQ(InGameMenu_Frame(&app), SCREEN_IN_GAME);
    ASSERT_EQ(InGameMenu_Press("Exit"), SCREEN_IN_GAME);
    EXPECT_EQ(InGameMenu_Frame(&app), SCREEN_IN_GAME);
    ASSERT_STREQ(InGameMenu_EscapeButton(), "Cancel");
    s_escapeDown = 1;  // held over a few frames, as a hand presses it
    // The first frame presses Cancel and brings the game menu back; the other two must see the
    // same key still held and not press Resume.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(InGameMenu_Frame(&app), SCREEN_IN_GAME);
    EXPECT_TRUE(InGameMenu_IsOpen()) << "the Escape that left the exit menu closed the game menu too";
    EXPECT_STREQ(InGameMenu_CurrentPath(), "data/guis/f2menuskirmish.gui");
    // One frame with the key up ends the old press, and the one after it starts a new press on the
    // game menu.
    s_escapeDown = 0;
    InGameMenu_Frame(&app);
    s_escapeDown = 1;
    InGameMenu_Frame(&app);
    EXPECT_FALSE(InGameMenu_IsOpen()) << "the next Escape presses Resume";
}

TEST_F(InGameMenuTest, AnExitMenuThatWillNotLoadKeepsTheMenu)
{
    // Kept in a local list, because the second half removes one more file from it.
    KitFileList files = CampaignFiles();
    std::erase_if(files, [](const KitFile &f) { return f.path == "data/guis/singleplayerexitmenu.gui"; });
    MountFiles(files);
    InGame_SetPaused(0);
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    // The new dialog fails to load, so the current one has to stay in place and keep working.
    EXPECT_EQ(InGameMenu_Press("Exit"), SCREEN_IN_GAME);
    EXPECT_TRUE(InGameMenu_IsOpen());
    EXPECT_STREQ(InGameMenu_CurrentPath(), "data/guis/f2menuskirmish.gui");
    EXPECT_EQ(InGameMenu_Press("Resume"), SCREEN_IN_GAME) << "the menu still answers";
    EXPECT_EQ(InGame_IsPaused(), 0);

    // Without any menu file nothing opens and the pause is untouched.
    std::erase_if(files, [](const KitFile &f) { return f.path == "data/guis/f2menuskirmish.gui"; });
    MountFiles(files);
    // With no world the skirmish menu is wanted, and its file is now gone. The failed open must
    // not leave the battle paused with no menu to resume it.
    EXPECT_EQ(InGameMenu_Open(&app), -1);
    EXPECT_FALSE(InGameMenu_IsOpen());
    EXPECT_EQ(InGame_IsPaused(), 0);
}

TEST_F(InGameMenuTest, RestartTakesTheSameSetup)
{
    MountFiles(CampaignFiles());
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    // Restart takes its setup from the current world, so without one it is refused and the menu
    // stays.
    EXPECT_EQ(InGameMenu_Press("Restart"), SCREEN_IN_GAME) << "no world, no restart";
    EXPECT_TRUE(InGameMenu_IsOpen());
    MakeWorld(false);
    EXPECT_EQ(InGameMenu_Press("Restart"), SCREEN_LOADING);
    EXPECT_FALSE(InGameMenu_IsOpen());
    BattleLineup lineup{};
    char map[96], terrain[32];
    ASSERT_EQ(InGameMenu_TakePendingLoad(&lineup, map, sizeof map, terrain, sizeof terrain), 1);
    // Compares raw bytes, so each field of the lineup counts. The old world must outlive the
    // restart press, as its lineup is read here.
    EXPECT_EQ(std::memcmp(&lineup, &World_Get()->lineup, sizeof lineup), 0);
    EXPECT_STREQ(map, "Greenvale");
    EXPECT_STREQ(terrain, "greenworld");
    EXPECT_EQ(InGameMenu_TakePendingLoad(&lineup, map, sizeof map, terrain, sizeof terrain), 0) << "taken once";
}

TEST_F(InGameMenuTest, GameInformationRunsOverTheMenu)
{
    MountFiles(CampaignFiles());
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    EXPECT_EQ(InGameMenu_Press("GameInfo"), SCREEN_IN_GAME);
    // Sub screen 2 is the game information, 1 the options and 0 none.
    EXPECT_EQ(InGameMenu_SubScreenOpen(), 2);
    // Escape is reported both ways in one frame; the information takes it and the menu must not
    // press Resume as well.
    app.escapePressed = 1;
    s_escapeDown = 1;
    EXPECT_EQ(InGameMenu_Frame(&app), SCREEN_IN_GAME);
    EXPECT_EQ(InGameMenu_SubScreenOpen(), 0) << "Escape closed the information, not the menu";
    EXPECT_TRUE(InGameMenu_IsOpen());
}

TEST_F(InGameMenuTest, OptionsOpenOverTheBattleAndLeadBackToIt)
{
    KitFileList options;
    KitFront_Add(options, 7);
    MountFiles(CampaignFiles(options));
    // The main menu's options were the last ones open.
    Options_SetReturnScreen(SCREEN_MAIN_MENU);
    ASSERT_EQ(InGameMenu_Open(&app), 0);
    ASSERT_EQ(InGameMenu_Press("Options"), SCREEN_IN_GAME);
    ASSERT_EQ(InGameMenu_SubScreenOpen(), 1);
    ASSERT_TRUE(Options_IsOpen());

    // The battle stays in sight around the options, as around the menu.
    SDL_Surface *canvas = UI_GetCanvasSurface();
    ASSERT_NE(canvas, nullptr);
    const Uint32 marker = SDL_MapRGB(canvas->format, 200, 10, 150);
    // The whole canvas gets the marker, and the top left pixel then stands for the area outside
    // the dialog. A backdrop or a clear would replace it.
    SDL_FillRect(canvas, nullptr, marker);
    EXPECT_EQ(InGameMenu_Frame(&app), SCREEN_IN_GAME);
    ASSERT_TRUE(Options_IsOpen());
    SDL_LockSurface(canvas);
    const Uint32 corner = *static_cast<const Uint32 *>(canvas->pixels);
    SDL_UnlockSurface(canvas);
    EXPECT_EQ(corner, marker) << "the options painted over the battle";

    // Leaving them leads back to the battle, with the menu still open.
    ASSERT_EQ(Options_PressByName("Cancel"), 1);
    // The return screen was set to the main menu above, so reaching the battle shows that opening
    // from this menu replaced it.
    EXPECT_EQ(Options_Frame(&app, 0.0f), SCREEN_IN_GAME);
    // The menu needs this frame of its own before the sub screen is checked to be gone.
    EXPECT_EQ(InGameMenu_Frame(&app), SCREEN_IN_GAME);
    EXPECT_EQ(InGameMenu_SubScreenOpen(), 0);
    EXPECT_FALSE(Options_IsOpen());
    EXPECT_TRUE(InGameMenu_IsOpen());
}

}  // namespace
