// Kill credit: before another player's fire kills a unit, the killer gains
// experience and a kill, its player statistics, scenario counts and the
// victim's bounty; cargo dying inside the victim is credited too. Also the
// computer player's attack that keeps the rest of the attacker's mission.
#pragma once

// The scenario rules lie above the units and register what they want to
// hear; NULL unregisters. (The computer player hears of the hit through
// units/ai_hooks.h.)
using UnitsGainHookFn = void (*)(int player, int def);
void Units_SetScenarioGainHook(UnitsGainHookFn fn);  // Scenario_NoteUnitGained

// Credits player 1..8 (and the unit in the killer slot when it is alive and
// the player's) with the victim and everything it carries.
void Units_CreditKill(int killerSlot, int player, int victim);
// The credit for one victim; killer -1 for none.
void Units_CreditKillOne(int killer, int player, int victim);
// Attack mission without resetting the rest of the attacker's state:
// live distinct enemies only, and not a cloaked target when refuseCloaked.
void Units_AttackNoReset(int attacker, int target, int refuseCloaked);
