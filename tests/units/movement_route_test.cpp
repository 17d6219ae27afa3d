// Route following: sharing the budget, deferring, re-planning and skipping.
#include "movement_fixture.h"

namespace {

constexpr float kPi = 3.14159265f;

}  // namespace

TEST_F(MovementTest, TheEighthMoverToOnePointTakesTheFieldRoute)
{
    // Sent one after the other: the first seven find fewer than eight movers.
    int slots[8];
    for (int i = 0; i < 8; i++) slots[i] = Spawn("SOLDIER", 1, 100 + 20 * i, 100);
    Units_BeginRouteBudget();
    for (int i = 0; i < 8; i++) {
        U(slots[i])->missionKind = 1;
        U(slots[i])->goalX = 200;
        U(slots[i])->goalZ = 200;
        Route_Request(U(slots[i]), Units_GetDef(Def("SOLDIER")), g_World, 200, 200);
        EXPECT_GT(U(slots[i])->route.waypointCount, 0) << i;
        EXPECT_EQ(g_routeSearchesLeft, i < 7 ? 15 - i : 9) << i;
    }
}

TEST_F(MovementTest, TheSeventeenthSearchWaitsUpTo24Attempts)
{
    const UnitDef *d = Units_GetDef(Def("SOLDIER"));
    Units_BeginRouteBudget();
    int last = -1;
    for (int i = 0; i < 17; i++) {
        last = Spawn("SOLDIER", 1, 60 + 10 * i, 100);
        EXPECT_EQ(Route_Follow(U(last), d, g_World, 200 + 16 * i, 200), i < 16 ? 0 : 1) << i;
    }
    EXPECT_EQ(U(last)->route.deferred, 1);
    EXPECT_EQ(U(last)->route.deferredCount, 1);
    // Still waiting after 24 deferred attempts; the 25th goes on.
    U(last)->route.deferredCount = 23;
    EXPECT_EQ(Route_Follow(U(last), d, g_World, 200 + 16 * 16, 200), 1);
    EXPECT_EQ(U(last)->route.deferredCount, 24);
    EXPECT_EQ(Route_Follow(U(last), d, g_World, 200 + 16 * 16, 200), 0);
    // A new tick's budget plans it.
    Units_BeginRouteBudget();
    U(last)->route.retryCountdown = 0;
    U(last)->route.noRoute = 1;
    EXPECT_EQ(Route_Follow(U(last), d, g_World, 200 + 16 * 16, 200), 0);
    EXPECT_GT(U(last)->route.waypointCount, 0);
    EXPECT_EQ(U(last)->route.deferred, 0);
}

TEST_F(MovementTest, AGoalMoved40KeepsTheRouteAnd49PlansAgain)
{
    const UnitDef *d = Units_GetDef(Def("SOLDIER"));
    const int s = Spawn("SOLDIER", 1, 100, 600);
    Units_BeginRouteBudget();
    Route_Follow(U(s), d, g_World, 100, 960);
    const int gen = U(s)->route.generation;
    ASSERT_GT(U(s)->route.waypointCount, 0);
    Route_Follow(U(s), d, g_World, 140, 960);
    EXPECT_EQ(U(s)->route.generation, gen);
    Route_Follow(U(s), d, g_World, 149, 960);
    EXPECT_EQ(U(s)->route.generation, gen + 1);
    EXPECT_EQ(U(s)->route.goalX, 149);
}

TEST_F(MovementTest, StallingReplansAfter241TicksAndGivesUpAfter34)
{
    const UnitDef *d = Units_GetDef(Def("SOLDIER"));
    const int s = Spawn("SOLDIER", 1, 100, 600);
    U(s)->missionKind = 1;
    U(s)->goalX = 100;
    U(s)->goalZ = 960;
    for (int t = 1; t <= 241; t++) {
        Units_BeginRouteBudget();
        ASSERT_EQ(Route_Follow(U(s), d, g_World, 100, 960), 0);
        EXPECT_EQ(U(s)->route.rerouteCount, t < 241 ? 0 : 1) << t;
    }
    // Beyond four re-plans only while re-routing can help.
    struct Case {
        int count;
        bool idleFriend;
        int answer;
    } cases[] = {{3, true, 0}, {4, false, 0}, {4, true, 2}, {33, false, 0}, {34, false, 2}};
    for (const Case &c : cases) {
        Units_Reset();
        const int m = Spawn("SOLDIER", 1, 100, 600);
        U(m)->missionKind = 1;
        U(m)->goalX = 100;
        U(m)->goalZ = 960;
        if (c.idleFriend) Spawn("SOLDIER", 1, 100, 632);
        Units_BeginRouteBudget();
        Route_Follow(U(m), d, g_World, 100, 960);
        U(m)->route.rerouteCount = uint8_t(c.count);
        U(m)->route.stallTicks = 240;
        Units_BeginRouteBudget();
        EXPECT_EQ(Route_Follow(U(m), d, g_World, 100, 960), c.answer) << c.count << " " << c.idleFriend;
        if (c.answer == 0) {
            EXPECT_EQ(U(m)->route.rerouteCount, c.count + 1);
        }
    }
}

TEST_F(MovementTest, AWaypoint143AwayMayBeSkippedAnd144MayNot)
{
    const UnitDef *d = Units_GetDef(Def("SOLDIER"));
    for (int dist : {143, 144}) {
        Units_Reset();
        const int s = Spawn("SOLDIER", 1, 100, 600, kPi / 2);
        ForceRoute(s, 100 + dist + 200, 600, 100 + dist, 600);
        U(s)->route.waypointCount = 2;
        U(s)->route.x[1] = 100 + dist + 100;
        U(s)->route.z[1] = 600;
        Route_AdvanceWaypoints(U(s), d, g_World, s, 100 + dist + 200, 600);
        EXPECT_EQ(U(s)->route.waypointIndex, dist == 143 ? 1 : 0) << dist;
    }
}

TEST_F(MovementTest, RemainingLengthAddsTheLegsAndTheWayToTheFirst)
{
    const int s = Spawn("SOLDIER", 1, 100, 100);
    ForceRoute(s, 400, 500, 100, 200);
    U(s)->route.waypointCount = 2;
    U(s)->route.x[1] = 400;
    U(s)->route.z[1] = 600;
    // 100 to the first, 500 along the leg, 100 on to the goal.
    EXPECT_EQ(Route_RemainingLength(U(s), 400, 500), 700);
    U(s)->route.waypointIndex = 1;
    EXPECT_EQ(Route_RemainingLength(U(s), 400, 500), 100 + 583);  // (100, 100) to (400, 600) is 583.09
}
