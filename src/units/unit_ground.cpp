#include "units/unit_ground.h"

#include "units/targeting.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/occupancy.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Cells between [a, a + fa) and [b, b + fb); 0 when they overlap or touch.
int64_t AxisGap(int64_t a, int64_t fa, int64_t b, int64_t fb)
{
    if (a + fa <= b) return b - (a + fa);
    if (b + fb <= a) return a - (b + fb);
    return 0;
}

int64_t FirstCell(int32_t pos, int f) { return Map_CellOf(int32_t(int64_t(pos) - 8 * f)); }

}  // namespace

int64_t Units_FootprintGapSq(const Unit *a, const Unit *b)
{
    if (!a || !b) return 0;
    const UnitDef *bd = Units_GetDef(b->defIndex);
    if (!bd || !(bd->maxvelocity > 0)) return Units_TargetDistanceSq(a, b);
    int aw = a->footprintW ? a->footprintW : 1, ah = a->footprintH ? a->footprintH : 1;
    int bw = b->footprintW ? b->footprintW : 1, bh = b->footprintH ? b->footprintH : 1;
    int64_t gx = AxisGap(FirstCell(a->x, aw), aw, FirstCell(b->x, bw), bw);
    int64_t gz = AxisGap(FirstCell(a->z, ah), ah, FirstCell(b->z, bh), bh);
    return (gx * gx + gz * gz) * 256;
}

float Units_SurfaceHeight(GameWorld *world, const Unit *u)
{
    if (!u) return 0;
    float ground = world ? float(Terrain_GetHeight(world, u->x, u->z)) : 0.0f;
    const UnitDef *d = Units_GetDef(u->defIndex);
    if (world && d && (d->floater || d->floatingStructure || d->canfly || (d->canhover && !d->upright)) &&
        float(world->seaLevel) > ground)
        ground = float(world->seaLevel);
    return ground + u->lift;
}
