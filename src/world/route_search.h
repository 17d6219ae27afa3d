// Route search over the layers: an A* over the coarse cells of the walker's
// route layer (landmarks raise its estimate on long searches), the fine start
// search that connects a unit's exact position to the coarse grid, the two
// straight-line tests, and the assembly that turns a chain of coarse cells
// into at most 96 waypoints. Integer arithmetic only, and every tie has one
// order (lower cell index, lower window index), so every machine finds the
// same route.
#pragma once
#include <cstdint>

#include "world/route_heap.h"
#include "world/route_layers.h"
#include "world/route_memo.h"

struct GameWorld;
struct MoveClass;

constexpr int ROUTE_MAX_WAYPOINTS = 96;
constexpr int ROUTE_SEARCH_LIMIT = 8192;      // coarse cells one search expands at most
constexpr int ROUTE_UNKNOWN_COST = 0x1FFFFFFF;
constexpr int ROUTE_SNAP_RINGS = 16;
constexpr int ROUTE_LANDMARK_MIN_OCTILE = 320;
constexpr int ROUTE_RESTART_MAX_NODES = 64;
// Coordinates beyond any map (8192 cells of 16 units) and footprints wider
// than the widest free square (255) are held here, so that the arithmetic on
// them cannot overflow; no real answer changes.
constexpr int ROUTE_COORDINATE_LIMIT = 1 << 24;
constexpr int ROUTE_FOOTPRINT_LIMIT = 256;   // a pocket this small may restart from the fine start
// The eight steps, in the order every search takes them: sides, then diagonals.
inline constexpr int ROUTE_DIRECTIONS[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

// The fine start search: a window of 257 x 257 fine positions around the start.
constexpr int ROUTE_WINDOW_SIDE = 257;
constexpr int ROUTE_WINDOW_CELLS = ROUTE_WINDOW_SIDE * ROUTE_WINDOW_SIDE;
constexpr int ROUTE_WINDOW_START = 128 * ROUTE_WINDOW_SIDE + 128;
constexpr int ROUTE_LOCAL_MAX_EXPANSIONS = 4096;
constexpr int ROUTE_LOCAL_HEAP = 32776;
constexpr int ROUTE_LOCAL_MAX_ENTRIES = 256;
constexpr int ROUTE_LOCAL_MAX_STEPS = 4096;

struct RouteQuery {
    const MoveClass *moveClass;  // NULL: none
    int32_t slopeLimit;          // when the class has no MaxSlope above 0
    int32_t player;              // the walker's seat: its gate cells are passable
    int32_t ownObject;           // the walker's unit slot + 1, 0 none
    int32_t footprintW, footprintH;  // fine cells; 0 takes the class's
    int32_t simplify;            // 1: keep only turning points
    int32_t goalMayBeOccupied;   // the goal cell is tested without occupancy
};

struct Route {
    int32_t count;
    int32_t x[ROUTE_MAX_WAYPOINTS];
    int32_t z[ROUTE_MAX_WAYPOINTS];
    int32_t startX, startZ;      // the exact start (fine start) or the start cell's centre
};

// Per coarse cell of a search, in 8 bytes so that a row of neighbours shares
// cache lines: cost so far (ROUTE_UNKNOWN_COST while none is known), the
// cached usable mask and cell cost (255 not yet known), the closed flag and
// the step it was reached by (an index into ROUTE_DIRECTIONS; 255 for a root,
// whose parent is none). f = g + estimate lives only in the heap's keys.
struct RouteCellState {
    int32_t g;
    uint8_t mask;
    uint8_t cost;
    uint8_t closed;
    uint8_t from;
};
static_assert(sizeof(RouteCellState) == 8, "a cell's search state is 8 bytes");

// Arrays for N coarse cells, made for the largest N seen and reset between
// searches only where a search touched them.
struct RouteSearchPool {
    int64_t cells;                 // N it was made for
    int32_t width;                 // coarse width of the latest search
    RouteCellState *state;
    uint8_t *closed;               // all 0 but while a restart hands it to the fine start
    int32_t *px, *pz;              // point buffers of the assembly
    int32_t *chain;                // the path's cells in walking order
    RouteBucketQueue open;         // by f, then lower cell
    uint64_t *nowWords;            // the open set's index set
    int32_t *touched;              // cells whose g, step or closed flag changed
    int64_t touchedCount;
    int32_t *maskTouched;          // cells entered in the mask cache
    int64_t maskTouchedCount;
    uint32_t *seen;                // the goal-side flood's marks: equal to seenStamp when seen
    uint32_t seenStamp;
    uint8_t *blockClear;           // per 8 x 8 coarse cells, this search: 0 not known, 1 no object near, 2 some
};

struct RouteSearchContext {
    GameWorld *world;
    const MoveClass *moveClass;
    int32_t slopeLimit;
    int32_t player, own;
    int32_t fw, fh, side;          // footprint and max(fw, fh)
    int32_t placementX, placementZ; // placement 0 of cell (cx, cz) starts at fine (2 cx + X, 2 cz + Z)
    int32_t coarseWidth, coarseHeight;
    int32_t fineWidth, fineHeight; // W / 16 x H / 16
    int32_t layer;                 // -1: cells read from the terrain directly
    const uint8_t *masks;          // the layer's placement masks, NULL without a layer
    const uint8_t *walkable;       // the layer's, NULL without
    int32_t walkableWidth;
    const uint8_t *clearance;
    int32_t clearanceWidth, clearanceHeight;
    const uint8_t *costs;          // NULL: computed per request
    uint8_t *keepCache;            // the layer's searchKeep, NULL: not cached
    RouteLayerView view;
    int32_t ignoreOccupancy;       // goal fields see terrain and buildings only
    RouteSearchPool *pool;         // NULL: masks are not cached
    int32_t landmarkCount;
    const int32_t *landmarks[LANDMARK_COUNT];
    int32_t landmarkGoal[LANDMARK_COUNT];
    // The layer's memo (route_memo.h), NULL: every cell is read by the
    // search itself. Coarse rectangles x0, z0, x1, z1 (x1 < x0: none) where
    // the search reads its own all the same: the masks over its own parked
    // cells, the moves next to those, and the moves next to a goal whose
    // mask it replaced.
    RouteMemo *memo;
    int32_t memoOwnMasks[4];
    int32_t memoOwnMoves[4];
    int32_t memoGoalMoves[4];
};

// One entry of the fine start search: a coarse cell reached on a placement.
struct LocalEntry {
    int32_t cell;
    int32_t placement;
    int32_t window;
    int32_t cost;
};

// What the latest search attempt did, for tests and the benchmark.
struct RouteSearchInfo {
    int32_t found;
    int32_t limitReached;
    int32_t fineStart;       // the attempt ended as a fine start
    int32_t restarted;       // a boxed-in coarse start restarted from the fine start
    int32_t retried;         // Route_Find ran a second attempt
    int32_t startCell, goalCell;   // goalCell after snapping, -1 before
    int32_t target, root;    // -1 none
    int32_t cost;            // g of the target
    int32_t expanded;        // coarse cells of the attempt
    int32_t localExpanded;   // fine positions of the attempt
    int32_t flooded;         // a goal found walled in: the attempt ended by a flood
};

// ---- Route search ----

// The waypoint count, 0 when there is no route.
int Route_Find(GameWorld *world, int startX, int startZ, int goalX, int goalZ, const RouteQuery *query, Route *out);
int Route_Search(GameWorld *world, int startX, int startZ, int goalX, int goalZ, const RouteQuery *query, Route *out,
                 int retry);
// The layer index, or negative when the coarse size is not positive or the
// layer cannot be made (the context then reads the terrain directly).
int Route_InitSearchContext(RouteSearchContext *ctx, GameWorld *world, const RouteQuery *query);
// 1 with the goal moved to a usable cell, 0 when none lies within 16 rings.
int Route_SnapGoal(RouteSearchContext *ctx, int *goalCx, int *goalCz, int goalMayBeOccupied);
int Route_Heuristic(const RouteSearchContext *ctx, int cell, int goalCx, int goalCz);
// 1 when no expanded cell has a move to an unexpanded one without occupancy.
int Route_IsBoxedIn(const RouteSearchContext *ctx, const RouteSearchPool *pool);
// The cell's free placements (occupancy counting unless the context ignores
// it) read as usable, cached per search; 0 outside the coarse grid.
int Route_CachedCellMaskSlow(RouteSearchContext *ctx, int cx, int cz);
inline int Route_CachedCellMask(RouteSearchContext *ctx, int cx, int cz)
{
    // Asked once a step of every route assembled: a mask already cached, by
    // the search or in the layer's memo, is read here.
    if (ctx->pool && (unsigned)cx < (unsigned)ctx->coarseWidth && (unsigned)cz < (unsigned)ctx->coarseHeight) {
        const int64_t cell = (int64_t)cz * ctx->coarseWidth + cx;
        const uint8_t mask = ctx->pool->state[cell].mask;
        if (mask != 255) return mask;
        if (ctx->memo && !(cx >= ctx->memoOwnMasks[0] && cx <= ctx->memoOwnMasks[2] && cz >= ctx->memoOwnMasks[1] &&
                           cz <= ctx->memoOwnMasks[3])) {
            const uint8_t known = ctx->memo->mask[cell];
            if (known < ROUTE_MEMO_GATE) return known;  // not unknown, no gate under it
        }
    }
    return Route_CachedCellMaskSlow(ctx, cx, cz);
}
// The same, uncached, with occupancy counting or not: Route_CellMask read as
// usable, computed from the layer's arrays in one pass over the cells the
// four placements cover.
int Route_UsableCellMask(const RouteSearchContext *ctx, int cx, int cz, int checkOccupancy);
// The same as the search reads it, occupancy per the context: the kept
// placements from the layer's cache (filled on first read), so that a
// comparison reads the same prepared arrays as the search.
int Route_PreparedCellMask(const RouteSearchContext *ctx, int cx, int cz);
// A mask of exactly {0, 3} reads as {0}, of exactly {1, 2} as {1}.
inline int Route_UsableMask(int mask)
{
    if (mask == 0x9) return 0x1;  // {0, 3}
    if (mask == 0x6) return 0x2;  // {1, 2}
    return mask;
}
// 1 when the footprint may step from a cell holding mask F to its neighbour
// holding J by (dx, dz); a diagonal also needs the side cells (cx + dx, cz)
// and (cx, cz + dz) to hold their placements.
inline int Route_MoveAllowed(int F, int J, int dx, int dz, int sideX, int sideZ)
{
    if (dx != 0 && dz != 0) {
        const int a = (dx < 0 ? 1 : 0) | (dz < 0 ? 2 : 0);
        const int s1 = (dx > 0 ? 1 : 0) | (dz < 0 ? 2 : 0), s2 = (dx < 0 ? 1 : 0) | (dz > 0 ? 2 : 0);
        return (F >> a & 1) && (J >> (a ^ 3) & 1) && (sideX >> s1 & 1) && (sideZ >> s2 & 1);
    }
    // Along x: 0 -> 1 and 2 -> 3 (or back); along z: 0 -> 2 and 1 -> 3.
    const int exitBit = dx < 0 ? 1 : dz < 0 ? 2 : 0, entryBit = dx > 0 ? 1 : dz > 0 ? 2 : 0;
    const int other = dx != 0 ? 2 : 1;
    return ((F >> exitBit & 1) && (J >> entryBit & 1)) || ((F >> (exitBit | other) & 1) && (J >> (entryBit | other) & 1));
}

// Whether a search whose goal turns out walled in ends by a plain flood (1,
// the default) or by its own steps (0). Both give the same answers and
// counts; the switch lets tests compare them.
void Route_SetFloodFinish(int on);

// The search pool for N cells (NULL when it cannot be made); frees it (and
// the layers' memos); its bytes with the memos'.
RouteSearchPool *Route_PrepareSearchPool(int64_t cells);
void Route_FreeSearchPool();
uint64_t Route_SearchPoolBytes();
// For tests and benchmarks.
void Route_GetLastSearchInfo(RouteSearchInfo *out);
// The cells from the latest search's root to its target (walking order, the
// root first); the count, 0 without a path, or -1 when cap is too small.
int Route_GetLastSearchPath(int32_t *cells, int cap);

// ---- Phase times ----

// Where searches spend their time outside the expansion loop, summed since
// the last reset on the clock given here (nanoseconds; none by default, and
// then nothing is read): statistics for the benchmark, nothing depends on them.
enum RoutePhase {
    ROUTE_PHASE_SETUP,      // context, start test, goal snap, landmark choice
    ROUTE_PHASE_PREPARE,    // the pool reset from the previous search
    ROUTE_PHASE_FINE_START, // fine start searches and their seeds
    ROUTE_PHASE_GOAL_SIDE,  // the goal-side flood
    ROUTE_PHASE_FLOOD,      // the flood from the open set
    ROUTE_PHASE_BOXED_IN,   // the boxed-in test and the restart's hand-over
    ROUTE_PHASE_PATH,       // the walk back and the fine start's points
    ROUTE_PHASE_ASSEMBLY,   // placements along the chain
    ROUTE_PHASE_THINNING,   // the first point's straight-line tests
    ROUTE_PHASE_STRAIGHT,   // the straight move to the first waypoint
    ROUTE_PHASE_COUNT
};
struct RoutePhaseTimes {
    int64_t ns[ROUTE_PHASE_COUNT];
};
// For benchmarks.
void Route_SetPhaseClock(uint64_t (*clock)());
// For benchmarks.
void Route_ResetPhaseTimes();
// For benchmarks.
void Route_GetPhaseTimes(RoutePhaseTimes *out);
extern uint64_t (*g_RoutePhaseClock)();
void Route_AddPhaseTime(int phase, uint64_t since);
// Times its scope as the phase when a phase clock is set.
struct RoutePhaseSpan {
    int phase;
    uint64_t since;
    explicit RoutePhaseSpan(int p) : phase(p), since(g_RoutePhaseClock ? g_RoutePhaseClock() : 0) {}
    ~RoutePhaseSpan()
    {
        if (g_RoutePhaseClock) Route_AddPhaseTime(phase, since);
    }
    RoutePhaseSpan(const RoutePhaseSpan &) = delete;
    RoutePhaseSpan &operator=(const RoutePhaseSpan &) = delete;
};

// ---- Start connection and straight moves ----

// Entries found (0 to 256), kept until the next call. closedFilter: the
// coarse search's closed flags (no entry in a closed cell), or NULL.
int Route_LocalSearch(RouteSearchContext *ctx, int startX, int startZ, const uint8_t *closedFilter);
int Route_LocalEntryCount();
const LocalEntry *Route_LocalEntries();
int Route_LocalExpansions();
// Points from the start to the entry (turning points, then the entry's
// placement point); -1 when the chain is longer than 4096 steps or the
// points do not fit in capacity - 1.
int Route_LocalPath(const RouteSearchContext *ctx, const LocalEntry *entry, int32_t *outX, int32_t *outZ,
                    int capacity);
int Route_FineLineClear(const RouteSearchContext *ctx, int x0, int z0, int x1, int z1);
int Route_StraightMoveOk(const RouteSearchContext *ctx, int x0, int z0, int x1, int z1);
int Route_FootprintOverlap(const RouteSearchContext *ctx, int v, int w);
// At the top-left fine cell (x, z).
int Route_FootprintFits(const RouteSearchContext *ctx, int x, int z);
// At the fine position centred on (v, w).
int Route_FootprintFreeOfObjects(const RouteSearchContext *ctx, int v, int w);
// The centre fine cell of the footprint at a world point.
void Route_CentreCellOf(const RouteSearchContext *ctx, int x, int z, int *outV, int *outW);
// The world point of placement p of a coarse cell: the centre of its footprint.
inline void Route_PlacementPoint(const RouteSearchContext *ctx, int cx, int cz, int p, int *outX, int *outZ)
{
    *outX = 16 * (2 * cx + ctx->placementX - (p & 1)) + 8 * ctx->fw;
    *outZ = 16 * (2 * cz + ctx->placementZ - (p >> 1)) + 8 * ctx->fh;
}

// ---- Waypoint assembly ----

// 1 when it found the first waypoint reachable by a straight move from
// (sx, sz) (Route_StraightMoveOk), 0 when it did not ask.
int Route_Assemble(Route *route, RouteSearchContext *ctx, int rootCell, int rootPlacement, const int32_t *chain,
                   int chainLength, int sx, int sz, int32_t *px, int32_t *pz, int prefixCount, int64_t capacity);
// 1 when the footprint can step from cell (cx, cz) to its neighbour
// (cx + dx, cz + dz), with the placement it leaves by and the one it enters
// by (a side step takes the preferred exit when it may); 0 otherwise.
// Inline: the assembly calls it once a step.
__attribute__((always_inline)) inline int Route_FindTransition(RouteSearchContext *ctx, int cx, int cz, int dx,
                                                               int dz, int preferredExit, int *outExit,
                                                               int *outEntry)
{
    auto has = [](int mask, int p) { return (mask >> p) & 1; };
    const int f = Route_CachedCellMask(ctx, cx, cz), g = Route_CachedCellMask(ctx, cx + dx, cz + dz);
    if (!f || !g) return 0;
    if (dx != 0 && dz != 0) {
        const int exit = (dx < 0 ? 1 : 0) | (dz < 0 ? 2 : 0);
        const int entry = (dx > 0 ? 1 : 0) | (dz > 0 ? 2 : 0);
        if (!has(f, exit) || !has(g, entry)) return 0;
        // Unlike the search, an empty side cell does not forbid the step here.
        const int sx = Route_CachedCellMask(ctx, cx + dx, cz), sz = Route_CachedCellMask(ctx, cx, cz + dz);
        if (sx && !has(sx, (dx > 0 ? 1 : 0) | (dz < 0 ? 2 : 0))) return 0;
        if (sz && !has(sz, (dx < 0 ? 1 : 0) | (dz > 0 ? 2 : 0))) return 0;
        *outExit = exit;
        *outEntry = entry;
        return 1;
    }
    int pairs[2][2];
    if (dx != 0) {
        const int exit = dx < 0 ? 1 : 0, entry = dx > 0 ? 1 : 0;
        pairs[0][0] = exit, pairs[0][1] = entry;
        pairs[1][0] = exit | 2, pairs[1][1] = entry | 2;
    } else {
        const int exit = dz < 0 ? 2 : 0, entry = dz > 0 ? 2 : 0;
        pairs[0][0] = exit, pairs[0][1] = entry;
        pairs[1][0] = exit | 1, pairs[1][1] = entry | 1;
    }
    int chosen = -1;
    for (int k = 0; k < 2; ++k) {
        if (!has(f, pairs[k][0]) || !has(g, pairs[k][1])) continue;
        if (pairs[k][0] == preferredExit) {
            chosen = k;
            break;
        }
        if (chosen < 0) chosen = k;
    }
    if (chosen < 0) return 0;
    *outExit = pairs[chosen][0];
    *outEntry = pairs[chosen][1];
    return 1;
}
void Route_CellPoint(RouteSearchContext *ctx, int cell, int *outX, int *outZ);
