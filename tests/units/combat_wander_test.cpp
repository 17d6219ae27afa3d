// Wandering shots.
#include <gtest/gtest.h>

#include "combat_fixture.h"

namespace {

// Launches wandering shots and follows their slots in the projectile table until they free
// themselves. Launch spawns an ordinary projectile first and then turns that slot into a wandering
// one. Step moves the unit tick on before it runs the projectiles, so the tests can count on which
// ticks are even. The tick at launch matters, because the course is seeded from it.
class Wander : public CombatTest {
protected:
    const WeaponDef &Weapon(int unit) { return Units_GetDef(U(unit).defIndex)->weapons[0]; }
    int Launch(int shooter, int tx, int tz)
    {
        // Area of effect comes from the shooter's own first weapon, and the same def goes to both
        // calls.
        const WeaponDef &w = Weapon(shooter);
        const int s = Projectiles_Spawn(U(shooter).x, U(shooter).z, tx, tz, 600.0f, 40, w.areaofeffect, 1.0f, &w, 4, -1,
                                        shooter, U(shooter).owner, 1);
        Projectiles_StartWander(s, &w, &U(shooter), tx, tz);
        return s;
    }
    void Step()
    {
        Units_SetTick(Units_GetTick() + 1);
        Projectiles_Tick();
    }
};

TEST_F(Wander, TheGeneratorStep)
{
    // Works in 64 bits and keeps the low 32, with zero replaced by 2147483647. For 127773 the
    // quotient is 1, so 2147480811 - 2147483647 = -2836 wraps to 4294964460; 127772 has quotient 0
    // and stays a plain product.
    auto reference = [](uint32_t x) {
        const uint32_t r = uint32_t(uint64_t(x) * 16807u - uint64_t(x / 127773u) * 2147483647u);
        return r == 0 ? 2147483647u : r;
    };
    EXPECT_EQ(Projectiles_WanderRandom(0), 2147483647u);
    EXPECT_EQ(Projectiles_WanderRandom(1), 16807u);
    for (uint32_t x : {2147483647u, 0x80000000u, 0xFFFFFFFFu, 127773u, 127772u, 123456789u})
        EXPECT_EQ(Projectiles_WanderRandom(x), reference(x)) << x;
}

TEST_F(Wander, AShotWithoutArtWandersForItsDurationAndVanishes)
{
    World();
    const int a = Spawn("WANDERER", 1, 400, 400);
    const int foe = Spawn("VICTIM", 2, 2000, 2000);
    Units_SetTick(10);
    const int s = Launch(a, 800, 400);
    Projectile &p = Projectiles_GetTable()->slots[s];
    ASSERT_EQ(p.wanderState, WANDER_LAUNCHING);
    EXPECT_EQ(p.x, 432);  // 32 in front of the shooter
    EXPECT_EQ(p.z, 400);
    // Half of tick 10 is 5, so the top byte is 0 and the seed is 5 << 8 = 1280.
    EXPECT_EQ(p.wanderSeed, ((5u >> 8) << 24) | ((5u & 0xFF) << 8));
    const int duration = Weapon(a).wanderDuration;
    ASSERT_GT(duration, 0);
    int wandering = 0, steps = 0;
    while (p.inUse && steps < 10 * duration) {
        // Read before the step, since the step itself may change the state or free the shot.
        const bool was = p.wanderState == WANDER_WANDERING;
        Step();
        ++steps;
        wandering += was && Units_GetTick() % 2 == 0;  // a wandering step
    }
    EXPECT_FALSE(p.inUse);
    EXPECT_EQ(p.art, -1);
    EXPECT_EQ(wandering, duration);
    EXPECT_GT(p.x, 432);  // it drifted along its course
    EXPECT_EQ(U(foe).hp, U(foe).maxHp);
}

TEST_F(Wander, AShotWhoseShooterDiesWhileLaunchingNeverShows)
{
    World();
    const int a = Spawn("WANDERER", 1, 400, 400);
    Units_SetTick(10);  // even: two launch ticks
    const int s = Launch(a, 800, 400);
    U(a).state = UNIT_FREE;
    Step();
    Step();
    EXPECT_FALSE(Projectiles_GetTable()->slots[s].inUse);
}

TEST_F(Wander, ShotsOfTheSameTickPairShareTheirCourse)
{
    World();
    const int a = Spawn("WANDERER", 1, 400, 400), b = Spawn("WANDERER", 1, 400, 1000);
    Units_SetTick(21);
    // Launched on the odd tick first; its seed is copied out before the slot is freed.
    const int s2 = Launch(b, 800, 1000);
    const uint32_t seed = Projectiles_GetTable()->slots[s2].wanderSeed;
    Projectiles_Free(s2);
    Units_SetTick(20);  // the same pair of ticks
    const int s1 = Launch(a, 800, 400);
    EXPECT_EQ(Projectiles_GetTable()->slots[s1].wanderSeed, seed);
    const int s3 = Launch(b, 800, 1000);
    const Projectile &p = Projectiles_GetTable()->slots[s1], &q = Projectiles_GetTable()->slots[s3];
    for (int i = 0; i < 40; ++i) Step();
    EXPECT_EQ(p.wanderVelX, q.wanderVelX);
    EXPECT_EQ(p.wanderVelZ, q.wanderVelZ);
    EXPECT_EQ(p.x - 400, q.x - 400);
    // The shooters stand 600 apart in z, so each shot is measured from its own row.
    EXPECT_EQ(p.z - 400, q.z - 1000);
}

TEST_F(Wander, OverSunkenWaterTheShotHurtsNothingButStillRunsDown)
{
    for (int flag = 0; flag < 2; ++flag) {
        Units_Reset();
        World(KitCombat_WaterMap(64, 64, 20, 60, 20, 60));
        g_World->noSeaLevelTrigger = flag;
        const int a = Spawn("WANDERER", 1, 400, 480), foe = Spawn("VICTIM", 2, 460, 480);
        const int hp = U(foe).hp;
        Units_SetTick(10);
        const int s = Launch(a, 800, 480);
        Projectile &p = Projectiles_GetTable()->slots[s];
        int steps = 0;
        // The cap ends the loop if the shot does not run down.
        while (p.inUse && steps < 2000) {
            Step();
            ++steps;
        }
        EXPECT_FALSE(p.inUse) << flag;
        // Compares two truths: with flag 0 the foe must lose hit points, with flag 1 it must keep
        // them.
        EXPECT_EQ(U(foe).hp < hp, flag == 0) << flag;
    }
}

}  // namespace
