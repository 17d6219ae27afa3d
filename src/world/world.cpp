#include "world/world.h"

#include <cstring>

#include "ai/ai.h"
#include "battle/mission.h"
#include "battle/orders.h"
#include "battle/scenario.h"
#include "core/mem.h"
#include "core/rng.h"
#include "core/text.h"
#include "net/lockstep.h"
#include "render/minimap.h"
#include "render/tex_atlas.h"
#include "units/obj3d.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/occupancy.h"
#include "world/route_layers.h"
#include "world/terrain.h"

GameWorld *g_World = nullptr;
int32_t g_WorldRestoring = 0;

// Steps 4 to 20 of the teardown: every neighbour in the fixed order, then
// the block itself.
static void World_TearDown(AppContext *app)
{
    GameWorld *w = g_World;
    Lockstep_Reset();
    Orders_Reset(0);
    Route_FreeLayers();
    Minimap_Free(app);
    Units_Reset();
    Units_FreeDefs();
    TexAtlas_FreeAll(app);
    if (w->terrainGrid) {
        Terrain_FreeChunks(w->terrainGrid, app);
        w->terrainGrid = nullptr;
    }
    if (w->features) {
        Mem_Free(w->features);
        w->features = nullptr;
        w->featureCount = 0;
        w->featureCapacity = 0;
        Features_BumpGeneration();
    }
    Mem_FreeIfSet(w->featureCellMap.cells);
    w->featureCellMap.cells = nullptr;
    Fog_Free(w);
    Occupancy_Free(w);
    TRQ_Free(&w->terrainMap);
    Mission_Free(&w->mission);
    Mission_ResetMapScript();
    Scenario_Reset();
    Mem_Free(w);
    g_World = nullptr;
}

int World_Create(AppContext *app, const BattleLineup *lineup, const char *mapName, const char *terrainWorldName)
{
    if (!lineup || !mapName) return -1;
    // A restart may hand in the old world's own lineup and names: take them
    // before the teardown frees the block they live in.
    BattleLineup setup;
    std::memcpy(&setup, lineup, sizeof setup);
    char map[sizeof g_World->mapName], terrainWorld[sizeof g_World->terrainWorldName];
    Text_Copy(map, sizeof map, mapName);
    Text_Copy(terrainWorld, sizeof terrainWorld, terrainWorldName);
    World_Destroy(app);

    GameWorld *w = (GameWorld *)Mem_Alloc(sizeof(GameWorld));
    g_World = w;
    if (!w) return -1;
    std::memset(w, 0, sizeof *w);
    w->lineup = setup;
    // The fixed text fields end in a zero byte whatever the caller handed in.
    w->lineup.mapName[sizeof w->lineup.mapName - 1] = 0;
    for (LineupSlot &slot : w->lineup.slots) slot.name[sizeof slot.name - 1] = 0;
    Text_Copy(w->mapName, sizeof w->mapName, map);
    Text_Copy(w->terrainWorldName, sizeof w->terrainWorldName, terrainWorld);
    w->ready = 0;

    Units_SetLocalPlayer(1);
    Fog_SetRevealAll(0);
    Obj3D_SetPreferLooseFiles(1);
    Mana_Init(w->manaPools);
    for (int s = 0; s < 9; ++s) {
        w->shareThreshold[s] = 0.5f;
        w->shareRate[s] = 0.01f;
    }
    Rng_Seed(w->lineup.seed);
    AI_Reset(w->lineup.seed);
    Orders_Reset(0);
    Route_FreeLayers();
    return 0;
}

void World_Destroy(AppContext *app)
{
    g_WorldRestoring = 0;
    Obj3D_SetPreferLooseFiles(1);
    if (!g_World) return;
    World_TearDown(app);
}

GameWorld *World_Get() { return g_World; }

void World_MarkReady()
{
    if (g_World) g_World->ready = 1;
}

void World_SetRestoring(int flag) { g_WorldRestoring = flag != 0; }

int World_IsRestoring() { return g_WorldRestoring; }
