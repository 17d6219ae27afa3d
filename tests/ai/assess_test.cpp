// The strategic and island assessments over the kit's AI tree, against
// records worked out by hand, and the production classing and picks they
// share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "support/kit_ai_world.h"
#include "units/orders.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/mana.h"

namespace {

int Def(const char *name) { return KitAIWorld::Def(name); }
// Hands out the live definition, not a copy, so a test that writes through it changes what later
// lookups of the same name see.
UnitDef &D(const char *name) { return *Units_GetDef(Def(name)); }
Unit &U(int slot) { return KitAIWorld::U(slot); }

// The tree's lists, with a builder's list replaced where a test says so.
std::string g_listOf;
// Names rather than definition indexes: EditedList resolves them on each call, so a test can swap
// the list between two assessments.
std::vector<std::string> g_list;
// Answers for both sources the fixture installs. Only the builder named in g_listOf gets g_list;
// other definitions, and an empty g_listOf, fall through to the kit's tree. At most max entries
// are written, and the count returned is the count written, so a longer list is cut short.
int EditedList(int def, int32_t *out, int max)
{
    const UnitDef *d = Units_GetDef(def);
    if (d && !g_listOf.empty() && g_listOf == d->unitname) {
        int n = 0;
        for (const std::string &s : g_list)
            if (n < max) out[n++] = Def(s.c_str());
        return n;
    }
    return KitAIWorld::TreeList(def, out, max);
}

// Seats a computer player 1 at home (200, 200) against a human player 2 and keeps one pair of
// result records, in_ and costs_. Assess and Island both write into that pair and neither clears
// it first, so a test that makes several Island calls resets the records itself to be sure a value
// comes from the latest one.
class AIAssess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.ok());
        world_.Seat(1, LINEUP_COMPUTER);
        world_.Seat(2, LINEUP_HUMAN);
        // The name lives at file scope and would carry over from the test before. g_list may keep
        // its old content, since it is read only while a name is set.
        g_listOf.clear();
        AI_SetBuildablesSource(EditedList, EditedList);
        AIPlayer &p = g_AIPlayers[1];
        p.homeValid = 1;
        p.homeX = p.homeZ = 200;
    }
    void TearDown() override
    {
        // The shipyard test sets a condition count, and the list source is global; both are put
        // back so that later tests start from the kit's own tree.
        world_->mission.conditionCount = 0;
        AI_SetBuildablesSource(KitAIWorld::TreeList, KitAIWorld::TreeList);
    }
    // Redoes the definition census and the influence grid before the assessment, so that lists
    // edited, units placed or fog lifted since the last call are taken into account. The order
    // matters: AI_Assess comes last because it works from what the other two prepare.
    void Assess(int32_t tick = 60)
    {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        AI_CensusDefs();
        AI_RebuildInfluence(world_.get());
        AI_Assess(world_.get(), units, count, 1, tick, &in_, &costs_);
    }
    // The island assessment alone, at a tick the caller must choose, because the naval rest and
    // the shipyard gate depend on it. Unlike Assess it does not rebuild the influence grid.
    void Island(int32_t tick)
    {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        AI_CensusDefs();
        AI_AssessIsland(world_.get(), units, count, 1, tick, &in_, &costs_);
    }
    // Takes the corner cell of a 2 x 2 feature. Cells are 16 units wide, so a site at cell 40 has
    // its middle at 40 * 16 + 16 = 656, the point a building on it is placed at.
    void SacredSite(int cellX, int cellZ)
    {
        FeatureDef site = KitDef("SHRINESITE", 2, 2);
        site.sacredSite = 0.5f;
        world_.AddFeature(site, cellX, cellZ);
    }
    // Build cost x 100 / weight, taken at weight 50, which comes to twice the build cost. A cost
    // of 0 is raised to 1 first, so the lowest price is 2.
    static int Price(const char *name) { return std::max(1, D(name).buildcost) * 100 / 50; }
    // Asks the AI's own valuation instead of fixing a number, so these expectations follow the
    // kit's unit data.
    static int32_t Value(const char *name) { return AI_WeaponValue(&D(name)); }
    KitAIWorld world_;
    AIGoalInputs in_{};
    AIPlanCosts costs_{};
};

// Compares whole records byte by byte, so a field the test leaves at zero is checked as firmly as
// one it sets. Both sides must start zero-initialized for this to hold.
bool Same(const AIGoalInputs &a, const AIGoalInputs &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Prints the record as numbered 32-bit words for the failure message. Word i lies at byte offset 4
// * i, which leads back to the field; this relies on the record being made of 4-byte values.
std::string Fields(const AIGoalInputs &r)
{
    std::string s;
    const int32_t *w = reinterpret_cast<const int32_t *>(&r);
    for (size_t i = 0; i < sizeof r / 4; i++) s += std::to_string(i) + "=" + std::to_string(w[i]) + " ";
    return s;
}

}  // namespace

TEST_F(AIAssess, WholeRecordsOfASiteBoundEconomy)
{
    // Only the shrine (an "S" yard) as economy: 5 lodestones standing, 1
    // rising, 3 free sacred sites of which 2 lie within 2048 of home.
    g_listOf = "SELBUILDER";
    // With no SELLODE on the list, the builder can add to the economy only by a shrine on a sacred
    // site, which is why the free sites enter the target.
    g_list = {"SELSHRINE", "SELBARRACKS", "SELTOWER"};
    KitAIWorld::Place("SELBUILDER", 1, 200, 200);
    for (int i = 0; i < 5; i++) KitAIWorld::Place("SELLODE", 1, 100 + 64 * i, 600);
    KitAIWorld::Place("SELLODE", 1, 500, 700, [](Unit &u) { u.underConstruction = 1; });
    SacredSite(60, 10);
    SacredSite(10, 60);
    // The far site: its middle is at (1904, 1904), 1704 from home on each axis and about 2410 in a
    // straight line, so beyond 2048. The other two are about 776 away.
    SacredSite(118, 118);
    Assess();
    AIGoalInputs want{};
    want.stalled = 1;  // no income, no spending, no mana
    want.economyUnits = 5;
    want.economyPending = 1;
    // Standing, rising and still possible: 9 in total.
    want.economyTarget = 5 + 1 + 3;
    want.freeWorkers = 1;
    want.workers = 1;
    want.freeSites = 3;
    want.freeSitesNearHome = 2;
    EXPECT_TRUE(Same(in_, want)) << Fields(in_);
    AIPlanCosts costs{};
    costs.enabled[GACT_BUILD_LODESTONE] = 1;
    costs.costs[GACT_BUILD_LODESTONE] = Price("SELSHRINE");
    costs.enabled[GACT_BUILD_FACTORY] = 1;
    costs.costs[GACT_BUILD_FACTORY] = Price("SELBARRACKS");
    costs.enabled[GACT_BUILD_TOWER] = 1;
    costs.costs[GACT_BUILD_TOWER] = Price("SELTOWER");
    // No factory yet: training is priced from the barracks' cheapest fighter.
    costs.enabled[GACT_TRAIN] = 1;
    costs.costs[GACT_TRAIN] = std::min(Price("SELSWORD"), Price("SELARCHER"));
    costs.enabled[GACT_HOLD] = costs.enabled[GACT_WAVE] = 1;
    // The yield has to belong to the same fighter that set the training price. On equal prices the
    // SELSWORD is expected.
    costs.trainYield = Price("SELSWORD") <= Price("SELARCHER") ? Value("SELSWORD") : Value("SELARCHER");
    costs.towerYield = Value("SELTOWER");
    // The two arrays and the two yields are compared one by one, so a failure tells which part is
    // off.
    EXPECT_EQ(std::memcmp(costs_.costs, costs.costs, sizeof costs.costs), 0);
    EXPECT_EQ(std::memcmp(costs_.enabled, costs.enabled, sizeof costs.enabled), 0);
    EXPECT_EQ(costs_.trainYield, costs.trainYield);
    EXPECT_EQ(costs_.towerYield, costs.towerYield);

    // A limit of 4 on the shrine caps the aim.
    g_AIProfile.limit[Def("SELSHRINE")] = 4;
    Assess();
    // The cap holds even below what already stands: 4, with five lodestones finished.
    EXPECT_EQ(in_.economyTarget, 4);
    // Back to no limit, or the cap would still be in force for the next case.
    g_AIProfile.limit[Def("SELSHRINE")] = -1;
    // Lodestones that go anywhere: 3 / 2 + 1.
    g_list = {"SELLODE", "SELSHRINE"};
    Assess();
    // Integer division makes this 1 + 1 = 2. The price now comes from SELLODE, since the builder
    // can raise it directly.
    EXPECT_EQ(in_.economyTarget, 2);
    EXPECT_EQ(costs_.costs[GACT_BUILD_LODESTONE], Price("SELLODE"));
}

TEST_F(AIAssess, WhatCountsAsAFighterMaker)
{
    // A builder on its way to raise a barracks: pending, not a maker.
    KitAIWorld::Place("SELBUILDER", 1, 200, 200, [](Unit &u) {
        u.missionKind = MISSION_BUILD;
        // The building does not exist as a unit yet: the target slot is -1, and only the site's
        // definition tells what is going to be raised.
        u.buildSitePending = 1;
        u.buildTargetSlot = -1;
        u.buildSiteDef = int16_t(Def("SELBARRACKS"));
        u.goalX = u.goalZ = 400;
    });
    const int barracks = KitAIWorld::Place("SELBARRACKS", 1, 600, 600);
    Assess();
    EXPECT_EQ(in_.fighterMakersPending, 1);
    EXPECT_EQ(in_.fighterMakers, 1);
    EXPECT_EQ(in_.idleFighterMakers, 1);
    EXPECT_EQ(in_.freeWorkers, 0);
    EXPECT_EQ(in_.workers, 1);
    // The factory's own list gives the worker score: the builder it trains.
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    EXPECT_EQ(in_.bestWorkerScore, AI_ProductionScore(units, count, 1, Def("SELBUILDER")));
    // A factory of towers only counts as nothing.
    g_listOf = "SELBARRACKS";
    g_list = {"SELTOWER"};
    Assess();
    // The barracks still stands; only its list has changed. What a factory counts as therefore
    // follows from what it can train, not from its definition's name.
    EXPECT_EQ(in_.fighterMakers, 0);
    EXPECT_EQ(in_.idleFighterMakers, 0);
    EXPECT_EQ(in_.bestWorkerScore, 0);
    // Under way it is pending.
    g_listOf.clear();
    U(barracks).underConstruction = 1;
    Assess();
    EXPECT_EQ(in_.fighterMakers, 0);
    // One is the barracks the builder is heading for, the other the existing barracks, now marked
    // as rising.
    EXPECT_EQ(in_.fighterMakersPending, 2);
}

TEST_F(AIAssess, TheCommanderIsAFreeWorkerOnlyAfterItsHold)
{
    KitAIWorld::Place("SELMONARCH", 1, 200, 200);
    g_AIPlayers[1].monarchHoldUntil = 100;
    // The hold ends at its own tick: at 99 the commander is still held, at 100 it is free. It then
    // shows in freeWorkers without showing in workers, so freeWorkers can be the larger of the
    // two.
    Assess(99);
    EXPECT_EQ(in_.freeWorkers, 0);
    Assess(100);
    EXPECT_EQ(in_.freeWorkers, 1);
    EXPECT_EQ(in_.workers, 0);  // never a worker
}

TEST_F(AIAssess, EnemiesInFogAddNothing)
{
    world_.DarkFog();
    KitAIWorld::Place("SELARCHER", 2, 1000, 1000);
    KitAIWorld::Place("SELARCHER", 2, 1000, 1000, [](Unit &u) { u.underConstruction = 1; });
    KitAIWorld::Place("SELLODE", 2, 1500, 1500);
    Assess();
    EXPECT_EQ(in_.enemyStrength, 0);
    world_.Reveal(1, 1000, 1000);
    Assess();
    // Both archers stand on the revealed spot, yet the sum is that of one: the archer under
    // construction adds nothing. The lodestone at (1500, 1500) is still hidden.
    EXPECT_EQ(in_.enemyStrength, Value("SELARCHER"));
    // With line of sight off, fog hides nothing, so the lodestone joins the sum without being
    // revealed.
    world_->lineup.lineOfSight = 0;
    Assess();
    EXPECT_EQ(in_.enemyStrength, Value("SELARCHER") + 1);  // the unarmed lodestone counts 1
}

TEST_F(AIAssess, AWreckBeingReclaimedIsNoRubble)
{
    world_->lineup.battlefieldRules = 1;
    world_.AddFeature(KitDef("wreck", 2, 2), 30, 30);
    world_->features[0].rubble = 1;
    const int walker = KitAIWorld::Place("SELSWORD", 1, 30 * 16 + 100, 30 * 16, [](Unit &u) {
        u.missionKind = MISSION_MOVE;
        u.route.waypointCount = 3;
    });
    Assess();
    EXPECT_EQ(in_.rubbleCount, 1);
    EXPECT_EQ(g_AIRubble.features[0], 0);
    EXPECT_EQ(costs_.enabled[GACT_SWEEP_RUBBLE], 1);
    EXPECT_EQ(costs_.costs[GACT_SWEEP_RUBBLE], 1);
    KitAIWorld::Place("SELBUILDER", 1, 1500, 1500, [](Unit &u) {
        u.missionKind = MISSION_RECLAIM;
        u.targetSlot = -1;
        // A reclaim order names its feature by cell, here the wreck's (30, 30), and carries no
        // unit slot. The match with that cell is what takes the wreck off the rubble list.
        u.featureTarget = 30;
        u.featureTarget2 = 30;
    });
    Assess();
    EXPECT_EQ(in_.rubbleCount, 0);
    EXPECT_EQ(costs_.enabled[GACT_SWEEP_RUBBLE], 0);
    // Without feature damage no wreck blocks anything.
    U(walker + 1).state = UNIT_FREE;
    // The reclaiming builder, one slot after the walker, has just been freed, so the zero below
    // can come only from the rule being off.
    world_->lineup.battlefieldRules = 0;
    Assess();
    EXPECT_EQ(in_.rubbleCount, 0);
}

TEST_F(AIAssess, TransportsNeededFollowTheFightersAtHome)
{
    // The wanted numbers follow fighters / 30 + 1 in integer division: 65 gives 2 + 1, 30 gives 1
    // + 1, and 29 or none gives 0 + 1.
    for (const auto &[fighters, needed] : std::vector<std::pair<int, int>>{{65, 3}, {29, 1}, {30, 2}, {0, 1}}) {
        Units_Reset();
        for (int i = 0; i < fighters; i++) KitAIWorld::Place("SELSWORD", 1, 100 + 10 * (i % 30), 100 + 10 * (i / 30));
        // If this one were counted, the case of 29 would reach 30 and ask for two transports
        // instead of one.
        KitAIWorld::Place("SELSWORD", 1, 1900, 1900);  // away from home
        in_ = {};
        Island(60);
        EXPECT_EQ(in_.transportsNeeded, needed) << fighters;
    }
}

TEST_F(AIAssess, TheRoomiestTransportsAreReservedInOrder)
{
    // Four transports of capacities 4, 6, 6 and 5 (two of them warships).
    D("SELFERRY").transportcapacity = 4;
    D("SELWARSHIP").capabilities |= UNITCAP_TRANSPORT;
    // The warship is no transport by itself; the capability and the capacity are both set here to
    // make it one.
    D("SELWARSHIP").transportcapacity = 6;
    D("SELBUILDER").canfly = 1;
    D("SELBUILDER").capabilities |= UNITCAP_TRANSPORT;
    D("SELBUILDER").transportcapacity = 5;
    for (int i = 0; i < 65; i++) KitAIWorld::Place("SELSWORD", 1, 100 + 10 * (i % 30), 100 + 10 * (i / 30));
    KitAIWorld::Place("SELFERRY", 1, 900, 900);
    const int w1 = KitAIWorld::Place("SELWARSHIP", 1, 900, 1000);
    const int w2 = KitAIWorld::Place("SELWARSHIP", 1, 900, 1100);
    const int flier = KitAIWorld::Place("SELBUILDER", 1, 900, 1200);
    Island(60);
    const AIReservedTransports &r = g_AIReservedTransports[1];
    // 65 fighters at home call for three transports, so one of the four stays out: the ferry, with
    // the smallest capacity. The two warships tie at 6 and keep their slot order, and the flier
    // with 5 comes last.
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(r.slots[0], w1);
    EXPECT_EQ(r.slots[1], w2);
    EXPECT_EQ(r.slots[2], flier);
    // Both warships carry: none is left for the fleet.
    EXPECT_EQ(in_.warships, 0);
    // The remembered count still includes the reserved warships. It is what a later assessment
    // compares against to notice a lost fleet, so a reservation must not look like a loss.
    EXPECT_EQ(g_AIPlayers[1].lastWarships, 2);
}

TEST_F(AIAssess, LosingTheLastWarshipRestsTheNavy)
{
    AIPlayer &p = g_AIPlayers[1];
    p.lastWarships = 1;
    // One warship remembered and none on the map is the loss. The rest lasts 18000 ticks, so 1000
    // + 18000 = 19000.
    Island(1000);
    EXPECT_EQ(p.navalRestUntil, 19000);
    EXPECT_EQ(in_.navalRest, 1);
    EXPECT_EQ(p.lastWarships, 0);
    KitAIWorld::Place("SELWARSHIP", 1, 900, 900);
    in_ = {};
    Island(18999);
    EXPECT_EQ(in_.navalRest, 1);  // rebuilt, still resting
    EXPECT_EQ(in_.warships, 1);
    // Assessing again during the rest does not push its end back. The last resting tick is 18999.
    EXPECT_EQ(p.navalRestUntil, 19000);
    in_ = {};
    Island(19000);
    EXPECT_EQ(in_.navalRest, 0);
    EXPECT_EQ(in_.warshipsNeeded, 2);
}

TEST_F(AIAssess, TheShipyardGateAndSavingUp)
{
    std::strcpy(D("SELMONARCH").category, "Monarch LAND");
    struct Case {
        const char *name;
        const char *yardBuilder;
        int mission;
        int32_t nextShipyardTick;
        int yardOffered, saving;
    };
    // The island is assessed at tick 60, so a next shipyard tick of 61 keeps the gate shut and 0
    // leaves it open. Saving needs an open gate, a shipwright already at hand and no mission.
    const Case cases[] = {
        {"a shipwright saves up", "SELWRIGHT", 0, 0, 1, 1},
        {"gate closed: nothing offered", "SELWRIGHT", 0, 61, 0, 0},
        {"a mission never saves", "SELWRIGHT", 1, 0, 1, 0},
        {"the monarch alone founds no yard to save for", "SELMONARCH", 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Units_Reset();
        for (int i = 0; i < 5; i++) KitAIWorld::Place("SELSWORD", 1, 100 + 20 * i, 100);
        KitAIWorld::Place(c.yardBuilder, 1, 300, 300);
        world_->mission.conditionCount = c.mission;
        g_AIFerries[1][0].nextShipyardTick = c.nextShipyardTick;
        in_ = {};
        costs_ = {};
        // Switched on beforehand because saving up shows only as these three being switched off
        // again; after the reset above they would read 0 in either case.
        for (int a : {GACT_BUILD_FACTORY, GACT_BUILD_TOWER, GACT_TRAIN}) costs_.enabled[a] = 1;
        const int32_t traced = g_AITraceOn;
        // The trace line is the way to see which definitions were chosen, so tracing is on for
        // this one call, and its old setting returns before the checks.
        g_AITraceOn = 1;
        ::testing::internal::CaptureStderr();
        Island(60);
        const std::string trace = ::testing::internal::GetCapturedStderr();
        g_AITraceOn = traced;
        const int wright = Def("SELWRIGHT"), yard = Def("SELYARD"), ferry = Def("SELFERRY");
        // With the gate shut no definition is offered. A shipwright can found the yard at once
        // (depth 0), while the monarch must first raise the shipwright (depth 1), so that is what
        // it is offered.
        const int offeredY = !c.yardOffered ? -1 : std::string(c.yardBuilder) == "SELWRIGHT" ? yard : wright;
        char line[160];
        std::snprintf(line, sizeof line,
                      "AI 1: cut off, transports 0 makers 0/0 yards 0 yard def %d transport def %d home 5 depth %d "
                      "saving %d\n",
                      offeredY, c.yardOffered ? ferry : -1, std::string(c.yardBuilder) == "SELWRIGHT" ? 0 : 1,
                      c.saving);
        EXPECT_EQ(trace, line);
        EXPECT_EQ(costs_.enabled[GACT_BUILD_YARD], c.yardOffered);
        EXPECT_EQ(costs_.enabled[GACT_TRAIN_TRANSPORT], c.yardOffered);
        if (c.yardOffered) {
            EXPECT_EQ(costs_.costs[GACT_TRAIN_TRANSPORT], std::max(1, D("SELFERRY").buildcost));
        }
        for (int a : {GACT_BUILD_FACTORY, GACT_BUILD_TOWER, GACT_TRAIN}) EXPECT_EQ(costs_.enabled[a], !c.saving) << a;
        EXPECT_EQ(g_AICrossingReady[1], c.yardOffered);
        // The build level depends on the builder alone: it is 0 for the shipwright even in the
        // case where the gate is shut.
        EXPECT_EQ(g_AIFerryBuildLevel[1], std::string(c.yardBuilder) == "SELWRIGHT" ? 0 : 1);
    }
}

TEST_F(AIAssess, NeedFactorTable)
{
    Mana_AddStorage(world_->manaPools, 1, 1000, 0);
    // An economy with no mana, income or spending counts as stalled in the whole-record test. The
    // 100 stored here keep the cases without spending from being stalled.
    Mana_Add(world_->manaPools, 1, 100);
    g_AIProfile.limit[Def("SELBUILDER")] = 8;
    struct Case {
        const char *name;
        const char *def;
        int owned;
        bool stalled;
        int want;
    };
    // The last factor falls with the number owned: x 4 for none, x 2 for one and x 1 for three.
    // The product is cut at 100, so 31 x 4 = 124 becomes 100, while 31 x 2 = 62 stays.
    const Case cases[] = {
        {"unarmed builder, limit 8, none: (1 + 30) x 4 capped", "SELBUILDER", 0, false, 100},
        {"stalled: (1 + 15) x 4", "SELBUILDER", 0, true, 64},
        {"one owned: (1 + 30) x 2", "SELBUILDER", 1, false, 62},
        {"armed, none: 21 x 4", "SELSWORD", 0, false, 84},
        {"armed, three: 21", "SELSWORD", 3, false, 21},
        {"no limit: (1 + 15) x 4", "SELBARRACKS", 0, false, 64},
        {"naval class sets a depth: x 3 capped", "SELWARSHIP", 1, false, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Units_Reset();
        for (int i = 0; i < c.owned; i++) KitAIWorld::Place(c.def, 1, 300 + 40 * i, 300);
        world_->manaPools[0].spentLastSecond = c.stalled ? 5 : 0;
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        EXPECT_EQ(AI_NeedFactor(units, count, 1, Def(c.def)), c.want);
    }
    // An invalid definition answers 0, and no unit table is needed for it.
    EXPECT_EQ(AI_NeedFactor(nullptr, 0, 1, -1), 0);
}

TEST_F(AIAssess, ClassingOfDefinitions)
{
    AI_CensusDefs();
    EXPECT_TRUE(AI_IsNavalDef(&D("SELFERRY")));
    EXPECT_FALSE(AI_IsNavalDef(&D("SELSWORD")));
    EXPECT_TRUE(AI_IsDefenceDef(Def("SELTOWER")));
    EXPECT_FALSE(AI_IsDefenceDef(Def("SELBARRACKS")));
    EXPECT_TRUE(AI_IsMobileFighterMaker(Def("SELBUILDER")) == 0);
    EXPECT_TRUE(AI_IsSiteBoundDef(&D("SELSHRINE")));
    EXPECT_FALSE(AI_IsSiteBoundDef(&D("SELLODE")));
    EXPECT_TRUE(AI_IsFighterOrWorkerDef(&D("SELBUILDER")));
    EXPECT_FALSE(AI_IsFighterOrWorkerDef(&D("SELMONARCH")));
    EXPECT_FALSE(AI_IsFighterOrWorkerDef(&D("SELTOWER")));
    // A price: buildcost x 100 / weight; weight 0 never.
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    EXPECT_EQ(AI_DefPrice(units, count, 1, Def("SELLODE")), 300);
    g_AIProfile.listed[Def("SELLODE")] = 1;
    // Weight 0 would be the divisor of the price, so it has its own answer, -1, meaning the
    // definition is not to be bought.
    g_AIProfile.weight[Def("SELLODE")] = 0;
    EXPECT_EQ(AI_DefPrice(units, count, 1, Def("SELLODE")), -1);
}

TEST_F(AIAssess, CountsAsTransportTable)
{
    AI_CensusDefs();
    struct Case {
        const char *name;
        void (*tweak)(Unit &);
        bool ferrySlot;
        int want;
    };
    // The health limit is a third of the maximum: with 100 points, 100 / 3 - 1 = 32 is too little
    // and (100 + 2) / 3 = 34 is enough. Cargo rules a ferry out unless it is on a ferry run of its
    // own or still under construction.
    const Case cases[] = {
        {"free and sound", [](Unit &) {}, false, 1},
        {"carried", [](Unit &u) { u.state = UNIT_CARRIED; }, false, 0},
        {"loaded", [](Unit &u) { u.cargoCount = 1; }, false, 0},
        {"loaded but ferrying", [](Unit &u) { u.cargoCount = 1; }, true, 1},
        {"badly hurt", [](Unit &u) { u.hp = u.maxHp / 3 - 1; }, false, 0},
        {"a third left", [](Unit &u) { u.hp = (u.maxHp + 2) / 3; }, false, 1},
        {"under way, loaded", [](Unit &u) { u.underConstruction = 1; u.cargoCount = 1; }, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Units_Reset();
        const int s = KitAIWorld::Place("SELFERRY", 1, 500, 500, c.tweak);
        g_AIFerries[1][1] = {};
        if (c.ferrySlot) {
            g_AIFerries[1][1].state = FERRY_LOADING;
            g_AIFerries[1][1].transport = s;
            // The slot alone is not enough to identify the unit, since slots are reused after a
            // reset; the handle ties the ferry run to this very transport.
            g_AIFerries[1][1].transportHandle = U(s).handle;
        }
        EXPECT_EQ(AI_CountsAsTransport(1, s, &U(s)), c.want);
    }
    g_AIFerries[1][1] = {};
}

TEST_F(AIAssess, FerryBuildPicksTheLowestLevel)
{
    AI_CensusDefs();
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    struct Case {
        std::vector<std::string> list;
        const char *want;
        int level;
    };
    // Level 0 is the yard itself, level 1 a unit that can found it, and level 2 means nothing on
    // the list helps. The level decides before the list order does.
    const Case cases[] = {
        {{"SELWRIGHT", "SELYARD"}, "SELYARD", 0},  // the yard though the founder comes first
        {{"SELBUILDER", "SELWRIGHT"}, "SELWRIGHT", 1},
        {{"SELBUILDER", "SELLODE"}, nullptr, 2},  // level 2 is never a choice
    };
    g_listOf = "SELMONARCH";
    for (const Case &c : cases) {
        g_list = c.list;
        int level = -1;
        EXPECT_EQ(AI_PickFerryBuild(units, count, 1, Def("SELMONARCH"), &level), c.want ? Def(c.want) : -1);
        EXPECT_EQ(level, c.level);
    }
    EXPECT_EQ(AI_PickFerryYardDef(units, count, 1, Def("SELWRIGHT")), Def("SELYARD"));
    EXPECT_EQ(AI_PickTransportDef(units, count, 1, Def("SELYARD")), Def("SELFERRY"));
    EXPECT_EQ(AI_PickTransportDef(units, count, 1, Def("SELBARRACKS")), -1);
    // Unweighted: no draw; weighted: one draw per candidate.
    const uint32_t s0 = g_AIRandState;
    EXPECT_EQ(AI_PickWarshipDef(units, count, 1, Def("SELYARD"), 0), Def("SELWARSHIP"));
    EXPECT_EQ(g_AIRandState, s0);
    EXPECT_EQ(AI_PickWarshipDef(units, count, 1, Def("SELYARD"), 1), Def("SELWARSHIP"));
    // Exactly one step of the generator, in wrapping 32-bit arithmetic: the yard's list has a
    // single warship, and even a sole candidate costs a draw. The number of draws matters because
    // it shifts later random choices.
    EXPECT_EQ(g_AIRandState, s0 * 1664525u + 1013904223u);
}

TEST_F(AIAssess, BuildPendingScans)
{
    const int builder = KitAIWorld::Place("SELBUILDER", 1, 200, 200);
    KitAIWorld::Place("SELSWORD", 1, 300, 200);
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    EXPECT_EQ(AI_EconomyBuildPending(units, 0, count, 1), 0);
    U(builder).missionKind = MISSION_BUILD;
    U(builder).buildSitePending = 1;
    U(builder).buildTargetSlot = -1;
    U(builder).buildSiteDef = int16_t(Def("SELLODE"));
    EXPECT_EQ(AI_EconomyBuildPending(units, 0, count, 1), 1);
    // The second argument is the slot the scan starts from. Starting just past the builder misses
    // its order, and asking for seat 2 finds none either.
    EXPECT_EQ(AI_EconomyBuildPending(units, builder + 1, count, 1), 0);
    EXPECT_EQ(AI_EconomyBuildPending(units, 0, count, 2), 0);
    EXPECT_EQ(AI_FactoryBuildPending(units, 0, count, 1), 0);
    KitAIWorld::Place("SELBARRACKS", 1, 600, 600, [](Unit &u) { u.underConstruction = 1; });
    // Placing a unit may raise the count, so the table and its size are fetched again before the
    // next scan.
    units = Units_GetTable(&count);
    EXPECT_EQ(AI_FactoryBuildPending(units, 0, count, 1), 1);
}

TEST_F(AIAssess, SacredSiteRefusals)
{
    SacredSite(40, 40);  // placement point (656, 656) for the 2 x 2 shrine
    world_.AddFeature(KitDef("rock"), 60, 60);
    const int shrine = Def("SELSHRINE");
    struct Case {
        const char *name;
        std::function<void(AIPlannedBuilds &)> set;
        int feature;
        int want;
    };
    // The spacing limits differ at the edge: a standing lodestone refuses the site at 127 but not
    // at 128, while a planned one still refuses it at 128. Feature 0 is the sacred site and
    // feature 1 the plain rock.
    const Case cases[] = {
        {"free", [](AIPlannedBuilds &) {}, 0, 1},
        {"no sacred site", [](AIPlannedBuilds &) {}, 1, 0},
        {"a lodestone 127 away",
         [](AIPlannedBuilds &) { KitAIWorld::Place("SELLODE", 1, 656 + 127, 656); }, 0, 0},
        {"a lodestone 128 away",
         [](AIPlannedBuilds &) { KitAIWorld::Place("SELLODE", 1, 656 + 128, 656); }, 0, 1},
        {"a planned lodestone 128 away",
         [](AIPlannedBuilds &b) { b.items[b.count++] = {Def("SELLODE"), 656, 656 + 128}; }, 0, 0},
        {"a planned barracks there", [](AIPlannedBuilds &b) { b.items[b.count++] = {Def("SELBARRACKS"), 656, 656}; },
         0, 1},
        {"a recent site still held", [](AIPlannedBuilds &) { AI_RecordBuildSite(1, 700, 656, g_AILastTick); }, 0, 0},
        {"a recent site run out",
         [](AIPlannedBuilds &) { AI_RecordBuildSite(1, 700, 656, g_AILastTick - 3600); }, 0, 1},
        {"a ride heads there",
         [](AIPlannedBuilds &) {
             AIFerry &f = g_AIFerries[1][2];
             f.state = FERRY_LOADING;
             f.riderHandle = 9;
             f.siteX = f.siteZ = 656;
         },
         0, 0},
        {"the enemy is stronger there",
         [](AIPlannedBuilds &) { KitAIWorld::Place("SELARCHER", 2, 900, 656); }, 0, 0},
        {"the monarch's sites stay at home",
         [](AIPlannedBuilds &) {
             // The placement point is 456 from home on each axis, about 645 in a straight line,
             // and so outside a radius of 480.
             g_AIHomeBoundPlayer = 1;
             g_AIHomeBoundRadius = 480;
         },
         0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Units_Reset();
        AI_ClearState();
        // Set before the case's own setup runs, because the recent-site cases count from it: a
        // record from 5000 still holds, one from 5000 - 3600 = 1400 has run out.
        g_AILastTick = 5000;
        AIPlayer &p = g_AIPlayers[1];
        p.homeValid = 1;
        p.homeX = p.homeZ = 200;
        g_AIPlayers[2].homeValid = 1;
        g_AIPlayers[2].homeX = g_AIPlayers[2].homeZ = 1400;
        AIPlannedBuilds planned{};
        c.set(planned);
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        // Must follow the case's setup, or the enemy archer placed there would be missing from the
        // strengths the search compares.
        AI_RebuildInfluence(world_.get());
        int32_t x = -1, z = -1;
        EXPECT_EQ(AI_FindSiteAtFeature(world_.get(), units, count, 1, &planned, c.feature, shrine, &x, &z), c.want);
        if (c.want) {
            EXPECT_EQ(x, 656);
            EXPECT_EQ(z, 656);
        }
        // The monarch's case narrows these globals; they are put back after each case so that the
        // limit cannot reach later tests.
        g_AIHomeBoundPlayer = 0;
        g_AIHomeBoundRadius = 2048;
    }
}
