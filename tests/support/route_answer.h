// Test helper: one route search's answer in everything a caller, the unit
// code's node budget or the world hash reads, and the check that two
// answers are the same.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "world/route_layers.h"
#include "world/route_search.h"

// Captures what one route search gives back and compares two such captures field by field.
// RouteAnswer_Find runs the search and straight away copies its node count and info, which are
// read through separate calls about the last search, so another search in between would replace
// them. ExpectSameRouteAnswer then takes two captures.
struct RouteAnswer {
    int count = 0;
    Route route{};
    int nodes = 0;
    int64_t total = 0;  // the node counter's growth
    RouteSearchInfo info{};
};

inline RouteAnswer RouteAnswer_Find(GameWorld *world, const RouteQuery &q, const std::array<int, 4> &ends)
{
    RouteAnswer a;
    // The counter runs on across searches, so only its growth belongs to this one: 500 before and
    // 620 after gives a total of 120.
    const int64_t before = g_RouteCounters.nodesExpanded;
    a.count = Route_Find(world, ends[0], ends[1], ends[2], ends[3], &q, &a.route);
    a.nodes = Route_GetLastSearchNodes();
    a.total = g_RouteCounters.nodesExpanded - before;
    Route_GetLastSearchInfo(&a.info);
    return a;
}

// A failed ASSERT returns from this function only; the calling test goes on.
inline void ExpectSameRouteAnswer(const RouteAnswer &a, const RouteAnswer &b, const std::string &label)
{
    // Checked first, because a.count also bounds the waypoint loop for b.
    ASSERT_EQ(a.count, b.count) << label;
    ASSERT_EQ(a.nodes, b.nodes) << label;
    ASSERT_EQ(a.total, b.total) << label;
    ASSERT_EQ(a.route.startX, b.route.startX) << label;
    ASSERT_EQ(a.route.startZ, b.route.startZ) << label;
    for (int k = 0; k < a.count; ++k) {
        ASSERT_EQ(a.route.x[k], b.route.x[k]) << label << " waypoint " << k;
        ASSERT_EQ(a.route.z[k], b.route.z[k]) << label << " waypoint " << k;
    }
    ASSERT_EQ(a.info.found, b.info.found) << label;
    ASSERT_EQ(a.info.limitReached, b.info.limitReached) << label;
    ASSERT_EQ(a.info.fineStart, b.info.fineStart) << label;
    ASSERT_EQ(a.info.restarted, b.info.restarted) << label;
    ASSERT_EQ(a.info.retried, b.info.retried) << label;
    ASSERT_EQ(a.info.goalCell, b.info.goalCell) << label;
    ASSERT_EQ(a.info.target, b.info.target) << label;
    ASSERT_EQ(a.info.cost, b.info.cost) << label;
    ASSERT_EQ(a.info.expanded, b.info.expanded) << label;
    ASSERT_EQ(a.info.localExpanded, b.info.localExpanded) << label;
}
