// The terrain grid of a battle: per 32-unit block its chunk image and tile.
// Stand-in until the terrain module is built: only the record and teardown.
#pragma once
#include <cstdint>

struct AppContext;

struct TerrainGrid;

// Destroys every chunk texture and frees the grid; NULL is ignored.
void Terrain_FreeChunks(TerrainGrid *grid, AppContext *app);
