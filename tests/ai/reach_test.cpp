// The wave target and the reach tests over the kit's AI tree on shaped kit
// maps: a walled pen that walkers cannot enter, and a sea with an island:
// the target scoring's generator use, the samples, the cut-off test on dry
// and wet maps, standing points around a target, and the threat grid.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "ai/ai.h"
#include "support/kit_ai_world.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"

namespace {

uint32_t Step(uint32_t s) { return s * 1664525u + 1013904223u; }
uint32_t Steps(uint32_t s, int n)
{
    while (n-- > 0) s = Step(s);
    return s;
}
Unit &U(int slot) { return KitAIWorld::U(slot); }
UnitDef &D(const char *name) { return *Units_GetDef(KitAIWorld::Def(name)); }

class AIReach : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.ok());
        world_.Seat(1, LINEUP_COMPUTER);
        world_.Seat(2, LINEUP_HUMAN);
    }
    // Sets every corner height from its corner cell.
    void Shape(const std::function<uint8_t(int, int)> &height)
    {
        TRQMap &m = world_->terrainMap;
        for (int z = 0; z < m.cornerHeight; z++)
            for (int x = 0; x < m.cornerWidth; x++) m.cornerHeights[size_t(z) * m.cornerWidth + x] = height(x, z);
    }
    // A pen of cells 40..50 walled by corners of 250 on flat ground of 40.
    void Pen()
    {
        Shape([](int x, int z) {
            const bool ring = (x == 40 || x == 50) && z >= 40 && z <= 50;
            const bool side = (z == 40 || z == 50) && x >= 40 && x <= 50;
            return uint8_t(ring || side ? 250 : 40);
        });
    }
    // A class of the world's table, given to the def (slope limit 255).
    void GiveClass(const char *def, const char *name, int maxDepth)
    {
        MoveClassTable &t = world_->moveClasses;
        MoveClass &c = t.classes[t.count++];
        c = {};
        std::strcpy(c.Name, name);
        c.FootprintX = c.FootprintZ = 2;
        c.MinWaterDepth = -10000;
        c.MaxWaterDepth = maxDepth;
        c.BadMinWaterDepth = -10000;
        c.BadMaxWaterDepth = maxDepth;
        c.MaxSlope = c.BadSlope = c.MaxWaterSlope = c.BadWaterSlope = 255;
        std::strcpy(D(def).movementclass, name);
        D(def).maxslope = 255;
    }
    static const Unit *Table(int32_t *count) { return Units_GetTable(count); }
    KitAIWorld world_;
};

}  // namespace

TEST(AIApproxDistance, Table)
{
    struct Case {
        int64_t dx, dz;
        int32_t want;
    };
    const Case cases[] = {{0, 0, 0}, {3, 4, 5}, {-10, 0, 10}, {7, -7, 10}, {-1, -1, 1},
                          {INT64_MIN, INT64_MIN, INT32_MAX}, {INT32_MAX, 2, INT32_MAX}, {INT32_MAX - 4, 8, INT32_MAX}};
    for (const Case &c : cases) EXPECT_EQ(AI_ApproxDistance(c.dx, c.dz), c.want) << c.dx << " " << c.dz;
}

// The score of one candidate as written: jitter from the four values ahead
// of the state, then the draws its kind asks for, then the share draw.
struct Oracle {
    uint32_t state;
    int64_t Final(int32_t dC, int32_t dF, bool unarmed, bool building, bool immobile, int32_t m)
    {
        const uint32_t r1 = Step(state), r2 = Step(r1), r3 = Step(r2), r4 = Step(r3);
        state = r3;
        const uint32_t jC = dC >= 8 ? (r2 >> 8) % (dC / 8) + (r1 >> 8) % (dC / 8) : 0;
        const uint32_t jF = dF >= 2 ? (r3 >> 8) % (dF / 2) + (r4 >> 8) % (dF / 2) : 0;
        uint32_t score = 0x7FFFFFFFu / (jC / 4 + 1) / (jF / 4 + 1);
        if (unarmed) {
            const uint32_t a = (state = Step(state)) >> 8, b = (state = Step(state)) >> 8;
            score /= b % 5 + 1 + a % 5;
        }
        if (building) score /= ((state = Step(state)) >> 8) % 3 + 1;
        if (immobile) score /= ((state = Step(state)) >> 8) % 3 + 1;
        state = Step(state);
        const uint32_t J = m > 0 ? (state >> 8) % uint32_t(m) : 0;
        return int64_t(score / (J + 1));
    }
};

TEST_F(AIReach, ChooseTargetDrawsAGoldenSequenceOverThreeCandidates)
{
    const int sword = KitAIWorld::Place("SELSWORD", 2, 1000, 1000);
    const int lode = KitAIWorld::Place("SELLODE", 2, 1300, 700);
    const int frame = KitAIWorld::Place("SELARCHER", 2, 400, 1800, [](Unit &u) { u.underConstruction = 1; });
    int32_t count = 0;
    const Unit *units = Table(&count);
    Oracle o{g_AIRandState};
    const int64_t finals[3] = {o.Final(AI_ApproxDistance(1000 - 300, 1000 - 200), AI_ApproxDistance(1000 - 900, 1000 - 100),
                                       false, false, false, 0),
                               o.Final(AI_ApproxDistance(1300 - 300, 700 - 200), AI_ApproxDistance(1300 - 900, 700 - 100),
                                       true, false, true, 0),
                               o.Final(AI_ApproxDistance(400 - 300, 1800 - 200), AI_ApproxDistance(400 - 900, 1800 - 100),
                                       false, true, false, 0)};
    const int slots[3] = {sword, lode, frame};
    int want = 0;
    for (int i = 1; i < 3; i++)
        if (finals[i] > finals[want]) want = i;
    int32_t reachable = -1;
    const uint32_t s0 = g_AIRandState;
    EXPECT_EQ(AI_ChooseTarget(world_.get(), units, count, 1, 300, 200, 900, 100, nullptr, 0, &reachable), slots[want]);
    EXPECT_EQ(reachable, 1);
    // 4 + 7 + 5 advances: three of the jitter's four values, then the kinds' draws.
    EXPECT_EQ(g_AIRandState, Steps(s0, 16));
    EXPECT_EQ(g_AIRandState, o.state);

    // One candidate: the share draw repeats the jitter's fourth value.
    Units_Reset();
    KitAIWorld::Place("SELSWORD", 2, 1000, 1000);
    units = Table(&count);
    const uint32_t s1 = g_AIRandState;
    AI_ChooseTarget(world_.get(), units, count, 1, 300, 200, 900, 100, nullptr, 0, &reachable);
    EXPECT_EQ(g_AIRandState, Steps(s1, 4));
    // No candidate, or no unit count: -1, not reachable.
    EXPECT_EQ(AI_ChooseTarget(world_.get(), units, 0, 1, 0, 0, 0, 0, nullptr, 0, &reachable), -1);
    EXPECT_EQ(reachable, 0);
}

TEST_F(AIReach, WithoutOwnFightersTheSearchStartsFromHomeAndEverythingIsReachable)
{
    Pen();
    g_AIPlayers[1].homeX = 200;
    g_AIPlayers[1].homeZ = 200;
    KitAIWorld::Place("SELBUILDER", 1, 200, 200);  // not a fighter
    const int penned = KitAIWorld::Place("SELSWORD", 2, 45 * 16, 45 * 16);
    int32_t count = 0;
    const Unit *units = Table(&count);
    Oracle o{g_AIRandState};
    o.Final(AI_ApproxDistance(45 * 16 - 200, 45 * 16 - 200), AI_ApproxDistance(45 * 16 - 200, 45 * 16 - 200), false,
            false, false, 0);
    AI_PickWaveTarget(world_.get(), units, count, 1);
    const AIPlayer &p = g_AIPlayers[1];
    EXPECT_EQ(p.waveTargetSlot, penned);
    EXPECT_EQ(p.waveTargetPlayer, 2);
    EXPECT_EQ(p.waveTargetHandle, int32_t(U(penned).handle));
    EXPECT_EQ(p.waveTargetReachable, 1);
    // No draw for a from unit: only the candidate's four advances.
    EXPECT_EQ(g_AIRandState, o.state);
}

TEST_F(AIReach, AnUnreachableBetterCandidateOnlyUpdatesTheBestOverall)
{
    Pen();
    const int walker = KitAIWorld::Place("SELSWORD", 1, 200, 200);
    const int penned = KitAIWorld::Place("SELARCHER", 2, 45 * 16, 45 * 16);
    const int open = KitAIWorld::Place("SELARCHER", 2, 1800, 300);
    int32_t count = 0;
    const Unit *units = Table(&count);
    const int32_t samples[1] = {walker};
    int32_t reachable = -1;
    const uint32_t s0 = g_AIRandState;
    // Aimed at the pen, the penned unit scores highest...
    EXPECT_EQ(AI_ChooseTarget(world_.get(), units, count, 1, 720, 720, 720, 720, nullptr, 0, &reachable), penned);
    EXPECT_EQ(reachable, 1);
    // ...but a walker cannot get in: the open one is the reachable best.
    g_AIRandState = s0;
    EXPECT_EQ(AI_ChooseTarget(world_.get(), units, count, 1, 720, 720, 720, 720, samples, 1, &reachable), open);
    EXPECT_EQ(reachable, 1);
    // With both penned, the best overall comes back, not reachable.
    U(open).x = U(open).z = 47 * 16;
    g_AIRandState = s0;
    EXPECT_EQ(AI_ChooseTarget(world_.get(), units, count, 1, 720, 720, 720, 720, samples, 1, &reachable), penned);
    EXPECT_EQ(reachable, 0);
    // The wave target keeps what the choice said.
    g_AIRandState = s0;
    AI_PickWaveTarget(world_.get(), units, count, 1);
    EXPECT_EQ(g_AIPlayers[1].waveTargetReachable, 0);
}

TEST_F(AIReach, MoverSamplesKeepOneUnitPerKindOfGroundMovement)
{
    const int a = KitAIWorld::Place("SELSWORD", 1, 100, 100);
    const int b = KitAIWorld::Place("SELARCHER", 1, 100, 100);  // same class and slope
    const int c = KitAIWorld::Place("SELBUILDER", 1, 100, 100);
    const int ship = KitAIWorld::Place("SELWARSHIP", 1, 100, 100);
    D("SELBUILDER").maxslope = 30;
    std::strcpy(D("SELWARSHIP").movementclass, "boat3");  // names compare without case
    int32_t count = 0;
    const Unit *units = Table(&count);
    int32_t samples[AI_MOVER_SAMPLES];
    int32_t n = 0;
    for (int s : {a, b, c, ship}) AI_AddMoverSample(units, s, Units_GetDef(U(s).defIndex), samples, &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(samples[0], a);
    EXPECT_EQ(samples[1], c);
    EXPECT_EQ(samples[2], ship);
    D("SELARCHER").canfly = 1;  // fliers never sample
    n = 0;
    AI_AddMoverSample(units, b, &D("SELARCHER"), samples, &n);
    EXPECT_EQ(n, 0);
}

TEST_F(AIReach, CutOffWeighsTheKindsThatReachOnDryAndWetMaps)
{
    Pen();
    GiveClass("SELSWORD", "WADER", 255);
    GiveClass("SELBUILDER", "SHALLOW", 20);  // the builder preset made a fighter below
    D("SELBUILDER").capabilities &= ~UNITCAP_BUILD;
    D("SELBUILDER").weaponCount = D("SELSWORD").weaponCount;
    D("SELBUILDER").weapons[0] = D("SELSWORD").weapons[0];
    g_AIPlayers[1].homeX = g_AIPlayers[1].homeZ = 200;
    struct Case {
        const char *name;
        int seaLevel, swords, archers, shallow;
        int32_t targetCell;
        int want;
    };
    const Case cases[] = {
        {"dry: the wader alone reaches", 0, 1, 3, 0, 45, 0},
        {"wet: the wader weighs less than half", 30, 1, 3, 0, 45, 1},
        {"wet: the waders weigh more than half", 30, 3, 1, 0, 45, 0},
        {"dry: nothing reaches", 0, 0, 3, 0, 45, 1},
        {"wet: a limited-depth kind reaches", 30, 0, 3, 1, 45, 0},
        {"no fighters", 30, 0, 0, 0, 45, 0},
        {"target outside the pen", 30, 0, 3, 0, 20, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Units_Reset();
        world_->seaLevel = c.seaLevel;
        for (int i = 0; i < c.swords; i++) KitAIWorld::Place("SELSWORD", 1, 200 + 40 * i, 200);
        for (int i = 0; i < c.archers; i++) KitAIWorld::Place("SELARCHER", 1, 200 + 40 * i, 260);
        for (int i = 0; i < c.shallow; i++) KitAIWorld::Place("SELBUILDER", 1, 200 + 40 * i, 320);
        KitAIWorld::Place("SELARCHER", 1, 220, 220, [](Unit &u) { u.underConstruction = 1; });  // not weighed
        int32_t count = 0;
        const Unit *units = Table(&count);
        EXPECT_EQ(AI_IsCutOff(world_.get(), units, count, 1, c.targetCell * 16, c.targetCell * 16), c.want);
    }
}

TEST_F(AIReach, ReachPointLooksForStandingRoomAroundTheTarget)
{
    // Land west of cell 40, sea (depth 30) east of it, an island at cells 90..100 x 60..70.
    Shape([](int x, int z) { return uint8_t(x < 40 || (x >= 90 && x <= 100 && z >= 60 && z <= 70) ? 60 : 20); });
    world_->seaLevel = 50;
    GiveClass("SELSWORD", "SHALLOW", 20);
    const int walker = KitAIWorld::Place("SELSWORD", 1, 320, 1000);
    const MoveClass *mc = AI_DefMoveClass(world_.get(), &D("SELSWORD"));
    ASSERT_NE(mc, nullptr);
    struct Case {
        const char *name;
        int32_t x, z;
        int want;
    };
    const Case cases[] = {
        {"land", 400, 1100, 1},
        {"open sea, nowhere to stand", 1800, 300, 1},
        {"sea by the island: only the island to stand on", 1520, 900, 0},
        {"sea by the shore", 700, 1000, 1},
        {"on the island", 1520, 1040, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AI_CanReachPoint(world_.get(), mc, 255, walker, 320, 1000, c.x, c.z), c.want) << c.name;
}

TEST_F(AIReach, ReachTargetFromInsideRangeOrAnAttackPoint)
{
    Pen();
    const int archer = KitAIWorld::Place("SELARCHER", 1, 38 * 16, 45 * 16);  // just outside the wall
    const int sword = KitAIWorld::Place("SELSWORD", 1, 200, 200);
    const int inPen = KitAIWorld::Place("SELSWORD", 2, 45 * 16, 45 * 16);
    const int outside = KitAIWorld::Place("SELSWORD", 2, 1800, 1800);
    int32_t count = 0;
    const Unit *units = Table(&count);
    auto reach = [&](int slot, int target) {
        return AI_CanReachTarget(world_.get(), units, slot, Units_GetDef(U(slot).defIndex), &U(target));
    };
    EXPECT_EQ(reach(sword, outside), 1);  // it can stand there
    EXPECT_EQ(reach(sword, inPen), 0);    // nor in range, nor an attack point outside the wall
    EXPECT_EQ(reach(archer, inPen), 1);   // in range over the wall
    D("SELSWORD").canfly = 1;
    EXPECT_EQ(reach(sword, inPen), 1);  // fliers always
}

TEST(AIThreatGrid, StampsFallOffAndLinesLeaveTheirEnds)
{
    KitAIWorld world(128);  // 2048 world units: 8 x 8 cells
    ASSERT_TRUE(world.ok());
    world.Seat(1, LINEUP_COMPUTER);
    world.Seat(2, LINEUP_HUMAN);
    const int archer = KitAIWorld::Place("SELARCHER", 2, 3 * 256 + 10, 3 * 256 + 10);
    KitAIWorld::Place("SELLODE", 2, 1000, 1000);                                            // unarmed
    KitAIWorld::Place("SELARCHER", 1, 1000, 1000);                                          // own
    KitAIWorld::Place("SELARCHER", 2, 1000, 1000, [](Unit &u) { u.underConstruction = 1; });  // a frame
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    AI_BuildThreatGrid(world.get(), units, count, 1);
    EXPECT_EQ(g_AIThreatWidth, 8);
    EXPECT_EQ(g_AIThreatHeight, 8);
    const int32_t v = AI_WeaponValue(Units_GetDef(KitAIWorld::U(archer).defIndex));
    struct Case {
        int32_t x, z, want;
    };
    const Case cases[] = {{3 * 256, 3 * 256, v}, {4 * 256 + 255, 3 * 256, v >> 1}, {0, 0, v >> 3},
                          {6 * 256, 0, v >> 3},  {7 * 256, 7 * 256, 0}, {-1, 500, 0},
                          {8 * 256, 0, 0}};
    for (const Case &c : cases) EXPECT_EQ(AI_ThreatAt(c.x, c.z), c.want) << c.x << " " << c.z;
    // n = 768 / 128 = 6 points between, the ends left out.
    EXPECT_EQ(AI_ThreatAlongLine(0, 3 * 256, 6 * 256, 3 * 256), v);
    EXPECT_EQ(AI_ThreatAlongLine(3 * 256, 3 * 256, 3 * 256 + 255, 3 * 256), 0);  // n < 2
    EXPECT_EQ(AI_ThreatAlongLine(6 * 256, 0, 6 * 256, 7 * 256), v >> 3);
    EXPECT_EQ(AI_ThreatAlongLine(7 * 256, 0, 7 * 256, 7 * 256), 0);
}

TEST_F(AIReach, LandingTargetIsTheBestAssetByThreatThatTheArmyCanReach)
{
    // Mainland west of cell 40, a long island at cells 70..120 x 50..80.
    Shape([](int x, int z) { return uint8_t(x < 40 || (x >= 70 && x <= 120 && z >= 50 && z <= 80) ? 60 : 20); });
    world_->seaLevel = 50;
    GiveClass("SELSWORD", "SHALLOW", 20);
    struct Case {
        const char *name;
        bool guard;  // two enemy archers beside the barracks
        bool target;
        const char *want;  // nullptr: the wave target itself
    };
    const Case cases[] = {
        {"the barracks is worth most", false, true, "SELBARRACKS"},
        {"a guarded barracks yields to the lodestone", true, true, "SELLODE"},
        {"no wave target: nothing but the copy", false, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Units_Reset();
        KitAIWorld::Place("SELSWORD", 1, 320, 1000);
        // Three threat cells apart: the lodestone at the island's west end.
        const int lode = KitAIWorld::Place("SELLODE", 2, 1160, 1000);
        const int barracks = KitAIWorld::Place("SELBARRACKS", 2, 1850, 1000);
        for (int i = 0; c.guard && i < 2; i++) KitAIWorld::Place("SELARCHER", 2, 1870 + 10 * i, 990 + 20 * i);
        AIPlayer &p = g_AIPlayers[1];
        p.waveTargetSlot = c.target ? lode : -1;
        p.waveTargetPlayer = 2;
        p.waveTargetHandle = int32_t(U(lode).handle);
        p.waveTargetX = U(lode).x;
        p.waveTargetZ = U(lode).z;
        int32_t count = 0;
        const Unit *units = Table(&count);
        AI_BuildThreatGrid(world_.get(), units, count, 1);
        AI_PickLandingTarget(world_.get(), units, count, 1);
        const AILandingTarget &lt = g_AILandingTargets[1];
        const int want = c.want ? (std::strcmp(c.want, "SELLODE") == 0 ? lode : barracks) : (c.target ? lode : -1);
        EXPECT_EQ(lt.slot, want);
        if (want >= 0) {
            EXPECT_EQ(lt.x, U(want).x);
            EXPECT_EQ(lt.handle, U(want).handle);
            EXPECT_EQ(lt.threat, AI_ThreatAt(U(want).x, U(want).z));
        }
    }
}
