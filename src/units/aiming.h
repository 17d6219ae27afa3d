// The small services that the firing code and the projectiles share: the
// height a shot aims at on a unit, the lead given to a moving target, the
// start of a weapon's FireWeapon script, the trigger sound, and the memory
// of shots that keep ending short, which makes a unit give its target up.
#pragma once
#include <cstdint>

struct GameWorld;
struct Unit;
struct WeaponDef;

// The height a shot aims at: the target's "SweetSpot" piece, else half its
// model's top above its base; for a slot outside the table the ground (or
// the sea) at the point.
float Units_GetSweetSpot(GameWorld *world, int x, int z, int targetSlot);
// Moves the aim point ahead of a moving target by what it covers in 80 %
// of the flight time. Speed per second.
void Units_LeadTarget(GameWorld *world, const Unit *shooter, const Unit *target, int targetSlot, float shotSpeed,
                      int32_t *aimX, int32_t *aimZ);
// Starts "FireWeapon<k + 1>", else "FireWeapon", with the argument k.
void Units_StartFireScript(Unit *unit, int weaponIndex);
void Projectiles_PlayFireSound(const Unit *unit, const WeaponDef *weapon);
// After a traced shot met something (result codes of Shot_TracePath):
// counts shots ending short of the target and gives the target up after
// too many.
void Units_NoteBlockedShot(int shooterSlot, int targetSlot, int result, int metUnit, int originX, int originZ,
                           int targetX, int targetZ, int endX, int endZ);
