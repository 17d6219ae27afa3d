// Kit units for combat: weapons of every flight shape and special, a
// wandering weapon, death weapons, the three auras, the combat scripts
// (SweetSpot, AimWeapon1, FireWeapon1 releasing its shot through the value
// port, TargetCleared), corpse features with a dead chain, and a map with a
// sunken basin below the sea level.
#pragma once
#include <string>
#include <vector>

#include "datakit/features.h"
#include "datakit/trq.h"
#include "datakit/uvd.h"

enum class KitCombatWeapon {
    Straight,     // type "cannon": traced flat flight at 600
    Ballistic,    // type "ballistic", weaponvelocity 300
    Lob,          // the same with lobpreferred
    Dropped,      // subtype "dropped", gravityadjustment 2
    Guided,       // type "guided", turnrate 180
    Remote,       // type "remote": not traced
    Wandering,    // type "wandering": duration 2 s, variationtime 0.5 s, maxvariation 4
    MindControl,  // subtype "mindcontrol"
    Stone,        // type "line of sight", subtype "turntostone"
    Frozen,       // subtype "turntofrozen"
    Paralyzer,    // damagetype "paralyzer"
    Area,         // areaofeffect 96, edgeeffectiveness 0.25
    Bounce,       // groundbounce 1
    Lightning,    // type "line of sight", subtype "lightning": an instant beam, 10 mana a shot
};
// A weapon section: default damage 40 (none against "naval"), range 500,
// reload 1 s, aimtolerance 4000.
KitKvtNode KitCombat_Weapon(const std::string &section, const std::string &name, KitCombatWeapon kind);
// A death weapon (EXPLODEAS or SELFDESTRUCTAS): damage 60, area 128,
// edge 0.5; unitsonly when asked.
KitKvtNode KitCombat_DeathWeapon(const std::string &section, const std::string &name, bool unitsOnly = false);
// Adds an aura section ("AdjustArmor", "AdjustAttack" or "AdjustJoy").
void KitCombat_AddAura(KitUvd &uvd, const std::string &section, float adjustment, int radius, float edge,
                       bool affectsEnemy);
// A mobile ranged unit with the weapon as WEAPON1, hit points 300, the
// corpse "husk" (adjust 1, 0), footprint 2 x 3.
KitUvd KitCombat_Unit(const std::string &unitname, KitCombatWeapon weapon);

// Pieces base turret barrel light. "SweetSpot" answers the turret (1);
// "AimWeapon1" reports the weapon on target at once (port 22);
// "QueryWeapon1" answers the barrel; "FireWeapon1" sleeps 100 ms, then
// releases the shot (port 23 with its argument); "TargetCleared" answers the
// clearing through the same port.
std::string KitCombat_Script();

// "husk" -> "bones" -> "dust" (no dead chain), a 2 x 2 husk; "statue" and
// "icicle" for stone and frozen corpses.
std::vector<KitFeatureDef> KitCombat_CorpseFeatures();

// A flat map (height 40, sea level 30) with a basin of height 10 in the
// cells [x0, x1) x [z0, z1).
KitTrqDesc KitCombat_WaterMap(uint32_t w, uint32_t h, uint32_t x0, uint32_t x1, uint32_t z0, uint32_t z1);
