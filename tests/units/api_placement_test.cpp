// Placement: grid snapping, the placement wrappers, standing in water, the
// height of floating buildings, the nearest free build spot (radius, ties,
// the snap, an occupied centre), and a yard's water footings.
#include <gtest/gtest.h>

#include <climits>

#include "api_fixture.h"
#include "core/mem.h"
#include "units/placement.h"
#include "world/occupancy.h"

namespace {

class Placement : public UnitApiTest {};

}  // namespace

TEST_F(Placement, SnapToTheBuildGrid)
{
    const int tower = Def("TOWER");  // 3 x 2 cells
    struct Case {
        int x, z, rotation, wantX, wantZ;
    } cases[] = {
        {100, 100, 0, 104, 96},  // corner 76 snaps to 80
        {95, 100, 0, 88, 96},    // corner 71 snaps to 64
        {104, 96, 0, 104, 96},   // already on the grid
        {-30, -30, 0, -24, -32}, // floor, not truncation, below 0
    };
    for (const Case &c : cases) {
        int x = c.x, z = c.z;
        Units_SnapBuildPosition(tower, c.rotation, &x, &z);
        EXPECT_EQ(x, c.wantX) << c.x;
        EXPECT_EQ(z, c.wantZ) << c.z;
    }
    int x = 100, z = 100;
    Units_SnapBuildPosition(999, 0, &x, &z);
    EXPECT_EQ(x, 100);
    Units_SnapBuildPosition(tower, 0, nullptr, &z);
    EXPECT_EQ(z, 100);
    x = 80;
    z = 80;
    Units_AlignDefPosition(tower, 1, &x, &z);  // from the corner: + 24, + 16
    EXPECT_EQ(x, 104);
    EXPECT_EQ(z, 96);
}

TEST_F(Placement, WrappersFixTheUnitCheck)
{
    const int fighter = Def("FIGHTER"), tower = Def("TOWER");
    Spawn("FIGHTER", 2, 300, 300);
    EXPECT_EQ(Units_CanPlaceDef(fighter, 300, 300), 1);  // a mobile def: units step aside
    EXPECT_EQ(Units_CanPlaceDefStrict(fighter, 300, 300), 0);
    EXPECT_EQ(Units_CanPlaceDef(tower, 296, 304), 0);
    EXPECT_EQ(Units_CanPlaceDefRotated(tower, 296, 304, 1, 1), 0);
    EXPECT_EQ(Units_CanPlaceDef(tower, 504, 496), 1);
    EXPECT_EQ(Units_CanPlaceDefAt(fighter, 300, 300), 0);
    EXPECT_EQ(Units_CanPlaceDefAt(fighter, 400, 400), 1);
    EXPECT_EQ(Units_CanPlaceDefAt(999, 400, 400), 0);
    EXPECT_EQ(Units_CanPlaceDef(tower, 8, 8), 0);  // off the map's margin
}

TEST_F(Placement, StandingInWater)
{
    GameWorld *w = world();
    const int ship = Spawn("SHIP", 1, 100, 100);    // 20 deep at least
    const int flier = Spawn("FLIER", 1, 100, 100);
    const int walker = Spawn("FIGHTER", 1, 100, 100);
    Units_GetDef(U(walker).defIndex)->maxwaterdepth = 15;
    struct Case {
        int sea, ship, walker;
    } cases[] = {{0, 1, 1}, {50, 0, 1}, {70, 1, 0}, {30, 0, 1}};  // ground 40
    for (const Case &c : cases) {
        w->seaLevel = c.sea;
        EXPECT_EQ(Units_CanStandAt(ship, 200, 200), c.ship) << c.sea;
        EXPECT_EQ(Units_CanStandAt(walker, 200, 200), c.walker) << c.sea;
        EXPECT_EQ(Units_CanStandAt(flier, 200, 200), 1) << c.sea;
    }
    EXPECT_EQ(Units_CanStandAt(-1, 200, 200), 0);
}

// A mobile unit's site must have water its depths allow, for the build
// cursor and the build order (the rotated test) and for the computer's site
// search (the strict one): a walker set down in the deep, or a ship on dry
// land, could never move off it. A flier goes anywhere; the plain test and
// a building without a yardmap are not asked.
TEST_F(Placement, AMobileUnitsSiteHasWaterItCanStandIn)
{
    GameWorld *w = world();
    const int walker = Def("FIGHTER"), ship = Def("SHIP"), flier = Def("FLIER"), tower = Def("TOWER");
    Units_GetDef(walker)->maxwaterdepth = 15;
    struct Case {
        int sea;  // over ground 40
        int walker, ship;
    } cases[] = {{0, 1, 1}, {30, 1, 0}, {50, 1, 0}, {70, 0, 1}, {90, 0, 1}};
    for (const Case &c : cases) {
        w->seaLevel = c.sea;
        EXPECT_EQ(Units_CanPlaceDefRotated(walker, 300, 300, 0, 1), c.walker) << "sea " << c.sea;
        EXPECT_EQ(Units_CanPlaceDefStrict(walker, 300, 300), c.walker) << "sea " << c.sea;
        EXPECT_EQ(Units_CanPlaceDefRotated(ship, 300, 300, 1, 1), c.ship) << "sea " << c.sea;
        EXPECT_EQ(Units_CanPlaceDefStrict(ship, 300, 300), c.ship) << "sea " << c.sea;
        EXPECT_EQ(Units_CanPlaceDefStrict(flier, 300, 300), 1) << "sea " << c.sea;
        EXPECT_EQ(Units_CanPlaceDef(walker, 300, 300), 1) << "sea " << c.sea;
        EXPECT_EQ(Units_CanPlaceDefStrict(tower, 296, 304), 1) << "sea " << c.sea;
    }
    w->seaLevel = 0;
}

TEST_F(Placement, FloatingBuildingHeight)
{
    GameWorld *w = world();
    const int tower = Def("TOWER");
    UnitDef *d = Units_GetDef(tower);
    d->floatingStructure = 1;
    d->waterline = 5;
    w->seaLevel = 70;
    EXPECT_FLOAT_EQ(Units_GetDefGroundHeight(w, tower, 100, 100), 65.0f);
    w->seaLevel = 30;
    EXPECT_FLOAT_EQ(Units_GetDefGroundHeight(w, tower, 100, 100), 40.0f);
    w->seaLevel = 70;
    d->floatingStructure = 0;
    EXPECT_FLOAT_EQ(Units_GetDefGroundHeight(w, tower, 100, 100), 40.0f);
    EXPECT_FLOAT_EQ(Units_GetDefGroundHeight(nullptr, tower, 100, 100), 0.0f);
}

TEST_F(Placement, RadiusZeroTestsOnlyAnUnmovedCentre)
{
    const int tower = Def("TOWER");
    int x = -1, z = -1;
    EXPECT_EQ(Units_FindBuildSpotNear(tower, 100, 100, 0, &x, &z), 0);  // the snap moved it
    EXPECT_EQ(x, -1);
    ASSERT_EQ(Units_FindBuildSpotNear(tower, 104, 96, 0, &x, &z), 1);
    EXPECT_EQ(x, 104);
    EXPECT_EQ(z, 96);
    EXPECT_EQ(Units_FindBuildSpotNear(tower, 104, 96, -1, &x, &z), 0);
    EXPECT_EQ(Units_FindBuildSpotNear(999, 104, 96, 10, &x, &z), 0);
    g_World = nullptr;
    EXPECT_EQ(Units_FindBuildSpotNear(tower, 104, 96, 10, &x, &z), 0);
}

TEST_F(Placement, EqualDistancesKeepTheFirstVisited)
{
    // A 2 x 2 unit on the point: the nearest free spots lie 32 away on four
    // sides; the lower row is visited first.
    Spawn("FIGHTER", 2, 300, 300);
    int x = 0, z = 0;
    ASSERT_EQ(Units_FindBuildSpotNear(Def("FIGHTER"), 300, 300, 100, &x, &z), 1);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(z, 268);
    // Too small a radius finds nothing.
    EXPECT_EQ(Units_FindBuildSpotNear(Def("FIGHTER"), 300, 300, 31, &x, &z), 0);
    // A flier in the air is no obstacle.
    Units_Reset();
    const int f = Spawn("FLIER", 2, 300, 300);
    U(f).airborne = 1;
    ASSERT_EQ(Units_FindBuildSpotNear(Def("FIGHTER"), 300, 300, 100, &x, &z), 1);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(z, 300);
}

TEST_F(Placement, BuildingSpotsAroundAnOccupiedSite)
{
    const int tower = Def("TOWER");
    Spawn("TOWER", 1, 504, 496);
    int x = 0, z = 0;
    ASSERT_EQ(Units_FindBuildSpotNear(tower, 504, 496, 200, &x, &z), 1);
    EXPECT_EQ(Units_CanPlaceDefStrict(tower, x, z), 1);
    EXPECT_FALSE(x == 504 && z == 496);
    const int64_t d = int64_t(x - 504) * (x - 504) + int64_t(z - 496) * (z - 496);
    EXPECT_LE(d, 48 * 48);  // a neighbouring grid spot
    // A radius far past the map is capped and still ends.
    ASSERT_EQ(Units_FindBuildSpotNear(Def("FIGHTER"), 504, 496, INT_MAX, &x, &z), 1);
}

// A yard with water footings inside its land floor ("oooo oooo oCCo oCCo").
// Without a sea only its land floor is measured; with one, its water
// footings must lie no higher than the floor's lowest corner, whether the
// sea reaches them or not.
TEST_F(Placement, AYardsWaterFootingsLieNoHigherThanItsFloor)
{
    GameWorld *w = world();
    const int factory = Def("FACTORY");
    ASSERT_GE(factory, 0);
    TRQMap &map = w->terrainMap;
    ASSERT_NE(map.cornerHeights, nullptr);
    // The factory at (320, 320) covers cells 18..21; its yard's middle corner
    // is corner (20, 21), shared by the four water footings only.
    uint8_t &middle = map.cornerHeights[size_t(21) * size_t(map.cornerWidth) + 20];
    ASSERT_EQ(middle, 40);
    UnitDef *d = Units_GetDef(factory);
    uint8_t *landYard = d->yardmap;
    uint8_t *waterYard = YardMap_Parse("oooo oooo oCCo oCCo", 0, 4, 4);
    ASSERT_NE(waterYard, nullptr);
    d->yardmap = waterYard;
    struct Case {
        int bump, sea, placed;
    } cases[] = {
        {0, 0, 1}, {0, 20, 1},  // flat ground, with and without a sea
        {8, 0, 1}, {20, 0, 1},  // rolling, without a sea: the water footings are not measured
        {8, 20, 0},             // rolling, the sea below: the water footings stand above the floor
        {20, 20, 0},
        {8, 45, 0},             // rolling, the yard in the sea
        {0, 45, 1},             // flat, in the sea
    };
    for (const Case &c : cases) {
        middle = uint8_t(40 + c.bump);
        w->seaLevel = c.sea;
        EXPECT_EQ(Units_CanPlaceDef(factory, 320, 320), c.placed) << "bump " << c.bump << ", sea " << c.sea;
    }
    // The kit's own factory has a land yard: rolling ground above the sea
    // takes it.
    d->yardmap = landYard;
    Mem_Free(waterYard);
    middle = 48;
    w->seaLevel = 20;
    EXPECT_EQ(Units_CanPlaceDef(factory, 320, 320), 1);
    middle = 40;
    w->seaLevel = 0;
}
