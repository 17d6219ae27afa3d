// Kill credit: before another player's fire kills a unit, the killer gains
// experience and a kill, its player statistics, scenario counts and the
// victim's bounty; cargo dying inside the victim is credited too. Also the
// computer player's attack that keeps the rest of the attacker's mission.
#pragma once

// The scenario rules and the computer player lie above the units and
// register what they want to hear; NULL unregisters.
using UnitsGainHookFn = void (*)(int player, int def);
using UnitsDamagedHookFn = void (*)(int victimSlot, int attackerSlot);
void Units_SetScenarioGainHook(UnitsGainHookFn fn);  // Scenario_NoteUnitGained
void Units_SetAiDamagedHook(UnitsDamagedHookFn fn);  // AI_OnUnitDamaged

// Credits player 1..8 (and the unit in the killer slot when it is alive and
// the player's) with the victim and everything it carries.
void Units_CreditKill(int killerSlot, int player, int victim);
// The credit for one victim; killer -1 for none.
void Units_CreditKillOne(int killer, int player, int victim);
// Attack mission without resetting the rest of the attacker's state:
// live distinct enemies only, and not a cloaked target when refuseCloaked.
void Units_AttackNoReset(int attacker, int target, int refuseCloaked);
