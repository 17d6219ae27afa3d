// Shots at the ground through the engines tick: a lightning bolt ends at the
// ground and hurts nobody standing beside its end, and a shot that costs
// mana counts once in the battle's statistics.
#include <gtest/gtest.h>

#include <algorithm>

#include "combat_fixture.h"
#include "units/orders.h"
#include "units/tick_engines.h"
#include "world/mana.h"

namespace {

class GroundFire : public CombatTest {};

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
