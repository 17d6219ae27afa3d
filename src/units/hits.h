// Hits and reactions to attack: how much damage a hit does, paralysis,
// turning to stone or ice, how a hit unit and its friends react, and the
// local player's alarm sounds.
#pragma once
#include <cstdint>

struct GameWorld;
struct Projectile;
struct Unit;

// The damage a hit of base damage c does: attack and armour percentages,
// veterancy, auras and the power codes. Attacker slot -1 for none.
int32_t Units_ComputeDamage(int attackerSlot, const Unit *victim, int32_t baseDamage);
// Takes the damage from the victim's hit points (negative damage heals, up
// to its maximum); the caller decides about death.
void Units_ApplyDamage(Unit *victim, int attackerSlot, int attackerOwner, int32_t baseDamage);
void Units_ApplyParalysis(Unit *victim, int attackerSlot, int attackerOwner, int32_t baseDamage);
// A stone or ice shot's chance on the victim slot (strength in percent).
void Units_TryPetrify(const Projectile *p, int victimSlot, int strength);
void Units_OnDamaged(Unit *victim, int attackerSlot);
void Units_ConsiderAttacker(Unit *unit, int attackerSlot);
void Units_CallAirDefence(Unit *victim, int attackerSlot);
void Units_PlayAlarm(const Unit *victim, int attackerSlot);
int32_t Units_ScreenBaseY(GameWorld *world, const Unit *unit);

// The alarms run on a wall clock, not the simulation's; tests hand over
// their own (milliseconds). NULL restores the system clock.
using UnitsAlarmClockFn = uint64_t (*)();
void Units_SetAlarmClock(UnitsAlarmClockFn fn);  // for tests
// Both alarm times back to 0.
void Units_ResetAlarms();  // for tests
// The wall times before which no monarch or side alarm sounds.
void Units_GetAlarmTimes(uint64_t *outMonarch, uint64_t *outSide);  // for tests

// Why the unit being killed dies while Units_Kill runs (14 stone, 15 ice).
constexpr int32_t DEATH_CAUSE_STONE = 14;
constexpr int32_t DEATH_CAUSE_FROZEN = 15;
