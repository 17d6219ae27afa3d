/*
 * Keeps one lazily filled table of masks and moves per route layer index, so that later searches
 * reuse what earlier ones worked out. A search calls RouteMemo_Get before it reads; the call
 * checks the stored key, replays the occupancy changes since the last call through Dropped, or
 * forgets everything. The search itself fills the unknown entries. The returned pointer refers to
 * a static slot whose arrays are released by RouteMemo_Free or a change of grid size.
 */
#include "world/route_memo.h"

#include <algorithm>
#include <cstring>

#include "core/mem.h"
#include "world/occupancy.h"
#include "world/route_layers.h"
#include "world/route_search.h"
#include "world/world.h"

namespace {

RouteMemo g_Memos[ROUTE_MAX_LAYERS];
bool g_Enabled = true;

// Rounds down for negatives too, where plain division rounds toward zero: -3 gives -2, not -1.
int FloorHalf(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

void Forget(RouteMemo &m)
{
    std::memset(m.mask, ROUTE_MEMO_UNKNOWN, (size_t)m.cells);
    std::memset(m.moves, 0, (size_t)m.cells * sizeof *m.moves);
}

void Release(RouteMemo &m)
{
    Mem_FreeIfSet(m.mask);
    Mem_FreeIfSet(m.moves);
    m = RouteMemo{};
}

// Drops what a changed occupancy cell may have changed: the masks whose
// block holds it and the moves that read them.
void Dropped(void *user, int x, int z)
{
    RouteMemo &m = *(RouteMemo *)user;
    int x0, x1, z0, z1;
    RouteMemo_CellsOver(x, x, m.fw, m.placementX, &x0, &x1);
    RouteMemo_CellsOver(z, z, m.fh, m.placementZ, &z0, &z1);
    const int W = m.coarseWidth, H = m.coarseHeight;
    // One ring wider than the masks, because a cell's moves also read its eight neighbours' masks;
    // clamped since the range can reach off the grid.
    for (int cz = std::max(z0 - 1, 0); cz <= std::min(z1 + 1, H - 1); ++cz)
        for (int cx = std::max(x0 - 1, 0); cx <= std::min(x1 + 1, W - 1); ++cx) {
            const int64_t cell = (int64_t)cz * W + cx;
            m.moves[cell] = 0;
            if (cx >= x0 && cx <= x1 && cz >= z0 && cz <= z1) m.mask[cell] = ROUTE_MEMO_UNKNOWN;
        }
}

}  // namespace

// With fw 2 and placement 0, occupancy cell 5 gives c0 = 2 and c1 = 3, whose blocks cover 3..5 and
// 5..7.
void RouteMemo_CellsOver(int x0, int x1, int fw, int placement, int *c0, int *c1)
{
    // The block of c covers 2 c + placement - 1 .. 2 c + placement - 1 + fw.
    *c0 = -FloorHalf(-(x0 - placement + 1 - fw));  // rounded up
    *c1 = FloorHalf(x1 - placement + 1);
}

RouteMemo *RouteMemo_Get(const RouteSearchContext *ctx)
{
    if (!g_Enabled || ctx->layer < 0 || ctx->layer >= ROUTE_MAX_LAYERS || !ctx->keepCache || !ctx->costs ||
        ctx->ignoreOccupancy)
        return nullptr;
    const GameWorld *world = ctx->world;
    if (!world->occupancyCells || !world->occupancyBlockBits) return nullptr;
    const RouteLayer &L = g_RouteLayers.layers[ctx->layer];
    RouteMemo &m = g_Memos[ctx->layer];
    const int64_t cells = (int64_t)ctx->coarseWidth * ctx->coarseHeight;
    // Only the cell count decides reallocation; a 64 x 32 grid after a 32 x 64 one keeps the
    // arrays, and the key test below clears them.
    if (m.cells != cells) {
        Release(m);
        m.mask = (uint8_t *)Mem_Alloc((size_t)cells);
        m.moves = (uint16_t *)Mem_Alloc((size_t)cells * sizeof *m.moves);
        if (!m.mask || !m.moves) {
            Release(m);
            return nullptr;
        }
        m.cells = cells;
        m.world = nullptr;  // forgotten below
    }
    const bool same = m.world == world && m.layerMasks == L.masks && m.revision == L.revision &&
                      m.coarseWidth == ctx->coarseWidth && m.coarseHeight == ctx->coarseHeight && m.fw == ctx->fw &&
                      m.fh == ctx->fh && m.placementX == ctx->placementX && m.placementZ == ctx->placementZ;
    // The replay runs only when the key matches, since Dropped finds cells by the memo's stored
    // footprint and width.
    if (!same || !Occupancy_BlockChangesSince(world, m.since, Dropped, &m)) {
        m.world = world;
        m.layerMasks = L.masks;
        m.revision = L.revision;
        m.coarseWidth = ctx->coarseWidth;
        m.coarseHeight = ctx->coarseHeight;
        m.fw = ctx->fw;
        m.fh = ctx->fh;
        m.placementX = ctx->placementX;
        m.placementZ = ctx->placementZ;
        Forget(m);
    }
    m.since = Occupancy_BlockSequence();
    return &m;
}

void RouteMemo_Free()
{
    for (RouteMemo &m : g_Memos) Release(m);
}

uint64_t RouteMemo_Bytes()
{
    uint64_t bytes = 0;
    for (const RouteMemo &m : g_Memos) bytes += (uint64_t)m.cells * (sizeof *m.mask + sizeof *m.moves);
    return bytes;
}

void RouteMemo_SetEnabled(int on) { g_Enabled = on != 0; }

int RouteMemo_Enabled() { return g_Enabled ? 1 : 0; }
