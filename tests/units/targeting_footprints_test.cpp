// Footprints in the occupancy grid and the build-site tests: a blocked
// factory claiming its cells once a tank has left, the stand mask's limit,
// the parked bit of a standing unit, gates opening for friends only, sacred
// site cover, terrain placement with and without water, and the fog state
// of a site.
#include <gtest/gtest.h>

#include <cstring>

#include "targeting_fixture.h"
#include "units/footprints.h"
#include "units/unit_queries.h"
#include "world/fog.h"
#include "world/occupancy.h"

namespace {

const OccupancyCell &Cell(GameWorld *w, int x, int z)
{
    return w->occupancyCells[size_t(z) * size_t(w->occupancyWidth) + size_t(x)];
}

// Cells of the rectangle held by the slot.
int HeldBy(GameWorld *w, int slot, int x0, int z0, int cw, int ch)
{
    int n = 0;
    for (int z = z0; z < z0 + ch; ++z)
        for (int x = x0; x < x0 + cw; ++x) n += Cell(w, x, z).object == slot + 1;
    return n;
}

class TargetingFootprints : public TargetingTest {
protected:
    void TearDown() override
    {
        if (g_World) Fog_Free(g_World);
        Features_FreeDefs();
        TargetingTest::TearDown();
    }
};

}  // namespace

TEST_F(TargetingFootprints, FactoryOverATankIsWholeWithin27TicksOfItsLeaving)
{
    GameWorld *w = World();
    int tank = -1, barracks = -1;
    Unit *t = Spawn("TANK", 1, 16 * 10 + 8, 16 * 10 + 8, &tank);  // cells 9..11
    Unit *b = Spawn("BARRACKS", 1, 16 * 12, 16 * 12, &barracks);  // cells 10..13
    EXPECT_EQ(b->footprintMarked, 1);
    EXPECT_EQ(b->footprintConflict, 1);
    EXPECT_EQ(HeldBy(w, barracks, 10, 10, 4, 4), 16 - 4);
    EXPECT_EQ(HeldBy(w, tank, 10, 10, 2, 2), 4);
    for (int i = 0; i < 60; ++i) Units_TickFootprints();
    EXPECT_EQ(b->footprintConflict, 1);  // still in the way

    t->x = t->z = 16 * 40;
    int ticks = 0;
    while (b->footprintConflict && ticks < 100) {
        Units_TickFootprints();
        ++ticks;
    }
    EXPECT_LE(ticks, 27);
    EXPECT_EQ(b->footprintConflict, 0);
    EXPECT_EQ(HeldBy(w, barracks, 10, 10, 4, 4), 16);
    EXPECT_EQ(HeldBy(w, tank, 38, 38, 3, 3), 9);

    Units_UnmarkFootprint(barracks);
    EXPECT_EQ(HeldBy(w, barracks, 10, 10, 4, 4), 0);
    EXPECT_EQ(b->footprintMarked, 0);
}

TEST_F(TargetingFootprints, NoStandMaskBeyond64Cells)
{
    GameWorld *w = World(80, 16);
    // A soldier stands where the structures go without holding its cells.
    int soldier = -1;
    Spawn("SWORDSMAN", 1, 16 * 4, 16 * 4, &soldier);
    Units_UnmarkFootprint(soldier);
    ASSERT_EQ(HeldBy(w, soldier, 0, 0, 80, 16), 0);

    int barracks = -1;
    Unit *b = Spawn("BARRACKS", 1, 16 * 5, 16 * 5, &barracks);  // 4 x 4 from cell 3
    EXPECT_EQ(b->footprintConflict, 1);
    EXPECT_EQ(HeldBy(w, barracks, 3, 3, 4, 4), 16 - 4);
    Units_UnmarkFootprint(barracks);

    int wall = -1;
    Unit *wide = Spawn("WIDEWALL", 2, 16 * 33 + 8, 16 * 4, &wall);  // 65 x 1 from cell 1, row 3
    ASSERT_EQ(Units_GetDef(wide->defIndex)->footprintx, 65);
    EXPECT_EQ(wide->footprintConflict, 0);
    EXPECT_EQ(HeldBy(w, wall, 1, 3, 65, 1), 65);
}

TEST_F(TargetingFootprints, StandingUnitsGetTheParkedBitAtTheirLimit)
{
    GameWorld *w = World();
    int slot = -1;
    Unit *t = Spawn("TANK", 1, 16 * 20 + 8, 16 * 20 + 8, &slot);  // speed 3: limit 16 / 1.125 -> 20
    const int x0 = t->claimedX, z0 = t->claimedZ;
    EXPECT_EQ(x0, 19);
    for (int i = 1; i < 20; ++i) {
        Units_UpdateMobileOccupancy(slot);
        ASSERT_EQ(Cell(w, x0, z0).flags & OCCUPANCY_PARKED, 0) << i;
    }
    Units_UpdateMobileOccupancy(slot);
    EXPECT_EQ(t->openMark, 1);
    for (int z = z0; z < z0 + 3; ++z)
        for (int x = x0; x < x0 + 3; ++x) EXPECT_EQ(Cell(w, x, z).flags, OCCUPANCY_UNIT | OCCUPANCY_PARKED);
    for (int i = 0; i < 100; ++i) Units_UpdateMobileOccupancy(slot);
    EXPECT_EQ(Cell(w, x0, z0).flags & OCCUPANCY_PARKED, OCCUPANCY_PARKED);

    // Moving on claims the new block afresh; a carried unit lets go.
    t->x += 16;
    Units_UpdateMobileOccupancy(slot);
    EXPECT_EQ(t->openMark, 0);
    EXPECT_EQ(t->standCounter, 0);
    EXPECT_EQ(Cell(w, x0 + 3, z0).flags, OCCUPANCY_UNIT);
    EXPECT_EQ(Cell(w, x0, z0).object, 0);
    t->state = UNIT_CARRIED;
    Units_UpdateMobileOccupancy(slot);
    EXPECT_EQ(t->footprintMarked, 0);
    EXPECT_EQ(HeldBy(w, slot, 0, 0, 64, 64), 0);

    // The slow soldier waits 16 / 0.45 = 35 ticks.
    int s = -1;
    Unit *soldier = Spawn("SWORDSMAN", 1, 16 * 40, 16 * 40, &s);
    for (int i = 1; i < 35; ++i) Units_UpdateMobileOccupancy(s);
    EXPECT_EQ(soldier->openMark, 0);
    Units_UpdateMobileOccupancy(s);
    EXPECT_EQ(soldier->openMark, 1);

    // A record whose count and bit disagree (as a restored one may) is put
    // right on either side of the limit.
    soldier->standCounter = 5;
    Units_UpdateMobileOccupancy(s);
    EXPECT_EQ(soldier->openMark, 0);
    EXPECT_EQ(Cell(w, soldier->claimedX, soldier->claimedZ).flags & OCCUPANCY_PARKED, 0);
    soldier->standCounter = 100;
    Units_UpdateMobileOccupancy(s);
    EXPECT_EQ(soldier->openMark, 1);
    EXPECT_EQ(Cell(w, soldier->claimedX, soldier->claimedZ).flags & OCCUPANCY_PARKED, OCCUPANCY_PARKED);

    // The limit follows the def's speed as it is now: at 26 ticks the slow
    // soldier is put back to moving, the same def made fast stays parked.
    UnitDef *def = Units_GetDef(soldier->defIndex);
    const float speed = def->maxvelocity;
    for (const float v : {speed, 3.0f}) {
        def->maxvelocity = v;
        soldier->standCounter = 25;
        Units_UpdateMobileOccupancy(s);
        EXPECT_EQ(soldier->openMark, v == speed ? 0 : 1) << v;
    }
    def->maxvelocity = speed;
}

TEST_F(TargetingFootprints, BlockedAtTellsUnitCellsFromBuildings)
{
    GameWorld *w = World();
    int me = -1;
    Unit *u = Spawn("SWORDSMAN", 1, 16 * 5, 16 * 5, &me);
    Spawn("SWORDSMAN", 2, 16 * 9, 16 * 5);
    Spawn("BARRACKS", 2, 16 * 20, 16 * 20);
    EXPECT_EQ(Units_FootprintBlockedAt(w, u, me, 16 * 5, 16 * 5), 0);   // its own cells
    EXPECT_EQ(Units_FootprintBlockedAt(w, u, me, 16 * 8, 16 * 5), 1);   // the other soldier's
    EXPECT_EQ(Units_FootprintBlockedAt(w, u, me, 16 * 19, 16 * 19), 2); // the barracks
    EXPECT_EQ(Units_FootprintBlockedAt(w, u, me, 16 * 40, 16 * 40), 0);
    EXPECT_EQ(Units_FootprintBlockedAt(nullptr, u, me, 16 * 19, 16 * 19), 0);
}

TEST_F(TargetingFootprints, GatesOpenForMovingFriendsOnly)
{
    World();
    int gate = -1;
    Unit *g = Spawn("GATE", 1, 16 * 20, 16 * 20, &gate);  // 4 x 2 from cell (18, 19)
    const UnitDef *gd = Units_GetDef(g->defIndex);
    Unit *friendly = Spawn("SWORDSMAN", 1, 16 * 17 + 8, 16 * 20);  // one cell west of the gate
    Unit *enemy = Spawn("SWORDSMAN", 2, 16 * 22 + 8, 16 * 20);     // one cell east
    Units_RebuildGrid();
    EXPECT_EQ(Units_GateHasFriend(g, gd, gate), 0);  // nobody moves
    enemy->speed = 30;
    EXPECT_EQ(Units_GateHasFriend(g, gd, gate), 0);
    friendly->speed = 30;
    EXPECT_EQ(Units_GateHasFriend(g, gd, gate), 1);
    friendly->x -= 16;  // two cells out
    Units_RebuildGrid();
    EXPECT_EQ(Units_GateHasFriend(g, gd, gate), 0);

    // A friend standing still counts on one of the gate's blocking cells.
    friendly->speed = 0;
    friendly->x = 16 * 18 + 8;
    friendly->z = 16 * 19 + 8;
    Units_RebuildGrid();
    EXPECT_EQ(Units_GateHasFriend(g, gd, gate), 1);

    // The structure upkeep switches the gate.
    EXPECT_EQ(g->activated, 0);
    Units_TickFootprints();
    EXPECT_EQ(g->activated, 1);
    friendly->x = friendly->z = 16 * 50;
    Units_RebuildGrid();
    for (int i = 0; i < 28; ++i) Units_TickFootprints();
    EXPECT_EQ(g->activated, 0);
}

TEST_F(TargetingFootprints, SacredSitesNeedWholeCover)
{
    GameWorld *w = World();
    FeatureDef site = KitDef("holywell", 2, 2);
    site.sacredSite = 1.5f;
    int def = KitAddFeatureDef(site);
    ASSERT_GE(Features_Place(w, def, 10, 10, 16 * 11, 16 * 11, 0, -1, 0), 0);
    const UnitDef *two = Units_GetDef(Def("SHRINE2")), *four = Units_GetDef(Def("SHRINE4"));
    for (int grid = 1; grid >= 0; --grid) {
        Units_SetGridEnabled(grid);
        EXPECT_EQ(Units_CoversSacredSite(w, two->yardmap, 2, 2, 1, 16 * 10, 16 * 10), 0) << grid;
        EXPECT_EQ(Units_CoversSacredSite(w, four->yardmap, 4, 2, 2, 16 * 10, 16 * 10), 1) << grid;
        EXPECT_EQ(Units_CoversSacredSite(w, four->yardmap, 4, 2, 2, 16 * 11, 16 * 10), 0) << grid;
        EXPECT_EQ(Units_CoversSacredSite(w, nullptr, 0, 2, 2, 16 * 10, 16 * 10), 1) << grid;
    }
    Units_SetGridEnabled(1);

    // Income: the whole site times its yield, nothing for part of it.
    Unit *whole = Spawn("SHRINE4", 1, 16 * 11, 16 * 11);
    Unit *part = Spawn("SHRINE2", 1, 16 * 11, 16 * 10 + 8);
    EXPECT_FLOAT_EQ(Units_FeatureIncome(w, whole, Units_GetDef(whole->defIndex)), 3.0f);
    EXPECT_FLOAT_EQ(Units_FeatureIncome(w, part, Units_GetDef(part->defIndex)), 0.0f);
    Unit *archer = Spawn("ARCHER", 1, 16 * 30, 16 * 30);
    EXPECT_FLOAT_EQ(Units_FeatureIncome(w, archer, Units_GetDef(archer->defIndex)), 0.0f);

    // A second site over part of the first (as a map may hold them) leaves
    // the shared cell to the first, with and without the map of sites.
    FeatureDef big = KitDef("bigwell", 4, 4);
    big.sacredSite = 2.0f;
    ASSERT_EQ(w->featureCount, 1);
    ASSERT_GE(w->featureCapacity, 2);
    w->features[1] = w->features[0];
    w->features[1].definition = KitAddFeatureDef(big);
    w->features[1].cellX = w->features[1].cellZ = 11;
    w->featureCount = 2;
    Features_BumpGeneration();
    for (int grid = 1; grid >= 0; --grid) {
        Units_SetGridEnabled(grid);
        EXPECT_EQ(Units_SacredSiteAt(w, 16 * 11 + 8, 16 * 11 + 8), 0) << grid;
        EXPECT_EQ(Units_SacredSiteAt(w, 16 * 14 + 8, 16 * 14 + 8), 1) << grid;
        EXPECT_EQ(Units_SacredSiteAt(w, 16 * 15 + 8, 16 * 15 + 8), -1) << grid;
    }
    Units_SetGridEnabled(1);

    // A new battle may come with the same world and feature addresses and
    // no change of generation: the reset drops the old map of sites.
    w->featureCount = 0;
    EXPECT_EQ(Units_SacredSiteAt(w, 16 * 11 + 8, 16 * 11 + 8), 0);  // the stale map
    Units_Reset();
    EXPECT_EQ(Units_SacredSiteAt(w, 16 * 11 + 8, 16 * 11 + 8), -1);
}

TEST_F(TargetingFootprints, TerrainWithAndWithoutWater)
{
    GameWorld *w = World();
    UnitDef *letters = Units_GetDef(Def("LETTERS"));
    ASSERT_NE(letters->yardmap, nullptr);
    const uint8_t *yard = letters->yardmap;
    const int n = 10, x0 = 16 * 10, z0 = 16 * 10;
    EXPECT_EQ(Units_CanPlaceOnTerrain(w, letters, yard, n, 5, 2, 8, x0, z0), 1);
    EXPECT_EQ(Units_CanPlaceOnTerrain(w, nullptr, nullptr, 0, 5, 2, 0, x0, z0), 1);  // flat, no yardmap

    // A raised corner under a land footing ('o', the fourth cell).
    world_->SetCorner(13, 10, 60);
    EXPECT_EQ(Units_CanPlaceOnTerrain(w, letters, yard, n, 5, 2, 8, x0, z0), 0);
    EXPECT_EQ(Units_CanPlaceOnTerrain(w, letters, yard, n, 5, 2, 30, x0, z0), 1);
    EXPECT_EQ(Units_CanPlaceOnTerrain(w, nullptr, nullptr, 0, 5, 2, 0, x0, z0), 0);  // not flat
    world_->SetCorner(13, 10, 40);

    // Under 60 of water: too deep for a def allowing 20, fine for one
    // allowing 100, too shallow for one needing 70.
    w->seaLevel = 100;
    const int32_t minDepth = letters->minwaterdepth, maxDepth = letters->maxwaterdepth;
    letters->maxwaterdepth = 20;
    EXPECT_EQ(Units_CanPlaceOnTerrain(w, letters, yard, n, 5, 2, 8, x0, z0), 0);
    EXPECT_EQ(Units_CanPlaceOnTerrain(w, letters, nullptr, 0, 5, 2, 0, x0, z0), 0);
    letters->maxwaterdepth = 100;
    EXPECT_EQ(Units_CanPlaceOnTerrain(w, letters, yard, n, 5, 2, 8, x0, z0), 1);
    EXPECT_EQ(Units_CanPlaceOnTerrain(w, letters, nullptr, 0, 5, 2, 0, x0, z0), 1);
    letters->minwaterdepth = 70;
    EXPECT_EQ(Units_CanPlaceOnTerrain(w, letters, yard, n, 5, 2, 8, x0, z0), 0);
    EXPECT_EQ(Units_CanPlaceOnTerrain(w, letters, nullptr, 0, 5, 2, 0, x0, z0), 0);
    letters->minwaterdepth = minDepth;
    letters->maxwaterdepth = maxDepth;
    w->seaLevel = 0;
}

TEST_F(TargetingFootprints, SiteFogStates)
{
    GameWorld *w = World();
    w->lineup.lineOfSight = 1;
    ASSERT_EQ(Fog_Init(w), 0);
    ASSERT_NE(w->fogMaps[2], nullptr);
    const int cx = 5, cz = 6;
    uint8_t &cell = w->fogMaps[2][size_t(cz) * size_t(w->fogWidth) + cx];
    const int x = 32 * cx + 4, z = 32 * cz + 4;
    cell = 0;
    EXPECT_EQ(Units_BuildSiteFogState(2, x, z), 0);
    cell = 2;
    EXPECT_EQ(Units_BuildSiteFogState(2, x, z), 1);
    cell = 1;
    EXPECT_EQ(Units_BuildSiteFogState(2, x, z), 2);
    EXPECT_EQ(Units_BuildSiteFogState(0, x, z), 1);
    g_World = nullptr;
    EXPECT_EQ(Units_BuildSiteFogState(2, x, z), 1);
    g_World = w;
}
