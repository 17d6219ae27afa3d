// Stand-in until construction is built: placement tests the map edge and
// unit footprints only, and a build mission only notes its site.
#include "units/unit_api_standins.h"
#include "units/unit_queries.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "units/buildables.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/placement.h"
#include "units/spawn.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_removal.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/terrain.h"
#include "world/world.h"

// ---- Construction ----

namespace {
UnitsStandInBuildCall g_LastBuild;

// Strict comparisons, so rectangles that only share an edge do not overlap and footprints may
// stand side by side.
bool Overlaps(int ax0, int az0, int ax1, int az1, int bx0, int bz0, int bx1, int bz1)
{
    return ax0 < bx1 && bx0 < ax1 && az0 < bz1 && bz0 < az1;
}
}  // namespace

// The site is centred on the point, with 8 units to each side per footprint cell: a 2 by 3
// footprint at (100, 100) covers 84..116 by 76..124. Without a world the map edge test is skipped.
int Units_CanPlaceAt(int def, int x, int z, int rotation, int checkUnits, int)
{
    if (!Units_GetDef(def)) return 0;
    int w = 1, h = 1;
    Units_GetDefFootprint(def, Units_DefRotation(def, rotation), &w, &h);
    const int x0 = x - 8 * w, z0 = z - 8 * h, x1 = x + 8 * w, z1 = z + 8 * h;
    if (GameWorld *world = World_Get())
        if (x0 < 16 || z0 < 16 || x1 > world->mapWidth - 16 || z1 > world->mapHeight - 16) return 0;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (u.state != UNIT_ALIVE || u.airborne) continue;
        const UnitDef *d = Units_GetDef(u.defIndex);
        // With checkUnits 0, units whose def has a nonzero bmcode do not block. A unit whose def
        // cannot be found still does.
        if (!checkUnits && d && d->bmcode != 0) continue;
        const int uw = u.footprintW ? u.footprintW : 1, uh = u.footprintH ? u.footprintH : 1;
        if (Overlaps(x0, z0, x1, z1, u.x - 8 * uw, u.z - 8 * uh, u.x + 8 * uw, u.z + 8 * uh)) return 0;
    }
    return 1;
}

// Reach runs from centre to centre, so the site's half diagonal is added to the build distance.
// For builddistance 60 and a 3 by 4 site it is 60 + 8 * 5 + 12 = 112. The squares are taken in 64
// bits so that far points cannot overflow.
int Units_InBuildReach(const Unit *unit, int siteDef, int x, int z)
{
    const UnitDef *d = unit ? Units_GetDef(unit->defIndex) : nullptr;
    if (!d) return 0;
    const UnitDef *s = Units_GetDef(siteDef);
    const int fx = s && s->footprintx > 0 ? s->footprintx : 1, fz = s && s->footprintz > 0 ? s->footprintz : 1;
    const int64_t reach = (d->builddistance < 1 ? 32 : d->builddistance) + int(8 * std::sqrt(double(fx * fx + fz * fz))) + 12;
    const int64_t dx = int64_t(x) - unit->x, dz = int64_t(z) - unit->z;
    return dx * dx + dz * dz <= reach * reach;
}

int Units_DefIsRepeatable(const Unit *unit, int def)
{
    const UnitDef *ud = unit ? Units_GetDef(unit->defIndex) : nullptr, *d = Units_GetDef(def);
    if (!ud || !d || !(ud->maxvelocity > 0.0f) || d->bmcode != 1) return 0;
    // Both rates are tested after truncation, so a turnrate below 1 or a brakerate below 1/65536
    // counts as none.
    return int(d->turnrate) != 0 && int(d->brakerate * 65536.0f) != 0;
}

int Units_IsBuildingDef(const Unit *unit, int def)
{
    if (!unit || unit->missionKind != 3) return 0;
    const Unit *frame = Units_GetRecord(unit->buildTargetSlot);
    // A live nanoframe decides alone; the site fields count only while there is none.
    if (frame && frame->state == UNIT_ALIVE && frame->underConstruction) return frame->defIndex == def;
    return (unit->buildSitePending || unit->buildRepeat) && unit->buildSiteDef == def;
}

int Units_GetPendingBuildDef(const Unit *unit)
{
    if (!unit) return -1;
    // A repeating build answers before the queue. A current build that does not repeat is not
    // reported; only queued orders of type 11 are searched then.
    if (unit->missionKind == 3 && unit->buildRepeat) return unit->buildSiteDef;
    for (int i = 0; i < unit->orderCount && i < UNIT_ORDER_MAX; i++)
        if (unit->orders[i].type == 11 && unit->orders[i].defIndex >= 0) return unit->orders[i].defIndex;
    return -1;
}

int Units_StartBuildMission(int slot, int def, int x, int z, int rotation, int repeat)
{
    Unit *u = Units_GetRecord(slot);
    if (!u) return 0;
    // Cleared before the mission fields are written, so the clearing cannot undo them.
    Units_ClearOrderState(u);
    u->missionKind = 3;
    u->goalX = x;
    u->goalZ = z;
    u->buildTargetSlot = -1;
    u->buildSitePending = 1;
    u->buildSiteRotation = uint8_t(rotation & 3);
    u->buildSiteDef = int16_t(def);
    // A repeat request is dropped without an error when the def does not qualify.
    u->buildRepeat = repeat && Units_DefIsRepeatable(u, def) ? 1 : 0;
    u->buildRetries = u->buildRetryDelay = 0;
    u->targetSlot = -1;
    Build_ApproachPoint(u, def, x, z);
    Units_ResetRouteState(u);
    g_LastBuild = {slot, def, x, z, rotation, repeat, g_LastBuild.calls + 1};
    return 1;
}

const UnitsStandInBuildCall *UnitsStandIn_LastBuild() { return &g_LastBuild; }

int Build_PlaceNanoframe(int builder, int def, int x, int z, int rotation)
{
    Unit *b = Units_GetRecord(builder);
    if (!b || b->state != UNIT_ALIVE || !Units_GetDef(def)) return -1;
    // The nanoframe switch is on for this one spawn and goes off before the result is tested, so a
    // failed spawn cannot leave it set for the next unit.
    Units_SetSpawnNanoframe(1);
    const int slot = Units_SpawnRotated(def, b->owner, b->colour, x, z, rotation);
    Units_SetSpawnNanoframe(0);
    if (slot < 0) return -1;
    b = Units_GetRecord(builder);
    b->targetSlot = -1;
    b->missionKind = 3;
    b->goalX = x;
    b->goalZ = z;
    // From here the frame's slot stands for the job, so the pending site and the repeat are
    // cleared.
    b->buildTargetSlot = int16_t(slot);
    b->buildRepeat = b->buildSitePending = 0;
    Units_ResetRouteState(b);
    return slot;
}
