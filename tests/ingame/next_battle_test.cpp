// What one battle screen must not hand to the next: the kit battle map at
// 800x600 under the dummy video driver, run frame by frame with synthetic
// keys and mouse. A battle left in the 3D view does not keep drawing the next
// (classic) battle's build ghost through the 3D view, and a self-destruct
// question open when a match is lost or ends is closed with the battle.
#include <gtest/gtest.h>

#include <SDL.h>

#include "gui/msgbox.h"
#include "ingame/hud.h"
#include "ingame/hud_modes.h"
#include "ingame/ingame_fixture.h"
#include "ingame/ingame_state.h"
#include "ingame/keys.h"
#include "render/classic_view.h"
#include "render/view3d_internal.h"
#include "units/selection.h"
#include "units/spawn.h"

namespace {

FrameInput g_Input;
void TestInput(AppContext *, FrameInput *out) { *out = g_Input; }

class NextBattle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(battle_.ok());
        g_Input = FrameInput{};
        g_Input.inWindow = 1;
        g_Input.windowX = 300;
        g_Input.windowY = 200;
        InGame_SetInputSource(TestInput);
        Keys_ClearAllCustom();
        Keys_SetScheme(0);
        Units_ClearSelection();
        HUD_DisarmOrderMode();
    }
    void TearDown() override
    {
        InGame_SetInputSource(nullptr);
        InGame_SetView3DBackend(nullptr);
        HUD_DisarmOrderMode();
        MsgBox_Close();
        g_FakeMatch = FakeMatch{};
    }
    // The keys go down for a frame, then up for a frame.
    void Tap(std::vector<SDL_Scancode> codes)
    {
        for (SDL_Scancode c : codes) g_Input.keys[c] = 1;
        battle_.Frame();
        for (SDL_Scancode c : codes) g_Input.keys[c] = 0;
        battle_.Frame();
    }
    void Click(int x, int y)
    {
        g_Input.windowX = x, g_Input.windowY = y, g_Input.left = 1;
        battle_.Frame();
        g_Input.left = 0;
        battle_.Frame();
    }

    HudKitBattle battle_;
};

TEST_F(NextBattle, ABattleLeftInTheThreeDViewLeavesTheNextOneItsClassicGhost)
{
    InGame_SetView3DBackend(&kQuiet3D);
    Tap({SDL_SCANCODE_V});
    ASSERT_EQ(InGame_Is3DView(), 1);
    // The battle ends in the 3D view; the next one opens in the classic view.
    InGame_Shutdown();
    ASSERT_EQ(InGame_Init(battle_.app()), 0);
    ASSERT_EQ(InGame_Is3DView(), 0);

    GameWorld *world = World_Get();
    const int builder =
        Units_Spawn(Units_FindDefByName("SELBUILDER"), 1, 3, world->cameraX + 200, world->cameraZ + 200);
    ASSERT_GE(builder, 0);
    Units_SelectOne(builder);
    battle_.Frame();
    int items = 0;
    const BuildMenuItem *menu = HUD_GetBuildMenuItems(&items);
    ASSERT_GT(items, 0);
    Click(menu[0].wx + menu[0].ww / 2, menu[0].wy + menu[0].wh / 2);
    ASSERT_EQ(HUD_GetOrderMode(), ORDER_MODE_BUILD);
    // The pointer over open ground: the classic view draws the ghost; the
    // 3D view, which is off, is asked for none.
    g_View3DGhost = View3DGhostRequest{};
    g_Input.windowX = 300;
    g_Input.windowY = 150;
    battle_.Frame();
    EXPECT_EQ(g_View3DGhost.pending, 0) << "the ghost went to the 3D view";
    EXPECT_EQ(HUD_GetOrderMode(), ORDER_MODE_BUILD);
}

TEST_F(NextBattle, AQuestionOpenWhenTheMatchIsLostClosesWithTheBattle)
{
    struct Case {
        const char *what;
        bool connectionLost;
        ScreenId next;
    };
    const Case cases[] = {
        {"the connection drops", true, SCREEN_SELECT_GAME},
        {"the battle ends", false, SCREEN_COUNT},  // whatever the end screen gives
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InGame_Shutdown();
        ASSERT_EQ(InGame_Init(battle_.app()), 0);
        g_FakeMatch.active = 1;
        g_FakeMatch.mayStep = 0;
        GameWorld *world = World_Get();
        const int sword =
            Units_Spawn(Units_FindDefByName("SELSWORD"), 1, 3, world->cameraX + 200, world->cameraZ + 200);
        ASSERT_GE(sword, 0);
        Units_SelectOne(sword);
        g_Input.keys[SDL_SCANCODE_LCTRL] = 1;
        Tap({SDL_SCANCODE_D});
        g_Input.keys[SDL_SCANCODE_LCTRL] = 0;
        ASSERT_TRUE(g_InGame.messageBoxOpen);
        ASSERT_TRUE(MsgBox_IsOpen());
        EXPECT_FALSE(InGame_IsPaused()) << "a match does not pause";

        g_FakeMatch.connectionLost = c.connectionLost ? 1 : 0;
        if (!c.connectionLost) {
            world->battleOver = 1;
            world->showEndScreen = 1;
        }
        SimClock clock{};
        SimClock_Init(&clock);
        const ScreenId next = InGame(battle_.app(), &clock);
        if (c.next != SCREEN_COUNT) {
            EXPECT_EQ(next, c.next);
        }
        // The screen machine closes the battle screen.
        InGame_TakeRejoinRequest();
        InGame_Shutdown();
        EXPECT_FALSE(MsgBox_IsOpen()) << "the next screen would draw and answer the question";
        world->battleOver = 0;
        world->showEndScreen = 0;
        g_FakeMatch = FakeMatch{};
    }
}

}  // namespace
