// The unit table of the battle.
// Stand-in until the units module is built: its reset and the local player.
#pragma once

// Clears all per-battle unit state: units, script instances, projectiles,
// particles and the handle map.
void Units_Reset();
// 1..8; the setter ignores values outside 1..8.
int Units_GetLocalPlayer();
void Units_SetLocalPlayer(int player);
