// The army facts over kit units: wave sizes, the remembered target strength,
// the seen and fastest picks, the raid target, the mode one fighter takes
// from the plan, holding back a fighter ahead of its wave, and stepping out
// of burning ground.
#include <gtest/gtest.h>

#include <cstring>

#include "ai/ai.h"
#include "support/kit_ai_world.h"
#include "units/orders.h"
#include "units/unit_table.h"

namespace {

Unit &U(int slot) { return KitAIWorld::U(slot); }

class AIArmy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.ok());
        world_.SeatComputerAtHome(400, 400);
    }
    void TearDown() override { g_AIFires.count = 0; }
    void Measure(int32_t tick, int group, AIArmyFacts *facts, AIArmyPicks *picks)
    {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        AI_MeasureArmy(world_.get(), units, count, 1, tick, group, facts, picks);
    }
    KitAIWorld world_{256};
};

}  // namespace

TEST(AIArmySizes, WaveSizeGrowsByThirdsUpToEight)
{
    const int cases[][2] = {{0, 1}, {2, 1}, {3, 2}, {23, 8}, {24, 8}, {-5, 1}};
    for (const auto &c : cases) EXPECT_EQ(AI_WaveSize(c[0]), c[1]) << c[0];
}

TEST(AIArmySizes, UnitModeFromPlanTable)
{
    auto plan = [](std::initializer_list<int> modes) {
        AIArmyPlan p{};
        for (int m : modes) p.modes[p.modeCount++] = m;
        return p;
    };
    struct Case {
        AIArmyPlan plan;
        int role, atHome, want;
    };
    const Case cases[] = {
        {plan({}), 1, 1, MODE_HOLD},
        {plan({MODE_HOLD, MODE_STRIKE}), 1, 1, MODE_HOLD},
        {plan({MODE_MASS, MODE_STRIKE}), 0, 1, MODE_STRIKE},
        {plan({MODE_MASS, MODE_FALL_BACK}), 1, 1, MODE_MASS},
        {plan({MODE_MASS, MODE_FALL_BACK}), 1, 0, MODE_FALL_BACK},
        {plan({MODE_MASS, MODE_SCOUT}), 1, 1, MODE_SCOUT},
        {plan({MODE_MASS, MODE_SCOUT}), 2, 1, MODE_MASS},
        {plan({MODE_MASS, MODE_RAID}), 2, 0, MODE_RAID},
        {plan({MODE_MASS, MODE_RAID}), 1, 0, MODE_STRIKE},
    };
    for (const Case &c : cases) EXPECT_EQ(AI_UnitModeFromPlan(&c.plan, c.role, c.atHome), c.want);
    EXPECT_EQ(AI_UnitModeFromPlan(nullptr, 1, 1), MODE_HOLD);
}

TEST_F(AIArmy, RememberedStrengthCountsForExactly3600Ticks)
{
    const int enemy = KitAIWorld::Place("SELSWORD", 2, 3000, 3000, [](Unit &u) { u.cloaked = 1; });
    AIPlayer &p = g_AIPlayers[1];
    p.waveTargetSlot = enemy;
    p.waveTargetHandle = int32_t(U(enemy).handle);
    p.waveTargetX = 3000;
    p.waveTargetZ = 3000;
    p.targetStrength = 77;
    p.targetStrengthHandle = int32_t(U(enemy).handle);
    p.targetStrengthTick = 1000;
    AIArmyFacts f{};
    AIArmyPicks k{};
    // A cloaked enemy counts as a target but is not seen; with no strength
    // in its cell the memory is not refreshed.
    Measure(1000 + 3600, -1, &f, &k);
    EXPECT_EQ(f.hasTarget, 1);
    EXPECT_EQ(f.targetSeen, 0);
    EXPECT_EQ(f.targetStrength, 77);
    Measure(1000 + 3601, -1, &f, &k);
    EXPECT_EQ(f.targetStrength, 0);
    EXPECT_EQ(p.targetStrengthTick, 1000);
    // Strength where the target stands is remembered at once.
    int cx = 0, cz = 0;
    ASSERT_TRUE(AI_InfluenceCellOf(3000, 3000, &cx, &cz));
    g_AIInfluence[1][INF_ENEMY_STRENGTH][cz][cx] = 12;
    Measure(9000, -1, &f, &k);
    EXPECT_EQ(f.targetStrength, 12);
    EXPECT_EQ(p.targetStrengthTick, 9000);
}

TEST_F(AIArmy, GatheredFightersGiveTheNearestAndTheFirstTwoOfEqualSpeed)
{
    AIPlayer &p = g_AIPlayers[1];
    p.waveTargetX = 3000;
    p.waveTargetZ = 400;
    g_AIGroups[1][2] = {GROUP_MASSING, GROUP_WAVE, 0, 0, -1, 0, 0, 0, 0};
    const int a = KitAIWorld::Place("SELSWORD", 1, 400, 400);
    const int b = KitAIWorld::Place("SELSWORD", 1, 500, 400);
    const int c = KitAIWorld::Place("SELSWORD", 1, 600, 400);
    const int away = KitAIWorld::Place("SELSWORD", 1, 2400, 400);  // tagged, but not at home
    const int loose = KitAIWorld::Place("SELSWORD", 1, 450, 400, [](Unit &u) {
        u.missionKind = MISSION_MOVE;
        u.goalX = 1400;  // 1000 from home
        u.goalZ = 400;
    });
    for (int s : {a, b, c, away}) g_AIUnitGroup[s] = 3;
    AIArmyFacts f{};
    AIArmyPicks k{};
    Measure(0, 2, &f, &k);
    EXPECT_EQ(f.fighters, 5);
    EXPECT_EQ(f.gathered, 3);
    EXPECT_EQ(f.waveSize, 2);
    EXPECT_EQ(f.fighterOut, 1);
    EXPECT_EQ(f.beat30, 1);
    EXPECT_EQ(f.beat90, 1);
    EXPECT_EQ(k.nearest, c);
    EXPECT_EQ(k.fastCount, 2);
    EXPECT_EQ(k.fastest[0], a);
    EXPECT_EQ(k.fastest[1], b);
    // Within 800 of home the move does not count as out.
    U(loose).goalX = 1200;
    Measure(60, 2, &f, &k);
    EXPECT_EQ(f.fighterOut, 0);
    EXPECT_EQ(f.beat30, 0);
}

TEST_F(AIArmy, RaidTargetLiesOutsideTheTargetCellAndAboveSoftSpotThree)
{
    AIPlayer &p = g_AIPlayers[1];
    p.waveTargetX = 600;
    p.waveTargetZ = 600;
    const int sameCell = KitAIWorld::Place("SELLODE", 2, 700, 700);
    const int other = KitAIWorld::Place("SELLODE", 2, 1400, 1400);
    int cx = 0, cz = 0;
    AI_InfluenceCellOf(700, 700, &cx, &cz);
    g_AIInfluence[1][INF_ENEMY_ASSETS][cz][cx] = 90;
    AI_InfluenceCellOf(1400, 1400, &cx, &cz);
    g_AIInfluence[1][INF_ENEMY_ASSETS][cz][cx] = 3;
    int32_t x = -1, z = -1;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    EXPECT_EQ(AI_FindRaidTarget(world_.get(), units, count, 1, &p, &x, &z), 0);
    g_AIInfluence[1][INF_ENEMY_ASSETS][cz][cx] = 4;
    EXPECT_EQ(AI_FindRaidTarget(world_.get(), units, count, 1, &p, &x, &z), 1);
    EXPECT_EQ(x, U(other).x);
    EXPECT_EQ(z, U(other).z);
    (void)sameCell;
}

TEST_F(AIArmy, GroupCellStrengthSumsDistinctCellsAwayFromHome)
{
    const int a = KitAIWorld::Place("SELSWORD", 1, 3000, 3000);
    const int b = KitAIWorld::Place("SELSWORD", 1, 3010, 3010);  // same cell
    const int c = KitAIWorld::Place("SELSWORD", 1, 3300, 3000);
    const int home = KitAIWorld::Place("SELSWORD", 1, 500, 500);
    const int loose = KitAIWorld::Place("SELSWORD", 1, 3300, 3300);
    for (int s : {a, b, c, home}) g_AIUnitGroup[s] = 1;
    int x = 0, z = 0;
    AI_InfluenceCellOf(3000, 3000, &x, &z);
    g_AIInfluence[1][INF_OWN_STRENGTH][z][x] = 5;
    g_AIInfluence[1][INF_ENEMY_STRENGTH][z][x] = 7;
    AI_InfluenceCellOf(3300, 3000, &x, &z);
    g_AIInfluence[1][INF_OWN_STRENGTH][z][x] = 2;
    g_AIInfluence[1][INF_ENEMY_STRENGTH][z][x] = 1;
    AIArmyFacts f{};
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    AI_GroupCellStrength(units, count, 1, 0, &f);
    EXPECT_EQ(f.groupAway, 3);
    EXPECT_EQ(f.groupOwnStrength, 7);
    EXPECT_EQ(f.groupEnemyStrength, 8);
    AI_GroupCellStrength(units, count, 1, -1, &f);
    EXPECT_EQ(f.groupAway, 1);
    (void)loose;
}

TEST_F(AIArmy, HoldBackStopsAMemberWellAheadOfItsWave)
{
    // Three members whose distances to the wave's point sum to 6000
    // (average 2000): a moving member is held below 1744, an idle one
    // below 1872.
    g_AIGroups[1][0] = {GROUP_UNDER_WAY, GROUP_WAVE, 3, 2, -1, 0, 100, 2000, 0};
    const int lead = KitAIWorld::Place("SELSWORD", 1, 100, 2000);
    const int mid = KitAIWorld::Place("SELSWORD", 1, 2100, 2000);
    const int last = KitAIWorld::Place("SELSWORD", 1, 100, 2000);
    for (int s : {lead, mid, last}) g_AIUnitGroup[s] = 1;
    struct Case {
        int distance;
        int moving;
        int held;
    };
    const Case cases[] = {{1743, 1, 1}, {1744, 1, 0}, {1871, 0, 1}, {1872, 0, 0}, {400, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.distance);
        g_AIThinkSerial++;
        U(lead).x = 100 + c.distance;
        U(last).x = 100 + (6000 - c.distance - 2000);
        U(lead).missionKind = c.moving ? MISSION_MOVE : MISSION_NONE;
        U(lead).goalX = 100;
        U(lead).goalZ = 2000;
        const int before = g_AIHoldBacks;
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        EXPECT_EQ(AI_HoldBackLeader(units, count, lead, 1, 0), c.held);
        EXPECT_EQ(g_AIHoldBacks - before, c.held && c.moving ? 1 : 0);
        if (c.held && c.moving) {
            EXPECT_EQ(U(lead).missionKind, MISSION_NONE);
        }
    }
    EXPECT_TRUE(AI_IsAheadOfGroup(10, 6000, 3, 0));
    EXPECT_FALSE(AI_IsAheadOfGroup(10, 6000, 2, 0));  // two members never hold each other
    // A raid or a massing group holds nobody back.
    g_AIGroups[1][0].kind = GROUP_RAID;
    int32_t count = 0;
    EXPECT_EQ(AI_HoldBackLeader(Units_GetTable(&count), count, lead, 1, 0), 0);
}

TEST_F(AIArmy, StepOutOfFireTakesTheCheapestWayOut)
{
    g_AIPlayers[1].homeX = 1000;
    g_AIPlayers[1].homeZ = 1400;
    g_AIFires.x[0] = 1000;
    g_AIFires.z[0] = 1000;
    g_AIFires.count = 1;
    AI_FireListChanged();
    const int walker = KitAIWorld::Place("SELSWORD", 1, 1000, 1000);
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    // A model of no extent: the unit's radius is the least, 8.
    UnitDef *def = Units_GetDef(U(walker).defIndex);
    def->modelExtentComputed = 1;
    def->modelMinX = def->modelMaxX = def->modelMinZ = def->modelMaxZ = 0;
    g_AICheckIndexes = 1;
    const int before = g_AIEvades;
    ASSERT_EQ(AI_StepOutOfFire(world_.get(), units, count, walker, def, 1), 1);
    EXPECT_EQ(g_AIEvades - before, 1);
    // Toward home, four rings out (score 4): the first ring lies in the
    // fire, and rings 2 and 3 (scores 2 + 4 and 3 + 4) lead through it.
    EXPECT_EQ(U(walker).missionKind, MISSION_MOVE);
    EXPECT_EQ(U(walker).goalX, 1000);
    EXPECT_EQ(U(walker).goalZ, 1192);
    // On its way to a goal clear of fire it keeps its order.
    U(walker).goalX = 1000;
    U(walker).goalZ = 1800;
    EXPECT_EQ(AI_StepOutOfFire(world_.get(), units, count, walker, def, 1), 1);
    EXPECT_EQ(U(walker).goalZ, 1800);
    EXPECT_EQ(g_AIEvades - before, 1);
    // A flier in flight never evades; nor does anyone without fires.
    U(walker).airborne = 1;
    EXPECT_EQ(AI_StepOutOfFire(world_.get(), units, count, walker, def, 1), 0);
    U(walker).airborne = 0;
    g_AIFires.count = 0;
    EXPECT_EQ(AI_StepOutOfFire(world_.get(), units, count, walker, def, 1), 0);
    g_AICheckIndexes = -1;
}

TEST(AIArmyFires, IndexedCountsMatchThePlainScan)
{
    g_AIFires.count = 0;
    uint32_t s = 7;
    for (int i = 0; i < AI_FIRE_MAX; i++) {
        s = s * 1664525u + 1013904223u;
        g_AIFires.x[i] = int32_t(s >> 20);
        g_AIFires.z[i] = int32_t((s >> 8) & 0xFFF);
    }
    g_AIFires.count = AI_FIRE_MAX;
    AI_FireListChanged();
    g_AICheckIndexes = 1;  // every count below also runs the plain scan
    int total = 0;
    for (int x = 0; x < 4096; x += 97)
        for (int z = 0; z < 4096; z += 131) total += AI_CountFiresNear(x, z, (x + z) % 300);
    EXPECT_GT(total, 0);
    EXPECT_EQ(AI_CountFiresNear(g_AIFires.x[5], g_AIFires.z[5], -32) >= 1, true);
    g_AICheckIndexes = -1;
    g_AIFires.count = 0;
    AI_FireListChanged();
}
