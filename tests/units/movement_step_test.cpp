// The ground movement step on the kit map: speeds, arrival, walls, units in
// the way, and the same run twice.
#include <cstdint>
#include <cstring>
#include <vector>

#include "movement_fixture.h"
#include "support/sim_hash.h"
#include "units/combat_upkeep.h"
#include "units/unit_missions.h"
#include "units/unit_ground.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr int kWallX = KIT_MOVE_WALL_X * 16;  // its cells span x 320..335

int64_t DistSq(const Unit *u, int x, int z) { return int64_t(u->x - x) * (u->x - x) + int64_t(u->z - z) * (u->z - z); }

}  // namespace

TEST_F(MovementTest, SpeedRulesOfTheDef)
{
    UnitDef *d = Units_GetDef(Def("SOLDIER"));
    const int s = Spawn("SOLDIER", 1, 100, 600, kPi);
    ForceRoute(s, 100, 960, 100, 960);
    // Acceleration 0: full speed (half of maxvelocity a tick) at once.
    d->acceleration = 0;
    Tick({s}, 100, 960);
    EXPECT_FLOAT_EQ(U(s)->speedPerTick, d->maxvelocity * 0.5f);
    EXPECT_EQ(U(s)->speed, int(d->maxvelocity * 0.5f * 60));
    // Brakerate 0 while braking (the goal is behind it): half the top speed a tick.
    d->brakerate = 0;
    U(s)->heading = 0;  // facing away from the goal: the turn is too sharp to keep speed
    d->turnrate = 1;
    Tick({s}, 100, 960);
    EXPECT_FLOAT_EQ(U(s)->speedPerTick, d->maxvelocity * 0.25f);
    // maxvelocity 0: never moves, never done.
    const int p = Spawn("SLOWPOKE", 1, 200, 200);
    ForceRoute(p, 200, 400, 200, 400);
    for (int t = 0; t < 20; t++) {
        int done[1] = {0};
        Tick({p}, 200, 400, done);
        EXPECT_EQ(done[0], 0);
    }
    EXPECT_EQ(U(p)->x, 200);
    EXPECT_EQ(U(p)->z, 200);
}

TEST_F(MovementTest, ArrivalIsWithin8ForAPlainUnitAnd2ForAMeleeAttacker)
{
    const UnitDef *d = Units_GetDef(Def("SOLDIER"));
    struct Case {
        int mission, offset, done;
    } cases[] = {{1, 8, 1}, {1, 9, 0}, {2, 2, 1}, {2, 3, 0}};
    for (const Case &c : cases) {
        Units_Reset();
        const int s = Spawn("SOLDIER", 1, 200 + c.offset, 600);
        Unit *u = U(s);
        u->missionKind = int16_t(c.mission);
        u->goalX = 200;
        u->goalZ = 600;
        u->route.goalX = 200;
        u->route.goalZ = 600;
        u->route.generation = 1;
        u->route.noRoute = 1;
        u->route.retryCountdown = 100;
        Units_BeginRouteBudget();
        EXPECT_EQ(Units_StepMoveTo(u, d, 200, 600), c.done) << c.mission << " " << c.offset;
    }
}

TEST_F(MovementTest, WaterDepthDecidesWhoMayStand)
{
    UnitDef *d = Units_GetDef(Def("SHIP"));
    d->movementclass[0] = 0;  // the def's own depths count
    const int wx = (KIT_MOVE_BASIN_X0 + 5) * 16 + 8, wz = 300;  // depth 20
    struct Case {
        int minDepth, maxDepth, fly, allowed;
    } cases[] = {{10, 30, 0, 1}, {0, 15, 0, 0}, {25, 40, 0, 0}, {25, 40, 1, 1}, {0, 20, 0, 1}, {-5, 0, 0, 0}};
    for (const Case &c : cases) {
        d->minwaterdepth = c.minDepth;
        d->maxwaterdepth = c.maxDepth;
        d->canfly = c.fly;
        EXPECT_EQ(Units_WaterDepthAllows(g_World, d, wx, wz), c.allowed) << c.minDepth << " " << c.maxDepth;
    }
    // On land the depth is 0.
    d->minwaterdepth = 0;
    d->maxwaterdepth = 0;
    d->canfly = 0;
    EXPECT_EQ(Units_WaterDepthAllows(g_World, d, 100, 100), 1);
}

TEST_F(MovementTest, ASoldierSentAcrossTheMapArrives)
{
    const int s = Spawn("SOLDIER", 1, 100, 500);
    U(s)->missionKind = 1;
    U(s)->goalX = 520;
    U(s)->goalZ = 500;
    int done[1] = {0};
    int t = 0;
    for (; t < 4000 && !done[0]; t++) Tick({s}, 520, 500, done);
    EXPECT_EQ(done[0], 1) << "after " << t << " ticks at " << U(s)->x << "," << U(s)->z;
    EXPECT_LE(DistSq(U(s), 520, 500), 64);
}

TEST_F(MovementTest, SlantwiseIntoTheWallSlidesAlongIt)
{
    const int s = Spawn("SOLDIER", 1, kWallX - 40, 300);
    ForceRoute(s, kWallX + 200, 500, kWallX + 200, 500);
    int blockedAt = -1;
    for (int t = 0; t < 60; t++) {
        Tick({s}, kWallX + 200, 500);
        if (blockedAt < 0 && U(s)->routeStuck > 0) blockedAt = t;
        ASSERT_LT(U(s)->x, kWallX) << t;
    }
    ASSERT_GE(blockedAt, 0);
    EXPECT_GT(U(s)->z, 310);  // it kept moving along the wall
}

TEST_F(MovementTest, StraightIntoTheWallReroutesOnTheFifthBlockedTick)
{
    const int s = Spawn("SOLDIER", 1, kWallX - 40, 300, kPi / 2);
    ForceRoute(s, kWallX + 200, 300, kWallX + 200, 300);
    int blocked = 0;
    const int gen = U(s)->route.generation;
    for (int t = 0; t < 80 && U(s)->route.generation == gen; t++) {
        const int before = U(s)->routeStuck;
        Tick({s}, kWallX + 200, 300);
        if (U(s)->route.generation != gen) {
            EXPECT_EQ(before, 4);
        } else if (U(s)->routeStuck > before) {
            blocked++;
        }
    }
    EXPECT_NE(U(s)->route.generation, gen);
    EXPECT_EQ(blocked, 4);
}

// An attacker charging a ship out in the basin cannot get there: when its
// route following gives up, it ends the charge (a flank charge falls back
// to phase 4) and asks for a new route, keeping its target.
TEST_F(MovementTest, AStuckAttackerEndsItsCharge)
{
    const int shoreX = KIT_MOVE_BASIN_X0 * 16 - 24, z = 30 * 16;
    const int gx = (KIT_MOVE_BASIN_X0 + 12) * 16, gz = z;
    const int ship = Spawn("SHIP", 2, gx, gz);
    const int s = Spawn("SOLDIER", 1, shoreX, z, kPi / 2);
    U(s)->missionKind = 2;
    U(s)->targetSlot = int16_t(ship);
    U(s)->meleeFlags = uint8_t(MELEE_CHARGING | 5 << MELEE_PHASE_SHIFT);
    int t = 0;
    for (; t < 4000 && (U(s)->meleeFlags & MELEE_CHARGING); t++) Tick({s}, gx, gz);
    EXPECT_LT(t, 4000) << "the charge never ended";
    EXPECT_EQ(U(s)->meleeFlags, 4 << MELEE_PHASE_SHIFT);
    EXPECT_EQ(U(s)->targetSlot, ship);
    EXPECT_EQ(U(s)->missionKind, 2);
    EXPECT_LT(U(s)->x, KIT_MOVE_BASIN_X0 * 16) << "it stayed ashore";
}

TEST_F(MovementTest, PressingAgainstAStandingUnitReroutesBy121To136Ticks)
{
    // Fast enough that even the blocked speed (a fifth) tries a whole step
    // every tick, so that blocked ticks and ticks agree.
    Units_GetDef(Def("SOLDIER"))->maxvelocity = 20;
    Units_GetDef(Def("SOLDIER"))->acceleration = 0;
    for (int extra = 0; extra < 3; extra++) {
        Units_Reset();
        // Spend handles so that the pressing unit's handle differs each round.
        for (int k = 0; k < extra * 5; k++) Spawn("SLOWPOKE", 3, 900 - 16 * k, 950);
        const int wall = Spawn("SOLDIER", 2, 200, 300);
        const int s = Spawn("SOLDIER", 1, 160, 300, kPi / 2);
        (void)wall;
        ForceRoute(s, 900, 300, 900, 300);
        int ticks = 0, gen = U(s)->route.generation;
        for (; ticks < 400 && U(s)->route.generation == gen; ticks++) Tick({s}, 900, 300);
        const int expect = 121 + int(U(s)->handle & 15);
        // A few ticks to reach the other unit come first.
        EXPECT_GE(ticks, expect) << U(s)->handle;
        EXPECT_LE(ticks, expect + 5) << U(s)->handle;
        EXPECT_EQ(U(s)->routeStuck, 0);
    }
}

// A unit pressing against another slows to a fifth of its speed, so most of
// its ticks carry it less than a whole unit. Once the way is clear, such a
// tick is a free step all the same: it ends the blocked state (the short
// look-ahead of a bumped unit) and keeps the unit's cells current, so the
// tick counts towards its standing there.
TEST_F(MovementTest, AStepOfNoWholeUnitAfterABumpClearsTheBlockedState)
{
    constexpr uint8_t kBlockedBits = 0x0C;
    const int wall = Spawn("SOLDIER", 2, 200, 300);
    const int s = Spawn("SOLDIER", 1, 160, 300, kPi / 2);
    ForceRoute(s, 900, 300, 900, 300);
    int t = 0;
    for (; t < 300 && (U(s)->route.flags & kBlockedBits) != kBlockedBits; t++) Tick({s}, 900, 300);
    ASSERT_EQ(U(s)->route.flags & kBlockedBits, kBlockedBits) << "never blocked twice in " << t << " ticks";
    // The other unit walks off.
    U(wall)->x = 600;
    Units_UpdateMobileOccupancy(wall);
    const int x = U(s)->x, z = U(s)->z, stood = U(s)->standCounter;
    const int generation = U(s)->route.generation;
    Tick({s}, 900, 300);
    ASSERT_EQ(U(s)->x, x) << "the tick carried it a whole unit";
    ASSERT_EQ(U(s)->z, z);
    ASSERT_EQ(U(s)->route.generation, generation);
    EXPECT_EQ(U(s)->route.flags & kBlockedBits, 0);
    EXPECT_EQ(U(s)->standCounter, stood + 1) << "the step kept its cells current";
    EXPECT_GT(U(s)->speedPerTick, 0.0f);
}

TEST_F(MovementTest, TheSameRunTwiceGivesTheSamePositionsEachTick)
{
    auto run = [&]() {
        Units_Reset();
        Occupancy_Clear(g_World);
        int slots[4];
        for (int i = 0; i < 4; i++) {
            slots[i] = Spawn("SOLDIER", 1, 80 + 24 * i, 400 + 16 * i);
            U(slots[i])->missionKind = 1;
            U(slots[i])->goalX = 500;
            U(slots[i])->goalZ = 300;
        }
        std::vector<uint32_t> chain;
        uint32_t h = 2166136261u;
        for (int t = 0; t < 400; t++) {
            Tick({slots[0], slots[1], slots[2], slots[3]}, 500, 300);
            for (int s : slots) {
                const Unit *u = U(s);
                for (uint32_t v : {uint32_t(u->x), uint32_t(u->z), uint32_t(u->route.generation), uint32_t(u->routeStuck)})
                    h = (h ^ v) * 16777619u;
                uint32_t bits;
                std::memcpy(&bits, &u->heading, 4);
                h = (h ^ bits) * 16777619u;
            }
            chain.push_back(h);
        }
        return chain;
    };
    const std::vector<uint32_t> a = run(), b = run();
    EXPECT_EQ(a, b);
    EXPECT_NE(a.front(), a.back());
}

TEST(MovementDistance, IntegerDistanceIsTheFloorOfTheRootOverTheWholeRange)
{
    struct Case {
        int64_t x1, z1, x2, z2, d;
    } cases[] = {{0, 0, 3, 4, 5},           {0, 0, 1, 1, 1},         {-7, 2, -7, 2, 0},
                 {0, 0, 46341, 0, 46341},   {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 6074000998LL},
                 {INT32_MIN, 0, INT32_MAX, 0, 4294967295LL}};
    for (const Case &c : cases) EXPECT_EQ(Units_IntDistance(c.x1, c.z1, c.x2, c.z2), c.d) << c.x1 << "," << c.z1;
}

// The root's floor against the digit-by-digit method, around every kind
// of value the floating first guess could miss: squares and their
// neighbours, powers of two, the top of the range and a spread between.
TEST(MovementDistance, IntegerRootEqualsTheDigitByDigitRoot)
{
    auto bitwise = [](uint64_t v) {
        uint64_t r = 0, bit = uint64_t(1) << 62;
        while (bit > v) bit >>= 2;
        while (bit) {
            if (v >= r + bit) {
                v -= r + bit;
                r = (r >> 1) + bit;
            } else {
                r >>= 1;
            }
            bit >>= 2;
        }
        return r;
    };
    std::vector<uint64_t> values = {0, 1, 2, 3, UINT64_MAX, UINT64_MAX - 1, uint64_t(1) << 63, (uint64_t(1) << 63) - 1};
    for (uint64_t r : {uint64_t(1), uint64_t(3), uint64_t(46341), uint64_t(94906265), uint64_t(3037000499),
                       uint64_t(4294967295)})
        for (uint64_t v : {r * r - 1, r * r, r * r + 1, r * r + 2 * r, r * r + 2 * r + 1}) values.push_back(v);
    for (int k = 0; k < 64; ++k) values.push_back(uint64_t(1) << k), values.push_back((uint64_t(1) << k) - 1);
    uint64_t x = 88172645463325252ull;
    for (int k = 0; k < 20000; ++k) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        values.push_back(x >> (k % 64));
    }
    for (uint64_t v : values) ASSERT_EQ(Units_ISqrt(v), bitwise(v)) << v;
}

TEST_F(MovementTest, DirectModeTurnsToTheHandedHeadingAndGoesStraightAtTheSteeringPoint)
{
    // East of the unit lies its steering point; heading 0 faces -z and east
    // is pi / 2. In direct mode it turns toward the heading the unit step
    // hands over (west here, so the other way than path mode would) and
    // moves straight at the point, whatever it faces.
    UnitDef *d = Units_GetDef(Def("SOLDIER"));
    d->maxvelocity = 8;  // 4 units a tick
    d->acceleration = 0;
    const float step = d->turnrate * 2 * kPi / 65536.0f * 0.5f;
    const int s = Spawn("SOLDIER", 1, 200, 600, 0);
    ForceRoute(s, 600, 600, 600, 600);
    g_aimWhileMoving = {1, 0, -kPi / 2};
    Tick({s}, 600, 600);
    g_aimWhileMoving = {};
    EXPECT_FLOAT_EQ(U(s)->heading, -step);
    EXPECT_EQ(U(s)->x, 204);
    EXPECT_EQ(U(s)->z, 600);
    EXPECT_FLOAT_EQ(U(s)->speedPerTick, 4.0f);
    // Path mode from the same start turns toward the point and moves along
    // its own heading.
    Units_Reset();
    const int p = Spawn("SOLDIER", 1, 200, 600, 0);
    ForceRoute(p, 600, 600, 600, 600);
    Tick({p}, 600, 600);
    EXPECT_FLOAT_EQ(U(p)->heading, step);
    EXPECT_LT(U(p)->z, 600);
}

TEST_F(MovementTest, DirectModeSideStepLimit)
{
    // With the has-target flag the part across the heading is cut to
    // ((max(brakerate, 0) x 2 + a') / (2 - a' / maxvelocity)) x 0.5 and the
    // part along it is never backwards; the speed becomes what is left.
    UnitDef *d = Units_GetDef(Def("SOLDIER"));
    d->maxvelocity = 8;
    d->acceleration = 2;  // a' = 2
    d->brakerate = 0.5f;
    const float cut = (0.5f * 2 + 2) / (2 - 2.0f / 8) * 0.5f;  // 0.857
    struct Case {
        float heading;  // the unit's, also the handed one: no turn
        float speed, fracX, fracZ;
    } cases[] = {
        {0, cut, cut, 0},                  // facing -z, the point east: all across, cut
        {kPi / 2, 4, 0, 0},                // facing the point: 4 along, nothing across
        {-kPi / 2, 0, 0, 0},               // facing away: nothing along, nothing across
    };
    for (const Case &c : cases) {
        Units_Reset();
        const int s = Spawn("SOLDIER", 1, 200, 600, c.heading);
        ForceRoute(s, 600, 600, 600, 600);
        U(s)->speedPerTick = 4;  // already at top speed
        g_aimWhileMoving = {1, 1, c.heading};
        Tick({s}, 600, 600);
        g_aimWhileMoving = {};
        EXPECT_NEAR(U(s)->speedPerTick, c.speed, 1e-5) << c.heading;
        EXPECT_EQ(U(s)->x, 200 + (c.speed >= 1 ? int(c.speed) : 0)) << c.heading;
        EXPECT_EQ(U(s)->z, 600) << c.heading;
        EXPECT_NEAR(U(s)->fracX, c.fracX, 1e-5) << c.heading;
    }
}

TEST_F(MovementTest, DirectModeRunsTheSameTwice)
{
    std::vector<uint32_t> chains[2];
    for (std::vector<uint32_t> &chain : chains) {
        Units_Reset();
        Rng_Seed(11);
        int slots[4];
        for (int i = 0; i < 4; i++) {
            slots[i] = Spawn("SOLDIER", 1, 100 + 30 * i, 500 + 20 * i, 0.3f * float(i));
            ForceRoute(slots[i], 700, 300, 700, 300);
        }
        for (int t = 0; t < 90; t++) {
            Units_BeginRouteBudget();
            Units_RebuildCollisionList();
            for (int i = 0; i < 4; i++) {
                Unit *u = U(slots[i]);
                g_aimWhileMoving = {1, uint8_t(i & 1), float((t * 7 + i * 13) % 63) * 0.1f - kPi};
                Units_StepMoveTo(u, Units_GetDef(u->defIndex), 700, 300);
                g_aimWhileMoving = {};
            }
            chain.push_back(SimHash_Tables());
        }
    }
    EXPECT_EQ(SimHash_FirstDifference(chains[0], chains[1]), -1);
    EXPECT_NE(U(0)->x, 100);  // they did move
}
