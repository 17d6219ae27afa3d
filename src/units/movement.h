// Unit movement: the route a ground unit follows (planning within a tick's
// search budget, advancing and skipping waypoints, noticing stalls), the
// cell and neighbour tests of a step, turning, and the ground movement step.
#pragma once
#include <cstdint>

struct GameWorld;
struct MoveClass;
struct Unit;
struct UnitDef;

constexpr int ROUTE_TICK_SEARCHES = 16;
constexpr int ROUTE_TICK_NODES = 24576;

// The route budget of a tick, shared in slot order: searches left and search
// nodes used (the hull's route test counts its nodes here too).
extern int32_t g_routeSearchesLeft;
extern int32_t g_routeNodesUsed;
// At the start of every tick: 16 searches, no nodes.
void Units_BeginRouteBudget();
// Adds a search's nodes to the tick's count (saturating).
void Units_CountRouteNodes(int nodes);

// No route; last position and segment start at the unit; trackers unset.
void Units_ResetRouteState(Unit *unit);

// Route cells the footprint at (x, z) cannot stand on; 0 for fliers.
int Units_BlockedCellsAt(GameWorld *world, const Unit *unit, const UnitDef *def, const MoveClass *mc, int x, int z);
// May the unit step to (x, z): 0 free, 1 terrain or water, 2 a unit (its
// cells or its hull), 3 a structure cell.
int Units_StepBlocked(GameWorld *world, const UnitDef *def, const MoveClass *mc, const Unit *unit, int slot,
                      int allowance, int skipOccupancy, int x, int z);
