// Weapon targets and firing: the opportunity and secondary targets kept
// valid every tick, whether a unit may engage or chase, the maneuver leash,
// one firing attempt of a weapon and the release of script-fired shots.
#pragma once
#include <cstdint>

struct Unit;
struct UnitDef;
struct WeaponDef;
struct WeaponState;

// Script shot states (WeaponState::aimState).
enum : uint8_t {
    SCRIPT_SHOT_IDLE = 0,
    SCRIPT_SHOT_REQUESTED = 1,
    SCRIPT_SHOT_RELEASED = 2,
    SCRIPT_SHOT_CLEARED = 3,
};
// WeaponState::scriptTarget of a shot at the ground (the goal point).
constexpr int16_t SCRIPT_TARGET_GROUND = -2;

// The current weapon: the unit's weapon slot when the def has it, else 0.
int Units_CurrentWeaponSlot(const Unit *unit, const UnitDef *def);

int Units_GetOpportunityTarget(const Unit *unit);
int Units_GetCurrentTarget(const Unit *unit);
int Units_GetWeaponTarget(const Unit *unit, const UnitDef *def, int weaponSlot);
void Units_UpdateOpportunityTarget(Unit *unit, int slot, const UnitDef *def);
void Units_UpdateSecondaryTargets(Unit *unit, int slot, const UnitDef *def);

int Units_CanEngage(const Unit *unit, const UnitDef *def, const Unit *target);
int Units_MayChaseTarget(const Unit *unit, const UnitDef *def);
int Units_LeashAllows(const Unit *unit, const UnitDef *def, const Unit *target);
void Units_AnchorLeash(Unit *unit, const UnitDef *def);

// One firing attempt of weapon k at the target slot (or the goal point).
void Units_TryFireWeapon(Unit *unit, int slot, const UnitDef *def, int weaponSlot, int target, int atGround);
void Units_FireCurrentWeapon(Unit *unit, int slot, const UnitDef *def);
// Fires a shot the script released, or clears a request whose target went.
void Units_FireScriptShot(Unit *unit, int slot, int weaponSlot, const UnitDef *def, WeaponState *state);

// Removes the unfinished frame a builder gave up on when nobody else works
// on it (a plain removal, no death).
void Units_RemoveAbandonedFrame(int frameSlot);

// A ranged unit whose shot was blocked repositions: the next step of its
// melee phases against its current target (Units_StepMeleePhase of
// units/combat_upkeep.h). 1 when it took a new target.
int Units_TryRepositionForShot(Unit *unit, int slot, const UnitDef *def);
