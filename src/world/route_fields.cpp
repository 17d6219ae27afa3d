#include "world/route_fields.h"

#include <algorithm>
#include <cstring>

#include "core/mem.h"
#include "world/route_heap.h"
#include "world/route_layers.h"
#include "world/route_search.h"
#include "world/world.h"

RouteField g_RouteFields[ROUTE_FIELD_COUNT];

namespace {

uint64_t g_UseCounter = 0;

template <typename T>
T *AllocEntries(int64_t count)
{
    if (count <= 0 || count > (int64_t)(MEM_MAX_SIZE / sizeof(T))) return nullptr;
    return (T *)Mem_Alloc((size_t)count * sizeof(T));
}

// The distance and next arrays of one freed field, kept for the next field
// of the same grid: a new field then sets back only the box of cells the
// old one wrote, instead of allocating (and the system clearing) and
// filling two arrays of the whole grid.
struct SpareArrays {
    int32_t *distance, *next;
    int32_t coarseWidth, coarseHeight;
    int32_t x0, z0, x1, z1;  // the written box
};
SpareArrays g_Spare;

void FreeHeap(RouteFieldHeap *&h)
{
    if (!h) return;
    for (uint64_t *keys : h->keys) Mem_FreeIfSet(keys);
    Mem_Free(h);
    h = nullptr;
}

void FreeSpare()
{
    Mem_FreeIfSet(g_Spare.distance);
    Mem_FreeIfSet(g_Spare.next);
    g_Spare = SpareArrays{};
}

void FreeField(RouteField &f)
{
    if (!g_Spare.distance && f.distance && f.next && f.coarseWidth > 0) {
        g_Spare = {f.distance, f.next, f.coarseWidth, f.coarseHeight, f.x0, f.z0, f.x1, f.z1};
    } else {
        Mem_FreeIfSet(f.distance);
        Mem_FreeIfSet(f.next);
    }
    Mem_FreeIfSet(f.settled);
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
        f.next = g_Spare.next;
        for (int32_t z = g_Spare.z0; z <= g_Spare.z1; ++z) {
            const int64_t row = (int64_t)z * width;
            std::fill(f.distance + row + g_Spare.x0, f.distance + row + g_Spare.x1 + 1, -1);
            std::fill(f.next + row + g_Spare.x0, f.next + row + g_Spare.x1 + 1, -1);
        }
        g_Spare = SpareArrays{};
        return true;
    }
    FreeSpare();
    f.distance = AllocEntries<int32_t>(n);
    f.next = AllocEntries<int32_t>(n);
    if (!f.distance || !f.next) return false;
    std::fill(f.distance, f.distance + n, -1);
    std::fill(f.next, f.next + n, -1);
    return true;
}

inline int BucketOf(uint64_t key, uint64_t last) { return key == last ? 0 : 64 - __builtin_clzll(key ^ last); }

// Appends to bucket b; false when it cannot grow.
bool Append(RouteFieldHeap &h, int b, uint64_t key)
{
    if (h.size[b] == h.capacity[b]) {
        const int32_t grown = h.capacity[b] ? h.capacity[b] * 2 : 64;
        if (grown < 0 || (uint64_t)grown > MEM_MAX_SIZE / sizeof(uint64_t)) return false;
        void *block = Mem_Realloc(h.keys[b], (size_t)grown * sizeof(uint64_t));
        if (!block) return false;
        h.keys[b] = (uint64_t *)block;
        h.capacity[b] = grown;
    }
    h.keys[b][h.size[b]++] = key;
    return true;
}

// The key must not be below the last popped.
bool Push(RouteField &f, uint64_t key)
{
    RouteFieldHeap &h = *f.heap;
    if (!Append(h, BucketOf(key, h.last), key)) return false;
    ++h.count;
    return true;
}

// The least key; the heap must not be empty. When bucket 0 is empty, the
// least key of the lowest non-empty bucket becomes the last, and that
// bucket's keys move down to the buckets of their bits apart from it (all
// below it). false when a bucket cannot grow.
bool Pop(RouteField &f, uint64_t *out)
{
    RouteFieldHeap &h = *f.heap;
    if (h.size[0] == 0) {
        int b = 1;
        while (h.size[b] == 0) ++b;
        uint64_t *keys = h.keys[b];
        const int32_t n = h.size[b];
        uint64_t least = keys[0];
        for (int32_t i = 1; i < n; ++i) least = std::min(least, keys[i]);
        h.last = least;
        h.size[b] = 0;
        for (int32_t i = 0; i < n; ++i)
            if (!Append(h, BucketOf(keys[i], least), keys[i])) return false;
    }
    --h.size[0];
    --h.count;
    *out = h.last;
    return true;
}

inline uint64_t Key(int32_t d, int32_t cell) { return RouteHeap_Key(d, cell); }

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

// Whether the footprint can step from a cell of mask f by (dx, dz) into a
// cell of mask g, the side cells (the step's row and column neighbours) of
// masks sx and sz non-empty for a diagonal: Route_FindTransition's answer
// for any exit, from masks already read.
inline bool CanStep(int f, int g, int sx, int sz, int dx, int dz)
{
    auto has = [](int m, int p) { return (m >> p) & 1; };
    if (dx != 0 && dz != 0) {
        return has(f, (dx < 0 ? 1 : 0) | (dz < 0 ? 2 : 0)) && has(g, (dx > 0 ? 1 : 0) | (dz > 0 ? 2 : 0)) &&
               has(sx, (dx > 0 ? 1 : 0) | (dz < 0 ? 2 : 0)) && has(sz, (dx < 0 ? 1 : 0) | (dz > 0 ? 2 : 0));
    }
    if (dx != 0) {
        const int exit = dx < 0 ? 1 : 0, entry = dx > 0 ? 1 : 0;
        return (has(f, exit) && has(g, entry)) || (has(f, exit | 2) && has(g, entry | 2));
    }
    const int exit = dz < 0 ? 2 : 0, entry = dz > 0 ? 2 : 0;
    return (has(f, exit) && has(g, entry)) || (has(f, exit | 1) && has(g, entry | 1));
}

// Continues the Dijkstra until the start cell is settled or the heap runs
// empty (the field is then complete). false when the heap cannot grow.
bool Advance(RouteField &f, RouteSearchContext *ctx, int start)
{
    const int W = ctx->coarseWidth, H = ctx->coarseHeight;
    int32_t *const distance = f.distance;
    while (f.heap->count > 0) {
        if (f.settled[start]) return true;
        uint64_t top;
        if (!Pop(f, &top)) return false;
        const int32_t c = (int32_t)(uint32_t)top;
        const int32_t d = (int32_t)(top >> 32);
        if (d != distance[c]) continue;
        f.settled[c] = 1;
        const int cx = c % W, cz = c / W;
        const int k = CostOf(ctx, cx, cz);
        int g = -1;  // c's mask, read once a neighbour needs it
        for (int i = 0; i < 8; ++i) {
            const int dx = ROUTE_DIRECTIONS[i][0], dz = ROUTE_DIRECTIONS[i][1];
            const int nx = cx + dx, nz = cz + dz;
            if (nx < 0 || nz < 0 || nx >= W || nz >= H) continue;
            const int32_t n = nz * W + nx;
            // The cost first: a cell it does not improve (every settled one
            // among them) is passed over before its masks are read.
            const int32_t next = d + (i >= 4 ? 14 : 10) + CostOf(ctx, nx, nz) + k;
            if (distance[n] != -1 && next >= distance[n]) continue;
            const int m = FieldMask(ctx, nx, nz);
            if (!m) continue;
            int sx = 0, sz = 0;
            if (i >= 4) {
                // The side cells of the step from n back to c.
                sx = FieldMask(ctx, cx, nz);
                sz = FieldMask(ctx, nx, cz);
                if (!sx || !sz) continue;
            }
            if (g < 0) g = FieldMask(ctx, cx, cz);
            if (!CanStep(m, g, sx, sz, -dx, -dz)) continue;
            distance[n] = next;
            f.next[n] = c;
            f.x0 = std::min(f.x0, nx), f.x1 = std::max(f.x1, nx);
            f.z0 = std::min(f.z0, nz), f.z1 = std::max(f.z1, nz);
            if (!Push(f, Key(next, n))) return false;
        }
    }
    // Complete: every cell that can reach the goal has its distance.
    Mem_FreeIfSet(f.settled);
    f.settled = nullptr;
    FreeHeap(f.heap);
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
    const int64_t n = (int64_t)ctx->coarseWidth * ctx->coarseHeight;
    f.coarseWidth = ctx->coarseWidth;
    f.coarseHeight = ctx->coarseHeight;
    bool ok = TakeArrays(f, ctx->coarseWidth, ctx->coarseHeight);
    f.settled = AllocEntries<uint8_t>(n);
    f.heap = (RouteFieldHeap *)Mem_Calloc(1, sizeof(RouteFieldHeap));
    ok = ok && f.settled && f.heap;
    if (ok) {
        std::memset(f.settled, 0, (size_t)n);
        f.x0 = f.x1 = goalCell % ctx->coarseWidth;
        f.z0 = f.z1 = goalCell / ctx->coarseWidth;
        f.distance[goalCell] = 0;
        f.heap->last = Key(0, goalCell);
        ok = Push(f, Key(0, goalCell));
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
    f.goal = goalCell;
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
