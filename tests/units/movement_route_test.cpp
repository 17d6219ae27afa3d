// Route following: sharing the budget, deferring, re-planning and skipping.
#include "movement_fixture.h"
#include "units/unit_ground.h"

namespace {

// Checks how a unit gets a route and is kept on it, by calling the route functions directly
// instead of running the whole movement step. Planning spends from a shared search budget that
// Units_BeginRouteBudget refills, so the tests that plan call it first, and calling it again
// stands for a new tick. Route_Follow answers 0 to go on, 1 while a search is deferred and 2 on
// giving up. A test either lets the planner fill the unit's route record or writes it by hand with
// ForceRoute, then reads the counters back.
constexpr float kPi = 3.14159265f;

}  // namespace

TEST_F(MovementTest, TheEighthMoverToOnePointTakesTheFieldRoute)
{
    // Sent one after the other: the first seven find fewer than eight movers.
    int slots[8];
    for (int i = 0; i < 8; i++) slots[i] = Spawn("SOLDIER", 1, 100 + 20 * i, 100);
    Units_BeginRouteBudget();
    for (int i = 0; i < 8; i++) {
        // Mission and goal are set just before each request, so unit i finds only the i units
        // before it already bound for this point.
        U(slots[i])->missionKind = 1;
        U(slots[i])->goalX = 200;
        U(slots[i])->goalZ = 200;
        Route_Request(U(slots[i]), Units_GetDef(Def("SOLDIER")), g_World, 200, 200);
        EXPECT_GT(U(slots[i])->route.waypointCount, 0) << i;
        // Each of the first seven spends one of 16 searches, leaving 9 after the seventh. The
        // eighth still gets waypoints but leaves 9 as well: its route costs no search.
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
        // The goals lie 16 apart, so each unit needs a search of its own. Sixteen use up the
        // budget and the seventeenth is told to wait.
        EXPECT_EQ(Route_Follow(U(last), d, g_World, 200 + 16 * i, 200), i < 16 ? 0 : 1) << i;
    }
    EXPECT_EQ(U(last)->route.deferred, 1);
    EXPECT_EQ(U(last)->route.deferredCount, 1);
    // Still waiting after 24 deferred attempts; the 25th goes on.
    U(last)->route.deferredCount = 23;
    EXPECT_EQ(Route_Follow(U(last), d, g_World, 200 + 16 * 16, 200), 1);
    EXPECT_EQ(U(last)->route.deferredCount, 24);
    // The budget is still empty here, so this 0 comes from the wait running out, not from a search
    // being granted.
    EXPECT_EQ(Route_Follow(U(last), d, g_World, 200 + 16 * 16, 200), 0);
    // A new tick's budget plans it.
    Units_BeginRouteBudget();
    // With no countdown left and the unit marked as routeless, the next call has to plan at once.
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
    // 149 is only 9 from the goal last asked for, but 49 from 100, where the route was planned to.
    // The shift is measured from the route's own goal, so small moves add up.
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
        // A full budget on each tick keeps deferral out of the count; the unit is never moved, so
        // it makes no progress.
        Units_BeginRouteBudget();
        ASSERT_EQ(Route_Follow(U(s), d, g_World, 100, 960), 0);
        EXPECT_EQ(U(s)->route.rerouteCount, t < 241 ? 0 : 1) << t;
    }
    // Beyond four re-plans only while re-routing can help.
    struct Case {
        int count;
        bool idleFriend;
        // With an idle friend near, the fifth re-plan is refused (count 4); without one they go on
        // until the count is 34.
        int answer;
    } cases[] = {{3, true, 0}, {4, false, 0}, {4, true, 2}, {33, false, 0}, {34, false, 2}};
    for (const Case &c : cases) {
        Units_Reset();
        const int m = Spawn("SOLDIER", 1, 100, 600);
        U(m)->missionKind = 1;
        U(m)->goalX = 100;
        U(m)->goalZ = 960;
        // The friend has no mission and stands 32 ahead, on the straight line to the goal.
        if (c.idleFriend) Spawn("SOLDIER", 1, 100, 632);
        Units_BeginRouteBudget();
        Route_Follow(U(m), d, g_World, 100, 960);
        U(m)->route.rerouteCount = uint8_t(c.count);
        // Preset to the brink, so that the next call decides between another re-plan and giving up
        // without 240 ticks being run.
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
        // Unit, waypoints and goal share one row and the unit faces +x, so between the two runs
        // only the distance to the first waypoint differs.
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
    // Waypoints before the index no longer count: the way now leads straight from the unit to the
    // second one.
    U(s)->route.waypointIndex = 1;
    EXPECT_EQ(Route_RemainingLength(U(s), 400, 500), 100 + 583);  // (100, 100) to (400, 600) is 583.09
}

TEST_F(MovementTest, TheProgressTrackersFollowTheExactDistances)
{
    // A unit wandering by small steps (standing still at times, and often
    // moving a whole distance): after every tick the expectation along the
    // waypoints is max(L, expectation - moved) and the least direct distance
    // the least of the distances, all measured. Each walk opens with a step
    // on the edge: 2.83 moved while L shrank by 3, and a direct distance
    // from 393 to the root of 393 * 393 - 1.
    const UnitDef *d = Units_GetDef(Def("SOLDIER"));
    auto dist = [](int64_t ax, int64_t az, int64_t bx, int64_t bz) {
        return int32_t(std::min<int64_t>(Units_IntDistance(ax, az, bx, bz), INT32_MAX));
    };
    const int gx = 700, gz = 640;
    struct Walk {
        bool alongWaypoints;
        int x0, z0, x1, z1;
    } walks[] = {{true, 301, 300, 303, 302}, {false, 307, 612, 308, 612}};
    // First walk: L falls from 200 + 377 to 197 + 377, while the move of 2.83 counts as 2, so the
    // expectation becomes max(574, 577 - 2) = 575. Second walk: the direct distance drops from 393
    // to 392, as the root falls just short of 393.
    for (const Walk &w : walks) {
        Units_Reset();
        const int s = Spawn("SOLDIER", 1, w.x0, w.z0);
        ForceRoute(s, gx, gz, 500, 320);
        // Without waypoints the unit is tracked by its direct distance to the goal instead.
        if (!w.alongWaypoints) U(s)->route.waypointCount = 0;
        uint32_t seed = 12345;
        auto next = [&](int span) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 16) % uint32_t(span));
        };
        // The first tick replaces both. For the minimum to work, ROUTE_NONE must not be below a
        // real distance.
        int32_t expected = ROUTE_NONE, least = ROUTE_NONE;
        int lastX = w.x0, lastZ = w.z0;
        for (int t = 0; t < 140; t++) {
            // Tick 0 leaves the unit at its start, so the trackers take their first values there
            // before the opening step.
            if (t == 1) {
                U(s)->x = w.x1;
                U(s)->z = w.z1;
            } else if (t > 1) {
                const int kind = next(4);
                if (kind == 1) {  // a 3-4-5 step: the distance moved is whole
                    // Each axis goes back, stays or goes forward, by 12 in x and 16 in z, so the
                    // unit moves 0, 12, 16 or 20.
                    U(s)->x += 3 * (next(3) - 1) * 4;
                    U(s)->z += 4 * (next(3) - 1) * 4;
                } else if (kind >= 2) {
                    U(s)->x += next(41) - 20;
                    U(s)->z += next(41) - 20;
                }
            }
            Units_BeginRouteBudget();
            ASSERT_EQ(Route_Follow(U(s), d, g_World, gx, gz), 0) << t;
            // A re-plan or a dropped route would change what is tracked, so the walk stops here if
            // the waypoint count differs.
            ASSERT_EQ(U(s)->route.waypointCount, w.alongWaypoints ? 1 : 0) << t;
            if (w.alongWaypoints) {
                const int32_t L = Route_RemainingLength(U(s), gx, gz);
                const int32_t moved = dist(lastX, lastZ, U(s)->x, U(s)->z);
                expected = expected == ROUTE_NONE ? L
                                                  : std::max<int32_t>(L, int32_t(std::min<int64_t>(
                                                                             int64_t(expected) - moved, INT32_MAX)));
                EXPECT_EQ(U(s)->route.expected, expected) << t;
            } else {
                least = std::min(least, dist(U(s)->x, U(s)->z, gx, gz));
                EXPECT_EQ(U(s)->route.directMin, least) << t;
            }
            // Taken after the checks, so that the next tick measures its move from this position.
            lastX = U(s)->x;
            lastZ = U(s)->z;
        }
    }
}
