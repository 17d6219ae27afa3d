#include <gtest/gtest.h>

#include <array>
#include <queue>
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
#include "world/route_search.h"

namespace {

RouteQuery Query(int fw)
{
    RouteQuery q{};
    q.slopeLimit = 20;
    q.player = 1;
    q.footprintW = q.footprintH = fw;
    q.simplify = 1;
    q.goalMayBeOccupied = 1;
    return q;
}

int Centre(int cell) { return 32 * cell + 16; }

void Stamp(GameWorld *w, int x, int z, int sw, int sh, int object)
{
    uint8_t *bytes = YardMap_Parse("o", 0, sw, sh);
    YardMap y{x, z, sw, sh, bytes, 0, 0, 0, object, 2};
    Occupancy_StampYardMap(w, &y, 1, nullptr, nullptr);
    Mem_Free(bytes);
}

const RouteField *FieldFor(int goalCell, int sequence)
{
    for (const RouteField &f : g_RouteFields)
        if (f.inUse && f.goal == goalCell && f.changeSequence == sequence) return &f;
    return nullptr;
}

// Every settled cell of the field (every cell once it is complete) has the
// oracle's least cost to the goal, and its next cell is one step cheaper by
// exactly the edge between them: of the neighbours that give that cost, the
// one a Dijkstra settles first (least cost, then least index).
void ExpectFieldExact(GameWorld *world, const RouteQuery &q, const RouteField &f, const std::string &label)
{
    RouteSearchContext ctx;
    Route_InitSearchContext(&ctx, world, &q);
    const RouteOracle oracle(ctx, true);
    const std::vector<int> dist = oracle.Run({{f.goal, 0}});
    const int n = ctx.coarseWidth * ctx.coarseHeight;
    int settled = 0;
    for (int c = 0; c < n; ++c) {
        if (!RouteField_IsSettled(&f, c)) continue;
        ++settled;
        const int want = dist[c] == RouteOracle::kNone ? -1 : dist[c];
        ASSERT_EQ(f.distance[c], want) << label << ": cell " << c;
        if (c == f.goal || want < 0) continue;
        const int nx = f.next[c];
        ASSERT_GE(nx, 0) << label << ": cell " << c;
        const int dx = nx % ctx.coarseWidth - c % ctx.coarseWidth, dz = nx / ctx.coarseWidth - c / ctx.coarseWidth;
        EXPECT_EQ(f.distance[c] - f.distance[nx], (dx && dz ? 14 : 10) + oracle.cost[c] + oracle.cost[nx])
            << label << ": cell " << c;
        int first = -1;
        const int cx = c % ctx.coarseWidth, cz = c / ctx.coarseWidth;
        for (const auto &dir : ROUTE_DIRECTIONS) {
            if (!oracle.Step(cx, cz, dir[0], dir[1], false)) continue;
            const int b = c + dir[1] * ctx.coarseWidth + dir[0];
            if (dist[b] == RouteOracle::kNone ||
                dist[b] + (dir[0] && dir[1] ? 14 : 10) + oracle.cost[c] + oracle.cost[b] != want)
                continue;
            if (first < 0 || dist[b] < dist[first] || (dist[b] == dist[first] && b < first)) first = b;
        }
        EXPECT_EQ(nx, first) << label << ": cell " << c;
    }
    EXPECT_GT(settled, 0) << label;
}

// A flat 64 x 64 map split by a wall of void cells at fine x 30..33.
KitTrqDesc SplitMap()
{
    KitTrqDesc d = KitFlatMap(64, 64);
    d.featureLayer.assign(64 * 64, 0xFFFF);
    for (int z = 0; z < 64; ++z)
        for (int x = 30; x <= 33; ++x) d.featureLayer[(size_t)z * 64 + x] = 0xFFFC;
    return d;
}

// The field as written out plainly: one Dijkstra with a binary heap of
// (distance, cell) pairs, least distance first and the lower cell among
// equals, paused once the asking start is settled and continued by the next
// request. After every request the field's distance and next arrays must
// equal its arrays, the cells still waiting included.
struct PlainField {
    const RouteOracle &oracle;
    std::vector<int> distance, next;
    std::vector<char> settled;
    std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>, std::greater<>> open;

    PlainField(const RouteOracle &o, int goal)
        : oracle(o), distance(o.mask.size(), -1), next(o.mask.size(), -1), settled(o.mask.size(), 0)
    {
        distance[(size_t)goal] = 0;
        open.push({0, goal});
    }

    void Advance(int start)
    {
        while (!open.empty() && !settled[(size_t)start]) {
            const auto [d, c] = open.top();
            open.pop();
            if (d != distance[(size_t)c]) continue;
            settled[(size_t)c] = 1;
            const int cx = c % oracle.width, cz = c / oracle.width;
            for (const auto &dir : ROUTE_DIRECTIONS) {
                const int nx = cx + dir[0], nz = cz + dir[1];
                if (!oracle.At(nx, nz) || !oracle.Step(nx, nz, -dir[0], -dir[1], false)) continue;
                const int n = nz * oracle.width + nx;
                const int reach = d + (dir[0] && dir[1] ? 14 : 10) + oracle.cost[(size_t)n] + oracle.cost[(size_t)c];
                if (distance[(size_t)n] != -1 && distance[(size_t)n] <= reach) continue;
                distance[(size_t)n] = reach;
                next[(size_t)n] = c;
                open.push({reach, n});
            }
        }
    }
};

class RouteFields : public RouteFixture {};

TEST_F(RouteFields, TwentyRequestsGrowOneField)
{
    KitRouteWorld w(KitMapKind::Forest, 96, 3);
    GameWorld *world = w.get();
    const RouteQuery q = Query(2);
    const int builds = Route_GetFieldBuildCount();
    int answered = 0, lastSettled = 0;
    for (int i = 0; i < 20; ++i) {
        const int cx = 24 - i - 3, cz = 24 + (i % 5) - 2;
        Route r;
        const int n = Route_FindViaField(world, Centre(cx), Centre(cz), Centre(24), Centre(24), &q, &r);
        answered += n > 0;
        const RouteField *f = nullptr;
        for (const RouteField &e : g_RouteFields) f = e.inUse ? &e : f;
        ASSERT_NE(f, nullptr);
        int settled = 0;
        for (int c = 0; f->heap && c < 48 * 48; ++c) settled += RouteField_IsSettled(f, c);
        EXPECT_GE(settled, lastSettled) << "the same Dijkstra continues";
        lastSettled = settled;
        ExpectFieldExact(world, q, *f, "request " + std::to_string(i));
        if (n > 0) {
            RouteSearchContext ctx;
            Route_InitSearchContext(&ctx, world, &q);
            EXPECT_TRUE(Route_StraightMoveOk(&ctx, Centre(cx), Centre(cz), r.x[0], r.z[0]));
            EXPECT_EQ(r.startX, Centre(cx));
        }
    }
    EXPECT_EQ(Route_GetFieldBuildCount(), builds + 1);
    EXPECT_GT(answered, 15);
}

TEST_F(RouteFields, AStampedBuildingMakesANewEntry)
{
    KitWorld w(KitFlatMap(64, 64));
    Occupancy_Init(w.get());
    const RouteQuery q = Query(1);
    Route r;
    ASSERT_GT(Route_FindViaField(w.get(), 40, 40, 900, 900, &q, &r), 0);
    const int before = w->occupancyChangeSequence;
    ASSERT_NE(FieldFor(28 * 32 + 28, before), nullptr);
    Stamp(w.get(), 2, 60, 2, 2, 50);  // far from both ends
    ASSERT_NE(w->occupancyChangeSequence, before);
    const int builds = Route_GetFieldBuildCount();
    ASSERT_GT(Route_FindViaField(w.get(), 40, 40, 900, 900, &q, &r), 0);
    EXPECT_EQ(Route_GetFieldBuildCount(), builds + 1);
    const RouteField *stale = FieldFor(28 * 32 + 28, before), *fresh = FieldFor(28 * 32 + 28, w->occupancyChangeSequence);
    ASSERT_NE(stale, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(stale, fresh);
}

TEST_F(RouteFields, AFifthGoalReplacesTheLeastRecentlyUsed)
{
    KitWorld w(KitFlatMap(64, 64));
    Occupancy_Init(w.get());
    const RouteQuery q = Query(1);
    Route r;
    const int goals[5] = {5, 10, 15, 20, 25};
    for (int i = 0; i < 4; ++i) ASSERT_GT(Route_FindViaField(w.get(), 40, 40, Centre(goals[i]), Centre(20), &q, &r), 0);
    // The first goal is used again: the second is now the oldest.
    ASSERT_GT(Route_FindViaField(w.get(), 72, 40, Centre(goals[0]), Centre(20), &q, &r), 0);
    const RouteField *second = FieldFor(20 * 32 + goals[1], w->occupancyChangeSequence);
    ASSERT_NE(second, nullptr);
    const int slot = (int)(second - g_RouteFields);
    ASSERT_GT(Route_FindViaField(w.get(), 40, 40, Centre(goals[4]), Centre(20), &q, &r), 0);
    EXPECT_EQ(g_RouteFields[slot].goal, 20 * 32 + goals[4]);
    for (int i : {0, 2, 3}) EXPECT_NE(FieldFor(20 * 32 + goals[i], w->occupancyChangeSequence), nullptr) << i;
    EXPECT_EQ(FieldFor(20 * 32 + goals[1], w->occupancyChangeSequence), nullptr);
}

TEST_F(RouteFields, AnUnreachableStartCompletesTheField)
{
    KitWorld w(SplitMap());
    Occupancy_Init(w.get());
    const RouteQuery q = Query(1);
    Route r;
    const int goal = 8 * 32 + 4;
    EXPECT_EQ(Route_FindViaField(w.get(), Centre(25), Centre(8), Centre(4), Centre(8), &q, &r), -1);
    EXPECT_EQ(r.count, 0);
    const RouteField *f = FieldFor(goal, w->occupancyChangeSequence);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->heap, nullptr) << "complete: the heap is freed";
    ExpectFieldExact(w.get(), q, *f, "complete field");
    // Later requests reuse it and answer at once.
    const int builds = Route_GetFieldBuildCount();
    EXPECT_EQ(Route_FindViaField(w.get(), Centre(28), Centre(20), Centre(4), Centre(8), &q, &r), -1);
    EXPECT_GT(Route_FindViaField(w.get(), Centre(10), Centre(20), Centre(4), Centre(8), &q, &r), 0);
    EXPECT_EQ(Route_GetFieldBuildCount(), builds);
}

// A field made after the cache was emptied takes the old field's arrays and
// sets back only what that field wrote: nothing of the old field may show.
TEST_F(RouteFields, AFieldAfterTheCacheWasEmptiedStartsClean)
{
    KitWorld w(SplitMap());
    Occupancy_Init(w.get());
    const RouteQuery q = Query(1);
    Route r;
    // A field grown over most of the left half, then dropped as a feature change drops it.
    ASSERT_GT(Route_FindViaField(w.get(), Centre(1), Centre(1), Centre(13), Centre(29), &q, &r), 0);
    RouteField_FreeAll();
    // A goal at the other end, completed over the whole left half by an
    // unreachable start: where the old field's costs are low, its costs are high.
    EXPECT_EQ(Route_FindViaField(w.get(), Centre(25), Centre(8), Centre(2), Centre(3), &q, &r), -1);
    const RouteField *f = FieldFor(3 * 32 + 2, w->occupancyChangeSequence);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->heap, nullptr);
    ExpectFieldExact(w.get(), q, *f, "field on reused arrays");
    Route reused;
    ASSERT_GT(Route_FindViaField(w.get(), Centre(12), Centre(28), Centre(2), Centre(3), &q, &reused), 0);
    // The same route from arrays made new.
    RouteField_FreeMemory();
    ASSERT_GT(Route_FindViaField(w.get(), Centre(12), Centre(28), Centre(2), Centre(3), &q, &r), 0);
    ASSERT_EQ(r.count, reused.count);
    for (int k = 0; k < r.count; ++k) {
        EXPECT_EQ(r.x[k], reused.x[k]) << k;
        EXPECT_EQ(r.z[k], reused.z[k]) << k;
    }
}

// A field asked once, right beside its goal, then dropped by a feature
// change: its arrays are kept as the spare, and the next fields must find
// every cell unknown, wherever the goal of the dropped one lay.
TEST_F(RouteFields, FieldsAfterAFieldAskedOnceStartClean)
{
    KitWorld w(KitFlatMap(128, 128));
    Occupancy_Init(w.get());
    GameWorld *world = w.get();
    const RouteQuery q = Query(1);
    FeatureDef def = KitDef("kit_stump", 1, 1);
    def.blocking = 1;
    const int stump = KitAddFeatureDef(def);
    Route r;
    ASSERT_GT(Route_FindViaField(world, Centre(59), Centre(60), Centre(60), Centre(60), &q, &r), 0);
    ASSERT_GE(Features_Place(world, stump, 2, 120, 0, 0, 0, -1, 0), 0);
    for (const RouteField &f : g_RouteFields) ASSERT_FALSE(f.inUse);
    struct Ask {
        int sx, sz, gx, gz;
    };
    const Ask asks[] = {{60, 60, 6, 6}, {6, 6, 6, 6}, {40, 50, 6, 6}};
    Route answered[3];
    for (int i = 0; i < 3; ++i) {
        const Ask &a = asks[i];
        ASSERT_GT(Route_FindViaField(world, Centre(a.sx), Centre(a.sz), Centre(a.gx), Centre(a.gz), &q, &answered[i]),
                  0)
            << "request " << i;
        const RouteField *f = FieldFor(a.gz * 64 + a.gx, world->occupancyChangeSequence);
        ASSERT_NE(f, nullptr);
        ExpectFieldExact(world, q, *f, "request " + std::to_string(i));
    }
    // The same requests on arrays made new.
    RouteField_FreeMemory();
    for (int i = 0; i < 3; ++i) {
        const Ask &a = asks[i];
        ASSERT_GT(Route_FindViaField(world, Centre(a.sx), Centre(a.sz), Centre(a.gx), Centre(a.gz), &q, &r), 0);
        ASSERT_EQ(r.count, answered[i].count) << "request " << i;
        for (int k = 0; k < r.count; ++k) {
            EXPECT_EQ(r.x[k], answered[i].x[k]) << i << ": " << k;
            EXPECT_EQ(r.z[k], answered[i].z[k]) << i << ": " << k;
        }
    }
}

TEST_F(RouteFields, AStartInTheGoalCellAnswersItsFirstFreePlacement)
{
    KitWorld w(KitFlatMap(64, 64));
    Occupancy_Init(w.get());
    const RouteQuery q = Query(2);
    Route r;
    ASSERT_EQ(Route_FindViaField(w.get(), 330, 330, 340, 340, &q, &r), 1);
    // Placement 0 of a 2 x 2 footprint covers the cell: its centre.
    EXPECT_EQ(r.x[0], Centre(10));
    EXPECT_EQ(r.z[0], Centre(10));
    EXPECT_EQ(r.startX, Centre(10));
}

TEST_F(RouteFields, FieldsIgnoreUnitsButAFeatureChangeFreesThem)
{
    KitRouteWorld w(KitMapKind::OpenField, 64, 9);
    GameWorld *world = w.get();
    const RouteQuery q = Query(2);
    Route r;
    ASSERT_GT(Route_FindViaField(world, 100, 100, 800, 800, &q, &r), 0);
    const Route before = r;
    // A parked unit across the way changes nothing a field sees.
    Occupancy_Move(world, 30, 2, 0, 0, 0, 20, 20, 6, 6);
    Occupancy_SetParked(world, 30, 20, 20, 6, 6, 1);
    const int builds = Route_GetFieldBuildCount();
    ASSERT_GT(Route_FindViaField(world, 100, 100, 800, 800, &q, &r), 0);
    EXPECT_EQ(Route_GetFieldBuildCount(), builds);
    EXPECT_EQ(r.count, before.count);
    for (int i = 0; i < r.count && i < before.count; ++i) {
        EXPECT_EQ(r.x[i], before.x[i]) << i;
        EXPECT_EQ(r.z[i], before.z[i]) << i;
    }
    Features_Place(world, Features_FindDef("kit_tree"), 2, 60, 0, 0, 0, -1, 0);
    for (const RouteField &f : g_RouteFields) EXPECT_FALSE(f.inUse);
}

// Fields read the layer's kept steps between cells; a wall of trees put up
// after a field walked the ground must be seen by the next field, and taken
// down again after that.
TEST_F(RouteFields, TheNextFieldSeesAWallPutUpAndTakenDown)
{
    KitWorld w(KitFlatMap(64, 64));
    Occupancy_Init(w.get());
    GameWorld *world = w.get();
    const RouteQuery q = Query(2);
    const int goal = 28 * 32 + 28, start = 3 * 32 + 3;
    auto field = [&] { return FieldFor(goal, world->occupancyChangeSequence); };
    Route open;
    ASSERT_GT(Route_FindViaField(world, 100, 100, 900, 900, &q, &open), 0);
    ExpectFieldExact(world, q, *field(), "before the wall");
    const int straight = field()->distance[start];
    // Fine column 32, rows 0..55: the way round is by the bottom.
    FeatureDef def = KitDef("kit_wall", 1, 1);
    def.blocking = 1;
    const int wall = KitAddFeatureDef(def);
    std::vector<int> placed;
    for (int z = 0; z < 56; ++z) {
        placed.push_back(Features_Place(world, wall, 32, z, 0, 0, 0, -1, 0));
        ASSERT_GE(placed.back(), 0);
    }
    for (const RouteField &f : g_RouteFields) EXPECT_FALSE(f.inUse);
    Route walled;
    ASSERT_GT(Route_FindViaField(world, 100, 100, 900, 900, &q, &walled), 0);
    ExpectFieldExact(world, q, *field(), "with the wall");
    EXPECT_GT(field()->distance[start], straight) << "the way round the wall is longer";
    for (int k = (int)placed.size() - 1; k >= 0; --k) ASSERT_EQ(Features_Remove(world, placed[(size_t)k]), 0);
    Route again;
    ASSERT_GT(Route_FindViaField(world, 100, 100, 900, 900, &q, &again), 0);
    ExpectFieldExact(world, q, *FieldFor(goal, world->occupancyChangeSequence), "the wall taken down");
    ASSERT_EQ(again.count, open.count);
    for (int k = 0; k < open.count; ++k) {
        EXPECT_EQ(again.x[k], open.x[k]) << k;
        EXPECT_EQ(again.z[k], open.z[k]) << k;
    }
}

// Grids of a few coarse cells a side: every start toward every goal, each
// field exact (the cells next to the edges are read one by one).
TEST_F(RouteFields, NarrowGrids)
{
    for (const auto &size : {std::array<int, 2>{2, 2}, {4, 2}, {2, 10}, {6, 3}, {3, 6}, {8, 8}}) {
        KitWorld w(KitFlatMap(2 * size[0], 2 * size[1]));
        Occupancy_Init(w.get());
        const RouteQuery q = Query(1);
        const int cells = size[0] * size[1];
        for (int goal = 0; goal < cells; ++goal) {
            RouteField_FreeAll();
            for (int start = 0; start < cells; ++start) {
                Route r;
                const int n = Route_FindViaField(w.get(), Centre(start % size[0]), Centre(start / size[0]),
                                                 Centre(goal % size[0]), Centre(goal / size[0]), &q, &r);
                EXPECT_GT(n, 0) << size[0] << " x " << size[1] << ": " << start << " to " << goal;
            }
            const RouteField *f = FieldFor(goal, w->occupancyChangeSequence);
            ASSERT_NE(f, nullptr);
            ExpectFieldExact(w.get(), q, *f, std::to_string(size[0]) + " x " + std::to_string(size[1]));
        }
        Route_FreeLayers();
    }
}

TEST_F(RouteFields, MissingArgumentsAndAStartWithoutGround)
{
    KitTrqDesc d = KitFlatMap(16, 16);
    d.featureLayer.assign(16 * 16, 0xFFFF);
    for (int z = 0; z < 4; ++z)
        for (int x = 0; x < 4; ++x) d.featureLayer[(size_t)z * 16 + x] = 0xFFFC;
    KitWorld w(d);
    const RouteQuery q = Query(1);
    Route r;
    EXPECT_EQ(Route_FindViaField(w.get(), 20, 20, 200, 200, &q, &r), -1) << "the start cell is void";
    EXPECT_GT(Route_FindViaField(w.get(), 200, 200, 20, 20, &q, &r), 0) << "a void goal snaps";
    EXPECT_EQ(Route_FindViaField(nullptr, 0, 0, 10, 10, &q, &r), -1);
    EXPECT_EQ(Route_FindViaField(w.get(), 0, 0, 10, 10, nullptr, &r), -1);
    EXPECT_EQ(Route_FindViaField(w.get(), 0, 0, 10, 10, &q, nullptr), -1);
    EXPECT_EQ(Route_Find(w.get(), 0, 0, 10, 10, nullptr, &r), 0);
}

// Field routes over generated maps, a building stamped between batches.
TEST_F(RouteFields, RandomRequestsHashToTheGoldenValue)
{
    uint32_t h = 2166136261u;
    auto mix = [&](int32_t v) { h = (h ^ (uint32_t)v) * 16777619u; };
    for (KitMapKind kind : {KitMapKind::CorridorMaze, KitMapKind::Forest, KitMapKind::GatedBase}) {
        KitRouteWorld w(kind, 96, 4);
        GameWorld *world = w.get();
        std::mt19937 rng(5);
        for (int batch = 0; batch < 4; ++batch) {
            const int gx = (int)(rng() % 1536), gz = (int)(rng() % 1536);
            for (int i = 0; i < 25; ++i) {
                const RouteQuery q = Query(1 + (int)(rng() % 2));
                Route r;
                const int n = Route_FindViaField(world, (int)(rng() % 1536), (int)(rng() % 1536), gx, gz, &q, &r);
                mix(n);
                for (int k = 0; k < r.count; ++k) mix(r.x[k]), mix(r.z[k]);
            }
            for (const RouteField &f : g_RouteFields)
                if (f.inUse && f.changeSequence == world->occupancyChangeSequence)
                    ExpectFieldExact(world, Query(f.fw), f, "batch " + std::to_string(batch));
            Stamp(world, (int)(rng() % 90), (int)(rng() % 90), 4, 4, 60 + batch);
        }
        Route_FreeLayers();
    }
    EXPECT_EQ(h, 2855169863u);
}


// Requests in random order, and runs of starts that share one distance (the
// pause falls within a distance: the lowest after the middle one is already
// settled, the highest continues that distance), on every kind of map and
// on a grid large enough for a distance to hold hundreds of cells.
TEST_F(RouteFields, EveryPauseLeavesThePlainDijkstrasArrays)
{
    struct Case {
        KitMapKind kind;
        uint32_t side;
        int fw, goals, requests;
    };
    const Case cases[] = {{KitMapKind::OpenField, 96, 1, 3, 30},   {KitMapKind::CorridorMaze, 96, 1, 3, 30},
                          {KitMapKind::Islands, 96, 2, 3, 30},     {KitMapKind::Forest, 96, 2, 3, 30},
                          {KitMapKind::GatedBase, 96, 1, 3, 30},   {KitMapKind::OpenField, 768, 2, 1, 12}};
    for (const Case &k : cases) {
        KitRouteWorld w(k.kind, k.side, 7);
        GameWorld *world = w.get();
        const RouteQuery q = Query(k.fw);
        RouteSearchContext ctx;
        Route_InitSearchContext(&ctx, world, &q);
        const RouteOracle oracle(ctx, true);
        std::vector<int> ground;
        for (int c = 0; c < (int)oracle.mask.size(); ++c)
            if (oracle.mask[(size_t)c]) ground.push_back(c);
        ASSERT_FALSE(ground.empty());
        std::mt19937 rng(11);
        for (int g = 0; g < k.goals; ++g) {
            const int goal = ground[rng() % ground.size()];
            const std::string label = std::string(KitMap_KindName(k.kind)) + " " + std::to_string(k.side) + " goal " +
                                      std::to_string(goal);
            // Starts: three cells of one distance (middle, lowest, highest),
            // then random ground.
            const std::vector<int> exact = oracle.Run({{goal, 0}});
            std::vector<int> starts;
            for (size_t i = rng() % ground.size(), tries = 0; starts.empty() && tries < ground.size(); ++tries) {
                const int d = exact[(size_t)ground[(i + tries) % ground.size()]];
                if (d == RouteOracle::kNone || d == 0) continue;
                std::vector<int> same;
                for (int c : ground)
                    if (exact[(size_t)c] == d) same.push_back(c);
                if (same.size() >= 3) starts = {same[same.size() / 2], same.front(), same.back()};
            }
            while ((int)starts.size() < k.requests) starts.push_back(ground[rng() % ground.size()]);
            RouteField_FreeAll();
            PlainField plain(oracle, goal);
            for (size_t i = 0; i < starts.size(); ++i) {
                const int s = starts[i];
                Route r;
                Route_FindViaField(world, Centre(s % oracle.width), Centre(s / oracle.width),
                                   Centre(goal % oracle.width), Centre(goal / oracle.width), &q, &r);
                plain.Advance(s);
                const RouteField *f = FieldFor(goal, world->occupancyChangeSequence);
                ASSERT_NE(f, nullptr) << label;
                for (size_t c = 0; c < oracle.mask.size(); ++c) {
                    ASSERT_EQ(f->distance[c], plain.distance[c]) << label << " request " << i << " cell " << c;
                    ASSERT_EQ(f->next[c], plain.next[c]) << label << " request " << i << " cell " << c;
                }
                EXPECT_EQ(f->heap == nullptr, plain.open.empty()) << label << " request " << i;
            }
        }
        Route_FreeLayers();
    }
}

}  // namespace
