#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "world/route_heap.h"

namespace {

// The bucketed open set with room for `capacity` keys over indices below `bound`.
class Buckets {
public:
    Buckets(int64_t bound, int64_t capacity)
        : words_((size_t)RouteIndexSet_Words(bound)), index_((size_t)capacity), next_((size_t)capacity),
          far_((size_t)capacity)
    {
        q_.nodeIndex = index_.data();
        q_.nodeNext = next_.data();
        q_.far = far_.data();
        q_.capacity = q_.nodeCapacity = capacity;
        RouteIndexSet_Init(&q_.now, words_.data(), bound);
        RouteBuckets_Clear(&q_);
    }
    RouteBucketQueue *get() { return &q_; }

private:
    RouteBucketQueue q_{};
    std::vector<uint64_t> words_;
    std::vector<uint32_t> index_;
    std::vector<int32_t> next_;
    std::vector<uint64_t> far_;
};

TEST(RouteIndexSet, LeastComesFirstAcrossEveryLevel)
{
    for (int64_t bound : {1, 64, 65, 4096, 4097, 300000}) {
        std::vector<uint64_t> words((size_t)RouteIndexSet_Words(bound));
        RouteIndexSet s;
        RouteIndexSet_Init(&s, words.data(), bound);
        std::mt19937 rng((uint32_t)bound);
        std::set<uint32_t> want;
        for (int i = 0; i < 500; ++i) {
            const uint32_t v = (uint32_t)(rng() % (uint64_t)bound);
            if (want.insert(v).second) RouteIndexSet_Insert(&s, v);
        }
        std::vector<uint32_t> seen;
        RouteIndexSet_ForEach(&s, [&](uint32_t v) { seen.push_back(v); });
        EXPECT_EQ(seen, std::vector<uint32_t>(want.begin(), want.end())) << bound;
        while (!want.empty()) {
            ASSERT_FALSE(RouteIndexSet_Empty(&s));
            ASSERT_EQ(RouteIndexSet_Least(&s), *want.begin()) << bound;
            RouteIndexSet_Erase(&s, *want.begin());
            want.erase(want.begin());
        }
        EXPECT_TRUE(RouteIndexSet_Empty(&s));
    }
}

// Pushes and pops mixed as a search mixes them, against a plain ordered set:
// steps that keep the cost (most keys), rise a little, fall below the
// current cost (an estimate out of step, or seeds of the fine start) or
// jump beyond the ring. Keys are unique, as the search's are.
TEST(RouteBucketQueue, PopsInTheHeapOrderForAnyKeys)
{
    struct Case {
        const char *name;
        int below, far;  // in 100: share of pushes below the last pop, far above it
    };
    for (const Case c : {Case{"in step", 0, 0}, Case{"falls below", 20, 0}, Case{"jumps beyond the ring", 0, 20},
                         Case{"both", 15, 15}}) {
        SCOPED_TRACE(c.name);
        constexpr int64_t kBound = 5000;
        Buckets b(kBound, 4096);
        RouteBucketQueue *q = b.get();
        std::set<uint64_t> want;
        std::mt19937 rng(7);
        int32_t last = 1000;
        auto push = [&](int32_t cost) {
            const uint32_t index = (uint32_t)(rng() % kBound);
            const uint64_t key = RouteHeap_Key(cost, (int32_t)index);
            if (want.count(key)) return;
            want.insert(key);
            RouteBuckets_Push(q, cost, index);
        };
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 20; ++i) push(last + (int32_t)(rng() % 30));
            int budget = 6000;  // pushes of the round, so that it drains
            while (!want.empty()) {
                ASSERT_EQ(q->count, (int64_t)want.size());
                const uint64_t key = RouteBuckets_Pop(q);
                ASSERT_EQ(key, *want.begin());
                want.erase(want.begin());
                last = (int32_t)(key >> 32);
                const int pushes = (int)(rng() % 4);
                for (int k = 0; k < pushes && budget > 0; ++k, --budget) {
                    const int roll = (int)(rng() % 100);
                    if (roll < c.below) push(std::max(0, last - 1 - (int32_t)(rng() % 40)));
                    else if (roll < c.below + c.far) push(last + RouteBucketQueue::kRing + (int32_t)(rng() % 500));
                    else push(last + (int32_t)(rng() % 3 == 0 ? 0 : rng() % 25));
                }
            }
            EXPECT_EQ(q->count, 0);
        }
    }
}

TEST(RouteBucketQueue, ForEachAndClearCoverEveryPart)
{
    Buckets b(1000, 64);
    RouteBucketQueue *q = b.get();
    RouteBuckets_Push(q, 100, 5);    // sets the current cost
    RouteBuckets_Push(q, 100, 3);    // the current bucket
    RouteBuckets_Push(q, 150, 9);    // the ring
    RouteBuckets_Push(q, 50, 7);     // below: the heap
    RouteBuckets_Push(q, 100 + RouteBucketQueue::kRing, 11);  // beyond the ring: the heap
    std::multiset<int32_t> seen;
    RouteBuckets_ForEach(q, [&](int32_t i) { seen.insert(i); });
    EXPECT_EQ(seen, (std::multiset<int32_t>{3, 5, 7, 9, 11}));
    EXPECT_EQ(RouteBuckets_Pop(q), RouteHeap_Key(50, 7));
    RouteBuckets_Clear(q);
    EXPECT_EQ(q->count, 0);
    EXPECT_TRUE(RouteIndexSet_Empty(&q->now));
    RouteBuckets_Push(q, 20, 4);
    EXPECT_EQ(RouteBuckets_Pop(q), RouteHeap_Key(20, 4));
}

TEST(RouteBucketQueue, AFullQueueDropsThePush)
{
    Buckets b(100, 2);
    RouteBucketQueue *q = b.get();
    RouteBuckets_Push(q, 10, 1);
    RouteBuckets_Push(q, 11, 2);
    RouteBuckets_Push(q, 5, 3);  // no room: dropped, as the heap dropped it
    EXPECT_EQ(q->count, 2);
    EXPECT_EQ(RouteBuckets_Pop(q), RouteHeap_Key(10, 1));
    EXPECT_EQ(RouteBuckets_Pop(q), RouteHeap_Key(11, 2));
}

}  // namespace
