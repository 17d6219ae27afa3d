// The one battle world: everything that belongs to the battle being played
// and is not a unit, projectile or particle. At most one exists; World_Get
// answers NULL between battles and every caller then does nothing.
#pragma once
#include <cstdint>

#include "world/mission_record.h"
#include "data/palette.h"
#include "world/features.h"
#include "world/lineup.h"
#include "world/mana.h"
#include "world/moveclass.h"
#include "world/stats.h"
#include "world/trq.h"
#include "world/wind.h"

struct AppContext;
struct OccupancyCell;
struct TerrainGrid;

struct MapStartPosition {
    int32_t number;  // 1..9 from the header; after dealing, the seat that starts here (0 none)
    int32_t x, z;    // 16-unit cells
};

// One seat's running tally; index 0 of the world's table is no seat.
struct SeatTally {
    int32_t unitsBuilt;
    int32_t kills;
    int32_t losses;
    int32_t score;          // experience won by kills
    int32_t defeated;       // eliminated flag
    int32_t lastTickAlive;  // elimination tick
};

// [seat][other seat], index 0 is no seat.
using SeatMatrix = uint8_t[9][9];

struct GameWorld {
    int32_t ready;
    BattleLineup lineup;
    char mapName[96];
    char terrainWorldName[32];
    TRQMap terrainMap;
    MoveClassTable moveClasses;
    Palette terrainPalette;     // terrain, minimap and units
    int32_t seaLevel;           // height units; depth = max(0, sea level - ground)
    Palette featurePalette;     // a copy of the terrain palette when the world has none
    TerrainGrid *terrainGrid;
    MapStartPosition startPositions[8];
    int32_t startPositionCount;
    MissionState mission;
    int32_t missionTick;
    int32_t missionSeconds;
    int32_t conditionsMet;
    int32_t victoryReached, defeatReached;
    uint8_t conditionMetNow[18];
    uint8_t conditionReported[18];
    int32_t skirmishTick;
    int32_t battleOver;
    int32_t winnerTeam;
    int32_t outcome;         // 1 victory, -1 defeat, 0 none or draw
    char outcomeText[64];
    // Why the battle could not be set up, in the log's words ("" when it
    // could); the end screen shows it. Neither saved nor hashed.
    char setupError[256];
    int32_t endTick;
    int32_t showEndScreen;   // battle finished
    SeatTally seatTallies[9];
    StatsHeader stats;
    BattleEvent events[64];
    PlayerStats playerStats[9];
    SeatMatrix alliance;
    SeatMatrix shareVision;
    SeatMatrix shareUnits;
    SeatMatrix shareMana;
    uint8_t seatOut[9];
    uint8_t doubleDamage;
    uint8_t halfDamage;
    uint8_t seatRevealed[9];
    uint8_t watchedSeat[9];
    float shareThreshold[9];
    float shareRate[9];
    int8_t scenarioResult[9];
    int32_t mapWidth, mapHeight;
    int32_t viewWidth, viewHeight;
    int32_t cameraX, cameraZ;
    ManaPool manaPools[8];   // seat s at index s - 1
    FeatureInstance *features;
    int32_t featureCount, featureCapacity;
    OccupancyCell *occupancyCells;
    int32_t occupancyWidth, occupancyHeight;
    // One bit a cell, set iff the cell holds an object: the route search reads
    // a row of a block in one load. Derived from the cells (not saved or
    // hashed); each row padded so an 8-byte read from any of its bytes stays
    // inside. NULL: readers look at the cells.
    uint64_t *occupancyObjectBits;
    // The same, set iff the cell holds what may block a route (a building or
    // a parked unit); rows as the object bitmap's. NULL: readers look at the
    // cells.
    uint64_t *occupancyBlockBits;
    int32_t occupancyBitsPitch;  // 64-bit words a row, both bitmaps
    int32_t occupancyChangeSequence;
    uint8_t *viewerFogMap;
    uint8_t *fogMaps[9];
    int32_t fogWidth, fogHeight, fogCellSize;
    int16_t *fogFloor;       // lowest ground per fog cell, built by the first update
    int32_t reservedFlag;    // nothing sets it
    int32_t noSeaLevelTrigger;
    FeatureCellMap featureCellMap;
    WindState wind;
};

extern GameWorld *g_World;
extern int32_t g_WorldRestoring;

// The steps of a battle's start and teardown that belong to the modules
// above the world. The world keeps their order (world.cpp); each module
// registers its own with World_RegisterStep from a registrar in the file
// that holds the state the step resets (WORLD_STEP_REGISTRAR), so a program
// that links the state also runs its step, with no call to remember. A step
// nobody registered is skipped: its state is not in the program.
enum WorldStep : int32_t {
    WORLD_STEP_UNITS_START,        // local player 1, unit and script clocks at 0
    WORLD_STEP_PREFER_LOOSE_FILES, // loose model files first (also without a world)
    WORLD_STEP_AI_RESET,
    WORLD_STEP_ORDERS_RESET,
    WORLD_STEP_LOCKSTEP_RESET,
    WORLD_STEP_MINIMAP_FREE,
    WORLD_STEP_UNITS_RESET,
    WORLD_STEP_UNITS_FREE_DEFS,
    WORLD_STEP_TEX_ATLAS_FREE,
    WORLD_STEP_MISSION_FREE,
    WORLD_STEP_MAP_SCRIPT_RESET,
    WORLD_STEP_SCENARIO_RESET,
    WORLD_STEP_COUNT
};
using WorldStepFn = void (*)(GameWorld *w, AppContext *app);  // w is NULL for a step run without a world
// Sets (or, with NULL, clears) the function of a step; answers 1, or 0 for
// a step out of range.
int World_RegisterStep(WorldStep step, WorldStepFn fn);
// The registrar: WORLD_STEP_REGISTRAR(name, step, fn) at file scope.
#define WORLD_STEP_REGISTRAR(name, step, fn) [[maybe_unused]] static const int name = World_RegisterStep(step, fn)

// 0 on success, -1 on failure. lineup and mapName must not be NULL;
// terrainWorldName may be.
int World_Create(AppContext *app, const BattleLineup *lineup, const char *mapName, const char *terrainWorldName);
// Tears the world down; harmless without one.
void World_Destroy(AppContext *app);
GameWorld *World_Get();
void World_MarkReady();
void World_SetRestoring(int flag);
int World_IsRestoring();
