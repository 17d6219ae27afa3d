// The battle's mouse orders against a capturing order sink (the match
// uplink), build lines, and the battle keys on synthetic key arrays with a
// fake confirmation dialog.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "gui/msgbox.h"
#include "ingame/battle_keys.h"
#include "ingame/hud_modes.h"
#include "ingame/ingame_fixture.h"
#include "ingame/ingame_state.h"
#include "ingame/keys.h"
#include "ingame/messages.h"
#include "ingame/mouse_orders.h"
#include "render/minimap.h"
#include "units/orders.h"
#include "units/picking.h"
#include "units/projectiles.h"
#include "units/selection.h"
#include "units/unit_api.h"
#include "units/unit_utility.h"

namespace {


// The fake yes/no box: its answer for the next update, and what it saw.
struct FakeDialog {
    int open = 0, shown = 0, answer = 0;
    int accepts = 0, cancels = 0;
} g_Dialog;

const ConfirmDialogCalls kFakeDialog = {
    [](const char *) {
        g_Dialog.open = 1;
        ++g_Dialog.shown;
        return 0;
    },
    [] { return g_Dialog.open; },
    [](int, int, int, int accept, int cancel) {
        g_Dialog.accepts += accept;
        g_Dialog.cancels += cancel;
        if (g_Dialog.answer) g_Dialog.open = 0;
        return g_Dialog.answer;
    },
    [] {},
    [] { g_Dialog.open = 0; },
};

class BattleInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(battle_.ok());
        // Seat 3 is seat 1's ally.
        battle_.world()->lineup.slots[2].team = 1;
        app_.windowW = app_.canvasW = 640;
        app_.windowH = app_.canvasH = 480;
        app_.battleScale = 1;
        ASSERT_EQ(InGame_Init(&app_), 0);
        g_CapturedOrders.clear();
        g_Dialog = FakeDialog{};
        CaptureOrders(true);
        InGame_SetConfirmDialog(&kFakeDialog);
        Keys_EnsureDefaults();
        Keys_ClearAllCustom();
        Keys_SetScheme(0);
        HUD_DisarmOrderMode();
        Units_ClearSelection();
    }
    void TearDown() override
    {
        HUD_DisarmOrderMode();
        CaptureOrders(false);
        InGame_SetConfirmDialog(nullptr);
        Units_SetLocalPlayer(1);
    }
    static int UnitOf(int seat, const char *name)
    {
        const int def = Units_FindDefByName(name);
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        for (int slot = 0; slot < count; ++slot)
            if (units[slot].state == UNIT_ALIVE && units[slot].owner == seat && units[slot].defIndex == def)
                return slot;
        return -1;
    }
    static const Unit &U(int slot)
    {
        int32_t count = 0;
        return Units_GetTable(&count)[slot];
    }
    // One frame of keys: previous as given, then the battle keys.
    void Keys(std::vector<SDL_Scancode> held, std::vector<SDL_Scancode> down, int inWindow = 1)
    {
        uint8_t keys[512] = {};
        std::memset(g_InGame.previousKeys, 0, sizeof g_InGame.previousKeys);
        for (SDL_Scancode c : held) keys[c] = g_InGame.previousKeys[c] = 1;
        for (SDL_Scancode c : down) keys[c] = 1;
        InGame_HandleKeys(inWindow, battle_.world(), keys);
        std::memcpy(g_InGame.previousKeys, keys, sizeof keys);
    }
    int Selected()
    {
        int count = 0;
        Units_GetSelection(&count);
        return count;
    }

    KitBattle battle_{3};
    AppContext app_{};
};

TEST(BuildLine, SpotsAlongTheLine)
{
    int32_t spots[BUILD_LINE_MAX][2];
    // 10 cells at width 3: (3 / 2 + 10) / 3 = 3 steps.
    ASSERT_EQ(BuildLine_Spots(5, 7, 15, 7, 3, 3, spots, BUILD_LINE_MAX), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(spots[i][0], 5 + 3 * i);
        EXPECT_EQ(spots[i][1], 7);
    }
    // Backwards along z.
    ASSERT_EQ(BuildLine_Spots(0, 0, 0, -4, 2, 2, spots, BUILD_LINE_MAX), 3);
    EXPECT_EQ(spots[2][1], -4);
    // Steeper than the footprint allows: the cross offset is held to one
    // footprint per step.
    ASSERT_EQ(BuildLine_Spots(0, 0, 4, 4, 3, 3, spots, BUILD_LINE_MAX), 2);
    EXPECT_EQ(spots[1][0], 3);
    EXPECT_EQ(spots[1][1], 3);
    // One spot in unit-build mode; a point gives the point.
    EXPECT_EQ(BuildLine_Spots(0, 0, 30, 0, 1, 1, spots, 1), 1);
    EXPECT_EQ(BuildLine_Spots(2, 2, 2, 2, 0, 0, spots, BUILD_LINE_MAX), 1);
    EXPECT_EQ(BuildLine_Spots(0, 0, 70, 0, 1, 1, spots, BUILD_LINE_MAX), BUILD_LINE_MAX);
}

TEST(BuildLine, QueueBitsAndArgumentWords)
{
    EXPECT_EQ(InGame_QueueBits(0), 0);
    EXPECT_EQ(InGame_QueueBits(MOUSE_SHIFT), 0x8000);
    EXPECT_EQ(InGame_QueueBits(MOUSE_SHIFT | MOUSE_CTRL), 0x0800);
    EXPECT_EQ(InGame_QueueBits(MOUSE_CTRL), 0x4000);
    EXPECT_EQ(BuildLine_ArgumentWord(0, 0), 0x8000);
    EXPECT_EQ(BuildLine_ArgumentWord(1, 0), 0x0800);
    EXPECT_EQ(BuildLine_ArgumentWord(0, 1), 0xA000);
    EXPECT_EQ(BuildLine_ArgumentWord(1, 1), 0x2000);
}

TEST_F(BattleInput, TheDefaultClick)
{
    const int sword = UnitOf(1, "SELSWORD"), builder = UnitOf(1, "SELBUILDER"), archer = UnitOf(1, "SELARCHER");
    const int enemy = UnitOf(2, "SELSWORD"), ally = UnitOf(3, "SELSWORD");
    ASSERT_TRUE(sword >= 0 && builder >= 0 && enemy >= 0 && ally >= 0 && archer >= 0);
    const Unit &e = U(enemy);

    // Own unit: selected alone; with Shift toggled in.
    InGame_IssueMouseOrder(U(sword).x, U(sword).z, sword, 0);
    EXPECT_EQ(Selected(), 1);
    InGame_IssueMouseOrder(U(archer).x, U(archer).z, archer, MOUSE_SHIFT);
    EXPECT_EQ(Selected(), 2);
    EXPECT_TRUE(g_CapturedOrders.empty());

    // An ally the screen shows is selected alone, no order.
    Fog_SetRevealAll(1);
    InGame_IssueMouseOrder(U(ally).x, U(ally).z, ally, 0);
    Fog_SetRevealAll(0);
    EXPECT_TRUE(g_CapturedOrders.empty());
    int count = 0;
    const int32_t *sel = Units_GetSelection(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(sel[0], ally);

    // An enemy with an armed selection: an attack for those that can hurt
    // it (a blunted blade cannot), and the unarmed mobile units walk to the
    // ground below it.
    Units_GetDef(U(sword).defIndex)->weapons[0].defaultDamage = 0;
    Units_SelectOne(sword);
    Units_AddToSelection(builder);
    InGame_IssueMouseOrder(e.x, e.z, enemy, MOUSE_SHIFT);
    int armed = 0;
    ASSERT_EQ(Units_CountSelectedCanAttack(enemy, &armed), 0);
    ASSERT_EQ(g_CapturedOrders.size(), 1u);
    EXPECT_EQ(g_CapturedOrders[0].kind, ORDER_MOVE);
    EXPECT_EQ(g_CapturedOrders[0].unitCount, 1);
    EXPECT_EQ(g_CapturedOrders[0].units[0], Units_GetHandle(builder));
    EXPECT_EQ(g_CapturedOrders[0].argument, 0x8000);

    // Blades that cut: the swordsman attacks, the builder still walks.
    g_CapturedOrders.clear();
    Units_GetDef(U(sword).defIndex)->weapons[0].defaultDamage = 50;
    ASSERT_TRUE(Units_CanAttackUnit(sword, enemy));
    InGame_IssueMouseOrder(e.x, e.z, enemy, 0);
    ASSERT_EQ(g_CapturedOrders.size(), 2u);
    EXPECT_EQ(g_CapturedOrders[0].kind, ORDER_ATTACK);
    EXPECT_EQ(g_CapturedOrders[0].target, Units_GetHandle(enemy));
    EXPECT_EQ(g_CapturedOrders[0].unitCount, 1);
    EXPECT_EQ(g_CapturedOrders[0].units[0], Units_GetHandle(sword));
    EXPECT_EQ(g_CapturedOrders[1].kind, ORDER_MOVE);
    EXPECT_EQ(g_CapturedOrders[1].units[0], Units_GetHandle(builder));
    Units_GetDef(U(sword).defIndex)->weapons[0].defaultDamage = 0;

    // With only unarmed units: a move to the ground below the enemy.
    g_CapturedOrders.clear();
    Units_SelectOne(builder);
    InGame_IssueMouseOrder(e.x, e.z, enemy, 0);
    ASSERT_EQ(g_CapturedOrders.size(), 1u);
    EXPECT_EQ(g_CapturedOrders[0].kind, ORDER_MOVE);
    int gx = 0, gz = 0;
    Units_ScreenToGround(e.x, e.z, &gx, &gz);
    EXPECT_EQ(g_CapturedOrders[0].x, gx);
    EXPECT_EQ(g_CapturedOrders[0].z, gz);

    // The ground: a move, with Ctrl keeping the queue.
    g_CapturedOrders.clear();
    Units_SelectOne(sword);
    InGame_IssueMouseOrder(300, 300, -1, MOUSE_CTRL);
    ASSERT_EQ(g_CapturedOrders.size(), 1u);
    EXPECT_EQ(g_CapturedOrders[0].kind, ORDER_MOVE);
    EXPECT_EQ(g_CapturedOrders[0].argument, 0x4000);
}

TEST_F(BattleInput, ArmedModesAndAreaDrags)
{
    const int sword = UnitOf(1, "SELSWORD"), builder = UnitOf(1, "SELBUILDER");
    Units_SelectOne(sword);
    // Move with Shift: the mode stays armed until Shift is let go.
    HUD_PressButton(ORDER_MODE_MOVE, nullptr);
    InGame_IssueMouseOrder(320, 320, -1, MOUSE_SHIFT);
    ASSERT_EQ(g_CapturedOrders.size(), 1u);
    EXPECT_EQ(g_CapturedOrders[0].kind, ORDER_MOVE);
    EXPECT_EQ(g_CapturedOrders[0].argument, 0x8000);
    EXPECT_EQ(HUD_GetOrderMode(), ORDER_MODE_MOVE);
    FrameInput input{};
    InGame_HandleMouse(&app_, battle_.world(), &input);  // Shift up
    EXPECT_EQ(HUD_GetOrderMode(), ORDER_MODE_NONE);

    // Attack on the ground, disarmed at once.
    g_CapturedOrders.clear();
    HUD_PressButton(ORDER_MODE_ATTACK, nullptr);
    InGame_IssueMouseOrder(320, 320, -1, 0);
    ASSERT_EQ(g_CapturedOrders.size(), 1u);
    EXPECT_EQ(g_CapturedOrders[0].kind, ORDER_ATTACK_GROUND);
    EXPECT_EQ(HUD_GetOrderMode(), ORDER_MODE_NONE);

    // A clear drag of 100 x 40: half extents of 4 and 2 cells.
    g_CapturedOrders.clear();
    Units_SelectOne(builder);
    HUD_PressButton(ORDER_MODE_CLEAR, nullptr);
    int gx0 = 0, gz0 = 0, gx1 = 0, gz1 = 0;
    Units_ScreenToGround(200, 300, &gx0, &gz0);
    Units_ScreenToGround(300, 340, &gx1, &gz1);
    // Screen corners whose ground points lie 100 x 40 apart (the kit map
    // is not flat).
    const int sz0 = 300;
    int sz1 = sz0;
    Units_ScreenToGround(200, sz0, &gx0, &gz0);
    for (int y = sz0 + 1; y < sz0 + 200 && gz1 - gz0 != 40; ++y) {
        sz1 = y;
        Units_ScreenToGround(300, sz1, &gx1, &gz1);
    }
    ASSERT_EQ(gx1 - gx0, 100);
    ASSERT_EQ(gz1 - gz0, 40);
    InGame_FinishMarquee(200, sz0, 300, sz1, MOUSE_SHIFT);
    ASSERT_EQ(g_CapturedOrders.size(), 1u);
    EXPECT_EQ(g_CapturedOrders[0].kind, ORDER_RECLAIM_FEATURE);
    EXPECT_EQ(g_CapturedOrders[0].type, 0x0402);
    EXPECT_EQ(g_CapturedOrders[0].argument, 0x9000);
    EXPECT_EQ(g_CapturedOrders[0].x, (gx0 + gx1) / 2);
    EXPECT_EQ(HUD_GetOrderMode(), ORDER_MODE_CLEAR);
    InGame_FinishMarquee(200, sz0, 300, sz1, MOUSE_SHIFT | MOUSE_CTRL);
    EXPECT_EQ(g_CapturedOrders[1].argument, 0x1800);
    InGame_FinishMarquee(200, sz0, 300, sz1, 0);
    EXPECT_EQ(g_CapturedOrders[2].argument, 0x1000);
    EXPECT_EQ(HUD_GetOrderMode(), ORDER_MODE_NONE);

    // A marquee without a mode selects the local player's units only.
    g_CapturedOrders.clear();
    Units_ClearSelection();
    InGame_FinishMarquee(0, 0, battle_.world()->mapWidth, battle_.world()->mapHeight, 0);
    int count = 0;
    const int32_t *sel = Units_GetSelection(&count);
    EXPECT_GT(count, 3);
    for (int i = 0; i < count; ++i) EXPECT_EQ(U(sel[i]).owner, 1);
    // Leaving out monarchs.
    InGame_FinishMarquee(0, 0, battle_.world()->mapWidth, battle_.world()->mapHeight, MOUSE_NO_MONARCH);
    int without = 0;
    Units_GetSelection(&without);
    EXPECT_EQ(without, count - 1);
    EXPECT_TRUE(g_CapturedOrders.empty());
}

// The demo's archers sent by the attack button onto the ground shoot at the
// point as the battle ticks: from where they stand when it is in reach, and
// they keep at it.
TEST_F(BattleInput, ArchersOrderedToAttackTheGroundShootAtIt)
{
    const int def = Units_FindDefByName("SELARCHER");
    std::vector<int> archers;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int slot = 0; slot < count; ++slot)
        if (units[slot].state == UNIT_ALIVE && units[slot].owner == 1 && units[slot].defIndex == def)
            archers.push_back(slot);
    ASSERT_FALSE(archers.empty());
    Units_SelectOne(archers[0]);
    for (size_t i = 1; i < archers.size(); ++i) Units_AddToSelection(archers[i]);
    const int sx = U(archers[0]).x + 120, sz = U(archers[0]).z;
    int gx = 0, gz = 0;
    Units_ScreenToGround(sx, sz, &gx, &gz);
    HUD_PressButton(ORDER_MODE_ATTACK, nullptr);
    InGame_IssueMouseOrder(sx, sz, -1, 0);
    ASSERT_EQ(g_CapturedOrders.size(), 1u);
    const Order order = g_CapturedOrders[0];
    ASSERT_EQ(order.kind, ORDER_ATTACK_GROUND);
    ASSERT_EQ(order.unitCount, int(archers.size()));
    CaptureOrders(false);
    ASSERT_EQ(Orders_QueueLocal(1, &order), 0);

    // A shot starts the reload; its arrow flies to the point.
    std::vector<int> shots(archers.size(), 0), arrows(archers.size(), 0);
    for (int tick = 0; tick < 600; ++tick) {
        std::vector<int> reloads;
        for (int a : archers) reloads.push_back(U(a).weapons[0].reloadTimer);
        Battle_RunTick();
        for (size_t i = 0; i < archers.size(); ++i)
            if (U(archers[i]).weapons[0].reloadTimer > reloads[i]) ++shots[i];
        for (int p = 0; p < PROJECTILE_MAX; ++p) {
            const Projectile *arrow = Projectiles_Get(p);
            if (!arrow || arrow->target >= 0) continue;
            for (size_t i = 0; i < archers.size(); ++i) {
                if (arrow->shooter != archers[i]) continue;
                ++arrows[i];
                EXPECT_EQ(arrow->targetX, gx);
                EXPECT_EQ(arrow->targetZ, gz);
            }
        }
    }
    for (size_t i = 0; i < archers.size(); ++i) {
        SCOPED_TRACE("archer " + std::to_string(i) + " of " + std::to_string(archers.size()));
        EXPECT_GE(shots[i], 3);
        EXPECT_GT(arrows[i], 0);
        EXPECT_EQ(U(archers[i]).missionKind, MISSION_SUPPRESS);
    }
}

// A load or clear drag ends there only when its order goes out; one that
// gives no order is a marquee: the player's own units in the box are
// selected and the mode is kept.
TEST_F(BattleInput, ALoadOrClearDragThatGivesNoOrderSelects)
{
    const int hauler = Units_Spawn(Units_FindDefByName("SELHAULER"), 1, 0, 30 * 16, 8 * 16);
    const int builder = UnitOf(1, "SELBUILDER");
    ASSERT_GE(hauler, 0);
    ASSERT_GE(builder, 0);
    // An own unit the wagon cannot carry, and one of the ally's.
    int uncarried = -1, allied = -1;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int slot = 0; slot < count; ++slot) {
        if (units[slot].state != UNIT_ALIVE) continue;
        if (uncarried < 0 && units[slot].owner == 1 && slot != hauler && !Units_CanTransport(hauler, slot))
            uncarried = slot;
        if (allied < 0 && units[slot].owner == 3) allied = slot;
    }
    ASSERT_GE(uncarried, 0);
    ASSERT_GE(allied, 0);
    struct Case {
        const char *what;
        int mode;
        int selected;  // what is selected when the drag ends
    };
    const Case cases[] = {
        {"load: nothing in the box the wagon can carry", ORDER_MODE_LOAD, hauler},
        {"clear: no unit of the player's own selected", ORDER_MODE_CLEAR, allied},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_CapturedOrders.clear();
        Units_SelectOne(c.mode == ORDER_MODE_LOAD ? hauler : builder);
        HUD_PressButton(c.mode, nullptr);
        ASSERT_EQ(HUD_GetOrderMode(), c.mode);
        Units_SelectOne(c.selected);
        // A box around the uncarried unit alone.
        int x = 0, y = 0;
        Units_GetDrawnPoint(uncarried, &x, &y);
        InGame_FinishMarquee(x - 3, y - 3, x + 3, y + 3, 0);
        EXPECT_TRUE(g_CapturedOrders.empty());
        int n = 0;
        const int32_t *sel = Units_GetSelection(&n);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(sel[0], uncarried);
        EXPECT_EQ(HUD_GetOrderMode(), c.mode) << "no order was given";
        HUD_DisarmOrderMode();
    }
}

TEST_F(BattleInput, SelfDestructAsksOnceAndStopsSilentlyTheSecondTime)
{
    const int sword = UnitOf(1, "SELSWORD");
    Units_SelectOne(sword);
    InGame_SetPaused(0);
    // Return is held as the dialog opens: it does not confirm it.
    Keys({SDL_SCANCODE_LCTRL, SDL_SCANCODE_RETURN}, {SDL_SCANCODE_D});
    EXPECT_EQ(g_Dialog.shown, 1);
    EXPECT_TRUE(g_InGame.messageBoxOpen);
    EXPECT_TRUE(InGame_IsPaused());  // single player
    uint8_t keys[512] = {};
    keys[SDL_SCANCODE_RETURN] = 1;
    EXPECT_EQ(InGame_FeedConfirmDialog(keys, 1, 10, 10, 0), 1);
    EXPECT_EQ(g_Dialog.accepts, 0);
    keys[SDL_SCANCODE_RETURN] = 0;
    EXPECT_EQ(InGame_FeedConfirmDialog(keys, 1, 10, 10, 0), 1);
    keys[SDL_SCANCODE_RETURN] = 1;
    g_Dialog.answer = MSGBOX_CONFIRMED;
    EXPECT_EQ(InGame_FeedConfirmDialog(keys, 1, 10, 10, 0), 0);
    EXPECT_EQ(g_Dialog.accepts, 1);
    EXPECT_FALSE(g_InGame.messageBoxOpen);
    EXPECT_FALSE(InGame_IsPaused());
    ASSERT_EQ(g_CapturedOrders.size(), 1u);
    EXPECT_EQ(g_CapturedOrders[0].kind, ORDER_SELF_DESTRUCT);
    ASSERT_EQ(Messages_LiveCount(), 1);
    EXPECT_STREQ(Messages_GetEntry(0)->text, "SELF DESTRUCT ENGAGED");

    // The order runs: the countdown is on. The key again stops it at once.
    const Order engage = g_CapturedOrders[0];
    CaptureOrders(false);
    ASSERT_EQ(Orders_QueueLocal(1, &engage), 0);
    Battle_RunTick();
    ASSERT_TRUE(Units_IsSelfDestructing(sword));
    CaptureOrders(true);
    Keys({SDL_SCANCODE_LCTRL}, {SDL_SCANCODE_D});
    EXPECT_EQ(g_Dialog.shown, 1);
    ASSERT_EQ(g_CapturedOrders.size(), 1u);
    EXPECT_EQ(g_CapturedOrders[0].kind, ORDER_SELF_DESTRUCT);
    EXPECT_EQ(Messages_LiveCount(), 1);

    // In a match the dialog does not pause.
    g_FakeMatch.active = 1;
    Units_SelectOne(UnitOf(1, "SELARCHER"));
    Keys({SDL_SCANCODE_LCTRL}, {SDL_SCANCODE_D});
    EXPECT_EQ(g_Dialog.shown, 2);
    EXPECT_FALSE(InGame_IsPaused());
    g_FakeMatch.active = 0;
}

TEST_F(BattleInput, PauseControlGroupsAndTheWatchersRadar)
{
    Keys({}, {SDL_SCANCODE_PAUSE});
    EXPECT_TRUE(InGame_IsPaused());
    Keys({}, {SDL_SCANCODE_PAUSE});
    EXPECT_FALSE(InGame_IsPaused());
    g_FakeMatch.active = 1;
    Keys({}, {SDL_SCANCODE_PAUSE});
    EXPECT_FALSE(InGame_IsPaused());
    g_FakeMatch.active = 0;

    const int sword = UnitOf(1, "SELSWORD"), archer = UnitOf(1, "SELARCHER"), builder = UnitOf(1, "SELBUILDER");
    struct Case {
        std::vector<SDL_Scancode> held;
        SDL_Scancode digit;
        int selectedAfter;
    };
    Units_SelectOne(sword);
    Units_AddToSelection(archer);
    const Case cases[] = {
        {{SDL_SCANCODE_LCTRL}, SDL_SCANCODE_3, 2},                         // store
        {{SDL_SCANCODE_LALT, SDL_SCANCODE_LCTRL}, SDL_SCANCODE_4, 2},      // Alt: nothing
        {{}, SDL_SCANCODE_4, 0},                                           // an empty group
        {{}, SDL_SCANCODE_3, 2},                                           // recall
        {{SDL_SCANCODE_LCTRL, SDL_SCANCODE_LSHIFT}, SDL_SCANCODE_0, 2},    // add the empty group 0
    };
    for (const Case &c : cases) {
        Keys(c.held, {c.digit});
        EXPECT_EQ(Selected(), c.selectedAfter) << SDL_GetScancodeName(c.digit);
    }
    Units_SelectOne(builder);
    Keys({SDL_SCANCODE_RCTRL, SDL_SCANCODE_RSHIFT}, {SDL_SCANCODE_3});
    EXPECT_EQ(Selected(), 3);

    // Escape clears the selection; out of the window it does nothing.
    Keys({}, {SDL_SCANCODE_ESCAPE}, 0);
    EXPECT_EQ(Selected(), 3);
    Keys({}, {SDL_SCANCODE_ESCAPE});
    EXPECT_EQ(Selected(), 0);

    // A player's Radar toggles the full-screen radar.
    Keys({}, {SDL_SCANCODE_TAB});
    EXPECT_TRUE(Minimap_IsBlipMode());
    Keys({}, {SDL_SCANCODE_TAB});
    EXPECT_FALSE(Minimap_IsBlipMode());

    // A watcher steps through the occupied seats, then the whole map.
    InGame_GiveUpSeat(0);
    Units_SetLocalPlayer(1);
    Fog_SetRevealAll(0);
    const int expected[] = {2, 3, 0, 1};
    for (int seat : expected) {
        Keys({}, {SDL_SCANCODE_TAB});
        if (seat) {
            EXPECT_FALSE(Fog_IsRevealAll());
            EXPECT_EQ(Units_GetLocalPlayer(), seat);
        } else {
            EXPECT_TRUE(Fog_IsRevealAll());
        }
    }
    Fog_SetRevealAll(0);
}

TEST_F(BattleInput, ChatKeysTakeTheKeyboardWhileTheLineIsOpen)
{
    uint8_t keys[512] = {};
    std::memset(g_InGame.previousKeys, 0, sizeof g_InGame.previousKeys);
    keys[SDL_SCANCODE_RETURN] = 1;
    keys[SDL_SCANCODE_LALT] = 1;
    EXPECT_EQ(InGame_HandleChatKeys(1, keys, ""), 0);  // Alt+Return is not the chat
    keys[SDL_SCANCODE_LALT] = 0;
    EXPECT_EQ(InGame_HandleChatKeys(1, keys, ""), 1);
    EXPECT_TRUE(Chat_IsOpen());
    std::memcpy(g_InGame.previousKeys, keys, sizeof keys);
    EXPECT_EQ(InGame_HandleChatKeys(1, keys, "hello"), 1);
    EXPECT_EQ(InGame_HandleChatKeys(0, keys, ""), 1);  // an open line keeps the keys
    keys[SDL_SCANCODE_RETURN] = 0;
    std::memcpy(g_InGame.previousKeys, keys, sizeof keys);
    keys[SDL_SCANCODE_KP_ENTER] = 1;
    EXPECT_EQ(InGame_HandleChatKeys(1, keys, ""), 1);
    EXPECT_FALSE(Chat_IsOpen());
    ASSERT_EQ(Messages_LiveCount(), 1);
    EXPECT_STREQ(Messages_GetEntry(0)->text, "Lord1: hello");
    EXPECT_EQ(InGame_HandleChatKeys(0, keys, ""), 0);
}

// In a match the chat's lines leave through the links' chat slot; outside
// one nothing is sent.
TEST_F(BattleInput, ChatLinesGoThroughTheLinksOnlyInAMatch)
{
    static std::vector<std::string> sent;
    static int answer = 0;
    sent.clear();
    InGameLinks links = FakeLinks();
    links.chatSend = [](int slot, const char *name, const char *text) {
        sent.push_back(std::to_string(slot) + " " + name + ": " + text);
        return answer;
    };
    InGame_SetLinks(&links);
    Chat_Submit("quiet", 5);
    EXPECT_TRUE(sent.empty());  // set up outside a match
    InGame_Shutdown();
    g_FakeMatch.active = 1;
    ASSERT_EQ(InGame_Init(&app_), 0);
    Chat_Submit("hail", 6);
    answer = -1;
    Chat_Submit("lost", 7);
    EXPECT_EQ(sent, (std::vector<std::string>{"0 Lord1: hail", "0 Lord1: lost"}));
    ASSERT_EQ(Messages_LiveCount(), 3);
    EXPECT_STREQ(Messages_GetEntry(2)->text, "That line did not reach the other players.");
    InGame_Shutdown();
    g_FakeMatch.active = 0;
    InGame_SetLinks(&FakeLinks());
    ASSERT_EQ(InGame_Init(&app_), 0);
}

}  // namespace
