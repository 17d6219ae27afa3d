// The search pool is reset between searches only where a search changed it:
// every answer must be the same whatever searches came before it, as from a
// pool made fresh for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/kit_route_world.h"
#include "support/route_answer.h"
#include "support/route_fixture.h"
#include "world/features.h"
#include "world/occupancy.h"
#include "world/route_layers.h"
#include "world/route_search.h"

namespace {

struct PoolMap {
    KitMapKind kind;
    int parked;  // units parked at random, so that some blocks hold objects
};

class RoutePool : public RouteFixture, public ::testing::WithParamInterface<PoolMap> {
protected:
    static constexpr uint32_t kSide = 160;
    // The map with its parked units, and 60 seeded queries of footprints 1
    // to 3 across it.
    void SetUp() override
    {
        const PoolMap m = GetParam();
        map_ = std::make_unique<KitRouteWorld>(m.kind, kSide, 3);
        GameWorld *world = map_->get();
        rng_.seed(41 + (uint32_t)m.kind);
        for (int i = 0; i < m.parked; ++i) {
            const int x = (int)(rng_() % kSide), z = (int)(rng_() % kSide);
            Occupancy_Move(world, 10 + i, 2, 0, 0, 0, x, z, 2, 2);
            Occupancy_SetParked(world, 10 + i, x, z, 2, 2, 1);
        }
        const int span = (int)kSide * 16;
        for (int i = 0; i < 60; ++i) {
            RouteQuery q{};
            q.slopeLimit = 20;
            q.player = 1;
            q.footprintW = q.footprintH = 1 + (int)(rng_() % 3);
            q.ownObject = rng_() % 4 == 0 ? 10 + (int)(rng_() % (m.parked + 1)) : 0;
            q.goalMayBeOccupied = rng_() % 5 == 0;
            q.simplify = 1;
            queries_.push_back(q);
            ends_.push_back({(int)(rng_() % span), (int)(rng_() % span), (int)(rng_() % span), (int)(rng_() % span)});
        }
    }
    void TearDown() override
    {
        map_.reset();  // the world goes before the layers and definitions it used
        RouteFixture::TearDown();
    }
    GameWorld *World() { return map_->get(); }

    std::unique_ptr<KitRouteWorld> map_;
    std::mt19937 rng_;
    std::vector<RouteQuery> queries_;
    std::vector<std::array<int, 4>> ends_;
};

TEST_P(RoutePool, AnswersDoNotDependOnTheSearchesBefore)
{
    GameWorld *world = World();
    // Each query alone on a fresh pool, then all in a row, twice over in
    // another order.
    std::vector<RouteAnswer> alone;
    for (size_t i = 0; i < queries_.size(); ++i) {
        Route_FreeSearchPool();
        alone.push_back(RouteAnswer_Find(world, queries_[i], ends_[i]));
    }
    std::vector<size_t> order;
    for (size_t i = 0; i < queries_.size(); ++i) order.push_back(i);
    for (int round = 0; round < 2; ++round) {
        for (size_t i : order)
            ExpectSameRouteAnswer(RouteAnswer_Find(world, queries_[i], ends_[i]), alone[i],
                             "query " + std::to_string(i) + " round " + std::to_string(round));
        std::shuffle(order.begin(), order.end(), rng_);
    }
    int routed = 0;
    for (const RouteAnswer &a : alone) routed += a.count > 0;
    EXPECT_GT(routed, 10);
}

// The searches look for objects that may block near a cell in the occupancy
// block bitmap; a world without one has them read from its occupancy cells,
// with every answer the same.
TEST_P(RoutePool, AnswersAreTheSameFromTheCellsWithoutTheObjectBitmap)
{
    GameWorld *world = World();
    ASSERT_NE(world->occupancyObjectBits, nullptr);
    ASSERT_NE(world->occupancyBlockBits, nullptr);
    for (size_t i = 0; i < queries_.size(); ++i) {
        const RouteAnswer withBits = RouteAnswer_Find(world, queries_[i], ends_[i]);
        uint64_t *const bits = world->occupancyObjectBits, *const block = world->occupancyBlockBits;
        world->occupancyObjectBits = world->occupancyBlockBits = nullptr;
        const RouteAnswer fromCells = RouteAnswer_Find(world, queries_[i], ends_[i]);
        world->occupancyObjectBits = bits;
        world->occupancyBlockBits = block;
        ExpectSameRouteAnswer(fromCells, withBits, "query " + std::to_string(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Maps, RoutePool,
                         ::testing::Values(PoolMap{KitMapKind::OpenField, 0}, PoolMap{KitMapKind::OpenField, 80},
                                           PoolMap{KitMapKind::CorridorMaze, 0}, PoolMap{KitMapKind::Islands, 40}));

}  // namespace
