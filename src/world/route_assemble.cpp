// Turning a chain of coarse cells into waypoints: for each step the placement
// the footprint leaves by and the one it enters by, a point wherever it must
// shift inside a cell, then the list thinned to its turning points.
#include <algorithm>
#include <cstring>

#include "world/route_search.h"

namespace {

bool Has(int mask, int p) { return (mask >> p) & 1; }

bool Midpoint(int ax, int az, int bx, int bz, int cx, int cz) { return 2 * bx == ax + cx && 2 * bz == az + cz; }

}  // namespace

void Route_CellPoint(RouteSearchContext *ctx, int cell, int *outX, int *outZ)
{
    const int cx = cell % ctx->coarseWidth, cz = cell / ctx->coarseWidth;
    int p = Route_FirstPlacement(&ctx->view, cx, cz, 1, nullptr, nullptr);
    if (p < 0) p = Route_FirstPlacement(&ctx->view, cx, cz, 0, nullptr, nullptr);
    if (p < 0) {
        *outX = 32 * cx + 16;
        *outZ = 32 * cz + 16;
        return;
    }
    Route_PlacementPoint(ctx, cx, cz, p, outX, outZ);
}

int Route_Assemble(Route *route, RouteSearchContext *ctx, int rootCell, int rootPlacement, const int32_t *chain,
                   int chainLength, int sx, int sz, int32_t *px, int32_t *pz, int prefixCount, int64_t capacity)
{
    uint64_t since = g_RoutePhaseClock ? g_RoutePhaseClock() : 0;
    const int W = ctx->coarseWidth;
    int c = rootCell;
    int b = 0;
    bool flag = false;
    int rx = sx, rz = sz;
    if (rootPlacement >= 0) {
        b = rootPlacement;
        flag = true;
    } else {
        const int mask = Route_CachedCellMask(ctx, c % W, c / W);
        if (mask) {
            int64_t bestD = -1;
            for (int q = 0; q < 4; ++q) {
                if (!Has(mask, q)) continue;
                int x, z;
                Route_PlacementPoint(ctx, c % W, c / W, q, &x, &z);
                const int64_t d = (int64_t)(x - sx) * (x - sx) + (int64_t)(z - sz) * (z - sz);
                if (bestD < 0 || d < bestD) bestD = d, b = q, rx = x, rz = z;
            }
            flag = true;
        }
    }

    int64_t n = prefixCount;
    // Turning points among P1 .. P(n-2): once 96 are known, the waypoints
    // written below are all decided (the last point and the thinning of P0
    // lie before them or do not count), so a long chain is not walked on.
    int64_t turns = 0;
    auto counted = [&]() {
        if (n >= 3 && !Midpoint(px[n - 3], pz[n - 3], px[n - 2], pz[n - 2], px[n - 1], pz[n - 1])) ++turns;
    };
    for (int64_t i = 3; i <= n; ++i)
        if (!Midpoint(px[i - 3], pz[i - 3], px[i - 2], pz[i - 2], px[i - 1], pz[i - 1])) ++turns;
    auto add = [&](int x, int z, int p) {
        Route_PlacementPoint(ctx, x, z, p, &px[n], &pz[n]);
        ++n;
        counted();
    };
    // The chain's cells are neighbours, so each cell's column and row follow
    // from the step (no division a cell).
    int cx = c % W, cz = c / W;
    for (int k = 0; k < chainLength && n < capacity - 3 && turns < ROUTE_MAX_WAYPOINTS; ++k) {
        const int o = chain[k];
        const int step = o - c;
        int dz = step < -1 ? -1 : step > 1 ? 1 : 0, dx = step - dz * W;
        if (W < 3 || dx < -1 || dx > 1) dx = o % W - cx, dz = o / W - cz;  // a narrow grid: by division
        const int ox = cx + dx, oz = cz + dz;
        int v, w;
        if (flag && Route_FindTransition(ctx, cx, cz, dx, dz, b, &v, &w)) {
            if (v != b) {
                const int mask = Route_CachedCellMask(ctx, cx, cz);
                if ((b ^ v) == 3 && !(Has(mask, b ^ 1) && Has(mask, b ^ 2))) add(cx, cz, Has(mask, b ^ 1) ? b ^ 1 : b ^ 2);
                add(cx, cz, v);
            }
            add(ox, oz, w);
            b = w;
        } else {
            int p = Route_FirstPlacement(&ctx->view, ox, oz, 1, nullptr, nullptr);
            if (p < 0) p = Route_FirstPlacement(&ctx->view, ox, oz, 0, nullptr, nullptr);
            if (p >= 0) {
                add(ox, oz, p);
                b = p;
                flag = Has(Route_CachedCellMask(ctx, ox, oz), p);
            } else {
                px[n] = 32 * ox + 16;
                pz[n] = 32 * oz + 16;
                ++n;
                counted();
                flag = false;
            }
        }
        c = o, cx = ox, cz = oz;
    }

    Route_AddPhaseTime(ROUTE_PHASE_ASSEMBLY, since);
    // Thinning: the first point goes when the unit can walk straight past it.
    RoutePhaseSpan span(ROUTE_PHASE_THINNING);
    bool keepFirst = true;
    if (n >= 2) {
        int64_t k = n - 1;
        for (int64_t j = 1; j + 1 < n; ++j)
            if (!Midpoint(px[j - 1], pz[j - 1], px[j], pz[j], px[j + 1], pz[j + 1])) {
                k = j;
                break;
            }
        const bool passable = Midpoint(rx, rz, px[0], pz[0], px[1], pz[1]) ||
                              Route_FineLineClear(ctx, rx, rz, px[k], pz[k]);
        if (passable && Route_StraightMoveOk(ctx, sx, sz, px[k], pz[k])) keepFirst = false;
    }
    route->count = 0;
    for (int64_t i = 0; i < n && route->count < ROUTE_MAX_WAYPOINTS; ++i) {
        const bool last = i == n - 1;
        const bool turn = i > 0 && !last && !Midpoint(px[i - 1], pz[i - 1], px[i], pz[i], px[i + 1], pz[i + 1]);
        if (last || turn || (i == 0 && keepFirst)) {
            route->x[route->count] = px[i];
            route->z[route->count] = pz[i];
            ++route->count;
        }
    }
    // Without the first point, the first waypoint is P(k), tested above.
    return keepFirst ? 0 : 1;
}
