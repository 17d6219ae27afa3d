#include "world/route_fields.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include "core/simd.h"

#include "core/mem.h"
#include "world/route_layers.h"
#include "world/route_search.h"
#include "world/world.h"

RouteField g_RouteFields[ROUTE_FIELD_COUNT];

namespace {

uint64_t g_UseCounter = 0;

// A field's per-cell arrays live in one block: distance, then next, then
// the open set's byte per cell. On a large map that is one block of large
// pages, where three blocks of small pages would cost the first field after
// a map load a page fault every 4 KiB it fills.
constexpr int64_t kBytesPerCell = 2 * sizeof(int32_t) + sizeof(uint8_t);

uint8_t *LoweredOf(int32_t *distance, int64_t cells) { return (uint8_t *)(distance + 2 * cells); }

// The arrays of one freed field, kept for the next field of the same grid:
// a new field then sets back only the box of cells the old one wrote,
// instead of allocating and filling arrays of the whole grid. The bytes per
// cell are never set back: they are read only for cells a field has reached.
struct SpareArrays {
    int32_t *distance;  // the block
    int32_t coarseWidth, coarseHeight;
    int32_t x0, z0, x1, z1;  // the written box
};
SpareArrays g_Spare;

void FreeHeap(RouteFieldHeap *&h)
{
    if (!h) return;
    for (int32_t *list : h->cells) Mem_FreeIfSet(list);
    Mem_Free(h);
    h = nullptr;
}

void FreeSpare()
{
    Mem_FreeIfSet(g_Spare.distance);
    g_Spare = SpareArrays{};
}

void FreeField(RouteField &f)
{
    if (!g_Spare.distance && f.distance && f.coarseWidth > 0) {
        g_Spare = {f.distance, f.coarseWidth, f.coarseHeight, f.x0, f.z0, f.x1, f.z1};
    } else {
        Mem_FreeIfSet(f.distance);
    }
    FreeHeap(f.heap);
    f = RouteField{};
}

// Every distance and next of a width x height grid -1: the spare's arrays
// when they fit, set back over their written box, else new ones.
bool TakeArrays(RouteField &f, int32_t width, int32_t height)
{
    const int64_t n = (int64_t)width * height;
    if (g_Spare.distance && g_Spare.coarseWidth == width && g_Spare.coarseHeight == height) {
        f.distance = g_Spare.distance;
        f.next = f.distance + n;
        for (int32_t z = g_Spare.z0; z <= g_Spare.z1; ++z) {
            const int64_t row = (int64_t)z * width;
            std::fill(f.distance + row + g_Spare.x0, f.distance + row + g_Spare.x1 + 1, -1);
            std::fill(f.next + row + g_Spare.x0, f.next + row + g_Spare.x1 + 1, -1);
        }
        g_Spare = SpareArrays{};
        return true;
    }
    FreeSpare();
    if (n <= 0 || n > (int64_t)(MEM_MAX_SIZE / kBytesPerCell)) return false;
    f.distance = (int32_t *)Mem_Alloc((size_t)(n * kBytesPerCell));
    if (!f.distance) return false;
    f.next = f.distance + n;
    // Both arrays -1 (every byte set), the bytes per cell too.
    std::memset(f.distance, 0xFF, (size_t)(n * kBytesPerCell));
    return true;
}

// Makes room in slot s for one more cell; false when it cannot grow.
__attribute__((noinline, cold)) bool Grow(RouteFieldHeap &h, int s)
{
    const int32_t grown = h.capacity[s] ? h.capacity[s] * 2 : 256;
    if (grown < 0 || (uint64_t)grown > MEM_MAX_SIZE / sizeof(int32_t)) return false;
    void *block = Mem_Realloc(h.cells[s], (size_t)grown * sizeof(int32_t));
    if (!block) return false;
    h.cells[s] = (int32_t *)block;
    h.capacity[s] = grown;
    return true;
}

// Appends the cell at distance d (above the one being settled by at most
// ROUTE_FIELD_SLOTS - 1); false when its slot cannot grow or d lies beyond.
inline __attribute__((always_inline)) bool Push(RouteFieldHeap &h, int32_t d, int32_t cell)
{
    if ((uint32_t)(d - h.distance) >= (uint32_t)ROUTE_FIELD_SLOTS) return false;
    const int s = d & (ROUTE_FIELD_SLOTS - 1);
    if (h.size[s] == h.capacity[s] && !Grow(h, s)) return false;
    h.cells[s][h.size[s]++] = cell;
    return true;
}

inline int CostOf(const RouteSearchContext *ctx, int cx, int cz)
{
    return ctx->costs ? ctx->costs[(size_t)cz * ctx->coarseWidth + cx] : Route_CellCost(&ctx->view, cx, cz);
}

// A cell's usable mask as Route_CachedCellMask gives it: without occupancy
// (a field's context) read straight from the layer's kept placements once
// known, without the search pool's per-request cache.
inline int FieldMask(RouteSearchContext *ctx, int cx, int cz)
{
    if ((unsigned)cx >= (unsigned)ctx->coarseWidth || (unsigned)cz >= (unsigned)ctx->coarseHeight) return 0;
    if (ctx->keepCache && ctx->ignoreOccupancy) {
        const uint8_t keep = ctx->keepCache[(int64_t)cz * ctx->coarseWidth + cx];
        if (keep != 255) return Route_UsableMask(keep);
    }
    return Route_PreparedCellMask(ctx, cx, cz);
}

// The links of cell c, found with those of the cells after it in its row
// that are not yet known (up to 8 in all): each mask is read once for the
// run instead of once for every cell around it.
__attribute__((noinline)) int LinksOf(RouteSearchContext *ctx, uint16_t *links, int32_t c, int cx, int cz)
{
    constexpr int kRun = 8;
    int run = 1;
    if (links)
        while (run < kRun && cx + run < ctx->coarseWidth && !links[c + run]) ++run;
    int masks[3][kRun + 2];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < run + 2; ++k) masks[r][k] = FieldMask(ctx, cx - 1 + k, cz - 1 + r);
    uint16_t first = 0;
    for (int k = 0; k < run; ++k) {
        const int around[3][3] = {{masks[0][k], masks[0][k + 1], masks[0][k + 2]},
                                  {masks[1][k], masks[1][k + 1], masks[1][k + 2]},
                                  {masks[2][k], masks[2][k + 1], masks[2][k + 2]}};
        const uint16_t bits = Route_LinksFromMasks(around);
        if (links) links[c + k] = bits;
        if (k == 0) first = bits;
    }
    return first;
}

#if QV_SSE2
// The 3 x 3 block around a cell read as three rows of four lanes (x - 1 to
// x + 2): bit 4 (dz + 1) + dx + 1 is the neighbour (dx, dz). Per links
// byte, the lanes of its linked neighbours.
constexpr int LaneOf(int d) { return 4 * (ROUTE_DIRECTIONS[d][1] + 1) + ROUTE_DIRECTIONS[d][0] + 1; }
constexpr auto kLinkLanes = [] {
    std::array<uint16_t, 256> lanes{};
    for (int links = 0; links < 256; ++links)
        for (int d = 0; d < 8; ++d)
            if (links >> d & 1) lanes[(size_t)links] |= (uint16_t)(1 << LaneOf(d));
    return lanes;
}();
#endif

// The state of one run over a field's cells: what settling a cell reads.
// The cells of one distance are settled in the order they were put in, not
// in index order: none of them changes another's distance (every step costs
// at least 10), and a neighbour reached at the same distance from two of
// them keeps the lower index as its next cell, so the field comes out as a
// heap of (distance, cell) pairs would make it. A pause settles the
// current distance's cells up to the asking start's index alone.
struct Settler {
    RouteField &f;
    RouteFieldHeap &h;
    RouteSearchContext *ctx;
    uint16_t *links;        // the layer's; NULL: each cell's links found anew
    const uint8_t *costs;   // the layer's; NULL: Route_CellCost
    int32_t W;
    int32_t offset[8];      // index step of each direction
    int32_t laneStep[12];   // index step of each lane of the 3 x 4 block
    int64_t wideFirst, wideCount;  // cells wideFirst .. + wideCount - 1 settle a row at a time
    int64_t count;          // the open set's, kept here during the run

    int Cost(int32_t cell, int cx, int cz) const { return costs ? costs[cell] : Route_CellCost(&ctx->view, cx, cz); }

    // Settles c at distance d one neighbour at a time (cells by the grid's
    // edges, or without the layer's costs): each that steps to c learns a
    // distance through it when that is less than its own; one reached at
    // its own distance by a cell settled at d too keeps the lower index as
    // its next cell. false when the open set cannot grow.
    __attribute__((noinline)) bool SettleOneByOne(int32_t c, int32_t d, int bits)
    {
        const int cx = c % W, cz = c / W;
        const int k = Cost(c, cx, cz);
        int32_t *const distance = f.distance;
        do {
            const int i = __builtin_ctz((unsigned)bits);
            bits &= bits - 1;
            const int32_t n = c + offset[i];
            const int nx = cx + ROUTE_DIRECTIONS[i][0], nz = cz + ROUTE_DIRECTIONS[i][1];
            const int32_t next = d + (i >= 4 ? 14 : 10) + Cost(n, nx, nz) + k;
            // Unknown (-1) reads as the largest.
            if ((uint32_t)next > (uint32_t)distance[n]) continue;
            if (next != distance[n]) {
                distance[n] = next;
                f.next[n] = c;
                h.loweredAt[n] = (uint8_t)d;
                ++count;
                if (!Push(h, next, n)) return false;
            } else if (h.loweredAt[n] == (uint8_t)d && c < f.next[n]) {
                f.next[n] = c;
            }
        } while (bits);
        return true;
    }

    // Settles the current distance's waiting cells up to index bound; the
    // cells above it stay for a later request. Stale ones (since given a
    // lower distance) are passed over. A cell whose 3 x 4 block (columns
    // x - 1 to x + 2) lies inside the arrays, with the layer's costs, finds
    // its eight new distances and their comparisons a row of neighbours at
    // a time, then takes only the neighbours that gain or tie one by one;
    // lanes that wrap around a row's end are never linked.
    bool SettleSlot(int32_t bound)
    {
        const int32_t d = h.distance;
        const int s = d & (ROUTE_FIELD_SLOTS - 1);
        int32_t *const cells = h.cells[s];
        const int32_t n = h.size[s];
        int32_t *__restrict const distance = f.distance;
        int32_t *__restrict const next = f.next;
        uint8_t *__restrict const lowered = h.loweredAt;
        const uint16_t *const linkTable = links;
        const uint8_t *const costTable = costs;
        const int64_t first = wideFirst, wide = costs ? wideCount : 0;
        int32_t kept = 0;
        int64_t open = count;
#if QV_SSE2
        const __m128i flip = _mm_set1_epi32(INT32_MIN), zero = _mm_setzero_si128();
        const __m128i now = _mm_set1_epi8((char)d), atFlipped = _mm_set1_epi32(d ^ INT32_MIN);
        const __m128i diagonalRow = _mm_setr_epi32(14, 10, 14, 0), sideRow = _mm_setr_epi32(10, 0, 10, 0);
#endif
        for (int32_t j = 0; j < n; ++j) {
            const int32_t c = cells[j];
            if (c > bound) {
                cells[kept++] = c;
                continue;
            }
            --open;
            if (distance[c] != d) continue;
            int bits = linkTable ? linkTable[c] : 0;
            if (!bits) bits = LinksOf(ctx, links, c, c % W, c / W);
            bits &= 0xFF;
            if (!bits) continue;
#if QV_SSE2
            if ((uint64_t)(c - first) < (uint64_t)wide) {
                // Distances with the sign bit flipped, so that a signed
                // comparison orders them unsigned: unknown (-1) the largest.
                const __m128i base = _mm_add_epi32(atFlipped, _mm_set1_epi32(costTable[c]));
                alignas(16) int32_t reach[12];
                __m128i less[3], equal[3];
                uint32_t bytes[3];
                for (int r = 0; r < 3; ++r) {
                    const int64_t row = c + (r - 1) * (int64_t)W - 1;
                    const __m128i known =
                        _mm_xor_si128(_mm_loadu_si128((const __m128i *)(distance + row)), flip);
                    uint32_t costBytes;
                    std::memcpy(&costBytes, costTable + row, 4);
                    const __m128i cost =
                        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)costBytes), zero), zero);
                    const __m128i to = _mm_add_epi32(_mm_add_epi32(base, r == 1 ? sideRow : diagonalRow), cost);
                    _mm_store_si128((__m128i *)(reach + 4 * r), to);
                    less[r] = _mm_cmplt_epi32(to, known);
                    equal[r] = _mm_cmpeq_epi32(to, known);
                    std::memcpy(&bytes[r], lowered + row, 4);
                }
                // The three rows' lanes as the bits 0 to 11 of one mask.
                auto bitsOf = [zero](const __m128i m[3]) {
                    return _mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(m[0], m[1]), _mm_packs_epi32(m[2], zero)));
                };
                // A tie matters only with a cell settled at this same
                // distance: one lowered the neighbour's distance since d
                // began (a distance lowered before was given at most 20
                // above a smaller one, and the byte tells apart 256).
                const __m128i lowerings =
                    _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)bytes[0]), _mm_cvtsi32_si128((int)bytes[1])),
                                       _mm_cvtsi32_si128((int)bytes[2]));
                const int same = _mm_movemask_epi8(_mm_cmpeq_epi8(lowerings, now));
                const int linked = kLinkLanes[(size_t)bits];
                int gains = bitsOf(less) & linked;
                for (int ties = bitsOf(equal) & same & linked; ties; ties &= ties - 1) {
                    const int32_t m = c + laneStep[__builtin_ctz((unsigned)ties)];
                    if (c < next[m]) next[m] = c;
                }
                while (gains) {
                    const int lane = __builtin_ctz((unsigned)gains);
                    gains &= gains - 1;
                    const int32_t m = c + laneStep[lane], dm = reach[lane] ^ INT32_MIN;
                    distance[m] = dm;
                    next[m] = c;
                    lowered[m] = (uint8_t)d;
                    ++open;
                    if (!Push(h, dm, m)) {
                        count = open;
                        return false;
                    }
                }
                continue;
            }
#endif
            count = open;
            if (!SettleOneByOne(c, d, bits)) return false;
            open = count;
        }
        count = open;
        h.size[s] = kept;
        return true;
    }
};

// Continues the Dijkstra until the start cell is settled or the open set
// runs empty (the field is then complete). false when it cannot grow.
bool Advance(RouteField &f, RouteSearchContext *ctx, int start)
{
    RouteFieldHeap &h = *f.heap;
    const int W = ctx->coarseWidth, H = ctx->coarseHeight;
    const int64_t N = (int64_t)W * H;
    Settler run{f, h, ctx, Route_LayerLinks(ctx->layer), ctx->costs, W, {}, {}, W + 1, std::max<int64_t>(N - 2 * W - 3, 0), h.count};
    for (int i = 0; i < 8; ++i) run.offset[i] = ROUTE_DIRECTIONS[i][1] * W + ROUTE_DIRECTIONS[i][0];
    for (int lane = 0; lane < 12; ++lane) run.laneStep[lane] = (lane / 4 - 1) * W + lane % 4 - 1;
    bool ok = true;
    while (ok && run.count > 0) {
        if (RouteField_IsSettled(&f, start)) break;
        if (h.size[h.distance & (ROUTE_FIELD_SLOTS - 1)] == 0) {
            // This distance is done; the open set holds cells, so a slot
            // ahead does.
            do ++h.distance;
            while (h.size[h.distance & (ROUTE_FIELD_SLOTS - 1)] == 0);
            h.bound = -1;
            continue;
        }
        // Pausing within a distance: its cells up to the start.
        const int32_t bound = f.distance[start] == h.distance ? start : INT32_MAX;
        ok = run.SettleSlot(bound);
        h.bound = bound;
    }
    h.count = run.count;
    // Every known cell lies within a tenth of its distance (each step costs
    // at least 10) of the goal, and no distance waits more than a ring of
    // slots above the one being settled: the box of written cells.
    const int64_t reach = ((int64_t)h.distance + ROUTE_FIELD_SLOTS) / 10;
    const int gx = f.goal % W, gz = f.goal / W;
    f.x0 = (int32_t)std::max<int64_t>(0, gx - reach), f.x1 = (int32_t)std::min<int64_t>(W - 1, gx + reach);
    f.z0 = (int32_t)std::max<int64_t>(0, gz - reach), f.z1 = (int32_t)std::min<int64_t>(H - 1, gz + reach);
    if (!ok) return false;
    // Complete: every cell that can reach the goal has its distance.
    if (h.count == 0) FreeHeap(f.heap);
    return true;
}

bool KeyMatches(const RouteField &f, const RouteSearchContext *ctx, int goal, int sequence)
{
    return f.inUse && f.moveClass == ctx->moveClass && f.slopeLimit == ctx->slopeLimit && f.fw == ctx->fw &&
           f.fh == ctx->fh && f.coarseWidth == ctx->coarseWidth && f.coarseHeight == ctx->coarseHeight &&
           f.goal == goal && f.changeSequence == sequence;
}

void NoteTime(uint64_t since) { g_RouteCounters.fieldTime += (int64_t)(Route_ClockNow() - since); }

}  // namespace

bool RouteField_IsSettled(const RouteField *f, int cell)
{
    if (!f->heap) return true;
    const int32_t d = f->distance[cell];
    return d != -1 && (d < f->heap->distance || (d == f->heap->distance && cell <= f->heap->bound));
}

void RouteField_FreeAll()
{
    for (RouteField &f : g_RouteFields) FreeField(f);
}

void RouteField_FreeMemory()
{
    RouteField_FreeAll();
    FreeSpare();
}

RouteField *RouteField_Get(RouteSearchContext *ctx, int goalCell, int startCell)
{
    const uint64_t since = Route_ClockNow();
    const int sequence = ctx->world->occupancyChangeSequence;
    int freeEntry = -1;
    for (int i = 0; i < ROUTE_FIELD_COUNT; ++i) {
        RouteField &f = g_RouteFields[i];
        if (!f.inUse) {
            if (freeEntry < 0) freeEntry = i;
            continue;
        }
        if (!KeyMatches(f, ctx, goalCell, sequence)) continue;
        f.useStamp = ++g_UseCounter;
        const bool ok = !f.heap || Advance(f, ctx, startCell);
        NoteTime(since);
        if (!ok) {
            FreeField(f);
            return nullptr;
        }
        return &f;
    }
    int slot = freeEntry;
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < ROUTE_FIELD_COUNT; ++i)
            if (g_RouteFields[i].useStamp < g_RouteFields[slot].useStamp) slot = i;
    }
    RouteField &f = g_RouteFields[slot];
    FreeField(f);
    f.coarseWidth = ctx->coarseWidth;
    f.coarseHeight = ctx->coarseHeight;
    bool ok = TakeArrays(f, ctx->coarseWidth, ctx->coarseHeight);
    f.heap = (RouteFieldHeap *)Mem_Calloc(1, sizeof(RouteFieldHeap));
    ok = ok && f.heap;
    if (ok) {
        f.heap->loweredAt = LoweredOf(f.distance, (int64_t)ctx->coarseWidth * ctx->coarseHeight);
        f.x0 = f.x1 = goalCell % ctx->coarseWidth;
        f.z0 = f.z1 = goalCell / ctx->coarseWidth;
        f.distance[goalCell] = 0;
        // The first advance draws the box of written cells round the goal:
        // it must be this field's, or a later field keeps stale distances.
        f.goal = goalCell;
        f.heap->bound = -1;
        f.heap->count = 1;
        ok = Push(*f.heap, 0, goalCell);
        ok = ok && Advance(f, ctx, startCell);
    }
    NoteTime(since);
    if (!ok) {
        FreeField(f);
        return nullptr;
    }
    f.inUse = 1;
    f.moveClass = ctx->moveClass;
    f.slopeLimit = ctx->slopeLimit;
    f.fw = ctx->fw;
    f.fh = ctx->fh;
    f.coarseWidth = ctx->coarseWidth;
    f.coarseHeight = ctx->coarseHeight;
    f.changeSequence = sequence;
    ++g_RouteCounters.fieldBuilds;
    f.useStamp = ++g_UseCounter;
    return &f;
}

int Route_FindViaField(GameWorld *world, int startX, int startZ, int goalX, int goalZ, const RouteQuery *query,
                       Route *out)
{
    if (!world || !out || !query || world->mapWidth <= 0 || world->mapHeight <= 0) return -1;
    std::memset(out, 0, sizeof *out);
    ++g_RouteCounters.searches;
    startX = std::clamp(startX, -ROUTE_COORDINATE_LIMIT, ROUTE_COORDINATE_LIMIT);
    startZ = std::clamp(startZ, -ROUTE_COORDINATE_LIMIT, ROUTE_COORDINATE_LIMIT);
    goalX = std::clamp(goalX, -ROUTE_COORDINATE_LIMIT, ROUTE_COORDINATE_LIMIT);
    goalZ = std::clamp(goalZ, -ROUTE_COORDINATE_LIMIT, ROUTE_COORDINATE_LIMIT);
    RouteSearchContext ctx;
    const int layer = Route_InitSearchContext(&ctx, world, query);
    if (layer < 0 || !g_RouteLayers.layers[layer].masks) return -1;
    ctx.ignoreOccupancy = 1;
    const int W = ctx.coarseWidth;
    const int64_t N = (int64_t)W * ctx.coarseHeight;
    RouteSearchPool *pool = Route_PrepareSearchPool(N);
    if (!pool) return -1;
    ctx.pool = pool;

    const int sx = std::clamp(std::max(startX, 0) / ROUTE_COARSE_SIZE, 0, W - 1);
    const int sz = std::clamp(std::max(startZ, 0) / ROUTE_COARSE_SIZE, 0, ctx.coarseHeight - 1);
    int gx = std::max(goalX, 0) / ROUTE_COARSE_SIZE, gz = std::max(goalZ, 0) / ROUTE_COARSE_SIZE;
    if (!Route_CachedCellMask(&ctx, sx, sz) || !Route_SnapGoal(&ctx, &gx, &gz, 1)) return -1;
    const int start = sz * W + sx, goal = gz * W + gx;
    const RouteField *field = RouteField_Get(&ctx, goal, start);
    if (!field || field->distance[start] == -1) return -1;
    out->startX = sx * ROUTE_COARSE_SIZE + 16;
    out->startZ = sz * ROUTE_COARSE_SIZE + 16;

    if (start == goal) {
        int x, z;
        Route_CellPoint(&ctx, goal, &x, &z);
        if (!Route_StraightMoveOk(&ctx, startX, startZ, x, z)) return -1;
        out->count = 1;
        out->x[0] = x;
        out->z[0] = z;
        return 1;
    }
    int64_t length = 0;
    for (int32_t c = field->next[start]; c >= 0 && length < N; c = field->next[c]) {
        pool->chain[length++] = c;
        if (c == goal) break;
    }
    if (length == 0 || pool->chain[length - 1] != goal) return -1;
    Route_Assemble(out, &ctx, start, -1, pool->chain, (int)length, startX, startZ, pool->px, pool->pz, 0, N);
    if (out->count == 0 || !Route_StraightMoveOk(&ctx, startX, startZ, out->x[0], out->z[0])) {
        out->count = 0;
        return -1;
    }
    return out->count;
}
