// Stand-in until the simulation tick, combat, transport, targeting and
// construction are built: the least the unit actions need of them, under
// their real names. Each goes when its real one lands.
#pragma once
#include <cstdint>

struct Unit;
struct WeaponDef;

// ---- Simulation tick: death ----
// Starts the unit's death: hp 0, state dying, the cause noted.
void Units_Kill(int slot, int cause);

// ---- Combat ----
// 1 when the unit is a commander or carries one.
int Units_IsOrCarriesCommander(int slot);
// Ends the owner when its last commander is gone; the stand-in only counts
// the calls.
void Units_CheckMonarchElimination(int slot);
int UnitsStandIn_MonarchChecks();

// ---- Transport ----
// Removes every unit the transport carries, each counted lost for its owner.
void Transport_KillCargo(int transport);
// The transport takes the unit in at once.
void Transport_Attach(int cargo, int transport);

// ---- Targeting ----
int64_t Units_TargetDistanceSq(const Unit *unit, const Unit *target);
int32_t Weapon_Range(const WeaponDef *weapon);
int Units_WeaponInRange(const Unit *unit, const WeaponDef *weapon, const Unit *target);
int Weapon_CanAffect(const WeaponDef *weapon, const Unit *target);
int Units_IsGivenUpTarget(const Unit *unit, const Unit *candidate);
int Units_MayAutoEngage(const Unit *unit, const Unit *target);
// The vethrite the unit earns per second.
float Units_FeatureIncome(int slot);
