// Shot path tracing, traced flight and the aiming services.
#include <gtest/gtest.h>

#include <cmath>

#include "combat_fixture.h"
#include "units/aiming.h"
#include "units/orders.h"
#include "units/unit_ground.h"
#include "units/unit_measures.h"
#include "units/unit_queries.h"

namespace {

class Shots : public CombatTest {
protected:
    // A traced projectile of the unit's first weapon at the target (or the
    // point when target is -1).
    int Fire(int shooter, int target, int tx, int tz)
    {
        const UnitDef *d = Units_GetDef(U(shooter).defIndex);
        return Projectiles_Spawn(U(shooter).x, U(shooter).z, tx, tz, 600.0f, 40, 0, 0.0f, &d->weapons[0], 0,
                                 int16_t(target), shooter, U(shooter).owner, 1);
    }
    int RunUntilFreed(int slot, int limit = 600)
    {
        for (int t = 1; t <= limit; ++t) {
            Units_SetTick(Units_GetTick() + 1);
            Units_RebuildFlyerList();
            Projectiles_Tick();
            if (!Projectiles_GetTable()->slots[slot].inUse) return t;
        }
        return -1;
    }
};

TEST_F(Shots, SegmentPointDistance)
{
    struct Case {
        float px, pz, ax, az, bx, bz;
        int64_t expected;
    };
    const Case cases[] = {
        {0, 5, -10, 0, 10, 0, 25},     // above the middle
        {20, 0, -10, 0, 10, 0, 100},   // past the end: to b
        {-13, 4, -10, 0, 10, 0, 25},   // before the start: to a
        {3, 4, 0, 0, 0, 0, 25},        // a zero-length segment is its point
        {0.5f, 0, 0, 0, 0, 0, 0},      // 0.25 + 0.5 truncates to 0
        {0.75f, 0, 0, 0, 0, 0, 1},     // 0.5625 + 0.5
    };
    for (const Case &c : cases)
        EXPECT_EQ(Math_SegmentPointDistSq(c.px, c.pz, c.ax, c.az, c.bx, c.bz), c.expected) << c.px << "," << c.pz;
}

TEST_F(Shots, TracingMeetsTheGroundWaterAndTheMapEdge)
{
    World(KitCombat_WaterMap(64, 64, 30, 40, 0, 64));
    Projectile p{};
    p.owner = 1;
    int x = 0, z = 0, unit = 0;
    float h = 0;
    // Level flight above the ground meets nothing; the outputs are the end.
    EXPECT_EQ(Shot_TracePath(&p, 100, 100, 60, 300, 100, 60, -1, 0, &x, &z, &h, &unit), SHOT_NOTHING);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(unit, -1);
    // A zero-length piece is tested once at its end.
    EXPECT_EQ(Shot_TracePath(&p, 100, 100, 20, 100, 100, 20, -1, 0, &x, &z, &h, &unit), SHOT_GROUND);
    // Diving into the ground.
    EXPECT_EQ(Shot_TracePath(&p, 100, 100, 60, 300, 100, 0, -1, 0, &x, &z, &h, &unit), SHOT_GROUND);
    EXPECT_LT(x, 300);
    // Over the basin below the sea: water; a water weapon flies on.
    EXPECT_EQ(Shot_TracePath(&p, 500, 100, 25, 560, 100, 25, -1, 0, &x, &z, &h, &unit), SHOT_WATER);
    p.flightFlags = PROJECTILE_FLIGHT_WATER;
    EXPECT_EQ(Shot_TracePath(&p, 500, 100, 25, 560, 100, 25, -1, 0, &x, &z, &h, &unit), SHOT_NOTHING);
    // The ground with bounce; off the map.
    p.flightFlags = PROJECTILE_FLIGHT_GROUND_BOUNCE;
    EXPECT_EQ(Shot_TracePath(&p, 100, 100, 60, 300, 100, 0, -1, 0, &x, &z, &h, &unit), SHOT_BOUNCE);
    EXPECT_EQ(Shot_TracePath(&p, 100, 100, 60, -300, 100, 60, -1, 0, &x, &z, &h, &unit), SHOT_OUTSIDE);
    // The target point is met within 24 units.
    p.targetX = 200;
    p.targetZ = 120;
    EXPECT_EQ(Shot_TracePath(&p, 100, 100, 60, 300, 100, 60, -1, 1, &x, &z, &h, &unit), SHOT_TARGET_POINT);
}

TEST_F(Shots, ATargetedShotStopsAtItsTargetsSurface)
{
    World();
    const int a = Spawn("SHOOTER", 1, 200, 400), t = Spawn("VICTIM", 2, 500, 400);
    Projectile p{};
    p.owner = 1;
    int x = 0, z = 0, unit = -1;
    float h = 0;
    const float aim = Units_GetSweetSpot(g_World, U(t).x, U(t).z, t);
    ASSERT_EQ(Shot_TracePath(&p, U(a).x, U(a).z, aim, 800, 400, aim, t, 0, &x, &z, &h, &unit), SHOT_UNIT);
    EXPECT_EQ(unit, t);
    int32_t lo[3], hi[3];
    Units_GetBoundingBox(&U(t), lo, hi);
    EXPECT_EQ(x, lo[0]);  // the box's near face
    // Far above its height band it is not met.
    EXPECT_EQ(Shot_TracePath(&p, U(a).x, U(a).z, 400, 800, 400, 400, t, 0, &x, &z, &h, &unit), SHOT_NOTHING);
    // Without the target band a unit is met through the shot test, but
    // never one of the shot's own player.
    EXPECT_EQ(Shot_TracePath(&p, U(a).x, U(a).z, aim, 800, 400, aim, -1, 0, &x, &z, &h, &unit), SHOT_UNIT);
    EXPECT_EQ(unit, t);
    p.owner = 2;
    EXPECT_EQ(Shot_TracePath(&p, U(a).x, U(a).z, aim, 800, 400, aim, -1, 0, &x, &z, &h, &unit), SHOT_NOTHING);
}

TEST_F(Shots, AlliedUnitsStopTargetedShotsHarmlesslyButUntargetedOnesHurt)
{
    World();
    g_World->lineup.slots[1].team = 1;  // players 1 and 2 allied
    const int a = Spawn("SHOOTER", 1, 200, 400), ally = Spawn("VICTIM", 2, 400, 400);
    const int foe = Spawn("VICTIM", 3, 700, 400);
    U(ally).airborne = 1;  // met through the flier test, whatever the occupancy
    U(ally).lift = 0;
    const int hp = U(ally).hp;
    const int targeted = Fire(a, foe, U(foe).x, U(foe).z);
    ASSERT_GT(RunUntilFreed(targeted), 0);
    EXPECT_EQ(U(ally).hp, hp);
    EXPECT_EQ(U(foe).hp, U(foe).maxHp);  // it ended at the ally
    const int untargeted = Fire(a, -1, 700, 400);
    ASSERT_GT(RunUntilFreed(untargeted), 0);
    EXPECT_EQ(U(ally).hp, hp - 40);
}

TEST_F(Shots, AGroundBounceKeepsAQuarterOfTheFallReversed)
{
    World();
    const int a = Spawn("BOUNCER", 1, 200, 400);
    const int s = Fire(a, -1, 900, 400);
    Projectile &p = Projectiles_GetTable()->slots[s];
    p.height = 45;
    p.verticalSpeed = -8;
    Units_SetTick(1);
    Projectiles_Tick();
    ASSERT_TRUE(p.inUse);
    EXPECT_FLOAT_EQ(p.verticalSpeed, 2.0f);
}

TEST_F(Shots, OnASeaLevelTriggerMapShotsVanishInTheBasin)
{
    for (int flag = 0; flag < 2; ++flag) {
        Units_Reset();
        World(KitCombat_WaterMap(64, 64, 30, 50, 0, 64));  // the basin spans x 480..800
        g_World->noSeaLevelTrigger = flag;
        const int a = Spawn("SHOOTER", 1, 300, 400);
        const int foe = Spawn("VICTIM", 2, 600, 460);
        const int hp = U(foe).hp;
        // An area shot diving into the basin beside the foe (below the sea
        // from x 600 on), aimed far beyond it.
        WeaponDef w = Units_GetDef(U(a).defIndex)->weapons[0];
        w.areaofeffect = 200;
        const int s = Projectiles_Spawn(U(a).x, U(a).z, 1000, 400, 600.0f, 40, 200, 1.0f, &w, 0, -1, a, 1, 1);
        Projectile &p = Projectiles_GetTable()->slots[s];
        p.height = 59.0f;  // above the ground until the basin, below the sea at x 600
        p.verticalSpeed = -1.0f;
        int t = 0;
        for (; t < 200 && p.inUse; ++t) {
            Units_SetTick(Units_GetTick() + 1);
            Projectiles_Tick();
        }
        EXPECT_FALSE(p.inUse);
        EXPECT_EQ(p.x, flag ? 790 : 600) << flag;
        EXPECT_EQ(U(foe).hp < hp, flag == 0) << flag;
    }
}

TEST_F(Shots, SweetSpotAndLead)
{
    World();
    const int plain = Spawn("SHOOTER", 1, 300, 300), scripted = Spawn("GUNNER", 1, 500, 300);
    int bottom = 0, top = 0;
    Units_GetModelExtent(U(plain).defIndex, &bottom, &top);
    EXPECT_FLOAT_EQ(Units_GetSweetSpot(g_World, 300, 300, plain), Units_SurfaceHeight(g_World, &U(plain)) + top / 2);
    float dy = 0;
    ASSERT_EQ(Units_PieceOffset(&U(scripted), 1, nullptr, &dy, nullptr), 1);
    EXPECT_FLOAT_EQ(Units_GetSweetSpot(g_World, 0, 0, scripted), Units_SurfaceHeight(g_World, &U(scripted)) + dy);
    EXPECT_FLOAT_EQ(Units_GetSweetSpot(g_World, 10, 10, -1), 40.0f);  // the ground outside the table

    int32_t ax = 500, az = 300;
    Units_LeadTarget(g_World, &U(plain), &U(scripted), scripted, 600.0f, &ax, &az);
    EXPECT_EQ(ax, 500);  // a standing target is not led
    U(scripted).speedPerTick = 2.0f;
    U(scripted).heading = 1.5707964f;  // toward +x
    Units_LeadTarget(g_World, &U(plain), &U(scripted), scripted, 600.0f, &ax, &az);
    EXPECT_GT(ax, 500 + 30);  // about 200 / 10 x 0.8 x 2 = 32
    EXPECT_LT(ax, 500 + 40);
    EXPECT_EQ(az, 300);
}

TEST_F(Shots, ShortShotsMakeAUnitGiveUpItsTarget)
{
    struct Case {
        const char *def;
        int32_t expectedFor;
    };
    for (const Case &c : {Case{"TOWER", 3600}, Case{"SHOOTER", 600}}) {
        Units_Reset();
        World();
        const int a = Spawn(c.def, 1, 200, 400), t = Spawn("VICTIM", 2, 600, 400), foe = Spawn("VICTIM", 2, 500, 500);
        U(a).targetSlot = int16_t(t);
        U(a).missionKind = MISSION_NONE;  // an automatic unit that does not chase
        U(a).attackOrigin = 0;
        Units_SetTick(100);
        auto shortShot = [&] { Units_NoteBlockedShot(a, t, SHOT_GROUND, -1, 200, 400, 600, 400, 300, 400); };
        shortShot();
        shortShot();
        Units_NoteBlockedShot(a, t, SHOT_UNIT, foe, 200, 400, 600, 400, 500, 400);  // an enemy met: count cleared
        shortShot();
        shortShot();
        EXPECT_EQ(U(a).targetSlot, t) << c.def;
        Units_NoteBlockedShot(a, t, SHOT_GROUND, -1, 200, 400, 600, 400, 700, 400);  // beyond: never counts
        Units_NoteBlockedShot(a, t, SHOT_GROUND, -1, 200, 400, 600, 400, 590, 400);  // within 32: never counts
        EXPECT_EQ(U(a).targetSlot, t) << c.def;
        shortShot();
        EXPECT_EQ(U(a).targetSlot, -1) << c.def;
        EXPECT_EQ(U(a).gaveUpHandle, U(t).handle) << c.def;
        EXPECT_EQ(U(a).gaveUpUntil, 100 + c.expectedFor) << c.def;
    }
}

}  // namespace
