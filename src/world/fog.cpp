// Stand-in until the fog module is built.
#include "world/fog.h"
#include "core/mem.h"
#include "world/world.h"

static int g_FogRevealAll = 0;
static int g_FogLocalSeat = 1;

void Fog_Free(GameWorld *world)
{
    if (!world) return;
    for (int s = 0; s < 9; ++s) {
        Mem_FreeIfSet(world->fogMaps[s]);
        world->fogMaps[s] = nullptr;
    }
    Mem_FreeIfSet(world->viewerFogMap);
    world->viewerFogMap = nullptr;
    Mem_FreeIfSet(world->fogScratch);
    world->fogScratch = nullptr;
    world->fogWidth = world->fogHeight = world->fogCellSize = 0;
}

void Fog_SetRevealAll(int flag) { g_FogRevealAll = flag != 0; }
int Fog_GetRevealAll() { return g_FogRevealAll; }

void Fog_SetLocalSeat(int seat)
{
    if (seat >= 1 && seat <= 8) g_FogLocalSeat = seat;
}
int Fog_GetLocalSeat() { return g_FogLocalSeat; }

int Fog_IsVisibleToViewer(GameWorld *world, int x, int z)
{
    if (!world) return 0;
    if (!world->lineup.lineOfSight || g_FogRevealAll) return 1;
    return 0;
}

static FogFeatureQuery g_FeatureQuery;

int Fog_IsFeatureShown(GameWorld *world, int needsSight, int x, int z)
{
    g_FeatureQuery.calls++;
    g_FeatureQuery.needsSight = needsSight;
    g_FeatureQuery.x = x;
    g_FeatureQuery.z = z;
    return Fog_IsVisibleToViewer(world, x, z);
}

const FogFeatureQuery *FogStandIn_LastFeatureQuery() { return &g_FeatureQuery; }
