// Targeting queries: how far a target is, whether a weapon reaches and may
// attack it, which enemy a unit should shoot at next, and how often it may
// look. Hostility and sight are the rules of units/hostility.h.
//
// Everything here runs inside the simulation tick and is a query without
// side effects, except the weighted choice, which draws from the battle's
// generator in a fixed order.
#pragma once
#include <cstdint>

struct Unit;
struct UnitDef;
struct WeaponDef;

// Both searches keep at most this many weighted candidates and draws.
constexpr int TARGET_WEIGHTED_MAX = 256;
constexpr int TARGET_WEIGHTED_DRAWS = 50;

// Squared distance to the target: to the edge of an immobile target's
// footprint (0 inside), else centre to centre.
int64_t Units_TargetDistanceSq(const Unit *unit, const Unit *target);
// 1 when the weapon reaches the target: within range (40 for melee) and not
// inside a ranged weapon's minimum range. 0 without a weapon.
int Units_WeaponInRange(const Unit *unit, const WeaponDef *weapon, const Unit *target);
// 1 when the def's weapon in that slot may attack the target: an alive
// enemy that is no neutral mission seat, suited to the weapon, not immune
// to a paralyser, not cloaked, and damaged by the weapon.
int Units_WeaponCanAttack(const Unit *unit, const UnitDef *def, int slot, const Unit *target);
// 1 while the unit holds the candidate as given up and neither has moved
// more than 32 units since.
int Units_IsGivenUpTarget(const Unit *unit, const Unit *candidate);

// The nearest enemy within the radius (strictly nearer than the radius),
// found by walking the grid cells; with a weapon, only what it can hurt and
// reach. Ties keep the one met first. Slot or -1.
int Units_FindNearestTarget(const Unit *unit, int slot, int64_t radius, const WeaponDef *weapon);
// Two such searches from one unit in one walk of the grid: each answer is
// the one Units_FindNearestTarget gives alone.
void Units_FindNearestTargets(const Unit *unit, int slot, int64_t radius1, const WeaponDef *weapon1,
                              int64_t radius2, const WeaponDef *weapon2, int *out1, int *out2);
// A weighted random choice among the enemies within the radius (inclusive):
// cheap damage, a short turn and being in reach make a candidate likelier.
// Slot or -1; -1 without a weapon.
int Units_PickTargetWeighted(const Unit *unit, int slot, int64_t radius, const WeaponDef *weapon);
// The search of the def's weapon in that slot: weighted for defs that fire
// at will at random, else the nearest.
int Units_SearchTarget(const Unit *unit, int slot, const UnitDef *def, int weaponSlot);
// 1 on the ticks this unit may search: every second tick for a player with
// few units, less often as the army grows.
int Units_TargetScanDue(const Unit *unit);
// How far the unit looks for something to engage: holding its ground,
// weapon 0's range, or with a blade far enough for any mobile foe whose
// footprint touches; else the farther of that range and its sight.
int64_t Units_EngageRadius(const Unit *unit, const UnitDef *def);
// 1 when the unit attacks or patrols against an enemy target slot.
int Units_IsAttackingEnemy(const Unit *unit);
// 1 when the unit may choose its own next target.
int Units_MayAutoRetarget(const Unit *unit);
// 1 when 1 <= p <= 8 and the setup seat p is played by a person.
int Players_IsHuman(int p);

// An angle in radians as 16-bit turn units (65536 a turn), computed in
// single precision and held to the 32-bit range (0 for NaN): headings may
// come from scripts and saves.
int32_t Units_AngleUnits(float radians);

// Alive, finished units per owner 0..8, recounted at the start of every
// unit step.
void Units_RecountByPlayer();
int32_t Units_GetCountByPlayer(int player);  // for tests
