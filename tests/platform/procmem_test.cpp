#include "platform/procmem.h"
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(ProcMem, ReportsTheWorkingSet) {
    ProcMemInfo info;
    ASSERT_EQ(ProcMem_Get(&info), 0);
    EXPECT_GT(info.residentBytes, 0u);
    EXPECT_GE(info.peakResidentBytes, info.residentBytes);
    EXPECT_GE(info.virtualBytes, info.residentBytes);
    EXPECT_EQ(ProcMem_Get(nullptr), -1);
}

TEST(Timer, CountsElapsedTimeAtItsFrequency) {
    // Over a sleep of 20 ms the counter, read inside the reference clock's
    // interval, advances by at least the sleep and at most that interval.
    const uint64_t frequency = Timer_Frequency();
    ASSERT_GT(frequency, 0u);
    const auto start = std::chrono::steady_clock::now();
    const uint64_t a = Timer_Counter();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t b = Timer_Counter();
    const auto end = std::chrono::steady_clock::now();
    ASSERT_GE(b, a);
    const double counted = double(b - a) / double(frequency);
    const double reference = std::chrono::duration<double>(end - start).count();
    EXPECT_GE(counted, 0.020);
    EXPECT_LE(counted, reference + 1e-6);
    // Never backwards, read after read.
    uint64_t last = Timer_Counter();
    for (int i = 0; i < 10000; ++i) {
        uint64_t now = Timer_Counter();
        ASSERT_GE(now, last);
        last = now;
    }
}

}  // namespace
