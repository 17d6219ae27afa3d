// The think of one computer seat over the kit's AI tree: the monarch's hold
// after a hit, keeping and re-picking the wave target, the borrowed home
// attacker, the fire list, the idle loaded transport, and the builder step
// with a recording builder-job runner.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "ai/ai.h"
#include "support/kit_ai_world.h"
#include "units/orders.h"
#include "units/unit_defs.h"
#include "units/unit_missions.h"
#include "units/unit_table.h"

namespace {

Unit &U(int slot) { return KitAIWorld::U(slot); }
uint32_t Step(uint32_t s) { return s * 1664525u + 1013904223u; }

std::vector<std::pair<int, int>> g_jobs;  // (slot, job) asked of the runner
int g_jobResult = 1;

int RecordingJobs(GameWorld *, const Unit *, int, int slot, const UnitDef *, int job)
{
    g_jobs.push_back({slot, job});
    return g_jobResult;
}

class AIThink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.ok());
        world_->ready = 1;
        world_.Seat(1, LINEUP_COMPUTER);
        world_.Seat(2, LINEUP_HUMAN);
        world_->startPositions[0] = {1, 20, 20};
        world_->startPositions[1] = {2, 100, 100};
        world_->startPositionCount = 2;
        world_->manaPools[0].efficiency = 1.0f;
        g_jobs.clear();
        g_jobResult = 1;
        AI_SetBuilderJobRunner(RecordingJobs);
    }
    void TearDown() override { AI_SetBuilderJobRunner(nullptr); }
    void Think(int seat, int32_t tick)
    {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        AI_FindHome(world_.get(), units, count);
        AI_RebuildInfluence(world_.get());
        AI_Think(world_.get(), units, count, seat, tick);
    }
    KitAIWorld world_;
};

}  // namespace

TEST_F(AIThink, MonarchHitHoldsForThreeDrawsOfTheGenerator)
{
    AIPlayer &p = g_AIPlayers[1];
    p.monarchHit = 1;
    const uint32_t s0 = g_AIRandState;
    const uint32_t r1 = Step(s0), r2 = Step(r1), r3 = Step(r2);
    // No units at all: nothing else draws.
    Think(1, 100);
    EXPECT_EQ(p.monarchHit, 0);
    EXPECT_EQ(p.monarchHoldUntil, 100 + 60 + 2 * int((r1 >> 8) % 300 + (r2 >> 8) % 300 + (r3 >> 8) % 300));
    EXPECT_EQ(g_AIRandState, r3);
}

TEST_F(AIThink, WaveTargetIsKeptUnlessTheDrawIsZero)
{
    const int enemy = KitAIWorld::Place("SELSWORD", 2, 1600, 1600);
    KitAIWorld::Place("SELARCHER", 1, 320, 320);
    Think(1, 0);
    AIPlayer &p = g_AIPlayers[1];
    ASSERT_EQ(p.waveTargetSlot, enemy);
    int kept = 0, picked = 0;
    for (int i = 1; i <= 600; i++) {
        U(enemy).x = 1600 + i;
        const uint32_t before = g_AIRandState;
        const bool keep = (Step(before) >> 8) % 30 != 0;
        Think(1, i * 60);
        if (keep) {
            // One draw, and the target's point follows the unit.
            EXPECT_EQ(g_AIRandState, Step(before)) << i;
            kept++;
        } else {
            EXPECT_NE(g_AIRandState, Step(before)) << i;
            picked++;
        }
        EXPECT_EQ(p.waveTargetX, 1600 + i);
        EXPECT_EQ(p.waveTargetSlot, enemy);
    }
    EXPECT_GT(picked, 5);
    EXPECT_GT(kept, 29 * picked / 2);

    // The slot now holds a unit of the seat itself (another handle): a new
    // pick at once, without the keeping draw; with no own fighter and no
    // other enemy nothing is drawn at all.
    Units_Reset();
    const int own = KitAIWorld::Place("SELTOWER", 1, 320, 320);
    ASSERT_EQ(own, enemy);
    const uint32_t before = g_AIRandState;
    Think(1, 99 * 60);
    EXPECT_EQ(g_AIRandState, before);
    EXPECT_EQ(p.waveTargetSlot, -1);
    EXPECT_EQ(p.waveTargetHandle, 0);
}

TEST_F(AIThink, HomeAttackerIsBorrowedFromATeamMateOnly)
{
    world_.Seat(3, LINEUP_COMPUTER);
    world_.Seat(4, LINEUP_HUMAN);
    struct Case {
        const char *name;
        int teamOf1, teamOf3, teamOf4;
        int32_t ownTick, tick3, tick4;
        const AIPlayer *want;
        int32_t ally;
    };
    const Case cases[] = {
        {"own attacker first", 1, 1, 1, 50, 40, 40, &g_AIPlayers[1], 0},
        {"first team-mate", 1, 2, 1, -1, 40, 40, &g_AIPlayers[4], 1},
        {"team-mate without attacker", 1, 2, 1, -1, 40, -1, nullptr, 0},
        {"no teams: never borrows", 0, 0, 0, -1, 40, 40, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        world_.Seat(1, LINEUP_COMPUTER, c.teamOf1);
        world_.Seat(3, LINEUP_COMPUTER, c.teamOf3);
        world_.Seat(4, LINEUP_HUMAN, c.teamOf4);
        g_AIPlayers[1].attackerTick = c.ownTick;
        g_AIPlayers[3].attackerTick = c.tick3;
        g_AIPlayers[4].attackerTick = c.tick4;
        int32_t ally = -1;
        EXPECT_EQ(AI_FindAttackerRecord(world_.get(), 1, &ally), c.want);
        EXPECT_EQ(ally, c.ally);
    }
}

TEST_F(AIThink, FireListHoldsTheFirst256BurningFeatures)
{
    FeatureDef tree = KitDef("burning_tree");
    for (int i = 0; i < 300; i++) {
        world_.AddFeature(tree, 2 + i % 100, 2 + i / 100);
        world_->features[i].state = FEATURE_BURNING;
    }
    world_->features[3].state = FEATURE_STANDING;
    Think(1, 60);
    EXPECT_EQ(g_AIFires.count, 0);  // feature damage off: no fires count
    world_->lineup.battlefieldRules = 1;
    Think(1, 120);
    ASSERT_EQ(g_AIFires.count, AI_FIRE_MAX);
    // Feature 3 does not burn: the list skips it and ends with feature 256.
    EXPECT_EQ(g_AIFires.x[3], (2 * (2 + 4) + 1) * 8);
    EXPECT_EQ(g_AIFires.x[255], (2 * (2 + 256 % 100) + 1) * 8);
    EXPECT_EQ(g_AIFires.z[255], (2 * (2 + 256 / 100) + 1) * 8);
}

TEST_F(AIThink, IdleLoadedTransportUnloadsOnThirtySecondBeats)
{
    world_.Seat(2, LINEUP_COMPUTER);
    AI_CensusDefs();
    const int ferry = KitAIWorld::Place("SELFERRY", 1, 640, 640, [](Unit &u) { u.cargoCount = 2; });
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    EXPECT_EQ(AI_FindLoadedTransport(world_.get(), units, count, 1), ferry);
    EXPECT_EQ(AI_FindLoadedTransport(world_.get(), units, count, 2), -1);
    U(ferry).missionKind = MISSION_MOVE;
    EXPECT_EQ(AI_FindLoadedTransport(world_.get(), units, count, 1), -1);
    U(ferry).missionKind = MISSION_NONE;
    g_AIFerries[1][2].state = FERRY_SAILING;
    g_AIFerries[1][2].transport = ferry;
    EXPECT_EQ(AI_FindLoadedTransport(world_.get(), units, count, 1), -1);
    g_AIFerries[1][2] = {};
    U(ferry).cargoCount = 0;
    EXPECT_EQ(AI_FindLoadedTransport(world_.get(), units, count, 1), -1);

    // Seat 2 thinks on slot 30 of the second.
    for (const auto &[seat, tick, due] : std::vector<std::tuple<int, int, int>>{
             {1, 0, 1}, {1, 1800, 1}, {1, 1860, 0}, {2, 30, 1}, {2, 1800, 0}, {2, 1830, 1}, {2, 3630, 1}})
        EXPECT_EQ(AI_IsIdleTransportBeat(world_.get(), seat, tick), due) << seat << " " << tick;
}

TEST_F(AIThink, TheSecondBuilderPlansWithOneFreeWorkerFewer)
{
    const int a = KitAIWorld::Place("SELBUILDER", 1, 330, 330);
    const int b = KitAIWorld::Place("SELBUILDER", 1, 420, 330);
    Think(1, 60);
    // The first raises a lodestone, which meets the economy's aim of one;
    // the second, one worker fewer, goes for the army's factory.
    EXPECT_EQ(g_jobs, (std::vector<std::pair<int, int>>{{a, 1}, {b, 2}}));
}

TEST_F(AIThink, AFactoryPlansOnlyFighterMakerSteps)
{
    KitAIWorld::Place("SELLODE", 1, 200, 200);
    const int barracks = KitAIWorld::Place("SELBARRACKS", 1, 400, 400);
    Think(1, 60);
    EXPECT_EQ(g_jobs, (std::vector<std::pair<int, int>>{{barracks, 4}}));
    // A busy factory plans nothing.
    g_jobs.clear();
    U(barracks).missionKind = MISSION_BUILD;
    Think(1, 120);
    EXPECT_TRUE(g_jobs.empty());
}

TEST_F(AIThink, AMonarchTriesThreeActionsAnyOtherBuilderOne)
{
    g_jobResult = 0;
    const int worker = KitAIWorld::Place("SELBUILDER", 1, 330, 330);
    const int monarch = KitAIWorld::Place("SELMONARCH", 1, 360, 400);
    // Enemy archers at home make defending a goal too.
    for (int i = 0; i < 4; i++) KitAIWorld::Place("SELARCHER", 2, 330 + 40 * i, 500);
    Think(1, 60);
    std::vector<int> byMonarch, byWorker;
    for (const auto &[slot, job] : g_jobs) (slot == monarch ? byMonarch : byWorker).push_back(job);
    EXPECT_EQ(byWorker.size(), 1u);
    ASSERT_EQ(byMonarch.size(), 3u) << ::testing::PrintToString(g_jobs);
    EXPECT_EQ(byMonarch[0], byWorker[0]);
    EXPECT_NE(byMonarch[1], byMonarch[0]);
    EXPECT_NE(byMonarch[2], byMonarch[1]);
    EXPECT_NE(byMonarch[2], byMonarch[0]);

    // While the monarch holds back after a hit it plans nothing.
    g_jobs.clear();
    g_AIPlayers[1].monarchHoldUntil = 500;
    U(worker).missionKind = MISSION_BUILD;
    Think(1, 120);
    EXPECT_TRUE(g_jobs.empty());
    // (It engaged the archers meanwhile, and plans again once idle.)
    g_AIPlayers[1].monarchHoldUntil = 120;
    Units_ClearMission(monarch);
    Think(1, 120);
    EXPECT_EQ(g_jobs.size(), 3u);
    EXPECT_EQ(g_AIHomeBoundPlayer, 0);
    EXPECT_EQ(g_AIHomeBoundRadius, 2048);
}
