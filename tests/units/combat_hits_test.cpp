// Hits and reactions to attack: damage arithmetic, paralysis, stone and
// ice, the hit unit's reaction, air defence and the alarms.
#include <gtest/gtest.h>

#include <climits>

#include "combat_fixture.h"
#include "units/hits.h"
#include "units/orders.h"
#include "units/selection.h"
#include "units/unit_api.h"

namespace {

// Checks what a hit does to a unit: how much damage is worked out, how it is applied, and how the
// unit, its friends and the alarms respond. The tests call the unit functions directly instead of
// running whole ticks, so each stage can be seen alone: Units_ComputeDamage returns a number,
// Units_ApplyDamage changes hit points, and Units_OnDamaged sets targets and missions. Where
// chance is involved, comparing the generator's state before and after shows whether a draw was
// made. The alarm test installs its own clock and has to remove it before it ends.
class Hits : public CombatTest {};

// One row of the damage table. A percentage of 100 and an aura of 1.0 change nothing; the attack
// values multiply and the armour values divide, so the row "auras" gives 100 x 1.5 / 2.0 = 75.
struct DamageCase {
    const char *name;
    int attackerLevel, attackPercent, victimLevel, armourPercent;
    float attackAura, armourAura;
    int doubleDamage, halfDamage;
    int32_t base, expected;
};

TEST_F(Hits, DamageArithmetic)
{
    World();
    // The rows sit on the limits. Doubling 2^30 gives 2^31, one more than an int32_t holds, so the
    // result stays at INT32_MAX, while one less doubles to 2^31 - 2 and fits. Armour 10000 would
    // leave 0.01 of 1 damage, which is raised to 1. A negative base is healing and is not doubled.
    const DamageCase cases[] = {
        {"plain", 0, 100, 0, 100, 1.0f, 1.0f, 0, 0, 37, 37},
        {"veteran attacker", 10, 100, 0, 100, 1.0f, 1.0f, 0, 0, 10, 20},
        {"veteran victim", 0, 100, 10, 100, 1.0f, 1.0f, 0, 0, 10, 5},
        {"armour 10000 still hurts", 0, 100, 0, 10000, 1.0f, 1.0f, 0, 0, 1, 1},
        {"double at 2^30", 0, 100, 0, 100, 1.0f, 1.0f, 1, 0, 1 << 30, INT32_MAX},
        {"double below 2^30", 0, 100, 0, 100, 1.0f, 1.0f, 1, 0, (1 << 30) - 1, INT32_MAX - 1},
        {"half", 0, 100, 0, 100, 1.0f, 1.0f, 0, 1, 101, 50},
        {"auras", 0, 100, 0, 100, 1.5f, 2.0f, 0, 0, 100, 75},
        {"aura guard", 0, 100, 0, 100, 2.0f, 1.0f, 0, 0, INT32_MAX - 200, INT32_MAX},
        {"aura never below 1", 0, 100, 0, 100, 1.0f, 1000.0f, 0, 0, 3, 1},
        {"negative stays", 0, 100, 0, 100, 1.0f, 1.0f, 1, 0, -40, -40},
    };
    for (const DamageCase &c : cases) {
        // Each row gets fresh units, so levels, percentages and auras do not carry over. The
        // doubling and halving flags belong to the world, so they are set in each row and cleared
        // after the loop.
        Units_Reset();
        const int a = Spawn("SHOOTER", 1, 200, 200), v = Spawn("VICTIM", 2, 400, 200);
        Units_SetVeteranLevel(a, c.attackerLevel);
        Units_SetVeteranLevel(v, c.victimLevel);
        U(a).attackPercent = int16_t(c.attackPercent);
        U(v).armorPercent = int16_t(c.armourPercent);
        U(a).auraA = c.attackAura;
        U(v).auraB = c.armourAura;
        g_World->doubleDamage = uint8_t(c.doubleDamage);
        g_World->halfDamage = uint8_t(c.halfDamage);
        EXPECT_EQ(Units_ComputeDamage(a, &U(v), c.base), c.expected) << c.name;
    }
    g_World->doubleDamage = g_World->halfDamage = 0;
}

TEST_F(Hits, NegativeDamageHealsUpToTheMaximumAndHugeDamageSaturates)
{
    World();
    const int v = Spawn("VICTIM", 2, 400, 200);
    U(v).hp = 100;
    Units_ApplyDamage(&U(v), -1, 1, -50);
    EXPECT_EQ(U(v).hp, 150);
    Units_ApplyDamage(&U(v), -1, 1, -100000);
    EXPECT_EQ(U(v).hp, U(v).maxHp);
    // Taking 1000 from a value only 10 above the lowest int32_t would wrap round to a large
    // positive number; the hit points must stop at the lowest value instead.
    U(v).hp = INT32_MIN + 10;
    Units_ApplyDamage(&U(v), -1, 1, 1000);
    EXPECT_EQ(U(v).hp, INT32_MIN);
}

TEST_F(Hits, DamageIsCountedForTheShotOfAnAttackRun)
{
    World();
    const int a = Spawn("SHOOTER", 1, 200, 200), own = Spawn("VICTIM", 1, 300, 200), foe = Spawn("VICTIM", 2, 400, 200);
    U(a).attackRunState = 2;
    // Opens the account for shooter a. Damage from a is then filed by whose unit was hit, and
    // Finish compares the two sums.
    ShotAccounting_Begin(a);
    Units_ApplyDamage(&U(foe), a, 1, 30);
    Units_ApplyDamage(&U(own), a, 1, 10);
    Units_ApplyDamage(&U(own), a + 1, 1, 99);  // another shooter's damage is not this shot's
    EXPECT_EQ(Projectiles_Accounting()->otherDamage, 30);
    EXPECT_EQ(Projectiles_Accounting()->ownDamage, 10);
    // No projectile lands in this test, so the impact mark is set by hand before each Finish.
    Projectiles_Accounting()->impact = 1;
    ShotAccounting_Finish();
    EXPECT_EQ(U(a).attackRunFlags & 0x02, 0);  // 2 x 10 < 30: the run hurt others more
    ShotAccounting_Begin(a);
    Units_ApplyDamage(&U(foe), a, 1, 30);
    // Twice 15 equals the 30 done to others, and a tie already sets the flag.
    Units_ApplyDamage(&U(own), a, 1, 15);
    Projectiles_Accounting()->impact = 1;
    ShotAccounting_Finish();
    EXPECT_EQ(U(a).attackRunFlags & 0x02, 0x02);
    EXPECT_EQ(Projectiles_Accounting()->active, 0);
}

TEST_F(Hits, ParalysisAddsTwiceTheDamageAndClearsAimOnlyWhenItStarts)
{
    World();
    const int a = Spawn("SHOOTER", 1, 200, 200), v = Spawn("GUNNER", 2, 400, 200);
    ASSERT_NE(U(v).script, nullptr);
    WeaponState &w = U(v).weapons[0];
    // Gives the weapon an aim, a pending script shot and a burst under way, so that there is
    // something to clear.
    w.aimTarget = int16_t(a);
    w.aimState = SCRIPT_SHOT_REQUESTED;
    w.scriptTarget = int16_t(a);
    w.burstShotsLeft = 3;
    const int hp = U(v).hp;
    Units_ApplyParalysis(&U(v), a, 1, 100);
    EXPECT_EQ(U(v).stunTimer, 200);
    EXPECT_EQ(U(v).hp, hp);  // paralysis takes no hit points
    EXPECT_EQ(w.aimTarget, -1);
    EXPECT_EQ(w.burstShotsLeft, 0);
    EXPECT_EQ(w.aimState, SCRIPT_SHOT_CLEARED);
    EXPECT_EQ(w.scriptTarget, -1);
    // "TargetCleared" answers the clearing through the value port.
    for (int i = 0; i < 3; ++i) Qsb_Tick(U(v).script);
    EXPECT_EQ(w.aimState, SCRIPT_SHOT_IDLE);

    // Puts a request back by hand: the second dose must lengthen the stun to 200 + 200 = 400 and
    // leave the weapon alone.
    w.aimState = SCRIPT_SHOT_REQUESTED;
    Units_ApplyParalysis(&U(v), a, 1, 100);
    EXPECT_EQ(U(v).stunTimer, 400);
    EXPECT_EQ(w.aimState, SCRIPT_SHOT_REQUESTED);  // no reset while already paralysed
    // Twenty more doses would bring 400 + 20 x 200 = 4400, so the timer is held at 3600. No tick
    // runs in between to count it down.
    for (int i = 0; i < 20; ++i) Units_ApplyParalysis(&U(v), a, 1, 100);
    EXPECT_EQ(U(v).stunTimer, 3600);
}

TEST_F(Hits, PetrifyDrawsOnceAndLeavesTheStatue)
{
    World();
    const int shooter = Spawn("STONER", 1, 200, 200);
    Projectile p{};
    p.special = PROJECTILE_SPECIAL_STONE;
    p.owner = 1;
    p.shooter = int16_t(shooter);
    // Strength 0 never succeeds but still draws.
    const int v = Spawn("VICTIM", 2, 400, 400);
    const uint32_t before = Rng_GetState();
    Units_TryPetrify(&p, v, 0);
    EXPECT_NE(Rng_GetState(), before);
    EXPECT_EQ(U(v).state, UNIT_ALIVE);
    // An own unit is never turned and draws nothing.
    const int own = Spawn("VICTIM", 1, 600, 400);
    const uint32_t mid = Rng_GetState();
    Units_TryPetrify(&p, own, 100);
    EXPECT_EQ(Rng_GetState(), mid);
    // With a level-4 victim strength 100 succeeds unless the draw is 99.
    Units_SetVeteranLevel(v, 4);
    int turned = 0;
    // Ends as soon as the victim is no longer alive, so turned can reach 1 at most and the freed
    // slot is not petrified again.
    for (int i = 0; i < 20 && U(v).state == UNIT_ALIVE; ++i) {
        Units_TryPetrify(&p, v, 100);
        turned += U(v).state == UNIT_FREE;
    }
    ASSERT_EQ(turned, 1);
    // The kill cause is a global, so a value left behind would still be there at later deaths.
    EXPECT_EQ(g_killCause, 0);
    // The name comes from the stone key that CombatGameFiles gives to VICTIM. The world's whole
    // feature list is searched, so the test does not depend on where the statue is stored.
    const int statue = Features_FindDef("statue");
    bool placed = false;
    for (int i = 0; i < g_World->featureCount; ++i) placed |= g_World->features[i].definition == statue;
    EXPECT_TRUE(placed);
}

TEST_F(Hits, AHitUnitStrikesBackAndForgivesAGivenUpTarget)
{
    World();
    const int a = Spawn("SHOOTER", 1, 200, 200), v = Spawn("SHOOTER", 2, 400, 200);
    U(v).standingOrder = 2;
    // The grudge is set to run until tick 99999, so only the hit, and not the passing of time, can
    // explain why it is cleared.
    U(v).gaveUpHandle = U(a).handle;
    U(v).gaveUpUntil = 99999;
    Units_OnDamaged(&U(v), a);
    EXPECT_EQ(U(v).lastAttackerHandle, U(a).handle);
    EXPECT_EQ(U(v).gaveUpHandle, 0u);
    EXPECT_EQ(U(v).targetSlot, a);
    EXPECT_EQ(U(v).missionKind, MISSION_ATTACK);
    EXPECT_EQ(U(v).attackOrigin, 0);
    // A passive unit only notes the attacker.
    const int p = Spawn("SHOOTER", 2, 300, 300);
    U(p).standingOrder = 0;
    Units_OnDamaged(&U(p), a);
    EXPECT_EQ(U(p).targetSlot, -1);
    EXPECT_EQ(U(p).lastAttackerHandle, U(a).handle);
    // A moving unit takes the attacker as its opportunity target.
    const int m = Spawn("SHOOTER", 2, 350, 250);
    U(m).standingOrder = 2;
    U(m).missionKind = MISSION_MOVE;
    // The move order stays the mission, so the attacker goes into attackMoveHandle and targetSlot
    // remains empty.
    Units_OnDamaged(&U(m), a);
    EXPECT_EQ(U(m).attackMoveHandle, U(a).handle);
    EXPECT_EQ(U(m).targetSlot, -1);
}

TEST_F(Hits, AirDefenceCallsOnlyFriendsBusyWithGroundTargets)
{
    World();
    const int flier = Spawn("SHOOTER", 1, 400, 400), ground = Spawn("SHOOTER", 1, 900, 900);
    U(flier).airborne = 1;
    const int victim = Spawn("SHOOTER", 2, 450, 400);
    const int busy = Spawn("SHOOTER", 2, 500, 420), idle = Spawn("SHOOTER", 2, 500, 380);
    // Both friends stand close to the victim with the same standing order. They differ only in
    // that busy is already attacking a unit on the ground, so that alone decides who is called.
    for (int s : {busy, idle}) U(s).standingOrder = 2;
    U(busy).targetSlot = int16_t(ground);
    U(busy).missionKind = MISSION_ATTACK;
    Units_OnDamaged(&U(victim), flier);
    EXPECT_EQ(U(busy).targetSlot, flier);
    EXPECT_EQ(U(busy).missionKind, MISSION_ATTACK);
    EXPECT_EQ(U(idle).targetSlot, -1);
}

// The clock is a plain function pointer without room for state, so the time it returns has to be a
// global.
uint64_t g_Now;
uint64_t FakeClock() { return g_Now; }

TEST_F(Hits, TheMonarchAlarmSoundsAtMostOnceInFifteenSeconds)
{
    World();
    Units_SetAlarmClock(FakeClock);
    Units_ResetAlarms();
    Units_SetLocalPlayer(1);
    const int king = Spawn("KING", 1, 200, 200), a = Spawn("SHOOTER", 2, 300, 200);
    uint64_t monarch = 0, side = 0;
    g_Now = 1000;
    Units_PlayAlarm(&U(king), a);
    Units_GetAlarmTimes(&monarch, &side);
    // The stored value is the time until which the alarm stays quiet, in milliseconds: 1000 +
    // 15000 = 16000. At 15999 it is unchanged; at 16000 the alarm may sound again and the value
    // becomes 31000.
    EXPECT_EQ(monarch, 16000u);
    g_Now = 15999;
    Units_PlayAlarm(&U(king), a);  // still quiet
    Units_GetAlarmTimes(&monarch, &side);
    EXPECT_EQ(monarch, 16000u);
    g_Now = 16000;
    Units_PlayAlarm(&U(king), a);
    Units_GetAlarmTimes(&monarch, &side);
    EXPECT_EQ(monarch, 31000u);
    EXPECT_EQ(side, 0u);
    // Another player's unit, or the unit's own player, sounds nothing.
    const int other = Spawn("KING", 2, 250, 200), friendly = Spawn("SHOOTER", 1, 260, 260);
    // 50000 lies well past 31000, so the quiet period cannot be what keeps these two calls silent.
    g_Now = 50000;
    Units_PlayAlarm(&U(other), a);
    Units_PlayAlarm(&U(king), friendly);
    Units_GetAlarmTimes(&monarch, &side);
    EXPECT_EQ(monarch, 31000u);
    // The clock and the alarm times outlive the test object, so both are put back for the tests
    // that follow.
    Units_SetAlarmClock(nullptr);
    Units_ResetAlarms();
}

TEST_F(Hits, ScreenBaseYIsTheClassicProjection)
{
    World();
    // x and z differ on purpose: a result taken from the wrong axis would be 200 - 20 = 180 and
    // fail.
    const int u = Spawn("SHOOTER", 1, 200, 300);
    EXPECT_EQ(Units_ScreenBaseY(g_World, &U(u)), 300 - 20);  // ground 40, factor 0.5
}

}  // namespace
