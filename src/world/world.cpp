#include "world/world.h"

#include <cstdio>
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
#include "world/maplist.h"
#include "world/occupancy.h"
#include "world/route_layers.h"
#include "world/terrain.h"
#include "world/trace.h"

GameWorld *g_World = nullptr;
int32_t g_WorldRestoring = 0;

// One step of the teardown. A step named after a service is traced through
// WorldTrace_Note just before it runs; the world's own blocks (no name) are
// not. A step whose piece the world does not hold is skipped whole.
struct TeardownStep {
    const char *name;
    bool (*holds)(const GameWorld *w);  // NULL: always runs
    void (*run)(GameWorld *w, AppContext *app);
};

// Steps 4 to 20 of the teardown: every neighbour in the fixed order, then
// the block itself. The world owns the battle's lifetime, so this table (and
// the resets in World_Create) is where the world reaches the layers above it.
static const TeardownStep kTeardown[] = {
    {"Lockstep_Reset", nullptr, [](GameWorld *, AppContext *) { Lockstep_Reset(); }},
    {"Orders_Reset", nullptr, [](GameWorld *, AppContext *) { Orders_Reset(0); }},
    {"Route_FreeLayers", nullptr, [](GameWorld *, AppContext *) { Route_FreeLayers(); }},
    {"Minimap_Free", nullptr, [](GameWorld *, AppContext *app) { Minimap_Free(app); }},
    {"Units_Reset", nullptr, [](GameWorld *, AppContext *) { Units_Reset(); }},
    {"Units_FreeDefs", nullptr, [](GameWorld *, AppContext *) { Units_FreeDefs(); }},
    {"TexAtlas_FreeAll", nullptr, [](GameWorld *, AppContext *app) { TexAtlas_FreeAll(app); }},
    {"Terrain_FreeChunks", [](const GameWorld *w) { return w->terrainGrid != nullptr; },
     [](GameWorld *w, AppContext *app) {
         Terrain_FreeChunks(w->terrainGrid, app);
         w->terrainGrid = nullptr;
     }},
    {"Features_BumpGeneration", [](const GameWorld *w) { return w->features != nullptr; },
     [](GameWorld *w, AppContext *) {
         Mem_Free(w->features);
         w->features = nullptr;
         w->featureCount = 0;
         w->featureCapacity = 0;
         Features_BumpGeneration();
     }},
    {nullptr, nullptr,
     [](GameWorld *w, AppContext *) {
         Mem_FreeIfSet(w->featureCellMap.cells);
         w->featureCellMap.cells = nullptr;
         // No cache keyed by this world may outlive it.
         Terrain_DropFeatureCache();
     }},
    {"Fog_Free", nullptr, [](GameWorld *w, AppContext *) { Fog_Free(w); }},
    {"Occupancy_Free", nullptr, [](GameWorld *w, AppContext *) { Occupancy_Free(w); }},
    {nullptr, nullptr, [](GameWorld *w, AppContext *) { TRQ_Free(&w->terrainMap); }},
    {"Mission_Free", nullptr, [](GameWorld *w, AppContext *) { Mission_Free(&w->mission); }},
    {"Mission_ResetMapScript", nullptr, [](GameWorld *, AppContext *) { Mission_ResetMapScript(); }},
    {"Scenario_Reset", nullptr, [](GameWorld *, AppContext *) { Scenario_Reset(); }},
    {nullptr, nullptr, [](GameWorld *w, AppContext *) {
         Mem_Free(w);
         g_World = nullptr;
     }},
};

static void RunStep(const char *name, void (*run)(GameWorld *w, AppContext *app), GameWorld *w, AppContext *app)
{
    if (name) WorldTrace_Note(name);
    run(w, app);
}

static void World_TearDown(AppContext *app)
{
    GameWorld *w = g_World;
    for (const TeardownStep &step : kTeardown)
        if (!step.holds || step.holds(w)) RunStep(step.name, step.run, w, app);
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
    // The name arrives from saves, replays and peers and becomes a palette
    // path: it is held to the map-name rule, and a refused one is no name
    // (the loading falls back to the game's own palette).
    char why[160];
    if (terrainWorld[0] && Maps_CheckName(terrainWorld, why, sizeof why) != 0) {
        std::fprintf(stderr, "World_Create: terrain world name refused: %s\n", why);
        terrainWorld[0] = 0;
    }
    Text_Copy(w->terrainWorldName, sizeof w->terrainWorldName, terrainWorld);
    w->ready = 0;

    Units_SetLocalPlayer(1);
    // The unit and script clocks start where a reset leaves them, so that a
    // process's first battle runs its scripts like every later one.
    Units_SetTick(0);
    Fog_SetRevealAll(0);
    Obj3D_SetPreferLooseFiles(1);
    Mana_Init(w->manaPools);
    for (int s = 0; s < 9; ++s) {
        w->shareThreshold[s] = 0.5f;
        w->shareRate[s] = 0.01f;
    }
    Rng_Seed(w->lineup.seed);
    RunStep("AI_Reset", [](GameWorld *w, AppContext *) { AI_Reset(w->lineup.seed); }, w, app);
    RunStep("Orders_Reset", [](GameWorld *, AppContext *) { Orders_Reset(0); }, w, app);
    RunStep("Route_FreeLayers", [](GameWorld *, AppContext *) { Route_FreeLayers(); }, w, app);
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
