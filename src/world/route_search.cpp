#include "world/route_search.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "world/landmarks.h"
#include "world/moveclass.h"
#include "world/occupancy.h"
#include "world/route_heap.h"
#include "world/route_layers.h"
#include "world/route_memo.h"
#include "world/world.h"

namespace {

RouteSearchPool g_Pool;
RouteSearchInfo g_Info;
bool g_FloodFinish = true;
RoutePhaseTimes g_PhaseTimes;

uint64_t PhaseNow() { return g_RoutePhaseClock ? g_RoutePhaseClock() : 0; }

template <typename T>
T *AllocEntries(int64_t count)
{
    if (count <= 0 || count > (int64_t)(MEM_MAX_SIZE / sizeof(T))) return nullptr;
    return (T *)Mem_Alloc((size_t)count * sizeof(T));
}

void FreePool()
{
    Mem_FreeIfSet(g_Pool.state);
    Mem_FreeIfSet(g_Pool.closed);
    Mem_FreeIfSet(g_Pool.px);
    Mem_FreeIfSet(g_Pool.pz);
    Mem_FreeIfSet(g_Pool.chain);
    Mem_FreeIfSet(g_Pool.nowWords);
    Mem_FreeIfSet(g_Pool.open.nodeIndex);
    Mem_FreeIfSet(g_Pool.open.nodeNext);
    Mem_FreeIfSet(g_Pool.open.far);
    Mem_FreeIfSet(g_Pool.touched);
    Mem_FreeIfSet(g_Pool.maskTouched);
    Mem_FreeIfSet(g_Pool.seen);
    Mem_FreeIfSet(g_Pool.blockClear);
    g_Pool = RouteSearchPool{};
}

// Blocks of 8 x 8 coarse cells on any grid of at most n cells:
// (W / 8 + 1) (H / 8 + 1) <= n / 64 + (W + H) / 8 + 1 <= n / 4 + 2.
int64_t BlockEntriesFor(int64_t n) { return n / 4 + 2; }

int64_t HeapCapacityFor(int64_t n) { return std::max(n, 8 * std::min<int64_t>(n, ROUTE_SEARCH_LIMIT + 1)) + 256; }

constexpr uint8_t kUnknown = 255;  // mask, cost and step not yet known / none

// The cell offset of each step of ROUTE_DIRECTIONS on a grid W cells wide.
inline int32_t StepOffset(int d, int32_t W) { return ROUTE_DIRECTIONS[d][1] * W + ROUTE_DIRECTIONS[d][0]; }

// Marks the cell as touched the first time its search state changes.
inline void Touch(RouteSearchPool &p, RouteCellState &st, int32_t cell)
{
    if (st.g == ROUTE_UNKNOWN_COST && !st.closed) p.touched[p.touchedCount++] = cell;
}

#define QV_HOT inline __attribute__((always_inline))

// The search's loop is built twice where the processor may have SSE4.2:
// the landmark bounds then take a lane maximum and an absolute value in
// one instruction each, and the loader picks the copy the processor runs.
// Integer arithmetic only, so both copies give the same answers; a build
// with the plain paths (QV_PLAIN_PATHS) keeps only the plain copy.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(QV_PLAIN_PATHS)
#define QV_SEARCH_CLONES __attribute__((target_clones("sse4.2", "default")))
#else
#define QV_SEARCH_CLONES
#endif

// A full open set drops the push (it never fills within the search's bounds).
QV_HOT void OpenPush(RouteSearchPool &p, int32_t f, int32_t cell) { RouteBuckets_Push(&p.open, f, (uint32_t)cell); }

QV_HOT uint64_t OpenPop(RouteSearchPool &p) { return RouteBuckets_Pop(&p.open); }

int Octile(int ax, int az, int bx, int bz)
{
    const int a = std::abs(ax - bx), b = std::abs(az - bz);
    return 10 * std::max(a, b) + 4 * std::min(a, b);
}

inline int CellCost(const RouteSearchContext *ctx, int cx, int cz)
{
    if (ctx->costs) return ctx->costs[(size_t)cz * ctx->coarseWidth + cx];
    return Route_CellCost(&ctx->view, cx, cz);
}

// The usable mask without the occupancy rule (not cached).
int MaskWithoutOccupancy(const RouteSearchContext *ctx, int cx, int cz)
{
    return Route_UsableCellMask(ctx, cx, cz, 0);
}

// The placements of an in-grid cell that lie on the map and fit the
// clearance, before occupancy (the stored mask's bits that are kept).
int PlacementsKept(const RouteSearchContext *ctx, int cx, int cz)
{
    const int stored = ctx->masks[cz * ctx->coarseWidth + cx];
    if (!stored) return 0;
    const int fw = ctx->fw, fh = ctx->fh;
    const int px = 2 * cx + ctx->placementX, pz = 2 * cz + ctx->placementZ;
    int keep = 0;
    for (int p = 0; p < 4; ++p) {
        if (!(stored >> p & 1)) continue;
        const int x = px - (p & 1), z = pz - (p >> 1);
        if (x < 0 || z < 0 || x + fw > ctx->fineWidth || z + fh > ctx->fineHeight) continue;
        if (ctx->clearance && (x >= ctx->clearanceWidth || z >= ctx->clearanceHeight ||
                               ctx->clearance[(size_t)z * ctx->clearanceWidth + x] < ctx->side))
            continue;
        keep |= 1 << p;
    }
    return keep;
}

// Whether any of the N occupancy cells from row on holds an object, read
// eight bytes at a time (the object is the low half of each 4-byte cell).
static_assert(offsetof(OccupancyCell, object) == 0 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the object read below is the cell's low half");
template <int N>
QV_HOT uint64_t ObjectBits(const OccupancyCell *row)
{
    uint64_t any = 0;
    int c = 0;
    for (; c + 2 <= N; c += 2) {
        uint64_t v;
        std::memcpy(&v, row + c, 8);
        any |= v & 0x0000FFFF0000FFFFull;
    }
    if (c < N) {
        uint32_t v;
        std::memcpy(&v, row + c, 4);
        any |= v & 0xFFFFu;
    }
    return any;
}

// Whether the (fw + 1) x (fh + 1) block of occupancy cells from (x0, z0),
// which all four placements of a coarse cell lie in, holds any object; true
// also when the block reaches past the grid (the caller then looks cell by
// cell).
template <int Side>
QV_HOT bool AnyObjectSquare(const OccupancyCell *row, int pitch)
{
    uint64_t any = 0;
    for (int r = 0; r <= Side; ++r, row += pitch) any |= ObjectBits<Side + 1>(row);
    return any != 0;
}

QV_HOT bool BlockHoldsObjects(const OccupancyCell *occ, int pitch, int rows, int x0, int z0, int fw, int fh)
{
    if (x0 < 0 || z0 < 0 || x0 + fw >= pitch || z0 + fh >= rows) return true;
    const OccupancyCell *row = occ + (size_t)z0 * pitch + x0;
    if (fw == fh) {
        switch (fw) {
        case 1: return AnyObjectSquare<1>(row, pitch);
        case 2: return AnyObjectSquare<2>(row, pitch);
        case 3: return AnyObjectSquare<3>(row, pitch);
        default: break;
        }
    }
    unsigned any = 0;
    for (int r = 0; r <= fh; ++r, row += pitch)
        for (int c = 0; c <= fw; ++c) any |= row[c].object;
    return any != 0;
}

// The bits of a row's cells from x on: one unaligned load (the bitmap's
// padding keeps it inside), the cell x at bit (x & 7).
QV_HOT uint64_t RowWord(const uint64_t *row, int x)
{
    uint64_t v;
    std::memcpy(&v, (const unsigned char *)row + (x >> 3), 8);
    return v;
}

// As BlockHoldsObjects, from the object bitmap (pitch in words).
QV_HOT bool BlockHoldsObjectBits(const uint64_t *bits, int bitsPitch, int width, int rows, int x0, int z0, int fw,
                                 int fh)
{
    if (x0 < 0 || z0 < 0 || x0 + fw >= width || z0 + fh >= rows) return true;
    const uint64_t *row = bits + (size_t)z0 * bitsPitch;
    uint64_t any = 0;
    for (int r = 0; r <= fh; ++r, row += bitsPitch) any |= RowWord(row, x0);
    return (any >> (x0 & 7) & ((uint64_t(2) << fw) - 1)) != 0;
}

inline bool BlockMayHoldObjects(const RouteSearchContext *ctx, int cx, int cz)
{
    const GameWorld *w = ctx->world;
    const int x0 = 2 * cx + ctx->placementX - 1, z0 = 2 * cz + ctx->placementZ - 1;
    if (w->occupancyBlockBits)
        return BlockHoldsObjectBits(w->occupancyBlockBits, w->occupancyBitsPitch, w->occupancyWidth,
                                    w->occupancyHeight, x0, z0, ctx->fw, ctx->fh);
    return BlockHoldsObjects(w->occupancyCells, w->occupancyWidth, w->occupancyHeight, x0, z0, ctx->fw, ctx->fh);
}

// Whether an occupancy cell blocks the walker: a parked unit but the
// walker itself, a building but its seat's gates.
QV_HOT bool Blocks(const RouteSearchContext *ctx, const OccupancyCell &o)
{
    if (o.object == 0) return false;
    return (o.flags & OCCUPANCY_UNIT) ? (o.flags & OCCUPANCY_PARKED) && !(ctx->own != 0 && o.object == ctx->own)
                                      : !((o.flags & OCCUPANCY_GATE) && o.player == ctx->player);
}

// The kept placements whose fw x fh cells hold no blocked bit (rows: one
// bit a blocked cell of the block, row by row).
QV_HOT int KeepUnblocked(const uint32_t *rows, int fw, int fh, int keep)
{
    const uint32_t span = (1u << fw) - 1;
    for (int p = 0; p < 4; ++p) {
        if (!(keep >> p & 1)) continue;
        const uint32_t cols = span << (1 - (p & 1));
        const int top = 1 - (p >> 1);
        for (int r = top; r < top + fh; ++r)
            if (rows[r] & cols) {
                keep &= ~(1 << p);
                break;
            }
    }
    return keep;
}

// As PlacementsFree for a square walker whose block lies inside the grid
// (row: the block's first cell): loops of known length, no edge checks.
template <int Side>
QV_HOT int PlacementsFreeSquare(const RouteSearchContext *ctx, const OccupancyCell *row, int pitch, int keep)
{
    uint32_t rows[Side + 1];
    for (int r = 0; r <= Side; ++r, row += pitch) {
        uint32_t bits = 0;
        for (int c = 0; c <= Side; ++c) bits |= (uint32_t)Blocks(ctx, row[c]) << c;
        rows[r] = bits;
    }
    return KeepUnblocked(rows, Side, Side, keep);
}

// The kept placements without those that parked units (but the searcher)
// or buildings (but its seat's gates) stand on.
int PlacementsFree(const RouteSearchContext *ctx, int cx, int cz, int keep)
{
    const GameWorld *w = ctx->world;
    const int fw = ctx->fw, fh = ctx->fh;
    const int x0 = 2 * cx + ctx->placementX - 1, z0 = 2 * cz + ctx->placementZ - 1;
    const int pitch = w->occupancyWidth;
    if (fw == fh && x0 >= 0 && z0 >= 0 && x0 + fw < pitch && z0 + fh < w->occupancyHeight) {
        const OccupancyCell *row = w->occupancyCells + (size_t)z0 * pitch + x0;
        switch (fw) {
        case 1: return PlacementsFreeSquare<1>(ctx, row, pitch, keep);
        case 2: return PlacementsFreeSquare<2>(ctx, row, pitch, keep);
        case 3: return PlacementsFreeSquare<3>(ctx, row, pitch, keep);
        default: break;
        }
    }
    // One bit a blocked cell of the block, row by row.
    uint32_t rows[32];
    for (int r = 0; r <= fh; ++r) {
        uint32_t bits = 0;
        const int z = z0 + r;
        if (z >= 0 && z < w->occupancyHeight) {
            const OccupancyCell *row = w->occupancyCells + (size_t)z * pitch;
            for (int c = 0; c <= fw; ++c) {
                const int x = x0 + c;
                if (x >= 0 && x < pitch && Blocks(ctx, row[x])) bits |= 1u << c;
            }
        }
        rows[r] = bits;
    }
    return KeepUnblocked(rows, fw, fh, keep);
}

// The usable mask of an in-grid cell, computed (the kept placements from
// the layer's cache when the context has one).
int UsableMaskOf(const RouteSearchContext *ctx, int cx, int cz, int32_t cell)
{
    if (!ctx->keepCache) return Route_UsableCellMask(ctx, cx, cz, !ctx->ignoreOccupancy);
    uint8_t &cached = ctx->keepCache[cell];
    if (cached == kUnknown) cached = (uint8_t)PlacementsKept(ctx, cx, cz);
    int keep = cached;
    if (keep && !ctx->ignoreOccupancy && ctx->world->occupancyCells && BlockMayHoldObjects(ctx, cx, cz))
        keep = PlacementsFree(ctx, cx, cz, keep);
    return Route_UsableMask(keep);
}

QV_HOT bool InRect(const int32_t r[4], int cx, int cz)
{
    return cx >= r[0] && cx <= r[2] && cz >= r[1] && cz <= r[3];
}

// The memo's mask of an in-grid cell of a layer with a keep cache: the kept
// placements without those a building or a parked unit stands on, whoever
// searches; ROUTE_MEMO_GATE when a gate cell lies under them (whether it
// blocks depends on the searcher's seat).
__attribute__((noinline)) int MemoMaskOf(const RouteSearchContext *ctx, int cx, int cz, int32_t cell)
{
    int keep = ctx->keepCache[cell];
    if (keep == kUnknown) ctx->keepCache[cell] = (uint8_t)(keep = PlacementsKept(ctx, cx, cz));
    if (!keep || !BlockMayHoldObjects(ctx, cx, cz)) return Route_UsableMask(keep);
    const GameWorld *w = ctx->world;
    const int fw = ctx->fw, fh = ctx->fh;
    const int x0 = 2 * cx + ctx->placementX - 1, z0 = 2 * cz + ctx->placementZ - 1;
    uint32_t rows[32];
    bool gate = false;
    for (int r = 0; r <= fh; ++r) {
        uint32_t bits = 0;
        const int z = z0 + r;
        if (z >= 0 && z < w->occupancyHeight) {
            const OccupancyCell *row = w->occupancyCells + (size_t)z * w->occupancyWidth;
            for (int c = 0; c <= fw; ++c) {
                const int x = x0 + c;
                if (x < 0 || x >= w->occupancyWidth) continue;
                const OccupancyCell &o = row[x];
                if (o.object == 0) continue;
                if (o.flags & OCCUPANCY_UNIT) {
                    if (o.flags & OCCUPANCY_PARKED) bits |= 1u << c;
                } else {
                    bits |= 1u << c;
                    gate |= (o.flags & OCCUPANCY_GATE) != 0;
                }
            }
        }
        rows[r] = bits;
    }
    if (gate) return ROUTE_MEMO_GATE;
    return Route_UsableMask(KeepUnblocked(rows, fw, fh, keep));
}

// The usable mask of an in-grid cell from the search's memo, or -1 when the
// search computes it itself.
QV_HOT int MemoMask(const RouteSearchContext *ctx, int cx, int cz, int32_t cell)
{
    RouteMemo *m = ctx->memo;
    if (!m || InRect(ctx->memoOwnMasks, cx, cz)) return -1;
    int v = m->mask[cell];
    if (v == ROUTE_MEMO_UNKNOWN) m->mask[cell] = (uint8_t)(v = MemoMaskOf(ctx, cx, cz, cell));
    return v == ROUTE_MEMO_GATE ? -1 : v;
}

// The steps (bit d: direction d of ROUTE_DIRECTIONS) out of an inner cell
// as the search's loop takes them, from the usable masks usable(dx, dz) of
// the cell and its neighbours (the diagonal ones read only where both side
// cells hold placements).
template <typename Usable>
int StepsFrom(Usable usable)
{
    const int F = usable(0, 0);
    int bits = 0;
    if (!F) return 0;
    const int east = usable(1, 0), west = usable(-1, 0), south = usable(0, 1), north = usable(0, -1);
    auto sideStep = [&](int d, int dx, int dz, int J) {
        if (J && Route_MoveAllowed(F, J, dx, dz, 0, 0)) bits |= 1 << d;
    };
    auto diagonal = [&](int d, int dx, int dz, int s1, int s2) {
        if (!s1 || !s2) return;
        const int J = usable(dx, dz);
        if (J && Route_MoveAllowed(F, J, dx, dz, s1, s2)) bits |= 1 << d;
    };
    sideStep(0, 1, 0, east);
    sideStep(1, -1, 0, west);
    sideStep(2, 0, 1, south);
    sideStep(3, 0, -1, north);
    diagonal(4, 1, 1, east, south);
    diagonal(5, -1, 1, west, south);
    diagonal(6, 1, -1, east, north);
    diagonal(7, -1, -1, west, north);
    return bits;
}

// The memo's moves of an in-grid cell outside the search's own rectangles:
// as NearMoves::Find, from the memo's masks.
__attribute__((noinline)) int MemoMovesOf(const RouteSearchContext *ctx, int32_t cell, int cx, int cz)
{
    RouteMemo &m = *ctx->memo;
    const int W = ctx->coarseWidth, H = ctx->coarseHeight;
    if ((unsigned)(cx - 1) >= (unsigned)(W - 2) || (unsigned)(cz - 1) >= (unsigned)(H - 2))
        return m.moves[cell] = ROUTE_MEMO_LONG_WAY;
    bool gate = false;
    const int bits = StepsFrom([&](int dx, int dz) {
        const int32_t i = cell + dz * W + dx;
        int v = m.mask[i];
        if (v == ROUTE_MEMO_UNKNOWN) m.mask[i] = (uint8_t)(v = MemoMaskOf(ctx, cx + dx, cz + dz, i));
        if (v == ROUTE_MEMO_GATE) gate = true, v = 0;
        return v;
    });
    // A gate read as empty may have hidden a step or a side: the search
    // looks at such a cell itself.
    return m.moves[cell] = gate ? ROUTE_MEMO_LONG_WAY : (uint16_t)(ROUTE_MEMO_KEPT | bits);
}

__attribute__((noinline)) int FillMask(RouteSearchContext *ctx, RouteSearchPool &p, int cx, int cz, int32_t cell)
{
    RouteCellState &st = p.state[cell];
    const int memo = MemoMask(ctx, cx, cz, cell);
    st.mask = (uint8_t)(memo >= 0 ? memo : UsableMaskOf(ctx, cx, cz, cell));
    p.maskTouched[p.maskTouchedCount++] = cell;
    return st.mask;
}

// The cached mask of an in-grid cell (st: the pool's state array).
QV_HOT int MaskAt(RouteSearchContext *ctx, RouteSearchPool &p, const RouteCellState *st, int cx, int cz, int32_t cell)
{
    const uint8_t mask = st[cell].mask;
    if (__builtin_expect(mask != kUnknown, 1)) return mask;
    return FillMask(ctx, p, cx, cz, cell);
}

// What filling a mask reads, taken from the context once a search: the
// search's loop fills its masks through it, with the same values as
// UsableMaskOf gives.
struct MaskReads {
    RouteSearchContext *ctx;
    RouteSearchPool *pool;
    uint8_t *keep;                 // the layer's keep cache; NULL: UsableMaskOf fills
    const OccupancyCell *occ;      // NULL: no object blocks
    // The world's block bitmap (buildings and parked units: a moving unit
    // blocks no route) when occ is set and the world has one; without it
    // every object in the cells counts, which only sends more cells the
    // long way.
    const uint64_t *bits;
    int32_t pitch, rows;           // occupancy grid
    int32_t bitsPitch;             // the bitmap's words a row
    int32_t offX, offZ;            // the block of (cx, cz) starts at (2 cx + offX, 2 cz + offZ)
    int32_t fw, fh;
    int32_t square;                // fw when fw == fh and 1 to 3, else 0

    MaskReads(RouteSearchContext *c, RouteSearchPool *p) : ctx(c), pool(p)
    {
        const GameWorld *w = c->world;
        keep = c->keepCache;
        occ = !c->ignoreOccupancy ? w->occupancyCells : nullptr;
        bits = occ ? w->occupancyBlockBits : nullptr;
        pitch = w->occupancyWidth;
        rows = w->occupancyHeight;
        bitsPitch = w->occupancyBitsPitch;
        offX = c->placementX - 1;
        offZ = c->placementZ - 1;
        fw = c->fw;
        fh = c->fh;
        square = fw == fh && fw >= 1 && fw <= 3 ? fw : 0;
    }

    // As BlockMayHoldObjects.
    QV_HOT bool BlockMayHoldObjects(int cx, int cz) const
    {
        if (bits) return BlockHoldsObjectBits(bits, bitsPitch, pitch, rows, 2 * cx + offX, 2 * cz + offZ, fw, fh);
        return BlockHoldsObjects(occ, pitch, rows, 2 * cx + offX, 2 * cz + offZ, fw, fh);
    }

    // The mask from the kept placements k, entered in the cache.
    QV_HOT int Enter(int32_t cell, int k) const
    {
        const int mask = Route_UsableMask(k);
        RouteSearchPool &p = *pool;
        p.state[cell].mask = (uint8_t)mask;
        p.maskTouched[p.maskTouchedCount++] = cell;
        return mask;
    }

    __attribute__((noinline, cold)) int FillSlow(int cx, int cz, int32_t cell) const
    {
        if (!keep) return FillMask(ctx, *pool, cx, cz, cell);
        int k = keep[cell];
        if (k == kUnknown) keep[cell] = (uint8_t)(k = PlacementsKept(ctx, cx, cz));
        if (k && occ && BlockMayHoldObjects(cx, cz)) k = PlacementsFree(ctx, cx, cz, k);
        return Enter(cell, k);
    }

    // A known keep k whose block may hold objects.
    __attribute__((noinline, cold)) int FillHeld(int cx, int cz, int32_t cell, int k) const
    {
        return Enter(cell, PlacementsFree(ctx, cx, cz, k));
    }

    // The common cases straight: a known keep, with the walker's block
    // tested for objects once; an unknown keep through FillSlow.
    __attribute__((noinline)) int Fill(int cx, int cz, int32_t cell) const
    {
        if (const int memo = MemoMask(ctx, cx, cz, cell); memo >= 0) {
            pool->state[cell].mask = (uint8_t)memo;
            pool->maskTouched[pool->maskTouchedCount++] = cell;
            return memo;
        }
        if (!keep) return FillSlow(cx, cz, cell);
        const int k = keep[cell];
        if (k == 0) return Enter(cell, 0);
        if (k == kUnknown) return FillSlow(cx, cz, cell);
        if (occ && BlockMayHoldObjects(cx, cz)) return FillHeld(cx, cz, cell, k);
        return Enter(cell, k);
    }

    // The cached mask of an in-grid cell (st: the pool's state array).
    QV_HOT int At(const RouteCellState *st, int cx, int cz, int32_t cell) const
    {
        const uint8_t mask = st[cell].mask;
        if (__builtin_expect(mask != kUnknown, 1)) return mask;
        return Fill(cx, cz, cell);
    }
};

QV_HOT int MaskAt(RouteSearchContext *ctx, RouteSearchPool &p, int cx, int cz, int32_t cell)
{
    return MaskAt(ctx, p, p.state, cx, cz, cell);
}

// The cached cost of an in-grid cell whose mask is cached (so that it is
// reset with the mask).
QV_HOT int CostAt(const RouteSearchContext *ctx, RouteCellState &st, int cx, int cz)
{
    if (st.cost != kUnknown) return st.cost;
    const int cost = CellCost(ctx, cx, cz);
    if (cost >= 0 && cost < kUnknown) st.cost = (uint8_t)cost;
    return cost;
}

// The row of a cell by a multiply: the width is fixed for a search, and a
// division per expanded cell is among the slowest instructions of the loop.
struct RowDivider {
    uint64_t magic;  // ceil(2^63 / width): exact for every cell below 2^31
    explicit RowDivider(int32_t width) : magic(((uint64_t(1) << 63) - 1) / (uint64_t)width + 1) {}
    QV_HOT int32_t Row(int32_t cell) const
    {
        return (int32_t)(((unsigned __int128)magic * (uint32_t)cell) >> 63);
    }
};

// The estimate of the search's loop: the landmark fields and their goal
// distances in locals, the slots beyond the count repeating the first
// (a repeated bound changes no maximum), so that every read is unrolled.
// Where the layer keeps its fields side by side, one vector read a cell
// gives all the bounds, the lanes of the fields the search does not use
// masked off.
struct LandmarkReads {
    typedef int32_t Lanes __attribute__((vector_size(LANDMARK_LANES * 4)));
    int count;
    const int32_t *field[LANDMARK_COUNT];
    int32_t goal[LANDMARK_COUNT];
    const int32_t *packed;  // NULL: the fields one by one
    Lanes goalLanes;        // the goal's distance in each used lane
    Lanes usedLanes;        // -1 in the lanes of the fields used, else 0
    explicit LandmarkReads(const RouteSearchContext &ctx) : count(ctx.landmarkCount), packed(nullptr)
    {
        for (int k = 0; k < LANDMARK_COUNT; ++k) {
            const int from = k < count ? k : 0;
            field[k] = count > 0 ? ctx.landmarks[from] : nullptr;
            goal[k] = count > 0 ? ctx.landmarkGoal[from] : 0;
        }
        goalLanes = Lanes{};
        usedLanes = Lanes{};
        if (count == 0 || ctx.layer < 0) return;
        const RouteLayer &L = g_RouteLayers.layers[ctx.layer];
        if (!L.landmarkPacked) return;
        for (int i = 0; i < count; ++i) {
            int lane = 0;
            while (lane < LANDMARK_COUNT && L.landmarkFields[lane] != ctx.landmarks[i]) ++lane;
            if (lane == LANDMARK_COUNT) return;  // not the layer's own: read them one by one
            goalLanes[lane] = ctx.landmarkGoal[i];
            usedLanes[lane] = -1;
        }
        packed = L.landmarkPacked;
    }
    QV_HOT int Estimate(int x, int z, int32_t cell, int goalCx, int goalCz) const
    {
        const int a = std::abs(x - goalCx), b = std::abs(z - goalCz);
        int h = 10 * std::max(a, b) + 4 * std::min(a, b);
        if (packed) {
            Lanes v;
            std::memcpy(&v, packed + (size_t)cell * LANDMARK_COUNT, sizeof v);
            const Lanes d = goalLanes - v, sign = d >> 31;
            // |goal - v| where the cell is reached (v >= 0) and the lane used;
            // a cell the landmark cannot reach bounds nothing.
            Lanes bound = ((d ^ sign) - sign) & ~(v >> 31) & usedLanes;
            static_assert(LANDMARK_LANES == 4, "the maximum below folds four lanes");
            Lanes t = __builtin_shufflevector(bound, bound, 2, 3, 0, 1);
            bound = bound > t ? bound : t;
            t = __builtin_shufflevector(bound, bound, 1, 0, 3, 2);
            bound = bound > t ? bound : t;
            return std::max(h, (int)bound[0]);
        }
        if (count > 0) {
            for (int k = 0; k < LANDMARK_COUNT; ++k) {
                const int v = field[k][cell];
                h = std::max(h, v >= 0 ? std::abs(goal[k] - v) : 0);  // a cell the landmark cannot reach bounds nothing
            }
        }
        return h;
    }
};

// Whether the N x N occupancy cells from row (pitch cells a row) hold no
// object: four cells a load, the last load of a row overlapping (N >= 4).
template <int N>
QV_HOT bool NoObjectInSquare(const OccupancyCell *row, int32_t pitch)
{
    static_assert(N >= 4, "a row takes at least one whole load");
    typedef uint32_t Cells4 __attribute__((vector_size(16)));
    Cells4 any = {0, 0, 0, 0}, a;
    for (int r = 0; r < N; ++r, row += pitch) {
#pragma GCC unroll 8
        for (int c = 0; c + 4 < N; c += 4) {
            std::memcpy(&a, row + c, sizeof a);
            any |= a;
        }
        std::memcpy(&a, row + N - 4, sizeof a);
        any |= a;
    }
    any &= 0xFFFFu;  // the object is each cell's low half
    return (any[0] | any[1] | any[2] | any[3]) == 0;
}

// The moves of an inner cell where no object stands near. The masks of the
// cell and of its eight neighbours are then their kept placements alone, so
// the steps the move rules allow from it are the same in every search while
// the layer stands: the layer caches them, and the loop then reads neither a
// mask nor a rule for the cell.
struct NearMoves {
    RouteSearchContext *ctx;
    uint16_t *moves;               // the layer's searchMoves; NULL: every cell the long way
    uint8_t *keep;                 // the layer's keep cache
    const OccupancyCell *occ;      // NULL: no object counts
    const unsigned char *bits;     // the object bitmap's bytes, as MaskReads
    size_t bitsStride;             // its bytes a row
    int32_t pitch, rows;           // occupancy grid
    int32_t offX, offZ;            // as MaskReads
    int32_t side;                  // the footprint's side (1 to 3; square)
    uint32_t xSpan, zSpan;         // block corners from 0 below these fit the grid
    size_t tailOffset;             // bytes from a block's first row to its third last
    uint64_t blockMask;            // the block's cells of a row, from bit 0
    int32_t W;
    uint16_t *memoMoves;           // the memo's moves, NULL: no memo
    int32_t ownMoves[4], goalMoves[4];  // where the search reads its own moves

    NearMoves(RouteSearchContext *c, const MaskReads &m) : ctx(c), moves(nullptr), keep(m.keep), occ(m.occ),
        bits((const unsigned char *)m.bits), bitsStride((size_t)m.bitsPitch * 8), pitch(m.pitch), rows(m.rows),
        offX(m.offX), offZ(m.offZ), side(m.square), W(c->coarseWidth), memoMoves(c->memo ? c->memo->moves : nullptr)
    {
        std::memcpy(ownMoves, c->memoOwnMoves, sizeof ownMoves);
        std::memcpy(goalMoves, c->memoGoalMoves, sizeof goalMoves);
        xSpan = (uint32_t)std::max(pitch - side - 4, 0);
        zSpan = (uint32_t)std::max(rows - side - 4, 0);
        tailOffset = (size_t)std::max(side + 2, 0) * bitsStride;
        blockMask = (uint64_t(1) << (side + 5)) - 1;
        if (c->layer < 0 || !keep || !c->costs || side == 0 || c->coarseWidth < 3 || c->coarseHeight < 3) return;
        RouteLayer &L = g_RouteLayers.layers[c->layer];
        const int64_t cells = (int64_t)c->coarseWidth * c->coarseHeight;
        if (!L.searchMoves) {
            L.searchMoves = AllocEntries<uint16_t>(cells);
            L.searchMovesRevision = L.revision - 1;
        }
        if (L.searchMoves && L.searchMovesRevision != L.revision) {
            std::memset(L.searchMoves, 0, (size_t)cells * sizeof *L.searchMoves);
            L.searchMovesRevision = L.revision;
        }
        moves = L.searchMoves;
    }

    // p: the byte of the block's first row that holds its first cell. The
    // block has 6 to 8 rows: the first five and the last three cover them
    // all with no branch on the side.
    QV_HOT bool NoObjectBitIn(const unsigned char *p, int shift) const
    {
        const size_t s = bitsStride;
        const unsigned char *q = p + tailOffset;
        auto at = [](const unsigned char *b) {
            uint64_t v;
            std::memcpy(&v, b, 8);
            return v;
        };
        const uint64_t any = at(p) | at(p + s) | at(p + 2 * s) | at(p + 3 * s) | at(p + 4 * s) | at(q) | at(q + s) |
                             at(q + 2 * s);
        return (any >> shift & blockMask) == 0;
    }

    // Whether the occupancy block under every placement of the cell and of
    // its neighbours, (side + 5) cells a side, holds no object; the cell is
    // one whose moves are kept (so the block lies inside the grid).
    QV_HOT bool Clear(int cx, int cz) const
    {
        const int x0 = 2 * cx + offX - 2, z0 = 2 * cz + offZ - 2;
        if (bits) return NoObjectBitIn(bits + (size_t)z0 * bitsStride + (x0 >> 3), x0 & 7);
        if (!occ) return true;
        const OccupancyCell *row = occ + (size_t)z0 * pitch + x0;
        switch (side) {
        case 1: return NoObjectInSquare<6>(row, pitch);
        case 2: return NoObjectInSquare<7>(row, pitch);
        default: return NoObjectInSquare<8>(row, pitch);
        }
    }

    // The cache entry of a cell: kKept with the steps (bit d: direction d)
    // as the loop's rules take them from the kept placements, or kLongWay
    // for a cell on the grid's border or whose occupancy block reaches past
    // the occupancy grid.
    static constexpr int kKept = 0x100, kLongWay = 0x200;
    QV_HOT int Of(int32_t cell, int cx, int cz) const
    {
        const int m = moves[cell];
        if (__builtin_expect(m != 0, 1)) return m;
        return Find(cell, cx, cz);
    }

    __attribute__((noinline)) int Find(int32_t cell, int cx, int cz) const
    {
        const int H = ctx->coarseHeight;
        const int x0 = 2 * cx + offX - 2, z0 = 2 * cz + offZ - 2;
        if ((unsigned)(cx - 1) >= (unsigned)(W - 2) || (unsigned)(cz - 1) >= (unsigned)(H - 2) ||
            (unsigned)x0 >= xSpan || (unsigned)z0 >= zSpan)
            return moves[cell] = kLongWay;
        const int bits = StepsFrom([&](int dx, int dz) {
            const int32_t i = cell + dz * W + dx;
            int k = keep[i];
            if (k == kUnknown) keep[i] = (uint8_t)(k = PlacementsKept(ctx, cx + dx, cz + dz));
            return Route_UsableMask(k);
        });
        return moves[cell] = (uint16_t)(kKept | bits);
    }
};

// NearMoves::Clear for a whole block of 8 x 8 coarse cells at once: one
// look at the occupancy under the union of their cells' blocks, kept for
// the search, answers for every cell of it when it holds no object (the
// common case away from units); otherwise each cell is looked at alone.
constexpr int kBlockShift = 3;
// Occupancy cells a side of the union of a block's cells' blocks ((side + 5)
// a side from 2 c + off - 2, for c over the block's cells).
constexpr int BlockSpan(int side) { return 2 * ((1 << kBlockShift) - 1) + side + 5; }

struct ClearBlocks {
    static constexpr int kShift = kBlockShift;
    uint8_t *state;                // the pool's; NULL: no blocks (each cell alone)
    int32_t blocksWide;
    const OccupancyCell *occ;
    const unsigned char *bits;     // the object bitmap's bytes (NULL: the cells)
    size_t bitsStride;
    int32_t pitch, rows, offX, offZ, span;  // span: occupancy cells a side of the union

    ClearBlocks(RouteSearchPool &p, const NearMoves &near, int W, int H) : state(nullptr), blocksWide(0),
        occ(near.occ), bits(near.bits), bitsStride(near.bitsStride), pitch(near.pitch), rows(near.rows),
        offX(near.offX), offZ(near.offZ), span(0)
    {
        if (!near.moves || !occ) return;
        blocksWide = ((W - 1) >> kShift) + 1;
        const int64_t blocks = (int64_t)blocksWide * (((H - 1) >> kShift) + 1);
        if (blocks > BlockEntriesFor(p.cells)) return;
        state = p.blockClear;
        std::memset(state, 0, (size_t)blocks);
        span = BlockSpan(near.side);
    }

    // Whether the cell's own block surely holds no object (false: not known).
    QV_HOT bool Clear(int cx, int cz) const
    {
        uint8_t &s = state[(cz >> kShift) * blocksWide + (cx >> kShift)];
        if (__builtin_expect(s == 0, 0)) s = Look(cx >> kShift, cz >> kShift);
        return s == 1;
    }

    __attribute__((noinline)) uint8_t Look(int bx, int bz) const
    {
        const int x0 = (2 * bx << kShift) + offX - 2, z0 = (2 * bz << kShift) + offZ - 2;
        if (x0 < 0 || z0 < 0 || x0 + span > pitch || z0 + span > rows) return 2;  // edge: cell by cell
        if (bits) {
            // A row's span of bits in one load from the byte of its first
            // cell (the bitmap's padding keeps every load inside).
            const unsigned char *row = bits + (size_t)z0 * bitsStride + (x0 >> 3);
            uint64_t any = 0;
            for (int r = 0; r < span; ++r, row += bitsStride) {
                uint64_t v;
                std::memcpy(&v, row, 8);
                any |= v;
            }
            static_assert(BlockSpan(3) + 7 <= 64, "a row's span and its shift fit one load");
            return (any >> (x0 & 7) & ((uint64_t(1) << span) - 1)) == 0 ? 1 : 2;
        }
        const OccupancyCell *row = occ + (size_t)z0 * pitch + x0;
        bool clear;
        switch (span) {
        case BlockSpan(1): clear = NoObjectInSquare<BlockSpan(1)>(row, pitch); break;
        case BlockSpan(2): clear = NoObjectInSquare<BlockSpan(2)>(row, pitch); break;
        default: clear = NoObjectInSquare<BlockSpan(3)>(row, pitch); break;
        }
        return clear ? 1 : 2;
    }
};

// The layer's kept moves of a cell (bit d: direction d) when no object is
// near it, or -1: the cell goes the long way.
QV_HOT int LayerMovesIfClear(const NearMoves &near, const ClearBlocks &blocks, int32_t cell, int cx, int cz)
{
    // The memo's moves first: they hold wherever no gate is near, objects or not.
    if (near.memoMoves && !InRect(near.ownMoves, cx, cz) && !InRect(near.goalMoves, cx, cz)) {
        int m = near.memoMoves[cell];
        if (__builtin_expect(m == 0, 0)) m = MemoMovesOf(near.ctx, cell, cx, cz);
        return m & ROUTE_MEMO_KEPT ? m : -1;
    }
    if (!near.moves) return -1;
    const int moves = near.Of(cell, cx, cz);
    if (!(moves & NearMoves::kKept)) return -1;
    return (blocks.state && blocks.Clear(cx, cz)) || near.Clear(cx, cz) ? moves : -1;
}

QV_HOT int Estimate(const RouteSearchContext *ctx, int x, int z, int cell, int goalCx, int goalCz)
{
    const int a = std::abs(x - goalCx), b = std::abs(z - goalCz);
    int h = 10 * std::max(a, b) + 4 * std::min(a, b);
    for (int k = 0; k < ctx->landmarkCount; ++k) {
        const int v = ctx->landmarks[k][cell];
        const int bound = std::abs(ctx->landmarkGoal[k] - v);
        h = std::max(h, v >= 0 ? bound : 0);  // a cell the landmark cannot reach bounds nothing
    }
    return h;
}

bool InGrid(const RouteSearchContext *ctx, int cx, int cz)
{
    return cx >= 0 && cz >= 0 && cx < ctx->coarseWidth && cz < ctx->coarseHeight;
}

void AddNodes(int nodes)
{
    g_RouteCounters.nodesExpanded += nodes;
    g_RouteCounters.lastSearchNodes = nodes;
}

// Seeds the open set with the fine start's entries: g = cost(cell) + fine cost.
void SeedEntries(RouteSearchContext *ctx, RouteSearchPool &p, int goalCx, int goalCz)
{
    RoutePhaseSpan span(ROUTE_PHASE_FINE_START);
    const LocalEntry *e = Route_LocalEntries();
    for (int i = 0; i < Route_LocalEntryCount(); ++i) {
        const int cell = e[i].cell;
        const int cx = cell % ctx->coarseWidth, cz = cell / ctx->coarseWidth;
        const int g = CellCost(ctx, cx, cz) + e[i].cost;
        RouteCellState &st = p.state[cell];
        if (g >= st.g) continue;
        Touch(p, st, cell);
        st.g = g;
        st.from = kUnknown;
        OpenPush(p, g + Route_Heuristic(ctx, cell, goalCx, goalCz), cell);
    }
}

// The moves out of an in-grid cell whose usable mask is F, by the search's
// rules (in escape mode without the placement rules): visit(b) for each
// neighbour b the footprint may step to, in the order of ROUTE_DIRECTIONS.
template <typename Visit>
QV_HOT void ForEachMove(RouteSearchContext *ctx, RouteSearchPool &p, int32_t cell, int F, bool escape, Visit visit)
{
    const int W = ctx->coarseWidth, H = ctx->coarseHeight;
    const int cx = cell % W, cz = cell / W;
    const bool e = cx < W - 1, w = cx > 0, so = cz < H - 1, n = cz > 0;
    const int east = e ? MaskAt(ctx, p, cx + 1, cz, cell + 1) : 0;
    const int west = w ? MaskAt(ctx, p, cx - 1, cz, cell - 1) : 0;
    const int south = so ? MaskAt(ctx, p, cx, cz + 1, cell + W) : 0;
    const int north = n ? MaskAt(ctx, p, cx, cz - 1, cell - W) : 0;
    auto side = [&](int dx, int dz, int J) __attribute__((always_inline)) {
        if (J && (escape || Route_MoveAllowed(F, J, dx, dz, 0, 0))) visit(cell + dz * W + dx);
    };
    auto diagonal = [&](int dx, int dz, int s1, int s2) __attribute__((always_inline)) {
        if (!s1 || !s2) return;
        const int32_t b = cell + dz * W + dx;
        const int J = MaskAt(ctx, p, cx + dx, cz + dz, b);
        if (J && (escape || Route_MoveAllowed(F, J, dx, dz, s1, s2))) visit(b);
    };
    if (e) side(1, 0, east);
    if (w) side(-1, 0, west);
    if (so) side(0, 1, south);
    if (n) side(0, -1, north);
    if (e && so) diagonal(1, 1, east, south);
    if (w && so) diagonal(-1, 1, west, south);
    if (e && n) diagonal(1, -1, east, north);
    if (w && n) diagonal(-1, -1, west, north);
}

// A search that goes on long without reaching the goal may be one whose
// goal is walled in (by parked units, say) or on another island: it then
// closes every cell it can reach, in whatever order, and answers no route.
// A plain flood finds those cells for far less than the search, so a flood
// from the goal over the same moves (they are the same both ways) runs
// alongside, an eighth of the search's expansions at most (and 256 cells);
// when it ends without meeting a cell the search has reached, the rest of
// the search is done by a flood from its open set. That flood checks the
// guess: when it meets the goal (a start in escape mode steps where the
// placements would not step back) or would pass the limit, it is taken back
// and the search goes on as before, so every answer and count stays the
// search's own.
struct GoalSide {
    uint32_t seen;   // the mark of this search's goal-side cells
    int head, tail;  // the goal-side flood's queue (the pool's chain)
    int state;       // 0 growing, 1 met the search or gave up, 2 walled in
    int nextCheck;   // expansions at which it grows next
    int limit;       // the search's
};

constexpr int kGoalSideFirstCheck = 128;
constexpr int kGoalSideMaxCells = 256;

void GoalSideStart(RouteSearchPool &p, GoalSide &gs, int32_t goalCell, int limit)
{
    if (++p.seenStamp == 0) {
        std::memset(p.seen, 0, (size_t)p.cells * sizeof *p.seen);
        p.seenStamp = 1;
    }
    gs = GoalSide{p.seenStamp, 0, 0, 0, kGoalSideFirstCheck, limit};
    p.seen[goalCell] = gs.seen;
    p.chain[gs.tail++] = goalCell;
}

// Grows the goal-side flood; budget is a quarter of the search's expansions
// so far. Cells with no object near step by the layer's moves, as the
// search's loop does.
void GoalSideGrow(RouteSearchContext *ctx, RouteSearchPool &p, GoalSide &gs, int budget, const NearMoves &near,
                  const ClearBlocks &blocks)
{
    RoutePhaseSpan span(ROUTE_PHASE_GOAL_SIDE);
    // From the limit on, a flood from the open set would give up at once:
    // a search that hits the limit would grow the flood by half for nothing.
    if (4 * (int64_t)budget >= gs.limit) {
        gs.state = 1;
        return;
    }
    // An eighth of the expansions, and no more than kGoalSideMaxCells: most
    // goals are not walled in, and on a large map a start is not either, so
    // that the flood from the open set would give up; the flood then only
    // costs. Walled-in goals are mostly pens of parked units and small
    // islands.
    budget = std::min(budget / 2, kGoalSideMaxCells);
    int32_t *queue = p.chain;
    while (gs.state == 0 && gs.head < gs.tail) {
        const int32_t cell = queue[gs.head];
        const RouteCellState &here = p.state[cell];
        if (here.closed || here.g != ROUTE_UNKNOWN_COST) {
            gs.state = 1;  // the search has reached it
            return;
        }
        const int W = ctx->coarseWidth, cx = cell % W, cz = cell / W;
        const int F = MaskAt(ctx, p, cx, cz, cell);
        if (F && gs.tail + 8 > budget) return;  // room for all its moves next time
        ++gs.head;
        if (!F) continue;
        auto see = [&](int32_t b) {
            if (p.seen[b] == gs.seen) return;
            p.seen[b] = gs.seen;
            queue[gs.tail++] = b;
        };
        if (const int moves = LayerMovesIfClear(near, blocks, cell, cx, cz); moves >= 0) {
            for (int d = 0; d < 8; ++d)
                if (moves >> d & 1) see(cell + StepOffset(d, W));
            continue;
        }
        ForEachMove(ctx, p, cell, F, false, see);
    }
    if (gs.state == 0 && gs.head == gs.tail) gs.state = 2;
}

// Closes every cell reachable from the open set, counted on from count.
// Answers the new count, or -1 when it met the goal or would pass the limit:
// then its closed flags are taken back and the open set is as it was.
// Cells with no object near step by the layer's moves, as the search's
// loop does (the start, which may escape, always goes the long way).
int FloodFromOpenSet(RouteSearchContext *ctx, RouteSearchPool &p, int32_t startCell, int32_t goalCell, bool fine,
                     int count, int limit, const NearMoves &near, const ClearBlocks &blocks)
{
    RoutePhaseSpan span(ROUTE_PHASE_FLOOD);
    int32_t *queue = p.px;
    int head = 0, tail = 0;
    bool giveUp = false;
    auto close = [&](int32_t cell) __attribute__((always_inline)) {
        RouteCellState &st = p.state[cell];
        if (st.closed) return;
        if (cell == goalCell || count + tail >= limit) {
            giveUp = true;
            return;
        }
        st.closed = 1;
        queue[tail++] = cell;
    };
    RouteBuckets_ForEach(&p.open, [&](int32_t cell) {
        if (!giveUp) close(cell);
    });
    const int W = ctx->coarseWidth;
    while (head < tail && !giveUp) {
        const int32_t cell = queue[head++];
        const int cx = cell % W, cz = cell / W;
        if (cell != startCell) {
            if (const int moves = LayerMovesIfClear(near, blocks, cell, cx, cz); moves >= 0) {
                for (int d = 0; d < 8 && !giveUp; ++d)
                    if (moves >> d & 1) close(cell + StepOffset(d, W));
                continue;
            }
        }
        const int F = MaskAt(ctx, p, cx, cz, cell);
        const bool escape = F == 0 && !fine && cell == startCell;
        if (F == 0 && !escape) continue;
        ForEachMove(ctx, p, cell, F, escape, [&](int32_t b) {
            if (!giveUp) close(b);
        });
    }
    if (giveUp) {
        for (int i = 0; i < tail; ++i) p.state[queue[i]].closed = 0;
        return -1;
    }
    // Touched as the search would have (the open set's cells already are).
    for (int i = 0; i < tail; ++i)
        if (p.state[queue[i]].g == ROUTE_UNKNOWN_COST) p.touched[p.touchedCount++] = queue[i];
    RouteBuckets_Clear(&p.open);
    return count + tail;
}

// Takes the layer's memo for the search, with the cells where the search
// reads its own: those over its own parked cells (which it may cross) and
// the moves next to them.
void UseMemo(RouteSearchContext *ctx)
{
    constexpr int32_t none[4] = {0, 0, -1, -1};
    std::memcpy(ctx->memoOwnMasks, none, sizeof none);
    std::memcpy(ctx->memoOwnMoves, none, sizeof none);
    std::memcpy(ctx->memoGoalMoves, none, sizeof none);
    ctx->memo = nullptr;
    if (!RouteMemo_Enabled()) return;
    int x0, z0, x1, z1;
    const int parked = Occupancy_ParkedBounds(ctx->world, ctx->own, &x0, &z0, &x1, &z1);
    if (parked < 0) return;
    ctx->memo = RouteMemo_Get(ctx);
    if (!ctx->memo || parked == 0) return;
    int32_t r[4];
    RouteMemo_CellsOver(x0, x1, ctx->fw, ctx->placementX, &r[0], &r[2]);
    RouteMemo_CellsOver(z0, z1, ctx->fh, ctx->placementZ, &r[1], &r[3]);
    std::memcpy(ctx->memoOwnMasks, r, sizeof r);
    const int32_t around[4] = {r[0] - 1, r[1] - 1, r[2] + 1, r[3] + 1};
    std::memcpy(ctx->memoOwnMoves, around, sizeof around);
}

const LocalEntry *EntryAt(int cell)
{
    const LocalEntry *e = Route_LocalEntries();
    for (int i = 0; i < Route_LocalEntryCount(); ++i)
        if (e[i].cell == cell) return &e[i];
    return nullptr;
}

}  // namespace

RouteSearchPool *Route_PrepareSearchPool(int64_t cells)
{
    RoutePhaseSpan span(ROUTE_PHASE_PREPARE);
    if (cells <= 0) return nullptr;
    RouteSearchPool &p = g_Pool;
    if (p.state && cells <= p.cells) {
        // Every cell a search changed is in one list or both; each is set
        // back whole, in one store.
        const RouteCellState fresh{ROUTE_UNKNOWN_COST, kUnknown, kUnknown, 0, kUnknown};
        for (int64_t i = 0; i < p.touchedCount; ++i) p.state[p.touched[i]] = fresh;
        for (int64_t i = 0; i < p.maskTouchedCount; ++i) p.state[p.maskTouched[i]] = fresh;
        p.touchedCount = p.maskTouchedCount = 0;
        RouteBuckets_Clear(&p.open);
        return &p;
    }
    FreePool();
    const int64_t heap = HeapCapacityFor(cells);
    p.state = AllocEntries<RouteCellState>(cells);
    p.closed = AllocEntries<uint8_t>(cells);
    p.px = AllocEntries<int32_t>(cells);
    p.pz = AllocEntries<int32_t>(cells);
    p.chain = AllocEntries<int32_t>(cells);
    const int64_t setWords = RouteIndexSet_Words(cells);
    p.nowWords = setWords > 0 ? AllocEntries<uint64_t>(setWords) : nullptr;
    p.open.nodeIndex = AllocEntries<uint32_t>(heap);
    p.open.nodeNext = AllocEntries<int32_t>(heap);
    p.open.far = AllocEntries<uint64_t>(heap);
    p.touched = AllocEntries<int32_t>(cells + 1);
    p.maskTouched = AllocEntries<int32_t>(cells);
    p.seen = AllocEntries<uint32_t>(cells);
    p.blockClear = AllocEntries<uint8_t>(BlockEntriesFor(cells));
    if (!p.state || !p.closed || !p.px || !p.pz || !p.chain || !p.nowWords || !p.open.nodeIndex || !p.open.nodeNext || !p.open.far ||
        !p.touched || !p.maskTouched || !p.seen || !p.blockClear) {
        FreePool();
        return nullptr;
    }
    p.cells = cells;
    p.open.capacity = p.open.nodeCapacity = heap;
    std::memset(p.nowWords, 0, (size_t)setWords * sizeof *p.nowWords);
    RouteIndexSet_Init(&p.open.now, p.nowWords, cells);
    RouteBuckets_Clear(&p.open);
    for (int64_t i = 0; i < cells; ++i) p.state[i] = RouteCellState{ROUTE_UNKNOWN_COST, kUnknown, kUnknown, 0, kUnknown};
    std::memset(p.closed, 0, (size_t)cells);
    std::memset(p.seen, 0, (size_t)cells * sizeof *p.seen);
    return &p;
}

void Route_FreeSearchPool()
{
    FreePool();
    RouteMemo_Free();
}

void Route_SetFloodFinish(int on) { g_FloodFinish = on != 0; }

uint64_t (*g_RoutePhaseClock)() = nullptr;

void Route_SetPhaseClock(uint64_t (*clock)()) { g_RoutePhaseClock = clock; }

void Route_ResetPhaseTimes() { g_PhaseTimes = RoutePhaseTimes{}; }

void Route_GetPhaseTimes(RoutePhaseTimes *out)
{
    if (out) *out = g_PhaseTimes;
}

void Route_AddPhaseTime(int phase, uint64_t since)
{
    if (g_RoutePhaseClock && phase >= 0 && phase < ROUTE_PHASE_COUNT)
        g_PhaseTimes.ns[phase] += (int64_t)(g_RoutePhaseClock() - since);
}

uint64_t Route_SearchPoolBytes()
{
    if (!g_Pool.state) return RouteMemo_Bytes();
    return RouteMemo_Bytes() + (uint64_t)g_Pool.cells * (sizeof(RouteCellState) + 1 + 4 * 2 + 4 + 4 * 2 + 4) + 4 +
           (uint64_t)g_Pool.open.capacity * (4 + 4 + 8) + (uint64_t)RouteIndexSet_Words(g_Pool.cells) * 8 +
           (uint64_t)BlockEntriesFor(g_Pool.cells);  // the block marks
}

void Route_GetLastSearchInfo(RouteSearchInfo *out)
{
    if (out) *out = g_Info;
}

int Route_GetLastSearchPath(int32_t *cells, int cap)
{
    if (g_Info.target < 0 || !g_Pool.state || g_Info.target >= g_Pool.cells) return 0;
    int n = 0;
    for (int c = g_Info.target;;) {
        if (n >= cap || n > g_Pool.cells) return -1;
        cells[n++] = c;
        const int from = g_Pool.state[c].from;
        if (from == kUnknown) break;
        c -= StepOffset(from, g_Pool.width);
    }
    std::reverse(cells, cells + n);
    return n;
}

int Route_InitSearchContext(RouteSearchContext *ctx, GameWorld *world, const RouteQuery *query)
{
    RoutePhaseSpan span(ROUTE_PHASE_SETUP);
    std::memset(ctx, 0, sizeof *ctx);
    const MoveClass *mc = query->moveClass;
    ctx->world = world;
    ctx->moveClass = mc;
    ctx->slopeLimit = mc && mc->MaxSlope > 0 ? mc->MaxSlope : query->slopeLimit;
    ctx->player = query->player;
    ctx->own = query->ownObject;
    ctx->fw = query->footprintW > 0 ? query->footprintW : mc && mc->FootprintX > 0 ? mc->FootprintX : 1;
    ctx->fh = query->footprintH > 0 ? query->footprintH : mc && mc->FootprintZ > 0 ? mc->FootprintZ : 1;
    ctx->fw = std::min(ctx->fw, ROUTE_FOOTPRINT_LIMIT);
    ctx->fh = std::min(ctx->fh, ROUTE_FOOTPRINT_LIMIT);
    ctx->side = std::max(ctx->fw, ctx->fh);
    Route_PlacementCell(0, 0, 0, ctx->fw, ctx->fh, &ctx->placementX, &ctx->placementZ);
    ctx->coarseWidth = (int)(((int64_t)world->mapWidth + ROUTE_COARSE_SIZE - 1) / ROUTE_COARSE_SIZE);
    ctx->coarseHeight = (int)(((int64_t)world->mapHeight + ROUTE_COARSE_SIZE - 1) / ROUTE_COARSE_SIZE);
    ctx->fineWidth = world->mapWidth / ROUTE_FINE_SIZE;
    ctx->fineHeight = world->mapHeight / ROUTE_FINE_SIZE;
    ctx->layer = -1;
    ctx->view = RouteLayerView{world, mc, ctx->slopeLimit, ctx->fw, ctx->fh, ctx->coarseWidth, ctx->coarseHeight, -1,
                               ctx->player, ctx->own};
    if (ctx->coarseWidth <= 0 || ctx->coarseHeight <= 0) return -1;
    const int layer =
        Route_GetLayer(world, ctx->coarseWidth, ctx->coarseHeight, mc, ctx->slopeLimit, ctx->fw, ctx->fh);
    if (layer < 0) return -1;
    Route_UpdateClearance(layer);
    const RouteLayer &L = g_RouteLayers.layers[layer];
    ctx->layer = layer;
    ctx->masks = L.masks;
    ctx->view.layer = layer;
    ctx->walkable = L.walkable;
    ctx->walkableWidth = L.fineWidth;
    ctx->clearance = L.clearance;
    ctx->clearanceWidth = L.clearance ? L.fineWidth : 0;
    ctx->clearanceHeight = L.clearance ? L.fineHeight : 0;
    ctx->costs = L.costs;
    if (L.masks && ctx->fw <= 30 && ctx->fh <= 30) {
        RouteLayer &M = g_RouteLayers.layers[layer];
        const int64_t cells = (int64_t)M.coarseWidth * M.coarseHeight;
        if (!M.searchKeep) {
            M.searchKeep = AllocEntries<uint8_t>(cells);
            M.searchKeepRevision = M.revision - 1;
        }
        if (M.searchKeep && M.searchKeepRevision != M.revision) {
            std::memset(M.searchKeep, kUnknown, (size_t)cells);
            M.searchKeepRevision = M.revision;
        }
        ctx->keepCache = M.searchKeep;
    }
    return layer;
}

int Route_UsableCellMask(const RouteSearchContext *ctx, int cx, int cz, int checkOccupancy)
{
    if (!ctx->masks || ctx->fw > 30 || ctx->fh > 30 || !InGrid(ctx, cx, cz))
        return Route_UsableMask(Route_CellMask(&ctx->view, cx, cz, checkOccupancy));
    int keep = PlacementsKept(ctx, cx, cz);
    if (keep && checkOccupancy && ctx->world->occupancyCells && BlockMayHoldObjects(ctx, cx, cz))
        keep = PlacementsFree(ctx, cx, cz, keep);
    return Route_UsableMask(keep);
}

int Route_PreparedCellMask(const RouteSearchContext *ctx, int cx, int cz)
{
    if (!InGrid(ctx, cx, cz)) return 0;
    return UsableMaskOf(ctx, cx, cz, cz * ctx->coarseWidth + cx);
}

int Route_CachedCellMaskSlow(RouteSearchContext *ctx, int cx, int cz)
{
    if (!InGrid(ctx, cx, cz)) return 0;
    if (!ctx->pool) return Route_UsableCellMask(ctx, cx, cz, !ctx->ignoreOccupancy);
    return MaskAt(ctx, *ctx->pool, cx, cz, cz * ctx->coarseWidth + cx);
}

int Route_Heuristic(const RouteSearchContext *ctx, int cell, int goalCx, int goalCz)
{
    return Estimate(ctx, cell % ctx->coarseWidth, cell / ctx->coarseWidth, cell, goalCx, goalCz);
}

int Route_SnapGoal(RouteSearchContext *ctx, int *goalCx, int *goalCz, int goalMayBeOccupied)
{
    RoutePhaseSpan span(ROUTE_PHASE_SETUP);
    int gx = std::clamp(*goalCx, 0, ctx->coarseWidth - 1), gz = std::clamp(*goalCz, 0, ctx->coarseHeight - 1);
    *goalCx = gx;
    *goalCz = gz;
    const int occupancy = !goalMayBeOccupied && !ctx->ignoreOccupancy;
    if (Route_FirstPlacement(&ctx->view, gx, gz, occupancy, nullptr, nullptr) >= 0) return 1;
    for (int ring = 1; ring <= ROUTE_SNAP_RINGS; ++ring) {
        int best = -1, bestX = 0, bestZ = 0;
        for (int z = gz - ring; z <= gz + ring; ++z)
            for (int x = gx - ring; x <= gx + ring; ++x) {
                if (std::max(std::abs(x - gx), std::abs(z - gz)) != ring) continue;
                if (Route_CachedCellMask(ctx, x, z) == 0) continue;
                const int d = std::abs(x - gx) + std::abs(z - gz);
                if (best < 0 || d < best) best = d, bestX = x, bestZ = z;
            }
        if (best >= 0) {
            *goalCx = bestX;
            *goalCz = bestZ;
            return 1;
        }
    }
    return 0;
}

int Route_IsBoxedIn(const RouteSearchContext *ctx, const RouteSearchPool *pool)
{
    RoutePhaseSpan span(ROUTE_PHASE_BOXED_IN);
    for (int64_t i = 0; i < pool->touchedCount; ++i) {
        const int32_t cell = pool->touched[i];
        if (!pool->state[cell].closed) continue;
        const int cx = cell % ctx->coarseWidth, cz = cell / ctx->coarseWidth;
        const int F = MaskWithoutOccupancy(ctx, cx, cz);
        if (!F) continue;
        for (const auto &d : ROUTE_DIRECTIONS) {
            const int bx = cx + d[0], bz = cz + d[1];
            if (!InGrid(ctx, bx, bz)) continue;
            const int J = MaskWithoutOccupancy(ctx, bx, bz);
            if (!J || pool->state[bz * ctx->coarseWidth + bx].closed) continue;
            int s1 = 0, s2 = 0;
            if (d[0] != 0 && d[1] != 0) {
                s1 = MaskWithoutOccupancy(ctx, bx, cz);
                s2 = MaskWithoutOccupancy(ctx, cx, bz);
            }
            if (Route_MoveAllowed(F, J, d[0], d[1], s1, s2)) return 0;
        }
    }
    return 1;
}

int Route_Find(GameWorld *world, int startX, int startZ, int goalX, int goalZ, const RouteQuery *query, Route *out)
{
    g_RouteCounters.lastSearchNodes = 0;
    if (!world || !out || !query || world->mapWidth <= 0 || world->mapHeight <= 0) {
        if (out) std::memset(out, 0, sizeof *out);
        return 0;
    }
    ++g_RouteCounters.searches;
    return Route_Search(world, startX, startZ, goalX, goalZ, query, out, 0);
}

namespace {

QV_SEARCH_CLONES int Search(GameWorld *world, int startX, int startZ, int goalX, int goalZ, const RouteQuery *query,
                            Route *out, int retry)
{
    std::memset(out, 0, sizeof *out);
    startX = std::clamp(startX, -ROUTE_COORDINATE_LIMIT, ROUTE_COORDINATE_LIMIT);
    startZ = std::clamp(startZ, -ROUTE_COORDINATE_LIMIT, ROUTE_COORDINATE_LIMIT);
    goalX = std::clamp(goalX, -ROUTE_COORDINATE_LIMIT, ROUTE_COORDINATE_LIMIT);
    goalZ = std::clamp(goalZ, -ROUTE_COORDINATE_LIMIT, ROUTE_COORDINATE_LIMIT);
    g_Info = RouteSearchInfo{};
    g_Info.startCell = g_Info.goalCell = g_Info.target = g_Info.root = -1;
    RouteSearchContext ctx;
    const int layer = Route_InitSearchContext(&ctx, world, query);
    if (ctx.coarseWidth <= 0 || ctx.coarseHeight <= 0) return 0;
    const int W = ctx.coarseWidth;
    const int64_t N = (int64_t)W * ctx.coarseHeight;
    // The pool comes before the goal is snapped so that the snap's masks are cached.
    RouteSearchPool *pool = Route_PrepareSearchPool(N);
    if (!pool) return 0;
    ctx.pool = pool;
    RouteSearchPool &p = *pool;
    p.width = W;
    UseMemo(&ctx);

    const int sx = std::clamp(std::max(startX, 0) / ROUTE_COARSE_SIZE, 0, W - 1);
    const int sz = std::clamp(std::max(startZ, 0) / ROUTE_COARSE_SIZE, 0, ctx.coarseHeight - 1);
    int gx = std::max(goalX, 0) / ROUTE_COARSE_SIZE, gz = std::max(goalZ, 0) / ROUTE_COARSE_SIZE;
    const int startCell = sz * W + sx;
    g_Info.startCell = startCell;

    uint64_t since = PhaseNow();
    bool fine = retry != 0;
    if (!fine) {
        if (Route_FirstPlacement(&ctx.view, sx, sz, 0, nullptr, nullptr) < 0) {
            fine = true;
        } else if (Route_FineLineClear(&ctx, startX, startZ, startX, startZ)) {
            const int usable = MaskWithoutOccupancy(&ctx, sx, sz);
            bool clear = false;
            for (int q = 0; q < 4 && !clear; ++q) {
                if (!(usable & (1 << q))) continue;
                int x, z;
                Route_PlacementPoint(&ctx, sx, sz, q, &x, &z);
                clear = Route_FineLineClear(&ctx, startX, startZ, x, z) != 0;
            }
            fine = !clear;
        }
    }
    out->startX = fine ? startX : sx * ROUTE_COARSE_SIZE + 16;
    out->startZ = fine ? startZ : sz * ROUTE_COARSE_SIZE + 16;
    Route_AddPhaseTime(ROUTE_PHASE_SETUP, since);

    const int asked = std::clamp(gz, 0, ctx.coarseHeight - 1) * W + std::clamp(gx, 0, W - 1);
    if (!Route_SnapGoal(&ctx, &gx, &gz, query->goalMayBeOccupied)) return 0;
    const int goalCell = gz * W + gx;
    g_Info.goalCell = goalCell;
    // A goal that may be occupied (another unit stands there) is entered by
    // its placements without occupancy, else the search could never reach it.
    if (query->goalMayBeOccupied && goalCell == asked) {
        Route_CachedCellMaskSlow(&ctx, gx, gz);  // entered in the cache, so that the next search resets it
        p.state[goalCell].mask = (uint8_t)MaskWithoutOccupancy(&ctx, gx, gz);
        const int32_t around[4] = {gx - 1, gz - 1, gx + 1, gz + 1};
        std::memcpy(ctx.memoGoalMoves, around, sizeof around);
    }

    since = PhaseNow();
    if (layer >= 0 && g_RouteLayers.layers[layer].masks && Octile(sx, sz, gx, gz) >= ROUTE_LANDMARK_MIN_OCTILE) {
        const int count = Landmark_Ensure(layer);
        const RouteLayer &L = g_RouteLayers.layers[layer];
        for (int k = 0; k < count && k < LANDMARK_COUNT; ++k) {
            if (!L.landmarkFields[k] || L.landmarkFields[k][goalCell] < 0) continue;
            ctx.landmarks[ctx.landmarkCount] = L.landmarkFields[k];
            ctx.landmarkGoal[ctx.landmarkCount] = L.landmarkFields[k][goalCell];
            ++ctx.landmarkCount;
        }
    }
    Route_AddPhaseTime(ROUTE_PHASE_SETUP, since);

    int localExpanded = 0;
    int best = -1, bestH = INT32_MAX;  // any estimate is below
    if (!fine) {
        Touch(p, p.state[startCell], startCell);
        p.state[startCell].g = 0;
        p.state[startCell].from = kUnknown;
        bestH = Route_Heuristic(&ctx, startCell, gx, gz);
        OpenPush(p, bestH, startCell);
        best = startCell;
    } else {
        const int entries = Route_LocalSearch(&ctx, startX, startZ, nullptr);
        localExpanded = Route_LocalExpansions();
        if (entries == 0) {
            g_Info.fineStart = 1;
            g_Info.localExpanded = localExpanded;
            AddNodes(localExpanded);
            return 0;
        }
        SeedEntries(&ctx, p, gx, gz);
    }

    const int limit = (int)std::min<int64_t>(N, ROUTE_SEARCH_LIMIT);
    const int H = ctx.coarseHeight;
    // What the loop reads on every step, held in locals: the byte stores to
    // the cell states may alias any field of the context or the pool, which
    // would be read again after each of them.
    RouteCellState *const st = p.state;
    const RowDivider rows(W);
    const uint8_t *const costs = ctx.costs;
    const LandmarkReads marks(ctx);
    const MaskReads masks(&ctx, &p);
    const NearMoves near(&ctx, masks);
    const ClearBlocks blocks(p, near, W, ctx.coarseHeight);
    const int goalCx = gx, goalCz = gz;
    int32_t *const touched = p.touched;
    int count = 0;
    bool found = false, limitReached = false, restarted = false;
    GoalSide goalSide;
    GoalSideStart(p, goalSide, goalCell, limit);
    if (!g_FloodFinish) goalSide.state = 1;
    for (;;) {
        int64_t touchedCount = p.touchedCount;
        while (p.open.count > 0) {
            if (count >= goalSide.nextCheck && goalSide.state == 0 && !restarted) {
                goalSide.nextCheck *= 2;
                p.touchedCount = touchedCount;
                GoalSideGrow(&ctx, p, goalSide, count / 4, near, blocks);
                if (goalSide.state == 2) {
                    const int flooded = FloodFromOpenSet(&ctx, p, startCell, goalCell, fine, count, limit, near, blocks);
                    touchedCount = p.touchedCount;
                    if (flooded >= 0) {
                        count = flooded;
                        g_Info.flooded = 1;
                        break;
                    }
                    goalSide.state = 1;
                }
            }
            const uint64_t top = OpenPop(p);
            const int32_t cell = (int32_t)(uint32_t)top;
            RouteCellState &here = st[cell];
            if (here.closed) continue;
            here.closed = 1;
            if (++count > limit) {
                limitReached = true;
                break;
            }
            if (cell == goalCell) {
                found = true;
                break;
            }
            const int g = here.g;
            const int h = (int)(top >> 32) - g;  // a cell not closed pops with its current f
            if (h < bestH) best = cell, bestH = h;
            const int cz = rows.Row(cell), cx = cell - cz * W;
            // The relaxation of the step to b in direction d (dx, dz).
            auto relax = [&](int d, int dx, int dz, int32_t b, RouteCellState &there, int base)
                              __attribute__((always_inline)) {
                const int ng = base + (dx != 0 && dz != 0 ? 14 : 10) +
                               (costs ? costs[b] : CostAt(&ctx, there, cx + dx, cz + dz));
                const int old = there.g;
                if (ng >= old) return;
                if (old == ROUTE_UNKNOWN_COST) touched[touchedCount++] = b;  // not closed: seen by the caller
                there.g = ng;
                there.from = (uint8_t)d;
                OpenPush(p, ng + marks.Estimate(cx + dx, cz + dz, b, goalCx, goalCz), b);
            };
            int moves;
            if (cell != startCell && (moves = LayerMovesIfClear(near, blocks, cell, cx, cz)) >= 0) {
                // No object near: the layer's moves (the start, which may
                // escape, always goes the long way; a kept entry implies the
                // layer's costs).
                const int base = g + costs[cell];
                // One branch a step, on whether it improves the cell: the
                // move, the cell still open and the lower cost, each as a
                // bit (a branch on each would be mispredicted often).
                auto step = [&](int d, int dx, int dz) __attribute__((always_inline)) {
                    const int32_t b = cell + dz * W + dx;
                    RouteCellState &there = st[b];
                    const int ng = base + (dx != 0 && dz != 0 ? 14 : 10) + costs[b];
                    const int old = there.g;
                    const unsigned improves =
                        ((unsigned)moves >> d) & (unsigned)(there.closed == 0) & (unsigned)(ng < old) & 1u;
                    if (!improves) return;
                    touched[touchedCount] = b;  // kept only when the cell is new (the list has room for one more)
                    touchedCount += old == ROUTE_UNKNOWN_COST;
                    there.g = ng;
                    there.from = (uint8_t)d;
                    OpenPush(p, ng + marks.Estimate(cx + dx, cz + dz, b, goalCx, goalCz), b);
                };
                step(0, 1, 0);
                step(1, -1, 0);
                step(2, 0, 1);
                step(3, 0, -1);
                step(4, 1, 1);
                step(5, -1, 1);
                step(6, 1, -1);
                step(7, -1, -1);
                continue;
            }
            const bool inner = (unsigned)(cx - 1) < (unsigned)(W - 2) && (unsigned)(cz - 1) < (unsigned)(H - 2);
            const int F = masks.At(st, cx, cz, cell);
            const bool escape = F == 0 && !fine && cell == startCell;
            if (F == 0 && !escape) continue;
            const int base = g + (costs ? costs[cell] : CostAt(&ctx, here, cx, cz));
            // The four side cells' masks (0 outside the grid): each side step
            // reads its own, each diagonal step the two it passes.
            const int east = inner || cx < W - 1 ? masks.At(st, cx + 1, cz, cell + 1) : 0;
            const int west = inner || cx > 0 ? masks.At(st, cx - 1, cz, cell - 1) : 0;
            const int south = inner || cz < H - 1 ? masks.At(st, cx, cz + 1, cell + W) : 0;
            const int north = inner || cz > 0 ? masks.At(st, cx, cz - 1, cell - W) : 0;
            // One step in direction d (dx, dz): sides first, then diagonals,
            // the order every search takes them. Written out per direction so
            // that the move rule folds to the bits it reads.
            auto step = [&](int d, int dx, int dz, int J, int s1, int s2) __attribute__((always_inline)) {
                const int32_t b = cell + dz * W + dx;
                RouteCellState &there = st[b];
                if (there.closed) return;
                if (dx != 0 && dz != 0) {
                    if (!s1 || !s2) return;
                    J = masks.At(st, cx + dx, cz + dz, b);
                    if (!J) return;
                } else if (!J) {
                    return;
                }
                if (!escape && !Route_MoveAllowed(F, J, dx, dz, s1, s2)) return;
                relax(d, dx, dz, b, there, base);
            };
            static_assert(ROUTE_DIRECTIONS[0][0] == 1 && ROUTE_DIRECTIONS[3][1] == -1 && ROUTE_DIRECTIONS[7][0] == -1,
                          "the steps below follow ROUTE_DIRECTIONS");
            const bool e = inner || cx < W - 1, w = inner || cx > 0, so = inner || cz < H - 1, n = inner || cz > 0;
            if (e) step(0, 1, 0, east, 0, 0);
            if (w) step(1, -1, 0, west, 0, 0);
            if (so) step(2, 0, 1, south, 0, 0);
            if (n) step(3, 0, -1, north, 0, 0);
            if (e && so) step(4, 1, 1, 0, east, south);
            if (w && so) step(5, -1, 1, 0, west, south);
            if (e && n) step(6, 1, -1, 0, east, north);
            if (w && n) step(7, -1, -1, 0, west, north);
        }
        p.touchedCount = touchedCount;
        if (found || limitReached || restarted || fine || count > ROUTE_RESTART_MAX_NODES ||
            !Route_IsBoxedIn(&ctx, &p))
            break;
        // Terrain or buildings enclose what the coarse placements can reach:
        // try once to leave from the exact position instead.
        restarted = true;
        // The fine start takes the closed cells as a byte a cell.
        for (int64_t i = 0; i < p.touchedCount; ++i) p.closed[p.touched[i]] = st[p.touched[i]].closed;
        const int entries = Route_LocalSearch(&ctx, startX, startZ, p.closed);
        for (int64_t i = 0; i < p.touchedCount; ++i) p.closed[p.touched[i]] = 0;
        localExpanded += Route_LocalExpansions();
        if (entries == 0) break;
        out->startX = startX;
        out->startZ = startZ;
        fine = true;
        best = -1, bestH = INT32_MAX;
        SeedEntries(&ctx, p, gx, gz);
    }

    const int nodes = std::min(count, limit) + localExpanded;
    AddNodes(nodes);
    g_Info.found = found;
    g_Info.limitReached = limitReached;
    g_Info.fineStart = fine;
    g_Info.restarted = restarted;
    g_Info.expanded = std::min(count, limit);
    g_Info.localExpanded = localExpanded;

    int target = -1;
    if (found) target = goalCell;
    else if (limitReached && best >= 0 && best != startCell) target = best;
    if (target < 0) return 0;
    g_Info.target = target;
    g_Info.cost = p.state[target].g;

    // The path, walked back from the target to its root.
    since = PhaseNow();
    // One pass (each step reads a cell's state), then the chain is turned round.
    int64_t steps = 0;
    int32_t root = target;
    while (p.state[root].from != kUnknown) {
        if (steps >= N) return 0;
        p.chain[steps++] = root;
        root -= StepOffset(p.state[root].from, W);
    }
    g_Info.root = root;
    const int chainLength = (int)steps;
    std::reverse(p.chain, p.chain + chainLength);
    Route_AddPhaseTime(ROUTE_PHASE_PATH, since);

    int prefix = 0, rootPlacement = -1;
    if (fine) {
        const LocalEntry *entry = EntryAt(root);
        if (!entry) return 0;
        prefix = Route_LocalPath(&ctx, entry, p.px, p.pz, (int)(N / 2));
        if (prefix < 0) return 0;
        rootPlacement = entry->placement;
    }
    bool straightKnown = false;
    if (chainLength > 0 || prefix > 0) {
        straightKnown = Route_Assemble(out, &ctx, root, rootPlacement, p.chain, chainLength, startX, startZ, p.px,
                                       p.pz, prefix, N) != 0;
    } else {
        int x, z;
        Route_CellPoint(&ctx, target, &x, &z);
        out->count = 1;
        out->x[0] = x;
        out->z[0] = z;
    }

    since = PhaseNow();
    const bool straight =
        out->count == 0 || straightKnown || Route_StraightMoveOk(&ctx, startX, startZ, out->x[0], out->z[0]);
    Route_AddPhaseTime(ROUTE_PHASE_STRAIGHT, since);
    if (!straight) {
        if (fine) {
            const int32_t sxOut = out->startX, szOut = out->startZ;
            std::memset(out, 0, sizeof *out);
            out->startX = sxOut;
            out->startZ = szOut;
            return 0;
        }
        const RouteSearchInfo first = g_Info;
        g_RouteCounters.lastSearchNodes = 0;
        const int answer = Route_Search(world, startX, startZ, goalX, goalZ, query, out, 1);
        g_RouteCounters.lastSearchNodes += nodes;
        g_Info.retried = 1;
        g_Info.expanded += first.expanded;
        g_Info.localExpanded += first.localExpanded;
        return answer;
    }
    return out->count;
}

}  // namespace

int Route_Search(GameWorld *world, int startX, int startZ, int goalX, int goalZ, const RouteQuery *query, Route *out,
                 int retry)
{
    return Search(world, startX, startZ, goalX, goalZ, query, out, retry);
}
