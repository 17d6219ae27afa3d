// Units leaving the table: removal at once, the bookkeeping every departing
// unit owes the mission and scenario, elimination of a player whose monarch
// falls, death weapons, the clearing of stale references when a slot is
// reused, and the corpse a dead unit leaves.
#pragma once

struct Unit;
struct UnitDef;

// The mission and scenario code lie above the units and register what they
// want to hear of a unit that leaves: the mission's death count (called only
// when the loaded mission has conditions) and the scenario's losses. NULL
// entries are skipped.
struct UnitsGoneHooks {
    void (*missionDeath)(const char *unitname, int owner);
    void (*scenarioLost)(int owner, int def);
};
void Units_SetGoneHooks(const UnitsGoneHooks *hooks);

// Frees the slot of a unit at once: no death counted, no corpse; a dying
// unit sets off its death weapon.
void Units_Remove(int slot);
void Units_NoteUnitGone(const Unit *unit);
int Units_IsOrCarriesMonarch(const Unit *unit, int slot);
// In a skirmish-style battle, removes every other unit of the fallen
// monarch's owner and marks the player eliminated.
void Units_CheckMonarchElimination(const Unit *unit, int slot);
// Sets off the death weapon the unit's request names, and clears it.
void Units_FireDeathWeapon(Unit *unit, int slot);
// Erases every reference other records hold to the slot before it is reused.
void Units_ForgetSlot(int slot);

// The corpse of the unit's corpse stage along its def's dead chain.
void Corpses_LeaveForDeath(const Unit *unit);
// Places one corpse feature of type f where the unit stands.
void Corpses_Leave(const Unit *unit, const UnitDef *def, int featureDef);
