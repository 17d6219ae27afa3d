// Weapon targets and firing: facing, mana, script shots, targets, leash.
#include <gtest/gtest.h>

#include "combat_fixture.h"
#include "core/mathx.h"
#include "units/orders.h"
#include "world/mana.h"

namespace {

class Fire : public CombatTest {
protected:
    int Shots() { return Projectiles_GetTable()->count; }
    UnitDef *DefOf(int u) { return Units_GetDef(U(u).defIndex); }
};

TEST_F(Fire, FacingErrorUpToTheToleranceStillFires)
{
    World();
    const int a = Spawn("SHOOTER", 1, 200, 400), t = Spawn("VICTIM", 2, 500, 400);  // due +x: 16384 units
    DefOf(a)->turninplacerate = 10.0f;
    const int tol = int(DefOf(a)->weapons[0].aimtolerance);
    ASSERT_GT(tol, 512);
    struct Case {
        int offset;
        bool fires;
    };
    for (const Case &c : {Case{tol + 1, false}, Case{tol, true}, Case{-tol, true}, Case{-tol - 1, false}}) {
        Projectiles_Clear();
        U(a).weapons[0].reloadTimer = 0;
        U(a).heading = (float(16384 + c.offset) + 0.5f) * 6.2831855f / 65536.0f;
        Units_TryFireWeapon(&U(a), a, DefOf(a), 0, t, 0);
        EXPECT_EQ(Shots() > 0, c.fires) << c.offset;
    }
    // Without a turn-in-place rate the heading does not matter.
    DefOf(a)->turninplacerate = 0.0f;
    Projectiles_Clear();
    U(a).weapons[0].reloadTimer = 0;
    U(a).heading = 0.0f;
    Units_TryFireWeapon(&U(a), a, DefOf(a), 0, t, 0);
    EXPECT_GT(Shots(), 0);
    EXPECT_EQ(U(a).weapons[0].reloadTimer, DefOf(a)->weapons[0].reloadTicks);
}

TEST_F(Fire, AUnitShortOfManaRetriesAfterThirtyTicks)
{
    World();
    Mana_Init(g_World->manaPools);
    const int a = Spawn("SHOOTER", 1, 200, 400), t = Spawn("VICTIM", 2, 500, 400);
    DefOf(a)->weapons[0].manapershot = 10;
    // The owner's pool pays: empty, then enough.
    Units_TryFireWeapon(&U(a), a, DefOf(a), 0, t, 0);
    EXPECT_EQ(U(a).weapons[0].reloadTimer, 30);
    EXPECT_EQ(Shots(), 0);
    Mana_AddStorage(g_World->manaPools, 1, 15, 0.0f);  // 15 mana
    U(a).weapons[0].reloadTimer = 0;
    Units_TryFireWeapon(&U(a), a, DefOf(a), 0, t, 0);
    EXPECT_EQ(Shots(), 1);
    EXPECT_EQ(Mana_Get(g_World->manaPools, 1), 5);
    // A unit with its own mana pays from it.
    DefOf(a)->maxmana = 50;
    U(a).mana = 9.0f;
    U(a).weapons[0].reloadTimer = 0;
    Units_TryFireWeapon(&U(a), a, DefOf(a), 0, t, 0);
    EXPECT_EQ(U(a).weapons[0].reloadTimer, 30);
    U(a).mana = 12.0f;
    U(a).weapons[0].reloadTimer = 0;
    Units_TryFireWeapon(&U(a), a, DefOf(a), 0, t, 0);
    EXPECT_FLOAT_EQ(U(a).mana, 2.0f);
    EXPECT_EQ(Mana_Get(g_World->manaPools, 1), 5);
    DefOf(a)->maxmana = 0;
    DefOf(a)->weapons[0].manapershot = 0;
}

TEST_F(Fire, AScriptShotIsRequestedReleasedAndFired)
{
    World();
    const int a = Spawn("GUNNER", 1, 200, 400), t = Spawn("VICTIM", 2, 500, 400);
    ASSERT_EQ(DefOf(a)->scriptFiresOwnShots, 1);
    U(a).targetSlot = int16_t(t);
    U(a).missionKind = MISSION_ATTACK;
    U(a).heading = 1.5707964f;  // facing the target
    Units_TryFireWeapon(&U(a), a, DefOf(a), 0, t, 0);
    WeaponState &w = U(a).weapons[0];
    if (w.aimState == SCRIPT_SHOT_IDLE) {  // the aim may take its first tick
        Qsb_Tick(U(a).script);
        Units_TryFireWeapon(&U(a), a, DefOf(a), 0, t, 0);
    }
    ASSERT_EQ(w.aimState, SCRIPT_SHOT_REQUESTED);
    EXPECT_EQ(w.scriptTarget, t);
    EXPECT_EQ(Shots(), 0);
    int ticks = 0;
    while (w.aimState == SCRIPT_SHOT_REQUESTED && ticks < 30) {
        Tick();
        ++ticks;
    }
    EXPECT_GT(ticks, 1);  // the script sleeps before it releases
    EXPECT_EQ(w.aimState, SCRIPT_SHOT_RELEASED);
    Tick();  // the unit's next step fires it
    EXPECT_EQ(w.aimState, SCRIPT_SHOT_IDLE);
    EXPECT_EQ(w.scriptTarget, -1);
    EXPECT_GT(Shots(), 0);
}

TEST_F(Fire, AScriptShotWhoseTargetDiesGetsTargetCleared)
{
    World();
    const int a = Spawn("GUNNER", 1, 200, 400), t = Spawn("VICTIM", 2, 500, 400);
    U(a).targetSlot = int16_t(t);
    U(a).missionKind = MISSION_ATTACK;
    WeaponState &w = U(a).weapons[0];
    w.aimState = SCRIPT_SHOT_RELEASED;
    w.scriptTarget = int16_t(t);
    U(t).state = UNIT_DYING;
    Units_FireScriptShot(&U(a), a, 0, DefOf(a), &w);
    EXPECT_EQ(w.aimState, SCRIPT_SHOT_CLEARED);
    EXPECT_EQ(w.scriptTarget, -1);
    EXPECT_EQ(Shots(), 0);
    Qsb_Tick(U(a).script);  // "TargetCleared" answers through the value port
    EXPECT_EQ(w.aimState, SCRIPT_SHOT_IDLE);
}

TEST_F(Fire, AMeleeScriptShotOutOfReachIsConsumed)
{
    World();
    Mana_Init(g_World->manaPools);
    Mana_AddStorage(g_World->manaPools, 1, 50, 0.0f);  // 50 mana
    const int a = Spawn("GUNNER", 1, 200, 400), t = Spawn("VICTIM", 2, 500, 400);
    WeaponDef &wd = DefOf(a)->weapons[0];
    const WeaponDef saved = wd;
    strcpy(wd.type, "melee");
    wd.manapershot = 20;
    U(a).targetSlot = int16_t(t);
    U(a).missionKind = MISSION_ATTACK;
    WeaponState &w = U(a).weapons[0];
    w.aimState = SCRIPT_SHOT_RELEASED;
    w.scriptTarget = int16_t(t);
    Units_FireScriptShot(&U(a), a, 0, DefOf(a), &w);
    EXPECT_EQ(w.aimState, SCRIPT_SHOT_IDLE);
    EXPECT_EQ(Shots(), 0);
    EXPECT_EQ(Mana_Get(g_World->manaPools, 1), 30);
    wd = saved;
}

TEST_F(Fire, WeaponTargets)
{
    World();
    const int a = Spawn("SHOOTER", 1, 200, 400), t = Spawn("VICTIM", 2, 500, 400), o = Spawn("VICTIM", 2, 300, 450);
    UnitDef *d = DefOf(a);
    d->weaponCount = 2;
    d->weapons[1] = d->weapons[0];
    U(a).targetSlot = int16_t(t);
    U(a).missionKind = MISSION_ATTACK;
    U(a).weaponTargetHandles[1] = U(o).handle;
    EXPECT_EQ(Units_GetWeaponTarget(&U(a), d, 0), t);
    EXPECT_EQ(Units_GetWeaponTarget(&U(a), d, 1), o);
    EXPECT_EQ(Units_GetWeaponTarget(&U(a), d, 3), -1);
    d->capabilities |= UNITCAP_WEAPONSWITCH;
    EXPECT_EQ(Units_GetWeaponTarget(&U(a), d, 1), -1);
    d->capabilities &= ~UNITCAP_WEAPONSWITCH;
    // An opportunity target is the current target while attacking out of
    // reach, and dropped the tick the mission target comes within reach.
    U(a).standingOrder = 2;
    U(a).attackMoveHandle = U(o).handle;
    d->weapons[0].range = 200;
    Units_UpdateOpportunityTarget(&U(a), a, d);
    EXPECT_EQ(Units_GetCurrentTarget(&U(a)), o);
    d->weapons[0].range = 500;
    Units_UpdateOpportunityTarget(&U(a), a, d);
    EXPECT_EQ(U(a).attackMoveHandle, 0u);
    EXPECT_EQ(Units_GetCurrentTarget(&U(a)), t);
    d->weaponCount = 1;
}

TEST_F(Fire, TheLeashHoldsAChaserNearItsAnchor)
{
    World();
    const int a = Spawn("SHOOTER", 1, 1000, 1000);
    UnitDef *d = DefOf(a);
    d->maneuverleashlength = 300;
    U(a).standingOrder = 2;
    Units_AnchorLeash(&U(a), d);
    ASSERT_EQ(U(a).leashState, 1);
    EXPECT_EQ(U(a).leashLength, 300);
    const int near = Spawn("VICTIM", 2, 1299, 1000), edge = Spawn("VICTIM", 2, 1300, 1000);
    EXPECT_EQ(Units_LeashAllows(&U(a), d, &U(near)), 1);
    U(a).x = 500;  // far from both: the weapon does not reach the edge one
    EXPECT_EQ(Units_LeashAllows(&U(a), d, &U(edge)), 0);
    U(a).x = 1000;  // the weapon reaches it from the anchor
    EXPECT_EQ(Units_LeashAllows(&U(a), d, &U(edge)), 1);
    // A passive or defensive mobile unit is not anchored.
    const int b = Spawn("SHOOTER", 1, 100, 100);
    U(b).standingOrder = 1;
    Units_AnchorLeash(&U(b), d);
    EXPECT_EQ(U(b).leashState, 0);
}

// A patroller whose repair side task has just ended (mission none, leash
// state 2, its anchor the patrol's goal, the length of an old chase) is hit
// from beyond its own weapon's reach: the side task is no leash, so it takes
// the attacker on and is leashed where it stands. By a direct hit and by a
// blast alike.
TEST_F(Fire, APatrolsSideTaskIsNoLeashWhenItsUnitIsHit)
{
    for (const char *attacker : {"BOUNCER", "BLASTER"}) {
        SCOPED_TRACE(attacker);
        Units_Reset();
        World(80, 64);
        const int v = Spawn("SHOOTER", 1, 300, 400), a = Spawn(attacker, 2, 1050, 400);
        DefOf(v)->maneuverleashlength = 500;
        DefOf(a)->weapons[0].range = 900;
        U(v).standingOrder = 2;
        U(v).leashState = 2;
        U(v).leashX = 900;
        U(v).leashZ = 900;
        U(v).leashLength = 60;
        U(a).targetSlot = int16_t(v);
        U(a).missionKind = MISSION_ATTACK;
        U(a).attackOrigin = 1;
        U(a).heading = Math_Atan2(float(U(v).x - U(a).x), 0.0f);
        const int hp = U(v).hp;
        for (int tick = 0; tick < 200 && U(v).hp == hp; ++tick) Tick();
        ASSERT_LT(U(v).hp, hp) << "never hit";
        EXPECT_EQ(U(v).targetSlot, a);
        EXPECT_EQ(U(v).missionKind, MISSION_ATTACK);
        EXPECT_EQ(U(v).leashState, 1);
        EXPECT_EQ(U(v).leashX, 300);
        EXPECT_EQ(U(v).leashLength, 500);
    }
}

TEST_F(Fire, AFlierFiresOnlyAtItsAltitude)
{
    World();
    const int a = Spawn("SHOOTER", 1, 200, 400), t = Spawn("VICTIM", 2, 500, 400);
    UnitDef *d = DefOf(a);
    d->canfly = 1;
    d->cruisealt = 100;
    Units_TryFireWeapon(&U(a), a, d, 0, t, 0);
    EXPECT_EQ(Shots(), 0);  // on the ground
    U(a).airborne = 1;
    U(a).lift = 60;
    Units_TryFireWeapon(&U(a), a, d, 0, t, 0);
    EXPECT_EQ(Shots(), 0);  // still climbing
    U(a).lift = 100;
    U(a).heading = 3.0f;  // no hoverattack: the heading does not matter
    Units_TryFireWeapon(&U(a), a, d, 0, t, 0);
    EXPECT_EQ(Shots(), 1);
    d->canfly = 0;
}

}  // namespace
