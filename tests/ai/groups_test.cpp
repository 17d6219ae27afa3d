// Attack groups over kit units: a worn wave falling back or disbanding,
// hurt members kept after their draw and riders always, stragglers, the
// usable group slots, the worn group that takes new fighters one think in
// ten, the highest massing group, and the wave step's hash chain.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ai/ai.h"
#include "support/kit_ai_world.h"
#include "units/orders.h"
#include "units/unit_table.h"

namespace {

Unit &U(int slot) { return KitAIWorld::U(slot); }
// Advances a random state the way the tests expect the AI to. Applied to g_AIRandState before an
// update, with the result shifted right by 8 and reduced by a modulus, it foretells the update's
// draw.
uint32_t Step(uint32_t s) { return s * 1664525u + 1013904223u; }

class AIGroups : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.ok());
        world_.SeatComputerAtHome(400, 400);
    }
    // Runs one think of the group code for seat 1 under a new serial. The result is the index of
    // the massing group that takes new fighters, as the tests below check.
    int Update(int32_t tick = 600)
    {
        g_AIThinkSerial++;
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        return AI_UpdateGroups(world_.get(), units, count, 1, tick, 0);
    }
    // Three busy members of group g around the point.
    std::vector<int> Members(int g, int x, int z, int n = 3)
    {
        std::vector<int> out;
        for (int i = 0; i < n; i++) {
            // Members stand 20 apart along x, so the centre of three is x + 20. The move mission
            // to their own position makes them count as busy.
            const int s = KitAIWorld::Place("SELSWORD", 1, x + 20 * i, z, [](Unit &u) {
                u.missionKind = MISSION_MOVE;
                u.goalX = u.x;
                u.goalZ = u.z;
            });
            g_AIUnitGroup[s] = uint8_t(g + 1);
            out.push_back(s);
        }
        return out;
    }
    KitAIWorld world_{256};
};

}  // namespace

TEST_F(AIGroups, AWaveOfNineDownToThreeFallsBackAwayFromHomeElseDisbands)
{
    struct Case {
        const char *name;
        int x, z;
        int32_t enemy;
        int state;
    };
    const Case cases[] = {
        {"away, no enemy strength", 3000, 3000, 0, GROUP_FALLING_BACK},
        {"near home", 1400, 400, 0, GROUP_FREE},
        {"away, in enemy strength", 3000, 3000, 1, GROUP_FREE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Units and tags of the previous case must go, or its members would still count towards
        // this wave.
        Units_Reset();
        memset(g_AIUnitGroup, 0, sizeof g_AIUnitGroup);
        // The recorded size is 9 but only three members are placed, which is what makes the wave
        // worn.
        g_AIGroups[1][0] = {GROUP_UNDER_WAY, GROUP_WAVE, 9, 2, -1, 0, 3500, 3500, 0};
        const std::vector<int> m = Members(0, c.x, c.z);
        int cx = 0, cz = 0;
        // Enemy strength is set in the cell under the group's centre, not under its first member.
        AI_InfluenceCellOf(c.x + 20, c.z, &cx, &cz);
        g_AIInfluence[1][INF_ENEMY_STRENGTH][cz][cx] = c.enemy;
        Update();
        const AIGroup &g = g_AIGroups[1][0];
        EXPECT_EQ(g.state, c.state);
        if (c.state == GROUP_FALLING_BACK) {
            EXPECT_EQ(g.kind, GROUP_WAVE);
            EXPECT_EQ(g.targetSlot, -1);
            // The old target of 3500 gives way to the group's own centre, aligned down to 16: 3020
            // becomes 3008 and 3000 becomes 2992.
            EXPECT_EQ(g.targetX, (c.x + 20) & ~15);
            EXPECT_EQ(g.targetZ, c.z & ~15);
            EXPECT_EQ(g_AIUnitGroup[m[0]], 1);
        } else {
            for (int s : m) EXPECT_EQ(g_AIUnitGroup[s], 0);
        }
        // The first and third case share this cell, so a value left behind would leak into a later
        // run.
        g_AIInfluence[1][INF_ENEMY_STRENGTH][cz][cx] = 0;
    }
}

TEST_F(AIGroups, AHurtMemberStaysOnlyAfterItsDrawAnAboardRiderAlways)
{
    g_AIGroups[1][0] = {GROUP_UNDER_WAY, GROUP_WAVE, 2, 2, -1, 0, 3000, 3000, 0};
    g_AIGroups[1][1] = {GROUP_UNDER_WAY, GROUP_LANDING, 1, 2, -1, 0, 3000, 3000, 0};
    const std::vector<int> healthy = Members(0, 3000, 3000, 1);
    const int hurt = Members(0, 3020, 3000, 1)[0];
    U(hurt).maxHp = 1200;
    U(hurt).hp = 300;  // a quarter: stays when the draw mod 3 is 1 or 2
    // With 1 hit point of 1200 the rider would fail every draw, whose lowest bar is 240, so only
    // its carried state can keep it.
    const int rider = Members(1, 3100, 3000, 1)[0];
    U(rider).state = UNIT_CARRIED;
    U(rider).maxHp = 1200;
    U(rider).hp = 1;
    int kept = 0, dropped = 0;
    for (int i = 0; i < 12; i++) {
        // A dropped member loses its tag, so it is put back before each round.
        g_AIUnitGroup[hurt] = 1;
        // The draw must be foretold before Update, which moves the random state on.
        const uint32_t r = (Step(g_AIRandState) >> 8) % 3;
        Update();
        // The bar is 1200 / (r + 3): 400 for a draw of 0, which drops the unit with 300, then 300
        // and 240, which keep it.
        const bool stays = 300 >= 1200 / int(r + 3);
        EXPECT_EQ(g_AIUnitGroup[hurt], stays ? 1 : 0) << i;
        (stays ? kept : dropped)++;
        EXPECT_EQ(g_AIUnitGroup[rider], 2);
        EXPECT_EQ(g_AIUnitGroup[healthy[0]], 1);
    }
    // Makes sure that the twelve rounds met both outcomes, so neither branch went untested.
    EXPECT_GT(kept, 0);
    EXPECT_GT(dropped, 0);
    // A tag past the eight groups names none: dropped without a look at a
    // group behind the table.
    g_AIUnitGroup[healthy[0]] = 9;
    Update();
    EXPECT_EQ(g_AIUnitGroup[healthy[0]], 0);
}

TEST_F(AIGroups, AStragglerExactlyMembersTimes200000AwayIsDropped)
{
    g_AIGroups[1][0] = {GROUP_UNDER_WAY, GROUP_WAVE, 2, 2, -1, 0, 3000, 3000, 0};
    // 600 squared plus 200 squared is 400000, exactly 2 x 200000, and is dropped. With 199 the sum
    // is 399601 and both members stay.
    for (const int dz : {200, 199}) {
        SCOPED_TRACE(dz);
        Units_Reset();
        // Centre (1000, 1000); each member 600^2 + dz^2 from it.
        const int a = KitAIWorld::Place("SELSWORD", 1, 400, 1000 - dz);
        const int b = KitAIWorld::Place("SELSWORD", 1, 1600, 1000 + dz);
        g_AIUnitGroup[a] = g_AIUnitGroup[b] = 1;
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        const int dropped = AI_TrimStragglers(units, count, 1, 0, 2);
        EXPECT_EQ(dropped, dz == 200 ? 1 : 0);
        // On a tie the lower slot goes, and it is sent home.
        EXPECT_EQ(g_AIUnitGroup[a], dz == 200 ? 0 : 1);
        EXPECT_EQ(g_AIUnitGroup[b], 1);
        if (dz == 200) {
            EXPECT_EQ(U(a).missionKind, MISSION_MOVE);
        }
    }
}

TEST_F(AIGroups, WithFourGroupsInUseNewFightersJoinANearbyWave)
{
    // A target for every wave, so that none changes course.
    const int enemy = KitAIWorld::Place("SELSWORD", 2, 3800, 3800);
    // Each wave has size 1 and one member, so none counts as worn.
    for (int g = 0; g < 4; g++)
        g_AIGroups[1][g] = {GROUP_UNDER_WAY, GROUP_WAVE, 1, 2, enemy, int32_t(U(enemy).handle), 3800, 3800, 0};
    Members(1, 2500, 2500, 1);
    Members(2, 2600, 2500, 1);
    Members(3, 2700, 2500, 1);
    struct Case {
        int x;  // the wave's member: (count + 1) x 200000 = 400000, some 632 from home
        int joins;
    };
    // The distance is taken from home at x 400. 632 squared is 399424 and fits within 400000,
    // while 633 squared is 400689 and does not.
    for (const Case c : {Case{400 + 632, 1}, Case{400 + 633, 0}}) {
        SCOPED_TRACE(c.x);
        const int member = Members(0, c.x, 400, 1)[0];
        const int fresh = KitAIWorld::Place("SELSWORD", 1, 420, 420);
        Update();
        EXPECT_EQ(g_AIUnitGroup[fresh], c.joins ? 1 : 0);
        // Whether or not the fighter joins, no fifth group may open while four are in use.
        for (int g = 4; g < AI_GROUPS; g++) EXPECT_EQ(g_AIGroups[1][g].state, GROUP_FREE);
        // Both units are taken out by hand, so that group 0 has just one member again in the next
        // case.
        U(member).state = UNIT_FREE;
        U(fresh).state = UNIT_FREE;
        g_AIUnitGroup[member] = g_AIUnitGroup[fresh] = 0;
    }
}

TEST_F(AIGroups, OneThinkInTenNewFightersReinforceTheWornGroupNearestHome)
{
    const int enemy = KitAIWorld::Place("SELSWORD", 2, 3800, 3800);
    g_AIGroups[1][0] = {GROUP_MASSING, GROUP_WAVE, 0, 0, -1, 0, 0, 0, 0};
    Members(0, 400, 600, 1);
    // Groups 2 and 3 are both worn, with two members left of four. Group 3 stands at 2000, nearer
    // home than group 2 at 2500, so a draw of 0 must give tag 4.
    g_AIGroups[1][2] = {GROUP_UNDER_WAY, GROUP_WAVE, 4, 2, enemy, int32_t(U(enemy).handle), 3800, 3800, 0};
    Members(2, 2500, 2500, 2);
    g_AIGroups[1][3] = {GROUP_UNDER_WAY, GROUP_WAVE, 4, 2, enemy, int32_t(U(enemy).handle), 3800, 3800, 0};
    Members(3, 2000, 2000, 2);
    int fresh = -1;
    int toWorn = 0, toMassing = 0;
    for (int i = 0; i < 40; i++) {
        fresh = KitAIWorld::Place("SELSWORD", 1, 420, 420);
        const uint32_t r = (Step(g_AIRandState) >> 8) % 10;
        // The massing group's index is returned even in the thinks that send the fighter to the
        // worn group.
        EXPECT_EQ(Update(), 0);
        EXPECT_EQ(g_AIUnitGroup[fresh], r == 0 ? 4 : 1) << i;
        (r == 0 ? toWorn : toMassing)++;
        // Removing the fighter keeps the worn groups at two members, so every think starts from
        // the same position.
        U(fresh).state = UNIT_FREE;
        g_AIUnitGroup[fresh] = 0;
    }
    EXPECT_GT(toWorn, 0);
    EXPECT_GT(toMassing, toWorn);
}

TEST_F(AIGroups, TheHighestMassingGroupTakesTheNewFighters)
{
    g_AIGroups[1][1] = {GROUP_MASSING, GROUP_WAVE, 0, 0, -1, 0, 0, 0, 0};
    g_AIGroups[1][3] = {GROUP_MASSING, GROUP_WAVE, 0, 0, -1, 0, 0, 0, 0};
    g_AIGroups[1][2] = {GROUP_MASSING, GROUP_WAVE, 0, 0, -1, 0, 0, 0, 0};  // no members: cleared
    Members(1, 400, 600, 1);
    Members(3, 500, 600, 1);
    const int fresh = KitAIWorld::Place("SELSWORD", 1, 420, 420);
    // From state 0 the next state is 1013904223; shifted right by 8 it is 3960563, which modulo 10
    // gives 3. The fighter therefore goes to the massing group and not to a worn one.
    g_AIRandState = 0;  // the draw of ten is not 0
    ASSERT_NE((Step(g_AIRandState) >> 8) % 10, 0u);
    EXPECT_EQ(Update(), 3);
    EXPECT_EQ(g_AIUnitGroup[fresh], 4);
    EXPECT_EQ(g_AIGroups[1][2].state, GROUP_FREE);
    // Without a massing group the first free slot starts one.
    memset(g_AIGroups, 0, sizeof g_AIGroups);
    memset(g_AIUnitGroup, 0, sizeof g_AIUnitGroup);
    // Clearing the table and the tags leaves the units themselves in place, so they are now
    // groupless and fill the new group. The tick passed in is stamped on it.
    EXPECT_EQ(Update(700), 0);
    EXPECT_EQ(g_AIGroups[1][0].state, GROUP_MASSING);
    EXPECT_EQ(g_AIGroups[1][0].targetSlot, -1);
    EXPECT_EQ(g_AIGroups[1][0].tick, 700);
    EXPECT_EQ(g_AIUnitGroup[fresh], 1);
}
