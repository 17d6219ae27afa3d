// The search pool is reset between searches only where a search changed it:
// every answer must be the same whatever searches came before it, as from a
// pool made fresh for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/kit_route_world.h"
#include "support/route_fixture.h"
#include "world/features.h"
#include "world/occupancy.h"
#include "world/route_layers.h"
#include "world/route_search.h"

namespace {

struct Answer {
    int count = 0;
    Route route{};
    int nodes = 0;
    RouteSearchInfo info{};
};

Answer Search(GameWorld *world, const RouteQuery &q, const std::array<int, 4> &ends)
{
    Answer a;
    a.count = Route_Find(world, ends[0], ends[1], ends[2], ends[3], &q, &a.route);
    a.nodes = Route_GetLastSearchNodes();
    Route_GetLastSearchInfo(&a.info);
    return a;
}

struct PoolMap {
    KitMapKind kind;
    int parked;  // units parked at random, so that some blocks hold objects
};

class RoutePool : public RouteFixture, public ::testing::WithParamInterface<PoolMap> {};

TEST_P(RoutePool, AnswersDoNotDependOnTheSearchesBefore)
{
    const PoolMap m = GetParam();
    constexpr uint32_t kSide = 160;
    KitRouteWorld w(m.kind, kSide, 3);
    GameWorld *world = w.get();
    std::mt19937 rng(41 + (uint32_t)m.kind);
    for (int i = 0; i < m.parked; ++i) {
        const int x = (int)(rng() % kSide), z = (int)(rng() % kSide);
        Occupancy_Move(world, 10 + i, 2, 0, 0, 0, x, z, 2, 2);
        Occupancy_SetParked(world, 10 + i, x, z, 2, 2, 1);
    }
    const int span = (int)kSide * 16;
    std::vector<RouteQuery> queries;
    std::vector<std::array<int, 4>> ends;
    for (int i = 0; i < 60; ++i) {
        RouteQuery q{};
        q.slopeLimit = 20;
        q.player = 1;
        q.footprintW = q.footprintH = 1 + (int)(rng() % 3);
        q.ownObject = rng() % 4 == 0 ? 10 + (int)(rng() % (m.parked + 1)) : 0;
        q.goalMayBeOccupied = rng() % 5 == 0;
        q.simplify = 1;
        queries.push_back(q);
        ends.push_back({(int)(rng() % span), (int)(rng() % span), (int)(rng() % span), (int)(rng() % span)});
    }
    // Each query alone on a fresh pool, then all in a row, twice over in
    // another order.
    std::vector<Answer> alone;
    for (size_t i = 0; i < queries.size(); ++i) {
        Route_FreeSearchPool();
        alone.push_back(Search(world, queries[i], ends[i]));
    }
    std::vector<size_t> order;
    for (size_t i = 0; i < queries.size(); ++i) order.push_back(i);
    for (int round = 0; round < 2; ++round) {
        for (size_t i : order) {
            const Answer a = Search(world, queries[i], ends[i]);
            const Answer &b = alone[i];
            const std::string label = "query " + std::to_string(i) + " round " + std::to_string(round);
            ASSERT_EQ(a.count, b.count) << label;
            ASSERT_EQ(a.nodes, b.nodes) << label;
            ASSERT_EQ(a.route.startX, b.route.startX) << label;
            ASSERT_EQ(a.route.startZ, b.route.startZ) << label;
            for (int k = 0; k < a.count; ++k) {
                ASSERT_EQ(a.route.x[k], b.route.x[k]) << label << " waypoint " << k;
                ASSERT_EQ(a.route.z[k], b.route.z[k]) << label << " waypoint " << k;
            }
            ASSERT_EQ(a.info.cost, b.info.cost) << label;
        }
        std::shuffle(order.begin(), order.end(), rng);
    }
    int routed = 0;
    for (const Answer &a : alone) routed += a.count > 0;
    EXPECT_GT(routed, 10);
}

INSTANTIATE_TEST_SUITE_P(Maps, RoutePool,
                         ::testing::Values(PoolMap{KitMapKind::OpenField, 0}, PoolMap{KitMapKind::OpenField, 80},
                                           PoolMap{KitMapKind::CorridorMaze, 0}, PoolMap{KitMapKind::Islands, 40}));

}  // namespace
