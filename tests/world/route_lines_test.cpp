// The two straight-line tests walk a line cell by cell; here they are
// checked against the same rules applied point by point, one world unit a
// step along the longer axis, on random lines: short and long, steep and
// flat, along the axes, through water and off the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "support/kit_route_world.h"
#include "support/route_fixture.h"
#include "support/kit_world.h"
#include "world/features.h"
#include "world/moveclass.h"
#include "world/route_layers.h"
#include "world/route_search.h"
#include "world/terrain.h"
#include "world/trq.h"

namespace {

// The line's point i of n: each coordinate moved by i (x1 - x0) / n, truncated.
void PointOf(int x0, int z0, int x1, int z1, int n, int i, int *x, int *z)
{
    *x = n ? x0 + (int)((int64_t)i * (x1 - x0) / n) : x0;
    *z = n ? z0 + (int)((int64_t)i * (z1 - z0) / n) : z0;
}

int Steps(int x0, int z0, int x1, int z1) { return std::max(std::abs(x1 - x0), std::abs(z1 - z0)); }

int FloorDiv16(int a) { return a >= 0 ? a / 16 : -((-a + 15) / 16); }

// The footprint's top-left fine cell must fit at every point, and where the
// cell changes on both axes at once, at both cells beside the corner too; a
// point left of or above the first fine cell fails.
int LineClearByPoints(const RouteSearchContext *ctx, int x0, int z0, int x1, int z1)
{
    const int ox = 8 - 8 * ctx->fw, oz = 8 - 8 * ctx->fh;
    const int n = Steps(x0, z0, x1, z1);
    int px = 0, pz = 0;
    for (int i = 0; i <= n; ++i) {
        int x, z;
        PointOf(x0, z0, x1, z1, n, i, &x, &z);
        if (x + ox < 0 || z + oz < 0) return 0;
        const int cx = (x + ox) / 16, cz = (z + oz) / 16;
        if (i > 0 && cx == px && cz == pz) continue;
        if (!Route_FootprintFits(ctx, cx, cz)) return 0;
        if (i > 0 && cx != px && cz != pz && (!Route_FootprintFits(ctx, cx, pz) || !Route_FootprintFits(ctx, px, cz)))
            return 0;
        px = cx;
        pz = cz;
    }
    return 1;
}

// Every point after the first keeps the class's water bounds, and the count
// of blocked fine cells under the footprint, read at its centre cell, never
// grows from one cell to the next (nor at the cells beside a corner).
int StraightByPoints(const RouteSearchContext *ctx, int x0, int z0, int x1, int z1)
{
    GameWorld *w = ctx->world;
    const int n = Steps(x0, z0, x1, z1);
    for (int i = 1; i <= n && ctx->moveClass && w->seaLevel > 0; ++i) {
        int x, z;
        PointOf(x0, z0, x1, z1, n, i, &x, &z);
        const int depth = MoveClass_WaterDepth(w->seaLevel, Terrain_GetHeight(w, x, z));
        if (!MoveClass_PassesWater(ctx->moveClass, w->seaLevel, depth)) return 0;
    }
    int cx = 0, cz = 0, m = 0;
    for (int i = 0; i <= n; ++i) {
        int x, z;
        PointOf(x0, z0, x1, z1, n, i, &x, &z);
        const int vx = FloorDiv16(x - 8 * ctx->fw + 8) + ctx->fw / 2, vz = FloorDiv16(z - 8 * ctx->fh + 8) + ctx->fh / 2;
        if (i == 0) {
            cx = vx, cz = vz, m = Route_FootprintOverlap(ctx, vx, vz);
            continue;
        }
        if (vx == cx && vz == cz) continue;
        if (vx != cx && vz != cz &&
            (Route_FootprintOverlap(ctx, vx, cz) > m || Route_FootprintOverlap(ctx, cx, vz) > m))
            return 0;
        const int b = Route_FootprintOverlap(ctx, vx, vz);
        if (b > m) return 0;
        m = b;
        cx = vx, cz = vz;
    }
    return 1;
}

struct LineMap {
    KitMapKind kind;
    int classIndex;  // -1: none, a footprint of 1 to 3
    int noise;       // 1: a flat map instead, a fine cell in three void at random
};

// A flat map with every third fine cell or so void, so that the cells a line
// passes (and the two beside each corner it cuts) decide its answers.
KitTrqDesc NoiseMap(uint32_t side, std::mt19937 &rng)
{
    KitTrqDesc d = KitFlatMap(side, side);
    d.featureLayer.assign((size_t)side * side, 0xFFFF);
    for (uint16_t &f : d.featureLayer)
        if (rng() % 3 == 0) f = TRQ_FEATURE_VOID;
    return d;
}

class RouteLines : public RouteFixture, public ::testing::WithParamInterface<LineMap> {};

TEST_P(RouteLines, CellWalkAnswersAsThePointByPointRules)
{
    const LineMap m = GetParam();
    constexpr uint32_t kSide = 96;
    std::mt19937 rng(7 + (uint32_t)m.kind + 100 * (uint32_t)m.noise);
    KitRouteWorld kitMap(m.kind, kSide, 5);
    KitWorld noiseMap(NoiseMap(kSide, rng));
    GameWorld *world = m.noise ? noiseMap.get() : kitMap.get();
    MoveClassTable &t = world->moveClasses;
    t.count = 2;
    t.classes[0] = {"tank", 2, 2, -10000, 10, 0, 5, 20, 10, 255, 10};
    t.classes[1] = {"boat", 3, 3, 15, 10000, 15, 10000, 255, 127, 255, 127};
    const int span = (int)kSide * 16;
    int outcomes[2][2] = {};  // [line clear][straight move] answered 1
    for (int i = 0; i < 3000; ++i) {
        RouteQuery q{};
        q.moveClass = m.classIndex >= 0 ? &t.classes[m.classIndex] : nullptr;
        q.slopeLimit = 20;
        q.player = 1;
        q.footprintW = q.moveClass ? 0 : 1 + (int)(rng() % 3);
        q.footprintH = q.moveClass ? 0 : 1 + (int)(rng() % 3);
        RouteSearchContext ctx;
        ASSERT_GE(Route_InitSearchContext(&ctx, world, &q), 0);
        // Every other line starts where the footprint fits.
        int x0 = 0, z0 = 0;
        for (int tries = 0; tries < (i % 2 ? 100 : 1); ++tries) {
            x0 = (int)(rng() % (span + 128)) - 64, z0 = (int)(rng() % (span + 128)) - 64;
            if (Route_FineLineClear(&ctx, x0, z0, x0, z0)) break;
        }
        int x1, z1;
        switch (m.noise ? i % 2 : i % 5) {
        case 0:  // short
            x1 = x0 + (int)(rng() % 97) - 48, z1 = z0 + (int)(rng() % 97) - 48;
            break;
        case 1:  // along an axis or a diagonal
        {
            const int d = (int)(rng() % 600) - 300, k = (int)(rng() % 3);
            x1 = x0 + (k != 1 ? d : 0), z1 = z0 + (k != 0 ? (rng() % 2 ? d : -d) : 0);
            break;
        }
        default:  // anywhere
            x1 = (int)(rng() % (span + 128)) - 64, z1 = (int)(rng() % (span + 128)) - 64;
            break;
        }
        const std::string label = std::to_string(i) + ": (" + std::to_string(x0) + ", " + std::to_string(z0) +
                                  ") -> (" + std::to_string(x1) + ", " + std::to_string(z1) + ")";
        const int clear = Route_FineLineClear(&ctx, x0, z0, x1, z1);
        const int straight = Route_StraightMoveOk(&ctx, x0, z0, x1, z1);
        ASSERT_EQ(clear, LineClearByPoints(&ctx, x0, z0, x1, z1)) << label;
        ASSERT_EQ(straight, StraightByPoints(&ctx, x0, z0, x1, z1)) << label;
        ++outcomes[clear][straight];
    }
    // Both answers of both tests came up, so the comparison meant something.
    EXPECT_GT(outcomes[1][0] + outcomes[1][1], 30);
    EXPECT_GT(outcomes[0][0] + outcomes[0][1], 30);
    EXPECT_GT(outcomes[0][1] + outcomes[1][1], 30);
    EXPECT_GT(outcomes[0][0] + outcomes[1][0], 30);
}

INSTANTIATE_TEST_SUITE_P(Maps, RouteLines,
                         ::testing::Values(LineMap{KitMapKind::Forest, -1, 0}, LineMap{KitMapKind::CorridorMaze, -1, 0},
                                           LineMap{KitMapKind::Islands, 0, 0}, LineMap{KitMapKind::Islands, 1, 0},
                                           LineMap{KitMapKind::OpenField, -1, 1}));

}  // namespace
