// The 16-unit occupancy grid of a battle.
// Stand-in until the occupancy module is built: only the teardown call.
#pragma once

struct GameWorld;

// Frees the occupancy cells and zeroes the grid's width and height.
void Occupancy_Free(GameWorld *world);
