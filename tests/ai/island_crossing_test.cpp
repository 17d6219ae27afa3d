// The crossing on the kit's island map, step by step: the shipyard stands in
// the sound and launches its ferry there (also when asked for late in a
// busy think), the land structures stay ashore,
// and the ferry finds a landing on the other island and takes a full hold
// of swordsmen.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "datakit/ai_maps.h"
#include "support/kit_ai_world.h"
#include "units/factory.h"
#include "units/orders.h"
#include "units/placement.h"
#include "units/transport.h"
#include "units/unit_api.h"
#include "units/unit_ground.h"
#include "world/route_layers.h"
#include "world/terrain.h"

namespace {

KitTrqDesc Islands()
{
    KitTrqDesc t = KitAIMaps_IslandTerrain();
    std::fill(t.featureLayer.begin(), t.featureLayer.end(), 0xFFFF);  // no feature definitions here
    return t;
}

class AIIslandCrossing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.ok());
        const std::vector<KitStartPos> starts = KitAIMaps_IslandHeader().starts;
        homeX_ = starts[0].x * 16, homeZ_ = starts[0].z * 16;
        thereX_ = starts[1].x * 16, thereZ_ = starts[1].z * 16;
        world_.SeatComputerAtHome(homeX_, homeZ_);
        // Seat 2's monarch on the other island is the wave target.
        const int target = KitAIWorld::Place("SELMONARCH", 2, thereX_, thereZ_);
        AIPlayer &p = g_AIPlayers[1];
        p.waveTargetPlayer = 2;
        p.waveTargetSlot = target;
        p.waveTargetHandle = KitAIWorld::U(target).handle;
        p.waveTargetX = thereX_;
        p.waveTargetZ = thereZ_;
    }
    int Depth(int x, int z) const { return world_->seaLevel - Terrain_GetHeight(world_.get(), x, z); }
    // Whether the point lies on the land of the given start's island.
    bool OnIslandOf(int def, int x, int z, int sx, int sz) const
    {
        const UnitDef *d = Units_GetDef(def);
        const MoveClass *mc = AI_DefMoveClass(world_.get(), d);
        return Depth(x, z) <= 0 && Route_SameRegion(world_.get(), mc, d->maxslope, x, z, sx, sz);
    }
    static const Unit *Table() { return Units_GetTable(nullptr); }
    static int Count()
    {
        int32_t n = 0;
        Units_GetTable(&n);
        return n;
    }

    KitAIWorld world_{Islands()};
    int32_t homeX_ = 0, homeZ_ = 0, thereX_ = 0, thereZ_ = 0;
};

}  // namespace

TEST_F(AIIslandCrossing, TheShipyardStandsInTheSoundAndLaunchesItsFerryThere)
{
    const int yard = KitAIWorld::Def("SELYARD"), ferry = KitAIWorld::Def("SELFERRY");
    // A yard on dry land could never float a boat out of its berth.
    EXPECT_EQ(Units_CanPlaceDefStrict(yard, homeX_, homeZ_), 0);
    const int wright = KitAIWorld::Place("SELWRIGHT", 1, homeX_ + 64, homeZ_);
    int32_t x = 0, z = 0;
    ASSERT_EQ(AI_FindShipyardSite(Table(), wright, 1, yard, ferry, &x, &z), 1);
    EXPECT_GE(Depth(x, z), 14) << x << "," << z;
    const int built = KitAIWorld::Place("SELYARD", 1, x, z);
    EXPECT_GE(Build_PlaceNanoframe(built, ferry, x, z, 0), 0);
}

TEST_F(AIIslandCrossing, AYardAskedLateInABusyThinkIsStillSitedAndOrdered)
{
    // Earlier in this think the seat's builders ran 150 path searches
    // across the sound (no walker reaches the other island, so each expands
    // all of this one). The yard asked for after them is still sited on the
    // shore and ordered; nothing puts the next yard off.
    const int yard = KitAIWorld::Def("SELYARD");
    const int wright = KitAIWorld::Place("SELWRIGHT", 1, homeX_ + 64, homeZ_);
    AI_CensusDefs();
    const int32_t before = g_AIFerries[1][0].nextShipyardTick;
    for (int i = 0; i < 150; i++)
        EXPECT_EQ(AI_CanReachSite(Table(), wright, KitAIWorld::Def("SELLODE"), thereX_, thereZ_ + 16 * (i % 8)), 0) << i;
    ASSERT_EQ(AI_BuildWithWaterCheck(wright, yard, 1), 1);
    const Unit &w = KitAIWorld::U(wright);
    EXPECT_EQ(w.missionKind, MISSION_BUILD);
    EXPECT_GE(Depth(w.goalX, w.goalZ), 14) << w.goalX << "," << w.goalZ;
    EXPECT_EQ(g_AIFerries[1][0].nextShipyardTick, before);
}

TEST_F(AIIslandCrossing, LandStructuresStayAshore)
{
    // The sound between the islands is deeper than builders wade.
    const int32_t soundX = (homeX_ + thereX_) / 2, soundZ = homeZ_;
    ASSERT_GT(Depth(soundX, soundZ), 12);
    for (const char *name : {"SELLODE", "SELBARRACKS", "SELTOWER"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Units_CanPlaceDefStrict(KitAIWorld::Def(name), soundX, soundZ), 0);
        EXPECT_EQ(Units_CanPlaceDefStrict(KitAIWorld::Def(name), homeX_ + 96, homeZ_ + 96), 1);
    }
}

// The monarch standing near its island's shore sites its wright (a walker
// that wades 12) on land: the site search, sampling around home and out
// into the sound, takes no spot in water too deep for it, where it could
// never walk off to find a shore for a yard. The same water takes a ferry.
TEST_F(AIIslandCrossing, TheMonarchSitesItsWrightAshore)
{
    const int wright = KitAIWorld::Def("SELWRIGHT"), ferry = KitAIWorld::Def("SELFERRY");
    const UnitDef *wd = Units_GetDef(wright);
    const int monarch = KitAIWorld::Place("SELMONARCH", 1, homeX_ + 224, homeZ_);
    int found = 0;
    for (int i = 0; i < 12; i++) {
        g_AIThinkSerial++;
        int32_t x = 0, z = 0;
        if (!AI_FindBuildSite(Table(), monarch, wright, &x, &z)) continue;
        found++;
        EXPECT_EQ(Units_WaterDepthAllows(world_.get(), wd, x, z), 1)
            << "search " << i << ": (" << x << "," << z << "), " << Depth(x, z) << " deep";
    }
    EXPECT_GE(found, 6);
    const int32_t soundX = (homeX_ + thereX_) / 2, soundZ = homeZ_;
    ASSERT_GT(Depth(soundX, soundZ), 12);
    EXPECT_EQ(Units_CanPlaceDefStrict(wright, soundX, soundZ), 0);
    EXPECT_EQ(Units_CanPlaceDefStrict(ferry, soundX, soundZ), 1);
}

TEST_F(AIIslandCrossing, TheFerryLandsOnTheOtherIslandAndTakesAFullHold)
{
    const int ferry = KitAIWorld::Place("SELFERRY", 1, 768, 400);
    ASSERT_GE(Depth(768, 400), 14);
    std::vector<int> swords;
    for (int i = 0; i < 8; i++) swords.push_back(KitAIWorld::Place("SELSWORD", 1, homeX_ - 96 + 32 * (i % 4), homeZ_ + 32 * (i / 4)));

    // The landing lies on the other island, its unload point in the ferry's
    // reach of it, in water the ferry floats in.
    int32_t lx = 0, lz = 0, ux = 0, uz = 0;
    ASSERT_EQ(AI_PlanLanding(world_.get(), Table(), Count(), ferry, swords[0], thereX_, thereZ_, &lx, &lz, &ux, &uz, 0,
                             0, 0),
              1);
    const int sword = KitAIWorld::Def("SELSWORD");
    EXPECT_TRUE(OnIslandOf(sword, lx, lz, thereX_, thereZ_)) << lx << "," << lz;
    const int64_t reach = Units_GetDef(KitAIWorld::Def("SELFERRY"))->transportdistance;
    EXPECT_LE(int64_t(ux - lx) * (ux - lx) + int64_t(uz - lz) * (uz - lz), reach * reach);
    EXPECT_EQ(Units_CanStandAt(ferry, ux, uz), 1);
    // And the home side: a pickup on this island.
    ASSERT_EQ(AI_PlanLanding(world_.get(), Table(), Count(), ferry, swords[0], homeX_, homeZ_, &lx, &lz, &ux, &uz, 0, 0,
                             0),
              1);
    EXPECT_TRUE(OnIslandOf(sword, lx, lz, homeX_, homeZ_)) << lx << "," << lz;

    // Its capacity of eight is eight swordsmen, not what their footprints fill.
    Unit *t = &KitAIWorld::U(ferry);
    for (int s : swords) {
        SCOPED_TRACE(s);
        EXPECT_EQ(Units_CanTransport(ferry, s), 1);
        EXPECT_EQ(Transport_TryLoad(t, ferry, &KitAIWorld::U(s), s), 1);
    }
    EXPECT_EQ(t->cargoCount, 8);
}
