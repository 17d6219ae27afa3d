// The performance probe's pure parts (percentiles, seat counts, the map
// scale, the stall scan over a unit table of the test's own) and its windows
// over a world ticked by hand: 600 ticks give one window and a complete run,
// a battle that ends early closes at once with "gameover".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/world_hash.h"
#include "core/perf_timers.h"
#include "ingame/perf_probe.h"
#include "support/envguard.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/lineup.h"
#include "world/world.h"

namespace {

// Checks the performance probe at two levels. The first three tests call its functions directly
// with histograms, texts and units built in the test, while the ProbeWindows tests feed it frames
// and tick times and read the report it prints to stdout. The probe keeps its scenario, map scale
// and stall records between calls, so tests that start a scenario end with PerfProbe_Reset, and
// the stall test clears the records before its first scan.
int Count(const std::string &text, const std::string &what)
{
    int n = 0;
    // The search resumes one character after the start of the last hit, so overlapping matches
    // count separately: "aa" is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(PerfProbe, PercentilesOfTheFrameHistogram)
{
    std::vector<uint32_t> h(PERF_HISTOGRAM_BUCKETS);
    EXPECT_EQ(PerfProbe_Percentile(h.data(), 0, 0.5), 0.0);
    // The ten frames run from 16.00 to 16.09 ms and share bucket 160, which is 0.1 ms wide. A
    // percentile answers with the bucket's upper edge, so 16.1 comes back for all three values of
    // p.
    for (int i = 0; i < 10; ++i) ++h[size_t(PerfProbe_Bucket(16.0 + 0.01 * i))];
    for (double p : {0.5, 0.95, 0.99}) EXPECT_NEAR(PerfProbe_Percentile(h.data(), 10, p), 16.1, 1e-9) << p;
    std::vector<uint32_t> slow(PERF_HISTOGRAM_BUCKETS);
    // All three land in the last bucket, 1900, whose upper edge is 1001 ms, so slower frames
    // cannot raise a percentile further.
    for (double ms : {1000.0, 1500.0, 90000.0}) ++slow[size_t(PerfProbe_Bucket(ms))];
    EXPECT_EQ(PerfProbe_Percentile(slow.data(), 3, 0.5), 1001.0);
    EXPECT_EQ(PerfProbe_Percentile(slow.data(), 3, 0.99), 1001.0);
    struct Case {
        double ms;
        // Buckets are 0.1 ms wide below 100 ms and 1 ms wide from there on: 150.5 gives 1000 + 50
        // = 1050. Negative times go to bucket 0, and 5000 is held at 1900.
        int bucket;
    } cases[] = {{-5, 0}, {0.05, 0}, {99.99, 999}, {100.0, 1000}, {150.5, 1050}, {5000, 1900}};
    for (const Case &c : cases) EXPECT_EQ(PerfProbe_Bucket(c.ms), c.bucket) << c.ms;
}

TEST(PerfProbe, SeatCountAndMapScale)
{
    struct Case {
        const char *text;
        // A lone digit from 2 to 8 is taken; the other texts here, and an unset one, fall back to
        // 8 seats. Trailing characters spoil the number, as in "3x".
        int seats;
    } cases[] = {{nullptr, 8}, {"1", 8}, {"9", 8}, {"text", 8}, {"3x", 8}, {"3", 3}, {"2", 2}, {"8", 8}};
    for (const Case &c : cases) EXPECT_EQ(PerfProbe_SeatsFrom(c.text), c.seats) << (c.text ? c.text : "(unset)");
    ASSERT_EQ(PerfProbe_SetScenario("big8"), 0);
    // The scale is clamped to 1 or 2: 5 becomes 2, while 0 and -3 become 1.
    for (auto [k, scale] : {std::pair{5, 2}, {0, 1}, {-3, 1}, {2, 2}, {1, 1}}) {
        PerfProbe_SetMapScale(k);
        EXPECT_EQ(PerfProbe_GetMapScale(), scale) << k;
    }
    EXPECT_EQ(g_PerfPhaseTimers.detail_units, 1);
    PerfProbe_Reset();
    EXPECT_EQ(PerfProbe_GetMapScale(), 1);  // not running
    EXPECT_EQ(PerfProbe_SetScenario("FFA"), -1);  // names match exactly
    EXPECT_EQ(PerfProbe_SetScenario("crowd"), 0);
    // The flag that big8 set must not carry over into the next scenario.
    EXPECT_EQ(g_PerfPhaseTimers.detail_units, 0);
    PerfProbe_Reset();
}

UnitDef g_walker;
// Stands in for the unit definition lookup. It ignores the index, so all units share g_walker and
// the scan needs no game data.
const UnitDef *Defs(int) { return &g_walker; }

TEST(PerfProbe, StallScanCountsAUnitStuckForHalfAMinute)
{
    g_walker = UnitDef{};
    g_walker.maxvelocity = 1.0f;
    std::vector<Unit> units(3);
    // The three units start out equally stuck, 900 short of their goal. Units 1 and 2 each get one
    // excuse below, so a count of 1 means that both were passed over.
    for (int i = 0; i < 3; ++i) {
        Unit &u = units[size_t(i)];
        u.handle = uint32_t(100 + i);
        u.state = UNIT_ALIVE;
        u.missionKind = 1;
        u.x = 100;
        u.z = 100;
        u.goalX = 1000;
        u.goalZ = 100;
        u.targetSlot = -1;
    }
    units[1].route.deferred = 1;  // waiting for a route search
    units[2].missionKind = 0;     // no mission
    PerfProbe_ClearStalls();
    EXPECT_EQ(PerfProbe_CountStallsIn(units.data(), 3, 60, Defs), 0);
    // The first scan, at tick 60, starts the record. 1800 is 1740 ticks later and still too soon;
    // 1860 completes the 1800 ticks that make a stall.
    EXPECT_EQ(PerfProbe_CountStallsIn(units.data(), 3, 1800, Defs), 0);
    EXPECT_EQ(PerfProbe_CountStallsIn(units.data(), 3, 1860, Defs), 1);
    // Moving on renews the record.
    units[0].x = 200;
    EXPECT_EQ(PerfProbe_CountStallsIn(units.data(), 3, 1920, Defs), 0);
    // The move was seen at 1920, so the wait starts there and ends at 1920 + 1800 = 3720.
    EXPECT_EQ(PerfProbe_CountStallsIn(units.data(), 3, 3720, Defs), 1);
    // Near its goal a unit is not stalled.
    units[0].goalX = 250;
    // The goal is now 50 away instead of 800. The next scan comes 5220 ticks later, well past the
    // limit, and must still count nothing.
    PerfProbe_CountStallsIn(units.data(), 3, 3780, Defs);
    EXPECT_EQ(PerfProbe_CountStallsIn(units.data(), 3, 9000, Defs), 0);
}

class ProbeWindows : public testing::Test {
protected:
    void SetUp() override
    {
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        ASSERT_EQ(World_Create(nullptr, &lineup, "probe", nullptr), 0);
    }
    void TearDown() override
    {
        World_Destroy(nullptr);
        PerfProbe_Reset();
    }
    // Runs one scenario and returns what the probe printed during its ticks. An endAt of -1 never
    // matches, because t starts at 1.
    std::string Run(const char *scenario, int ticks, int endAt)
    {
        EXPECT_EQ(PerfProbe_SetScenario(scenario), 0);
        PerfProbe_SetTicks(ticks);
        testing::internal::CaptureStdout();
        // The ten spare ticks let a probe that fails to stop show up as a failed check instead of
        // an endless loop.
        for (int t = 1; t <= ticks + 10 && PerfProbe_IsRunning(); ++t) {
            // Set before PerfProbe_TickEnd, so the probe sees the end in this same tick: an endAt
            // of 700 reports tick=700.
            if (t == endAt) World_Get()->battleOver = 1;
            PerfProbe_RecordFrame(16.0);
            PerfProbe_TickEnd(World_Get(), 1.0);
        }
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(ProbeWindows, SixHundredTicksGiveOneWindowAndAComplete)
{
    const std::string out = Run("build1", 600, -1);
    EXPECT_EQ(Count(out, "perf-probe build1 w"), 1) << out;
    EXPECT_NE(out.find("perf-probe build1 w01 tick=600 ticks=600 sim=600.00 worst=1.00"), std::string::npos) << out;
    EXPECT_EQ(Count(out, "census build1 w01"), 2) << out;
    EXPECT_NE(out.find("slots build1 w01 tick=600"), std::string::npos) << out;
    // The loop records 600 frames but 599 are expected in the total, so one of them is left out.
    EXPECT_NE(out.find("perf-probe build1 done tick=600 windows=1 frames=599"), std::string::npos) << out;
    EXPECT_NE(out.find("end=complete"), std::string::npos) << out;
    EXPECT_EQ(PerfProbe_IsDone(), 1);
    EXPECT_EQ(PerfProbe_IsRunning(), 0);
}

TEST_F(ProbeWindows, ABattleThatEndsEarlyIsAGameOver)
{
    const std::string out = Run("crowd", 1200, 700);
    EXPECT_NE(out.find("perf-probe crowd w01 tick=600 ticks=600"), std::string::npos) << out;
    // The first window takes the full 600 ticks and the second closes with the 100 that remain.
    EXPECT_NE(out.find("perf-probe crowd w02 tick=700 ticks=100"), std::string::npos) << out;
    EXPECT_NE(out.find("done tick=700 windows=2"), std::string::npos) << out;
    EXPECT_NE(out.find("end=gameover"), std::string::npos) << out;
    EXPECT_EQ(out.find("census"), std::string::npos) << out;
}

TEST_F(ProbeWindows, TheHashFoldDependsOnlyOnTheHashes)
{
    EnvGuard env;
    env.Set("VGR_PERF_HASH", "1");
    const std::string first = Run("ffa", 600, -1);
    const uint32_t fold = PerfProbe_Fold();
    EXPECT_NE(first.find("perf-probe ffa hash tick=600 fold="), std::string::npos) << first;
    const std::string second = Run("ffa", 600, -1);
    // Starting the scenario again must restart the fold, or the second run would continue from the
    // first one's value.
    EXPECT_EQ(PerfProbe_Fold(), fold);
    // The fold is FNV-1a over each hash's bytes, low byte first.
    uint32_t expect = 0x811c9dc5u;
    // Run never steps the world, so its hash stays the same throughout. One value folded 600 times
    // therefore gives the result of a whole run.
    const uint32_t h = WorldHash_Compute();
    for (int t = 0; t < 600; ++t)
        for (int i = 0; i < 4; ++i) expect = (expect ^ ((h >> (8 * i)) & 0xFFu)) * 16777619u;
    EXPECT_EQ(fold, expect);
}

}  // namespace
