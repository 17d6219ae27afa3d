// Stand-in until the terrain module is built. Nothing creates a grid yet,
// so there is never one to free.
#include "world/terrain.h"
#include "world/trace.h"

void Terrain_FreeChunks(TerrainGrid *grid, AppContext *app)
{
    (void)grid;
    (void)app;
    WorldTrace_Note("Terrain_FreeChunks");
}
