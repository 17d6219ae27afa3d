// Removal, slot reuse, elimination, death weapons and corpses.
#include <gtest/gtest.h>

#include "combat_fixture.h"
#include "units/death.h"
#include "units/orders.h"
#include "units/selection.h"
#include "units/construction.h"

namespace {

// Checks what happens when a unit leaves its slot: other records drop their references to it, its
// death weapon may fire, its player may be eliminated and a corpse may stay behind. Most tests set
// the unit's fields directly and then call one step, such as Units_ForgetSlot, Units_Remove or
// Units_FireDeathWeapon, instead of running a whole death. A removed slot stays readable, and both
// the checks and the corpse code rely on that. Tests that loop over rules or weapons reset the
// units and build a new world for each case.
class Removal : public CombatTest {};

TEST_F(Removal, ForgettingASlotClearsEveryReferenceToIt)
{
    World();
    const int v = Spawn("SHOOTER", 2, 500, 500);
    // One way for a unit to refer to slot v: set plants the reference and cleared tells whether it
    // is gone. The lambdas capture nothing, so they convert to plain function pointers.
    struct Ref {
        const char *name;
        void (*set)(Unit &, int v);
        bool (*cleared)(const Unit &, int v);
    };
    const Ref refs[] = {
        {"attack target", [](Unit &u, int v) { u.targetSlot = int16_t(v), u.missionKind = MISSION_ATTACK; },
         [](const Unit &u, int) { return u.targetSlot == -1 && u.missionKind == MISSION_NONE; }},
        {"guard target", [](Unit &u, int v) { u.targetSlot = int16_t(v), u.missionKind = MISSION_GUARD; },
         [](const Unit &u, int) { return u.targetSlot == -1 && u.missionKind == MISSION_NONE; }},
        {"move keeps its mission", [](Unit &u, int v) { u.targetSlot = int16_t(v), u.missionKind = MISSION_MOVE; },
         [](const Unit &u, int) { return u.targetSlot == -1 && u.missionKind == MISSION_MOVE; }},
        {"build target", [](Unit &u, int v) { u.buildTargetSlot = int16_t(v); },
         [](const Unit &u, int) { return u.buildTargetSlot == -1; }},
        {"carrier", [](Unit &u, int v) { u.carrierSlot = int16_t(v); },
         [](const Unit &u, int) { return u.carrierSlot == -1; }},
        {"current pickup", [](Unit &u, int v) { u.transportSlot = int16_t(v); },
         [](const Unit &u, int) { return u.transportSlot == -1; }},
        {"pickup list",
         [](Unit &u, int v) {
             // The forgotten slot sits between two others, so the list must close the gap and keep
             // its order: 7, v, 9 becomes 7, 9.
             u.loadList[0] = 7, u.loadList[1] = int16_t(v), u.loadList[2] = 9;
             u.loadListCount = 3;
         },
         [](const Unit &u, int) { return u.loadListCount == 2 && u.loadList[0] == 7 && u.loadList[1] == 9; }},
        {"weapon targets",
         [](Unit &u, int v) {
             u.weapons[1].burstTarget = u.weapons[1].aimTarget = u.weapons[2].scriptTarget = int16_t(v);
         },
         [](const Unit &u, int) {
             return u.weapons[1].burstTarget == -1 && u.weapons[1].aimTarget == -1 && u.weapons[2].scriptTarget == -1;
         }},
    };
    for (const Ref &r : refs) {
        const int holder = Spawn("SHOOTER", 1, 200, 200);
        r.set(U(holder), v);
        // Forgetting only clears references and does not free v itself, so the same victim serves
        // all the cases.
        Units_ForgetSlot(v);
        EXPECT_TRUE(r.cleared(U(holder), v)) << r.name;
        Units_Remove(holder);
    }
    // Projectiles aimed at or fired by the old occupant.
    const int shot = Projectiles_Spawn(100, 100, 0, 0, 60.0f, 1, 0, 0, nullptr, 0, int16_t(v), v, 2, 2);
    Units_ForgetSlot(v);
    const Projectile &p = Projectiles_GetTable()->slots[shot];
    EXPECT_EQ(p.target, -1);
    EXPECT_EQ(p.shooter, -1);
    EXPECT_EQ(p.targetX, 500);
    EXPECT_EQ(p.targetZ, 500);
    // The victim belongs to player 2, so that player is made local before selecting it and storing
    // the group. The setting is put back to 1 at the end.
    Units_SetLocalPlayer(2);
    Units_SelectOne(v);
    Units_StoreGroup(3);
    Units_ForgetSlot(v);
    // Starting at -1 shows that the zeros were really written by the calls.
    int n = -1, g = -1;
    Units_GetSelection(&n);
    Units_GetGroup(3, &g);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(g, 0);
    Units_SetLocalPlayer(1);
}

TEST_F(Removal, RemovingACarriedUnitSetsOffNothing)
{
    World();
    const int t = Spawn("SHOOTER", 1, 400, 400), c = Spawn("BOMB", 1, 400, 400);
    U(c).state = UNIT_CARRIED;
    U(c).carrierSlot = int16_t(t);
    // The bomb has a death weapon pending and the victim stands 20 units away. The same request
    // hurts a victim at 30 units in the DeathWeapons test, so unchanged hit points mean that
    // removal dropped the request without firing it.
    U(c).deathWeaponRequest = 1;
    const int near = Spawn("VICTIM", 1, 420, 400);
    const int hp = U(near).hp;
    Units_Remove(c);
    EXPECT_EQ(U(c).state, UNIT_FREE);
    EXPECT_EQ(U(c).carrierSlot, -1);
    EXPECT_EQ(U(c).deathWeaponRequest, 0);
    EXPECT_EQ(U(near).hp, hp);
}

TEST_F(Removal, DeathWeapons)
{
    struct Case {
        const char *def;
        // 1 asks for the weapon of a normal death, 2 for the self-destruct weapon and 0 for none.
        int request;
        bool explodes;
    };
    const Case cases[] = {
        {"BOMB", 1, true},     // EXPLODEAS
        {"BOMB", 2, true},     // SELFDESTRUCTAS
        {"SAPPER", 2, true},   // self-destruct without EXPLODEAS
        {"SAPPER", 1, false},  // a normal death of it does nothing
        {"SHOOTER", 1, false},
        {"BOMB", 0, false},
    };
    for (const Case &c : cases) {
        Units_Reset();
        World();
        const int b = Spawn(c.def, 1, 400, 400), near = Spawn("VICTIM", 2, 430, 400);
        const int hp = U(near).hp;
        U(b).deathWeaponRequest = uint8_t(c.request);
        Units_FireDeathWeapon(&U(b), b);
        // The request is cleared even when the unit has no weapon for it, so it cannot fire later.
        EXPECT_EQ(U(b).deathWeaponRequest, 0);
        EXPECT_EQ(U(near).hp < hp, c.explodes) << c.def << " " << c.request;
    }
}

TEST_F(Removal, AUnitsOnlyDeathWeaponSparesTreesUnlessTheRulesSayOtherwise)
{
    for (int rules = 0; rules < 2; ++rules) {
        Units_Reset();
        World();
        g_World->lineup.battlefieldRules = rules;
        FeatureDef tree = KitDef("tree");
        tree.damage = 1000;
        tree.height = 20;
        const int def = KitAddFeatureDef(tree);
        // Cells are 16 units wide and the 8 adds half a cell, which puts the tree at 424, 408,
        // close beside the sapper at 400, 400.
        const int f = Features_Place(g_World, def, 26, 25, 26 * 16 + 8, 25 * 16 + 8, 0, 0, 0);
        ASSERT_GE(f, 0);
        const int s = Spawn("SAPPER", 1, 400, 400);
        // The sapper has only a self-destruct weapon, so request 1 would explode nothing and prove
        // nothing here.
        U(s).deathWeaponRequest = 2;
        Units_FireDeathWeapon(&U(s), s);
        EXPECT_EQ(g_World->features[f].damageTaken > 0, rules == 1) << rules;
    }
}

TEST_F(Removal, MonarchDeathEliminatesOnlyInASkirmish)
{
    struct Case {
        const char *name;
        int noMonarchDeath, conditions;
        bool eliminated;
    };
    // Elimination needs both values at zero: the rule that spares the player is off and the
    // mission has no conditions of its own.
    const Case cases[] = {{"skirmish", 0, 0, true}, {"rule off", 1, 0, false}, {"mission", 0, 1, false}};
    for (const Case &c : cases) {
        Units_Reset();
        World();
        g_World->lineup.noMonarchDeath = c.noMonarchDeath;
        g_World->mission.conditionCount = c.conditions;
        const int king = Spawn("KING", 1, 200, 200), a = Spawn("SHOOTER", 1, 300, 300), b = Spawn("SHOOTER", 2, 400, 400);
        U(king).hp = 0;
        Units_Kill(&U(king), king, 1);
        // The player's other unit must already be free when Units_Kill returns, with no tick run
        // in between, while the other player's unit lives on.
        EXPECT_EQ(U(a).state == UNIT_FREE, c.eliminated) << c.name;
        EXPECT_EQ(g_World->seatTallies[1].defeated != 0, c.eliminated) << c.name;
        EXPECT_EQ(U(b).state, UNIT_ALIVE) << c.name;
        // The count was raised without adding a condition behind it, so it is put back before
        // other code can walk the list.
        g_World->mission.conditionCount = 0;
    }
}

TEST_F(Removal, CorpsesFollowTheDeadChainAndTheRotation)
{
    World();
    struct Case {
        int stage;
        uint8_t rotation;
        const char *feature;  // nullptr: none
        int cellX, cellZ;
    };
    // Each stage goes one step further down the chain of features; stage 0 leaves nothing and
    // stage 4 runs past its end. A cellX of 0 means the position is not checked.
    const Case cases[] = {
        {0, 0, nullptr, 0, 0},   {1, 0, "husk", 25, 23},  {2, 0, "bones", 0, 0},
        {3, 0, "dust", 0, 0},    {4, 0, nullptr, 0, 0},   {1, 1, "husk", 24, 25},
    };
    for (const Case &c : cases) {
        const int before = g_World->featureCount;
        const int s = Spawn("SHOOTER", 1, 400, 400);
        U(s).corpseLevel = uint8_t(c.stage);
        U(s).rotation = c.rotation;
        U(s).heading = 1.5707964f;
        // The corpse is made after the removal, so position, rotation, heading and corpse level
        // are read from a slot that is already free.
        Units_Remove(s);
        Corpses_LeaveForDeath(&U(s));
        if (!c.feature) {
            EXPECT_EQ(g_World->featureCount, before) << c.stage;
            continue;
        }
        ASSERT_EQ(g_World->featureCount, before + 1) << c.stage;
        // A new feature is expected at the end of the array, so the old count is its index.
        const FeatureInstance &f = g_World->features[before];
        EXPECT_EQ(f.definition, Features_FindDef(c.feature)) << c.stage;
        if (c.cellX) {
            EXPECT_EQ(f.cellX, c.cellX) << int(c.rotation);
            EXPECT_EQ(f.cellZ, c.cellZ) << int(c.rotation);
        }
        EXPECT_EQ(f.angles[0], 16383) << c.stage;  // a quarter turn in single precision falls short
        // Takes the corpse away again, so the next case, which dies on the same spot, finds the
        // ground empty.
        Features_Remove(g_World, before);
    }
}

}  // namespace
