// Kit units for targeting, radar and footprints: a radar tower, a jammer
// that can be switched off, a gate, a structure whose yardmap uses every
// letter, a sacred site feature with a yield, weapons of every kind the
// weapon rules tell apart, and the weapon scripts (aiming, querying, walk,
// move rate) assembled from qsbasm.
#pragma once
#include <string>

#include "datakit/features.h"
#include "datakit/uvd.h"

// Structures (bmcode 0, maxvelocity 0) of the given footprint.
KitUvd KitTarget_RadarTower(const std::string &unitname, const std::string &side, int radarDistance = 600);
// onoffable, radardistancejam jamDistance.
KitUvd KitTarget_Jammer(const std::string &unitname, const std::string &side, int jamDistance = 300);
// A 4 x 2 gate: its cells block while closed ("c"), nothing while open.
KitUvd KitTarget_Gate(const std::string &unitname, const std::string &side);
// A 5 x 2 structure with the yardmap ". y Y o w f S O c C".
KitUvd KitTarget_EveryLetter(const std::string &unitname, const std::string &side);
// A structure bound to a sacred site: footprint w x h, yardmap all "S".
KitUvd KitTarget_SacredBuilding(const std::string &unitname, const std::string &side, int w, int h,
                                const std::string &yardmap);

enum class KitTargetWeapon {
    MeleeWord,     // type "Melee", range 100, minrange 20
    MeleePrefix,   // type "melee2": a ranged weapon, minrange 20
    ToAir,         // toairweapon 1
    NoAir,         // noairweapon 1
    MindControl,   // subtype "mindcontrol", special 1
    TurnToStone,   // type "line of sight", subtype "turntostone", special 2
    TurnToFrozen,  // subtype "turntofrozen", special 3
    Paralyzer,     // damagetype "paralyzer"
    Plain,         // a ballistic weapon, range 300
};
// A weapon section of that kind: default damage 100, none against "naval",
// aimtolerance 2000.
KitKvtNode KitTarget_Weapon(const std::string &section, const std::string &name, KitTargetWeapon kind);

// Pieces base turret barrel light (KitQ3m_UnitModel). "AimWeapon1" turns
// the turret to the heading argument, waits for the turn and reports the
// weapon on target (port 22); "AimWeapon" reports at once; "QueryWeapon1"
// answers the barrel (2); "FireWeapon1" and "MoveRate" sleep a second;
// "walk" loops.
std::string KitTarget_WeaponScript();
// The same without "AimWeapon1" and "QueryWeapon1".
std::string KitTarget_PlainAimScript();

// A sacred site feature of w x h cells whose sacredsite value is the yield.
KitFeatureDef KitTarget_SacredSite(const std::string &name, float yield, int w, int h);
