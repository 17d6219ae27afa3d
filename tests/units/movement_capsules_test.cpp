// Hull capsules: geometry, who blocks whom, and the factory exit.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/mathx.h"
#include "movement_fixture.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "world/route_layers.h"

namespace {

constexpr float kPi = 3.14159265f;
// Cell centres of the basin in world units.
constexpr int kWaterX = (KIT_MOVE_BASIN_X0 + 10) * 16, kWaterZ = 32 * 16;

}  // namespace

TEST_F(MovementTest, CapsuleAtQuarterTurnLiesAlongXAndAHalfTurnMirrorsIt)
{
    const UnitDef *ship = Units_GetCollisionDef(Def("SHIP"));
    ASSERT_NE(ship, nullptr);
    int f = 0, b = 0, r = 0;
    ASSERT_EQ(Units_CapsuleDims(ship, &f, &b, &r), 1);
    EXPECT_EQ(r, KIT_MOVE_HULL_HALF_WIDTH);
    EXPECT_EQ(f + b, 2 * KIT_MOVE_HULL_HALF_LENGTH);
    Capsule c, m;
    Units_CapsuleAt(ship, 100, 200, kPi / 2, &c);
    EXPECT_NEAR(c.az, 200, 0.01f);
    EXPECT_NEAR(c.bz, 200, 0.01f);
    EXPECT_NEAR(std::fabs(c.bx - c.ax), 2 * (24 - 6), 0.01f);
    EXPECT_NEAR(c.bound, 24, 0.01f);
    Units_CapsuleAt(ship, 100, 200, kPi / 2 + kPi, &m);
    EXPECT_NEAR(m.ax - 100, -(c.ax - 100), 0.01f);
    EXPECT_NEAR(m.bx - 100, -(c.bx - 100), 0.01f);
    // Two hulls side by side at a quarter turn: the gap between the segments.
    Capsule o;
    Units_CapsuleAt(ship, 100, 230, kPi / 2, &o);
    EXPECT_NEAR(Capsule_DistSq(&c, &o), 900, 0.5f);
    Units_CapsuleAt(ship, 160, 200, kPi / 2, &o);  // end to end: 60 - 36
    EXPECT_NEAR(Capsule_DistSq(&c, &o), 24 * 24, 0.5f);
    EXPECT_NEAR(Units_CapsuleReach(ship, kPi / 2, 1, 0), 6 + 18, 0.01f);
    EXPECT_NEAR(Units_CapsuleReach(ship, kPi / 2, 0, 1), 6, 0.01f);
}

TEST_F(MovementTest, LandUnitsHaveNoCapsuleAndNeverBlock)
{
    EXPECT_EQ(Units_GetCollisionDef(Def("SOLDIER")), nullptr);
    const int a = Spawn("SOLDIER", 1, 200, 200);
    Spawn("SHIP", 1, kWaterX, kWaterZ);
    EXPECT_EQ(Units_CollisionListCount(), 1);
    const UnitDef *ship = Units_GetCollisionDef(Def("SHIP"));
    // A hull placed on the soldier is not blocked by it; a land def tests nothing.
    EXPECT_EQ(Units_CapsuleBlocked(ship, -1, 2, 0, 200, 200, 0, 0, 0, 0), 0);
    EXPECT_EQ(Units_CapsuleBlocked(Units_GetDef(Def("SOLDIER")), a, 2, 0, kWaterX, kWaterZ, 0, 0, 0, 0), 0);
    EXPECT_NE(Units_CapsuleBlocked(ship, -1, 2, 0, kWaterX, kWaterZ + 30, 0, 0, 0, 0), 0);
}

// A loaded save writes the records into a reset table and rebuilds what is
// derived from them: before the first tick the hulls are listed for picking
// and the 3D view, and the route layers stand ready.
TEST_F(MovementTest, AfterALoadTheHullsAndRouteLayersAreThereBeforeTheFirstTick)
{
    Spawn("SOLDIER", 1, 200, 200);
    Spawn("SHIP", 1, kWaterX, kWaterZ);
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    std::vector<Unit> records(table, table + count);
    for (Unit &u : records) u.script = nullptr;  // the copies share no script with the table
    const uint32_t next = Units_TakeNextHandle();
    ASSERT_EQ(Units_ResetTable(count, next), 0);
    ASSERT_EQ(Units_CollisionListCount(), 0);
    Route_FreeLayers();
    std::copy(records.begin(), records.end(), Units_GetTable(nullptr));
    Units_RebuildOccupancy();
    EXPECT_EQ(Units_CollisionListCount(), 1);
    EXPECT_GT(g_RouteLayers.count, 0);
    EXPECT_EQ(Units_FindByHandle(records[1].handle), 1);
}

// Data without a movement-class table: the ship's own minimum water depth
// gives it its hull, so a ship sailing straight at another, bow to stern,
// stops with the two hulls clear of each other, not where their square
// footprints meet.
TEST_F(MovementTest, WithoutMovementClassesAShipKeepsItsHull)
{
    ASSERT_EQ(MoveClass_LoadTable(&g_World->moveClasses, "gamedata/nosuch.kvt"), -1);
    const int still = Spawn("SHIP", 1, kWaterX, kWaterZ, kPi / 2);
    const int mover = Spawn("SHIP", 1, kWaterX - 90, kWaterZ, kPi / 2);
    EXPECT_EQ(Units_CollisionListCount(), 2);
    ForceRoute(mover, kWaterX, kWaterZ, kWaterX, kWaterZ);
    int done[1] = {0};
    for (int t = 0; t < 600 && !done[0]; t++) Tick({mover}, kWaterX, kWaterZ, done);
    EXPECT_EQ(done[0], 1) << "it never stopped";
    EXPECT_EQ(U(mover)->z, kWaterZ);
    const int gap = U(still)->x - U(mover)->x;
    EXPECT_LT(gap, 64) << "it stopped short";
    EXPECT_GE(gap, 2 * KIT_MOVE_HULL_HALF_LENGTH) << "the hulls overlapped";
}

TEST_F(MovementTest, AMovingShipMakingWayDoesNotBlockOnceBothHaveRerouted)
{
    const UnitDef *ship = Units_GetCollisionDef(Def("SHIP"));
    // The mover comes from the west, heading east toward the other ship.
    const int other = Spawn("SHIP", 1, kWaterX, kWaterZ, -kPi / 2);
    const int mover = Spawn("SHIP", 1, kWaterX - 70, kWaterZ, kPi / 2);
    U(other)->missionKind = 1;
    U(other)->speedPerTick = 1;
    struct Case {
        int moverCount, otherCount, otherHeading10, blocked;
    } cases[] = {
        {0, 2, -1, 1},  // the mover has not re-routed twice
        {2, 1, -1, 1},  // the other has not
        {2, 2, -1, 0},  // it heads toward the mover's old place: 8 closer, within 14
        {2, 2, 1, 1},   // heading away: no exemption
    };
    for (const Case &c : cases) {
        U(mover)->route.rerouteCount = uint8_t(c.moverCount);
        U(other)->route.rerouteCount = uint8_t(c.otherCount);
        U(other)->heading = c.otherHeading10 < 0 ? -kPi / 2 : kPi / 2;
        // A step east brings the mover's hull within 2 of the other's (13 apart).
        const int x = kWaterX - 49, ox = kWaterX - 52;
        EXPECT_EQ(Units_CapsuleBlocked(ship, mover, 2, kPi / 2, x, kWaterZ, 1, kPi / 2, ox, kWaterZ) != 0, c.blocked != 0)
            << c.moverCount << " " << c.otherCount << " " << c.otherHeading10;
    }
}

TEST_F(MovementTest, AnIdleShipInFrontOfTheExitIsSentAway)
{
    // The shipyard stands on the shore; its next ship appears in the water.
    const int yard = Spawn("SHIPYARD", 1, (KIT_MOVE_BASIN_X0 - 3) * 16, kWaterZ);
    const int spawnX = kWaterX, spawnZ = kWaterZ;
    const int idle = Spawn("SHIP", 1, spawnX + 10, spawnZ, 0);
    const int foe = Spawn("SHIP", 2, spawnX, spawnZ + 300, 0);
    const UnitDef *ship = Units_GetCollisionDef(Def("SHIP"));
    Units_BeginRouteBudget();
    EXPECT_EQ(Units_SpawnSpotClear(U(yard), spawnX, spawnZ, ship), 1);
    EXPECT_EQ(U(idle)->missionKind, 1);
    EXPECT_EQ(U(foe)->missionKind, 0);
    // Its new goal leaves the exit clear.
    Capsule goal, exit;
    Units_CapsuleAt(ship, float(U(idle)->goalX), float(U(idle)->goalZ), 0, &goal);
    Units_CapsuleAt(ship, float(spawnX), float(spawnZ), kPi, &exit);
    EXPECT_GE(std::sqrt(Capsule_DistSq(&goal, &exit)), 2 * KIT_MOVE_HULL_HALF_WIDTH + 48 - 1);
    // An enemy ship standing on the spot keeps it blocked.
    Units_Reset();
    const int y2 = Spawn("SHIPYARD", 1, (KIT_MOVE_BASIN_X0 - 3) * 16, kWaterZ);
    Spawn("SHIP", 2, spawnX, spawnZ, 0);
    EXPECT_EQ(Units_SpawnSpotClear(U(y2), spawnX, spawnZ, ship), 0);
}
