/*
 * Keeps the world's occupancy cells in step with the unit table and answers whether ground can
 * take a unit or building. Units_TickFootprints drives the first part: a structure stamps its yard
 * map around whatever stands in it and tries again while the stamp is incomplete, while other
 * units carry a rectangular claim from cell to cell. Both paths record on the unit what was put
 * down, and later calls rely on that record to lift it again. The placement queries read terrain,
 * features and fog without touching occupancy. The stand mask, the sacred-site grid and the park
 * limits are shared state that lasts between calls, and the last two have their own free
 * functions.
 */
#include "units/footprints.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/mem.h"
#include "units/script_events.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/moveclass.h"
#include "world/occupancy.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Which cells of a rectangle other units stand on, for one stamp.
struct StandMask {
    int x0, z0, w, h;
    // False when the rectangle is empty or wider than FOOTPRINT_MASK_MAX on a side. The cells then
    // hold old data and must not be read.
    bool present;
    uint8_t cells[FOOTPRINT_MASK_MAX * FOOTPRINT_MASK_MAX];
};

// This test splits units between the two paths: yard stamping when it holds, the moving claim when
// it does not. A null def is not a structure.
bool IsStructure(const UnitDef *d)
{
    return d && d->yardmap && d->bmcode == 0 && d->footprintx > 0 && d->footprintz > 0;
}

// A footprint side of 0 counts as 1, so a unit without a size still claims one cell.
int Side(uint8_t f) { return f ? f : 1; }

// A footprint is centred on its position and a cell is 16 units, so half of f cells is 8 * f.
// Position 100 with f = 3 gives 76, which lies in cell 4, and the footprint covers cells 4 to 6.
int FirstCell(int32_t pos, int f) { return Map_CellOf(int32_t(int64_t(pos) - 8 * int64_t(f))); }

void BuildStandMask(StandMask &m, int own)
{
    m.present = m.w >= 1 && m.w <= FOOTPRINT_MASK_MAX && m.h >= 1 && m.h <= FOOTPRINT_MASK_MAX;
    if (!m.present) return;
    memset(m.cells, 0, sizeof m.cells);
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; ++s) {
        const Unit &u = units[s];
        if (s == own || u.state != UNIT_ALIVE || u.airborne) continue;
        // Structures have stamps of their own; the mask is only about units that can stand inside
        // a yard.
        if (IsStructure(Units_GetDef(u.defIndex))) continue;
        int fw = Side(u.footprintW), fh = Side(u.footprintH);
        int cx = FirstCell(u.x, fw), cz = FirstCell(u.z, fh);
        // Both ranges are clipped to the mask, so a unit half outside the yard marks just the
        // cells they share and no write leaves the array.
        for (int j = std::max(cz, m.z0); j < std::min(cz + fh, m.z0 + m.h); ++j)
            for (int i = std::max(cx, m.x0); i < std::min(cx + fw, m.x0 + m.w); ++i)
                m.cells[(j - m.z0) * m.w + (i - m.x0)] = 1;
    }
}

// Callback for the stamp; user must be a StandMask. Cells outside the rectangle, or any cell when
// the mask is not present, are not refused.
int MaskRefuses(void *user, int x, int z)
{
    const StandMask &m = *static_cast<const StandMask *>(user);
    if (!m.present || x < m.x0 || z < m.z0 || x >= m.x0 + m.w || z >= m.z0 + m.h) return 0;
    return m.cells[(z - m.z0) * m.w + (x - m.x0)];
}

// The mask over a yard's rectangle. A 64 x 64 mask is 4 KB: kept off the
// stack, one stamp at a time.
StandMask &MaskOver(const YardMap &yard, int own)
{
    // The next call overwrites this mask, so a caller must finish with the returned reference
    // before another yard is looked at.
    static StandMask mask;
    mask.x0 = yard.originX;
    mask.z0 = yard.originZ;
    mask.w = yard.w;
    mask.h = yard.h;
    BuildStandMask(mask, own);
    return mask;
}

// Stamps the yard in its state around the units standing in it.
void StampAround(GameWorld *world, Unit *u, const YardMap &yard, StandMask &mask)
{
    // Cells under standing units are left out. The yard counts as marked even when the stamp is
    // partial, and the conflict flag makes Units_TickFootprints try again later.
    const int whole = Occupancy_StampYardMap(world, &yard, 1, MaskRefuses, &mask);
    u->footprintMarked = 1;
    u->footprintConflict = whole ? 0 : 1;
}

const OccupancyCell *CellAt(GameWorld *world, int x, int z)
{
    if (!world->occupancyCells || x < 0 || z < 0 || x >= world->occupancyWidth || z >= world->occupancyHeight)
        return nullptr;
    return &world->occupancyCells[size_t(z) * size_t(world->occupancyWidth) + size_t(x)];
}

// The sacred-site map of the last world asked for.
struct SacredGrid {
    // World, feature array and generation together are the key: a change in one of them makes
    // Units_BuildSacredSiteGrid fill the cells anew.
    const GameWorld *world;
    const FeatureInstance *features;
    uint32_t generation;
    int32_t w, h;
    // One entry per map cell, holding the feature's index plus 1, with 0 for no site.
    uint16_t *cells;
};
SacredGrid g_Sacred;

const FeatureDef *SacredDef(const FeatureInstance &f)
{
    const FeatureDef *d = Features_GetDef(f.definition);
    return d && d->sacredSite > 0.0f ? d : nullptr;
}

void SiteRect(const FeatureDef *d, int *w, int *h)
{
    *w = std::max(1, d->footprintX);
    *h = std::max(1, d->footprintZ);
}

// The rectangle includes its left and top edge but not its right and bottom one: a site at cellX
// 10 that is 3 wide holds x from 160 to 207.
bool SiteHolds(const FeatureInstance &f, const FeatureDef *d, int x, int z)
{
    int w, h;
    SiteRect(d, &w, &h);
    int64_t left = int64_t(f.cellX) * 16, top = int64_t(f.cellZ) * 16;
    return x >= left && x < left + 16 * w && z >= top && z < top + 16 * h;
}

}  // namespace

// Returns the index of the feature whose site holds the point, or -1. The grid is a shortcut; when
// it is off, cannot be built or does not reach the point, the features are searched in order.
int Units_SacredSiteAt(GameWorld *world, int x, int z)
{
    if (!world || x < 0 || z < 0) return -1;
    if (Units_GetGridEnabled() && Units_BuildSacredSiteGrid(world)) {
        int cx = x / 16, cz = z / 16;
        // Taking 1 off the stored number gives the index back and turns an empty cell into -1.
        if (cx < g_Sacred.w && cz < g_Sacred.h) return int(g_Sacred.cells[size_t(cz) * size_t(g_Sacred.w) + cx]) - 1;
    }
    for (int i = 0; i < world->featureCount; ++i) {
        const FeatureDef *d = SacredDef(world->features[i]);
        if (d && SiteHolds(world->features[i], d, x, z)) return i;
    }
    return -1;
}

namespace {

// Lowest and highest corner of the height grid around cell (cx, cz).
void CellHeights(GameWorld *world, int cx, int cz, int *low, int *high)
{
    const TRQMap &map = world->terrainMap;
    *low = *high = 0;
    if (!map.cornerHeights || map.cornerWidth <= 0 || map.cornerHeight <= 0) return;
    int lo = 255, hi = 0;
    for (int dz = 0; dz < 2; ++dz)
        for (int dx = 0; dx < 2; ++dx) {
            // A negative cell is raised to 0 before the corner offset is added, so cell -3 reads
            // corners 0 and 1 like cell 0. Past the far edge the last corner is read twice.
            int i = std::clamp(std::max(cx, 0) + dx, 0, map.cornerWidth - 1);
            int j = std::clamp(std::max(cz, 0) + dz, 0, map.cornerHeight - 1);
            int v = map.cornerHeights[size_t(j) * size_t(map.cornerWidth) + size_t(i)];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    *low = lo;
    *high = hi;
}

// Slow units wait longer before their cells count as parked; the quotient
// is held in range before it becomes an integer.
int ParkLimitOf(float maxvelocity)
{
    // A maxvelocity of 1 gives 0.375 and 16 / 0.375 = 42 ticks; 4 gives 10.67, raised to 20. A
    // speed of 0 or less takes the full 60 and avoids the division.
    const double speed = double(maxvelocity) * 0.5 * 0.75;
    return speed > 0 ? int(std::clamp(16.0 / speed, 20.0, 60.0)) : 60;
}

// The limit is asked every tick by every unit standing 20 to 59 ticks, and
// the division is most of its cost: kept by def with the speed it came from.
struct ParkMemo {
    // Compared as bits, so a changed speed is noticed exactly and even a NaN matches itself.
    uint32_t speedBits;
    int32_t limit;  // -1 until worked out
};
ParkMemo *g_ParkLimits;
int32_t g_ParkLimitCount, g_ParkLimitCapacity;

int ParkLimit(uint16_t defIndex, float maxvelocity)
{
    if (defIndex >= g_ParkLimitCount) {
        // Without room the limit is worked out afresh: the same number.
        if (Mem_Grow(g_ParkLimits, g_ParkLimitCapacity, int64_t(defIndex) + 1, 64) != 0)
            return ParkLimitOf(maxvelocity);
        // Growing may skip over defs not asked for yet; -1 marks them as not worked out.
        for (int32_t i = g_ParkLimitCount; i <= defIndex; ++i) g_ParkLimits[i] = ParkMemo{0, -1};
        g_ParkLimitCount = int32_t(defIndex) + 1;
    }
    ParkMemo &m = g_ParkLimits[defIndex];
    const uint32_t bits = std::bit_cast<uint32_t>(maxvelocity);
    if (m.limit < 0 || m.speedBits != bits) m = {bits, ParkLimitOf(maxvelocity)};
    return m.limit;
}

// Without a world there is no terrain to refuse a cell.
bool Walkable(GameWorld *world, int x, int z, int limit) { return !world || Terrain_IsWalkable(world, x, z, limit); }

}  // namespace

// Fills out and returns 1 only for a structure; otherwise returns 0 and leaves out untouched.
int Units_GetYardMap(int slot, YardMap *out)
{
    const Unit *u = Units_GetRecord(slot);
    const UnitDef *d = u ? Units_GetDef(u->defIndex) : nullptr;
    if (!out || !u || !IsStructure(d)) return 0;
    int w = d->footprintx, h = d->footprintz;
    // An odd rotation is a quarter turn, so a 5 by 3 footprint becomes 3 by 5. The swap must come
    // before the first cells are worked out, as they depend on the sides.
    if (u->rotation & 1) std::swap(w, h);
    out->originX = FirstCell(u->x, w);
    out->originZ = FirstCell(u->z, h);
    out->w = w;
    out->h = h;
    // The bytes are the def's own and not a copy, so the yard map must not outlive the def.
    out->bytes = d->yardmap;
    out->rotation = u->rotation & 3;
    out->open = u->yardOpen;
    out->gate = d->gate;
    out->object = slot;
    out->player = u->owner;
    return 1;
}

void Units_MarkFootprint(int slot)
{
    GameWorld *world = World_Get();
    Unit *u = Units_GetRecord(slot);
    YardMap yard;
    if (!world || !u || !Units_GetYardMap(slot, &yard)) return;
    if (!Occupancy_Init(world)) {
        // The conflict flag keeps the structure in line for another attempt at its next refresh.
        u->footprintConflict = 1;
        return;
    }
    StampAround(world, u, yard, MaskOver(yard, slot));
}

// Returns 1 when the yard is in the wanted state afterwards, 0 when there is no such unit or
// something stands in the way.
int Units_SetYardOpen(int slot, int open)
{
    Unit *u = Units_GetRecord(slot);
    if (!u) return 0;
    const uint8_t flag = open ? 1 : 0;
    if (u->yardOpen == flag) return 1;
    GameWorld *world = World_Get();
    YardMap yard;
    // With nothing to stamp, the flag alone is changed, and a later stamp takes it from there.
    if (!world || !Units_GetYardMap(slot, &yard) || !Occupancy_Init(world)) {
        u->yardOpen = flag;
        return 1;
    }
    StandMask &mask = MaskOver(yard, slot);
    // A yard never opens or closes onto a unit standing in it.
    const auto taken = [](void *user, int x, int z, int) { return MaskRefuses(user, x, z); };
    // The cells are asked for in the new state, before anything is changed, so a refusal leaves
    // both flag and stamp as they were.
    if (YardMap_ForEachCell(&yard, flag, taken, &mask)) return 0;
    // The old stamp is lifted while yard.open still has the old state, so that the cells lifted
    // are those of the state that was stamped.
    Occupancy_StampYardMap(world, &yard, 0, nullptr, nullptr);
    u->yardOpen = flag;
    // StampAround works from this local copy, so it has to follow the unit's flag. The mask can be
    // used again because it was built from unit positions, not from occupancy.
    yard.open = flag;
    StampAround(world, u, yard, mask);
    return 1;
}

void Units_UnmarkFootprint(int slot)
{
    GameWorld *world = World_Get();
    Unit *u = Units_GetRecord(slot);
    if (!u) return;
    if (world && world->occupancyCells) {
        YardMap yard;
        if (Units_GetYardMap(slot, &yard))
            Occupancy_StampYardMap(world, &yard, 0, nullptr, nullptr);
        else if (u->footprintMarked)
            Occupancy_Erase(world, slot, u->claimedX, u->claimedZ, Side(u->footprintW), Side(u->footprintH));
    }
    u->footprintMarked = 0;
    u->footprintConflict = 0;
}

namespace {

// Units_UpdateMobileOccupancy for a record and def its caller holds: the
// footprint pass has both already.
void UpdateMobile(GameWorld *world, Unit *u, const UnitDef *d, int slot)
{
    if (!Occupancy_Init(world)) return;
    int w = Side(u->footprintW), h = Side(u->footprintH);
    // A unit that has taken off, is no longer alive or has no def gives up its claim. Clearing
    // footprintMarked makes a later landing claim afresh.
    if (!d || u->airborne || u->state != UNIT_ALIVE) {
        if (u->footprintMarked) Occupancy_Erase(world, slot, u->claimedX, u->claimedZ, w, h);
        u->footprintMarked = 0;
        return;
    }
    int cx = FirstCell(u->x, w), cz = FirstCell(u->z, h);
    if (u->footprintMarked && cx == u->claimedX && cz == u->claimedZ) {
        // The counter stops at 65535; wrapping to 0 would make a long-parked unit look as if it
        // had just arrived.
        if (u->standCounter < 65535) ++u->standCounter;
        // The limit lies in 20..60: a unit below 20 ticks stands too short
        // and one at 60 or more too long for it to matter, and most units
        // are one or the other, so it is taken only between.
        if (u->standCounter < 20 ? !u->openMark : u->standCounter >= 60 && u->openMark) return;
        const int limit = ParkLimit(u->defIndex, d->maxvelocity);
        if (!u->openMark && u->standCounter >= limit) {
            Occupancy_SetParked(world, slot, u->claimedX, u->claimedZ, w, h, 1);
            u->openMark = 1;
        } else if (u->openMark && u->standCounter < limit) {
            // The mark is taken back when the count is below the limit, as can happen when the
            // def's speed drops and its limit rises from 20 to 42.
            Occupancy_SetParked(world, slot, u->claimedX, u->claimedZ, w, h, 0);
            u->openMark = 0;
        }
        return;
    }
    // The claimed cells must still hold the old place here, since the move lifts that claim and
    // sets the new one; they are updated afterwards.
    Occupancy_Move(world, slot, u->owner, u->footprintMarked, u->claimedX, u->claimedZ, cx, cz, w, h);
    u->standCounter = 0;
    u->claimedX = int16_t(cx);
    u->claimedZ = int16_t(cz);
    u->footprintMarked = 1;
    u->openMark = 0;
}

}  // namespace

void Units_UpdateMobileOccupancy(int slot)
{
    GameWorld *world = World_Get();
    Unit *u = Units_GetRecord(slot);
    if (!world || !u || !Occupancy_Init(world)) return;
    const UnitDef *d = Units_GetDef(u->defIndex);
    if (IsStructure(d)) return;
    UpdateMobile(world, u, d, slot);
}

// Returns 0 when the footprint is free at the position, 1 when only units block it and 2 when
// something else does. Defs with canfly are never blocked.
int Units_FootprintBlockedAt(GameWorld *world, const Unit *u, int slot, int x, int z)
{
    if (!world || !world->occupancyCells || !u) return 0;
    const UnitDef *d = Units_GetDef(u->defIndex);
    if (d && d->canfly) return 0;
    int w = Side(u->footprintW), h = Side(u->footprintH);
    int cx = FirstCell(x, w), cz = FirstCell(z, h);
    int result = 0;
    for (int j = cz; j < cz + h; ++j)
        for (int i = cx; i < cx + w; ++i) {
            if (Occupancy_TestCell(world, i, j, u->owner, slot + 1) != 1) continue;
            const OccupancyCell *c = CellAt(world, i, j);
            if (c && (c->flags & OCCUPANCY_UNIT)) {
                // The search goes on after a unit, because a later cell may hold something else,
                // and that answer outranks this one.
                result = 1;
                continue;
            }
            return 2;
        }
    return result;
}

// Returns 1 when a unit of the same owner is near enough to need the gate open. The unit grid
// supplies the candidates and the cell test below decides.
int Units_GateHasFriend(const Unit *u, const UnitDef *def, int slot)
{
    if (!u || !def) return 0;
    GameWorld *world = World_Get();
    int fw = def->footprintx, fh = def->footprintz;
    if (u->rotation & 1) std::swap(fw, fh);
    int cx = FirstCell(u->x, fw), cz = FirstCell(u->z, fh);
    // The search area is the footprint with one cell added on each side, turned into unit grid
    // rows and columns.
    int64_t r0 = (16 * int64_t(cz) - 16) >> UNIT_GRID_CELL_SHIFT, r1 = (16 * int64_t(cz + fh)) >> UNIT_GRID_CELL_SHIFT;
    int64_t c0 = (16 * int64_t(cx) - 16) >> UNIT_GRID_CELL_SHIFT, c1 = (16 * int64_t(cx + fw)) >> UNIT_GRID_CELL_SHIFT;
    r1 = std::min(r1, r0 + UNIT_GRID_CELLS - 1);
    c1 = std::min(c1, c0 + UNIT_GRID_CELLS - 1);
    for (int64_t row = r0; row <= r1; ++row)
        for (int64_t col = c0; col <= c1; ++col)
            for (int s = Units_GridCellHead(int(row), int(col)); s >= 0; s = Units_GridNext(s)) {
                const Unit *o = Units_GetRecord(s);
                if (s == slot || !o || o->state != UNIT_ALIVE || o->owner != u->owner) continue;
                const UnitDef *od = Units_GetDef(o->defIndex);
                if (!od || !od->unitname[0] || !(od->maxvelocity > 0)) continue;
                int ox = Map_CellOf(o->x), oz = Map_CellOf(o->z);
                // For a gate at cell 10 that is 4 wide, cells 9 to 14 count as near.
                if (ox < cx - 1 || ox > cx + fw || oz < cz - 1 || oz > cz + fh) continue;
                // A moving unit counts anywhere in that border, a standing one only on a gate
                // cell. Something parked beside the gate does not hold it open, but something
                // stopped inside does.
                if (o->speed != 0 || Occupancy_IsGateCell(world, ox, oz)) return 1;
            }
    return 0;
}

void Units_FreeSacredSiteGrid()
{
    Mem_FreeIfSet(g_Sacred.cells);
    g_Sacred = {};
}

void Units_FreeParkLimits()
{
    Mem_FreeIfSet(g_ParkLimits);
    g_ParkLimits = nullptr;
    g_ParkLimitCount = g_ParkLimitCapacity = 0;
}

// Returns 1 when the grid is current or has been refilled, and 0 without a world, with a map under
// one cell or without memory. Units_SacredSiteAt then searches the features instead.
int Units_BuildSacredSiteGrid(GameWorld *world)
{
    if (!world) return 0;
    uint32_t generation = Features_GetGeneration();
    if (g_Sacred.cells && g_Sacred.world == world && g_Sacred.features == world->features &&
        g_Sacred.generation == generation)
        return 1;
    int w = world->mapWidth / 16, h = world->mapHeight / 16;
    if (w <= 0 || h <= 0) return 0;
    // The block is kept while the map size stays the same and only cleared, since old sites would
    // otherwise remain in it.
    if (!g_Sacred.cells || g_Sacred.w != w || g_Sacred.h != h) {
        Mem_FreeIfSet(g_Sacred.cells);
        g_Sacred.cells = (uint16_t *)Mem_Calloc(size_t(w) * size_t(h), sizeof(uint16_t));
        if (!g_Sacred.cells) {
            g_Sacred = {};
            return 0;
        }
    } else {
        memset(g_Sacred.cells, 0, size_t(w) * size_t(h) * sizeof(uint16_t));
    }
    g_Sacred.world = world;
    g_Sacred.features = world->features;
    g_Sacred.generation = generation;
    g_Sacred.w = w;
    g_Sacred.h = h;
    // An index is stored plus 1 in 16 bits, so 65534 is the last that fits; one more would wrap to
    // 0 and read as empty.
    for (int i = 0; i < world->featureCount && i < 65535; ++i) {
        const FeatureInstance &f = world->features[i];
        const FeatureDef *d = SacredDef(f);
        if (!d) continue;
        int fw, fh;
        SiteRect(d, &fw, &fh);
        for (int j = f.cellZ; j < std::min<int>(f.cellZ + fh, h); ++j)
            for (int k = f.cellX; k < std::min<int>(f.cellX + fw, w); ++k) {
                uint16_t &cell = g_Sacred.cells[size_t(j) * size_t(w) + size_t(k)];
                // The first feature keeps a shared cell, which gives the same answer as the search
                // in feature order.
                if (!cell) cell = uint16_t(i + 1);
            }
    }
    return 1;
}

int Units_CoversSacredSite(GameWorld *world, const uint8_t *yard, int n, int w, int h, int x0, int z0)
{
    if (!world) return 0;
    // The starting need stands for no site found: with a count of 0 the answer is then 0.
    int64_t count = 0, need = 10000;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            if (n > 0) {
                // With yard bytes only cells that have bit 0x80 count; with n of 0 or less the
                // whole rectangle does.
                int64_t k = int64_t(row) * w + col;
                if (!yard || k >= n || !(yard[k] & 0x80)) continue;
            }
            // Each cell is tested at its centre, 8 units in from its corner.
            int64_t x = int64_t(x0) + 16 * col + 8, z = int64_t(z0) + 16 * row + 8;
            if (x < 0 || z < 0 || x > INT32_MAX || z > INT32_MAX) continue;
            int site = Units_SacredSiteAt(world, int(x), int(z));
            if (site < 0) continue;
            const FeatureDef *d = SacredDef(world->features[site]);
            ++count;
            // The site must be covered in full: a 3 by 3 site needs 9 counted cells, and 8 are
            // refused.
            need = int64_t(std::max(1, d->footprintX)) * std::max(1, d->footprintZ);
        }
    return count >= need ? 1 : 0;
}

int Units_CanPlaceOnTerrain(GameWorld *world, const UnitDef *def, const uint8_t *yard, int n, int w, int h, int s,
                            int x0, int z0)
{
    int sea = world ? world->seaLevel : 0;
    int minDepth = def ? def->minwaterdepth : 0, maxDepth = def ? def->maxwaterdepth : 0;
    if (world && def && def->movementclass[0]) {
        // A movement class that is found replaces both depth limits of the def.
        if (const MoveClass *mc = MoveClass_Find(&world->moveClasses, def->movementclass)) {
            minDepth = mc->MinWaterDepth;
            maxDepth = mc->MaxWaterDepth;
        }
    }
    int waterline = def ? def->waterline : 0;
    // Without yard bytes, each cell is judged by itself under the plain rule in the else branch
    // below.
    if (!yard) n = 0;
    bool land = false;
    for (int i = 0; i < n; ++i) land |= (yard[i] & 0x08) != 0;
    int64_t S = std::max(s, 0);
    // G and H are the highest and lowest ground under cells with bit 0x08, F the highest under
    // cells with 0x10. The starting values leave G below H until a 0x08 cell has been read.
    int64_t G = 0, H = 255, F = 0;
    int64_t L = sea;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            int64_t cxw = int64_t(x0) + 16 * col, czw = int64_t(z0) + 16 * row;
            if (cxw < INT32_MIN || cxw > INT32_MAX || czw < INT32_MIN || czw > INT32_MAX) return 0;
            int low = 0, high = 0;
            if (world) CellHeights(world, Map_CellOf(int(cxw)), Map_CellOf(int(czw)), &low, &high);
            if (n > 0) {
                int64_t k = int64_t(row) * w + col;
                // Cells beyond the end of the yard bytes count as 0 and ask nothing of the ground.
                uint8_t b = k < n ? yard[k] : 0;
                if (!b) continue;
                if ((b & 0x20) && !Walkable(world, int(cxw), int(czw), 255)) return 0;
                if (b & 0x08) {
                    G = std::max<int64_t>(G, high);
                    H = std::min<int64_t>(H, low);
                    // The spread is taken over all 0x08 cells so far, not per cell: heights from
                    // 40 to 52 fail a limit of 10 even if each cell is flat.
                    if (G - H > S) return 0;
                }
                if (b & 0x10) F = std::max<int64_t>(F, high);
                if (L > 0 && (b & 0x18)) {
                    // With sea level 75, a maxDepth of 20 refuses ground below 55 and a minDepth
                    // of 5 refuses ground above 70. This tests land instead of G < H because the
                    // first 0x08 cell may still be to come. H only falls and F only rises, so a
                    // refusal here is final.
                    if ((land ? H : L - waterline) < F || H < L - maxDepth || L - minDepth < high) return 0;
                }
            } else {
                if (!Walkable(world, int(cxw), int(czw), s > 0 ? s : 255)) return 0;
                // A slope limit of 0 or less asks for level ground: all four corners must be
                // equal.
                if (s <= 0 && low != high) return 0;
                // The lowest corner gives the greatest depth and the highest the least, so both
                // limits hold across the whole cell.
                if (L > 0 && (L - low > maxDepth || L - high < minDepth)) return 0;
            }
        }
    if (n <= 0) return 1;
    if (G >= H && G - H > S) return 0;
    if (L <= 0) return 1;
    // The same limits once more with the final heights. G < H now means that no 0x08 cell was
    // read, and the waterline then takes the place of H.
    return (G < H ? L - waterline : H) >= F && H >= L - maxDepth && L - minDepth >= std::max(F, G) ? 1 : 0;
}

// Returns 0 when the player's fog cell is 0, 1 when the player sees the place and 2 when the cell
// is set but not seen. Without a world or a positive player number the answer is 1.
int Units_BuildSiteFogState(int player, int x, int z)
{
    GameWorld *world = World_Get();
    if (player <= 0 || !world) return 1;
    if (Fog_GetCell(world, player, x, z) == 0) return 0;
    return Fog_IsSeenBy(world, player, x, z) ? 1 : 2;
}

void Units_TickFootprints()
{
    GameWorld *world = World_Get();
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; ++s) {
        // Records lie further apart than the hardware's stride prefetch
        // reaches: ask for the lines this pass reads a few slots ahead.
        if (s + 4 < count) {
            __builtin_prefetch(&units[s + 4]);
            __builtin_prefetch(&units[s + 4].airborne);
            __builtin_prefetch(&units[s + 4].claimedX);
        }
        Unit &u = units[s];
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (!IsStructure(d)) {
            // Units that have died but are not yet free must pass through here too, since this is
            // where their claim is erased.
            if (u.state != UNIT_FREE && world) UpdateMobile(world, &u, d, s);
            continue;
        }
        if (u.state != UNIT_ALIVE) continue;
        if (u.activationHold > 0) --u.activationHold;
        if (u.footprintTimer > 0) --u.footprintTimer;
        if (u.footprintTimer > 0) continue;
        // Adding the slot's remainder by 8 spreads the refreshes, so neighbouring slots do not all
        // do their work in the same tick.
        u.footprintTimer = int16_t(FOOTPRINT_REFRESH_TICKS + s % 8);
        // A whole stamp is left alone; a partial one is tried again, as the units in the way may
        // have left.
        if (!u.footprintMarked || u.footprintConflict) Units_MarkFootprint(s);
        // Gates are looked at only on refresh ticks, and not while under construction or while
        // activationHold is still running.
        if (d->gate && !u.underConstruction && u.activationHold == 0)
            Units_RunActivate(&u, Units_GateHasFriend(&u, d, s));
    }
}
