#include "world/fog.h"

#include <cstring>

#include "core/mem.h"
#include "world/terrain.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

int g_FogRevealAll = 0;
int g_FogLocalSeat = 1;
GameWorld *g_FogWorld = nullptr;

// One unit slot's sight cells for the key it was computed with. Shared by
// every seat: a unit's sight does not depend on who looks.
struct SightCacheEntry {
    int32_t anchorX, anchorZ;
    int32_t *cells;        // row x width + column
    int32_t capacity, count;
    int32_t top;
    int32_t height;
    int32_t radius;        // kept whole, so no two radii share a key
    uint8_t valid;
};

SightCacheEntry g_SightCache[FOG_SIGHT_CACHE_SLOTS];

using u128 = unsigned __int128;

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

uint8_t StartValue(const GameWorld *w) { return w->lineup.noMapping ? FOG_EXPLORED : FOG_UNSEEN; }

size_t MapCells(const GameWorld *w) { return (size_t)w->fogWidth * (size_t)w->fogHeight; }

// Which owners' units a seat sees with: its own and those of human seats on
// its team (team 1 or more) when it is human itself.
void SightOwners(const GameWorld *w, int seat, bool out[11])
{
    for (int p = 0; p <= 10; ++p) out[p] = p == seat;
    const LineupSlot &own = w->lineup.slots[seat - 1];
    if (own.kind != LINEUP_HUMAN || own.team < 1) return;
    for (int p = 1; p <= 8; ++p) {
        const LineupSlot &other = w->lineup.slots[p - 1];
        if (other.kind == LINEUP_HUMAN && other.team == own.team) out[p] = true;
    }
}

// The lowest ground of each fog cell, never below the sea level, sampled
// every 8 world units. Built once after Fog_Init.
void BuildFloorGrid(GameWorld *w)
{
    const size_t cells = MapCells(w);
    int16_t *floor = (int16_t *)Mem_Alloc(cells * sizeof(int16_t));
    if (!floor) return;
    for (size_t i = 0; i < cells; ++i) floor[i] = 32767;
    for (int z = 4; z < w->mapHeight; z += 8) {
        int16_t *row = floor + (size_t)(z / FOG_CELL_SIZE) * w->fogWidth;
        for (int x = 4; x < w->mapWidth; x += 8) {
            int h = Terrain_GetHeight(w, x, z);
            if (h < w->seaLevel) h = w->seaLevel;
            int16_t &cell = row[x / FOG_CELL_SIZE];
            if (h < cell) cell = (int16_t)h;
        }
    }
    for (size_t i = 0; i < cells; ++i)
        if (floor[i] == 32767) floor[i] = 0;
    w->fogFloor = floor;
    Fog_FreeSightCache();  // its entries were made without the grid
}

void AddSight(GameWorld *w, uint8_t *map, int slot, const WorldUnitFacts &u)
{
    const WorldUnitQueries *q = World_GetUnitQueries();
    const int32_t S = u.hasDef && u.sightDistance >= 1 ? u.sightDistance : 256;
    int32_t ax = 0, az = 0, top = 0, height = 0;
    q->cellAnchor(slot, S, &ax, &az);
    q->verticalExtent(slot, &top, &height);
    height = height < 1 ? 1 : height > 32767 ? 32767 : height;

    SightCacheEntry *e = slot >= 0 && slot < FOG_SIGHT_CACHE_SLOTS ? &g_SightCache[slot] : nullptr;
    if (e && e->valid && e->radius == S && e->anchorX == ax && e->anchorZ == az && e->top == top &&
        e->height == height) {
        for (int32_t i = 0; i < e->count; ++i) map[e->cells[i]] = FOG_IN_SIGHT;
        return;
    }

    const int64_t R = (2 * (int64_t)S) / FOG_CELL_SIZE;
    const int64_t cx = ax / FOG_CELL_SIZE, cz = az / FOG_CELL_SIZE;
    // The box is clamped to the map first: a huge radius costs no more than the map.
    const int64_t c0 = Clamp64(cx - R - 1, 0, w->fogWidth - 1), c1 = Clamp64(cx + R + 1, 0, w->fogWidth - 1);
    const int64_t r0 = Clamp64(cz - R - 1, 0, w->fogHeight - 1), r1 = Clamp64(cz + R + 1, 0, w->fogHeight - 1);
    const bool inside = cx + R + 1 >= 0 && cx - R - 1 < w->fogWidth && cz + R + 1 >= 0 && cz - R - 1 < w->fogHeight;
    const int64_t boxCells = inside ? (c1 - c0 + 1) * (r1 - r0 + 1) : 0;

    if (e && e->capacity < boxCells) {
        Mem_FreeIfSet(e->cells);
        e->cells = (int32_t *)Mem_Alloc((size_t)boxCells * sizeof(int32_t));
        e->capacity = e->cells ? (int32_t)boxCells : 0;
    }
    int32_t listed = 0;
    const int32_t room = e ? e->capacity : 0;
    if (inside) {
        const int64_t R2 = R * R;
        const u128 lhsScale = (u128)1024 * (uint64_t)height * (uint64_t)height;
        const int16_t *floor = w->fogFloor;
        for (int64_t row = r0; row <= r1; ++row) {
            const int64_t dr = row - cz;
            const int64_t dr2 = dr * dr;
            const size_t base = (size_t)row * (size_t)w->fogWidth;
            for (int64_t col = c0; col <= c1; ++col) {
                const int64_t dc = col - cx;
                const int64_t d2 = dc * dc + dr2;
                bool seen = d2 < 3;
                if (!seen && d2 <= R2) {
                    const int64_t rise = floor ? (int64_t)top - floor[base + col] : height;
                    if (rise > 0) {
                        const u128 reach = (u128)(uint64_t)rise * (uint64_t)S;
                        seen = lhsScale * (uint64_t)d2 <= reach * reach;
                    }
                }
                if (!seen) continue;
                map[base + col] = FOG_IN_SIGHT;
                if (listed < room) e->cells[listed++] = (int32_t)(base + col);
            }
        }
    }
    if (!e) return;
    if (e->cells || boxCells == 0) {
        e->anchorX = ax;
        e->anchorZ = az;
        e->radius = S;
        e->top = top;
        e->height = height;
        e->count = listed;
        e->valid = 1;
    } else {
        e->valid = 0;
    }
}

uint8_t *SeatMap(GameWorld *w, int seat)
{
    if (!w || seat < 1 || seat > 8) return nullptr;
    return w->fogMaps[seat];
}

// The cell of a point in a seat's map: 1 and the value, 0 outside the map,
// -1 when there is no map.
int CellOf(GameWorld *w, int seat, int x, int z, uint8_t *value)
{
    const uint8_t *map = SeatMap(w, seat);
    if (!map) return -1;
    const int cx = x / FOG_CELL_SIZE, cz = z / FOG_CELL_SIZE;
    if (cx < 0 || cz < 0 || cx >= w->fogWidth || cz >= w->fogHeight) return 0;
    *value = map[(size_t)cz * w->fogWidth + cx];
    return 1;
}

}  // namespace

// ---- Lifecycle ----

void Fog_FreeSightCache()
{
    for (SightCacheEntry &e : g_SightCache) Mem_FreeIfSet(e.cells);
    std::memset(g_SightCache, 0, sizeof g_SightCache);
}

void Fog_Free(GameWorld *world)
{
    if (!world) return;
    Fog_FreeSightCache();
    for (int s = 0; s < 9; ++s) {
        Mem_FreeIfSet(world->fogMaps[s]);
        world->fogMaps[s] = nullptr;
    }
    Mem_FreeIfSet(world->viewerFogMap);
    world->viewerFogMap = nullptr;
    Mem_FreeIfSet(world->fogFloor);
    world->fogFloor = nullptr;
    world->fogWidth = world->fogHeight = world->fogCellSize = 0;
    if (g_FogWorld == world) g_FogWorld = nullptr;
}

int Fog_Init(GameWorld *world)
{
    if (!world || world->mapWidth <= 0 || world->mapHeight <= 0) return -1;
    Fog_Free(world);
    world->fogCellSize = FOG_CELL_SIZE;
    world->fogWidth = (int32_t)(((int64_t)world->mapWidth + FOG_CELL_SIZE - 1) / FOG_CELL_SIZE);
    world->fogHeight = (int32_t)(((int64_t)world->mapHeight + FOG_CELL_SIZE - 1) / FOG_CELL_SIZE);
    const size_t cells = MapCells(world);
    for (int s = 1; s <= 8; ++s) {
        world->fogMaps[s] = (uint8_t *)Mem_Alloc(cells);
        if (!world->fogMaps[s]) {
            Fog_Free(world);
            return -1;
        }
        std::memset(world->fogMaps[s], StartValue(world), cells);
    }
    Fog_FreeSightCache();
    g_FogWorld = world;
    return 0;
}

void Fog_ApplyJamming(GameWorld *world, uint8_t *map, int seat, int count)
{
    if (!world || !map || seat < 1 || seat > 8) return;
    const WorldUnitQueries *q = World_GetUnitQueries();
    bool jammed = false;
    for (int slot = 0; slot < count; ++slot) {
        WorldUnitFacts u;
        if (!q->facts(slot, &u) || !u.hasDef || u.sightDistanceJam <= 0 || u.state != 1 || u.underConstruction)
            continue;
        if (!u.activated && u.onOffable) continue;
        if (!q->areEnemies(seat, u.owner)) continue;
        jammed = true;
        const int64_t J = u.sightDistanceJam;
        const int64_t cx = u.x / FOG_CELL_SIZE, cz = u.z / FOG_CELL_SIZE, r = J / FOG_CELL_SIZE;
        if (cx + r + 1 < 0 || cz + r + 1 < 0 || cx - r - 1 >= world->fogWidth || cz - r - 1 >= world->fogHeight) continue;
        const int64_t c0 = Clamp64(cx - r - 1, 0, world->fogWidth - 1), c1 = Clamp64(cx + r + 1, 0, world->fogWidth - 1);
        const int64_t r0 = Clamp64(cz - r - 1, 0, world->fogHeight - 1), r1 = Clamp64(cz + r + 1, 0, world->fogHeight - 1);
        const u128 limit = (u128)(uint64_t)J * (uint64_t)J;
        for (int64_t row = r0; row <= r1; ++row) {
            uint8_t *line = map + (size_t)row * world->fogWidth;
            for (int64_t col = c0; col <= c1; ++col) {
                const uint64_t d2 = (uint64_t)((row - cz) * (row - cz) + (col - cx) * (col - cx));
                if ((u128)1024 * d2 <= limit && line[col] == FOG_IN_SIGHT) line[col] = FOG_EXPLORED;
            }
        }
    }
    if (!jammed) return;
    bool owners[11];
    SightOwners(world, seat, owners);
    for (int slot = 0; slot < count; ++slot) {
        WorldUnitFacts u;
        if (!q->facts(slot, &u) || u.state != 1 || u.underConstruction || !u.anchorValid) continue;
        if (u.owner > 10 || !owners[u.owner]) continue;
        const int cx = u.anchorX / FOG_CELL_SIZE, cz = u.anchorZ / FOG_CELL_SIZE;
        for (int row = cz - 1; row <= cz + 1; ++row)
            for (int col = cx - 1; col <= cx + 1; ++col)
                if (row >= 0 && col >= 0 && row < world->fogHeight && col < world->fogWidth)
                    map[(size_t)row * world->fogWidth + col] = FOG_IN_SIGHT;
    }
}

void Fog_Update(GameWorld *world, int seat)
{
    uint8_t *map = SeatMap(world, seat);
    if (!map || world->fogWidth < 1 || world->fogHeight < 1) return;
    if (!world->fogFloor) BuildFloorGrid(world);

    const size_t cells = MapCells(world);
    if (world->lineup.noMapping) {
        std::memset(map, FOG_EXPLORED, cells);
    } else {
        for (size_t i = 0; i < cells; ++i) map[i] = map[i] > FOG_EXPLORED ? (uint8_t)FOG_EXPLORED : map[i];
    }

    bool owners[11];
    SightOwners(world, seat, owners);
    const WorldUnitQueries *q = World_GetUnitQueries();
    const int count = q->count();
    for (int slot = 0; slot < count; ++slot) {
        WorldUnitFacts u;
        if (!q->facts(slot, &u) || (u.state != 1 && u.state != 3) || u.underConstruction) continue;
        if (u.owner > 10 || !owners[u.owner]) continue;
        AddSight(world, map, slot, u);
    }
    Fog_ApplyJamming(world, map, seat, count);
}

void Fog_Reset(GameWorld *world)
{
    if (!world || world->fogWidth <= 0 || world->fogHeight <= 0) return;
    for (int s = 1; s <= 8; ++s)
        if (world->fogMaps[s]) std::memset(world->fogMaps[s], StartValue(world), MapCells(world));
    for (int s = 1; s <= 8; ++s) Fog_Update(world, s);
}

uint32_t Fog_SeatsDue(GameWorld *world, int t)
{
    if (!world) return 0;
    const uint32_t withUnits = World_GetUnitQueries()->playersWithUnits();
    uint32_t due = 0;
    for (int k = 1; k <= 8; ++k) {
        const bool takesPart = world->lineup.slots[k - 1].kind != LINEUP_EMPTY || (withUnits & (1u << k));
        if (takesPart && ((int64_t)t + k) % 12 == 0) due |= 1u << k;
    }
    return due;
}

void Fog_UpdateScheduled(GameWorld *world, int t)
{
    const uint32_t due = Fog_SeatsDue(world, t);
    for (int k = 1; k <= 8; ++k)
        if (due & (1u << k)) Fog_Update(world, k);
}

// ---- Screen state ----

void Fog_SetRevealAll(int flag) { g_FogRevealAll = flag != 0; }
int Fog_IsRevealAll() { return g_FogRevealAll; }

void Fog_SetLocalSeat(int seat)
{
    if (seat >= 1 && seat <= 8) g_FogLocalSeat = seat;
}

int Fog_GetViewerSeat()
{
    if (g_FogRevealAll) return 0;
    if (g_FogWorld && g_FogWorld->watchedSeat[g_FogLocalSeat]) return g_FogWorld->watchedSeat[g_FogLocalSeat];
    return g_FogLocalSeat;
}

// ---- Queries ----

int Fog_IsVisible(GameWorld *world, int seat, int x, int z)
{
    if (!world || !world->lineup.lineOfSight) return 1;
    uint8_t v = 0;
    const int found = CellOf(world, seat, x, z, &v);
    return found < 0 ? 1 : found == 0 ? 0 : v == FOG_IN_SIGHT;
}

int Fog_IsVisibleToViewer(GameWorld *world, int x, int z) { return Fog_IsVisible(world, Fog_GetViewerSeat(), x, z); }

int Fog_IsSeenBy(GameWorld *world, int seat, int x, int z)
{
    if (!world) return 1;
    uint8_t v = 0;
    const int found = CellOf(world, seat, x, z, &v);
    if (found <= 0) return found < 0 ? 1 : 0;
    return world->lineup.lineOfSight ? v == FOG_IN_SIGHT : v != FOG_UNSEEN;
}

int Fog_IsSeenByViewer(GameWorld *world, int x, int z) { return Fog_IsSeenBy(world, Fog_GetViewerSeat(), x, z); }

int Fog_GetCell(GameWorld *world, int seat, int x, int z)
{
    if (!world) return FOG_IN_SIGHT;
    uint8_t v = 0;
    const int found = CellOf(world, seat, x, z, &v);
    return found < 0 ? FOG_IN_SIGHT : found == 0 ? 0 : v;
}

int Fog_GetViewerCell(GameWorld *world, int x, int z) { return Fog_GetCell(world, Fog_GetViewerSeat(), x, z); }

int Fog_IsFeatureShown(GameWorld *world, int needsSight, int x, int z)
{
    if (!world) return 1;
    uint8_t v = 0;
    const int found = CellOf(world, Fog_GetViewerSeat(), x, z, &v);
    if (found <= 0) return found < 0 ? 1 : 0;
    if (v == FOG_UNSEEN) return 0;
    return needsSight ? Fog_IsSeenByViewer(world, x, z) : 1;
}
