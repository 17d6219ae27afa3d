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

struct RouteQuery;
// The route query of the unit: its def's class and slope, its owner, itself
// to ignore and its footprint (the rest left 0).
void Units_FillRouteQuery(GameWorld *world, const Unit *unit, const UnitDef *def, RouteQuery *out);

// No route; last position and segment start at the unit; trackers unset.
void Units_ResetRouteState(Unit *unit);

// Route cells the footprint at (x, z) cannot stand on; 0 for fliers.
int Units_BlockedCellsAt(GameWorld *world, const Unit *unit, const UnitDef *def, const MoveClass *mc, int x, int z);
// May the unit step to (x, z): 0 free, 1 terrain or water, 2 a unit (its
// cells or its hull), 3 a structure cell.
int Units_StepBlocked(GameWorld *world, const UnitDef *def, const MoveClass *mc, const Unit *unit, int slot,
                      int allowance, int skipOccupancy, int x, int z);
// Units_StepBlocked for a step from where the unit stands, with allowance
// its Units_BlockedCellsAt there and *skipOccupancy whether its
// Units_FootprintBlockedAt there is not 0 (-1: not known yet, then found
// when needed and kept): the same answer, without the tests of the cells the
// step does not leave.
int Units_StepBlockedFromHere(GameWorld *world, const UnitDef *def, const MoveClass *mc, const Unit *unit, int slot,
                              int allowance, int *skipOccupancy, int x, int z);

// ---- Route following ----
// Plans a route to the goal within the tick's budget (a group of 8 or more
// movers to one point shares a goal-field route); without budget the search
// waits for a later tick.
void Route_Request(Unit *unit, const UnitDef *def, GameWorld *world, int gx, int gz);
// Keeps the route to the goal: 0 go on, 1 waiting for a deferred search,
// 2 give up (no progress after the re-route limits).
int Route_Follow(Unit *unit, const UnitDef *def, GameWorld *world, int gx, int gz);
// Reaches or skips waypoints; sets or clears the crowded flag.
void Route_AdvanceWaypoints(Unit *unit, const UnitDef *def, GameWorld *world, int slot, int gx, int gz);
// Length along the remaining route to the goal (cached per route and index).
int32_t Route_RemainingLength(Unit *unit, int gx, int gz);
// 1 when a re-plan may help: the goal lies in the unit's region and no idle
// friend stands in the way.
int Route_WorthRerouting(const Unit *unit, const UnitDef *def, GameWorld *world, int gx, int gz);
// The footprint at (x, z) meets blocked route cells or a unit it may not
// push through.
int Units_MoveBlockedAt(GameWorld *world, const Unit *unit, const UnitDef *def, int slot, int x, int z);
// A push of at most `strength` away from neighbours the unit would pass too
// closely.
void Units_SeparationSteer(GameWorld *world, const Unit *unit, int slot, float strength, float *outDx, float *outDz);
// The road multiplier of the def on a road, else its water multiplier in
// water, else 1; 1 in place of a multiplier that is not positive.
float Units_TerrainFactor(GameWorld *world, const Unit *unit, const UnitDef *def);
void Units_TurnInPlaceToward(Unit *unit, const UnitDef *def, float dx, float dz);
void Units_TurnInPlaceIfSlow(Unit *unit, const UnitDef *def, float dx, float dz, float speed);
// Math_SinCos of a slot's heading, kept while the heading keeps its bits.
void Units_HeadingSinCos(int slot, float heading, float *outSin, float *outCos);
// Math_Atan2(float(dx), -float(dz)), kept for the slot's last two questions.
float Units_SlotAtan2(int slot, int32_t dx, int32_t dz);
// Fetches the shared table's entry Units_SlotAtan2 would read (changes nothing).
void Units_PrefetchSlotAtan2(int32_t dx, int32_t dz);
// The turn from the heading toward the point, 65536 to a turn, absolute.
int32_t Units_HeadingError(const Unit *unit, int x, int z);
// (bx, bz) moved toward (ax, az) so that it lies `distance` short of the
// unit's reach, never past a.
void Units_ApproachPoint(const Unit *unit, int ax, int az, int bx, int bz, int distance, int *outX, int *outZ);
// Units_ApproachPoint for two distances at once.
void Units_ApproachPoints(const Unit *unit, int ax, int az, int bx, int bz, int distance1, int distance2, int *outX1,
                          int *outZ1, int *outX2, int *outZ2);

// ---- The ground movement step ----
// The difference the last Units_TurnToward had still to turn.
extern float g_turnRemaining;
// Turns toward the heading by at most rate x 2 pi / 65536 x 0.5 radians
// (at once for a rate not above 0); the heading stays in (-pi, pi].
void Units_TurnToward(Unit *unit, float rate, float heading);
// Moves the unit one tick toward the goal: 1 arrived or given up, 0 on its way.
int Units_StepMoveTo(Unit *unit, const UnitDef *def, int gx, int gz);
