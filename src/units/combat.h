// Weapon targets and firing: whether a unit may engage a target.
// Stand-in until the combat rules are built: engaging is the plain reach
// test of the unit's current weapon.
#pragma once

struct Unit;
struct UnitDef;

// 1 when the unit's current weapon (its weapon slot, or slot 0 when that is
// beyond the def's weapons) reaches the target.
int Units_CanEngage(const Unit *unit, const UnitDef *def, const Unit *target);

// Removes the unfinished frame a builder gave up on when nobody else works
// on it. Stand-in until the combat rules are built: nothing is removed.
void Units_RemoveAbandonedFrame(int frameSlot);
