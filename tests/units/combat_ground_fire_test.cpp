// Shots at the ground through the engines tick: a ground unit ordered to
// attack a point fires at it from where it stands or once it has walked
// into reach, a lightning bolt ends at the ground and hurts nobody standing
// beside its end, and a shot that costs mana counts once in the battle's
// statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "combat_fixture.h"
#include "units/orders.h"
#include "units/tick_engines.h"
#include "world/mana.h"

namespace {

class GroundFire : public CombatTest {
protected:
    // The shooter's shots at the ground in flight: their aim points.
    static std::vector<std::pair<int, int>> GroundShotsOf(int shooter)
    {
        std::vector<std::pair<int, int>> aims;
        for (int i = 0; i < PROJECTILE_MAX; ++i)
            if (const Projectile *p = Projectiles_Get(i); p && p->shooter == shooter && p->target < 0)
                aims.push_back({p->targetX, p->targetZ});
        return aims;
    }
};

TEST_F(GroundFire, AGroundUnitFiresAtThePointFromWithinReach)
{
    struct Case {
        const char *what;
        int distance;  // from the shooter to the point; its cannon reaches 500
    } cases[] = {{"in reach", 300}, {"beyond reach", 700}};
    World();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Units_Reset();
        const int x0 = 200, gx = x0 + c.distance, gz = 500;
        const int shooter = Spawn("SHOOTER", 1, x0, gz);
        ASSERT_EQ(Units_OrderAttackGround(shooter, gx, gz), 1);
        int firstShotTick = -1, shotsSeen = 0, firedFromX = 0;
        for (int tick = 0; tick < 900 && shotsSeen < 3; ++tick) {
            const int reloadBefore = U(shooter).weapons[0].reloadTimer;
            Units_TickEngines();
            if (U(shooter).weapons[0].reloadTimer <= reloadBefore) continue;
            const auto aims = GroundShotsOf(shooter);
            ASSERT_FALSE(aims.empty()) << "the reload started without a shot at tick " << tick;
            for (const auto &[ax, az] : aims) {
                EXPECT_EQ(ax, gx);
                EXPECT_EQ(az, gz);
            }
            if (firstShotTick < 0) {
                firstShotTick = tick;
                firedFromX = U(shooter).x;
            }
            ++shotsSeen;
        }
        ASSERT_GE(firstShotTick, 0) << "it never fired";
        EXPECT_EQ(shotsSeen, 3) << "it goes on firing";
        EXPECT_LE(gx - firedFromX, 500) << "fired from beyond reach";
        if (c.distance <= 500) EXPECT_EQ(firedFromX, x0) << "it walked though in reach";
        else EXPECT_GT(firedFromX, x0) << "it fired without walking up";
        EXPECT_EQ(U(shooter).missionKind, MISSION_SUPPRESS) << "the order never ends by itself";
    }
}

TEST_F(GroundFire, ALightningBoltOnTheGroundHurtsNoOneBesideItsEndAndCountsEachShotOnce)
{
    GameWorld *w = World();
    Mana_Init(w->manaPools);
    w->manaPools[0].storage = 1000;
    w->manaPools[0].mana = 1000;
    // The zapper hovers north of the point, so the bolt runs along z down the
    // middle of one column of cells; the player's own unit stands 24 to the
    // side of its end, on cells of its own.
    const int gx = 488, gz = 400;
    const int zapper = Spawn("ZAPPER", 1, gx, 200);
    const int beside = Spawn("VICTIM", 1, gx + 24, gz);
    ASSERT_EQ(Units_OrderAttackGround(zapper, gx, gz), 1);
    const int hp = U(beside).hp;
    int beams = 0, lowest = hp;
    for (int tick = 0; tick < 1200; ++tick) {
        const int before = Projectiles_CountBeams();
        Units_TickEngines();
        if (Projectiles_CountBeams() > before) ++beams;
        lowest = std::min(lowest, U(beside).hp);  // it heals itself between shots
    }
    ASSERT_GE(beams, 3) << "too few bolts";
    EXPECT_EQ(lowest, hp);
    // Ten mana a shot; the battle record counts each shot once.
    const int shots = int(1000 - w->manaPools[0].mana + 0.5f) / 10;
    EXPECT_EQ(shots, beams);
    EXPECT_EQ(w->playerStats[1].shotsFired, shots);
}

}  // namespace
