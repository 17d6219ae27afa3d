// Route state and the cell tests of a step.
#include "units/movement.h"

#include <algorithm>
#include <cstring>

#include "units/capsules.h"
#include "units/footprints.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "world/moveclass.h"
#include "world/occupancy.h"
#include "world/route_layers.h"
#include "world/world.h"

int32_t g_routeSearchesLeft = ROUTE_TICK_SEARCHES;
int32_t g_routeNodesUsed;

void Units_BeginRouteBudget()
{
    g_routeSearchesLeft = ROUTE_TICK_SEARCHES;
    g_routeNodesUsed = 0;
}

void Units_CountRouteNodes(int nodes)
{
    if (nodes > 0) g_routeNodesUsed = int32_t(std::min<int64_t>(int64_t(g_routeNodesUsed) + nodes, INT32_MAX));
}

void Units_ResetRouteState(Unit *u)
{
    if (!u) return;
    UnitRouteState &r = u->route;
    memset(&r, 0, sizeof r);
    r.lastX = r.segmentX = u->x;
    r.lastZ = r.segmentZ = u->z;
    r.waypointBest = ROUTE_NONE;
    r.expected = r.expectedMin = r.expectedCheckpoint = ROUTE_NONE;
    r.directMin = r.directCheckpoint = ROUTE_NONE;
    r.trackedGoalX = r.trackedGoalZ = ROUTE_NONE;
    r.cachedIndex = 255;
}

int Units_BlockedCellsAt(GameWorld *world, const Unit *u, const UnitDef *d, const MoveClass *mc, int x, int z)
{
    if (!world || !u || !d || d->canfly) return 0;
    const int fx = u->footprintW ? u->footprintW : 1, fz = u->footprintH ? u->footprintH : 1;
    return Route_CountBlockedCells(world, mc, d->maxslope, fx, fz, Map_CellOf(x - 8 * fx + 8),
                                   Map_CellOf(z - 8 * fz + 8));
}

int Units_StepBlocked(GameWorld *world, const UnitDef *d, const MoveClass *mc, const Unit *u, int slot, int allowance,
                      int skipOccupancy, int x, int z)
{
    if (!world || !d || !u) return 1;
    if (!d->canfly && !Units_WaterDepthAllows(world, d, x, z)) return 1;
    if (Units_BlockedCellsAt(world, u, d, mc, x, z) > allowance) return 1;
    if (Map_CellOf(x) != Map_CellOf(u->x) && Map_CellOf(z) != Map_CellOf(u->z)) {
        // No corner cutting.
        if (Units_BlockedCellsAt(world, u, d, mc, x, u->z) > allowance) return 1;
        if (Units_BlockedCellsAt(world, u, d, mc, u->x, z) > allowance) return 1;
    }
    if (!skipOccupancy) {
        const int f = Units_FootprintBlockedAt(world, u, slot, x, z);
        if (f == 1) return 2;
        if (f == 2) return 3;
    }
    if (const UnitDef *cap = Units_GetCollisionDef(u->defIndex))
        if (Units_CapsuleBlocked(cap, slot, 2.0f, u->heading, x, z, 1, u->heading, u->x, u->z)) return 2;
    return 0;
}
