// Weapon firing: one shot of a unit's weapon at a unit or at its goal
// point. Melee blows hit at once; ranged weapons launch a projectile, or
// resolve an instant hit or a stream along a traced line. The only chance
// in a shot, its spray, comes from a hash of handles and indices.
#pragma once
#include <cstdint>

struct Unit;
struct WeaponDef;

// A shot at the target slot; burst is the shot's number within its burst,
// runScript starts the weapon's FireWeapon script.
void Units_FireWeaponAt(Unit *unit, int slot, int weaponIndex, const WeaponDef *weapon, int target, int burst,
                        int runScript);
// A shot at the unit's goal point.
void Units_FireWeaponAtGround(Unit *unit, int slot, int weaponIndex, const WeaponDef *weapon, int runScript);
// The spray offset's hash of shooter and target handles, burst number and
// weapon index.
uint32_t Units_SprayHash(uint32_t shooter, uint32_t target, uint32_t burst, uint32_t weaponIndex);
