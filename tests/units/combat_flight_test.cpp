// Flight shapes of the kit weapons, homing, and the mind-control draw.
#include <gtest/gtest.h>

#include <cmath>

#include "combat_fixture.h"
#include "core/mathx.h"
#include "units/aiming.h"
#include "units/unit_api.h"

namespace {

// Checks the speed, pitch and gravity that Projectiles_Spawn works out for different weapons, then
// homing over several ticks and the random draw behind mind control. The flight tests launch
// through FireAt, which spawns a shot straight from the shooter's first weapon, so facing, mana
// and reload play no part. It returns a reference to the live table slot, so later ticks show up
// in it. The mind-control test fills in a projectile by hand and passes it to
// Projectiles_ApplySpecial without any flight.
class Flight : public CombatTest {
protected:
    Projectile &FireAt(int shooter, int target)
    {
        const WeaponDef &w = Units_GetDef(U(shooter).defIndex)->weapons[0];
        const int s = Projectiles_Spawn(U(shooter).x, U(shooter).z, U(target).x, U(target).z,
                                        float(w.weaponvelocity), 40, w.areaofeffect, w.edgeeffectiveness, &w, 0,
                                        int16_t(target), shooter, U(shooter).owner, 1);
        EXPECT_GE(s, 0);
        return Projectiles_GetTable()->slots[s];
    }
};

TEST_F(Flight, BallisticShotsLobWhenTheyPreferIt)
{
    World();
    const int t = Spawn("VICTIM", 2, 700, 400);
    const Projectile &flat = FireAt(Spawn("BALLIST", 1, 300, 400), t);
    const Projectile &lob = FireAt(Spawn("LOBBER", 1, 300, 400), t);
    EXPECT_GT(flat.gravity, 0.0f);
    EXPECT_GT(flat.pitch, 0.0f);
    EXPECT_GT(lob.pitch, flat.pitch);
    EXPECT_GT(lob.verticalSpeed, flat.verticalSpeed);
    EXPECT_LT(lob.speed, flat.speed);  // more of the speed goes up
    // Out of reach of the launch speed: flat.
    const int far = Spawn("VICTIM", 2, 3500, 400);
    const Projectile &none = FireAt(Spawn("BALLIST", 1, 300, 400), far);
    EXPECT_EQ(none.pitch, 0.0f);
}

TEST_F(Flight, ADroppedShotFallsStraightAndLivesThreeTimesItsFall)
{
    World();
    const int a = Spawn("DROPPER", 1, 300, 400), t = Spawn("VICTIM", 2, 400, 400);
    U(a).lift = 200;  // a bomber above its target
    const Projectile &p = FireAt(a, t);
    EXPECT_FLOAT_EQ(p.gravity, 2.0f * 0.031108856f);
    EXPECT_FLOAT_EQ(p.pitch, -1.5707964f);
    EXPECT_EQ(p.verticalSpeed, 0.0f);
    const float fall = p.height - Units_GetSweetSpot(g_World, 400, 400, t);
    // The shot must cover its 100 sideways in 2n ticks. For a fall of 200, 200 / 0.1244 is about
    // 1607, whose root gives n = 40, so the speed is 100 / 80 = 1.25 and the life at least 120
    // ticks.
    const int n = int(std::sqrt(fall / (2.0f * p.gravity)));
    EXPECT_NEAR(p.speed, 100.0f / float(2 * n), 0.01f);
    EXPECT_GE(p.ticksLeft, 3 * n);
}

TEST_F(Flight, AHomingShotTurnsAtMostItsRateATick)
{
    World();
    const int a = Spawn("HOMER", 1, 300, 400), t = Spawn("VICTIM", 2, 900, 400);
    Projectile &p = FireAt(a, t);
    ASSERT_EQ(p.turnRate, 180);
    U(t).z = 600;  // the target slips away sideways
    const float before = Math_Atan2(p.dirX, -p.dirZ);
    Units_SetTick(1);
    Projectiles_Tick();
    const float after = Math_Atan2(p.dirX, -p.dirZ);
    // The rate is in degrees a second, so one of 60 ticks allows 3 degrees, about 0.052 radians.
    // The target now lies some 18 degrees off the shot's course, so the limit and not the target's
    // bearing decides the turn.
    EXPECT_NEAR(after - before, 180.0f * 0.017453292f / 60.0f, 1e-4f);
    for (int i = 0; i < 300 && p.inUse; ++i) Projectiles_Tick();
    EXPECT_LT(U(t).hp, U(t).maxHp);  // it caught up
}

TEST_F(Flight, TheMindControlDrawIsSpentEvenWhenItFails)
{
    World();
    const int a = Spawn("MINDER", 1, 300, 400), v = Spawn("VICTIM", 2, 500, 400);
    Projectile p{};
    p.special = PROJECTILE_SPECIAL_MIND_CONTROL;
    p.owner = 1;
    p.shooter = int16_t(a);
    const uint32_t before = Rng_GetState();
    Projectiles_ApplySpecial(&p, -1, v, 0);  // strength 0 never converts
    EXPECT_NE(Rng_GetState(), before);
    EXPECT_EQ(U(v).owner, 2);
    // A level-4 veteran converts unless the draw is 99.
    Units_SetVeteranLevel(v, 4);
    bool converted = false;
    // The loop must end at the first success, because slot v is free from then on. Twenty failures
    // would take twenty draws of 99 in a row.
    for (int i = 0; i < 20 && !converted; ++i) {
        Projectiles_ApplySpecial(&p, -1, v, 100);
        converted = U(v).state == UNIT_FREE;  // the unit moved to a new slot of player 1
    }
    EXPECT_TRUE(converted);
    int mine = 0;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; ++s) mine += units[s].state == UNIT_ALIVE && units[s].owner == 1;
    // The minder itself and the converted unit.
    EXPECT_EQ(mine, 2);
    // Commanders are never taken and draw nothing.
    const int king = Spawn("KING", 2, 700, 700);
    // The state is read again after the king is spawned, so the comparison covers the call alone.
    const uint32_t mid = Rng_GetState();
    Projectiles_ApplySpecial(&p, -1, king, 100);
    EXPECT_EQ(Rng_GetState(), mid);
    EXPECT_EQ(U(king).owner, 2);
}

}  // namespace
