// Placement and build spots. Part of the simulation: the computer player
// and the factories search spots inside the tick, so the search visits
// candidates in a fixed order and breaks ties by that order.
#include "units/placement.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "units/buildables.h"
#include "units/capsules.h"
#include "units/construction.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "world/moveclass.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Tests whether a def may stand at a point, snaps points to the build grid and searches for the
// nearest free spot. The search first snaps a building's centre, then fills g_Index with the units
// near a mobile def, then walks square rings outward and keeps the closest spot that passes. The
// index outlives the search: Units_PlacementIndexHits and the collision getters read whatever the
// last search collected, so their answers hold only for the search that filled it.
constexpr int kIndexSide = 256;
constexpr int kCollisionMax = 4096;

// Rounds down for negative a too, where plain division would round toward zero: -1 over 16 gives
// -(16 / 16) = -1, not 0. b must be positive.
int FloorDiv(int64_t a, int64_t b) { return int(a >= 0 ? a / b : -((-a + b - 1) / b)); }

// The scratch obstacle index of the last search: rectangles bucketed by the
// cell of their low corner, the widest rectangle for the search's reach
// back, and the units with collision volumes.
struct ObstacleIndex {
    int originX, originZ, cellSize, side;
    int widest, tallest;
    // First rectangle of each cell's chain, -1 when empty; only the first side * side entries are
    // in use.
    int head[kIndexSide * kIndexSide];
    int next[UNIT_MAX];
    int rects[UNIT_MAX][4];
    int count;
    int collision[kCollisionMax];
    int collisionCount;
};
ObstacleIndex g_Index;

// Clamping puts points outside the indexed square into the border cells. Adding and querying clamp
// alike, so a rectangle beyond the edge is still found.
int CellIndex(int v, int origin)
{
    return std::clamp(FloorDiv(int64_t(v) - origin, g_Index.cellSize), 0, g_Index.side - 1);
}

// The indexed square reaches 64 units past the radius on each side. Cells double from 32 until a
// row fits in 256: radius 5000 spans 10128, which needs 317 cells of 32, so cells become 64 and
// side 159.
void IndexReset(int cx, int cz, int radius)
{
    const int64_t span = 2 * int64_t(radius) + 128;
    int cell = 32;
    while (span / cell >= kIndexSide) cell *= 2;
    g_Index.cellSize = cell;
    g_Index.side = int(span / cell) + 1;
    g_Index.originX = cx - radius - 64;
    g_Index.originZ = cz - radius - 64;
    g_Index.widest = g_Index.tallest = 0;
    g_Index.count = g_Index.collisionCount = 0;
    // Only the used heads are cleared; next needs no reset because IndexAdd writes an entry's link
    // before the chain reaches it.
    std::fill(g_Index.head, g_Index.head + g_Index.side * g_Index.side, -1);
}

void IndexAdd(int x0, int z0, int x1, int z1)
{
    if (g_Index.count >= UNIT_MAX) return;
    const int i = g_Index.count++;
    g_Index.rects[i][0] = x0;
    g_Index.rects[i][1] = z0;
    g_Index.rects[i][2] = x1;
    g_Index.rects[i][3] = z1;
    g_Index.widest = std::max(g_Index.widest, x1 - x0);
    g_Index.tallest = std::max(g_Index.tallest, z1 - z0);
    const int cell = CellIndex(z0, g_Index.originZ) * g_Index.side + CellIndex(x0, g_Index.originX);
    g_Index.next[i] = g_Index.head[cell];
    g_Index.head[cell] = i;
}

int SlopeLimit(GameWorld *world, const UnitDef *d)
{
    const MoveClass *mc = world && d->movementclass[0] ? MoveClass_Find(&world->moveClasses, d->movementclass) : nullptr;
    return mc && mc->MaxSlope > 0 ? mc->MaxSlope : d->maxslope;
}

}  // namespace

int Units_PlacementIndexHits(int x0, int z0, int x1, int z1)
{
    if (g_Index.side <= 0) return 0;
    // A rectangle is stored under its low corner only, so one that overlaps may start up to widest
    // before x0: with widest 64 and x0 = 100 the scan starts at 36.
    const int c0 = CellIndex(x0 - g_Index.widest, g_Index.originX), c1 = CellIndex(x1, g_Index.originX);
    const int r0 = CellIndex(z0 - g_Index.tallest, g_Index.originZ), r1 = CellIndex(z1, g_Index.originZ);
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++)
            for (int i = g_Index.head[r * g_Index.side + c]; i >= 0; i = g_Index.next[i]) {
                const int *q = g_Index.rects[i];
                if (q[0] < x1 && x0 < q[2] && q[1] < z1 && z0 < q[3]) return 1;
            }
    return 0;
}

int Units_PlacementCollisionCount() { return g_Index.collisionCount; }
const int *Units_PlacementCollisionSlots() { return g_Index.collision; }

void Units_SnapBuildPosition(int def, int rotation, int *x, int *z)
{
    if (!x || !z || !Units_GetDef(def)) return;
    int w = 0, h = 0;
    // The result is the nearest centre whose low corner is a multiple of 16, ties going up: 3
    // cells wide, x = 100 gives 24 + 16 * 5 = 104, so the corner lies at 80.
    Units_GetDefFootprint(def, rotation, &w, &h);
    *x = 8 * w + 16 * FloorDiv(int64_t(*x) - 8 * w + 8, 16);
    *z = 8 * h + 16 * FloorDiv(int64_t(*z) - 8 * h + 8, 16);
}

void Units_AlignDefPosition(int def, int fromCorner, int *x, int *z)
{
    const UnitDef *d = Units_GetDef(def);
    if (!d || !x || !z) return;
    if (fromCorner) {
        int w = 0, h = 0;
        if (d->bmcode != 0) {
            Units_GetDefFootprintCells(def, &w, &h);
        } else {
            w = d->footprintx > 0 ? d->footprintx : 2;
            h = d->footprintz > 0 ? d->footprintz : 2;
        }
        *x += 8 * w;
        *z += 8 * h;
    }
    if (d->bmcode == 0) Units_SnapBuildPosition(def, 0, x, z);
}

static int ChecksUnits(int def)
{
    const UnitDef *d = Units_GetDef(def);
    return !d || d->bmcode == 0;
}

// A mobile unit has no yardmap for the terrain test to read: set down in
// water its class cannot stand in (a walker in the deep, a ship on land), it
// could never move off its site.
static int WaterSuitsMobile(int def, int x, int z, int rotation)
{
    const UnitDef *d = Units_GetDef(def);
    if (!d || d->bmcode == 0) return 1;
    Units_SnapBuildPosition(def, Units_DefRotation(def, rotation), &x, &z);
    return Units_WaterDepthAllows(World_Get(), d, x, z);
}

int Units_CanPlaceDef(int def, int x, int z) { return Units_CanPlaceAt(def, x, z, 0, ChecksUnits(def), 0); }

int Units_CanPlaceDefRotated(int def, int x, int z, int rotation, int player)
{
    return Units_CanPlaceAt(def, x, z, rotation, ChecksUnits(def), player) && WaterSuitsMobile(def, x, z, rotation);
}

int Units_CanPlaceDefStrict(int def, int x, int z)
{
    return Units_CanPlaceAt(def, x, z, 0, 1, 0) && WaterSuitsMobile(def, x, z, 0);
}

int Units_CanPlaceDefAt(int def, int x, int z)
{
    if (!Units_GetDef(def)) return 0;
    return Build_SiteClear(def, x, z, 0, -1);
}

int Units_CanStandAt(int unit, int x, int z)
{
    const Unit *u = Units_GetRecord(unit);
    const UnitDef *d = u ? Units_GetDef(u->defIndex) : nullptr;
    if (!d) return 0;
    if (d->canfly) return 1;
    GameWorld *world = World_Get();
    if (!world) return 1;
    if (!Terrain_IsWalkable(world, x, z, SlopeLimit(world, d))) return 0;
    if (world->seaLevel <= 0) return 1;
    const int depth = std::max(0, world->seaLevel - Terrain_GetHeight(world, x, z));
    const MoveClass *mc = d->movementclass[0] ? MoveClass_Find(&world->moveClasses, d->movementclass) : nullptr;
    // With a class both depths come from it, even when they are 0; there is no falling back to the
    // def as there is for slope.
    const int minDepth = mc ? mc->MinWaterDepth : d->minwaterdepth;
    const int maxDepth = mc ? mc->MaxWaterDepth : d->maxwaterdepth;
    if (depth > maxDepth) return 0;
    return !(minDepth > 0 && depth < minDepth);
}

float Units_GetDefGroundHeight(GameWorld *world, int def, int x, int z)
{
    if (!world) return 0.0f;
    const int ground = Terrain_GetHeight(world, x, z);
    const UnitDef *d = Units_GetDef(def);
    if (!d || !d->floatingStructure || world->seaLevel <= 0 || (d->upright && !d->canhover)) return float(ground);
    // With sea level 100 and waterline 10 the model floats at 90 over ground at 40, but stands on
    // ground at 95.
    const int top = world->seaLevel - d->waterline;
    return float(ground < top ? top : ground);
}

int Units_FindBuildSpotNear(int def, int x, int z, int radius, int *outX, int *outZ)
{
    GameWorld *world = World_Get();
    const UnitDef *d = Units_GetDef(def);
    if (!world || !d || radius < 0) return 0;
    radius = std::min(radius, std::max(world->mapWidth, world->mapHeight));
    const bool building = d->bmcode == 0;

    int cx = x, cz = z;
    if (building) Units_SnapBuildPosition(def, 0, &cx, &cz);
    // How far snapping moved the centre on either axis, at most 8; rings are counted from the
    // snapped centre but distances from the asked point.
    const int s = std::max(std::abs(cx - x), std::abs(cz - z));

    int fx = 1, fz = 1;
    Units_GetDefFootprintCells(def, &fx, &fz);
    int slope = SlopeLimit(world, d);
    if (slope <= 0) slope = 12;
    int back = 0, front = 0, half = 0;
    const bool hasVolume = Units_GetDefCollisionSize(def, &back, &front, &half) != 0;
    const int volume = back + front + half;
    const UnitDef *capsule = hasVolume ? Units_GetCollisionDef(def) : nullptr;

    IndexReset(cx, cz, radius);
    // Buildings leave the index empty, as their candidates go through Units_CanPlaceAt with its
    // unit check on.
    if (!building) {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        for (int slot = 0; slot < count; slot++) {
            const Unit &u = units[slot];
            if (u.state != UNIT_ALIVE) continue;
            const UnitDef *ud = Units_GetDef(u.defIndex);
            if (ud && ud->canfly && u.airborne) continue;
            int uw = u.footprintW ? u.footprintW : 1, uh = u.footprintH ? u.footprintH : 1;
            if (ud && ud->bmcode == 0 && ud->yardmap && ud->footprintx > 0 && ud->footprintz > 0) {
                uw = ud->footprintx;
                uh = ud->footprintz;
                if (u.rotation & 1) std::swap(uw, uh);
            }
            // Half of both footprints plus the radius: a unit 4 cells wide, a def of 2 and radius
            // 100 give 148. The footprint of a unit farther off on either axis cannot touch a
            // candidate's.
            int64_t reach = 8 * int64_t(std::max(uw, uh) + std::max(fx, fz)) + radius;
            int ub = 0, uf = 0, uhw = 0;
            const bool unitVolume = Units_GetDefCollisionSize(u.defIndex, &ub, &uf, &uhw) != 0;
            if (hasVolume && unitVolume) reach = std::max<int64_t>(reach, int64_t(volume) + ub + uf + uhw + radius + 4);
            if (std::llabs(int64_t(u.x) - cx) > reach || std::llabs(int64_t(u.z) - cz) > reach) continue;
            IndexAdd(u.x - 8 * uw, u.z - 8 * uh, u.x + 8 * uw, u.z + 8 * uh);
            if (unitVolume && g_Index.collisionCount < kCollisionMax) g_Index.collision[g_Index.collisionCount++] = slot;
        }
    }

    // Buildings step by 16 so that each candidate stays on the build grid the centre was snapped
    // to.
    const int step = building ? 16 : 8;
    const int64_t r2 = int64_t(radius) * radius;
    bool found = false;
    int64_t best = 0;
    int bx = 0, bz = 0;
    for (int64_t i = 0; i * step <= int64_t(radius) + s; i++) {
        const int64_t g = i * step;
        const int64_t near = std::max<int64_t>(0, g - s);
        // No spot on this ring or a later one is closer than g - s, so the search ends once that
        // cannot beat the best: with s = 8 and best = 400, ring 16 is still searched but ring 32
        // stops at 24 * 24 = 576.
        if (found && near * near >= best) break;
        for (int64_t dz = -i; dz <= i; dz++) {
            const bool edgeRow = dz == -i || dz == i;
            // The first and last row take every column, the rows between only their two ends, so
            // ring 2 visits 5 + 2 + 2 + 2 + 5 = 16 points.
            for (int64_t dx = -i; dx <= i; dx += edgeRow ? 1 : (i == 0 ? 1 : 2 * i)) {
                const int64_t px = cx + dx * step, pz = cz + dz * step;
                const int64_t n = (px - x) * (px - x) + (pz - z) * (pz - z);
                // Distance is tested first to spare the placement test, and >= makes an equal
                // later spot lose to the earlier one, which keeps ties in the fixed visiting
                // order.
                if (n > r2 || (found && n >= best)) continue;
                const int qx = int(px), qz = int(pz);
                const int ok = building ? Units_CanPlaceAt(def, qx, qz, 0, 1, 0)
                                        : Units_BuildSpotClear(world, def, capsule, fx, fz, slope, qx, qz);
                if (!ok) continue;
                found = true;
                best = n;
                bx = qx;
                bz = qz;
            }
        }
    }
    if (!found) return 0;
    if (outX) *outX = bx;
    if (outZ) *outZ = bz;
    return 1;
}
