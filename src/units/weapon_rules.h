// The small weapon rules the targeting, firing and projectile code ask many
// times a tick: melee or not, reach, whether a weapon can affect a unit,
// whether a slot's weapon reaches a target, and the projectile kind a
// weapon shoots. Word comparisons fold only the ASCII letters.
#pragma once
#include <cstdint>

struct Unit;
struct UnitDef;
struct WeaponDef;

// Projectile kinds.
enum : int {
    PROJECTILE_KIND_OTHER = 0,
    PROJECTILE_KIND_ARROW = 1,
    PROJECTILE_KIND_EXPLOSIVE = 2,   // cannon or explosive
    PROJECTILE_KIND_MAGIC = 3,       // magic or energy
    PROJECTILE_KIND_REMOTE = 4,      // remote or wandering
};

// Melee weapons reach at most this far whatever their range says.
constexpr int32_t WEAPON_MELEE_REACH = 40;

// 1 when the whole type is the word "melee" in any case (0 for NULL).
int Units_WeaponIsMelee(const WeaponDef *weapon);
// range, at most 40 for melee; 0 for NULL.
int32_t Weapon_Range(const WeaponDef *weapon);
// 0 for melee or NULL, else minrange when above 0, else 0.
int32_t Weapon_MinRange(const WeaponDef *weapon);
// 1 when the weapon's name contains the word, both folded and taken up to
// 31 characters.
int Weapon_NameHas(const WeaponDef *weapon, const char *word);
// 1 when the weapon may affect the unit at all (air or ground, special
// effects against protected or unfinished units); 1 when either is NULL.
int Weapon_CanAffect(const WeaponDef *weapon, const Unit *target);
// 1 when the def's weapon in that slot (0..2) reaches the target: to the
// edge of an immobile target's footprint, and for melee against a mobile
// target whenever the two footprints touch.
int Units_WeaponSlotInRange(const Unit *unit, const UnitDef *def, int slot, const Unit *target);
// 0 for a unit that does not engage on its own (standing order 0) or has
// no weapons; else whether it may engage the target.
int Units_MayAutoEngage(const Unit *unit, const Unit *target);
// The projectile kind (PROJECTILE_KIND_*) from the weapon's words.
int Projectiles_KindFromName(const WeaponDef *weapon);
