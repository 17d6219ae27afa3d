// Weapon targets and firing: whether a unit may engage a target.
// Stand-in until the combat rules are built: engaging is the plain reach
// test of the unit's current weapon.
#pragma once

struct Unit;
struct UnitDef;

// 1 when the unit's current weapon (its weapon slot, or slot 0 when that is
// beyond the def's weapons) reaches the target.
int Units_CanEngage(const Unit *unit, const UnitDef *def, const Unit *target);
// A ranged unit whose shot was blocked repositions: the next step of its
// melee phases against its current target (Units_StepMeleePhase of
// units/combat_upkeep.h). 1 when it took a new target.
int Units_TryRepositionForShot(Unit *unit, int slot, const UnitDef *def);
// The unit's weapon slot when its def has that weapon, else 0.
int Units_CurrentWeaponSlot(const Unit *unit, const UnitDef *def);

// Removes the unfinished frame a builder gave up on when nobody else works
// on it. Stand-in until the combat rules are built: nothing is removed.
void Units_RemoveAbandonedFrame(int frameSlot);
