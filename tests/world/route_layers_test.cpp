#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/mem.h"
#include "support/kit_route_world.h"
#include "support/long_proofs.h"
#include "support/kit_world.h"
#include "world/features.h"
#include "world/landmarks.h"
#include "world/occupancy.h"
#include "world/route_fields.h"
#include "world/route_layers.h"
#include "world/route_search.h"

namespace {

// Brings every layer up to date as a search would, then compares each with a
// fresh build of its key.
void ExpectLayersFresh(const char *where)
{
    for (int i = 0; i < g_RouteLayers.count; ++i) {
        Route_UpdateClearance(i);
        Landmark_Ensure(i);
        Route_BuildRegions(i);
        char error[200] = "";
        ASSERT_EQ(Route_VerifyLayer(i, error, sizeof error), 0) << where << ": " << error;
    }
}

// A building of solid 'o' cells.
struct Solid {
    Solid(int w, int h) : bytes(YardMap_Parse("o", 0, w, h)), w(w), h(h) {}
    ~Solid() { Mem_FreeIfSet(bytes); }
    YardMap At(int x, int z, int object) const { return YardMap{x, z, w, h, bytes, 0, 0, 0, object, 1}; }
    uint8_t *bytes;
    int w, h;
};

// Corners alternating between 100 and 40 but those of the listed fine-cell
// rectangles (x0, z0, x1, z1 inclusive), which stay at 40: only cells wholly
// inside one are walkable.
void FlatOnly(KitWorld &w, std::initializer_list<std::array<int, 4>> rects)
{
    const TRQMap &m = w->terrainMap;
    for (int r = 0; r < m.cornerHeight; ++r)
        for (int c = 0; c < m.cornerWidth; ++c) {
            bool flat = false;
            for (const auto &q : rects) flat |= c >= q[0] && c <= q[2] + 1 && r >= q[1] && r <= q[3] + 1;
            w.SetCorner(c, r, flat || (c + r) % 2 ? 40 : 100);
        }
}

RouteLayerView ViewOf(int layer)
{
    const RouteLayer &L = g_RouteLayers.layers[layer];
    return RouteLayerView{L.world, L.moveClass, L.slopeLimit, L.fw, L.fh, L.coarseWidth, L.coarseHeight, layer, 1, 0};
}

class RouteLayers : public ::testing::Test {
protected:
    void TearDown() override
    {
        Route_FreeLayers();
        Route_SetClock(nullptr);
        Landmark_SetScratchCapForTest(0, 0, 0);
        Features_FreeDefs();
    }
};

TEST_F(RouteLayers, SeventeenthKeyFlushesTheCache)
{
    KitWorld w(KitFlatMap(16, 16));
    for (int slope = 1; slope <= 16; ++slope) EXPECT_EQ(Route_GetLayer(w.get(), 8, 8, nullptr, slope, 1, 1), slope - 1);
    EXPECT_EQ(Route_GetLayer(w.get(), 8, 8, nullptr, 5, 1, 1), 4);  // cached keys stay where they are
    Landmark_Ensure(3);
    EXPECT_EQ(g_RouteLayers.layers[3].landmarkCount, 3);
    EXPECT_EQ(g_RouteLayers.count, 16);
    EXPECT_EQ(Route_GetLayer(w.get(), 8, 8, nullptr, 17, 1, 1), 0);
    EXPECT_EQ(g_RouteLayers.count, 1);
    EXPECT_EQ(g_RouteLayers.layers[0].slopeLimit, 17);
    EXPECT_EQ(g_RouteLayers.layers[0].landmarkCount, 0);
}

TEST_F(RouteLayers, PrebuildingStopsAtTwelveButACachedKeyStillUpdates)
{
    KitWorld w(KitFlatMap(16, 16));
    ASSERT_EQ(Occupancy_Init(w.get()), 1);
    for (int slope = 1; slope <= 12; ++slope) ASSERT_GE(Route_GetLayer(w.get(), 8, 8, nullptr, slope, 1, 1), 0);
    Route_PrebuildLayer(w.get(), nullptr, 40, 0, 0);
    EXPECT_EQ(g_RouteLayers.count, 12);
    const RouteLayer &L = g_RouteLayers.layers[3];
    EXPECT_EQ(L.clearance, nullptr);
    Route_PrebuildLayer(w.get(), nullptr, 4, 0, 0);
    ASSERT_NE(L.clearance, nullptr);
    EXPECT_NE(L.labels, nullptr);
    EXPECT_EQ(L.landmarkCount, 3);
    EXPECT_EQ(L.clearance[0], 16);
    Solid b(2, 2);
    YardMap y = b.At(0, 0, 1);
    Occupancy_StampYardMap(w.get(), &y, 1, nullptr, nullptr);
    Route_PrebuildLayer(w.get(), nullptr, 4, 0, 0);
    EXPECT_EQ(L.clearance[0], 0);
    EXPECT_EQ(L.clearanceStamp, w->occupancyChangeSequence);
    ExpectLayersFresh("prebuilt");
}

// Rows 4 and 6 are buildings: row 5 is free but only one cell high, so a
// 3 x 1 walker may not stand there once the clearance is known.
// A footprint wider than a layer can hold gets no layer, whether given or
// taken from the class for 0 x 0; the widest it can hold is built and used.
TEST_F(RouteLayers, FootprintsWiderThanALayerHoldsGetNone)
{
    KitWorld w(KitFlatMap(48, 48));
    ASSERT_EQ(Occupancy_Init(w.get()), 1);
    Solid b(2, 2);
    YardMap y = b.At(40, 40, 1);
    Occupancy_StampYardMap(w.get(), &y, 1, nullptr, nullptr);
    MoveClass giant{"giant", 40, 2, -10000, 10, 0, 5, 20, 10, 255, 10};
    MoveClass walker{"walker", 3, 2, -10000, 10, 0, 5, 20, 10, 255, 10};
    const int M = ROUTE_MAX_FOOTPRINT;
    struct Case {
        const char *name;
        const MoveClass *mc;
        int fw, fh;
        bool made;
        int wantFw, wantFh;
    };
    const Case cases[] = {
        {"the class's too wide footprint for 0 x 0", &giant, 0, 0, false, 0, 0},
        {"too wide given", nullptr, M + 1, 1, false, 0, 0},
        {"too deep given", nullptr, 1, M + 1, false, 0, 0},
        {"a given footprint overrides the class's", &giant, 2, 2, true, 2, 2},
        {"the class's footprint for 0 x 0", &walker, 0, 0, true, 3, 2},
        {"the widest a layer holds", nullptr, M, M, true, M, M},
    };
    for (const Case &c : cases) {
        const int before = g_RouteLayers.count;
        const int i = Route_PrebuildLayer(w.get(), c.mc, 12, c.fw, c.fh);
        if (!c.made) {
            EXPECT_EQ(i, -1) << c.name;
            EXPECT_EQ(g_RouteLayers.count, before) << c.name;
            continue;
        }
        ASSERT_GE(i, 0) << c.name;
        EXPECT_EQ(g_RouteLayers.layers[i].fw, c.wantFw) << c.name;
        EXPECT_EQ(g_RouteLayers.layers[i].fh, c.wantFh) << c.name;
        EXPECT_NE(g_RouteLayers.layers[i].labels, nullptr) << c.name;
    }
    EXPECT_EQ(Route_GetLayer(w.get(), 24, 24, nullptr, 12, M + 1, M + 1), -1);
    EXPECT_EQ(Route_PrebuildLayer(nullptr, &walker, 12, 1, 1), -1);
    ExpectLayersFresh("bounded footprints");
}

TEST_F(RouteLayers, LongFootprintNeedsASquareOfItsLongerSide)
{
    KitWorld w(KitFlatMap(16, 16));
    ASSERT_EQ(Occupancy_Init(w.get()), 1);
    Solid row(16, 1);
    YardMap a = row.At(0, 4, 1), b = row.At(0, 6, 2);
    Occupancy_StampYardMap(w.get(), &a, 1, nullptr, nullptr);
    Occupancy_StampYardMap(w.get(), &b, 1, nullptr, nullptr);
    const int i = Route_GetLayer(w.get(), 8, 8, nullptr, 12, 3, 1);
    ASSERT_EQ(i, 0);
    const RouteLayerView v = ViewOf(i);
    EXPECT_EQ(g_RouteLayers.layers[i].masks[2 * 8 + 3], 0xF);
    EXPECT_EQ(Route_CellMask(&v, 3, 2, 0), 0xF);  // no clearance yet: terrain only
    EXPECT_EQ(Route_CellMask(&v, 3, 2, 1), 0x3);  // placements 0 and 1 lie on row 5
    Route_UpdateClearance(i);
    EXPECT_EQ(g_RouteLayers.layers[i].clearance[5 * 16 + 6], 1);
    EXPECT_EQ(Route_CellMask(&v, 3, 2, 0), 0);
    EXPECT_EQ(Route_CellMask(&v, 3, 5, 0), 0xF);
    int fx = -1, fz = -1;
    EXPECT_EQ(Route_FirstPlacement(&v, 3, 2, 0, &fx, &fz), -1);
    EXPECT_EQ(Route_FirstPlacement(&v, 3, 5, 0, &fx, &fz), 0);
    EXPECT_EQ(fx, 6);
    EXPECT_EQ(fz, 11);
    // Without a layer the cell is read from the terrain.
    RouteLayerView none = v;
    none.layer = -1;
    EXPECT_EQ(Route_CellMask(&none, 3, 2, 1), 0x3);
    EXPECT_EQ(Route_CellMask(&v, 8, 0, 0), 0);  // outside the coarse grid
}

TEST_F(RouteLayers, BuildingsZeroTheirClearanceButGatesKeepIt)
{
    KitWorld w(KitFlatMap(16, 16));
    ASSERT_EQ(Occupancy_Init(w.get()), 1);
    EXPECT_EQ(Route_IsPassable(w.get(), nullptr, 0, 4, 4), 12);
    uint8_t *yard = YardMap_Parse("occo occo oooo oooo", 0, 4, 4);
    YardMap y{4, 4, 4, 4, yard, 0, 0, 1, 7, 2};
    Occupancy_StampYardMap(w.get(), &y, 1, nullptr, nullptr);
    EXPECT_EQ(Route_IsPassable(w.get(), nullptr, 0, 4, 4), 0);
    EXPECT_EQ(Route_IsPassable(w.get(), nullptr, 0, 5, 4), 2);  // a gate
    EXPECT_EQ(Route_IsPassable(w.get(), nullptr, 0, 3, 3), 1);
    EXPECT_EQ(Route_IsPassable(w.get(), nullptr, 0, 15, 3), 1);  // the last column: 1, never more
    EXPECT_EQ(Route_IsPassable(w.get(), nullptr, 0, 16, 3), 0);
    EXPECT_EQ(Route_IsPassable(w.get(), nullptr, 0, -1, 3), 0);
    ExpectLayersFresh("stamped");
    // Opening the yard: the gate cells are no building cells any more.
    y.open = 1;
    Occupancy_StampYardMap(w.get(), &y, 1, nullptr, nullptr);
    EXPECT_EQ(Route_IsPassable(w.get(), nullptr, 0, 5, 4), 2);
    ExpectLayersFresh("opened");
    Mem_Free(yard);
}

// After 65 stamps the ring cannot tell what changed: the clearance is
// rebuilt whole and still exact.
TEST_F(RouteLayers, ClearanceRebuildsWholeWhenTheRingOverflows)
{
    KitWorld w(KitFlatMap(32, 32));
    ASSERT_EQ(Occupancy_Init(w.get()), 1);
    Route_IsPassable(w.get(), nullptr, 0, 0, 0);
    const int stamp = g_RouteLayers.layers[0].clearanceStamp;
    Solid b(1, 1);
    for (int k = 0; k < 65; ++k) {
        YardMap y = b.At(k % 32, (k * 7) % 32, k);
        Occupancy_StampYardMap(w.get(), &y, 1, nullptr, nullptr);
    }
    EXPECT_EQ(Occupancy_ChangedSince(w.get(), stamp, nullptr, nullptr, nullptr, nullptr), 0);
    ExpectLayersFresh("after 65 stamps");
}

// Two open coarse cells that touch only at a corner are two regions; a point
// on a blocked cell takes the label of the nearest ring around it.
TEST_F(RouteLayers, CornerTouchingRegionsAndTheRingFallback)
{
    KitWorld w(KitFlatMap(16, 16));
    FlatOnly(w, {{2, 2, 3, 3}, {4, 4, 5, 5}});
    auto same = [&](int ax, int az, int bx, int bz) {
        return Route_SameRegion(w.get(), nullptr, 12, ax * 32 + 5, az * 32 + 5, bx * 32 + 5, bz * 32 + 5);
    };
    EXPECT_EQ(same(1, 1, 2, 2), 0);
    const RouteLayer &L = g_RouteLayers.layers[0];
    ASSERT_NE(L.labels, nullptr);
    EXPECT_EQ(L.labels[1 * 8 + 1], 1);
    EXPECT_EQ(L.labels[2 * 8 + 2], 2);
    EXPECT_EQ(L.labels[1 * 8 + 2], 0);
    EXPECT_EQ(same(0, 0, 1, 1), 1);  // ring 1 of (0, 0) holds (1, 1)
    EXPECT_EQ(same(0, 0, 2, 2), 0);
    EXPECT_EQ(same(4, 4, 2, 2), 1);  // ring 2 of (4, 4) holds (2, 2)
    EXPECT_EQ(same(4, 4, 1, 1), 0);
    EXPECT_EQ(Route_RegionNear(0, 0, 3), 1);  // ring 2, first in scan order
    EXPECT_EQ(same(7, 7, 1, 1), 1);  // no label near: undecided
    EXPECT_EQ(Route_SameRegion(w.get(), nullptr, 12, -1, 0, 40, 40), 1);
    EXPECT_EQ(Route_SameRegion(w.get(), nullptr, 12, 16 * 16, 0, 40, 40), 1);
    EXPECT_EQ(Route_SameRegion(nullptr, nullptr, 12, 40, 40, 80, 80), 1);
}

// Without a class and with slope limit 0: steeper than 12 is not walkable,
// steeper than 6 is not good ground (cost 3 where no placement's surroundings
// are all good).
TEST_F(RouteLayers, DefaultSlopeLimitsAreTwelveAndSix)
{
    struct Case {
        int rise;
        int walkable, cost;
    } cases[] = {{6, 1, 0}, {7, 1, 3}, {12, 1, 3}, {13, 0, 0}};  // no placement passable: 0
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rise);
        KitWorld w(KitFlatMap(16, 16));
        w.SetCorner(5, 5, (uint8_t)(40 + c.rise));
        const int i = Route_GetLayer(w.get(), 8, 8, nullptr, 0, 1, 1);
        ASSERT_EQ(i, 0);
        const RouteLayer &L = g_RouteLayers.layers[i];
        EXPECT_EQ(L.walkable[5 * 16 + 5], c.walkable);
        EXPECT_EQ(L.walkable[4 * 16 + 4], c.walkable);
        EXPECT_EQ(L.costs[2 * 8 + 2], c.cost);
        EXPECT_EQ(L.costs[0], 0);
        const RouteLayerView v = ViewOf(i);
        EXPECT_EQ(Route_CellCost(&v, 2, 2), c.cost);
        EXPECT_EQ(Route_CountBlockedCells(w.get(), nullptr, 0, 2, 2, 4, 4), c.walkable ? 0 : 4);
        EXPECT_EQ(Route_CountBlockedCells(w.get(), nullptr, 0, 2, 2, 15, 15), 3);  // off the map
        Route_FreeLayers();
    }
}

// A naval class stands only in water deep enough; a land class only where it
// is shallow; good water makes the cost.
TEST_F(RouteLayers, WaterBoundsOfTheClass)
{
    KitTrqDesc d = KitFlatMap(16, 16);
    d.seaLevel = 50;
    for (int z = 0; z < 16; ++z)
        for (int x = 8; x < 16; ++x) d.heights[z * 16 + x] = 20;  // depth 30 on the right half
    KitWorld w(d);
    MoveClass boat{}, tank{};
    std::strcpy(boat.Name, "boat");
    boat.MinWaterDepth = 15, boat.MaxWaterDepth = 10000, boat.BadMinWaterDepth = 15, boat.BadMaxWaterDepth = 10000;
    boat.MaxSlope = 255, boat.BadSlope = 255, boat.BadWaterSlope = 255;
    std::strcpy(tank.Name, "tank");
    tank.MinWaterDepth = -10000, tank.MaxWaterDepth = 10, tank.BadMinWaterDepth = 0, tank.BadMaxWaterDepth = 5;
    tank.MaxSlope = 255, tank.BadSlope = 20, tank.BadWaterSlope = 20;
    // The left half is 10 deep, the right 30, the shore cell between 20.
    EXPECT_EQ(Route_CountBlockedCells(w.get(), &boat, 0, 16, 1, 0, 3), 7);
    EXPECT_EQ(Route_CountBlockedCells(w.get(), &tank, 0, 16, 1, 0, 3), 9);
    EXPECT_EQ(Route_SameRegion(w.get(), &boat, 0, 10, 10, 400, 10), 1);
    ExpectLayersFresh("water");
}

TEST_F(RouteLayers, StatsCountBuildsAndSaturateMemory)
{
    KitWorld w(KitFlatMap(16, 16));
    static uint64_t ticks = 0;
    Route_SetClock([] { return ticks += 5; });
    RouteStats before{};
    Route_GetStats(&before);
    Route_PrebuildLayer(w.get(), nullptr, 12, 1, 1);
    RouteStats s{};
    Route_GetStats(&s);
    EXPECT_EQ(s.builds, before.builds + 4);  // the layer, landmarks, clearance, labels
    EXPECT_GT(s.buildTime, before.buildTime);
    // masks 64, walkable 256, clearance 256, costs 64, labels 128, four fields
    // 1024, the three landmark fields again side by side 768 and one more value 4
    EXPECT_EQ(s.layerBytes, 64u + 256 + 256 + 64 + 128 + 1024 + 768 + 4);
    EXPECT_EQ(s.poolBytes, 0u);
}

// ---- Landmarks ----

// A cell's links are the search's move rule for each neighbour, over every
// mask of the cell, the neighbour and the two side cells.
TEST_F(RouteLayers, LinksFollowTheMoveRule)
{
    for (int d = 0; d < 8; ++d) {
        const int dx = ROUTE_DIRECTIONS[d][0], dz = ROUTE_DIRECTIONS[d][1];
        for (int F = 0; F < 16; ++F)
            for (int J = 0; J < 16; ++J)
                for (int sx = 0; sx < (dx && dz ? 16 : 1); ++sx)
                    for (int sz = 0; sz < (dx && dz ? 16 : 1); ++sz) {
                        int m[3][3] = {};
                        m[1][1] = F;
                        m[1 + dz][1 + dx] = J;
                        if (dx && dz) m[1][1 + dx] = sx, m[1 + dz][1] = sz;
                        const bool want = F && J && (!(dx && dz) || (sx && sz)) &&
                                          Route_MoveAllowed(F, J, dx, dz, sx, sz);
                        ASSERT_EQ((Route_LinksFromMasks(m) >> d & 1) != 0, want)
                            << "direction " << d << " masks " << F << " " << J << " " << sx << " " << sz;
                    }
    }
}

// A step allowed from a cell to its neighbour is allowed back: the field
// reads a cell's links as the steps into it, the search as the steps out.
TEST_F(RouteLayers, LinksHoldBothWays)
{
    std::mt19937 rng(31);
    constexpr int kSide = 5;
    for (int round = 0; round < 4000; ++round) {
        int m[kSide][kSide];
        for (auto &row : m)
            for (int &v : row) v = rng() % 4 == 0 ? 0 : Route_UsableMask((int)(rng() % 16));
        auto links = [&](int x, int z) {
            int around[3][3];
            for (int dz = -1; dz <= 1; ++dz)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int ax = x + dx, az = z + dz;
                    around[1 + dz][1 + dx] = ax < 0 || az < 0 || ax >= kSide || az >= kSide ? 0 : m[az][ax];
                }
            return Route_LinksFromMasks(around);
        };
        for (int z = 1; z < kSide - 1; ++z)
            for (int x = 1; x < kSide - 1; ++x) {
                const int here = links(x, z);
                ASSERT_TRUE(here & ROUTE_LINKS_KNOWN);
                for (int d = 0; d < 8; ++d) {
                    const int dx = ROUTE_DIRECTIONS[d][0], dz = ROUTE_DIRECTIONS[d][1];
                    int back = 0;
                    while (ROUTE_DIRECTIONS[back][0] != -dx || ROUTE_DIRECTIONS[back][1] != -dz) ++back;
                    ASSERT_EQ(here >> d & 1, links(x + dx, z + dz) >> back & 1) << "round " << round << " direction " << d;
                    if (!m[z][x] || !m[z + dz][x + dx]) {
                        ASSERT_EQ(here >> d & 1, 0);
                    }
                }
            }
    }
}

// The links goal fields keep in the layer stay true to the ground through
// feature and building changes.
TEST_F(RouteLayers, KeptLinksFollowFeaturesAndBuildings)
{
    KitRouteWorld w(KitMapKind::Forest, 96, 2);
    GameWorld *world = w.get();
    RouteQuery q{};
    q.slopeLimit = 20;
    q.player = 1;
    q.footprintW = q.footprintH = 2;
    q.simplify = 1;
    std::mt19937 rng(8);
    Solid block(3, 3);
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 10; ++i) {
            Route r;
            Route_FindViaField(world, (int)(rng() % 1536), (int)(rng() % 1536), 700 + 40 * round, 760, &q, &r);
        }
        ASSERT_EQ(g_RouteLayers.count, 1);
        ASSERT_NE(g_RouteLayers.layers[0].links, nullptr);
        ExpectLayersFresh(("round " + std::to_string(round)).c_str());
        if (round % 2 == 0) {
            // Take away a few features where the fields walked.
            for (int k = 0; k < 5 && world->featureCount > 0; ++k)
                Features_Remove(world, (int)(rng() % (uint32_t)world->featureCount));
        } else {
            const YardMap y = block.At(20 + 10 * round, 40, 70 + round);
            Occupancy_StampYardMap(world, &y, 1, nullptr, nullptr);
        }
    }
}

TEST_F(RouteLayers, LandmarksOnASingleOpenCell)
{
    KitWorld w(KitFlatMap(16, 16));
    FlatOnly(w, {{6, 4, 7, 5}});
    const int i = Route_GetLayer(w.get(), 8, 8, nullptr, 12, 2, 2);
    ASSERT_EQ(Landmark_Ensure(i), 3);
    const RouteLayer &L = g_RouteLayers.layers[i];
    const int cell = 2 * 8 + 3;
    EXPECT_EQ(L.baseCell, cell);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(L.landmarkCells[k], cell);
        for (int c = 0; c < 64; ++c) EXPECT_EQ(L.landmarkFields[k][c], c == cell ? 0 : -1) << c;
    }
}

TEST_F(RouteLayers, LandmarksStayInTheBaseCellsArea)
{
    KitTrqDesc d = KitFlatMap(48, 16);
    // A wall of coarse cells 16 and 17: fine cells 32 to 35 too steep.
    for (int z = 0; z < 16; ++z)
        for (int x = 33; x <= 35; x += 2) d.heights[z * 48 + x] = 200;
    KitWorld w(d);
    const int i = Route_GetLayer(w.get(), 24, 8, nullptr, 12, 1, 1);
    ASSERT_EQ(Landmark_Ensure(i), 3);
    const RouteLayer &L = g_RouteLayers.layers[i];
    for (int k = 0; k < 3; ++k) {
        EXPECT_LT(L.landmarkCells[k] % 24, 16);
        for (int z = 0; z < 8; ++z)
            for (int x = 18; x < 24; ++x) EXPECT_EQ(L.landmarkFields[k][z * 24 + x], -1);
    }
    // The far corner of the area is the first landmark; distances are exact.
    EXPECT_EQ(L.landmarkFields[0][L.landmarkCells[0]], 0);
    EXPECT_EQ(L.baseField[L.baseCell], 0);
    ExpectLayersFresh("two areas");
}

struct LandmarkMap : RouteLayers {
    void Make(int side)
    {
        world_ = std::make_unique<KitWorld>(KitFlatMap(side, side));
        FeatureDef tree = KitDef("tree");
        tree.blocking = 1;
        tree_ = KitAddFeatureDef(tree);
        layer_ = Route_GetLayer(world_->get(), side / 2, side / 2, nullptr, 12, 2, 2);
        ASSERT_EQ(Landmark_Ensure(layer_), 3);
    }
    // A tree at the corner fine cell of a coarse cell empties it for 2 x 2.
    int Plant(int cx, int cz) { return Features_Place(world_->get(), tree_, 2 * cx, 2 * cz, 0, 0, 0, -1, 0); }
    const RouteLayer &L() const { return g_RouteLayers.layers[layer_]; }
    std::unique_ptr<KitWorld> world_;
    int tree_ = -1, layer_ = -1;
};

TEST_F(LandmarkMap, CloseThenReopenRunsNoRepair)
{
    Make(32);
    static uint64_t reads = 0;
    Route_SetClock([] { return ++reads; });
    const std::vector<int32_t> before(L().landmarkFields[0], L().landmarkFields[0] + 256);
    const int t = Plant(5, 5);
    ASSERT_GE(t, 0);
    ASSERT_EQ(Features_Remove(world_->get(), t), 0);
    EXPECT_EQ(L().changeCount, 2);
    const uint64_t readsBefore = reads;
    EXPECT_EQ(Landmark_Ensure(layer_), 3);
    EXPECT_EQ(reads, readsBefore);  // no repair ran
    EXPECT_EQ(L().changeCount, 0);
    EXPECT_EQ(std::vector<int32_t>(L().landmarkFields[0], L().landmarkFields[0] + 256), before);
    Plant(0, 15);
    EXPECT_EQ(Landmark_Ensure(layer_), 3);
    EXPECT_GT(reads, readsBefore);
    ExpectLayersFresh("closed a corner");
}

TEST_F(LandmarkMap, AnOverlongChangeListDropsTheLandmarks)
{
    Make(64);  // 32 x 32 coarse cells: at most 256 listed changes
    for (int k = 0; k < 128; ++k) {
        const int t = Plant(10, 10);
        ASSERT_GE(t, 0);
        Features_Remove(world_->get(), t);
    }
    EXPECT_EQ(L().changeCount, 256);
    EXPECT_EQ(L().landmarksRequested, 1);
    Plant(10, 10);
    EXPECT_EQ(L().landmarksRequested, 0);
    EXPECT_EQ(L().passCopy, nullptr);
    EXPECT_EQ(L().landmarkCount, 0);
    ExpectLayersFresh("dropped and built anew");
    EXPECT_EQ(L().landmarkCount, 3);
}

// The scratch arrays overflowing: a repair that cannot finish builds its
// field again, a build that cannot finish leaves the layer without landmarks.
TEST_F(LandmarkMap, ScratchOverflowsRebuildOrDrop)
{
    Make(64);
    Landmark_SetScratchCapForTest(0, 0, 12);  // the work stack
    ASSERT_GE(Plant(16, 16), 0);
    ASSERT_GE(Plant(17, 16), 0);
    ExpectLayersFresh("stack overflow");
    Landmark_SetScratchCapForTest(0, 3, 0);  // the heap
    Features_Remove(world_->get(), 1);
    ExpectLayersFresh("heap overflow, opened");
    ASSERT_GE(Plant(12, 18), 0);
    ExpectLayersFresh("heap overflow, closed");
    Landmark_SetScratchCapForTest(20, 0, 0);  // the node pool: the repair's rebuild fails too
    Features_Remove(world_->get(), 0);
    EXPECT_EQ(Landmark_Ensure(layer_), 0);  // the repair drops them, the build at once fails
    EXPECT_EQ(L().landmarksRequested, 1);
    EXPECT_EQ(L().baseField, nullptr);
    Landmark_SetScratchCapForTest(0, 0, 0);
    EXPECT_EQ(Landmark_Ensure(layer_), 0);  // no second attempt while the layer lives
}

TEST(Landmarks, FieldsPickAndCentre)
{
    // 3 x 3 open but the middle; costs 3 on the right column.
    const uint8_t pass[9] = {1, 1, 1, 1, 0, 1, 1, 1, 1};
    const uint8_t costs[9] = {0, 0, 3, 0, 0, 3, 0, 0, 3};
    int32_t field[9];
    EXPECT_EQ(Landmark_BuildField(pass, costs, 3, 3, 0, field), 8);
    const int32_t expected[9] = {0, 10, 23, 10, -1, 39, 20, 30, 43};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(field[i], expected[i]) << i;
    int32_t *fields[1] = {field};
    EXPECT_EQ(Landmark_PickFarthest(pass, 9, fields, 1), 8);
    EXPECT_EQ(Landmark_CentreCell(pass, 3, 3), 1);  // ties: the lowest index
    const uint8_t none[4] = {0, 0, 0, 0};
    EXPECT_EQ(Landmark_CentreCell(none, 2, 2), -1);
    EXPECT_EQ(Landmark_PickFarthest(none, 4, fields, 1), -1);
    Landmark_FreeScratch();
}

// ---- The whole: random changes on a generated map ----

struct Scenario {
    std::vector<uint64_t> hashes;
};

uint64_t HashLayers()
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void *p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ ((const uint8_t *)p)[i]) * 1099511628211ull;
    };
    for (int i = 0; i < g_RouteLayers.count; ++i) {
        const RouteLayer &L = g_RouteLayers.layers[i];
        const size_t coarse = (size_t)L.coarseWidth * L.coarseHeight, fine = (size_t)L.fineWidth * L.fineHeight;
        mix(L.masks, coarse);
        if (L.clearance) mix(L.clearance, fine);
        for (int k = 0; k < L.landmarkCount; ++k) mix(L.landmarkFields[k], coarse * 4);
        mix(L.landmarkCells, sizeof L.landmarkCells);
    }
    return h;
}

// Steps of building stamps, erases, yard toggles and feature placements and
// removals (every 25th a burst longer than the change ring) on a 256 x 256
// generated map with five keys; after each step every layer equals a fresh
// build when verify is set. The hash of the layers after each step is kept.
void RunScenario(uint32_t seed, int steps, bool verify, Scenario &out)
{
    KitRouteWorld w(KitMapKind::Islands, 256, seed);
    GameWorld *world = w.get();
    MoveClassTable &t = world->moveClasses;
    t.count = 3;
    MoveClass &tank = t.classes[0], &kbot = t.classes[1], &boat = t.classes[2];
    tank = {"tank", 1, 1, -10000, 10, 0, 5, 20, 10, 255, 10};
    kbot = {"kbot", 3, 3, -10000, 25, 0, 25, 30, 15, 255, 15};
    boat = {"boat", 3, 3, 15, 10000, 15, 10000, 255, 127, 255, 127};
    Route_PrebuildLayer(world, &tank, 0, 0, 0);
    Route_PrebuildLayer(world, &tank, 0, 3, 3);
    Route_PrebuildLayer(world, &kbot, 0, 0, 0);
    Route_PrebuildLayer(world, &kbot, 0, 1, 1);
    Route_PrebuildLayer(world, &boat, 0, 0, 0);
    ASSERT_EQ(g_RouteLayers.count, 5);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(g_RouteLayers.layers[i].landmarkCount, 3) << i;

    const int treeDef = Features_FindDef("kit_tree"), rockDef = Features_FindDef("kit_rock");
    static const char *kYards[] = {"o", "occo occo oooo oooo", "oOOo oOOo oooo oooo", "oc co"};
    std::vector<uint8_t *> yards;
    for (const char *y : kYards) yards.push_back(YardMap_Parse(y, 0, 4, 4));
    struct Building {
        YardMap yard;
        bool stamped;
    };
    std::vector<Building> buildings;
    std::mt19937 rng(seed);
    auto randomChange = [&]() {
        const int op = (int)(rng() % 6);
        if (op <= 1 || buildings.empty()) {
            const int kind = (int)(rng() % 4);
            const int rot = (int)(rng() % 4);
            YardMap y{(int)(rng() % 260) - 2, (int)(rng() % 260) - 2, 4, 4, yards[kind], rot, 0, kind == 1 || kind == 3,
                      (int)buildings.size(), (int)(rng() % 3)};
            Occupancy_StampYardMap(world, &y, 1, nullptr, nullptr);
            buildings.push_back({y, true});
        } else if (op == 2) {
            Building &b = buildings[rng() % buildings.size()];
            Occupancy_StampYardMap(world, &b.yard, b.stamped ? 0 : 1, nullptr, nullptr);
            b.stamped = !b.stamped;
        } else if (op == 3) {
            Building &b = buildings[rng() % buildings.size()];
            b.yard.open = !b.yard.open;
            if (b.stamped) Occupancy_StampYardMap(world, &b.yard, 1, nullptr, nullptr);
        } else if (op == 4) {
            const int def = rng() % 3 == 0 ? rockDef : treeDef;
            Features_Place(world, def, (int)(rng() % 256), (int)(rng() % 256), 0, 0, 0, -1, 0);
        } else if (world->featureCount > 0) {
            Features_Remove(world, (int)(rng() % world->featureCount));
        }
    };
    for (int step = 0; step < steps; ++step) {
        const int burst = step % 25 == 24 ? 70 : 1;
        for (int k = 0; k < burst; ++k) randomChange();
        if (verify) {
            const std::string where = "step " + std::to_string(step);
            ExpectLayersFresh(where.c_str());
            if (::testing::Test::HasFatalFailure()) break;
        } else {
            for (int i = 0; i < g_RouteLayers.count; ++i) {
                Route_UpdateClearance(i);
                Landmark_Ensure(i);
            }
        }
        out.hashes.push_back(HashLayers());
    }
    for (uint8_t *y : yards) Mem_Free(y);
    Route_FreeLayers();
}

// 500 steps in all, in ten runs of 50 that ctest can run side by side; the
// sanitizer suite takes the first 10 steps of each run.
class RandomChanges : public RouteLayers, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RandomChanges, KeepEveryLayerEqualToAFreshBuild)
{
    Scenario s;
    RunScenario(GetParam(), Qv_ProofLength(10, 50), true, s);
}

INSTANTIATE_TEST_SUITE_P(RouteLayers, RandomChanges, ::testing::Range(1u, 11u));

TEST_F(RouteLayers, RandomChangesGiveTheSameLayersTwice)
{
    Scenario first, second;
    RunScenario(6, 100, false, first);
    RunScenario(6, 100, false, second);
    ASSERT_EQ(first.hashes.size(), 100u);
    EXPECT_EQ(first.hashes, second.hashes);
}

}  // namespace
