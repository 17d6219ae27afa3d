#include "world/world.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/rng.h"
#include "core/text.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/maplist.h"
#include "world/occupancy.h"
#include "world/route_layers.h"
#include "world/terrain.h"
#include "world/trace.h"

GameWorld *g_World = nullptr;
int32_t g_WorldRestoring = 0;

// What the modules above registered; zero before any registrar runs, so a
// registrar may run before or after this file's own start-up.
static WorldStepFn g_Steps[WORLD_STEP_COUNT];

int World_RegisterStep(WorldStep step, WorldStepFn fn)
{
    if (step < 0 || step >= WORLD_STEP_COUNT) return 0;
    g_Steps[step] = fn;
    return 1;
}

// One step of the start or the teardown: a registered step of a module
// above, or the world's own work. A step named after a service is traced
// through WorldTrace_Note just before it runs; the world's own blocks (no
// name) are not. A step whose piece the world does not hold is skipped
// whole, and so is a registered step nobody registered.
struct LifetimeStep {
    const char *name;
    int32_t upper;                       // a WorldStep, or -1 for the world's own work
    bool (*holds)(const GameWorld *w);  // NULL: always runs
    void (*run)(GameWorld *w, AppContext *app);
};

constexpr int32_t kOwn = -1;

static void RunSteps(const LifetimeStep *steps, size_t count, GameWorld *w, AppContext *app)
{
    for (size_t i = 0; i < count; ++i) {
        const LifetimeStep &step = steps[i];
        if (step.holds && !step.holds(w)) continue;
        WorldStepFn run = step.upper == kOwn ? step.run : g_Steps[step.upper];
        if (!run) continue;
        if (step.name) WorldTrace_Note(step.name);
        run(w, app);
    }
}

// The start of a battle, after the world's own starting values: the unit
// clocks, then the generator's seed before the computer players take it.
static const LifetimeStep kStart[] = {
    {nullptr, WORLD_STEP_UNITS_START, nullptr, nullptr},
    {nullptr, kOwn, nullptr, [](GameWorld *, AppContext *) { Fog_SetRevealAll(0); }},
    {nullptr, WORLD_STEP_PREFER_LOOSE_FILES, nullptr, nullptr},
    {nullptr, kOwn, nullptr,
     [](GameWorld *w, AppContext *) {
         Mana_Init(w->manaPools);
         for (int s = 0; s < 9; ++s) {
             w->shareThreshold[s] = 0.5f;
             w->shareRate[s] = 0.01f;
         }
         Rng_Seed(w->lineup.seed);
     }},
    {"AI_Reset", WORLD_STEP_AI_RESET, nullptr, nullptr},
    {"Orders_Reset", WORLD_STEP_ORDERS_RESET, nullptr, nullptr},
    {"Route_FreeLayers", kOwn, nullptr, [](GameWorld *, AppContext *) { Route_FreeLayers(); }},
};

// Steps 4 to 20 of the teardown: every neighbour in the fixed order, then
// the block itself.
static const LifetimeStep kTeardown[] = {
    {"Lockstep_Reset", WORLD_STEP_LOCKSTEP_RESET, nullptr, nullptr},
    {"Orders_Reset", WORLD_STEP_ORDERS_RESET, nullptr, nullptr},
    {"Route_FreeLayers", kOwn, nullptr, [](GameWorld *, AppContext *) { Route_FreeLayers(); }},
    {"Minimap_Free", WORLD_STEP_MINIMAP_FREE, nullptr, nullptr},
    {"Units_Reset", WORLD_STEP_UNITS_RESET, nullptr, nullptr},
    {"Units_FreeDefs", WORLD_STEP_UNITS_FREE_DEFS, nullptr, nullptr},
    {"TexAtlas_FreeAll", WORLD_STEP_TEX_ATLAS_FREE, nullptr, nullptr},
    {"Terrain_FreeChunks", kOwn, [](const GameWorld *w) { return w->terrainGrid != nullptr; },
     [](GameWorld *w, AppContext *app) {
         Terrain_FreeChunks(w->terrainGrid, app);
         w->terrainGrid = nullptr;
     }},
    {"Features_BumpGeneration", kOwn, [](const GameWorld *w) { return w->features != nullptr; },
     [](GameWorld *w, AppContext *) {
         Mem_Free(w->features);
         w->features = nullptr;
         w->featureCount = 0;
         w->featureCapacity = 0;
         Features_BumpGeneration();
     }},
    {nullptr, kOwn, nullptr,
     [](GameWorld *w, AppContext *) {
         Mem_FreeIfSet(w->featureCellMap.cells);
         w->featureCellMap.cells = nullptr;
         Features_FreeFireBlocks();
         // No cache keyed by this world may outlive it.
         Terrain_DropFeatureCache();
     }},
    {"Fog_Free", kOwn, nullptr, [](GameWorld *w, AppContext *) { Fog_Free(w); }},
    {"Occupancy_Free", kOwn, nullptr, [](GameWorld *w, AppContext *) { Occupancy_Free(w); }},
    {nullptr, kOwn, nullptr, [](GameWorld *w, AppContext *) { TRQ_Free(&w->terrainMap); }},
    {"Mission_Free", WORLD_STEP_MISSION_FREE, nullptr, nullptr},
    {"Mission_ResetMapScript", WORLD_STEP_MAP_SCRIPT_RESET, nullptr, nullptr},
    {"Scenario_Reset", WORLD_STEP_SCENARIO_RESET, nullptr, nullptr},
    {nullptr, kOwn, nullptr, [](GameWorld *w, AppContext *) {
         Mem_Free(w);
         g_World = nullptr;
     }},
};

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

    RunSteps(kStart, sizeof kStart / sizeof kStart[0], w, app);
    return 0;
}

void World_Destroy(AppContext *app)
{
    g_WorldRestoring = 0;
    if (WorldStepFn prefer = g_Steps[WORLD_STEP_PREFER_LOOSE_FILES]) prefer(g_World, app);
    if (!g_World) return;
    RunSteps(kTeardown, sizeof kTeardown / sizeof kTeardown[0], g_World, app);
}

GameWorld *World_Get() { return g_World; }

void World_MarkReady()
{
    if (g_World) g_World->ready = 1;
}

void World_SetRestoring(int flag) { g_WorldRestoring = flag != 0; }

int World_IsRestoring() { return g_WorldRestoring; }
