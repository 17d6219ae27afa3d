// Power codes: one table of typed line against the result and the order
// that left through the order builders (captured at the match uplink).
#include <gtest/gtest.h>

#include <vector>

#include "ingame/hud.h"
#include "ingame/ingame_fixture.h"
#include "ingame/power_codes.h"
#include "units/picking.h"
#include "units/selection.h"

namespace {


// Feeds typed lines to PowerCode_Run and compares the result and the order that comes out. The
// fixture supplies a battle and switches on order capture, so that orders can be read back from
// g_CapturedOrders. The first test runs a table under different cheat and match flags; the second
// follows what outlasts a single line, such as the target point, the scroll speed, the selection
// and the controlled seat. These live outside the fixture, so SetUp and TearDown put several of
// them back to known values.
class PowerCodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(battle_.ok());
        g_CapturedOrders.clear();
        CaptureOrders(true);
        PowerCode_ForgetLast();
        // A first argument of 0 means that there is no point under the mouse.
        PowerCode_SetTargetPoint(0, 0, 0);
        HUD_InitScrollSettings();
    }
    void TearDown() override
    {
        CaptureOrders(false);
        Units_SetLocalPlayer(1);
    }
    KitBattle battle_{3};
};

TEST_F(PowerCodes, LinesAgainstResultsAndOrders)
{
    // The table's unit lines need this definition; without it they would be refused for another
    // reason than the one under test.
    ASSERT_GE(Units_FindDefByName("SELSWORD"), 0);
    struct Case {
        const char *line;
        // Permission comes before availability: Gods gives POWER_CODE_OFF without cheats and
        // POWER_CODE_NOT_IN with them. Contour gives POWER_CODE_NOT_IN even without them, so it
        // needs no permission.
        int cheats, inMatch;
        int result;
        int kind = -1;  // -1: no order
        // The low byte holds the code and the high byte its parameter. Typed numbers count from 0
        // and are sent plus one: View 2 becomes 3 * 256 + 3, and plain LOS stays 4 with an empty
        // high byte. For a unit line the high byte is the amount, 3 * 256 + 16 for three swords; 0
        // and 101 are refused.
        uint16_t argument = 0;
        // Amounts travel as 16.16 fixed point: 2.5 * 65536 = 163840. 99999 would overflow 32 bits,
        // so it is capped at 32767 * 65536.
        int32_t x = 0;
    } cases[] = {
        {"atm", 1, 0, POWER_CODE_ORDERED, ORDER_POWER_CODE, 1},
        {"ATMX", 1, 0, POWER_CODE_REFUSED},
        {"   ", 1, 0, POWER_CODE_REFUSED},
        {"Clock", 0, 0, POWER_CODE_APPLIED},
        {"Shadow", 0, 0, POWER_CODE_APPLIED},
        {"Radar", 0, 0, POWER_CODE_OFF},
        {"Gods", 0, 0, POWER_CODE_OFF},
        {"Gods", 1, 0, POWER_CODE_NOT_IN},
        {"Contour", 0, 0, POWER_CODE_NOT_IN},
        {"Radar", 1, 0, POWER_CODE_ORDERED, ORDER_POWER_CODE, 2},
        {"Kill", 1, 0, POWER_CODE_ORDERED, ORDER_POWER_CODE, 13},
        {"Kill all", 1, 0, POWER_CODE_REFUSED},
        {"LOS", 1, 0, POWER_CODE_ORDERED, ORDER_POWER_CODE, 4},
        {"LOS OFF", 1, 0, POWER_CODE_ORDERED, ORDER_POWER_CODE, 0x104},
        {"los on", 1, 0, POWER_CODE_ORDERED, ORDER_POWER_CODE, 0x204},
        {"LOS maybe", 1, 0, POWER_CODE_REFUSED},
        {"View 0", 1, 0, POWER_CODE_ORDERED, ORDER_POWER_CODE, 1 * 256 + 3},
        {"View 2", 1, 0, POWER_CODE_ORDERED, ORDER_POWER_CODE, 3 * 256 + 3},
        {"View 8", 1, 0, POWER_CODE_REFUSED},
        {"View 99999999999999999999", 1, 0, POWER_CODE_REFUSED},
        {"GiveMana 1", 0, 0, POWER_CODE_REFUSED},
        {"GiveMana 1 0", 0, 0, POWER_CODE_REFUSED},
        {"GiveMana 1 2.5", 0, 0, POWER_CODE_ORDERED, ORDER_MANA_GIFT, 2, 163840},
        {"GiveMana 1 99999", 0, 0, POWER_CODE_ORDERED, ORDER_MANA_GIFT, 2, 32767 * 65536},
        {"ShareManaPct 1.5", 0, 0, POWER_CODE_REFUSED},
        {"ShareManaPct 0.25", 0, 0, POWER_CODE_ORDERED, ORDER_POWER_CODE, 15, 16384},
        {"ShareManaLimit 1", 0, 0, POWER_CODE_ORDERED, ORDER_POWER_CODE, 14, 65536},
        {"AI", 1, 0, POWER_CODE_ORDERED, ORDER_POWER_CODE, 1 * 256 + 17},
        {"AI 5", 1, 0, POWER_CODE_REFUSED},
        {"AI 1", 1, 1, POWER_CODE_MATCH_ONLY},
        {"Control 1", 1, 1, POWER_CODE_MATCH_ONLY},
        {"SELSWORD 1 101", 1, 0, POWER_CODE_REFUSED},
        {"SELSWORD 1 0", 1, 0, POWER_CODE_REFUSED},
        {"selsword 1 3", 1, 0, POWER_CODE_ORDERED, ORDER_POWER_CODE, 3 * 256 + 16},
        {"SELSWORD", 0, 0, POWER_CODE_OFF},
    };
    for (const Case &c : cases) {
        battle_.world()->lineup.cheatCodesAllowed = c.cheats;
        g_FakeMatch.active = c.inMatch;
        // Emptied for each line, so that a size of 1 or 0 speaks for this line alone.
        g_CapturedOrders.clear();
        EXPECT_EQ(PowerCode_Run(c.line), c.result) << c.line;
        if (c.kind < 0) {
            EXPECT_TRUE(g_CapturedOrders.empty()) << c.line;
            continue;
        }
        // An ASSERT, because the checks below index the first element.
        ASSERT_EQ(g_CapturedOrders.size(), 1u) << c.line;
        EXPECT_EQ(g_CapturedOrders[0].kind, c.kind) << c.line;
        EXPECT_EQ(g_CapturedOrders[0].argument, c.argument) << c.line;
        EXPECT_EQ(g_CapturedOrders[0].x, c.x) << c.line;
    }
    // The flag is global and would otherwise put later battles in a match.
    g_FakeMatch.active = 0;

    // The last accepted line stays through refusals.
    battle_.world()->lineup.cheatCodesAllowed = 1;
    ASSERT_EQ(PowerCode_Run("atm"), POWER_CODE_ORDERED);
    EXPECT_EQ(PowerCode_Run("Kill now"), POWER_CODE_REFUSED);
    EXPECT_STREQ(PowerCode_GetLast(), "atm");
}

TEST_F(PowerCodes, SpawningScrollingControlAndTheSelection)
{
    GameWorld *world = battle_.world();
    world->lineup.cheatCodesAllowed = 1;
    const int sword = Units_FindDefByName("SELSWORD");

    // No point under the mouse: the view's centre.
    world->cameraX = 64, world->cameraZ = 32, world->viewWidth = 320, world->viewHeight = 200;
    ASSERT_EQ(PowerCode_Run("SELSWORD 2 4"), POWER_CODE_ORDERED);
    ASSERT_EQ(g_CapturedOrders.size(), 1u);
    int gx = 0, gz = 0;
    // The expected point is the camera corner plus half the view, (224, 132), turned into ground
    // coordinates.
    Units_ScreenToGround(64 + 160, 32 + 100, &gx, &gz);
    EXPECT_EQ(g_CapturedOrders[0].x, gx);
    EXPECT_EQ(g_CapturedOrders[0].z, gz);
    // The typed seat 2 is sent as 3, counted from 1.
    EXPECT_EQ(g_CapturedOrders[0].target, 3u);
    EXPECT_EQ(g_CapturedOrders[0].type, sword);
    PowerCode_SetTargetPoint(1, 400, 416);
    ASSERT_EQ(PowerCode_Run("SELSWORD"), POWER_CODE_ORDERED);
    Units_ScreenToGround(400, 416, &gx, &gz);
    EXPECT_EQ(g_CapturedOrders[1].x, gx);
    // Without numbers the line means one unit for the local player, seat 1.
    EXPECT_EQ(g_CapturedOrders[1].argument, 1 * 256 + 16);
    EXPECT_EQ(g_CapturedOrders[1].target, 1u);

    // Without a number the line is still accepted and the speed reads 30. Setting a speed leaves
    // the shift factor alone.
    EXPECT_EQ(PowerCode_Run("ScrollSpeed"), POWER_CODE_APPLIED);
    EXPECT_EQ(HUD_GetScrollSettings().speed, 30.0f);
    EXPECT_EQ(PowerCode_Run("ScrollSpeed 100"), POWER_CODE_APPLIED);
    EXPECT_EQ(HUD_GetScrollSettings().speed, 1920.0f);
    EXPECT_EQ(HUD_GetScrollSettings().shiftFactor, 3.0f);

    g_CapturedOrders.clear();
    EXPECT_EQ(PowerCode_Run("ManaMe"), POWER_CODE_REFUSED);  // nothing selected
    Units_SelectAllOwn();
    EXPECT_EQ(PowerCode_Run("ManaMe"), POWER_CODE_ORDERED);
    ASSERT_EQ(g_CapturedOrders.size(), 1u);
    EXPECT_EQ(g_CapturedOrders[0].argument, 9);
    EXPECT_GT(g_CapturedOrders[0].unitCount, 0);

    EXPECT_EQ(PowerCode_Run("Control 1"), POWER_CODE_APPLIED);
    // Control takes effect at once, without an order, and its typed 1 is player 2. TearDown
    // switches back to player 1 for this reason.
    EXPECT_EQ(Units_GetLocalPlayer(), 2);
    EXPECT_STREQ(PowerCode_GetLast(), "Control 1");
    PowerCodeCall call;
    // Leading blanks, the tab and the letter case do not matter; the return value is the code's
    // index, which PowerCode_Name turns back into text.
    EXPECT_EQ(PowerCode_Parse("  \tview   3  extra words here and more and more", &call), 6);
    EXPECT_EQ(call.wordCount, 8);
    EXPECT_STREQ(PowerCode_Name(6), "View");
    // An index without a name gives an empty text, not null.
    EXPECT_STREQ(PowerCode_Name(35), "");
}

}  // namespace
