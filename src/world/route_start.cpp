// Connecting a unit's exact position to the coarse grid (a small Dijkstra over
// 16-unit footprint positions around it) and the two straight-line tests.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "world/moveclass.h"
#include "world/occupancy.h"
#include "world/route_heap.h"
#include "world/route_search.h"
#include "world/terrain.h"
#include "world/trq.h"
#include "world/world.h"

namespace {

enum : uint8_t { kUnseen = 0, kOpen = 1, kClosed = 2 };
constexpr uint8_t kStartDirection = 255;
constexpr uint8_t kUnknownOverlap = 255;

// The window, one set per program. A position whose stamp is not the current
// search's counts as unseen with its overlap unknown, so that a search need
// not clear all 66049 positions first.
struct Window {
    std::array<uint32_t, ROUTE_WINDOW_CELLS> stamp;
    std::array<int32_t, ROUTE_WINDOW_CELLS> cost;
    std::array<uint8_t, ROUTE_WINDOW_CELLS> state, direction, overlap;
    std::array<uint64_t, ROUTE_LOCAL_HEAP> heap;
    int64_t heapCount;
    std::array<LocalEntry, ROUTE_LOCAL_MAX_ENTRIES> entries;
    int entryCount;
    int expansions;
    int originX, originZ;
    uint32_t generation;
};
Window g_Window;
std::array<int32_t, ROUTE_LOCAL_MAX_STEPS + 1> g_PathScratch;

inline void TouchPosition(int i)
{
    if (g_Window.stamp[i] == g_Window.generation) return;
    g_Window.stamp[i] = g_Window.generation;
    g_Window.state[i] = kUnseen;
    g_Window.overlap[i] = kUnknownOverlap;
}

void HeapPush(uint64_t key) { RouteHeap_Push(g_Window.heap.data(), &g_Window.heapCount, key); }

uint64_t HeapPop() { return RouteHeap_Pop(g_Window.heap.data(), &g_Window.heapCount); }

int FloorDiv16(int a) { return a >= 0 ? a / 16 : -((-a + 15) / 16); }

bool WaterOkAt(const RouteSearchContext *ctx, int x, int z)
{
    GameWorld *w = ctx->world;
    if (!ctx->moveClass || w->seaLevel <= 0) return true;
    return MoveClass_PassesWater(ctx->moveClass, w->seaLevel,
                                 MoveClass_WaterDepth(w->seaLevel, Terrain_GetHeight(w, x, z))) != 0;
}

bool ChecksWater(const RouteSearchContext *ctx) { return ctx->moveClass && ctx->world->seaLevel > 0; }

// A fine cell of the fine grid the walker may stand on.
bool CellWalkable(const RouteSearchContext *ctx, int x, int z)
{
    if (x < 0 || z < 0 || x >= ctx->fineWidth || z >= ctx->fineHeight) return false;
    if (ctx->walkable) return ctx->walkable[(size_t)z * ctx->walkableWidth + x] != 0;
    const int px = 16 * x + 8, pz = 16 * z + 8;
    return Terrain_IsWalkable(ctx->world, px, pz, ctx->slopeLimit) && WaterOkAt(ctx, px, pz);
}

void PositionPoint(const RouteSearchContext *ctx, int v, int w, int *x, int *z)
{
    *x = 16 * v + 8 * (ctx->fw % 2);
    *z = 16 * w + 8 * (ctx->fh % 2);
}

int WindowOverlap(const RouteSearchContext *ctx, int i)
{
    TouchPosition(i);
    uint8_t &o = g_Window.overlap[i];
    if (o == kUnknownOverlap)
        o = (uint8_t)Route_FootprintOverlap(ctx, g_Window.originX + i % ROUTE_WINDOW_SIDE,
                                            g_Window.originZ + i / ROUTE_WINDOW_SIDE);
    return o;
}

// The point i of n along the line from (x0, z0) to (x1, z1), one world unit a step.
inline void LinePoint(int x0, int z0, int x1, int z1, int n, int i, int *x, int *z)
{
    *x = x0 + (int)((int64_t)i * (x1 - x0) / n);
    *z = z0 + (int)((int64_t)i * (z1 - z0) / n);
}

// One axis of a line walked cell by cell: the points' coordinate is
// x0 + s floor(i a / n), i = 0 .. n (the truncation toward zero of
// i (x1 - x0) / n), so it moves at most one unit a point, and the first
// point in the next cell is the least i with floor(i a / n) reaching that
// cell's first coordinate: one division a cell, none on the longer axis.
struct LineAxis {
    int64_t n, a;   // points after the first; |x1 - x0|
    int s;          // 1 or -1
    int x0, off, add;
    int64_t u;      // floor(i a / n) at the current cell's first point
    int64_t nextU;  // the same at the next cell's
    int64_t next;   // the next cell's first point; n + 1: none
    int cell;       // floor((x + off) / 16) + add

    void Init(int from, int to, int64_t steps, int offset, int add)
    {
        n = steps;
        a = std::abs((int64_t)to - from);
        s = to < from ? -1 : 1;
        x0 = from;
        off = offset;
        this->add = add;
        u = 0;
        cell = (int)FloorDiv16Wide((int64_t)from + offset) + add;
        Plan();
    }
    static int64_t FloorDiv16Wide(int64_t v) { return v >= 0 ? v / 16 : -((-v + 15) / 16); }
    void Plan()
    {
        const int64_t r = (((int64_t)x0 + s * u + off) % 16 + 16) % 16;  // within the current cell
        nextU = u + (s > 0 ? 16 - r : r + 1);
        next = a == 0 || nextU > a ? n + 1 : a == n ? nextU : (nextU * n + a - 1) / a;
    }
    void Enter()
    {
        u = nextU;
        cell += s;
        Plan();
    }
    // The cell at point i (n > 0).
    int CellAt(int64_t i) const { return (int)FloorDiv16Wide((int64_t)x0 + s * (i * a / n) + off) + add; }
    // Moves to point i (0 < i <= n) as if walked there.
    void Seek(int64_t i)
    {
        u = i * a / n;
        cell = CellAt(i);
        Plan();
    }
    // The first point in the cell target, which lies ahead (not behind nor
    // at the current cell); n + 1 when the line ends before it.
    int64_t FirstPointIn(int target) const
    {
        if (a == 0) return n + 1;
        const int64_t edge = 16 * ((int64_t)target - add) - off + (s > 0 ? 0 : 15);
        const int64_t v = s > 0 ? edge - x0 : x0 - edge;
        if (v > a) return n + 1;
        return a == n ? v : (v * n + a - 1) / a;
    }
};

// Walks the cells (floor((x + offX) / 16) + addX, floor((z + offZ) / 16) +
// addZ) of the line's points p_i = (x0 + trunc(i (x1 - x0) / n), z0 +
// trunc(i (z1 - z0) / n)), i = 0 .. n, n the longer side, one world unit a
// step: visit(cx, cz, first, end) for each run of points in one cell, [first,
// end) their indices, in order. Where both axes enter a new cell at the same
// point, the run's cell differs from the previous one's in both. A visit
// answering a negative index ends the walk, answered 0; one beyond end
// vouches for every point before it, and the walk goes on from there (past
// the line's end it is answered 1). Visits get the two axes too.
template <typename Visit>
int WalkLineCells(int x0, int z0, int x1, int z1, int offX, int offZ, int addX, int addZ, Visit visit)
{
    const int64_t n = std::max(std::abs((int64_t)x1 - x0), std::abs((int64_t)z1 - z0));
    LineAxis axis[2];
    LineAxis &ax = axis[0], &az = axis[1];
    ax.Init(x0, x1, n, offX, addX);
    az.Init(z0, z1, n, offZ, addZ);
    int64_t first = 0;
    for (;;) {
        const int64_t end = std::min(ax.next, az.next);
        const int64_t resume = visit(ax.cell, az.cell, first, end, axis);
        if (resume < 0) return 0;
        if (resume > end) {
            if (resume > n) return 1;
            ax.Seek(resume);
            az.Seek(resume);
            first = resume;
            continue;
        }
        if (end > n) return 1;
        if (ax.next == end) ax.Enter();
        if (az.next == end) az.Enter();
        first = end;
    }
}

// The line's points from index i on, one after another: each coordinate is
// x0 + s floor(i a / n), kept as quotient and remainder (n > 0).
struct LinePoints {
    int64_t n, ax, az, ux, rx, uz, rz;
    int x0, z0, sx, sz;
    LinePoints(int fromX, int fromZ, int toX, int toZ, int64_t steps, int64_t i)
        : n(steps), ax(std::abs((int64_t)toX - fromX)), az(std::abs((int64_t)toZ - fromZ)), x0(fromX), z0(fromZ),
          sx(toX < fromX ? -1 : 1), sz(toZ < fromZ ? -1 : 1)
    {
        ux = i * ax / n, rx = i * ax % n;
        uz = i * az / n, rz = i * az % n;
    }
    int X() const { return x0 + sx * (int)ux; }
    int Z() const { return z0 + sz * (int)uz; }
    void Next()
    {
        rx += ax;
        if (rx >= n) rx -= n, ++ux;
        rz += az;
        if (rz >= n) rz -= n, ++uz;
    }
};

// Whether the class keeps its water bounds at every point p_i, i = 1 .. n,
// of the line, one world unit a step along its longer axis. A height inside
// a terrain cell lies between its four corners' (the interpolation never
// leaves them), and the heights that keep the bounds form one interval, so a
// cell whose lowest and highest corner keep them keeps them at every point:
// the line's points in it are skipped. Points in other cells, and lines that
// leave the map (their heights are clamped), are tested one by one; inside
// the map each from its cell's corners, and each height judged once a line.
bool WaterOkAlongLine(const RouteSearchContext *ctx, int x0, int z0, int x1, int z1)
{
    GameWorld *w = ctx->world;
    const int n = std::max(std::abs(x1 - x0), std::abs(z1 - z0));
    const TRQMap &map = w->terrainMap;
    const int pw = map.cornerWidth, ph = map.cornerHeight;
    const bool inside = map.cornerHeights && pw > 1 && ph > 1 && std::min({x0, z0, x1, z1}) >= 0 &&
                        std::max(x0, x1) <= pw * 16 - 17 && std::max(z0, z1) <= ph * 16 - 17;
    if (!inside) {
        for (int i = 1; i <= n; ++i) {
            int x, z;
            LinePoint(x0, z0, x1, z1, n, i, &x, &z);
            if (!WaterOkAt(ctx, x, z)) return false;
        }
        return true;
    }
    // Inside the map a point's terrain cell is (x / 16, z / 16), as for the
    // height. Corner heights are bytes: each is judged once a line.
    int8_t judged[256];
    std::memset(judged, -1, sizeof judged);
    auto keeps = [&](uint8_t height) {
        int8_t &j = judged[height];
        if (j < 0)
            j = MoveClass_PassesWater(ctx->moveClass, w->seaLevel, MoveClass_WaterDepth(w->seaLevel, height)) != 0;
        return j != 0;
    };
    return WalkLineCells(x0, z0, x1, z1, 0, 0, 0, 0, [&](int cx, int cz, int64_t first, int64_t end, const LineAxis *) -> int64_t {
        const uint8_t *r0 = map.cornerHeights + (size_t)cz * pw + cx, *r1 = r0 + pw;
        if (keeps(std::min({r0[0], r0[1], r1[0], r1[1]})) && keeps(std::max({r0[0], r0[1], r1[0], r1[1]})))
            return end;
        // Point by point, the height interpolated as Terrain_GetHeight does
        // from this cell's corners.
        const int64_t from = std::max<int64_t>(first, 1);
        if (from >= end) return end;
        const int c00 = r0[0], c10 = r0[1], c01 = r1[0], c11 = r1[1];
        LinePoints point(x0, z0, x1, z1, n, from);
        for (int64_t i = from; i < end; ++i, point.Next()) {
            const int fx = point.X() - 16 * cx, fz = point.Z() - 16 * cz;
            const int top = c00 + (c10 - c00) * fx / 16, bottom = c01 + (c11 - c01) * fx / 16;
            if (!keeps((uint8_t)(top + (bottom - top) * fz / 16))) return -1;
        }
        return end;
    }) != 0;
}

// The overlap rule along a line: where the footprint stands on no blocked
// cell, a square of fine cells the clearance vouches free (walkable, no
// building) around it holds the footprints of the next points, and those
// beside the corners between them, on no blocked cell either: the first
// point whose footprint leaves that square, or 0 when none is known. The
// square's corner is the footprint's own on an axis the line goes up, a
// few cells before it on one it goes down.
int64_t FreeSquareExit(const RouteSearchContext *ctx, int wx, int wz, const LineAxis *axis)
{
    if (!ctx->clearance) return 0;
    const int fw = ctx->fw, fh = ctx->fh;
    const int x = wx - fw / 2, z = wz - fh / 2;  // the footprint's top-left cell
    for (const int back : {32, 8}) {
        const int qx = axis[0].a > 0 && axis[0].s < 0 ? x - back : x;
        const int qz = axis[1].a > 0 && axis[1].s < 0 ? z - back : z;
        if (qx < 0 || qz < 0 || qx >= ctx->clearanceWidth || qz >= ctx->clearanceHeight) continue;
        const int k = ctx->clearance[(size_t)qz * ctx->clearanceWidth + qx];
        if (x + fw > qx + k || z + fh > qz + k) continue;
        // Top-left cells qx .. qx + k - fw (and the same down) keep the footprint inside.
        auto leave = [&](const LineAxis &a, int lo, int hi, int half) {
            return a.s > 0 ? a.FirstPointIn(hi + 1 + half) : a.FirstPointIn(lo - 1 + half);
        };
        return std::min(leave(axis[0], qx, qx + k - fw, fw / 2), leave(axis[1], qz, qz + k - fh, fh / 2));
    }
    return 0;
}

}  // namespace

void Route_CentreCellOf(const RouteSearchContext *ctx, int x, int z, int *outV, int *outW)
{
    *outV = FloorDiv16(x - 8 * ctx->fw + 8) + ctx->fw / 2;
    *outW = FloorDiv16(z - 8 * ctx->fh + 8) + ctx->fh / 2;
}

int Route_FootprintOverlap(const RouteSearchContext *ctx, int v, int w)
{
    const int x0 = v - ctx->fw / 2, z0 = w - ctx->fh / 2;
    int overlap = 0;
    if (ctx->walkable && x0 >= 0 && z0 >= 0 && x0 + ctx->fw <= ctx->fineWidth && z0 + ctx->fh <= ctx->fineHeight) {
        const uint8_t *row = ctx->walkable + (size_t)z0 * ctx->walkableWidth + x0;
        for (int z = 0; z < ctx->fh; ++z, row += ctx->walkableWidth)
            for (int x = 0; x < ctx->fw; ++x) overlap += row[x] == 0;
        return overlap;
    }
    for (int z = z0; z < z0 + ctx->fh; ++z)
        for (int x = x0; x < x0 + ctx->fw; ++x) overlap += CellWalkable(ctx, x, z) ? 0 : 1;
    return overlap;
}

int Route_FootprintFits(const RouteSearchContext *ctx, int x, int z)
{
    if (x < 0 || z < 0 || x + ctx->fw > ctx->fineWidth || z + ctx->fh > ctx->fineHeight) return 0;
    if (ctx->clearance) {
        if (x >= ctx->clearanceWidth || z >= ctx->clearanceHeight) return 0;
        return ctx->clearance[(size_t)z * ctx->clearanceWidth + x] >= ctx->side;
    }
    for (int j = z; j < z + ctx->fh; ++j)
        for (int i = x; i < x + ctx->fw; ++i)
            if (!CellWalkable(ctx, i, j)) return 0;
    return 1;
}

int Route_FootprintFreeOfObjects(const RouteSearchContext *ctx, int v, int w)
{
    GameWorld *world = ctx->world;
    if (!world->occupancyCells) return 1;
    const int x0 = v - ctx->fw / 2, z0 = w - ctx->fh / 2;
    for (int z = z0; z < z0 + ctx->fh; ++z)
        for (int x = x0; x < x0 + ctx->fw; ++x)
            if (Occupancy_BlocksRoute(world, x, z, ctx->player, ctx->own) == 1) return 0;
    return 1;
}

int Route_FineLineClear(const RouteSearchContext *ctx, int x0, int z0, int x1, int z1)
{
    // The footprint's top-left fine cell at each point; a point left of or
    // above the map's first cell ends the line.
    const int ox = 8 - 8 * ctx->fw, oz = 8 - 8 * ctx->fh;
    int px = 0, pz = 0;
    return WalkLineCells(x0, z0, x1, z1, ox, oz, 0, 0, [&](int cx, int cz, int64_t first, int64_t end, const LineAxis *) -> int64_t {
        if (cx < 0 || cz < 0 || !Route_FootprintFits(ctx, cx, cz)) return -1;
        if (first > 0 && cx != px && cz != pz &&
            (!Route_FootprintFits(ctx, cx, pz) || !Route_FootprintFits(ctx, px, cz)))
            return -1;
        px = cx;
        pz = cz;
        return end;
    });
}

int Route_StraightMoveOk(const RouteSearchContext *ctx, int x0, int z0, int x1, int z1)
{
    // The water bound and the overlap rule are separate conditions on every
    // point, so the one may be tested along the whole line before the other.
    if (ChecksWater(ctx) && !WaterOkAlongLine(ctx, x0, z0, x1, z1)) return 0;
    // The footprint's centre fine cell at each point (Route_CentreCellOf).
    int cx = 0, cz = 0, m = 0, tryAt = 0;
    auto visit = [&](int wx, int wz, int64_t first, int64_t end, const LineAxis *axis) -> int64_t {
        if (first == 0) {
            m = Route_FootprintOverlap(ctx, wx, wz);
        } else if (wx != cx || wz != cz) {
            if (wx != cx && wz != cz &&
                (Route_FootprintOverlap(ctx, wx, cz) > m || Route_FootprintOverlap(ctx, cx, wz) > m))
                return -1;
            const int b = Route_FootprintOverlap(ctx, wx, wz);
            if (b > m) return -1;
            m = b;
        }
        cx = wx;
        cz = wz;
        if (m != 0 || first < tryAt) return end;
        const int64_t exit = FreeSquareExit(ctx, wx, wz, axis);
        if (exit <= end) {
            tryAt = end + 4 * (end - first);  // a crowded stretch: look again a few cells on
            return end;
        }
        // Every footprint up to the exit lies in the free square.
        if (exit <= axis[0].n) {
            cx = axis[0].CellAt(exit - 1);
            cz = axis[1].CellAt(exit - 1);
        }
        return exit;
    };
    return WalkLineCells(x0, z0, x1, z1, 8 - 8 * ctx->fw, 8 - 8 * ctx->fh, ctx->fw / 2, ctx->fh / 2, visit);
}

int Route_LocalSearch(RouteSearchContext *ctx, int startX, int startZ, const uint8_t *closedFilter)
{
    RoutePhaseSpan span(ROUTE_PHASE_FINE_START);
    Window &W = g_Window;
    if (++W.generation == 0) {
        W.stamp.fill(0);
        W.generation = 1;
    }
    W.heapCount = 0;
    W.entryCount = 0;
    W.expansions = 0;
    int c0v, c0w;
    Route_CentreCellOf(ctx, startX, startZ, &c0v, &c0w);
    W.originX = c0v - 128;
    W.originZ = c0w - 128;
    const int startCoarseX = c0v >> 1, startCoarseZ = c0w >> 1;  // floor halves
    const int fw = ctx->fw, fh = ctx->fh;
    const bool water = ChecksWater(ctx);

    TouchPosition(ROUTE_WINDOW_START);
    W.state[ROUTE_WINDOW_START] = kOpen;
    W.cost[ROUTE_WINDOW_START] = 0;
    W.direction[ROUTE_WINDOW_START] = kStartDirection;
    HeapPush(ROUTE_WINDOW_START);

    while (W.expansions < ROUTE_LOCAL_MAX_EXPANSIONS && W.heapCount > 0) {
        const uint64_t top = HeapPop();
        const int i = (int)(uint32_t)top;
        const int cost = (int)(top >> 32);
        if (W.state[i] == kClosed || W.cost[i] != cost) continue;
        W.state[i] = kClosed;
        ++W.expansions;
        const int wx = i % ROUTE_WINDOW_SIDE, wz = i / ROUTE_WINDOW_SIDE;
        const int v = W.originX + wx, w = W.originZ + wz;

        if (i != ROUTE_WINDOW_START) {
            const int F = v - fw / 2, H = w - fh / 2;
            if (F >= 0 && H >= 0) {
                const int cx = (16 * v + 8 * (fw % 2)) / 32, cz = (16 * w + 8 * (fh % 2)) / 32;
                if (cx < ctx->coarseWidth && cz < ctx->coarseHeight) {
                    int M, N;
                    Route_PlacementCell(cx, cz, 0, fw, fh, &M, &N);
                    int L = -1;
                    if (F == M && H == N) L = 0;
                    else if (F == M - 1 && H == N) L = 1;
                    else if (F == M && H == N - 1) L = 2;
                    else if (F == M - 1 && H == N - 1) L = 3;
                    const int cell = cz * ctx->coarseWidth + cx;
                    if (L >= 0 && (Route_CachedCellMask(ctx, cx, cz) >> L & 1) &&
                        !(closedFilter && closedFilter[cell])) {
                        bool known = false;
                        for (int e = 0; e < W.entryCount && !known; ++e) known = W.entries[e].cell == cell;
                        if (!known && W.entryCount < ROUTE_LOCAL_MAX_ENTRIES)
                            W.entries[W.entryCount++] = LocalEntry{cell, L, i, cost};
                        continue;
                    }
                }
            }
        }

        const int E = WindowOverlap(ctx, i);
        const bool V = Route_FootprintFreeOfObjects(ctx, v, w) != 0;
        int px, pz;
        PositionPoint(ctx, v, w, &px, &pz);
        for (int d = 0; d < 8; ++d) {
            const int dx = ROUTE_DIRECTIONS[d][0], dz = ROUTE_DIRECTIONS[d][1];
            const int nwx = wx + dx, nwz = wz + dz;
            if (nwx < 0 || nwz < 0 || nwx >= ROUTE_WINDOW_SIDE || nwz >= ROUTE_WINDOW_SIDE) continue;
            const int n = nwz * ROUTE_WINDOW_SIDE + nwx;
            TouchPosition(n);
            if (W.state[n] == kClosed) continue;
            const int L = v + dx, M = w + dz;
            if (L < 0 || M < 0 || L >= ctx->fineWidth || M >= ctx->fineHeight) continue;
            if (i == ROUTE_WINDOW_START) {
                int nx, nz;
                PositionPoint(ctx, L, M, &nx, &nz);
                if (!Route_StraightMoveOk(ctx, startX, startZ, nx, nz)) continue;
            } else {
                bool dry = true;
                for (int j = 1; water && dry && j <= 16; ++j) dry = WaterOkAt(ctx, px + j * dx, pz + j * dz);
                if (!dry) continue;
                const int sideX = wz * ROUTE_WINDOW_SIDE + nwx;  // (L, w)
                const int sideZ = nwz * ROUTE_WINDOW_SIDE + wx;  // (v, M)
                if (d < 4) {
                    if (WindowOverlap(ctx, n) > E) continue;
                } else if (dx == dz) {
                    if (WindowOverlap(ctx, sideX) > E || WindowOverlap(ctx, sideZ) > E || WindowOverlap(ctx, n) > E)
                        continue;
                } else {
                    const int T = WindowOverlap(ctx, dx > 0 ? sideX : sideZ);
                    if (T > E || WindowOverlap(ctx, n) > T) continue;
                }
            }
            if (V) {
                if (!Route_FootprintFreeOfObjects(ctx, L, M)) continue;
                if (d >= 4 && (!Route_FootprintFreeOfObjects(ctx, L, w) || !Route_FootprintFreeOfObjects(ctx, v, M)))
                    continue;
            }
            const int coarseX = L / 2, coarseZ = M / 2;
            const bool usable = Route_CachedCellMask(ctx, coarseX, coarseZ) != 0 ||
                                (coarseX == startCoarseX && coarseZ == startCoarseZ);
            const int stepCost = (d < 4 ? 5 : 7) + (usable ? 0 : 500);
            const int next = cost + stepCost;
            if ((W.state[n] == kUnseen || W.cost[n] > next) && W.heapCount < ROUTE_LOCAL_HEAP) {
                W.state[n] = kOpen;
                W.cost[n] = next;
                W.direction[n] = (uint8_t)d;
                HeapPush(RouteHeap_Key(next, n));
            }
        }
    }
    return W.entryCount;
}

int Route_LocalEntryCount() { return g_Window.entryCount; }
const LocalEntry *Route_LocalEntries() { return g_Window.entries.data(); }
int Route_LocalExpansions() { return g_Window.expansions; }

int Route_LocalPath(const RouteSearchContext *ctx, const LocalEntry *entry, int32_t *outX, int32_t *outZ,
                    int capacity)
{
    RoutePhaseSpan span(ROUTE_PHASE_PATH);
    const Window &W = g_Window;
    // Back from the entry to the start.
    int length = 0;
    int i = entry->window;
    g_PathScratch[length++] = i;
    while (W.direction[i] != kStartDirection) {
        if (length > ROUTE_LOCAL_MAX_STEPS) return -1;
        const int d = W.direction[i];
        i -= ROUTE_DIRECTIONS[d][0] + ROUTE_WINDOW_SIDE * ROUTE_DIRECTIONS[d][1];
        g_PathScratch[length++] = i;
    }
    std::reverse(g_PathScratch.begin(), g_PathScratch.begin() + length);
    // g_PathScratch[0] is the start, [length - 1] the entry.
    int count = 0;
    for (int k = 1; k < length - 1; ++k) {
        const int before = g_PathScratch[k - 1], here = g_PathScratch[k], after = g_PathScratch[k + 1];
        if (k > 1 && 2 * here == before + after) continue;
        if (count >= capacity - 1) return -1;
        PositionPoint(ctx, W.originX + here % ROUTE_WINDOW_SIDE, W.originZ + here / ROUTE_WINDOW_SIDE, &outX[count],
                      &outZ[count]);
        ++count;
    }
    if (count >= capacity - 1) return -1;
    const int cx = entry->cell % ctx->coarseWidth, cz = entry->cell / ctx->coarseWidth;
    int x, z;
    Route_PlacementPoint(ctx, cx, cz, entry->placement, &x, &z);
    outX[count] = x;
    outZ[count] = z;
    return count + 1;
}
