// The unit table of the battle.
// Stand-in until the units module is built: its reset and the local player.
#pragma once
#include <cstdint>

// Clears all per-battle unit state: units, script instances, projectiles,
// particles and the handle map.
void Units_Reset();
// 1..8; the setter ignores values outside 1..8.
int Units_GetLocalPlayer();
void Units_SetLocalPlayer(int player);

// The handle of a used slot, else 0 (the stand-in table has no used slots).
uint32_t Units_GetHandle(int slot);
// The slot that holds a handle, or -1.
int Units_FindByHandle(uint32_t handle);
