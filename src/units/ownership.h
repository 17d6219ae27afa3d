// Operations on many units at once or that rebuild a unit: taking a unit
// over for another player, removing a defeated player's units, killing a
// resigning player's units, re-creating script instances after a load, and
// the per-tick vethrite totals of the economy.
#pragma once

struct GameWorld;

// Respawns the unit for the new player (new slot and handle) keeping its
// damage, construction progress, attitude and percents; its cargo dies.
// The new slot, or -1 (bad slot, not alive, already the player's, or the
// spawn was refused: then the old unit stays with its footprint).
int Units_TransferOwnership(int unit, int newPlayer);
// Whether the unit may be taken over for the player (mind control and the
// capture order): alive, finished, another player's, mobile, no commander,
// and its def not cantbecaptured. 1 or 0.
int Units_MayBeTakenOver(int unit, int newPlayer);
// Removes every unit of player 1..8 but the spared slot (-1 none) at once,
// without deaths or corpses, and marks the seat eliminated.
void Units_EliminatePlayer(int player, int sparedSlot);
// Sets down every carried unit of the player (0: of every player), then
// kills each of the player's alive units in slot order; the number killed.
int Units_KillPlayerUnits(int player);
// After a save is loaded: a new script instance bound as at spawn, without
// running "Create". The running thread count, 0 without a script, -1 for a
// bad slot or def or a failed instance.
int Units_InitScript(int unit);
// Recounts the running threads of the unit's script after a load.
void Units_RecountScriptThreads(int unit);
// Storage and income bonuses of players 1..8 from their finished units.
void Units_UpdateVethriteTotals(GameWorld *world);
