// The combat rules of the unit step: cloaking and its mana, the choice of
// weapon by mana, reload and burst timers, whether the mission target still
// holds, a guard's reactions, how idle and chasing units pick and change
// targets, the approach to a target (ranges, melee charges, flanking) and
// the secondary weapons. Randomness comes from Rng_Below, in a fixed order.
#pragma once
#include <cstdint>

struct Unit;
struct UnitDef;
struct WeaponDef;

// Bits of Unit::meleeFlags: the charge bit, and the phase 0..7 in bits 3..5
// (for ranged weapons the same bits count retarget attempts).
constexpr uint8_t MELEE_CHARGING = 0x40;
constexpr int MELEE_PHASE_SHIFT = 3;
int Units_MeleePhase(const Unit *unit);
void Units_SetMeleePhase(Unit *unit, int phase);

// What the approach to a target decides (the flags of the movement hand-off).
struct UnitApproach {
    int result;        // 0 stand, 1 move, 2 engage, 3 work
    int32_t x, z;      // the point to go to
    uint8_t fire;      // fire while moving (attack-move)
    uint8_t air;       // the air attack steering took the approach
    uint8_t inPosition;  // in firing position
    uint8_t charge;    // charging toward the target
    uint8_t steered;   // the air steering set the heading itself
};

// The unit in the slot when it is alive (state 1), else NULL.
Unit *Units_AliveAt(int slot);
int64_t Units_PointDistSq(int64_t ax, int64_t az, int64_t bx, int64_t bz);

// The current weapon (Units_CurrentWeaponSlot of units/combat.h); NULL for
// a def without weapons.
const WeaponDef *Units_CurrentWeapon(const Unit *unit, const UnitDef *def);

// ---- Upkeep ----
void Units_UpkeepCloak(Unit *unit, const UnitDef *def);
// 1 when an enemy the owner may see stands within the def's
// mincloakdistance (80 for a def with a cloak cost that sets none).
int Units_EnemyNearForCloak(const Unit *unit, const UnitDef *def);
// Steps down from a weapon the unit cannot pay for; never up.
void Units_ChooseWeaponByMana(Unit *unit, const UnitDef *def);
// Reload and burst timers of every weapon, then its firing state machine.
void Units_TickWeaponTimers(Unit *unit, int slot, const UnitDef *def);

// ---- Mission rules ----
void Units_MissionCleanup(Unit *unit, int slot, const UnitDef *def);
void Units_GuardReactions(Unit *unit, int slot, const UnitDef *def);
void Units_RetargetTimer(Unit *unit, int slot, const UnitDef *def);
void Units_HuntIdle(Unit *unit, int slot, const UnitDef *def);
// An idle unit takes the nearest target within its engage radius, else
// hunts (Units_HuntIdle); both searches share one walk where they can.
void Units_AcquireOrHuntIdle(Unit *unit, int slot, const UnitDef *def);
void Units_FireSecondaryWeapons(Unit *unit, int slot, const UnitDef *def);

// ---- The approach to a live target T ----
void Units_ApproachTarget(Unit *unit, int slot, const UnitDef *def, int target, UnitApproach *out);

// A new automatic target when a better one is near: 1 when one was taken.
int Units_AutoRetarget(Unit *unit, const UnitDef *def, int chance);
// The distance a melee attacker closes to in a phase (at least 40).
int32_t Units_MeleeStandOff(const WeaponDef *weapon, int phase);
// Sets the unit's goal to a point on the target's flank.
void Units_PickFlankPoint(Unit *unit, const WeaponDef *weapon, const Unit *target);
// The next move of a melee attacker ready for it: 1 when it took a new
// target, else 0 (it may have set the charge bit or a flank goal).
int Units_StepMeleePhase(Unit *unit, const UnitDef *def, const Unit *target);
// Clears the charge bit; a phase 5 (charging to a flank) becomes 4.
void Units_EndCharge(Unit *unit);
// The candidate should replace the unit's current target.
int Units_IsBetterTarget(const Unit *unit, const UnitDef *def, int candidate);
// A candidate target within the radius: weighted at random for defs that
// fire at will at random, else the nearest (weapon 0 of the def).
int Units_FindCandidate(const Unit *unit, int slot, const UnitDef *def, int64_t radius);
