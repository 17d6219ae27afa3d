// Stand-in until the terrain module is built. Nothing creates a grid yet,
// so there is never one to free.
#include "world/terrain.h"

void Terrain_FreeChunks(TerrainGrid *grid, AppContext *app)
{
    (void)grid;
    (void)app;
}
