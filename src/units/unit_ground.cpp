/*
 * Computes where units stand relative to each other, the ground and the water. Positions are world
 * units and footprints are counted in cells of 16 units, centred on the position. Movement-class
 * values are looked up through Units_DefMoveClass, and the slope and depth limits fall back to the
 * def's own fields. The distance functions at the end work in integers so that results do not
 * depend on floating-point rounding.
 */
#include "units/unit_ground.h"

#include <algorithm>
#include <cmath>

#include "units/targeting.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/moveclass.h"
#include "world/occupancy.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Cells between [a, a + fa) and [b, b + fb); 0 when they overlap or touch.
int64_t AxisGap(int64_t a, int64_t fa, int64_t b, int64_t fb)
{
    // For [2, 5) and [9, 11) this gives 9 - 5 = 4.
    if (a + fa <= b) return b - (a + fa);
    if (b + fb <= a) return a - (b + fb);
    return 0;
}

// Half a footprint is 8 * f world units, so f = 3 at position 100 starts in the cell that holds
// 76. The subtraction is done in 64 bits before narrowing.
int64_t FirstCell(int32_t pos, int f) { return Map_CellOf(int32_t(int64_t(pos) - 8 * f)); }

}  // namespace

int64_t Units_FootprintGapSq(const Unit *a, const Unit *b)
{
    if (!a || !b) return 0;
    const UnitDef *bd = Units_GetDef(b->defIndex);
    // The negated comparison also sends a speed that is not a number down the path for immobile
    // targets.
    if (!bd || !(bd->maxvelocity > 0)) return Units_TargetDistanceSq(a, b);
    int aw = a->footprintW ? a->footprintW : 1, ah = a->footprintH ? a->footprintH : 1;
    int bw = b->footprintW ? b->footprintW : 1, bh = b->footprintH ? b->footprintH : 1;
    int64_t gx = AxisGap(FirstCell(a->x, aw), aw, FirstCell(b->x, bw), bw);
    int64_t gz = AxisGap(FirstCell(a->z, ah), ah, FirstCell(b->z, bh), bh);
    // 256 is 16 squared, which turns squared cells into squared world units: gaps of 3 and 4 cells
    // give 25 * 256 = 6400, or 80 units.
    return (gx * gx + gz * gz) * 256;
}

float Units_SurfaceHeight(GameWorld *world, const Unit *u)
{
    if (!u) return 0;
    float ground = world ? float(Terrain_GetHeight(world, u->x, u->z)) : 0.0f;
    const UnitDef *d = Units_GetDef(u->defIndex);
    // Only a sea level above the ground raises the result, so a floater over dry land still gets
    // the ground height.
    if (world && d && (d->floater || d->floatingStructure || d->canfly || (d->canhover && !d->upright)) &&
        float(world->seaLevel) > ground)
        ground = float(world->seaLevel);
    return ground + u->lift;
}

const MoveClass *Units_DefMoveClass(GameWorld *world, const UnitDef *d)
{
    if (!world || !d || !d->movementclass[0]) return nullptr;
    return MoveClass_Find(&world->moveClasses, d->movementclass);
}

int Units_DefSlopeLimit(GameWorld *world, const UnitDef *d)
{
    if (!d) return 0;
    const MoveClass *mc = Units_DefMoveClass(world, d);
    // A class slope of 0 counts as not given and leaves the choice to the def. The depth limits
    // below differ: there a class's zeros are used as they are.
    return mc && mc->MaxSlope > 0 ? mc->MaxSlope : d->maxslope;
}

void Units_DefWaterDepths(GameWorld *world, const UnitDef *d, int *outMin, int *outMax)
{
    int lo = 0, hi = 0;
    // The class supplies both limits or neither; they are not mixed with the def's.
    if (const MoveClass *mc = Units_DefMoveClass(world, d)) {
        lo = mc->MinWaterDepth;
        hi = mc->MaxWaterDepth;
    } else if (d) {
        lo = d->minwaterdepth;
        hi = d->maxwaterdepth;
    }
    if (outMin) *outMin = lo;
    if (outMax) *outMax = hi;
}

int Units_WaterDepthAllows(GameWorld *world, const UnitDef *d, int x, int z)
{
    if ((d && d->canfly) || !world || world->seaLevel <= 0) return 1;
    int lo = 0, hi = 0;
    Units_DefWaterDepths(world, d, &lo, &hi);
    // With limits 10 and 30 and the sea at 70, ground at 50 gives depth 20 and is allowed, while
    // ground at 65 gives depth 5 and is refused. Dry land counts as depth 0.
    const int depth = std::max(0, world->seaLevel - Terrain_GetHeight(world, x, z));
    if (depth > hi) return 0;
    return lo <= 0 || depth >= lo;
}

int Units_IsInWater(GameWorld *world, const Unit *u)
{
    if (!world || !u || world->seaLevel <= 0) return 0;
    return float(world->seaLevel) > float(Terrain_GetHeight(world, u->x, u->z)) + Units_GetLift(world, u);
}

int Units_IsOnRoad(GameWorld *world, const Unit *u)
{
    if (!world || !u || u->airborne || !world->terrainMap.featureLayer) return 0;
    const int fw = u->footprintW ? u->footprintW : 1, fh = u->footprintH ? u->footprintH : 1;
    const int64_t cx = FirstCell(u->x, fw), cz = FirstCell(u->z, fh);
    const int w = world->terrainMap.width, h = world->terrainMap.height;
    // A footprint that reaches over the map's edge is not on a road, and this must be settled
    // before the loop reads cells by index.
    if (cx < 0 || cz < 0 || cx + fw > w || cz + fh > h) return 0;
    for (int j = 0; j < fh; j++)
        for (int i = 0; i < fw; i++)
            if (TRQ_FeatureAt(&world->terrainMap, int(cx + i), int(cz + j)) != 0xFFFB) return 0;  // the road mark, -5
    return 1;
}

float Units_HeightAboveGround(GameWorld *world, const Unit *u)
{
    if (!u) return 0;
    float h = u->lift;
    const UnitDef *d = Units_GetDef(u->defIndex);
    if (world && d && d->canfly) {
        // The depth is negative over dry land and then ignored. With lift 40, sea 70 and ground 50
        // the result is 60, the height above the sea bed.
        const int depth = world->seaLevel - Terrain_GetHeight(world, u->x, u->z);
        if (depth > 0) h += float(depth);
    }
    return h;
}

uint64_t Units_ISqrt(uint64_t v)
{
    // The floating root is only a first guess, moved to the exact floor in
    // integers: the answer is the same on every machine, and it is asked
    // for every unit's distances every tick.
    uint64_t r = uint64_t(std::sqrt(double(v)));
    // Near the top of the range double(v) rounds up to 2^64 and its root is 2^32, whose square
    // wraps to 0. The loops below could not correct that, so the guess is capped at the largest
    // possible root.
    if (r > 0xFFFFFFFFu) r = 0xFFFFFFFFu;
    while (r * r > v) --r;
    while (r < 0xFFFFFFFFu && (r + 1) * (r + 1) <= v) ++r;
    return r;
}

int64_t Units_IntDistance(int64_t x1, int64_t z1, int64_t x2, int64_t z2)
{
    const uint64_t dx = uint64_t(x1 > x2 ? x1 - x2 : x2 - x1), dz = uint64_t(z1 > z2 ? z1 - z2 : z2 - z1);
    // Each square of two 32-bit coordinates' difference fits; their sum may
    // not: then the exact root is taken of a quarter, corrected upward.
    const uint64_t a = dx * dx, b = dz * dz;
    // Tests whether a + b would overflow without computing the sum.
    if (a <= UINT64_MAX - b) return int64_t(Units_ISqrt(a + b));
    const unsigned __int128 sum = (unsigned __int128)a + b;
    // Twice the floored root of a quarter never exceeds the true root and is at most 1 short of
    // it. For a sum of 30 the quarter is 7, its root 2, doubled 4, and the loop moves it to 5. The
    // quarter itself fits in 64 bits.
    uint64_t r = Units_ISqrt(uint64_t(sum >> 2)) * 2;
    while ((unsigned __int128)(r + 1) * (r + 1) <= sum) r++;
    return int64_t(r);
}
