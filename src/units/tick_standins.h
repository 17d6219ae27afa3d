// Stand-in until the combat services are built: what the unit tick needs of
// weapon targets and firing, hits, auras and healing, death weapons and
// corpses, and the projectile tick, under their real names.
#pragma once
#include <cstdint>

struct GameWorld;
struct Unit;
struct UnitDef;
struct WeaponState;

// ---- Weapon targets and firing ----
void Units_UpdateOpportunityTarget(Unit *unit, int slot, const UnitDef *def);
void Units_UpdateSecondaryTargets(Unit *unit, int slot, const UnitDef *def);
int Units_LeashAllows(const Unit *unit, const UnitDef *def, const Unit *target);
void Units_TryFireWeapon(Unit *unit, int slot, const UnitDef *def, int weaponSlot, int target, int atGround);
void Units_FireCurrentWeapon(Unit *unit, int slot, const UnitDef *def);
void Units_FireScriptShot(Unit *unit, int slot, int weaponSlot, const UnitDef *def, WeaponState *state);

// ---- Hits ----
void Units_ApplyDamage(Unit *victim, int attackerSlot, int attackerOwner, int damage);
void Units_ApplyParalysis(Unit *victim, int attackerSlot, int attackerOwner, int damage);
void Units_PlayAlarm(Unit *victim, int attackerSlot);
void Units_OnDamaged(Unit *victim, int attackerSlot);

// ---- Auras, healing, abandoned frames ----
void Units_ApplyAuras();
void Units_SelfHeal(Unit *unit, const UnitDef *def);
void Units_TrackBuildTargets();

// ---- Death weapons and corpses ----
void Units_FireDeathWeapon(Unit *unit, int slot);
void Corpses_Leave(Unit *unit, const UnitDef *def, int feature);
// The corpse of the unit's corpse level: the def's corpse, one step along
// the dead chain per level above 1, none as soon as a stage is missing.
void Corpses_LeaveForDeath(Unit *unit);
void Units_NoteUnitGone(Unit *unit);

// ---- Projectiles ----
// The list of alive fliers the shot tracing reads, rebuilt once a tick.
void Units_RebuildFlyerList();
void Projectiles_Tick();
float Units_GetSweetSpot(GameWorld *world, int x, int z, int target);
