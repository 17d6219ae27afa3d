// Goal fields: per goal cell the cost and next step of every coarse cell,
// shared by the many units of one player sent to the same point. A field is
// a Dijkstra grown outward from the goal only as far as the starts asked so
// far, paused and continued by later requests. Fields see terrain and
// buildings only, and are keyed by the world's change sequence, so any
// building change makes them stale.
#pragma once
#include <cstdint>

struct GameWorld;
struct Route;
struct RouteQuery;
struct RouteSearchContext;
struct MoveClass;

constexpr int ROUTE_FIELD_COUNT = 4;

// A field's open set, the cells waiting by distance. A step costs 10 to 20
// (a side or diagonal step and the two cells' costs), so every waiting
// distance lies at most 20 above the one being settled: ring slot d % 32
// holds the cells of distance d alone, in the order they came. A pause
// stops after the cells of the current distance up to the asking start.
constexpr int ROUTE_FIELD_SLOTS = 32;
struct RouteFieldHeap {
    int32_t *cells[ROUTE_FIELD_SLOTS];
    int32_t size[ROUTE_FIELD_SLOTS], capacity[ROUTE_FIELD_SLOTS];
    int64_t count;       // cells held, stale ones (since improved) too
    int32_t distance;    // the distance being settled; every lower one is done
    int32_t bound;       // its cells up to this index are settled (-1 none yet)
    // Per coarse cell, the low byte of the distance being settled when the
    // cell's distance was last lowered; read only where it is known. The
    // tail of the field's block (after distance and next).
    uint8_t *loweredAt;
};

struct RouteField {
    int32_t inUse;
    // The key.
    const MoveClass *moveClass;
    int32_t slopeLimit, fw, fh, coarseWidth, coarseHeight;
    int32_t goal;
    int32_t changeSequence;
    uint64_t useStamp;
    int32_t *distance;   // per coarse cell, -1 not yet known; the start of the field's block
    int32_t *next;       // per coarse cell, the neighbour one step closer, -1 none (in the block)
    int32_t x0, z0, x1, z1;  // a box holding every cell whose distance is known
    RouteFieldHeap *heap;  // NULL once complete
};

// Entries 0..3; the cache is emptied whenever a world is made or destroyed.
extern RouteField g_RouteFields[ROUTE_FIELD_COUNT];

// The waypoint count, or -1 when there is no route.
int Route_FindViaField(GameWorld *world, int startX, int startZ, int goalX, int goalZ, const RouteQuery *query,
                       Route *out);
// The field for the goal cell with the start cell settled, or NULL.
RouteField *RouteField_Get(RouteSearchContext *ctx, int goalCell, int startCell);
// Whether the cell's distance and next cell are final: every cell of a
// complete field, else those settled so far.
bool RouteField_IsSettled(const RouteField *field, int cell);
// Frees all goal fields; any feature change invalidates them. One field's
// grid-sized arrays are kept for the next field of the same grid.
void RouteField_FreeAll();
// As RouteField_FreeAll, and the arrays kept too (the route layers freed).
void RouteField_FreeMemory();
