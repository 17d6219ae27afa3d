// Flight: take-off and climb, the effects occupancy, braking and landing,
// landing searches, evasion; air attacks: hovering and attack runs.
#include "missions_fixture.h"

#include <cmath>
#include <vector>

#include "core/rng.h"
#include "units/flight.h"
#include "units/orders.h"
#include "units/tick_engines.h"
#include "units/unit_approach.h"
#include "world/terrain.h"

namespace {

// Cases set a flier's position, timers, speed and tick number by hand, call one flight or attack
// function directly, and read the outcome from the unit record. The steering calls share a
// convention: has, gx and gz carry a goal in and out, and the attack ones add in, which tells
// whether the target is in weapon reach. The tick number is global and its parity matters, since
// landing waits for an even tick. Changes to a def last through Units_Reset, so cases that loop
// over resets change the def once before the loop.
class Flight : public MissionTestBase {
protected:
    // An airborne flier at the point, standing still, on an even tick.
    int Airborne(const char *def, int x, int z)
    {
        const int s = Spawn(def, 1, x, z);
        U(s).airborne = 1;
        // 80 is the altitude at which the climb in the first test stops, so the flier starts at
        // cruise height.
        U(s).lift = 80.0f;
        // The tick is shared by all units: a second flier made here puts it back to 100, so a case
        // that needs another tick sets it after the last spawn.
        Units_SetTick(100);
        return s;
    }
    static double Dist(int ax, int az, int bx, int bz) { return std::hypot(double(ax - bx), double(az - bz)); }
};

TEST_F(Flight, TakesOffWhenOrderedAndClimbsToCruiseAltitude)
{
    const int s = Spawn("RUNNER", 1, 300, 300);
    // Called first without an order, to show that the call by itself leaves an idle unit on the
    // ground.
    Units_BeginFlight(&U(s), D(s), world());
    EXPECT_EQ(U(s).airborne, 0);
    ASSERT_EQ(Units_OrderMove(s, 600, 300), 1);
    std::vector<float> lifts;
    for (int tick = 0; tick < 45; tick++) {
        Units_BeginFlight(&U(s), D(s), world());
        lifts.push_back(U(s).lift);
    }
    EXPECT_EQ(U(s).airborne, 1);
    EXPECT_EQ(U(s).eventCounts[5], 1) << "BeginFlight once";
    // max(0.5, 4 / 2) a tick up to 80.
    EXPECT_FLOAT_EQ(lifts[0], 2.0f);
    // The climb starts in the same call as the take-off, so entry i holds 2 x (i + 1): entry 38 is
    // 78, entry 39 reaches 80, and the later ones stay there.
    EXPECT_FLOAT_EQ(lifts[38], 78.0f);
    EXPECT_FLOAT_EQ(lifts[39], 80.0f);
    EXPECT_FLOAT_EQ(lifts[44], 80.0f);

    // A slow flier climbs by half a unit.
    Units_GetDef(Def("RUNNER"))->maxvelocity = 0.4f;
    // Half of 0.4 is 0.2, which is under the floor of 0.5, so the floor decides. The lift goes
    // back to 0 because at 80 there would be no climb left to measure.
    U(s).lift = 0.0f;
    Units_BeginFlight(&U(s), D(s), world());
    EXPECT_FLOAT_EQ(U(s).lift, 0.5f);
}

TEST_F(Flight, EffectsOccupancyIsHandedToTheScriptOnlyWhenItChanges)
{
    const int s = Spawn("HOVERER", 1, 300, 300);
    // The values and call counts below are read from the script's statics, so a unit without a
    // script could not be tested.
    ASSERT_NE(U(s).script, nullptr);
    const int ground = Terrain_GetHeight(world(), 300, 300);
    struct Step {
        int sea, waterline, airborne;
        int value, calls;
    };
    // The rows build on each other: calls is a running total that grows by one when the value
    // differs from the row before. Sea level is compared with ground plus waterline, so in the
    // sixth row ground - 3 meets a waterline of -3 and gives 2, while the seventh, with the
    // waterline back at 0, gives 1.
    const Step steps[] = {
        {0, 0, 0, 1, 1},              {0, 0, 0, 1, 1},          // no change: not handed again
        {ground, 0, 0, 2, 2},         {ground, 0, 0, 2, 2},     // at sea level exactly
        {ground + 3, 0, 0, 4, 3},     {ground - 3, -3, 0, 2, 4}, // a waterline that meets the sea
        {ground - 3, 0, 0, 1, 5},     {ground - 3, 0, 1, 5, 6},
    };
    for (const Step &st : steps) {
        world()->seaLevel = st.sea;
        Units_GetDef(Def("HOVERER"))->waterline = st.waterline;
        U(s).airborne = uint8_t(st.airborne);
        // Lift and mission are reset in each round so that a new value can come from the row
        // alone, not from the climb of an earlier one.
        U(s).lift = 0.0f;
        U(s).missionKind = MISSION_NONE;
        Units_BeginFlight(&U(s), D(s), world());
        // The engine tick stands between the flight step and the reads, so that the script has run
        // before its statics are checked.
        Units_TickEngines();
        EXPECT_EQ(U(s).sfxOccupancy, st.value) << st.sea;
        EXPECT_EQ(Static(s, KIT_FLIER_OCCUPY_VALUE), st.value) << st.sea;
        EXPECT_EQ(Static(s, KIT_FLIER_OCCUPY_CALLS), st.calls) << st.sea;
    }
}

TEST_F(Flight, AnIdleMovingFlierBrakesThenLands)
{
    const int s = Airborne("RUNNER", 400, 400);
    U(s).heading = 3.14159265f / 2;  // toward +x
    U(s).speedPerTick = 2.0f;
    int has = 0;
    int32_t gx = 0, gz = 0;
    ASSERT_EQ(Units_SteerAir(&U(s), s, D(s), &has, &gx, &gz), 1);
    EXPECT_EQ(U(s).flightState, FLIGHT_BRAKING);
    // The braking goal lies ahead along the heading: pi / 2 points to +x, so x goes from 400 to
    // 432 and z stays at 400.
    EXPECT_EQ(gx, 432);
    EXPECT_EQ(gz, 400);
    EXPECT_EQ(U(s).arrivalRadius, 8);

    // Still above a tenth of half the top speed (0.2): keeps braking.
    U(s).speedPerTick = 0.22f;
    Units_SetTick(102);
    // has is an input too: a 1 left over from an earlier call would count as a goal given by the
    // caller and hold off the landing.
    has = 0;
    EXPECT_EQ(Units_SteerAir(&U(s), s, D(s), &has, &gx, &gz), 1);
    U(s).speedPerTick = 0.21f;
    Units_SetTick(104);
    has = 0;
    EXPECT_EQ(Units_SteerAir(&U(s), s, D(s), &has, &gx, &gz), 0);
    EXPECT_EQ(U(s).airborne, 0);
    EXPECT_EQ(U(s).eventCounts[6], 1) << "BeginLanding";
    EXPECT_EQ(U(s).eventCounts[7], 0) << "no EndTransport for a flier that carries nothing";
}

TEST_F(Flight, ATransportFlierEndsItsTransportBeforeLanding)
{
    const int s = Airborne("SKYBARGE", 400, 400);
    int has = 0;
    int32_t gx = 0, gz = 0;
    // The flier stands still, so there is no braking phase and this first call already lands it.
    EXPECT_EQ(Units_SteerAir(&U(s), s, D(s), &has, &gx, &gz), 0);
    EXPECT_EQ(U(s).airborne, 0);
    Units_TickEngines();
    // The two statics hold each call's place in the sequence: 1 for the end of the transport, 2
    // for the landing.
    EXPECT_EQ(Static(s, KIT_FLIER_END_TRANSPORT), 1);
    EXPECT_EQ(Static(s, KIT_FLIER_BEGIN_LANDING), 2);
}

TEST_F(Flight, OddTicksAndBusyFliersDoNotLand)
{
    const int s = Airborne("RUNNER", 400, 400);
    int has = 0;
    int32_t gx = 0, gz = 0;
    Units_SetTick(101);
    // A result of 0 means that there is no flight goal, not that the unit landed. It is the same 0
    // as after a landing, so airborne has to be checked as well.
    EXPECT_EQ(Units_SteerAir(&U(s), s, D(s), &has, &gx, &gz), 0);
    EXPECT_EQ(U(s).airborne, 1);
    Units_SetTick(102);
    U(s).scatterLimit = 2;  // the land delay counts down on even ticks first
    EXPECT_EQ(Units_SteerAir(&U(s), s, D(s), &has, &gx, &gz), 0);
    EXPECT_EQ(U(s).airborne, 1);
    EXPECT_EQ(U(s).scatterLimit, 1);
    has = 1;  // the caller gave a goal
    Units_SetTick(104);
    EXPECT_EQ(Units_SteerAir(&U(s), s, D(s), &has, &gx, &gz), 0);
    EXPECT_EQ(U(s).airborne, 1);
}

TEST_F(Flight, TwelveSpotsThenACirclingSearchAThirdOfATurnBackEachTime)
{
    const int s = Airborne("RUNNER", 500, 500);
    world()->seaLevel = 10000;  // nowhere to land
    Units_EndFlight(&U(s), s, D(s));
    EXPECT_EQ(U(s).flightState, FLIGHT_SEARCHING);
    EXPECT_EQ(U(s).arrivalRadius, 64);
    EXPECT_EQ(U(s).landingRetries, 1);
    EXPECT_EQ(U(s).searchAnchorX, 500);
    std::vector<uint16_t> angles = {U(s).searchAngle};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(Dist(U(s).flightGoalX, U(s).flightGoalZ, 500, 500), 160.0, 1.5);
        // Moving the flier to its goal tests the anchor: if the circle were centred on the current
        // position, the next goal would no longer lie 160 from (500, 500).
        U(s).x = U(s).flightGoalX;  // it flew there: the anchor stays
        U(s).z = U(s).flightGoalZ;
        Units_EndFlight(&U(s), s, D(s));
        angles.push_back(U(s).searchAngle);
    }
    // A third of 65536 is 21845 after rounding down. The cast keeps the difference right when the
    // angle wraps: from 10000 the next angle is 53691, and 10000 - 53691 is 21845 again in 16
    // bits.
    for (size_t i = 1; i < angles.size(); i++) EXPECT_EQ(uint16_t(angles[i - 1] - angles[i]), 21845);
    // One try from the call before the loop and three from inside it.
    EXPECT_EQ(U(s).landingRetries, 4);
    EXPECT_EQ(U(s).searchAnchorX, 500);
}

TEST_F(Flight, LandingSpotsNeedFreeGroundAndNoFlierAbove)
{
    const int s = Airborne("RUNNER", 500, 500);
    EXPECT_EQ(Units_CanLandAt(world(), &U(s), s, D(s), 500, 500), 1);
    EXPECT_EQ(Units_CanLandAt(world(), &U(s), s, D(s), -40, 500), 0) << "off the map";
    // The point itself is still 8 units inside the map, but landing needs room around it.
    EXPECT_EQ(Units_CanLandAt(world(), &U(s), s, D(s), world()->mapWidth - 8, 500), 0) << "off the far edge";
    EXPECT_EQ(Units_CanLandAt(nullptr, &U(s), s, D(s), -5000, 500), 1) << "no world";
    const int other = Airborne("HOVERER", 500, 500);
    EXPECT_EQ(Units_CanLandAt(world(), &U(s), s, D(s), 500, 500), 0);
    // The other flier stays at the same point; clearing its airborne flag is enough to open the
    // spot again.
    U(other).airborne = 0;
    EXPECT_EQ(Units_CanLandAt(world(), &U(s), s, D(s), 500, 500), 1);
    Units_EndFlight(&U(s), s, D(s));  // lands where it is
    EXPECT_EQ(U(s).airborne, 0);
}

TEST_F(Flight, CrowdedByEightOrMoreTheWeightsAloneChoose)
{
    const int s = Airborne("RUNNER", 500, 500);
    for (int i = 0; i < 8; i++) Airborne("HOVERER", 500 + (i % 2), 500);
    U(s).heading = 0.0f;
    // The state is saved so that the test can draw the same numbers as the evasion and work out
    // its choice beforehand.
    const uint32_t seed = Rng_GetState();
    static const int kBias[8] = {100, 0, 100, 200, 300, 200, 100, 0};
    int best = 0, w[8];
    // The lowest weight wins. The random part is at most 79 and the bias is 0 for directions 1 and
    // 7 but at least 100 for the others, so the choice is always one of those two, an eighth of a
    // turn to either side of the heading.
    for (int j = 0; j < 8; j++) w[j] = Rng_Below(80) + kBias[j];
    for (int j = 1; j < 8; j++)
        if (w[j] < w[best]) best = j;
    // The order of these draws is part of the test: swapping two of them would give each name
    // another number from the sequence.
    const int less = Rng_Below(40), more = Rng_Below(40), spread = Rng_Below(8192), radius = Rng_Below(5);
    Rng_SetState(seed);
    Units_FlierEvade(&U(s), s, 160);
    EXPECT_EQ(U(s).flightState, FLIGHT_EVADING);
    EXPECT_EQ(U(s).arrivalRadius, (radius + 5) * 16);
    // A direction is 8192 of 65536 angle units wide, and spread - 4096 shifts the result by up to
    // half of that. Direction 1 with spread 4096 gives 8192, which is 45 degrees: x grows and z
    // shrinks, as heading 0 faces -z. The distance lies between 121 and 199.
    const double a = (best * 8192 + spread - 4096) * 2 * 3.14159265358979 / 65536;
    const double d = 160 - less + more;
    EXPECT_NEAR(U(s).flightGoalX, 500 + d * std::sin(a), 1.01);
    EXPECT_NEAR(U(s).flightGoalZ, 500 - d * std::cos(a), 1.01);
    EXPECT_EQ(Rng_GetState(), [&] {
        Rng_SetState(seed);
        for (int i = 0; i < 13; i++) Rng_Below(100);
        return Rng_GetState();
    }());
}

TEST_F(Flight, AnEvasionEndsOnlyOnArrival)
{
    const int s = Airborne("RUNNER", 500, 500);
    Units_SetFlightGoal(&U(s), FLIGHT_EVADING, 700, 500, 40);
    U(s).missionKind = MISSION_MOVE;
    int has = 0;
    int32_t gx = 0, gz = 0;
    EXPECT_EQ(Units_SteerAir(&U(s), s, D(s), &has, &gx, &gz), 1);
    EXPECT_EQ(gx, 700);
    // 661 is 39 from the goal and the arrival radius is 40, so this counts as arrival.
    U(s).x = 661;
    EXPECT_EQ(Units_SteerAir(&U(s), s, D(s), &has, &gx, &gz), 0);
    EXPECT_EQ(U(s).flightState, FLIGHT_NONE);
}

TEST_F(Flight, HoverAttackerFarAwayRetestsEvery15EvenTicksThenCircles)
{
    const int s = Airborne("HOVERER", 200, 500);
    const int tx = 700, tz = 500;  // 500 away; hover distance 120
    std::vector<int> tests;
    for (int tick = 0; tick < 100; tick++) {
        Units_SetTick(100 + tick);
        const uint8_t before = U(s).airTimer;
        int has = 0, in = 0;
        int32_t gx = 0, gz = 0;
        Units_SteerHoverAttack(&U(s), s, D(s), -1, tx, tz, &has, &gx, &gz, &in);
        // The timer is loaded with 15 at a test and counts down on even ticks, which puts 30 ticks
        // between tests. It still reads 15 on the odd tick after a load, so the check on before
        // keeps one test from being counted twice.
        if (U(s).airTimer == 15 && before != 15) tests.push_back(tick);
        EXPECT_EQ(has, 1);
        EXPECT_EQ(gx, tx);
        EXPECT_TRUE(U(s).attackRunFlags & AIR_FLAG_FAR);
    }
    EXPECT_EQ(tests, (std::vector<int>{0, 30, 60, 90}));

    // Within hover distance + 160: a waypoint about the hover distance away, keeping the side.
    U(s).x = 450;
    for (int tick = 0; tick < 40 && U(s).attackRunState == AIR_HOVER_APPROACH; tick++) {
        Units_SetTick(200 + tick);
        int has = 0, in = 0;
        int32_t gx = 0, gz = 0;
        Units_SteerHoverAttack(&U(s), s, D(s), -1, tx, tz, &has, &gx, &gz, &in);
    }
    EXPECT_EQ(U(s).attackRunState, AIR_HOVER_CIRCLE);
    EXPECT_TRUE(U(s).attackRunFlags & AIR_FLAG_IN_RANGE);
    EXPECT_LT(U(s).airWaypointX, tx);
    EXPECT_NEAR(Dist(U(s).airWaypointX, U(s).airWaypointZ, tx, tz), 120.0, 12.0);

    // Standing on its waypoint it holds and turns toward the target.
    U(s).x = U(s).airWaypointX;
    U(s).z = U(s).airWaypointZ;
    Units_SetTick(301);
    int has = 0, in = 0;
    int32_t gx = 0, gz = 0;
    Units_SteerHoverAttack(&U(s), s, D(s), -1, tx, tz, &has, &gx, &gz, &in);
    // 2 asks the caller to hold the place and turn, where 1 asks it to fly to the goal.
    EXPECT_EQ(has, 2);
    EXPECT_EQ(in, 1);  // the ranged weapon reaches 400
}

TEST_F(Flight, ACrowdedHoverAttackerGivesUpInTheEnd)
{
    const int s = Airborne("HOVERER", 600, 500);
    const int enemy = Spawn("FIGHTER", 2, 700, 500);
    ASSERT_EQ(Units_OrderAttack(s, enemy), 1);
    U(s).attackRunState = AIR_HOVER_CIRCLE;
    U(s).airCrowding = 8;
    for (int i = 0; i < 20 && U(s).missionKind == MISSION_ATTACK; i++) {
        // State, timer and evasion are set back before each call, so each of the up to 20 calls
        // faces the same crowded decision with an expired timer.
        U(s).attackRunState = AIR_HOVER_CIRCLE;
        U(s).airTimer = 0;
        U(s).flightState = FLIGHT_NONE;
        Units_HoverAttackStep(&U(s), s, D(s), enemy, 700, 500);
    }
    EXPECT_EQ(U(s).missionKind, MISSION_NONE);
    EXPECT_EQ(U(s).targetSlot, -1);
    EXPECT_EQ(U(s).attackRunState, 0);
    EXPECT_EQ(U(s).attackOrigin, 0);
    EXPECT_EQ(U(s).flightState, FLIGHT_EVADING);
}

TEST_F(Flight, AttackRunPassBeginsAtHalfRangeWithItsWaypoint900Beyond)
{
    UnitDef *d = Units_GetDef(Def("RUNNER"));
    d->weapons[0].range = 300;
    d->attackrunlength = 0;
    // Half of the range 300 is 150: at 349 the target is 151 away and the approach goes on, at 350
    // it is exactly 150 and the pass begins.
    const int s = Airborne("RUNNER", 349, 500);  // 151 from the target
    const int tx = 500, tz = 500;
    int has = 0, in = 0;
    int32_t gx = 0, gz = 0;
    Units_SteerAttackRun(&U(s), s, D(s), -1, tx, tz, &has, &gx, &gz, &in);
    EXPECT_EQ(U(s).attackRunState, AIR_RUN_APPROACH);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(gx, tx);
    EXPECT_EQ(in, 1);
    U(s).x = 350;
    Units_SetTick(102);
    Units_SteerAttackRun(&U(s), s, D(s), -1, tx, tz, &has, &gx, &gz, &in);
    EXPECT_EQ(U(s).attackRunState, AIR_RUN_PASS);
    EXPECT_EQ(U(s).airPassCount, 1) << "close in on the first pass";
    // The waypoint continues the line from the flier through the target: 500 + 900 = 1400. This
    // stored point is not clamped; the clamped copy is what comes back as the goal.
    EXPECT_NEAR(U(s).airWaypointX, 1400, 1);
    EXPECT_NEAR(U(s).airWaypointZ, 500, 1);
    // The goal is kept inside the map by the turn radius.
    int32_t wx = 0, wz = 0;
    Units_AirWaypoint(&U(s), D(s), &wx, &wz);
    EXPECT_EQ(gx, wx);
    EXPECT_LT(wx, world()->mapWidth);
}

TEST_F(Flight, AMeleeWeaponReaches40ForRunsAndItsMinRangeIsIgnored)
{
    UnitDef *d = Units_GetDef(Def("RUNNER"));
    std::snprintf(d->weapons[0].type, sizeof d->weapons[0].type, "Melee");
    d->weapons[0].range = 100;
    d->weapons[0].minrange = 30;
    // The reach is 40 although the def says 100: 460 is 40 away and in, 459 is 41 away and out.
    // 490 is 10 away, closer than the minimum range of 30, and still in.
    for (auto [x, expect] : {std::pair{460, 1}, {459, 0}, {490, 1}}) {
        Units_Reset();
        const int s = Airborne("RUNNER", x, 500);
        // Starting at -1, a call that leaves the answer unset fails both expectations.
        int has = 0, in = -1;
        int32_t gx = 0, gz = 0;
        Units_SetTick(101);
        Units_SteerAttackRun(&U(s), s, D(s), -1, 500, 500, &has, &gx, &gz, &in);
        EXPECT_EQ(in, expect) << x;
    }
}

TEST_F(Flight, OnSmallMapsWaypointsAreNotClamped)
{
    const int s = Airborne("RUNNER", 500, 500);
    U(s).airWaypointX = -300;
    U(s).airWaypointZ = 99999;
    int32_t x = 0, z = 0;
    Units_AirWaypoint(&U(s), D(s), &x, &z);
    EXPECT_GT(x, 0);
    EXPECT_LT(z, world()->mapHeight);
    const int32_t w = world()->mapWidth;
    world()->mapWidth = 64;
    // With the width cut to 64 neither coordinate is clamped, not even z, whose map side has kept
    // its length.
    Units_AirWaypoint(&U(s), D(s), &x, &z);
    EXPECT_EQ(x, -300);
    EXPECT_EQ(z, 99999);
    world()->mapWidth = w;
}

}  // namespace
