// The dialogs over the battle take only the presses made over them: the kit
// battle on the program's window in both battle scales, with the game menu,
// the briefing and the self-destruct question of the real screens, driven by
// mouse, key and focus events queued in SDL and read by the platform's own
// pump. A press on "Yes" that the focus loss cut short confirms nothing; a
// dialog opened while the button is held (its key pressed during a click)
// lets that release go by; a quick click acts where it was made, though the
// pointer moves on at once; and a fresh click after each works.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datakit/campaign_kit.h"
#include "datakit/gui_demo.h"
#include "gui/msgbox.h"
#include "ingame/view_pick_fixture.h"
#include "screens/briefing.h"
#include "screens/ingame_menu.h"

namespace {

// The game menus, the briefing and the yes/no box beside the battle's files.
void AddDialogFiles(KitFileList &files)
{
    KitCampaign_AddDialogs(files);
    files.push_back({"data/guis/yesno.gui", Kit_WriteGui(Kit_DemoYesNoDialog())});
}

// The battle screen's links to the screens above it, as the program joins
// them, over the test's fake match.
const InGameLinks &DialogLinks()
{
    static const InGameLinks links = [] {
        InGameLinks l = FakeLinks();
        l.menuOpen = [](AppContext *app) { InGameMenu_Open(app); };
        l.menuIsOpen = InGameMenu_IsOpen;
        l.menuFrame = InGameMenu_Frame;
        l.menuClose = InGameMenu_Close;
        l.briefingIsOpen = Briefing_IsShown;
        l.briefingClose = Briefing_Close;
        l.briefingShow = [] { Briefing_Open("The ford", "", "Hold the ford until the others come."); };
        l.briefingFrame = Briefing_Frame;
        return l;
    }();
    return links;
}

// A dialog's button centre in window pixels: the widget's rectangle at the
// dialog's origin on the canvas, through the window's stretch.
bool ButtonCentre(AppContext *app, const GUIDialog &dialog, int originX, int originY, const char *name, int *x,
                  int *y)
{
    const GUIWidget *button = GUIDialog_FindWidget(const_cast<GUIDialog *>(&dialog), name);
    if (!button) return false;
    CanvasRect window{};
    Platform_CanvasRectToWindow(&window, app, CanvasRect{originX + button->x, originY + button->y, button->w, button->h});
    *x = window.x + window.w / 2;
    *y = window.y + window.h / 2;
    return true;
}

bool BoxButton(AppContext *app, const char *name, int *x, int *y)
{
    return MsgBox_IsOpen() && ButtonCentre(app, g_MsgBox.dialog, g_MsgBox.originX, g_MsgBox.originY, name, x, y);
}

// The menu as it shows now, centred in the HUD's screen area.
bool MenuButton(AppContext *app, const char *name, int *x, int *y)
{
    GUIDialog dialog{};
    if (!InGameMenu_IsOpen() || GUIDialog_Load(&dialog, InGameMenu_CurrentPath()) != 0) return false;
    int ax = 0, ay = 0, aw = 0, ah = 0, ox = 0, oy = 0;
    HUD_GetScreenArea(&ax, &ay, &aw, &ah);
    GUIDialog_CentreIn(&dialog, ax, ay, aw, ah, &ox, &oy);
    const bool found = ButtonCentre(app, dialog, ox, oy, name, x, y);
    GUIDialog_Free(&dialog);
    return found;
}

class BattleDialogClick : public testing::TestWithParam<ScaleCase> {
protected:
    void SetUp() override
    {
        const ScaleCase &c = GetParam();
        ASSERT_EQ(OpenPickWindow(&app_, c.windowW, c.windowH, c.original), 0) << SDL_GetError();
        battle_ = std::make_unique<PickBattle>(&app_, c.original, AddDialogFiles);
        ASSERT_TRUE(battle_->ok());
        InGame_SetLinks(&DialogLinks());
        ASSERT_TRUE(SpawnPickUnits(World_Get(), &units_));
        InGame_SetPaused(0);
        battle_->Move(150, 500);
    }
    void TearDown() override
    {
        battle_.reset();
        Platform_Shutdown(&app_);
    }
    // Keys go down in one frame and up in the next.
    void Keys(std::initializer_list<SDL_Scancode> keys)
    {
        for (SDL_Scancode key : keys) battle_->Key(key, true);
        battle_->Frame();
        for (SDL_Scancode key : keys) battle_->Key(key, false);
        battle_->Frame();
    }
    // The self-destruct question for the selected sword.
    void AskSelfDestruct()
    {
        Units_SelectOne(units_.swords[0]);
        Keys({SDL_SCANCODE_LCTRL, SDL_SCANCODE_D});
        ASSERT_TRUE(MsgBox_IsOpen()) << "Ctrl+D did not ask";
    }
    bool SelfDestructOrdered() const { return !CapturedOfKind(ORDER_SELF_DESTRUCT).empty(); }
    // Open ground, where a press in the view arms a click.
    static constexpr int kGroundX = 420, kGroundY = 330;

    AppContext app_{};
    std::unique_ptr<PickBattle> battle_;
    PickUnits units_;
};

// "Yes" pressed, the focus lost (a frame after the press, or in its own
// frame), regained and the button let go over "Yes": nothing is confirmed
// and the question stays. A click on "Yes" after it confirms.
TEST_P(BattleDialogClick, APressOnYesCutShortByTheFocusLossConfirmsNothing)
{
    const ScaleCase &c = GetParam();
    AskSelfDestruct();
    int yx = 0, yy = 0;
    ASSERT_TRUE(BoxButton(&app_, "Yes", &yx, &yy));
    for (bool sameFrame : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (sameFrame ? ": the focus lost in the press's frame"
                                                      : ": the focus lost a frame after the press"));
        g_CapturedOrders.clear();
        battle_->Move(yx, yy);
        battle_->PushButton(yx, yy, true);
        if (!sameFrame) battle_->Frame();
        battle_->PushFocus(false);
        battle_->Frame();
        battle_->Frame();
        battle_->PushFocus(true);
        battle_->Frame();
        battle_->Button(yx, yy, false);
        battle_->Frame();
        EXPECT_FALSE(SelfDestructOrdered()) << "the cut-short press confirmed";
        EXPECT_FALSE(Units_IsSelfDestructing(units_.swords[0]));
        EXPECT_TRUE(MsgBox_IsOpen()) << "the question went away";
    }
    battle_->Click(yx, yy);
    EXPECT_FALSE(MsgBox_IsOpen());
    EXPECT_EQ(CapturedOfKind(ORDER_SELF_DESTRUCT).size(), 1u) << "a fresh click on Yes";
}

// The button goes down on the battlefield and stays down while a key opens
// a dialog: the self-destruct question, or the game menu. The pointer goes
// to the dialog's button and the button comes up there: that release was
// no click on the dialog. A click made on the dialog then acts.
TEST_P(BattleDialogClick, ADialogOpenedWhileTheButtonIsHeldLetsThatReleaseGo)
{
    const ScaleCase &c = GetParam();
    struct Row {
        const char *what;
        bool menu;          // else the self-destruct question
        const char *button; // the button let go over, then clicked
    };
    const Row rows[] = {{"the self-destruct question, Yes", false, "Yes"}, {"the game menu, Resume", true, "Resume"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(c.name) + ": " + row.what);
        Units_SelectOne(units_.swords[0]);
        g_CapturedOrders.clear();
        battle_->Move(kGroundX, kGroundY);
        battle_->Button(kGroundX, kGroundY, true);
        if (row.menu) Keys({SDL_SCANCODE_F1});
        else Keys({SDL_SCANCODE_LCTRL, SDL_SCANCODE_D});
        const auto open = [&] { return row.menu ? InGameMenu_IsOpen() != 0 : MsgBox_IsOpen() != 0; };
        ASSERT_TRUE(open()) << "the key opened nothing";
        int bx = 0, by = 0;
        ASSERT_TRUE(row.menu ? MenuButton(&app_, row.button, &bx, &by) : BoxButton(&app_, row.button, &bx, &by));
        battle_->Move(bx, by);
        battle_->Button(bx, by, false);
        battle_->Frame();
        EXPECT_TRUE(open()) << "the release of the battle's press clicked " << row.button;
        EXPECT_TRUE(g_CapturedOrders.empty()) << "an order went out";
        battle_->Click(bx, by);
        EXPECT_FALSE(open()) << "a click on " << row.button << " did not act";
        EXPECT_EQ(CapturedOfKind(ORDER_SELF_DESTRUCT).size(), row.menu ? 0u : 1u);
        EXPECT_EQ(CapturedOfKind(ORDER_MOVE).size(), 0u) << "the battle's press gave a move";
    }
}

// A quick click on the question's buttons, the pointer going on to the other
// button in the click's own frame: the button clicked answers.
TEST_P(BattleDialogClick, AQuickClickOnTheQuestionAnswersWhereItWasMade)
{
    const ScaleCase &c = GetParam();
    struct Row {
        const char *clicked, *movedTo;
        bool confirms;
    };
    for (const Row row : {Row{"No", "Yes", false}, Row{"Yes", "No", true}}) {
        SCOPED_TRACE(std::string(c.name) + ": " + row.clicked + ", the pointer then over " + row.movedTo);
        AskSelfDestruct();
        g_CapturedOrders.clear();
        int cx = 0, cy = 0, mx = 0, my = 0;
        ASSERT_TRUE(BoxButton(&app_, row.clicked, &cx, &cy));
        ASSERT_TRUE(BoxButton(&app_, row.movedTo, &mx, &my));
        battle_->Move(cx, cy);
        battle_->PushButton(cx, cy, true);
        battle_->PushButton(cx, cy, false);
        battle_->PushMotion(mx, my);
        for (int i = 0; i < 3; ++i) battle_->Frame();
        EXPECT_FALSE(MsgBox_IsOpen()) << "the click answered nothing";
        EXPECT_EQ(SelfDestructOrdered(), row.confirms);
        MsgBox_Close();
    }
}

// The briefing opened by its key while the button is held on the battlefield:
// neither the focus loss nor that press's release closes it or orders
// anything; the next press closes it, and its release orders nothing either.
TEST_P(BattleDialogClick, TheBriefingTakesOnlyAPressMadeOverIt)
{
    const ScaleCase &c = GetParam();
    SCOPED_TRACE(c.name);
    Units_ClearSelection();
    for (int slot : units_.swords) Units_AddToSelection(slot);
    g_CapturedOrders.clear();
    battle_->Move(kGroundX, kGroundY);
    battle_->Button(kGroundX, kGroundY, true);
    Keys({SDL_SCANCODE_F2});
    ASSERT_TRUE(Briefing_IsShown()) << "the briefing key opened nothing";
    battle_->PushFocus(false);
    battle_->Frame();
    battle_->PushFocus(true);
    battle_->Frame();
    battle_->Button(kGroundX, kGroundY, false);
    battle_->Frame();
    EXPECT_TRUE(Briefing_IsShown()) << "closed by the press held from the battle";
    battle_->Button(kGroundX, kGroundY, true);
    EXPECT_FALSE(Briefing_IsShown()) << "the press did not close it";
    battle_->Button(kGroundX, kGroundY, false);
    battle_->Frame();
    EXPECT_TRUE(g_CapturedOrders.empty()) << "an order went out";
    EXPECT_EQ(SelectedUnits(), units_.swords);
}

INSTANTIATE_TEST_SUITE_P(Scales, BattleDialogClick,
                         ClickWindows(),
                         ScaleCaseName);

}  // namespace
