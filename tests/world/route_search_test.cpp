#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/mem.h"
#include "support/kit_route_world.h"
#include "support/route_fixture.h"
#include "support/kit_world.h"
#include "support/route_oracle.h"
#include "world/features.h"
#include "world/occupancy.h"
#include "world/route_fields.h"
#include "world/route_layers.h"
#include "world/route_memo.h"
#include "world/route_search.h"
#include "world/trq.h"

namespace {

RouteQuery Query(int fw, int fh = 0, const MoveClass *mc = nullptr)
{
    RouteQuery q{};
    q.moveClass = mc;
    q.slopeLimit = 20;
    q.player = 1;
    q.footprintW = fw;
    q.footprintH = fh > 0 ? fh : fw;
    q.simplify = 1;
    return q;
}

// A map drawn as rows of fine cells: '#' a void cell, anything else ground.
// Rows shorter than the map and rows beyond the picture are filled with fill.
KitTrqDesc Picture(uint32_t w, uint32_t h, const std::vector<std::string> &rows, char fill = '.')
{
    KitTrqDesc d = KitFlatMap(w, h);
    d.featureLayer.assign((size_t)w * h, 0xFFFF);
    for (uint32_t z = 0; z < h; ++z)
        for (uint32_t x = 0; x < w; ++x) {
            const char c = z < rows.size() && x < rows[z].size() ? rows[z][x] : fill;
            if (c == '#') d.featureLayer[(size_t)z * w + x] = TRQ_FEATURE_VOID;
        }
    return d;
}

// Ground only inside the listed fine-cell rectangles (inclusive).
KitTrqDesc Rooms(uint32_t w, uint32_t h, std::initializer_list<std::array<int, 4>> rects)
{
    std::vector<std::string> rows(h, std::string(w, '#'));
    for (const auto &r : rects)
        for (int z = r[1]; z <= r[3]; ++z)
            for (int x = r[0]; x <= r[2]; ++x) rows[z][x] = '.';
    return Picture(w, h, rows);
}

// A parked unit (slot object) on the fine cells.
void Park(GameWorld *w, int object, int x, int z, int sw = 1, int sh = 1)
{
    Occupancy_Move(w, object, 2, 0, 0, 0, x, z, sw, sh);
    Occupancy_SetParked(w, object, x, z, sw, sh, 1);
}

void Stamp(GameWorld *w, int x, int z, int sw, int sh, int object = 100)
{
    uint8_t *bytes = YardMap_Parse("o", 0, sw, sh);
    YardMap y{x, z, sw, sh, bytes, 0, 0, 0, object, 2};
    Occupancy_StampYardMap(w, &y, 1, nullptr, nullptr);
    Mem_Free(bytes);
}

struct Outcome {
    int answer = 0;
    Route route{};
    RouteSearchInfo info{};
    int nodes = 0;
};

// Runs one search and checks it against the oracle: the optimum cost, the
// answer for an unreachable goal, the straight-line tests between waypoints,
// and the node count. Failures carry the label.
Outcome Checked(GameWorld *world, int sx, int sz, int gx, int gz, const RouteQuery &q, const std::string &label)
{
    Outcome o;
    RouteStats before{};
    Route_GetStats(&before);
    o.answer = Route_Find(world, sx, sz, gx, gz, &q, &o.route);
    Route_GetLastSearchInfo(&o.info);
    o.nodes = Route_GetLastSearchNodes();
    RouteStats after{};
    Route_GetStats(&after);
    EXPECT_EQ(after.searches, before.searches + 1) << label;
    EXPECT_EQ(o.nodes, o.info.expanded + o.info.localExpanded) << label;
    EXPECT_EQ(o.answer, o.route.count) << label;
    EXPECT_LE(o.info.expanded, ROUTE_SEARCH_LIMIT) << label;

    RouteSearchContext ctx;
    Route_InitSearchContext(&ctx, world, &q);
    if (o.info.goalCell >= 0) {
        const int W = ctx.coarseWidth;
        const int asked = std::clamp(std::max(gz, 0) / 32, 0, ctx.coarseHeight - 1) * W +
                          std::clamp(std::max(gx, 0) / 32, 0, W - 1);
        RouteOracle oracle(ctx, false, o.info.goalCell, q.goalMayBeOccupied && asked == o.info.goalCell);
        std::vector<std::pair<int, int>> seeds;
        int escape = -1;
        if (o.info.fineStart) {
            for (int i = 0; i < Route_LocalEntryCount(); ++i) {
                const LocalEntry &e = Route_LocalEntries()[i];
                seeds.push_back({e.cell, oracle.cost[e.cell] + e.cost});
            }
        } else {
            seeds.push_back({o.info.startCell, 0});
            escape = o.info.startCell;
        }
        const std::vector<int> dist = oracle.Run(seeds, escape);
        const int best = dist[o.info.goalCell];
        if (o.info.found) {
            EXPECT_EQ(o.info.cost, best) << label << ": the route is not the cheapest";
        }
        if (best == RouteOracle::kNone) {
            EXPECT_TRUE(o.answer == 0 || o.info.limitReached) << label << ": a route to an unreachable goal";
            EXPECT_FALSE(o.info.found) << label;
        } else if (!o.info.limitReached && (o.info.fineStart == 0 || Route_LocalEntryCount() > 0)) {
            EXPECT_TRUE(o.info.found) << label << ": a reachable goal was not found";
        }
    }
    if (o.answer > 0) {
        EXPECT_TRUE(Route_StraightMoveOk(&ctx, sx, sz, o.route.x[0], o.route.z[0])) << label;
        for (int i = 1; i < o.answer; ++i) {
            const int ax = o.route.x[i - 1], az = o.route.z[i - 1], bx = o.route.x[i], bz = o.route.z[i];
            // Points of a fine prefix may stand where the footprint does not fit.
            if (!Route_FineLineClear(&ctx, ax, az, ax, az) || !Route_FineLineClear(&ctx, bx, bz, bx, bz)) continue;
            EXPECT_TRUE(Route_FineLineClear(&ctx, ax, az, bx, bz))
                << label << ": waypoints " << i - 1 << " and " << i << " (" << ax << ", " << az << ") - (" << bx
                << ", " << bz << ")";
        }
    }
    return o;
}

std::vector<int> LastPath()
{
    std::vector<int32_t> cells(70000);
    const int n = Route_GetLastSearchPath(cells.data(), (int)cells.size());
    return std::vector<int>(cells.begin(), cells.begin() + std::max(n, 0));
}

class RouteSearch : public RouteFixture {};

// ---- The scenario table ----

struct Scenario {
    const char *name;
    std::function<KitTrqDesc()> map;
    std::function<void(KitWorld &)> setup;  // may be empty
    int fw, fh;
    int sx, sz, gx, gz;
    int goalMayBeOccupied;
    // Expectations, -1: not checked.
    int routed;        // 1: a route, 0: none
    int found, limitReached, fineStart, restarted, retried;
    int waypoints;
    std::function<void(KitWorld &, const Outcome &)> check;  // may be empty
};

MoveClass g_Wader = {"wader", 1, 1, -10000, 5, 0, 5, 255, 255, 255, 255};

const Scenario kScenarios[] = {
    {"same cell: one waypoint, the cell's first free placement", [] { return KitFlatMap(32, 32); }, {}, 2, 2, 72,
     84, 90, 90, 0, 1, 1, 0, 0, 0, 0, 1,
     [](KitWorld &, const Outcome &o) {
         EXPECT_EQ(o.route.x[0], 80);
         EXPECT_EQ(o.route.z[0], 80);
         EXPECT_EQ(o.route.startX, 80);
     }},
    {"goal inside a building moves to the nearest ring cell", [] { return KitFlatMap(32, 32); },
     [](KitWorld &w) { Stamp(w.get(), 10, 10, 6, 6); }, 2, 2, 40, 40, 208, 208, 0, 1, 1, 0, 0, 0, 0, -1,
     [](KitWorld &, const Outcome &o) { EXPECT_EQ(o.info.goalCell, 4 * 16 + 6); }},
    {"goal more than 16 rings from any usable cell", [] { return Rooms(80, 80, {{0, 0, 7, 7}}); }, {}, 1, 1, 40, 40,
     1270, 1270, 0, 0, 0, 0, 0, 0, 0, 0, [](KitWorld &, const Outcome &o) { EXPECT_EQ(o.info.goalCell, -1); }},
    {"island out of reach below the limit: no partial route",
     [] { return Rooms(32, 32, {{0, 0, 14, 31}, {18, 0, 31, 31}}); }, {}, 1, 1, 40, 40, 460, 460, 0, 0, 0, 0, 0, 0, 0,
     0, {}},
    {"island out of reach beyond the limit: toward the closest expanded cell",
     [] { return Rooms(256, 256, {{0, 0, 255, 199}, {0, 212, 255, 255}}); }, {}, 1, 1, 2048, 40, 2048, 3900, 0, 1, 0,
     1, 0, 0, 0, -1,
     [](KitWorld &, const Outcome &o) {
         EXPECT_NE(o.info.target, o.info.goalCell);
         EXPECT_EQ(o.info.expanded, ROUTE_SEARCH_LIMIT);
     }},
    {"start crowded by parked units leaves in escape mode", [] { return KitFlatMap(32, 32); },
     [](KitWorld &w) { Park(w.get(), 9, 4, 4); }, 2, 2, 80, 80, 400, 400, 0, 1, 1, 0, 0, 0, 0, -1,
     [](KitWorld &, const Outcome &o) { EXPECT_FALSE(o.info.fineStart); }},
    {"terrain pocket restarts from the fine start",
     [] {
         return Rooms(64, 64, {{8, 0, 11, 4}, {10, 5, 11, 6}, {9, 6, 10, 7}, {12, 5, 23, 6}, {24, 0, 63, 63}});
     },
     {}, 2, 2, 144, 32, 640, 480, 0, 1, 1, 0, 1, 1, 0, -1,
     [](KitWorld &, const Outcome &o) { EXPECT_EQ(o.route.startX, 144); }},
    {"31 cells apart (octile 310): no landmarks", [] { return KitFlatMap(80, 16); }, {}, 1, 1, 16, 16, 31 * 32 + 16,
     16, 0, 1, 1, 0, 0, 0, 0, 1,
     [](KitWorld &, const Outcome &) { EXPECT_EQ(g_RouteLayers.layers[0].landmarksRequested, 0); }},
    {"32 cells apart (octile 320): landmarks", [] { return KitFlatMap(80, 16); }, {}, 1, 1, 16, 16, 32 * 32 + 16, 16,
     0, 1, 1, 0, 0, 0, 0, 1,
     [](KitWorld &, const Outcome &) {
         EXPECT_EQ(g_RouteLayers.layers[0].landmarksRequested, 1);
         EXPECT_EQ(g_RouteLayers.layers[0].landmarkCount, 3);
     }},
    {"equal-cost ties go to the lower cell index", [] { return KitFlatMap(32, 32); }, {}, 2, 2, 48, 48, 112, 80, 0, 1,
     1, 0, 0, 0, 0, -1,
     [](KitWorld &, const Outcome &) { EXPECT_EQ(LastPath(), (std::vector<int>{1 * 16 + 1, 1 * 16 + 2, 2 * 16 + 3})); }},
    {"a straight chain of ten cells keeps only its last point", [] { return KitFlatMap(32, 32); }, {}, 2, 2, 48, 176,
     368, 176, 0, 1, 1, 0, 0, 0, 0, 1,
     [](KitWorld &, const Outcome &o) {
         // The goal cell is entered on its placement 1.
         EXPECT_EQ(o.route.x[0], 352);
         EXPECT_EQ(o.route.z[0], 176);
     }},
    {"a first waypoint out of straight reach retries from the fine start",
     [] {
         KitTrqDesc d = KitFlatMap(32, 32);
         std::fill(d.heights.begin(), d.heights.end(), 60);
         d.seaLevel = 50;
         return d;
     },
     [](KitWorld &w) {
         w->moveClasses.count = 1;
         w->moveClasses.classes[0] = g_Wader;
         w.SetCorner(9, 9, 0);  // the centre of coarse cell (4, 4): deep water around one corner
     },
     1, 1, 136, 136, 300, 300, 0, 1, 1, 0, 1, 0, 1, -1, {}},
    {"a goal that may be occupied is entered although a unit stands on it", [] { return KitFlatMap(32, 32); },
     [](KitWorld &w) { Park(w.get(), 9, 16, 16, 2, 2); }, 2, 2, 48, 48, 272, 272, 1, 1, 1, 0, 0, 0, 0, -1,
     [](KitWorld &, const Outcome &o) { EXPECT_EQ(o.info.goalCell, 8 * 16 + 8); }},
    {"a goal held by a unit snaps aside unless it may be occupied", [] { return KitFlatMap(32, 32); },
     [](KitWorld &w) { Park(w.get(), 9, 16, 16, 2, 2); }, 2, 2, 48, 48, 272, 272, 0, 1, 1, 0, 0, 0, 0, -1,
     [](KitWorld &, const Outcome &o) { EXPECT_NE(o.info.goalCell, 8 * 16 + 8); }},
    {"a grid narrower than a big walker's object check reads nothing past it", [] { return KitFlatMap(6, 6); }, {},
     3, 3, 24, 24, 72, 72, 0, -1, -1, -1, -1, -1, -1, -1, {}},
};

TEST_F(RouteSearch, ScenarioTable)
{
    for (const Scenario &s : kScenarios) {
        SCOPED_TRACE(s.name);
        KitWorld w(s.map());
        ASSERT_TRUE(w.ok());
        Occupancy_Init(w.get());
        if (s.setup) s.setup(w);
        RouteQuery q = Query(s.fw, s.fh);
        q.goalMayBeOccupied = s.goalMayBeOccupied;
        if (w->moveClasses.count > 0) q.moveClass = &w->moveClasses.classes[0];
        const Outcome o = Checked(w.get(), s.sx, s.sz, s.gx, s.gz, q, s.name);
        if (s.routed >= 0) {
            EXPECT_EQ(o.answer > 0, s.routed == 1);
        }
        if (s.found >= 0) {
            EXPECT_EQ(o.info.found, s.found);
        }
        if (s.limitReached >= 0) {
            EXPECT_EQ(o.info.limitReached, s.limitReached);
        }
        if (s.fineStart >= 0) {
            EXPECT_EQ(o.info.fineStart, s.fineStart);
        }
        if (s.restarted >= 0) {
            EXPECT_EQ(o.info.restarted, s.restarted);
        }
        if (s.retried >= 0) {
            EXPECT_EQ(o.info.retried, s.retried);
        }
        if (s.waypoints >= 0) {
            EXPECT_EQ(o.answer, s.waypoints);
        }
        if (s.check) s.check(w, o);
        Route_FreeLayers();
    }
}

// A staircase of coarse cells turns at every step: the route is cut at 96.
TEST_F(RouteSearch, LongChainIsCutAt96Waypoints)
{
    std::vector<std::string> rows(128, std::string(128, '#'));
    auto open = [&](int cx, int cz) {
        for (int z = 2 * cz; z < 2 * cz + 2; ++z)
            for (int x = 2 * cx; x < 2 * cx + 2; ++x) rows[z][x] = '.';
    };
    for (int k = 0; k < 62; ++k) {
        open(k, k);
        open(k + 1, k);
    }
    KitWorld w(Picture(128, 128, rows));
    Occupancy_Init(w.get());
    const Outcome o = Checked(w.get(), 8, 8, 62 * 32 + 8, 61 * 32 + 8, Query(1), "staircase");
    ASSERT_TRUE(o.info.found);
    EXPECT_EQ(o.answer, ROUTE_MAX_WAYPOINTS);
    EXPECT_LT(o.route.x[95], 40 * 32) << "the cut route ends short of the goal";
}

// ---- Start connection and straight moves ----

TEST_F(RouteSearch, OverlapNeverGrowsOnAStraightMove)
{
    // Void cells at fine (10, 10) and (11, 10): a 2 x 2 footprint centred on
    // (11, 11) covers both.
    std::vector<std::string> rows(32, std::string(32, '.'));
    rows[10][10] = rows[10][11] = rows[12][13] = '#';
    KitWorld w(Picture(32, 32, rows));
    RouteQuery q = Query(2);
    RouteSearchContext ctx;
    ASSERT_GE(Route_InitSearchContext(&ctx, w.get(), &q), 0);
    EXPECT_EQ(Route_FootprintOverlap(&ctx, 11, 11), 2);
    EXPECT_EQ(Route_FootprintOverlap(&ctx, 11, 12), 0);
    EXPECT_EQ(Route_FootprintOverlap(&ctx, 12, 11), 1);
    // 16 v + 8 (fw mod 2) is the point of centre cell v.
    EXPECT_TRUE(Route_StraightMoveOk(&ctx, 176, 176, 176, 192));   // 2 -> 0
    EXPECT_TRUE(Route_StraightMoveOk(&ctx, 176, 176, 192, 176));   // 2 -> 1
    EXPECT_FALSE(Route_StraightMoveOk(&ctx, 176, 192, 176, 176));  // 0 -> 2
    // Diagonal from centre (12, 13) to (13, 14): both clear, but the side
    // position (13, 13) covers the void at (13, 12).
    EXPECT_EQ(Route_FootprintOverlap(&ctx, 12, 13), 0);
    EXPECT_EQ(Route_FootprintOverlap(&ctx, 13, 14), 0);
    EXPECT_EQ(Route_FootprintOverlap(&ctx, 13, 13), 1);
    EXPECT_FALSE(Route_StraightMoveOk(&ctx, 192, 208, 208, 224)) << "a side cell more blocked than the start";
    EXPECT_TRUE(Route_StraightMoveOk(&ctx, 192, 272, 208, 288));
    // The fine line from a point to itself asks whether the footprint fits there.
    EXPECT_FALSE(Route_FineLineClear(&ctx, 176, 176, 176, 176));
    EXPECT_TRUE(Route_FineLineClear(&ctx, 176, 192, 176, 192));
}

TEST_F(RouteSearch, FineStartEntriesAreOnePerCellAndCheapest)
{
    KitWorld w(KitFlatMap(64, 64));
    Occupancy_Init(w.get());
    RouteQuery q = Query(2);
    RouteSearchContext ctx;
    ASSERT_GE(Route_InitSearchContext(&ctx, w.get(), &q), 0);
    ctx.pool = Route_PrepareSearchPool((int64_t)ctx.coarseWidth * ctx.coarseHeight);
    // Between placements: half a fine cell off in x.
    const int n = Route_LocalSearch(&ctx, 500, 500, nullptr);
    ASSERT_GT(n, 0);
    std::vector<int> seen;
    for (int i = 0; i < n; ++i) {
        const LocalEntry &e = Route_LocalEntries()[i];
        EXPECT_EQ(std::count(seen.begin(), seen.end(), e.cell), 0) << "cell " << e.cell << " entered twice";
        seen.push_back(e.cell);
        EXPECT_GT(e.cost, 0);
        EXPECT_LT(e.cost, 500) << "every cell is usable: no 500 surcharge";
    }
    // The first entry is the cheapest one popped.
    for (int i = 1; i < n; ++i) EXPECT_LE(Route_LocalEntries()[0].cost, Route_LocalEntries()[i].cost);
}

TEST_F(RouteSearch, FineStartPaysForCellsTheCoarseSearchCannotUse)
{
    // A 3 x 1 footprint needs a free square of 3: in a corridor two cells
    // high it fits by its overlap but no coarse cell offers it a placement.
    KitWorld w(Rooms(64, 32, {{0, 0, 15, 31}, {16, 14, 40, 15}, {41, 0, 63, 31}}));
    Occupancy_Init(w.get());
    RouteQuery q = Query(3, 1);
    RouteSearchContext ctx;
    ASSERT_GE(Route_InitSearchContext(&ctx, w.get(), &q), 0);
    ctx.pool = Route_PrepareSearchPool((int64_t)ctx.coarseWidth * ctx.coarseHeight);
    // Centre fine cell (28, 14): deep inside the corridor.
    const int n = Route_LocalSearch(&ctx, 16 * 28 + 8, 16 * 14, nullptr);
    ASSERT_GT(n, 0);
    int cheapest = INT32_MAX;
    for (int i = 0; i < n; ++i) cheapest = std::min(cheapest, Route_LocalEntries()[i].cost);
    // Eleven steps west reach the first placement of the open room at
    // x 15 (centre 16): the first (own cell 14) costs 5, the others 505.
    // Twelve steps through cells without a usable placement (505 each) and
    // two inside the room's cell (7, 7) (5 each) to its placement 3; the
    // east room is as far and lies behind, in window order.
    EXPECT_EQ(cheapest, 12 * 505 + 2 * 5);
    EXPECT_EQ(Route_LocalEntries()[0].cost, cheapest);
    EXPECT_EQ(Route_LocalEntries()[0].cell, 7 * 32 + 7);
    EXPECT_EQ(Route_LocalEntries()[0].placement, 3);
}

TEST_F(RouteSearch, FineStartStopsAfter4096ExpansionsWithoutEntries)
{
    KitWorld w(KitFlatMap(300, 300));
    Occupancy_Init(w.get());
    // Every 2 x 2 footprint covers one cell with both coordinates even.
    for (int z = 0; z < 300; z += 2)
        for (int x = 0; x < 300; x += 2)
            w->occupancyCells[(size_t)z * w->occupancyWidth + x] = {7, 2, OCCUPANCY_UNIT | OCCUPANCY_PARKED};
    Occupancy_RebuildObjectBits(w.get());
    RouteQuery q = Query(2);
    RouteSearchContext ctx;
    ASSERT_GE(Route_InitSearchContext(&ctx, w.get(), &q), 0);
    ctx.pool = Route_PrepareSearchPool((int64_t)ctx.coarseWidth * ctx.coarseHeight);
    EXPECT_EQ(Route_LocalSearch(&ctx, 2400, 2400, nullptr), 0);
    EXPECT_EQ(Route_LocalExpansions(), ROUTE_LOCAL_MAX_EXPANSIONS);
}

// ---- Waypoint assembly ----

TEST_F(RouteSearch, TransitionsPreferTheCurrentPlacement)
{
    KitWorld w(KitFlatMap(32, 32));
    RouteQuery q = Query(1);
    RouteSearchContext ctx;
    ASSERT_GE(Route_InitSearchContext(&ctx, w.get(), &q), 0);
    int exit = -1, entry = -1;
    ASSERT_TRUE(Route_FindTransition(&ctx, 4, 4, 1, 0, 2, &exit, &entry));
    EXPECT_EQ(exit, 2);
    EXPECT_EQ(entry, 3);
    ASSERT_TRUE(Route_FindTransition(&ctx, 4, 4, 1, 0, 3, &exit, &entry));
    EXPECT_EQ(exit, 0) << "no valid pair leaves by 3: the first valid one";
    ASSERT_TRUE(Route_FindTransition(&ctx, 4, 4, -1, 1, -1, &exit, &entry));
    EXPECT_EQ(exit, 1);
    EXPECT_EQ(entry, 2);
}

TEST_F(RouteSearch, ShiftBetweenOppositeCornersGoesThroughTheHeldSide)
{
    // fw = 1: placements are the four fine cells of a coarse cell. Coarse
    // cell (4, 4) holds 0, 1 and 3 (fine (9, 8) is void), so a shift from 3
    // to 0 goes through 1; its neighbour (5, 4) holds only 1 and 3.
    std::vector<std::string> rows(32, std::string(32, '#'));
    rows[8][8] = rows[9][8] = rows[9][9] = '.';
    rows[8][10] = rows[9][10] = '.';
    KitWorld w(Picture(32, 32, rows));
    Occupancy_Init(w.get());
    RouteQuery q = Query(1);
    RouteSearchContext ctx;
    ASSERT_GE(Route_InitSearchContext(&ctx, w.get(), &q), 0);
    ctx.pool = Route_PrepareSearchPool((int64_t)ctx.coarseWidth * ctx.coarseHeight);
    ASSERT_EQ(Route_CachedCellMask(&ctx, 4, 4), 0xB);
    ASSERT_EQ(Route_CachedCellMask(&ctx, 5, 4), 0x1 << 1 | 0x1 << 3);
    const int32_t chain[] = {4 * 16 + 5};
    int32_t px[8], pz[8];
    Route route{};
    // From placement 3 (fine (8, 8)); the step +x leaves by 0 and enters by 1.
    Route_Assemble(&route, &ctx, 4 * 16 + 4, 3, chain, 1, 136, 136, px, pz, 0, 8);
    // Points: shift through 1 (fine (8, 9): 136, 152), exit 0 (152, 152), entry 1 of (5, 4) (168, 152).
    ASSERT_EQ(route.count, 2);
    EXPECT_EQ(route.x[0], 136);
    EXPECT_EQ(route.z[0], 152);
    EXPECT_EQ(route.x[1], 168);
    EXPECT_EQ(route.z[1], 152);
}

// Points far off the map and a class with an absurd footprint from its data
// file: no arithmetic overflows (the sanitizers watch), and the answers stay
// those of the map's edge.
TEST_F(RouteSearch, AbsurdCoordinatesAndFootprintsAreHeld)
{
    KitWorld w(KitFlatMap(32, 32));
    Occupancy_Init(w.get());
    // Every start cell blocked by a parked unit: the fine start runs from the far point.
    for (int z = 0; z < 32; ++z)
        for (int x = 0; x < 32; ++x) Park(w.get(), 40, x, z);
    MoveClass huge = {"huge", INT32_MAX, INT32_MAX, -10000, 10000, 0, 0, 255, 255, 255, 255};
    const RouteQuery plain = Query(2);
    const RouteQuery wide = Query(0, 0, &huge);
    const int far[] = {INT32_MIN, -1, INT32_MAX};
    for (const RouteQuery *q : {&plain, &wide})
        for (int sx : far)
            for (int gz : far) {
                Route r;
                const int n = Route_Find(w.get(), sx, INT32_MAX, INT32_MAX, gz, q, &r);
                EXPECT_GE(n, 0);
                EXPECT_GE(Route_FindViaField(w.get(), sx, INT32_MIN, gz, INT32_MAX, q, &r), -1);
            }
    Route r;
    EXPECT_EQ(Route_Find(w.get(), INT32_MIN, 0, 400, 400, &wide, &r), 0) << "nothing 256 cells wide fits";
}

// ---- Random queries against the oracle ----

struct RandomMap {
    KitMapKind kind;
    uint32_t side;
    int classIndex;  // -1 none, else into the world's table
};

void SetClasses(GameWorld *world)
{
    MoveClassTable &t = world->moveClasses;
    t.count = 3;
    t.classes[0] = {"tank", 1, 1, -10000, 10, 0, 5, 20, 10, 255, 10};
    t.classes[1] = {"kbot", 3, 3, -10000, 25, 0, 25, 30, 15, 255, 15};
    t.classes[2] = {"boat", 3, 3, 15, 10000, 15, 10000, 255, 127, 255, 127};
}

// Parks a few units and stamps the base's buildings, so that starts get
// crowded, goals get snapped and gates get crossed.
void Furnish(KitRouteWorld &w, std::mt19937 &rng)
{
    GameWorld *world = w.get();
    int object = 1;
    for (const KitMapBuilding &b : w.map().buildings) {
        uint8_t *bytes = YardMap_Parse(b.yard.c_str(), 0, b.w, b.h);
        YardMap y{b.x, b.z, b.w, b.h, bytes, 0, 0, b.gate, 200 + object++, 1 + (int)(rng() % 2)};
        Occupancy_StampYardMap(world, &y, 1, nullptr, nullptr);
        Mem_Free(bytes);
    }
    const int side = (int)w.map().trq.width;
    for (int i = 0; i < side / 2; ++i) Park(world, 10 + i, (int)(rng() % side), (int)(rng() % side), 1 + i % 2, 1 + i % 2);
}

class RouteSearchRandom : public RouteSearch, public ::testing::WithParamInterface<RandomMap> {};

TEST_P(RouteSearchRandom, EveryRouteMatchesTheOracle)
{
    const RandomMap m = GetParam();
    KitRouteWorld w(m.kind, m.side, 11);
    GameWorld *world = w.get();
    SetClasses(world);
    std::mt19937 rng(m.side * 31 + (uint32_t)m.kind);
    Furnish(w, rng);
    const int span = (int)m.side * 16;
    int routed = 0;
    int kinds[5] = {};  // fine starts, restarts, retries, limits reached, goals found
    for (int i = 0; i < 120; ++i) {
        RouteQuery q = Query((int)(rng() % 3), 0, m.classIndex >= 0 ? &world->moveClasses.classes[m.classIndex] : nullptr);
        q.player = 1 + (int)(rng() % 2);
        q.ownObject = rng() % 4 == 0 ? 11 + (int)(rng() % 8) : 0;
        q.goalMayBeOccupied = rng() % 5 == 0;
        // Half the ends on ground the walker can stand on.
        auto point = [&](int *x, int *z) {
            for (int tries = 0; tries < (i % 2 ? 50 : 1); ++tries) {
                *x = (int)(rng() % span);
                *z = (int)(rng() % span);
                if (Route_CountBlockedCells(world, q.moveClass, q.slopeLimit, 1, 1, *x / 16, *z / 16) == 0) break;
            }
        };
        int sx, sz, gx, gz;
        point(&sx, &sz);
        point(&gx, &gz);
        const std::string label = std::string(KitMap_KindName(m.kind)) + " query " + std::to_string(i);
        const Outcome o = Checked(world, sx, sz, gx, gz, q, label);
        routed += o.answer > 0;
        kinds[0] += o.info.fineStart, kinds[1] += o.info.restarted, kinds[2] += o.info.retried;
        kinds[3] += o.info.limitReached, kinds[4] += o.info.found;
        if (HasFailure()) break;
    }
    EXPECT_GT(routed, 10);
    // The oracle must have seen the fine start and its restart, not only coarse starts.
    if (m.kind == KitMapKind::CorridorMaze) {
        EXPECT_GT(kinds[0], 0);
        EXPECT_GT(kinds[1], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Maps, RouteSearchRandom,
                         ::testing::Values(RandomMap{KitMapKind::OpenField, 96, -1},
                                           RandomMap{KitMapKind::CorridorMaze, 96, -1},
                                           RandomMap{KitMapKind::Forest, 96, 1},
                                           RandomMap{KitMapKind::GatedBase, 128, -1},
                                           RandomMap{KitMapKind::Islands, 160, 0},
                                           RandomMap{KitMapKind::Islands, 160, 2}));

// ---- Walled-in goals ----

// Rings of parked units round some goals (the crowd of a big move), loose
// units and crowded starts: every search must answer exactly as it does
// without the flood that finishes a search whose goal is walled in. The
// 300-cell map holds more than the limit, so that the flood must also give
// up and leave the search to go on.
TEST_F(RouteSearch, WalledInGoalsAnswerAsTheFullSearch)
{
    for (const uint32_t side : {96u, 160u, 300u}) {
        KitWorld w(KitFlatMap(side, side));
        GameWorld *world = w.get();
        Occupancy_Init(world);
        std::mt19937 rng(side);
        int object = 1;
        std::vector<std::array<int, 2>> pens;
        for (int k = 0; k < 6; ++k) {
            const int r = 3 + (int)(rng() % 8), cx = r + 2 + (int)(rng() % (side - 2 * r - 4)),
                      cz = r + 2 + (int)(rng() % (side - 2 * r - 4));
            for (int d = -r; d < r; d += 2) {
                Park(world, object++, cx + d, cz - r, 2, 2);
                Park(world, object++, cx + r, cz + d, 2, 2);
                Park(world, object++, cx - d, cz + r, 2, 2);
                Park(world, object++, cx - r, cz - d, 2, 2);
            }
            pens.push_back({cx * 16 + 16, cz * 16 + 16});
        }
        for (int k = 0; k < (int)side; ++k) Park(world, object++, (int)(rng() % side), (int)(rng() % side), 2, 2);
        int flooded = 0, gaveUp = 0;
        for (int i = 0; i < 80; ++i) {
            RouteQuery q = Query(1 + (int)(rng() % 2));
            q.ownObject = rng() % 3 == 0 ? 1 + (int)(rng() % object) : 0;
            q.goalMayBeOccupied = rng() % 5 == 0;
            const int sx = (int)(rng() % (side * 16)), sz = (int)(rng() % (side * 16));
            int gx = (int)(rng() % (side * 16)), gz = (int)(rng() % (side * 16));
            if (i % 3 != 2) {
                const auto &pen = pens[rng() % pens.size()];
                gx = pen[0] + (int)(rng() % 33) - 16;
                gz = pen[1] + (int)(rng() % 33) - 16;
            }
            const std::string label = std::to_string(side) + " query " + std::to_string(i);
            Route_SetFloodFinish(0);
            const Outcome full = Checked(world, sx, sz, gx, gz, q, label);
            Route_SetFloodFinish(1);
            const Outcome fast = Checked(world, sx, sz, gx, gz, q, label);
            flooded += fast.info.flooded;
            gaveUp += !fast.info.flooded && !fast.info.found && fast.info.limitReached;
            EXPECT_EQ(full.info.flooded, 0) << label;
            EXPECT_EQ(fast.answer, full.answer) << label;
            EXPECT_EQ(fast.nodes, full.nodes) << label;
            EXPECT_EQ(fast.route.startX, full.route.startX) << label;
            EXPECT_EQ(fast.route.startZ, full.route.startZ) << label;
            for (int k = 0; k < std::min(fast.answer, full.answer); ++k) {
                EXPECT_EQ(fast.route.x[k], full.route.x[k]) << label << " waypoint " << k;
                EXPECT_EQ(fast.route.z[k], full.route.z[k]) << label << " waypoint " << k;
            }
            RouteSearchInfo a = fast.info, b = full.info;
            a.flooded = b.flooded = 0;
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << label;
            if (HasFailure()) return;
        }
        if (side < 300) {
            EXPECT_GT(flooded, 5) << side << ": the flood never finished a search";
        } else {
            EXPECT_EQ(flooded, 0) << "a flood past the limit";
            EXPECT_GT(gaveUp, 5) << "no walled-in goal beyond the limit";
        }
    }
    Route_SetFloodFinish(1);
}

// ---- Determinism ----

uint32_t Mix(uint32_t h, int32_t v)
{
    h ^= (uint32_t)v;
    return h * 16777619u;
}

// 1,000 queries over generated maps in batches of 50, a building stamped
// between batches; every waypoint and node count goes into the hash.
uint32_t QueryHash(bool shuffleWarmup)
{
    uint32_t h = 2166136261u;
    const KitMapKind kinds[] = {KitMapKind::CorridorMaze, KitMapKind::Forest, KitMapKind::Islands,
                                KitMapKind::GatedBase};
    for (KitMapKind kind : kinds) {
        KitRouteWorld w(kind, 128, 5);
        GameWorld *world = w.get();
        SetClasses(world);
        std::mt19937 rng(77);
        Furnish(w, rng);
        for (int batch = 0; batch < 5; ++batch) {
            if (shuffleWarmup) {
                // Searches that change nothing but the pool's touched cells.
                std::mt19937 noise(batch + 1000);
                for (int k = 0; k < 7; ++k) {
                    RouteQuery q = Query(1 + (int)(noise() % 2));
                    Route r;
                    Route_Find(world, (int)(noise() % 2048), (int)(noise() % 2048), (int)(noise() % 2048),
                               (int)(noise() % 2048), &q, &r);
                }
            }
            for (int i = 0; i < 50; ++i) {
                RouteQuery q = Query((int)(rng() % 3), 0, rng() % 3 == 0 ? &world->moveClasses.classes[0] : nullptr);
                q.goalMayBeOccupied = rng() % 4 == 0;
                Route r;
                const int sx = (int)(rng() % 2048), sz = (int)(rng() % 2048);
                const int gx = (int)(rng() % 2048), gz = (int)(rng() % 2048);
                const int n = Route_Find(world, sx, sz, gx, gz, &q, &r);
                h = Mix(h, n);
                h = Mix(h, Route_GetLastSearchNodes());
                h = Mix(h, r.startX);
                h = Mix(h, r.startZ);
                for (int k = 0; k < r.count; ++k) h = Mix(Mix(h, r.x[k]), r.z[k]);
            }
            Stamp(world, (int)(rng() % 120), (int)(rng() % 120), 3 + (int)(rng() % 4), 3 + (int)(rng() % 4),
                  300 + batch);
        }
        Route_FreeLayers();
    }
    return h;
}

TEST_F(RouteSearch, ThousandQueriesHashToTheGoldenValue)
{
    const uint32_t first = QueryHash(false);
    EXPECT_EQ(first, QueryHash(false)) << "the same searches twice";
    EXPECT_EQ(first, QueryHash(true)) << "earlier searches in the pool changed a later answer";
    EXPECT_EQ(first, 1954230204u) << "golden value";
}

// The layer's cached moves of inner cells (the steps the placements allow
// where no object stands near) must follow building changes: after every
// batch of searches and a stamp, each cached entry equals the moves worked
// out afresh from the cells' masks without occupancy, and cells whose
// occupancy block reaches past the grid are marked to go the long way.
TEST_F(RouteSearch, CachedLayerMovesFollowBuildingChanges)
{
    // The layer's moves are read where the searches have no memo of the
    // layer (route_memo_test.cpp proves the memo's).
    RouteMemo_SetEnabled(0);
    struct Restore {
        ~Restore() { RouteMemo_SetEnabled(1); }
    } restore;
    KitRouteWorld w(KitMapKind::Forest, 128, 9);
    GameWorld *world = w.get();
    SetClasses(world);
    std::mt19937 rng(5);
    int checked = 0;
    for (int side = 1; side <= 3; ++side) {
        const RouteQuery q = Query(side);
        for (int batch = 0; batch < 4; ++batch) {
            for (int i = 0; i < 30; ++i) {
                Route r;
                Route_Find(world, (int)(rng() % 2048), (int)(rng() % 2048), (int)(rng() % 2048),
                           (int)(rng() % 2048), &q, &r);
            }
            RouteSearchContext ctx;
            const int layer = Route_InitSearchContext(&ctx, world, &q);
            ASSERT_GE(layer, 0);
            const RouteLayer &L = g_RouteLayers.layers[layer];
            ASSERT_NE(L.searchMoves, nullptr);
            ASSERT_EQ(L.searchMovesRevision, L.revision);
            const int W = ctx.coarseWidth;
            auto mask = [&](int x, int z) { return Route_UsableCellMask(&ctx, x, z, 0); };
            for (int z = 1; z < ctx.coarseHeight - 1; ++z)
                for (int x = 1; x < W - 1; ++x) {
                    const int entry = L.searchMoves[z * W + x];
                    if (entry == 0) continue;
                    // A cell whose occupancy block reaches past the grid always goes the long way.
                    const int x0 = 2 * x + ctx.placementX - 3, z0 = 2 * z + ctx.placementZ - 3;
                    if (x0 < 0 || z0 < 0 || x0 + side + 5 > world->occupancyWidth ||
                        z0 + side + 5 > world->occupancyHeight) {
                        ASSERT_EQ(entry, 0x200) << "side " << side << " cell " << x << ", " << z;
                        continue;
                    }
                    const int F = mask(x, z);
                    int want = 0;
                    for (int d = 0; d < 8 && F; ++d) {
                        const int dx = ROUTE_DIRECTIONS[d][0], dz = ROUTE_DIRECTIONS[d][1];
                        const int J = mask(x + dx, z + dz);
                        const int s1 = d < 4 ? 0 : mask(x + dx, z), s2 = d < 4 ? 0 : mask(x, z + dz);
                        if (J && (d < 4 || (s1 && s2)) && Route_MoveAllowed(F, J, dx, dz, s1, s2)) want |= 1 << d;
                    }
                    ASSERT_EQ(entry, 0x100 | want) << "side " << side << " batch " << batch << " cell " << x << ", " << z;
                    ++checked;
                }
            // The read through the layer's kept placements follows the changes too.
            for (int z = 0; z < ctx.coarseHeight; ++z)
                for (int x = 0; x < W; ++x)
                    ASSERT_EQ(Route_PreparedCellMask(&ctx, x, z), Route_UsableCellMask(&ctx, x, z, 1))
                        << "side " << side << " batch " << batch << " cell " << x << ", " << z;
            Stamp(world, (int)(rng() % 120), (int)(rng() % 120), 4 + (int)(rng() % 4), 4 + (int)(rng() % 4),
                  400 + batch);
        }
    }
    EXPECT_GT(checked, 1000);
}

}  // namespace
