// The unit table, its counters, the handle map and the module settings kept
// beside it.
#include "units/unit_table.h"

#include "units/draw_hooks.h"

#include "units/capsules.h"
#include "units/movement.h"
#include "units/streams.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/text.h"
#include "platform/vmem.h"
#include "units/auras.h"
#include "units/effects.h"
#include "units/footprints.h"
#include "units/fx_anim.h"
#include "units/particles.h"
#include "units/path_prebuild.h"
#include "units/projectiles.h"
#include "units/shot_trace.h"
#include "units/qsb_vm.h"
#include "units/radar.h"
#include "units/script_effects.h"
#include "units/selection.h"
#include "units/unit_grid.h"
#include "world/fog.h"
#include "world/occupancy.h"
#include "world/route_layers.h"
#include "world/world.h"

int32_t g_killCause;

// In 2 MiB pages where the system gives them: the table spans 20 MB and the
// movement and target searches read records of scattered slots every tick,
// which with small pages mostly miss the address cache as well. The fallback
// comes from the heap, not from a static copy: 20 MB of never-used zero pages
// in every process would still be read by the leak checker at each exit.
static Unit *MapUnitTable()
{
    void *block = Platform_MapLarge(sizeof(Unit) * UNIT_MAX);
    // Line-aligned as the record asks (its size is a whole number of lines).
    if (!block && (block = aligned_alloc(alignof(Unit), sizeof(Unit) * UNIT_MAX))) memset(block, 0, sizeof(Unit) * UNIT_MAX);
    if (!block) {
        fprintf(stderr, "Out of memory: the unit table needs %zu bytes.\n", sizeof(Unit) * UNIT_MAX);
        abort();
    }
    return static_cast<Unit *>(block);
}
Unit *const g_UnitTable = MapUnitTable();
int32_t g_UnitTableCount;
static int32_t g_SpawnFailures;
static int32_t g_Tick;
static uint32_t g_NextHandle = 1;

static uint32_t g_MapKeys[UNIT_HANDLE_MAP_CELLS];
static int32_t g_MapSlots[UNIT_HANDLE_MAP_CELLS];
static int32_t g_MapCount;

static int g_LocalPlayer = 1;
static int g_GridEnabled = 1;
static int g_DamageBars = 0;
static int g_DrawShadows = 1;

static int HomeCell(uint32_t handle)
{
    uint32_t h = handle * 0x9E3779B1u;
    return int((h ^ (h >> 15)) & (UNIT_HANDLE_MAP_CELLS - 1));
}

Unit *Units_GetTable(int32_t *outCount)
{
    if (outCount) *outCount = g_UnitTableCount;
    return g_UnitTable;
}


Unit *Units_GetAliveRecord(int slot)
{
    Unit *u = Units_GetRecord(slot);
    return u && u->handle && u->state == UNIT_ALIVE ? u : nullptr;
}

uint32_t Units_GetHandle(int slot)
{
    const Unit *u = Units_GetRecord(slot);
    return u && u->state != UNIT_FREE ? u->handle : 0;
}

int Units_FindByHandle(uint32_t handle)
{
    if (handle == 0) return -1;
    int cell = HomeCell(handle);
    for (int probe = 0; probe < UNIT_HANDLE_MAP_CELLS; probe++) {
        uint32_t key = g_MapKeys[cell];
        if (key == 0) return -1;
        if (key == handle) {
            int slot = g_MapSlots[cell];
            const Unit *u = Units_GetRecord(slot);
            // A stale entry (slot freed or reused) ends the search too.
            return u && u->state != UNIT_FREE && u->handle == handle ? slot : -1;
        }
        cell = (cell + 1) & (UNIT_HANDLE_MAP_CELLS - 1);
    }
    return -1;
}

void UnitHandleMap_Insert(uint32_t handle, int32_t slot)
{
    if (handle == 0) return;
    int cell = HomeCell(handle);
    for (int probe = 0; probe < UNIT_HANDLE_MAP_CELLS; probe++) {
        if (g_MapKeys[cell] == 0) {
            g_MapKeys[cell] = handle;
            g_MapSlots[cell] = slot;
            g_MapCount++;
            return;
        }
        if (g_MapKeys[cell] == handle) {
            g_MapSlots[cell] = slot;
            return;
        }
        cell = (cell + 1) & (UNIT_HANDLE_MAP_CELLS - 1);
    }
}

void UnitHandleMap_Rebuild()
{
    memset(g_MapKeys, 0, sizeof g_MapKeys);
    memset(g_MapSlots, 0, sizeof g_MapSlots);
    g_MapCount = 0;
    for (int s = 0; s < g_UnitTableCount; s++)
        if (g_UnitTable[s].state != UNIT_FREE && g_UnitTable[s].handle != 0) UnitHandleMap_Insert(g_UnitTable[s].handle, s);
}

int32_t UnitHandleMap_Count() { return g_MapCount; }

int32_t Units_GetNextHandle() { return int32_t(g_NextHandle); }

uint32_t Units_TakeNextHandle()
{
    uint32_t h = g_NextHandle++;
    if (g_NextHandle == 0) g_NextHandle = 1;
    return h;
}

void Units_SetHighWater(int32_t count) { g_UnitTableCount = count; }
void Units_CountSpawnFailure() { g_SpawnFailures++; }

void Units_Reset()
{
    for (int s = 0; s < g_UnitTableCount; s++) {
        if (g_UnitTable[s].script) Qsb_EngineDelete(g_UnitTable[s].script);
        g_UnitTable[s].script = nullptr;
    }
    memset(g_UnitTable, 0, sizeof(Unit) * UNIT_MAX);
    g_UnitTableCount = 0;
    // What the world keeps of the units goes with them: the cells they held,
    // and the seats' sight (a new table would otherwise see through the eyes
    // of the old one until the seat's next fog update). Explored ground stays.
    if (GameWorld *world = World_Get()) {
        Occupancy_Clear(world);
        Fog_DropSight(world);
    }
    g_SpawnFailures = 0;
    g_Tick = 0;
    g_killCause = 0;
    g_NextHandle = 1;
    Units_ResetGrid();
    Units_RebuildCollisionList();
    Units_BeginRouteBudget();
    Units_InvalidateRadar();
    Units_FreeSacredSiteGrid();
    Units_FreeParkLimits();
    Units_FreeAuraSlots();
    g_EffectsRandomSeed = 1;
    Qsb_SetClock(1);
    memset(g_MapKeys, 0, sizeof g_MapKeys);
    memset(g_MapSlots, 0, sizeof g_MapSlots);
    g_MapCount = 0;
    Effects_ForgetDamageFlames();
    Effects_ForgetBlasts();
    Units_ReleaseDrawCaches();
    FxAnim_ResetArt();
    Particles_Clear();
    Projectiles_Clear();
    Projectiles_ClearImpacts();
    Units_RebuildFlyerList();
    Units_ResetSelection();
}

int Units_ResetTable(int32_t count, uint32_t nextHandle)
{
    if (count < 0 || count > UNIT_MAX) return -1;
    Units_Reset();
    g_UnitTableCount = count;
    g_NextHandle = nextHandle ? nextHandle : 1;
    return 0;
}

void Units_RebuildOccupancy()
{
    Units_RebuildGrid();
    GameWorld *world = World_Get();
    if (world) Occupancy_MarkAllChanged(world);
    Route_FreeLayers();
    // The layers again as loading builds them, so that the first route
    // requests after a load do not build them inside a tick.
    if (world) Units_PrebuildPathLayers(world);
    UnitHandleMap_Rebuild();
    Units_RebuildGrid();
    // Picking and the 3D view read the list before the next tick rebuilds it.
    Units_RebuildCollisionList();
}

int32_t Units_GetTick() { return g_Tick; }

void Units_SetTick(int32_t tick)
{
    g_Tick = tick;
    Qsb_SetClock(tick + 1);
}

int32_t Units_GetSpawnFailures() { return g_SpawnFailures; }
int Units_GetGridEnabled() { return g_GridEnabled; }
void Units_SetGridEnabled(int flag) { g_GridEnabled = flag ? 1 : 0; }
int Units_GetLocalPlayer() { return g_LocalPlayer; }

void Units_SetLocalPlayer(int player)
{
    if (player < 1 || player > 8 || player == g_LocalPlayer) return;
    g_LocalPlayer = player;
    Fog_SetLocalSeat(player);
    Units_ClearSelection();
}

float Units_GetModelScale() { return 1.0f / 65536.0f; }
float Units_GetHeightScale() { return 0.5f; }
int Units_GetDamageBars() { return g_DamageBars; }
void Units_SetDamageBarsShown(int flag) { g_DamageBars = flag ? 1 : 0; }
void Units_SetDrawShadows(int flag) { g_DrawShadows = flag ? 1 : 0; }
int Units_GetDrawShadows() { return g_DrawShadows; }

static int SlotLinkOk(int32_t v) { return v >= -1 && v < UNIT_MAX; }

int Units_CheckRecord(const Unit *u, int32_t defCount, char *err, int errSize)
{
    if (err && errSize > 0) err[0] = 0;
    const char *fault = nullptr;
    if (!u) fault = "no record";
    else if (u->route.waypointCount > UNIT_ROUTE_MAX || u->route.waypointIndex > UNIT_ROUTE_MAX) fault = "its route is longer than 96 waypoints";
    else if (u->orderCount > UNIT_ORDER_MAX) fault = "it queues more than 32 orders";
    else if (u->buildQueueCount > UNIT_BUILD_QUEUE_MAX) fault = "its build queue holds more than 32 entries";
    else if (u->loadListCount > UNIT_LOAD_LIST_MAX) fault = "its load list holds more than 32 units";
    else if (u->state > UNIT_CARRIED) fault = "its slot state is not 0 to 3";
    else if (u->state != UNIT_FREE && (int32_t)u->defIndex >= defCount) fault = "its definition is not in the table";
    else if (u->weaponSlot > 2) fault = "its weapon slot is not 0 to 2";
    else if (u->colour >= UNIT_COLOURS) fault = "its colour is not 0 to 11";
    else {
        int32_t links[] = {u->targetSlot, u->buildTargetSlot, u->carrierSlot, u->transportSlot};
        for (int32_t v : links)
            if (!SlotLinkOk(v)) fault = "it links to a slot outside the table";
        for (int i = 0; !fault && i < u->loadListCount; i++)
            if (!SlotLinkOk(u->loadList[i])) fault = "its load list names a slot outside the table";
        for (int w = 0; !fault && w < UNIT_WEAPONS; w++) {
            const WeaponState &ws = u->weapons[w];
            if (!SlotLinkOk(ws.burstTarget) || !SlotLinkOk(ws.aimTarget) ||
                (ws.scriptTarget < -2 || ws.scriptTarget >= UNIT_MAX))
                fault = "a weapon aims at a slot outside the table";
        }
    }
    if (!fault) return 0;
    Text_Format(err, errSize, "The unit record is refused: %s.", fault);
    return -1;
}

// The unit and script clocks start where a reset leaves them, so that a
// process's first battle runs its scripts like every later one.
WORLD_STEP_REGISTRAR(kUnitsStartStep, WORLD_STEP_UNITS_START, [](GameWorld *, AppContext *) {
    Units_SetLocalPlayer(1);
    Units_SetTick(0);
});
WORLD_STEP_REGISTRAR(kUnitsResetStep, WORLD_STEP_UNITS_RESET, [](GameWorld *, AppContext *) { Units_Reset(); });
