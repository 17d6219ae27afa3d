// The production jobs over the kit's AI tree on a flat kit map: the mana,
// army-size and producer gates with the generator's position, the weighted
// build that stops on a gate but not on a failed site, sacred-site claims
// on foot and their three unreachable tries, the defence centre, the ferry
// picks and transport counts, and the need factor's cap.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "ai/ai.h"
#include "support/kit_ai_world.h"
#include "units/orders.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/mana.h"

namespace {

uint32_t Step(uint32_t s) { return s * 1664525u + 1013904223u; }
Unit &U(int slot) { return KitAIWorld::U(slot); }
UnitDef &D(const char *name) { return *Units_GetDef(KitAIWorld::Def(name)); }
int Def(const char *name) { return KitAIWorld::Def(name); }

// A generator state whose next value v satisfies the test.
template <class F> uint32_t StateWhere(F &&wanted)
{
    for (uint32_t s = 1;; s++)
        if (wanted(Step(s) >> 8)) return s;
}

// Builders' lists for a test: name -> names; the tree's for the rest.
std::vector<std::pair<std::string, std::vector<std::string>>> g_Lists;
int TestList(int def, int32_t *out, int max)
{
    const UnitDef *d = Units_GetDef(def);
    for (const auto &[builder, names] : g_Lists)
        if (d && builder == d->unitname) {
            int n = 0;
            for (const std::string &name : names)
                if (n < max) out[n++] = KitAIWorld::Def(name.c_str());
            return n;
        }
    return KitAIWorld::TreeList(def, out, max);
}

class AIProduction : public KitAIComputerSeat {
protected:
    void SetUp() override
    {
        KitAIComputerSeat::SetUp();
        if (HasFatalFailure()) return;
        g_AILastTick = 0;
        g_Lists.clear();
        AI_CensusDefs();
        Efficiency(1.0f);
    }
    void TearDown() override { AI_SetBuildablesSource(KitAIWorld::TreeList, KitAIWorld::TreeList); }
    void Efficiency(float e) { world_->manaPools[0].efficiency = e; }
    void Lists(std::vector<std::pair<std::string, std::vector<std::string>>> lists)
    {
        g_Lists = std::move(lists);
        AI_SetBuildablesSource(KitAIWorld::TreeList, TestList);
    }
    void SacredSite(int cellX, int cellZ)
    {
        FeatureDef site = KitDef("kit_shrine", 2, 2);
        site.sacredSite = 0.5f;
        world_.AddFeature(site, cellX, cellZ);
    }
    static const Unit *Table(int32_t *count)
    {
        *count = 0;
        return Units_GetTable(count);
    }
};

}  // namespace

TEST_F(AIProduction, ManaGateByBuilderKindAndIncome)
{
    Efficiency(0.5f);
    const int factory = KitAIWorld::Place("SELBARRACKS", 1, 1000, 1000);
    const int builder = KitAIWorld::Place("SELBUILDER", 1, 400, 400);
    EXPECT_EQ(AI_StartBuild(factory, Def("SELSWORD")), 1) << "0.5 >= 0.2333 for a factory";
    EXPECT_EQ(g_AIEconomyRefused, 0);
    EXPECT_EQ(g_AILastBuildDef, Def("SELSWORD"));
    EXPECT_EQ(AI_StartBuild(builder, Def("SELBARRACKS")), 0) << "0.5 < 0.7 for a mobile builder";
    EXPECT_EQ(g_AIEconomyRefused, 1);
    // An income of 0.01 passes at any efficiency.
    Efficiency(0.0f);
    D("SELLODE").vethriteincome = 0.01f;
    EXPECT_EQ(AI_StartBuild(builder, Def("SELLODE")), 1);
    EXPECT_EQ(U(builder).missionKind, MISSION_BUILD);
    EXPECT_EQ(U(builder).buildSiteDef, Def("SELLODE"));
    D("SELLODE").vethriteincome = 0.0099f;
    const int second = KitAIWorld::Place("SELBUILDER", 1, 1600, 400);
    EXPECT_EQ(AI_StartBuild(second, Def("SELLODE")), 0);
    EXPECT_EQ(AI_StartBuild(-1, -1), 0);
}

TEST_F(AIProduction, ArmySizeGateDrawsOnlyAbove500)
{
    Efficiency(0.5f);
    int placed = 0;
    const auto factory = [&] { return KitAIWorld::Place("SELBARRACKS", 1, 300 + 200 * placed++, 1000); };
    // Cost 500: no draw.
    D("SELSWORD").buildcost = 500;
    g_AIRandState = 12345;
    EXPECT_EQ(AI_StartBuild(factory(), Def("SELSWORD")), 1);
    EXPECT_EQ(g_AIRandState, 12345u);
    // Cost 800: n = 3. A first draw of 0 mod 3 lets it through after one draw.
    D("SELSWORD").buildcost = 800;
    g_AIRandState = StateWhere([](uint32_t v) { return v % 3 == 0; });
    uint32_t want = Step(g_AIRandState);
    EXPECT_EQ(AI_StartBuild(factory(), Def("SELSWORD")), 1);
    EXPECT_EQ(g_AIRandState, want);
    // Otherwise a threshold of 30..59 is drawn and the few units refuse it.
    g_AIRandState = StateWhere([](uint32_t v) { return v % 3 != 0; });
    want = Step(Step(g_AIRandState));
    EXPECT_EQ(AI_StartBuild(factory(), Def("SELSWORD")), 0);
    EXPECT_EQ(g_AIEconomyRefused, 1);
    EXPECT_EQ(g_AIRandState, want);
    // Sixty units are enough for any threshold.
    for (int i = 0; i < 60; i++) KitAIWorld::Place("SELSWORD", 1, 100 + 24 * (i % 30), 1500 + 24 * (i / 30));
    g_AIThinkSerial++;  // the unit count is kept per think
    g_AIRandState = StateWhere([](uint32_t v) { return v % 3 != 0; });
    EXPECT_EQ(AI_StartBuild(factory(), Def("SELSWORD")), 1);
    // A mobile builder knows no army-size gate.
    Efficiency(1.0f);
    const int builder = KitAIWorld::Place("SELBUILDER", 1, 400, 400);
    D("SELBARRACKS").buildcost = 5000;
    const uint32_t state = g_AIRandState;
    EXPECT_EQ(AI_StartBuild(builder, Def("SELBARRACKS")), 1);
    EXPECT_NE(g_AIRandState, state) << "the site sampling draws";
}

TEST_F(AIProduction, ProducerGateHoldsOneMakerAtATime)
{
    Lists({{"SELBUILDER", {"SELSWORD", "SELLODE"}}});
    ASSERT_EQ(AI_IsMobileFighterMaker(Def("SELBUILDER")), 1);
    const int factory = KitAIWorld::Place("SELBARRACKS", 1, 1000, 1000);
    Efficiency(0.69f);
    EXPECT_EQ(AI_StartBuild(factory, Def("SELBUILDER")), 0);
    EXPECT_EQ(g_AIEconomyRefused, 1);
    Efficiency(1.0f);
    const int frame = KitAIWorld::Place("SELBUILDER", 1, 600, 600, [](Unit &u) { u.underConstruction = 1; });
    EXPECT_EQ(AI_StartBuild(factory, Def("SELBUILDER")), 0);
    U(frame).underConstruction = 0;
    EXPECT_EQ(AI_StartBuild(factory, Def("SELBUILDER")), 1);
}

TEST_F(AIProduction, WeightedBuildStopsOnAGateButNotOnAFailedSite)
{
    int32_t count = 0;
    const Unit *units = Table(&count);
    const auto share = [&](const char *name) { return AI_ProductionScore(units, count, 1, Def(name)); };
    const int builder = KitAIWorld::Place("SELBUILDER", 1, 400, 400);
    const int32_t defs[] = {Def("SELBARRACKS"), Def("SELLODE")};
    const auto both = [](int def) { return int(def == Def("SELBARRACKS") || def == Def("SELLODE")); };
    // Keeps the first candidate: the second draw lands at or above its share.
    const int64_t sum = share("SELBARRACKS") + share("SELLODE"), second = share("SELLODE");
    uint32_t s = 1;
    while (((Step(Step(s)) >> 8) % sum) < uint32_t(second)) s++;
    // The barracks drawn at efficiency 0.5: the mana gate ends the job,
    // though the lodestone (income 1.5) would pass.
    Efficiency(0.5f);
    g_AIRandState = s;
    EXPECT_EQ(AI_BuildWeighted(builder, defs, 2, both), 0);
    EXPECT_EQ(U(builder).missionKind, MISSION_NONE);
    // The barracks drawn, but no site for it: the lodestone is tried next.
    Efficiency(1.0f);
    world_.Widen("SELBARRACKS", 200);
    g_AIRandState = s;
    EXPECT_EQ(AI_BuildWeighted(builder, defs, 2, both), 1);
    EXPECT_EQ(g_AILastBuildDef, Def("SELLODE"));
    // One value per candidate with a share, in list order.
    g_AIRandState = s;
    const int32_t one[] = {Def("SELTOWER")};
    EXPECT_EQ(AI_BuildWeighted(builder, one, 1, both), 0);
    EXPECT_EQ(g_AIRandState, s);
}

TEST_F(AIProduction, SacredSiteOnFootWhileRidesAreRefused)
{
    const int builder = KitAIWorld::Place("SELBUILDER", 1, 200, 1000);
    SacredSite(111, 62);  // its shrine stands at (1792, 1008): 1592 away
    int32_t count = 0;
    const Unit *units = Table(&count);
    ASSERT_EQ(AI_ClaimSacredSite(world_.get(), units, count, builder, &D("SELBUILDER")), 1);
    EXPECT_EQ(U(builder).missionKind, MISSION_BUILD);
    EXPECT_EQ(U(builder).buildSiteDef, Def("SELSHRINE"));
    EXPECT_EQ(U(builder).goalX, 111 * 16 + 16);
    EXPECT_EQ(g_AILastBuildDef, Def("SELSHRINE"));
    // Job 1 takes the same way.
    const int other = KitAIWorld::Place("SELBUILDER", 1, 300, 300);
    SacredSite(20, 20);
    units = Table(&count);
    EXPECT_EQ(AI_RunBuilderJob(world_.get(), units, count, other, &D("SELBUILDER"), 1), 1);
    EXPECT_EQ(U(other).goalX, 20 * 16 + 16);
}

TEST_F(AIProduction, UnreachableSitesAreRecordedThreeAtMost)
{
    Pen();
    const int builder = KitAIWorld::Place("SELBUILDER", 1, 720, 720);
    const int cells[][2] = {{60, 45}, {70, 45}, {80, 45}, {90, 45}};
    for (const auto &c : cells) SacredSite(c[0], c[1]);
    int32_t count = 0;
    const Unit *units = Table(&count);
    EXPECT_EQ(AI_ClaimSacredSite(world_.get(), units, count, builder, &D("SELBUILDER")), 0);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(AI_IsRecentSite(1, cells[i][0] * 16 + 16, cells[i][1] * 16 + 16, 0), i < 3 ? 1 : 0) << i;
    EXPECT_EQ(g_AIPlayers[1].siteUntil[0], 3600);
    EXPECT_EQ(U(builder).missionKind, MISSION_NONE);
}

TEST_F(AIProduction, DefenceCentreLiesAtMost384TowardTheFront)
{
    Home(1, 1003, 1000);
    const int builder = KitAIWorld::Place("SELBUILDER", 1, 1000, 1100);
    int32_t count = 0;
    const Unit *units = Table(&count);
    g_AIPlayers[1].attackerTick = 0;
    g_AIPlayers[1].attackerX = 2000;
    g_AIPlayers[1].attackerZ = 1000;
    EXPECT_EQ(AI_BuildDefence(units, count, builder, &D("SELBUILDER")), 1);
    EXPECT_EQ(g_AISiteCentreX, (1003 + 384) & ~15);
    EXPECT_EQ(g_AISiteCentreZ, 1000 & ~15);
    EXPECT_EQ(g_AIDefenceSiting, 0);
    EXPECT_EQ(g_AILastBuildDef, Def("SELTOWER"));
    const Unit &u = U(builder);
    EXPECT_LE(std::abs(u.goalX - g_AISiteCentreX), 768);
    EXPECT_LE(std::abs(u.goalZ - g_AISiteCentreZ), 768);
    // A front nearer than 384 is the centre itself; none leaves it home.
    const int second = KitAIWorld::Place("SELBUILDER", 1, 1000, 1200);
    g_AIPlayers[1].attackerX = 1103;
    g_AIPlayers[1].attackerZ = 1100;
    units = Table(&count);
    AI_BuildDefence(units, count, second, &D("SELBUILDER"));
    EXPECT_EQ(g_AISiteCentreX, 1103 & ~15);
    EXPECT_EQ(g_AISiteCentreZ, 1100 & ~15);
    const int third = KitAIWorld::Place("SELBUILDER", 1, 1000, 1300);
    g_AIPlayers[1].attackerTick = -1;
    units = Table(&count);
    AI_BuildDefence(units, count, third, &D("SELBUILDER"));
    EXPECT_EQ(g_AISiteCentreX, 1003 & ~15);
    EXPECT_EQ(g_AISiteCentreZ, 1000 & ~15);
}

TEST_F(AIProduction, FerryBuildPrefersYardsAndNeverLevelTwo)
{
    int32_t count = 0;
    const Unit *units = Table(&count);
    const auto pick = [&](int *level) { return AI_PickFerryBuild(units, count, 1, Def("SELBUILDER"), level); };
    int level = -1;
    Lists({{"SELBUILDER", {"SELWRIGHT", "SELYARD", "SELLODE"}}});
    EXPECT_EQ(pick(&level), Def("SELYARD"));
    EXPECT_EQ(level, 0);
    Lists({{"SELBUILDER", {"SELLODE", "SELWRIGHT", "SELTOWER"}}});
    EXPECT_EQ(pick(&level), Def("SELWRIGHT"));
    EXPECT_EQ(level, 1);
    Lists({{"SELBUILDER", {"SELLODE", "SELTOWER", "SELBARRACKS"}}});
    EXPECT_EQ(pick(&level), -1);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(AI_PickFerryYardDef(units, count, 1, Def("SELBUILDER")), -1);
}

TEST_F(AIProduction, TransportsUnderConstructionCountCarriedOnesDoNot)
{
    // A flying ferry needs no water point; one of it is allowed.
    D("SELFERRY").canfly = 1;
    AI_ClearState();
    AI_CensusDefs();
    g_AIProfile.limit[Def("SELFERRY")] = 1;
    const int ferry = KitAIWorld::Place("SELFERRY", 1, 500, 500, [](Unit &u) { u.underConstruction = 1; });
    int32_t count = 0;
    const Unit *units = Table(&count);
    EXPECT_EQ(AI_CountsAsTransport(1, ferry, &U(ferry)), 1);
    EXPECT_EQ(AI_PickTransportDef(units, count, 1, Def("SELYARD")), -1);
    U(ferry).underConstruction = 0;
    U(ferry).state = UNIT_CARRIED;
    EXPECT_EQ(AI_CountsAsTransport(1, ferry, &U(ferry)), 0);
    EXPECT_EQ(AI_PickTransportDef(units, count, 1, Def("SELYARD")), Def("SELFERRY"));
    U(ferry).state = UNIT_ALIVE;
    U(ferry).hp = U(ferry).maxHp / 3 - 1;
    EXPECT_EQ(AI_CountsAsTransport(1, ferry, &U(ferry)), 0) << "badly damaged";
    g_AIProfile.limit[Def("SELFERRY")] = -1;
}

TEST_F(AIProduction, NeedFactorIsCappedAt100)
{
    int32_t count = 0;
    const Unit *units = Table(&count);
    g_AIProfile.limit[Def("SELBUILDER")] = 8;
    Mana_AddStorage(world_->manaPools, 1, 100, 0.0f);  // mana in store: not stalled
    ASSERT_EQ(AI_IsStalled(world_.get(), 1), 0);
    EXPECT_EQ(AI_NeedFactor(units, count, 1, Def("SELBUILDER")), 100);  // (1 + 30) x 4
    world_->manaPools[0].mana = 0;
    ASSERT_EQ(AI_IsStalled(world_.get(), 1), 1);
    EXPECT_EQ(AI_NeedFactor(units, count, 1, Def("SELBUILDER")), 64);  // (1 + 15) x 4
    g_AIProfile.limit[Def("SELBUILDER")] = -1;
}
