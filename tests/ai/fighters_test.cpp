// Fighter orders over kit units: groupless fighters joining a falling-back
// group or walking home, the break-off, raiders leaving at their point,
// engaging only with a standing order, home defence and its count, the
// builder's flight thresholds, the escort of a far builder, and the spot
// and parking searches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ai/ai.h"
#include "support/kit_ai_world.h"
#include "units/orders.h"
#include "units/unit_table.h"

namespace {

Unit &U(int slot) { return KitAIWorld::U(slot); }

class AIFighters : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.ok());
        world_.SeatComputerAtHome(400, 400);
        // Starts a new think, so a census stamped with an earlier serial no longer matches the
        // current one.
        g_AIThinkSerial++;
    }
    const Unit *Table(int32_t *count) { return Units_GetTable(count); }
    // Runs one think of seat 1 for a single unit. The table and its count are fetched anew on each
    // call, so units placed since the last step are included.
    void Step(int slot, const AIFighterContext &ctx)
    {
        int32_t count = 0;
        const Unit *units = Table(&count);
        AI_FighterStep(world_.get(), units, count, slot, 1, Units_GetDef(U(slot).defIndex), &ctx);
    }
    // A census of this think naming one member at the point.
    void Census(int g, int32_t x, int32_t z, int n)
    {
        // Clearing the whole census first leaves every group but g without members.
        g_AIGroupCensus = {};
        g_AIGroupCensus.seat = 1;
        g_AIGroupCensus.serial = g_AIThinkSerial;
        // The census holds sums of the members' coordinates, not their centre: two members at x
        // 3536 are stored as 7072, and dividing by n gives 3536 back.
        g_AIGroupCensus.groups[g] = {int64_t(x) * n, int64_t(z) * n, n, 10};
    }
    // The quiet baseline that each test starts from. The caller gets a copy and may change one
    // field of it, as the break-off test does, but fleet_, plan_ and picks_ are shared by address
    // and must outlive the step.
    AIFighterContext Context()
    {
        return {nullptr, 0, MODE_STAND, &fleet_, 0, 0, -1, &plan_, &picks_};
    }
    KitAIWorld world_{256};
    FleetPlan fleet_{-1, -1, 0, 0, -1, -1};
    AIArmyPlan plan_{};
    AIArmyPicks picks_{-1, {-1, -1}, 0, 0, 0};
};

// Stays in squares so that limits can be compared without a root. The 64-bit parameters widen the
// coordinates before they are multiplied.
int64_t Sq(int64_t x1, int64_t z1, int64_t x2, int64_t z2) { return (x2 - x1) * (x2 - x1) + (z2 - z1) * (z2 - z1); }

}  // namespace

TEST_F(AIFighters, GrouplessFighterJoinsAFallingBackGroupNearbyOrWalksHome)
{
    // 1600 from home, idle and healthy.
    const int f = KitAIWorld::Place("SELSWORD", 1, 2000, 400);
    // The fields run state, kind, size, target player, target slot, target handle, target x,
    // target z and tick. The point (3000, 400) differs from both census centres below, so a goal
    // of 3000 can only come from the group record.
    g_AIGroups[1][1] = {GROUP_FALLING_BACK, GROUP_WAVE, 6, 0, -1, 0, 3000, 400, 0};
    struct Case {
        int32_t centreX;
        int joins;
    };
    // The fighter stands at x 2000. 3536 is 1536 away and still joins, 3537 is 1537 away and does
    // not, so the limit includes its edge.
    for (const Case c : {Case{3536, 1}, Case{3537, 0}}) {
        SCOPED_TRACE(c.centreX);
        // The first case leaves the fighter walking and tagged. It must be idle and groupless
        // again, or the second case would test a member.
        U(f).missionKind = MISSION_NONE;
        U(f).goalX = U(f).x;
        U(f).goalZ = U(f).z;
        g_AIUnitGroup[f] = 0;
        Census(1, c.centreX, 400, 2);
        Step(f, Context());
        if (c.joins) {
            // A tag is the group's index plus one, with 0 for no group, so group 1 shows as 2.
            EXPECT_EQ(g_AIUnitGroup[f], 2);
            // It then walks to the group's point.
            EXPECT_EQ(U(f).missionKind, MISSION_MOVE);
            EXPECT_EQ(U(f).goalX, 3000);
        } else {
            EXPECT_EQ(g_AIUnitGroup[f], 0);
            EXPECT_EQ(U(f).missionKind, MISSION_MOVE);
            // Aligning down to 16 can shift each axis by up to 15, about 21.2 along the diagonal,
            // so 800 may grow to just under 823.
            EXPECT_LE(Sq(U(f).goalX, U(f).goalZ, 400, 400), 823 * 823);  // 800, aligned down
        }
    }
}

TEST_F(AIFighters, BreakOffSendsEveryGrouplessFighterAwayFromHomeHome)
{
    const int f = KitAIWorld::Place("SELSWORD", 1, 2400, 2400, [](Unit &u) {
        u.missionKind = MISSION_MOVE;
        u.goalX = 3000;
        u.goalZ = 3000;
    });
    // Only brokeOff changes between the two steps, so the new goal after the second one must come
    // from the break-off.
    AIFighterContext ctx = Context();
    // Busy and healthy without a break-off: it goes on with its move.
    Step(f, ctx);
    EXPECT_EQ(U(f).goalX, 3000);
    ctx.brokeOff = 1;
    Step(f, ctx);
    EXPECT_EQ(U(f).missionKind, MISSION_MOVE);
    EXPECT_LE(Sq(U(f).goalX, U(f).goalZ, 400, 400), 823 * 823);
}

TEST_F(AIFighters, RaiderLeavesItsGroupWithin96OfThePoint)
{
    g_AIGroups[1][0] = {GROUP_UNDER_WAY, GROUP_RAID, 2, 2, -1, 0, 2000, 2000, 0};
    // The two raiders are 96 and 97 from the point at x 2000, one on each side of the limit, which
    // includes 96.
    const int near = KitAIWorld::Place("SELSWORD", 1, 2096, 2000);
    const int far = KitAIWorld::Place("SELSWORD", 1, 2097, 2000);
    g_AIUnitGroup[near] = g_AIUnitGroup[far] = 1;
    Census(0, 2096, 2000, 2);
    // The last argument selects the counter: 0 for moves here, 1 for attacks in the tests below.
    // The value is read beforehand because only the increase matters.
    const int moves = AI_GetOrdersAgainst(1, 2, 0);
    Step(near, Context());
    EXPECT_EQ(g_AIUnitGroup[near], 0);
    // Leaving the group gives no order in the same step, so the raider stands idle and its
    // departure does not add to the move count.
    EXPECT_EQ(U(near).missionKind, MISSION_NONE);
    Step(far, Context());
    EXPECT_EQ(g_AIUnitGroup[far], 1);
    EXPECT_EQ(U(far).missionKind, MISSION_MOVE);
    EXPECT_EQ(U(far).goalX, 2000);
    EXPECT_EQ(U(far).standingOrder, 2);
    // Both steps lie between the two readings, and only the raider still on its way adds one.
    EXPECT_EQ(AI_GetOrdersAgainst(1, 2, 0), moves + 1);
}

TEST_F(AIFighters, EngagesTheNearestEnemyOnlyWithAStandingOrder)
{
    const int f = KitAIWorld::Place("SELARCHER", 1, 1000, 1000, [](Unit &u) { u.standingOrder = 0; });
    // The farther enemy is placed first, so a search that stopped at the first enemy in placement
    // order would name the wrong slot.
    const int far = KitAIWorld::Place("SELSWORD", 2, 1200, 1000);
    const int near = KitAIWorld::Place("SELSWORD", 2, 1100, 1000);
    int32_t count = 0;
    const Unit *units = Table(&count);
    const UnitDef *def = Units_GetDef(U(f).defIndex);
    // With standing order 0 the call returns 0 and leaves the mission alone, although both enemies
    // are in place. Only the standing order changes before the second call.
    EXPECT_EQ(AI_EngageNearest(world_.get(), units, count, f, def), 0);
    EXPECT_EQ(U(f).missionKind, MISSION_NONE);
    U(f).standingOrder = 2;
    const int attacks = AI_GetOrdersAgainst(1, 2, 1);
    ASSERT_EQ(AI_EngageNearest(world_.get(), units, count, f, def), 1);
    EXPECT_EQ(U(f).missionKind, MISSION_ATTACK);
    EXPECT_EQ(U(f).targetSlot, near);
    EXPECT_EQ(AI_GetOrdersAgainst(1, 2, 1), attacks + 1);
    // The defence counter counts only home defence.
    EXPECT_EQ(g_AIOrdersGiven[1], 0);
    (void)far;
}

TEST_F(AIFighters, HomeDefenceOrdersAreCountedApart)
{
    const int enemy = KitAIWorld::Place("SELSWORD", 2, 700, 400);
    const int f = KitAIWorld::Place("SELARCHER", 1, 420, 400);
    AIPlayer &p = g_AIPlayers[1];
    // Writes the attacker record by hand, with the fields that a hit near home fills in. The unit
    // at x 420 is 20 from home and 280 from this attacker.
    p.attackerPlayer = 2;
    p.attackerSlot = enemy;
    p.attackerHandle = int32_t(U(enemy).handle);
    p.attackerX = 700;
    p.attackerZ = 400;
    p.attackerTick = 0;
    int32_t count = 0;
    const Unit *units = Table(&count);
    ASSERT_EQ(AI_DefendHome(world_.get(), units, count, f, 1, &p, 0), 1);
    EXPECT_EQ(U(f).missionKind, MISSION_ATTACK);
    EXPECT_EQ(g_AIOrdersGiven[1], 1);
    EXPECT_EQ(AI_GetOrdersAgainst(1, 2, 1), 1);
    // Already attacking: the turn is taken without a new order.
    EXPECT_EQ(AI_DefendHome(world_.get(), units, count, f, 1, &p, 0), 1);
    EXPECT_EQ(g_AIOrdersGiven[1], 1);
    // A busy unit does not answer a team-mate's attacker.
    U(f).missionKind = MISSION_MOVE;
    // The last argument is 1 when the attacker was reported by a team-mate. The move mission alone
    // then makes the unit refuse.
    EXPECT_EQ(AI_DefendHome(world_.get(), units, count, f, 1, &p, 1), 0);
    // Far from home and from the attacker: not its business.
    U(f).x = 3000;
    U(f).z = 3000;
    EXPECT_EQ(AI_DefendHome(world_.get(), units, count, f, 1, &p, 0), 0);
}

TEST_F(AIFighters, BuilderFleesBelowAnEighthWhenItCanPayAShotElseAQuarter)
{
    const int b = KitAIWorld::Place("SELBUILDER", 1, 1400, 400);
    int cx = 0, cz = 0;
    AI_InfluenceCellOf(1400, 400, &cx, &cz);
    // Fleeing needs enemy strength in the builder's own influence cell, so the cell is worked out
    // from its position and filled directly.
    g_AIInfluence[1][INF_ENEMY_STRENGTH][cz][cx] = 5;
    // The weapon and mana cost are changed on copies, which leaves the shared definition as it was
    // for other units.
    UnitDef armed = *Units_GetDef(U(b).defIndex);
    armed.weaponCount = 1;
    armed.weapons[0].manapershot = 10;
    UnitDef unarmed = armed;
    unarmed.weaponCount = 0;
    struct Case {
        const char *name;
        const UnitDef *def;
        float mana, maxMana;
        int hp;
        int flees;
    };
    // Of 800 hit points an eighth is 100 and a quarter is 200, and only values strictly below
    // flee. A shot costs 10 mana, so 10 pays and 9 does not. A maxMana of 0 keeps the low-mana
    // rule out of the first five rows; with 10 of 100 mana the eighth doubles to 200.
    const Case cases[] = {
        {"can pay, 99 of 800", &armed, 10, 0, 99, 1},
        {"can pay, 100 of 800", &armed, 10, 0, 100, 0},
        {"cannot pay, 199 of 800", &armed, 9, 0, 199, 1},
        {"cannot pay, 200 of 800", &armed, 9, 0, 200, 0},
        {"unarmed, 199 of 800", &unarmed, 50, 0, 199, 1},
        {"low mana doubles: 199", &armed, 10, 100, 199, 1},
        {"low mana doubles: 200", &armed, 10, 100, 200, 0},
    };
    int32_t count = 0;
    const Unit *units = Table(&count);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Unit &u = U(b);
        u.x = 1400;
        u.z = 400;
        u.missionKind = MISSION_NONE;
        u.maxHp = 800;
        u.hp = c.hp;
        u.mana = c.mana;
        u.maxMana = c.maxMana;
        EXPECT_EQ(AI_BuilderFlee(units, b, 1, c.def), c.flees);
        if (c.flees) {
            EXPECT_EQ(u.missionKind, MISSION_MOVE);
            EXPECT_LE(std::abs(u.goalX - 400), 160);
            EXPECT_LE(std::abs(u.goalZ - 400), 160);
        }
    }
    // No enemy strength where it stands, or within 320 of home: it stays.
    U(b).hp = 10;
    U(b).missionKind = MISSION_NONE;
    g_AIInfluence[1][INF_ENEMY_STRENGTH][cz][cx] = 0;
    EXPECT_EQ(AI_BuilderFlee(units, b, 1, &armed), 0);
}

TEST_F(AIFighters, EscortGuardsASiteFartherThan1280From160Beyond)
{
    // The escort is tied to the last definition ordered, which must be site-bound; the assertion
    // guards that precondition.
    g_AILastBuildDef = KitAIWorld::Def("SELSHRINE");
    ASSERT_TRUE(AI_IsSiteBoundDef(Units_GetDef(g_AILastBuildDef)));
    g_AIGroups[1][0] = {GROUP_MASSING, GROUP_WAVE, 0, 0, -1, 0, 0, 0, 0};
    const int m1 = KitAIWorld::Place("SELSWORD", 1, 420, 400);
    const int m2 = KitAIWorld::Place("SELSWORD", 1, 440, 400);
    g_AIUnitGroup[m1] = g_AIUnitGroup[m2] = 1;
    // The builder stands 20 off home, so its own distance to the first site is already slightly
    // over 1280. That no escort starts there shows that the distance is taken from home.
    const int b = KitAIWorld::Place("SELBUILDER", 1, 400, 420, [](Unit &u) {
        u.missionKind = MISSION_BUILD;
        u.goalX = 400 + 1280;
        u.goalZ = 400;
    });
    int32_t count = 0;
    const Unit *units = Table(&count);
    AI_StartEscort(units, count, 1, b, 0, 500);
    EXPECT_EQ(g_AIGroups[1][0].state, GROUP_MASSING);
    U(b).goalX = 400 + 1281;
    AI_StartEscort(units, count, 1, b, 0, 500);
    const AIGroup &g = g_AIGroups[1][0];
    EXPECT_EQ(g.state, GROUP_UNDER_WAY);
    EXPECT_EQ(g.kind, GROUP_ESCORT);
    // The group was set up with size 0; starting the escort counts its two tagged members.
    EXPECT_EQ(g.size, 2);
    EXPECT_EQ(g.targetSlot, b);
    EXPECT_EQ(g.targetPlayer, 1);
    EXPECT_EQ(g.tick, 500);
    // The post lies 160 past the site as seen from home: 400 + 1281 + 160 = 1841, aligned down to
    // 1840.
    EXPECT_EQ(g.targetX, (400 + 1281 + 160) & ~15);
    EXPECT_EQ(g.targetZ, 400);
    EXPECT_EQ(U(m1).standingOrder, 2);
}

TEST_F(AIFighters, SpotNearHomeStaysWithinItsRadiusOrFails)
{
    const int f = KitAIWorld::Place("SELSWORD", 1, 1000, 1000);
    g_AIPlayers[1].homeX = 1000;
    g_AIPlayers[1].homeZ = 1000;
    int32_t count = 0;
    const Unit *units = Table(&count);
    // The spot is drawn at random, so one good result would prove little.
    for (int i = 0; i < 20; i++) {
        int32_t x = 0, z = 0;
        ASSERT_TRUE(AI_PickSpotNearHome(world_.get(), units, f, 1, &x, &z));
        EXPECT_EQ(x % 16, 0);
        EXPECT_LE(Sq(x, z, 1000, 1000), (800 + 23) * (800 + 23));
    }
    // Home off the map: every try lands below 32 and fails; the unit then
    // walks to the home point itself.
    g_AIPlayers[1].homeX = -1000;
    g_AIPlayers[1].homeZ = -1000;
    int32_t x = 7, z = 7;
    EXPECT_FALSE(AI_PickSpotNearHome(world_.get(), units, f, 1, &x, &z));
    // A failed search leaves the outputs untouched, so callers must test the result before using
    // them.
    EXPECT_EQ(x, 7);
    AI_SendHome(units, f, 1);
    EXPECT_EQ(U(f).missionKind, MISSION_MOVE);
}

TEST_F(AIFighters, ParkingSearchesAgreeWithThePlainScanOfMoorings)
{
    AI_CensusDefs();
    const int boat = KitAIWorld::Place("SELWARSHIP", 1, 1000, 1000);
    KitAIWorld::Place("SELYARD", 1, 1200, 1000);
    KitAIWorld::Place("SELFERRY", 2, 1000, 1150);
    // The flag is global and outlives the test, so it is put back to -1 at the end.
    g_AICheckIndexes = 1;
    int32_t count = 0;
    const Unit *units = Table(&count);
    EXPECT_EQ(AI_IsMooringCrowded(units, count, boat, 1000, 1000), 1);   // the ferry within 160
    // 1550 is 350 from the yard at x 1200 but at least 550 from the ferry, so only the yard can
    // crowd this point.
    EXPECT_EQ(AI_IsMooringCrowded(units, count, boat, 1550, 1000), 1);   // the yard within 384
    EXPECT_EQ(AI_IsMooringCrowded(units, count, boat, 2500, 2500), 0);
    // The limit is passed as a square: 147456 is 384 squared, and the yard is 200 away, or 40000.
    EXPECT_EQ(AI_YardNear(units, count, 1, 1000, 1000, 147456), 1);
    // Seat 2 owns only the ferry here, so seat 1's yard must not be counted for it.
    EXPECT_EQ(AI_YardNear(units, count, 2, 1000, 1000, 147456), 0);
    g_AICheckIndexes = -1;
}
