// Weapon rules and weapon scripts: melee words and reach, projectile kinds,
// what special weapons may affect, the reach test of a slot (footprint edges
// and touching melee fighters), aiming through the kit's scripts, querying
// the launch piece and the move rate sent only on change.
#include <gtest/gtest.h>

#include <cstring>

#include "core/mathx.h"
#include "targeting_fixture.h"
#include "units/combat.h"
#include "units/unit_ground.h"
#include "units/qsb_vm.h"
#include "units/weapon_rules.h"
#include "units/weapon_scripts.h"

namespace {

WeaponDef Weapon(const char *type)
{
    WeaponDef w{};
    strncpy(w.type, type, sizeof w.type - 1);
    return w;
}

// Stores at most 31 characters and leaves the last byte alone, so the field must be zeroed
// beforehand; callers begin with WeaponDef w{} for that reason.
void Put(char (&field)[32], const char *text) { strncpy(field, text, sizeof field - 1); }

int ThreadsIn(const Unit *u, const char *script)
{
    int n = 0;
    for (int t = 0; t < QSB_THREADS; ++t) n += Qsb_ThreadInScript(u->script, t, script);
    return n;
}

// The pieces move before the threads run, so a thread waiting for a turn can find the piece
// arrived in the same tick.
void RunScriptTick(Unit *u, int tick)
{
    Qsb_SetClock(tick);
    Qsb_StepPieces(u->script);
    Qsb_Tick(u->script);
}

}  // namespace

// Melee caps the reach at 40 and drops the minimum range: 100 becomes 40, while 30 stays 30.
// "melee2" and "Melee Claw" are not the whole word, so they keep 100. A negative minimum such as
// -5 comes out as 0.
TEST(TargetingWeaponRules, MeleeIsTheWholeWordInAnyCase)
{
    struct Case {
        const char *type;
        int melee;
        int32_t range, minrange, reach, minReach;
    } cases[] = {
        {"melee", 1, 100, 20, 40, 0},   {"MELEE", 1, 30, 0, 30, 0},      {"Melee", 1, 40, 5, 40, 0},
        {"melee2", 0, 100, 20, 100, 20}, {"Melee Claw", 0, 100, -5, 100, 0}, {"", 0, 0, 0, 0, 0},
        {"ballistic", 0, 100, 20, 100, 20}, {"mELEE", 1, 60, 9, 40, 0},
    };
    for (const Case &c : cases) {
        WeaponDef w = Weapon(c.type);
        w.range = c.range;
        w.minrange = c.minrange;
        EXPECT_EQ(Units_WeaponIsMelee(&w), c.melee) << c.type;
        EXPECT_EQ(Weapon_Range(&w), c.reach) << c.type;
        EXPECT_EQ(Weapon_MinRange(&w), c.minReach) << c.type;
    }
    EXPECT_EQ(Units_WeaponIsMelee(nullptr), 0);
    EXPECT_EQ(Weapon_Range(nullptr), 0);
    EXPECT_EQ(Weapon_MinRange(nullptr), 0);
}

// Several rows set two properties that point to different kinds, and the winner shows the order of
// the rules. With manapershot 5 an arrow model still gives 3, but a Remote type gives 4, so that
// type is judged before the mana. Line of sight likewise beats an arrow name, and fireball art an
// arrow model.
TEST(TargetingWeaponRules, ProjectileKindsFirstRuleWins)
{
    struct Case {
        const char *what;
        void (*set)(WeaponDef &);
        int kind;
    } cases[] = {
        {"mana beats arrow model", [](WeaponDef &w) { w.manapershot = 5; Put(w.model, "arrow"); }, 3},
        {"name arrow", [](WeaponDef &w) { Put(w.name, "Longbow Arrow"); }, 1},
        {"remote type", [](WeaponDef &w) { Put(w.type, "Remote Thing"); w.manapershot = 5; }, 4},
        {"wandering", [](WeaponDef &w) { w.wandering = 1; }, 4},
        {"line of sight", [](WeaponDef &w) { Put(w.type, "LINE OF SIGHT"); Put(w.name, "arrow"); }, 3},
        {"paralyzer", [](WeaponDef &w) { Put(w.damagetype, "Paralyzer"); }, 3},
        {"stone subtype", [](WeaponDef &w) { Put(w.subtype, "turntostone"); }, 3},
        {"lightning class", [](WeaponDef &w) { Put(w.explosionclass, "bigLightning"); }, 3},
        {"shock class", [](WeaponDef &w) { Put(w.explosionclass, "shockwave"); }, 3},
        {"ice art", [](WeaponDef &w) { Put(w.weaponart, "IceBolt"); }, 3},
        {"magic art", [](WeaponDef &w) { Put(w.weaponart, "magicmissile"); }, 3},
        {"fireball art", [](WeaponDef &w) { Put(w.weaponart, "fireball"); Put(w.model, "arrow"); }, 3},
        {"arrow art", [](WeaponDef &w) { Put(w.weaponart, "flamingArrow"); }, 1},
        {"cannon art", [](WeaponDef &w) { Put(w.weaponart, "Cannonball"); }, 2},
        {"explosion class", [](WeaponDef &w) { Put(w.explosionclass, "smallexplosion"); }, 2},
        {"cannon name", [](WeaponDef &w) { Put(w.name, "Hand Cannon"); }, 2},
        {"plain", [](WeaponDef &) {}, 0},
    };
    for (const Case &c : cases) {
        WeaponDef w{};
        c.set(w);
        EXPECT_EQ(Projectiles_KindFromName(&w), c.kind) << c.what;
    }
    EXPECT_EQ(Projectiles_KindFromName(nullptr), 0);
}

// Put stores 31 characters, so the Z in 32nd place does not enter the name. "axy" matches
// characters 29 to 31, "xyz" fails for want of its last letter, and "AAX" shows that the searched
// text is folded like the name.
TEST(TargetingWeaponRules, NameHasLooksAtThirtyOneFoldedCharacters)
{
    WeaponDef w{};
    Put(w.name, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaXYZ");  // 29 a, then X Y at 30 and 31
    EXPECT_EQ(Weapon_NameHas(&w, "axy"), 1);
    EXPECT_EQ(Weapon_NameHas(&w, "xyz"), 0);
    EXPECT_EQ(Weapon_NameHas(&w, "AAX"), 1);
    EXPECT_EQ(Weapon_NameHas(nullptr, "a"), 0);
}

TEST_F(TargetingTest, SpecialWeaponsAndAirTargets)
{
    World();
    const UnitDef *k1 = Units_GetDef(Def("KINDS1"));
    const UnitDef *k2 = Units_GetDef(Def("KINDS2"));
    const UnitDef *k3 = Units_GetDef(Def("KINDS3"));
    ASSERT_TRUE(k1 && k2 && k3);
    // The row names below rest on these numbers: 1 acts as mind control, 2 as stone and 3 as
    // freezing.
    EXPECT_EQ(k2->weapons[1].specialEffect, 1);
    EXPECT_EQ(k2->weapons[2].specialEffect, 2);
    EXPECT_EQ(k3->weapons[0].specialEffect, 3);
    const WeaponDef *melee = &k1->weapons[0], *toAir = &k1->weapons[2], *noAir = &k2->weapons[0];
    const WeaponDef *mind = &k2->weapons[1], *stone = &k2->weapons[2], *frozen = &k3->weapons[0];
    const WeaponDef *plain = &k3->weapons[2];

    Unit *archer = Spawn("ARCHER", 2, 100, 100);
    Unit *proud = Spawn("PROUD", 2, 200, 100);
    Unit *boat = Spawn("BOAT", 2, 300, 100);
    Unit *flying = Spawn("FLIER", 2, 400, 100);
    flying->airborne = 1;
    // A copy and not another spawn: the unfinished twin lives outside the unit table, and the
    // archer stays finished for the rows that need it.
    Unit frame = *archer;
    frame.underConstruction = 1;
    struct Case {
        const char *what;
        const WeaponDef *w;
        const Unit *t;
        int affects;
    } cases[] = {
        {"melee on the ground", melee, archer, 1},  {"melee at a flier", melee, flying, 0},
        {"no-air at a flier", noAir, flying, 0},     {"no-air on the ground", noAir, archer, 1},
        {"to-air at a flier", toAir, flying, 1},     {"to-air on the ground", toAir, archer, 0},
        {"mind control", mind, archer, 1},           {"mind control, cannot be captured", mind, proud, 0},
        {"mind control, no damage", mind, boat, 0},  {"mind control, unfinished", mind, &frame, 0},
        {"stone", stone, archer, 1},                 {"stone, cannot be stoned", stone, proud, 0},
        {"frozen", frozen, archer, 1},               {"frozen, cannot be frozen", frozen, proud, 0},
        {"plain, unfinished", plain, &frame, 1},     {"plain, no damage still affects", plain, boat, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(Weapon_CanAffect(c.w, c.t), c.affects) << c.what;
    EXPECT_EQ(Weapon_CanAffect(nullptr, archer), 1);
    EXPECT_EQ(Weapon_CanAffect(plain, nullptr), 1);
}

TEST_F(TargetingTest, SlotReachToFootprintEdgesAndTouchingMeleeFighters)
{
    World();
    const UnitDef *k1 = Units_GetDef(Def("KINDS1"));
    Unit *fighter = Spawn("KINDS1", 1, 1000, 1000);
    // Slot 0: "Melee" with range 100 reaches 40; slot 1: melee2 reaches 300
    // and keeps its minimum range 20.
    Unit *giant = Spawn("GIANT", 2, 1000 + 64 + 16, 1000 + 64 + 16);  // 8 x 8 cells, diagonal neighbour
    ASSERT_EQ(giant->footprintW, 8);
    ASSERT_EQ(fighter->footprintW, 2);
    // The centres are 80 apart on both axes, 80 * 80 + 80 * 80 = 12800 against a reach of 40 * 40
    // = 1600. By distance the giant is too far; the touching corners, half widths 64 and 16 adding
    // up to 80, let the melee slot hit.
    int64_t d = Units_TargetDistanceSq(fighter, giant);
    EXPECT_GT(d, 40 * 40);
    EXPECT_EQ(Units_FootprintGapSq(fighter, giant), 0);
    EXPECT_EQ(Units_WeaponSlotInRange(fighter, k1, 0, giant), 1);  // touching footprints
    giant->x += 16;  // one cell apart
    EXPECT_EQ(Units_FootprintGapSq(fighter, giant), 256);
    EXPECT_EQ(Units_WeaponSlotInRange(fighter, k1, 0, giant), 0);
    // Back at the touching position, so the airborne flag is the one difference from the check
    // that answered 1.
    giant->airborne = 1;
    giant->x -= 16;
    EXPECT_EQ(Units_WeaponSlotInRange(fighter, k1, 0, giant), 0);  // melee never reaches the air

    // An immobile target is measured to its footprint's edge: the 4 x 4
    // barracks reaches 32 from its centre.
    Unit *barracks = Spawn("BARRACKS", 2, 1000 + 32 + 40, 1000);
    // The centre is 72 away and the edge 32 nearer, which leaves exactly the melee reach of 40.
    // The limit itself counts as in range, 41 does not.
    EXPECT_EQ(Units_TargetDistanceSq(fighter, barracks), 40 * 40);
    EXPECT_EQ(Units_WeaponSlotInRange(fighter, k1, 0, barracks), 1);
    barracks->x += 1;
    EXPECT_EQ(Units_WeaponSlotInRange(fighter, k1, 0, barracks), 0);
    barracks->rotation = 1;  // a quarter turn swaps the sides: still 4 x 4
    EXPECT_EQ(Units_TargetDistanceSq(fighter, barracks), 41 * 41);

    // Minimum range of the ranged slot.
    Unit *near = Spawn("ARCHER", 2, 1000, 1000 + 19);
    // At 19 the target is inside the minimum range. Both limits are inclusive: 20 and 300 hit, 19
    // and 301 miss.
    EXPECT_EQ(Units_WeaponSlotInRange(fighter, k1, 1, near), 0);
    near->z = 1000 + 20;
    EXPECT_EQ(Units_WeaponSlotInRange(fighter, k1, 1, near), 1);
    near->z = 1000 + 300;
    EXPECT_EQ(Units_WeaponSlotInRange(fighter, k1, 1, near), 1);
    near->z = 1000 + 301;
    EXPECT_EQ(Units_WeaponSlotInRange(fighter, k1, 1, near), 0);
    EXPECT_EQ(Units_WeaponSlotInRange(fighter, k1, 3, near), 0);

    // Engaging on its own needs a standing order and weapons.
    near->z = 1000 + 100;
    fighter->weaponSlot = 1;
    EXPECT_EQ(Units_MayAutoEngage(fighter, near), 1);
    fighter->standingOrder = 0;
    EXPECT_EQ(Units_MayAutoEngage(fighter, near), 0);
    Unit *builder = Spawn("ARCHER", 1, 1000, 1000);
    builder->defIndex = uint16_t(Def("BARRACKS"));  // no weapons
    EXPECT_EQ(Units_MayAutoEngage(builder, near), 0);
}

// Follows one aim from start to finish: the first call starts the script and answers 0, the script
// turns the turret and reports, and a later call answers 1. The weapon state w carries the thread,
// the target slot, the heading asked for and the report from call to call.
TEST_F(TargetingTest, AimingThroughTheKitScripts)
{
    World();
    int slot = -1;
    Unit *u = Spawn("AIMER", 1, 500, 500, &slot);
    ASSERT_NE(u->script, nullptr);
    u->heading = 0;  // facing -z
    WeaponState &w = u->weapons[0];
    Unit *target = Spawn("ARCHER", 2, 500, 400);  // straight ahead

    EXPECT_EQ(Units_AimWeapon(u, 0, 7, target->x, target->z, &w), 0);
    ASSERT_LT(w.aimThread, QSB_THREADS);
    EXPECT_TRUE(Qsb_ThreadInScript(u->script, w.aimThread, "AimWeapon1"));
    // A script's arguments are the first locals of its thread. The start values differ from the
    // expected ones, so a read that stores nothing would show.
    int32_t g = 0, zero = -1, weapon = -1;
    Qsb_GetThreadLocal(u->script, w.aimThread, 0, &g);
    Qsb_GetThreadLocal(u->script, w.aimThread, 1, &zero);
    Qsb_GetThreadLocal(u->script, w.aimThread, 2, &weapon);
    EXPECT_EQ(g, -32768);  // straight ahead is half a turn from the script's zero
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(weapon, 0);
    EXPECT_EQ(w.aimTarget, 7);
    EXPECT_EQ(w.aimHeading, -32768);

    // The turret turns at 100 a tick; the script reports on target when done.
    int tick = 1, fired = 0;
    // Half a turn is 32768, so at 100 a tick the turret needs about 328 ticks. The limit of 400
    // leaves room for that and ends the loop if no report comes; the check for more than 300 rules
    // out an answer before the turn is done.
    for (; tick < 400 && !fired; ++tick) {
        RunScriptTick(u, tick);
        fired = Units_AimWeapon(u, 0, 7, target->x, target->z, &w);
    }
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(w.aimRequest, 1);
    EXPECT_GT(tick, 300);

    // Within the tolerance of 2000 the aim holds; beyond it the script
    // starts again and the weapon waits.
    float a = 1000 * 6.2831855f / 65536;
    // The offsets are cut to whole numbers, which shifts the angles. 1000 becomes a point 9 aside
    // and 99 ahead, about 946 of 65536 and within 2000. 2200 becomes 20 and 97, about 2121 and
    // still beyond; a value nearer 2000 could slip back inside.
    EXPECT_EQ(Units_AimWeapon(u, 0, 7, 500 + int(100 * Math_Sin(a)), 500 - int(100 * Math_Cos(a)), &w), 1);
    a = 2200 * 6.2831855f / 65536;
    EXPECT_EQ(Units_AimWeapon(u, 0, 7, 500 + int(100 * Math_Sin(a)), 500 - int(100 * Math_Cos(a)), &w), 0);
    EXPECT_EQ(w.aimRequest, 0);
    EXPECT_NE(w.aimHeading, -32768);
    // Another target always aims anew.
    EXPECT_EQ(Units_AimWeapon(u, 0, 8, target->x, target->z, &w), 0);
    EXPECT_EQ(w.aimTarget, 8);

    // With aimtolerance 0 the heading is never compared.
    UnitDef *d = Units_GetDef(u->defIndex);
    // The definition is looked up by index, so this change reaches each unit of the type. Target
    // slot 8 is kept and aimRequest set by hand, which leaves the heading toward (0, 0) as the one
    // thing that could start a new aim.
    d->weapons[0].aimtolerance = 0;
    w.aimRequest = 1;
    EXPECT_EQ(Units_AimWeapon(u, 0, 8, 0, 0, &w), 1);
}

// Three units show three kinds of wait: a turret still turning, a thread that has not run and a
// firing script in progress. No script tick runs during the repeated calls, so it is the calls
// that aimWait counts.
TEST_F(TargetingTest, AimWaitsForTurnsThenFiresStandingOrAimsAgainMoving)
{
    World();
    Unit *u = Spawn("AIMER", 1, 500, 500);
    ASSERT_NE(u->script, nullptr);
    u->heading = 0;
    WeaponState &w = u->weapons[0];
    ASSERT_EQ(Units_AimWeapon(u, 0, 3, 500, 400, &w), 0);
    RunScriptTick(u, 1);  // the thread now waits for the turret's turn
    int answer = 0;
    // More calls than AIM_WAIT_TICKS, with no script tick between them, so the turn cannot finish.
    // Collecting the answers with OR catches a 1 from any call, not just the last.
    for (int i = 0; i < 200; ++i) answer |= Units_AimWeapon(u, 0, 3, 500, 400, &w);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(w.aimWait, AIM_WAIT_TICKS);

    // A thread that never ran waits for nothing: after 120 calls a unit
    // standing still fires; a moving one aims again.
    Unit *v = Spawn("AIMER", 1, 700, 500);
    WeaponState &x = v->weapons[0];
    ASSERT_EQ(Units_AimWeapon(v, 0, 3, 700, 400, &x), 0);
    for (int i = 0; i < AIM_WAIT_TICKS; ++i) ASSERT_EQ(Units_AimWeapon(v, 0, 3, 700, 400, &x), 0) << i;
    EXPECT_EQ(Units_AimWeapon(v, 0, 3, 700, 400, &x), 1);
    v->speedPerTick = 1;
    EXPECT_EQ(Units_AimWeapon(v, 0, 3, 700, 400, &x), 0);
    EXPECT_EQ(x.aimTarget, -1);

    // A firing script still running keeps a standing unit's weapon waiting
    // (the aim thread, never run, waits for no turn).
    Unit *f = Spawn("AIMER", 1, 900, 500);
    f->heading = 0;
    WeaponState &y = f->weapons[0];
    ASSERT_EQ(Units_AimWeapon(f, 0, 3, 900, 400, &y), 0);
    // The thread is started but no tick runs it, so it stays in progress for all 130 calls, ten
    // more than the wait that released the unit before.
    ASSERT_GE(Qsb_StartScript(f->script, "FireWeapon1", nullptr, 0), 0);
    for (int i = 0; i < 130; ++i) EXPECT_EQ(Units_AimWeapon(f, 0, 3, 900, 400, &y), 0);
    EXPECT_EQ(y.aimWait, AIM_WAIT_TICKS);
}

// The thread runs AimWeapon, the name without a number, and one tick is enough because this script
// reports without a long turn. Where a script, a unit or a weapon state is missing the answer is
// 1, so firing is not held up.
TEST_F(TargetingTest, PlainAimScriptAndUnitsWithoutOne)
{
    World();
    Unit *p = Spawn("PLAINAIM", 1, 500, 500);
    ASSERT_NE(p->script, nullptr);
    p->heading = 0;
    WeaponState &w = p->weapons[0];
    EXPECT_EQ(Units_AimWeapon(p, 0, 4, 600, 500, &w), 0);
    ASSERT_LT(w.aimThread, QSB_THREADS);
    EXPECT_TRUE(Qsb_ThreadInScript(p->script, w.aimThread, "AimWeapon"));
    int32_t args[3] = {};
    for (int i = 0; i < 3; ++i) Qsb_GetThreadLocal(p->script, w.aimThread, i, &args[i]);
    EXPECT_EQ(args[0], 16384);  // (0 - a quarter turn) mod 65536, less half a turn
    EXPECT_EQ(args[1], 0);
    EXPECT_EQ(args[2], 0);
    RunScriptTick(p, 1);
    EXPECT_EQ(Units_AimWeapon(p, 0, 4, 600, 500, &w), 1);

    // Without a script the weapon fires at once.
    Unit *archer = Spawn("ARCHER", 1, 700, 500);
    EXPECT_EQ(archer->script, nullptr);
    EXPECT_EQ(Units_AimWeapon(archer, 0, 4, 600, 500, &archer->weapons[0]), 1);
    EXPECT_EQ(Units_AimWeapon(nullptr, 0, 4, 600, 500, &w), 1);
    EXPECT_EQ(Units_AimWeapon(p, 0, 4, 600, 500, nullptr), 1);
}

// No script tick runs in this test, so a started MoveRate thread stays in place and ThreadsIn
// counts how often the rate was sent.
TEST_F(TargetingTest, QueryWeaponAndMoveRate)
{
    World();
    Unit *u = Spawn("AIMER", 1, 500, 500);
    ASSERT_NE(u->script, nullptr);
    int32_t piece = -1;
    EXPECT_EQ(Units_QueryWeapon(u, 0, &piece), 1);
    EXPECT_EQ(piece, 2);
    piece = -1;
    EXPECT_EQ(Units_QueryWeapon(u, 1, &piece), 0);  // neither QueryWeapon2 nor QueryWeapon
    EXPECT_EQ(piece, -1);
    Unit *archer = Spawn("ARCHER", 1, 700, 500);
    EXPECT_EQ(Units_QueryWeapon(archer, 0, &piece), 0);

    const UnitDef *d = Units_GetDef(u->defIndex);
    u->activity = 1;
    u->speedPerTick = 0.5f;
    Units_SendMoveRate(u, d, 0);
    Units_SendMoveRate(u, d, 0);
    EXPECT_EQ(ThreadsIn(u, "MoveRate"), 1);
    EXPECT_EQ(u->moveRateBand, 1);
    u->speedPerTick = 0;
    Units_SendMoveRate(u, d, 1);  // the hint keeps it moving
    EXPECT_EQ(ThreadsIn(u, "MoveRate"), 1);
    Units_SendMoveRate(u, d, 0);
    EXPECT_EQ(ThreadsIn(u, "MoveRate"), 2);
    EXPECT_EQ(u->moveRateBand, 0);
    u->activity = 2;
    u->speedPerTick = 1;
    // Activity 2 outweighs both the speed and the hint: the band is 0 as before, so there is
    // nothing new to send.
    Units_SendMoveRate(u, d, 1);  // not moving while it fights
    EXPECT_EQ(ThreadsIn(u, "MoveRate"), 2);
}
