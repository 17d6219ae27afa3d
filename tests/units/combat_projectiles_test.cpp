// The projectile table: slots, spawning and the flight shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/sim_hash.h"
#include "targeting_fixture.h"
#include "units/projectiles.h"
#include "units/unit_removal.h"

namespace {

// Exercises the projectile table directly, mostly without a firing unit. A test spawns shots
// through SpawnPlain, then reads the slot it got back through Projectiles_GetTable(). Flight is
// stepped by hand: the tick number is set and Projectiles_Tick() moves the shots. A freed slot
// keeps its last contents, so tests can read where a shot ended. The table is shared by the whole
// program, so teardown empties it; tests that place units must call World() first.
class Projectiles : public TargetingTest {
protected:
    void TearDown() override
    {
        Projectiles_Clear();
        TargetingTest::TearDown();
    }
};

// Defaults give an untargeted shot of 50 damage with no weapon and no shooter. Speed is per second
// at 60 ticks, so 600 becomes 10 units a tick.
int SpawnPlain(int x, int z, int tx, int tz, int16_t target = -1, const WeaponDef *w = nullptr, float speed = 600.0f)
{
    return Projectiles_Spawn(x, z, tx, tz, speed, 50, 0, 0.5f, w, 0, target, -1, 1, 1);
}

// Steps the projectile pass until the slot is freed; the ticks it took,
// or -1 after the limit.
int RunUntilFreed(int slot, int limit = 2000)
{
    // The tick number goes up before each pass, so the result counts passes from 1. The default
    // limit lies above the 1200 tick cap on flight time, so -1 means the shot was not freed when
    // its time ran out.
    for (int t = 1; t <= limit; ++t) {
        Units_SetTick(Units_GetTick() + 1);
        Projectiles_Tick();
        if (!Projectiles_GetTable()->slots[slot].inUse) return t;
    }
    return -1;
}

TEST_F(Projectiles, AFullTableRefusesWithoutTouchingALiveShot)
{
    int refused = 0, last = -1;
    for (int i = 0; i < 5000; ++i) {
        // Spawning returns the slot index, or -1 when no slot is free. The last success being
        // PROJECTILE_MAX - 1 shows that the table fills up to its top slot.
        const int s = SpawnPlain(100 + i % 50, 100, 900, 900);
        if (s < 0) ++refused;
        else last = s;
    }
    EXPECT_EQ(refused, 5000 - PROJECTILE_MAX);
    EXPECT_EQ(last, PROJECTILE_MAX - 1);
    EXPECT_EQ(Projectiles_GetTable()->count, PROJECTILE_MAX);
    // The hash is taken around one more refused spawn, so a write to a live shot would show even
    // if the count stayed the same.
    const uint32_t before = SimHash_Tables();
    EXPECT_EQ(SpawnPlain(1, 1, 2, 2), -1);
    EXPECT_EQ(SimHash_Tables(), before);

    Projectiles_Free(17);
    Projectiles_Free(30);
    // The lowest free slot is taken first, whatever the order of freeing: 17 comes before 30,
    // although 30 was freed last.
    EXPECT_EQ(SpawnPlain(5, 5, 9, 9), 17);
    EXPECT_EQ(SpawnPlain(5, 5, 9, 9), 30);
    EXPECT_EQ(SpawnPlain(5, 5, 9, 9), -1);
}

TEST_F(Projectiles, TheCountShrinksPastTrailingFreeSlotsAfterAPass)
{
    for (int i = 0; i < 5; ++i) SpawnPlain(100, 100, 100, 900);
    // Slots 0 and 2 stay live. The pass drops the free 4 and 3 from the end, but the hole at 1
    // stays inside, so count is 3: one past the highest live slot, not the number of live shots.
    Projectiles_Free(4);
    Projectiles_Free(3);
    Projectiles_Free(1);
    Projectiles_Tick();
    EXPECT_EQ(Projectiles_GetTable()->count, 3);
    // A size above the table's capacity is refused with -1 and must leave the count alone.
    EXPECT_EQ(Projectiles_ResetTable(PROJECTILE_MAX + 1), -1);
    EXPECT_EQ(Projectiles_GetTable()->count, 3);
    EXPECT_EQ(Projectiles_ResetTable(0), 0);
    EXPECT_EQ(Projectiles_GetTable()->count, 0);
}

TEST_F(Projectiles, AShotAtItsOwnPositionFliesAlongZForThirtyTicks)
{
    // Start and target coincide, so there is no direction to normalise and a time taken from the
    // distance would be zero. The fixed direction and the 30 ticks stand in for both.
    const int s = SpawnPlain(200, 200, 200, 200);
    ASSERT_GE(s, 0);
    const Projectile &p = Projectiles_GetTable()->slots[s];
    EXPECT_EQ(p.dirX, 0.0f);
    EXPECT_EQ(p.dirZ, 1.0f);
    EXPECT_EQ(p.ticksLeft, 30);
    EXPECT_EQ(p.untargeted, 1);
    EXPECT_FLOAT_EQ(p.speed, 10.0f);
}

TEST_F(Projectiles, FlightTimeIsClampedAndSpecialsLiveByTheirRange)
{
    const int far = SpawnPlain(0, 0, 30000, 0, -1, nullptr, 1.0f);  // 1.5 x 30000 x 60 ticks
    EXPECT_EQ(Projectiles_GetTable()->slots[far].ticksLeft, 1200);
    const int mid = SpawnPlain(0, 0, 400, 0);  // 1.5 x 400 / 10
    EXPECT_EQ(Projectiles_GetTable()->slots[mid].ticksLeft, 60);
    WeaponDef w{};
    w.specialEffect = PROJECTILE_SPECIAL_MIND_CONTROL;
    w.range = 300;
    w.remoteOrWandering = 1;  // not traced: the flat speed stays
    // The lifetime comes from the weapon's range, not from the distance: 2 x 15 + 3 = 33 ticks,
    // where the plain rule for 400 units gives 60.
    const int special = SpawnPlain(0, 0, 400, 0, 3, &w);
    EXPECT_EQ(Projectiles_GetTable()->slots[special].ticksLeft, 2 * (300 / 20) + 3);
}

TEST_F(Projectiles, TheWeaponGivesFlagsSoundsAndDamageEntries)
{
    WeaponDef w{};
    w.unitsonly = 1;
    w.groundbounce = 1;
    w.waterweapon = 3;
    w.firestarter = 1;
    w.paralyzer = 1;
    w.guidedTurnRate = 90;
    // The count is larger than both arrays, so copying it unchecked would read and write past
    // their ends.
    w.damageCount = 99;  // held to the record's sixteen
    for (int i = 0; i < WEAPON_DAMAGE_ENTRIES; ++i) {
        snprintf(w.damage[i].category, sizeof w.damage[i].category, "cat%d", i);
        w.damage[i].multiplier = float(i);
    }
    strcpy(w.soundhit, "boom");
    const int s = SpawnPlain(10, 10, 500, 10, -1, &w);
    const Projectile &p = Projectiles_GetTable()->slots[s];
    EXPECT_EQ(p.flightFlags, PROJECTILE_FLIGHT_TRACED | PROJECTILE_FLIGHT_UNITS_ONLY | PROJECTILE_FLIGHT_GROUND_BOUNCE |
                                 PROJECTILE_FLIGHT_WATER);
    EXPECT_EQ(p.hitFlags, PROJECTILE_HIT_UNITS_ONLY | PROJECTILE_HIT_FIRE_STARTER | PROJECTILE_HIT_PARALYZER);
    EXPECT_EQ(p.turnRate, 90);
    EXPECT_EQ(p.damageCount, WEAPON_DAMAGE_ENTRIES);
    EXPECT_STREQ(p.damageEntries[15].category, "cat15");
    EXPECT_STREQ(p.hitSound, "boom");
    // One field clears the whole flight set: the units-only, bounce and water settings are still
    // on in the weapon, yet no flight flag remains.
    w.remoteOrWandering = 1;
    const int remote = SpawnPlain(10, 10, 500, 10, -1, &w);
    EXPECT_EQ(Projectiles_GetTable()->slots[remote].flightFlags, 0);
}

TEST_F(Projectiles, DamageForTakesTheFirstMatchingCategory)
{
    World();
    Unit *tank = Spawn("TANK", 2, 300, 300);  // damage category "armour"
    Unit *archer = Spawn("ARCHER", 2, 400, 300);
    Projectile p{};
    p.damage = 101;
    p.damageCount = 3;
    strcpy(p.damageEntries[0].category, "naval");
    p.damageEntries[0].multiplier = 9.0f;
    // Matching ignores case, so this entry takes the tank before the exact spelling below it;
    // reaching that one would give 303 instead of 51.
    strcpy(p.damageEntries[1].category, "ARMOUR");
    p.damageEntries[1].multiplier = 0.5f;
    strcpy(p.damageEntries[2].category, "armour");
    p.damageEntries[2].multiplier = 3.0f;
    EXPECT_EQ(Projectiles_DamageFor(&p, tank), 51);  // 50.5 rounds up
    EXPECT_EQ(Projectiles_DamageFor(&p, archer), 101);
    EXPECT_EQ(Projectiles_DamageFor(&p, nullptr), 101);
    // A negative product is held at zero, so a hit cannot heal.
    p.damageEntries[1].multiplier = -1.0f;
    EXPECT_EQ(Projectiles_DamageFor(&p, tank), 0);
}

TEST_F(Projectiles, AnUntargetedFlatShotBurstsAtItsTargetPoint)
{
    World();
    int victim = -1;
    Unit *v = Spawn("ARCHER", 2, 620, 300, &victim);  // 20 from the aim point
    const int hp = v->hp;
    const int s = SpawnPlain(100, 300, 600, 300);
    // The path is 500 units at 10 a tick, which is where the bound of 50 ticks below comes from.
    const int ticks = RunUntilFreed(s);
    ASSERT_GT(ticks, 0);
    const Projectile &p = Projectiles_GetTable()->slots[s];
    EXPECT_EQ(p.x, 600);
    EXPECT_EQ(p.z, 300);
    EXPECT_EQ(v->hp, hp - 50);
    EXPECT_LE(ticks, 50);
}

TEST_F(Projectiles, ATargetedNonTracedShotFreesItselfWhenItsTargetDies)
{
    World();
    int target = -1;
    Unit *t = Spawn("ARCHER", 2, 900, 300, &target);
    WeaponDef w{};
    w.remoteOrWandering = 1;
    // At 60 a second the shot moves 1 unit a tick, so it is still far from its target after two
    // passes and only the target's death can free it.
    const int s = SpawnPlain(100, 300, 900, 300, int16_t(target), &w, 60.0f);
    Units_SetTick(1);
    Projectiles_Tick();
    EXPECT_TRUE(Projectiles_GetTable()->slots[s].inUse);
    t->state = UNIT_DYING;
    Projectiles_Tick();
    EXPECT_FALSE(Projectiles_GetTable()->slots[s].inUse);
}

TEST_F(Projectiles, AForgottenTargetLeavesItsPositionAsTheAimPoint)
{
    World();
    int target = -1;
    Spawn("ARCHER", 2, 700, 320, &target);
    const int s = SpawnPlain(100, 300, 700, 320, int16_t(target));
    Projectile &p = Projectiles_GetTable()->slots[s];
    // The stored aim point is wiped first, so 700 and 320 can only come from the unit's position
    // when the slot is forgotten.
    p.targetX = 0;
    p.targetZ = 0;
    Units_ForgetSlot(target);
    EXPECT_EQ(p.target, -1);
    EXPECT_EQ(p.targetX, 700);
    EXPECT_EQ(p.targetZ, 320);
}

}  // namespace
