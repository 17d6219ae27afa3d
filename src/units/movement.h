// Unit movement: route state, water and road tests, builder menus and the
// rotated spawn of structures.
// Stand-in until the movement module is built.
#pragma once
#include <cstdint>

struct Unit;

// Forgets the route being followed, so that the next move asks for a new one.
void Units_ResetRouteState(Unit *unit);
// 1 when water stands above the ground under the unit.
int Units_IsInWater(const Unit *unit);
int Units_IsOnRoad(const Unit *unit);
// Spawns with a build rotation (only a structure that may rotate keeps it).
int Units_SpawnRotated(int def, int player, unsigned colour, int x, int z, int rotation);
// What the def can build: count written to out (at most max).
int Units_GetBuildables(int def, int32_t *out, int max, int menu);
