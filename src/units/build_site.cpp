// Build sites: the placement test, reach and overlap of a builder, the
// nanoframe standing on a site, and what a builder is building. Part of the
// simulation: the tests walk units in slot order and use integer cells.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "units/construction.h"
#include "units/footprints.h"
#include "units/orders.h"
#include "units/placement.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_ground.h"
#include "units/unit_table.h"
#include "world/occupancy.h"
#include "world/world.h"

namespace {

// Rounds toward negative infinity, where plain division rounds toward zero and would merge the
// cells on both sides of the origin: -1 / 16 gives 0, but FloorDiv(-1, 16) is -((1 + 15) / 16) =
// -1. The divisor must be positive.
int FloorDiv(int64_t a, int64_t b) { return int(a >= 0 ? a / b : -((-a + b - 1) / b)); }

// The largest footprint of any def in world units (cells x 8, at least 16),
// measured again whenever the def table changes.
int g_MarginGeneration = -1;
// Negative means not measured yet, so the first call measures whatever generation number it meets.
int g_Margin = -1;

int PlacementMargin()
{
    const int generation = Units_GetDefGeneration();
    if (g_Margin >= 0 && g_MarginGeneration == generation) return g_Margin;
    int margin = 16;
    for (int i = 0; i < Units_GetDefCount(); i++) {
        const UnitDef *d = Units_GetDef(i);
        if (!d) continue;
        // A cell is 16 units wide, so 8 per cell is half a side: a footprint of 6 cells reaches 48
        // units from its centre.
        margin = std::max(margin, std::max(d->footprintx, d->footprintz) * 8);
    }
    g_Margin = margin;
    g_MarginGeneration = generation;
    return margin;
}

// A unit's footprint in cells: a building's own keys (turned by its
// rotation), else its movement footprint.
void UnitCells(const Unit &u, int *w, int *h)
{
    const UnitDef *d = Units_GetDef(u.defIndex);
    if (d && d->bmcode == 0 && d->yardmap && d->footprintx > 0 && d->footprintz > 0) {
        *w = d->footprintx;
        *h = d->footprintz;
        // An odd rotation is a quarter turn, which swaps the sides: 3 x 2 cells become 2 x 3.
        if (u.rotation & 1) std::swap(*w, *h);
    } else {
        *w = u.footprintW ? u.footprintW : 1;
        *h = u.footprintH ? u.footprintH : 1;
    }
}

// Cell rectangles [c0, c0 + w) x [r0, r0 + h) sharing a cell.
bool CellsOverlap(int ac, int ar, int aw, int ah, int bc, int br, int bw, int bh)
{
    // The ends are exclusive, so neighbours may touch: columns [0, 2) and [2, 4) do not overlap
    // because 2 < 2 fails.
    return ac < bc + bw && bc < ac + aw && ar < br + bh && br < ar + ah;
}

bool UnitOverlapsCells(const Unit &u, int c0, int r0, int w, int h)
{
    int uw = 1, uh = 1;
    UnitCells(u, &uw, &uh);
    // The corner lies 8 units per cell before the centre, and the added 8 rounds it to the nearest
    // cell edge: x = 105 with two cells has its corner at 89, and (89 + 8) / 16 gives column 6.
    const int uc = FloorDiv(int64_t(u.x) - 8 * uw + 8, 16), ur = FloorDiv(int64_t(u.z) - 8 * uh + 8, 16);
    return CellsOverlap(uc, ur, uw, uh, c0, r0, w, h);
}

// A flyer on the ground is not in the air and blocks a site like other units.
bool InAir(const Unit &u, const UnitDef *d) { return d && d->canfly && u.airborne; }

}  // namespace

int Units_CanPlaceAt(int def, int x, int z, int rotation, int checkUnits, int player)
{
    const UnitDef *d = Units_GetDef(def);
    if (!d) return 0;
    // The rotation is settled first because both the footprint and the snapping depend on it.
    const int rot = Units_DefRotation(def, rotation);
    int w = 1, h = 1;
    Units_GetDefFootprint(def, rot, &w, &h);
    // Only the local x and z are snapped. Every test below uses the snapped centre, and the caller
    // does not get it back.
    Units_SnapBuildPosition(def, rot, &x, &z);
    const int x0 = x - 8 * w, z0 = z - 8 * h;
    GameWorld *world = World_Get();
    if (world) {
        // The whole footprint stays at least 16 units inside each map edge. The far sides are
        // summed in 64 bits so that a huge coordinate cannot wrap round and pass.
        if (x0 < 16 || z0 < 16 || int64_t(x) + 8 * w > int64_t(world->mapWidth) - 16 ||
            int64_t(z) + 8 * h > int64_t(world->mapHeight) - 16)
            return 0;
    }
    uint8_t yard[256];
    int cells = 0;
    if (world && d->bmcode == 0 && d->yardmap) {
        const int uw = d->footprintx, uh = d->footprintz;
        cells = uw > 0 && uh > 0 ? uw * uh : 0;
        if (cells >= 1 && cells <= 256) {
            if (rot == 0) {
                std::memcpy(yard, d->yardmap, size_t(cells));
            } else {
                for (int row = 0; row < h; row++)
                    for (int col = 0; col < w; col++) {
                        int ox = 0, oz = 0;
                        // Works backwards from each cell of the turned grid to its source cell in
                        // the def's own yard map. A source outside that map leaves the cell 0.
                        YardMap_RotateOffset(rot, uw, uh, col, row, &ox, &oz);
                        const bool inside = ox >= 0 && ox < uw && oz >= 0 && oz < uh;
                        yard[row * w + col] = inside ? d->yardmap[oz * uw + ox] : 0;
                    }
            }
            int slope = Units_DefSlopeLimit(world, d);
            if (slope <= 0) slope = 12;
            // The terrain test is given the centre of the first cell, hence 8 units in from the
            // corner.
            if (!Units_CanPlaceOnTerrain(world, d, yard, cells, w, h, slope, x0 + 8, z0 + 8)) return 0;
        } else {
            cells = 0;
        }
    }
    // State 0 refuses the site and state 1 goes on to the unit test. With another state the units
    // are not looked at, so the answer can be 1 although one stands there.
    const int known = Units_BuildSiteFogState(player, x, z);
    if (known == 0) return 0;
    if (known == 1) {
        const int c0 = x0 / 16, r0 = z0 / 16;
        // A unit centred outside the site can still cover some of its cells, so the query is
        // widened by the largest half footprint and one more cell.
        const int reach = PlacementMargin() + 16;
        // Static, so calls share this buffer and must not run at the same time.
        static int32_t found[UNIT_MAX];
        int32_t count = 0;
        Unit *units = Units_GetTable(&count);
        int n = Units_GridQueryRect(x0 - reach, z0 - reach, x + 8 * w + reach, z + 8 * h + reach, found, UNIT_MAX);
        // A negative result means the query gave no list. The whole table is then walked and i
        // itself is the slot.
        const bool all = n < 0;
        if (all) n = count;
        for (int i = 0; i < n; i++) {
            const int s = all ? i : found[i];
            if (s < 0 || s >= count) continue;
            const Unit &u = units[s];
            if (u.state != UNIT_ALIVE) continue;
            const UnitDef *ud = Units_GetDef(u.defIndex);
            if (InAir(u, ud)) continue;
            // With checkUnits 0, only units whose def has bmcode 0, or that have no def, can
            // block.
            if (!checkUnits && ud && ud->bmcode != 0) continue;
            if (UnitOverlapsCells(u, c0, r0, w, h)) return 0;
        }
    }
    if (world && d->notRotatable && !Units_CoversSacredSite(world, cells ? yard : nullptr, cells, w, h, x0, z0))
        return 0;
    return 1;
}

int Units_InBuildReach(const Unit *unit, const UnitDef *builderDef, int def, int x, int z)
{
    if (!unit || !builderDef) return 0;
    const UnitDef *s = Units_GetDef(def);
    const int fx = s && s->footprintx > 0 ? s->footprintx : 1, fz = s && s->footprintz > 0 ? s->footprintz : 1;
    // Builder distance (32 if below 1), half the footprint's diagonal and 12 spare units. No
    // distance set and a 2 x 2 site give 32 + 22 + 12 = 66. Squares are compared, so no root of
    // the distance is needed.
    const int64_t reach = (builderDef->builddistance < 1 ? 32 : builderDef->builddistance) +
                          int64_t(8.0 * std::sqrt(double(fx * fx + fz * fz))) + 12;
    const int64_t dx = int64_t(x) - unit->x, dz = int64_t(z) - unit->z;
    return dx * dx + dz * dz <= reach * reach;
}

int Units_BuilderOverlapsSite(const Unit *unit, const UnitDef *builderDef, int def, int x, int z, int rotation)
{
    if (!unit || !Units_GetDef(def)) return 0;
    // A flying builder counts as clear of the site while airborne or in any state but UNIT_ALIVE.
    if (builderDef && builderDef->canfly && (unit->airborne || unit->state != UNIT_ALIVE)) return 0;
    const int rot = Units_DefRotation(def, rotation);
    Units_SnapBuildPosition(def, rot, &x, &z);
    int w = 1, h = 1;
    Units_GetDefFootprint(def, rot, &w, &h);
    const int bw = unit->footprintW ? unit->footprintW : 1, bh = unit->footprintH ? unit->footprintH : 1;
    const int bc = FloorDiv(int64_t(unit->x) - 8 * bw + 8, 16), br = FloorDiv(int64_t(unit->z) - 8 * bh + 8, 16);
    return CellsOverlap(bc, br, bw, bh, (x - 8 * w) / 16, (z - 8 * h) / 16, w, h) ? 1 : 0;
}

int Units_FindNanoframeAt(int builder, int def, int x, int z, int rotation)
{
    const UnitDef *d = Units_GetDef(def);
    if (!d) return -1;
    // Other defs are looked up as if unturned, whatever rotation the caller passes.
    const bool turns = d->maxvelocity <= 0.0f && !d->notRotatable;
    const int rot = Units_DefRotation(def, turns ? rotation : 0);
    Units_SnapBuildPosition(def, rot, &x, &z);
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (u.state != UNIT_ALIVE || !u.underConstruction || u.defIndex != def) continue;
        int ux = u.x, uz = u.z;
        // The frame's position is snapped with its own rotation, so both sides of the comparison
        // are snapped centres and not raw positions.
        Units_SnapBuildPosition(def, Units_DefRotation(def, u.rotation), &ux, &uz);
        if (ux != x || uz != z) continue;
        // A frame this builder may not assist is passed over and the search goes on. The lowest
        // matching slot wins.
        if (Units_CanAssistBuild(builder, s)) return s;
    }
    return -1;
}

int Units_DefIsRepeatable(const Unit *unit, int def)
{
    const UnitDef *ud = unit ? Units_GetDef(unit->defIndex) : nullptr, *d = Units_GetDef(def);
    if (!ud || !d || !(ud->maxvelocity > 0.0f) || d->bmcode != 1) return 0;
    // Both rates are tested as integers, brakerate in 16.16: 0.00001 x 65536 is 0.66, which
    // truncates to 0 and counts as no brakes.
    return int(d->turnrate) != 0 && int(d->brakerate * 65536.0f) != 0;
}

int Units_IsBuildingDef(const Unit *unit, int def)
{
    if (!unit || unit->missionKind != MISSION_BUILD) return 0;
    // No frame stands yet, so the def noted for the site decides, and only while the build repeats
    // or its site is pending.
    if (unit->buildTargetSlot < 0)
        return (unit->buildRepeat || unit->buildSitePending) && unit->buildSiteDef == def;
    const Unit *frame = Units_GetRecord(unit->buildTargetSlot);
    return frame && frame->state != UNIT_FREE && frame->defIndex == def;
}

int Units_GetPendingBuildDef(const Unit *unit)
{
    if (!unit) return -1;
    // A repeating build takes precedence over the queued orders. Otherwise the first queued build
    // order with a def is the answer.
    if (unit->missionKind == MISSION_BUILD && unit->buildRepeat) return unit->buildSiteDef;
    for (int i = 0; i < unit->orderCount && i < UNIT_ORDER_MAX; i++)
        if (unit->orders[i].type == UNIT_ORDER_BUILD && unit->orders[i].defIndex >= 0) return unit->orders[i].defIndex;
    return -1;
}
