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

// A field's open set: a radix heap of (distance << 32 | cell) keys. A
// Dijkstra only pushes keys above the last popped, so each key waits in the
// bucket of the highest bit where it differs from that key, and a pop
// sorts out only the lowest bucket: the same order as any heap (keys are
// unique), for far fewer comparisons than sifting through a tree.
struct RouteFieldHeap {
    uint64_t last;              // the last key popped
    int64_t count;              // keys held
    uint64_t *keys[65];         // bucket b: keys whose highest bit apart from last is b - 1 (0: last itself)
    int32_t size[65], capacity[65];
};

struct RouteField {
    int32_t inUse;
    // The key.
    const MoveClass *moveClass;
    int32_t slopeLimit, fw, fh, coarseWidth, coarseHeight;
    int32_t goal;
    int32_t changeSequence;
    uint64_t useStamp;
    int32_t *distance;   // per coarse cell, -1 not yet known
    int32_t *next;       // per coarse cell, the neighbour one step closer, -1 none
    int32_t x0, z0, x1, z1;  // the box of the cells whose distance is known
    uint8_t *settled;    // NULL once complete
    RouteFieldHeap *heap;  // NULL once complete
};

// Entries 0..3; the cache is emptied whenever a world is made or destroyed.
extern RouteField g_RouteFields[ROUTE_FIELD_COUNT];

// The waypoint count, or -1 when there is no route.
int Route_FindViaField(GameWorld *world, int startX, int startZ, int goalX, int goalZ, const RouteQuery *query,
                       Route *out);
// The field for the goal cell with the start cell settled, or NULL.
RouteField *RouteField_Get(RouteSearchContext *ctx, int goalCell, int startCell);
// Frees all goal fields; any feature change invalidates them. One field's
// grid-sized arrays are kept for the next field of the same grid.
void RouteField_FreeAll();
// As RouteField_FreeAll, and the arrays kept too (the route layers freed).
void RouteField_FreeMemory();
