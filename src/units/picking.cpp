// Picking and the selection marker geometry: presentation only, never part
// of the simulation.
#include "units/picking.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/view_geometry.h"
#include "core/mathx.h"
#include "units/hostility.h"
#include "units/housekeeping.h"
#include "units/mesh.h"
#include "units/selection.h"
#include "units/unit_api.h"
#include "units/unit_queries.h"
#include "units/unit_defs.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Alive units the local screen may show.
const Unit *Candidate(const Unit &u)
{
    // Without a world there is no visibility to ask about, so every alive unit counts.
    if (u.state != UNIT_ALIVE) return nullptr;
    if (World_Get() && !Units_IsVisibleToLocal(&u)) return nullptr;
    return &u;
}

const BakedMesh *FirstMesh(const UnitDef *d)
{
    if (!d) return nullptr;
    for (const BakedMesh *m : d->bakedMeshes)
        if (m) return m;
    return nullptr;
}

}  // namespace

// Works in two passes: first the units whose drawn shape contains the point, then, if none does
// and a radius is given, the one whose drawn point is nearest. The slot, or -1.
int Units_PickAt(int x, int y, int radius)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int best = -1;
    int64_t bestArea = 0;
    for (int s = 0; s < count; s++) {
        const Unit *u = Candidate(units[s]);
        if (!u) continue;
        int ux = 0, uy = 0;
        Units_GetDrawnPoint(s, &ux, &uy);
        int64_t area = 0;
        if (!Units_PickHitTest(u, Units_GetDef(u->defIndex), x - ux, y - uy, &area)) continue;
        // The smallest shape wins, so a small unit in front of a large one can still be picked.
        // Areas below 16 count as 16: shapes of 9 and 12 tie, and the lower slot keeps the pick.
        area = std::max<int64_t>(area, 16);
        if (best < 0 || area < bestArea) {
            best = s;
            bestArea = area;
        }
    }
    if (best >= 0 || radius <= 0) return best;
    const int64_t r2 = int64_t(radius) * radius;
    int64_t bestD = 0;
    for (int s = 0; s < count; s++) {
        if (!Candidate(units[s])) continue;
        int ux = 0, uy = 0;
        Units_GetDrawnPoint(s, &ux, &uy);
        const int64_t dx = int64_t(x) - ux, dy = int64_t(y) - uy, d = dx * dx + dy * dy;
        // The distance must be strictly less than the radius; equal distances keep the lower slot.
        if (d < r2 && (best < 0 || d < bestD)) {
            best = s;
            bestD = d;
        }
    }
    return best;
}

// Tests the ray against a box around each candidate. The smallest base area wins, then the nearer
// entry, then the lower slot. -1 without a world or a hit.
int Units_PickByRay(const float origin[3], const float direction[3])
{
    GameWorld *world = World_Get();
    if (!world || !origin || !direction) return -1;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int best = -1;
    int64_t bestArea = 0;
    float bestEntry = 0;
    for (int s = 0; s < count; s++) {
        const Unit *u = Candidate(units[s]);
        const UnitDef *d = u ? Units_GetDef(u->defIndex) : nullptr;
        if (!u) continue;
        float hx, hz, bottom, top;
        bool turns = false;
        if (const BakedMesh *m = FirstMesh(d)) {
            // Mesh bounds are 16.16. The larger side is used both ways, so the box stays centred
            // on the unit, and minimum sizes keep thin or flat models pickable.
            hx = std::max(4.0f, std::max(std::fabs(m->boundsMin[0]), std::fabs(m->boundsMax[0])) / 65536.0f);
            hz = std::max(4.0f, std::max(std::fabs(m->boundsMin[2]), std::fabs(m->boundsMax[2])) / 65536.0f);
            bottom = std::min(0.0f, m->boundsMin[1] / 65536.0f);
            top = m->boundsMax[1] / 65536.0f;
            if (top < bottom + 8) top = bottom + 8;
            turns = true;
        } else {
            // Eight units per footprint cell each way: 2 by 3 cells give half sizes 16 and 24.
            // This box isn't turned by the heading; an odd rotation swaps its sides instead.
            hx = d && d->footprintx > 0 ? 8.0f * d->footprintx : 16.0f;
            hz = d && d->footprintz > 0 ? 8.0f * d->footprintz : 16.0f;
            if (u->rotation & 1) std::swap(hx, hz);
            bottom = 0;
            top = 32;
        }
        float o[3] = {origin[0] - float(u->x),
                      origin[1] - (float(Terrain_GetHeight(world, u->x, u->z)) + Units_GetLift(world, u)),
                      origin[2] - float(u->z)};
        float dir[3] = {direction[0], direction[1], direction[2]};
        // Turns the ray into the unit's axes instead of turning the box, so that an axis-aligned
        // test is enough. Origin and direction must get the same rotation; it keeps the
        // direction's length, so entries of different units remain comparable.
        if (turns) {
            const float c = Math_Cos(u->heading), sn = Math_Sin(u->heading);
            const float ox = o[0] * c + o[2] * sn, oz = -o[0] * sn + o[2] * c;
            const float dx = dir[0] * c + dir[2] * sn, dz = -dir[0] * sn + dir[2] * c;
            o[0] = ox;
            o[2] = oz;
            dir[0] = dx;
            dir[2] = dz;
        }
        const float lo[3] = {-hx, bottom, -hz}, hi[3] = {hx, top, hz};
        float entry = 0;
        if (!Math_RayHitsBox(o, dir, lo, hi, &entry)) continue;
        // A quarter of the base area, which orders the units just as the full area would. Cutting
        // it to a whole number makes similar units tie, and the entry then decides.
        const int64_t area = int64_t(hx * hz);
        if (best < 0 || area < bestArea || (area == bestArea && entry < bestEntry)) {
            best = s;
            bestArea = area;
            bestEntry = entry;
        }
    }
    return best;
}

void Units_ScreenToGround(int mapX, int mapY, int *outX, int *outZ)
{
    // The outputs are set first, so without a world the map point comes back unchanged.
    if (outX) *outX = mapX;
    if (outZ) *outZ = mapY;
    GameWorld *world = World_Get();
    if (!world) return;
    int32_t x = mapX, z = mapY;
    View2D_ScreenToGround(mapX, mapY, 0.5f, Units_GroundHeightCallback, world, &x, &z);
    if (outX) *outX = x;
    if (outZ) *outZ = z;
}

// Gives 1 only for a unit that is alive, selected and visible to the local screen; otherwise 0
// with out left untouched.
int Units_GetSelectionBox(int unit, UnitSelectionBox *out)
{
    const Unit *u = Units_GetRecord(unit);
    if (!out || !u || u->state != UNIT_ALIVE) return 0;
    int count = 0;
    const int32_t *sel = Units_GetSelection(&count);
    if (std::find(sel, sel + count, unit) == sel + count) return 0;
    if (World_Get() && !Units_IsVisibleToLocal(u)) return 0;
    UnitDef *d = Units_GetDef(u->defIndex);
    float minX, maxX, minZ, maxZ;
    int bottom = 0, top = 0;
    if (d) Units_GetModelExtent(u->defIndex, &bottom, &top);
    if (d && d->groundPlateValid) {
        minX = maxX = float(d->groundPlate[0][0]) / 65536.0f;
        minZ = maxZ = float(d->groundPlate[0][1]) / 65536.0f;
        // The box spans all corners of the plate, which are 16.16 and need not be centred on the
        // unit.
        for (const auto &c : d->groundPlate) {
            minX = std::min(minX, float(c[0]) / 65536.0f);
            maxX = std::max(maxX, float(c[0]) / 65536.0f);
            minZ = std::min(minZ, float(c[1]) / 65536.0f);
            maxZ = std::max(maxZ, float(c[1]) / 65536.0f);
        }
    } else {
        const float ax = 8.0f * std::max(d ? d->footprintx : 1, 1), az = 8.0f * std::max(d ? d->footprintz : 1, 1);
        minX = -ax;
        maxX = ax;
        minZ = -az;
        maxZ = az;
    }
    out->cx = (maxX + minX) / 2;
    out->cz = (maxZ + minZ) / 2;
    // Half the extent, widened by a fifth so the marker stands clear of the model: a footprint of
    // 2 cells spans -16 to 16 and gives 19.2.
    out->hx = (maxX - minX) / 2 * 1.2f;
    out->hz = (maxZ - minZ) / 2 * 1.2f;
    out->pitch = u->pitch;
    out->roll = u->roll;
    return 1;
}

// Gives the screen offset of one point of the marker; stepping the angle through a full turn
// traces an ellipse. A null box leaves the outputs untouched.
void Units_ProjectModelPoint(const UnitSelectionBox *box, float heading, float angle, float *outX, float *outY)
{
    if (!box) return;
    const float a = box->cx + box->hx * Math_Cos(angle), b = box->cz + box->hz * Math_Sin(angle);
    const float sp = Math_Sin(box->pitch), cp = Math_Cos(box->pitch);
    const float sr = Math_Sin(box->roll), cr = Math_Cos(box->roll);
    // Roll tips the sideways part a into a height w and a remainder v, then pitch mixes w with the
    // lengthwise part b. With both at 0, u is b and v is a.
    const float w = sr * a, u = w * sp + cp * b, v = cr * a;
    const float sh = Math_Sin(heading), ch = Math_Cos(heading);
    if (outX) *outX = -(sh * u + ch * v);
    // Half of the tilted point's height is taken off y: with no pitch, a = 10 and a roll sine of
    // 0.5 give a height of 5, which moves the point up by 2.5.
    if (outY) *outY = -(v * sh - ch * u) - (w * cp - sp * b) * 0.5f;
}
