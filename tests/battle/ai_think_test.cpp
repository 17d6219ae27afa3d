// Two computer seats and nobody else, through the battle tick: on the land
// map each thinks once a second on its own tick and says so in its trace,
// and two runs give one world-hash chain; on the islands each seat finds
// itself cut off from the other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ai.h"
#include "core/perf_timers.h"
#include "determinism/scenarios.h"

namespace {

// Runs a scenario with the computer players' trace on; its standard error.
std::string TracedRun(const char *name, DetChain *chain)
{
    const int32_t traced = g_AITraceOn;
    g_AITraceOn = 1;
    ::testing::internal::CaptureStderr();
    std::string err;
    const int rc = Det_Run(name, chain, &err);
    std::string out = ::testing::internal::GetCapturedStderr();
    g_AITraceOn = traced;
    EXPECT_EQ(rc, 0) << err;
    return out;
}

// The seats of the "AI %d: <word>" lines, in order.
std::vector<int> SeatsSaying(const std::string &trace, const std::string &word)
{
    std::vector<int> seats;
    for (size_t at = trace.find("AI "); at != std::string::npos; at = trace.find("AI ", at + 1)) {
        const size_t colon = trace.find(": ", at);
        if (colon == std::string::npos || colon > at + 5) continue;
        if (trace.compare(colon + 2, word.size(), word) == 0) seats.push_back(std::stoi(trace.substr(at + 3)));
    }
    return seats;
}

}  // namespace

TEST(AIThinkBattle, TwoComputerSeatsThinkOnTheirSlotsAndRepeatTheirChain)
{
    DetChain first, second;
    const std::string trace = TracedRun("ai_land", &first);
    ASSERT_EQ(first.size(), 3600u / 60);
    // Seat 1 thinks on tick 0 of every second, seat 2 on tick 30.
    const std::vector<int> seats = SeatsSaying(trace, "mana ");
    ASSERT_EQ(seats.size(), 120u) << trace.substr(0, 2000);
    for (size_t i = 0; i < seats.size(); i++) EXPECT_EQ(seats[i], int(i % 2) + 1) << i;
    EXPECT_TRUE(SeatsSaying(trace, "cut off").empty());
    EXPECT_FALSE(SeatsSaying(trace, "wave target").empty());
    // Neither the trace nor the probe's timing changes anything: a quiet,
    // timed run gives the same chain, and the timing went to the AI's totals.
    const PerfPhaseTimers before = g_PerfPhaseTimers;
    g_PerfPhaseTimers.detail_ai = 1;
    std::string err;
    ASSERT_EQ(Det_Run("ai_land", &second, &err), 0) << err;
    g_PerfPhaseTimers.detail_ai = before.detail_ai;
    EXPECT_EQ(first, second);
    EXPECT_GT(g_PerfPhaseTimers.maps, before.maps);
    EXPECT_GT(g_PerfPhaseTimers.plan, before.plan);
    EXPECT_GT(g_PerfPhaseTimers.builders + g_PerfPhaseTimers.fighters, before.builders + before.fighters);
}

TEST(AIThinkBattle, SeatsOnTwoIslandsAreCutOff)
{
    DetChain chain;
    const std::string trace = TracedRun("ai_islands", &chain);
    const std::vector<int> cut = SeatsSaying(trace, "cut off");
    ASSERT_FALSE(cut.empty()) << trace.substr(0, 2000);
    EXPECT_EQ(cut.front(), 1);
    EXPECT_NE(trace.find("AI 2: cut off"), std::string::npos);
}
