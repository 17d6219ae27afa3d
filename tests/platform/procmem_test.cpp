#include "platform/procmem.h"
#include "platform/timer.h"

#include <gtest/gtest.h>

namespace {

TEST(ProcMem, ReportsTheWorkingSet) {
    ProcMemInfo info;
    ASSERT_EQ(ProcMem_Get(&info), 0);
    EXPECT_GT(info.residentBytes, 0u);
    EXPECT_GE(info.peakResidentBytes, info.residentBytes);
    EXPECT_GE(info.virtualBytes, info.residentBytes);
    EXPECT_EQ(ProcMem_Get(nullptr), -1);
}

TEST(Timer, MonotonicNanoseconds) {
    EXPECT_EQ(Timer_Frequency(), 1000000000u);
    uint64_t a = Timer_Counter();
    uint64_t b = Timer_Counter();
    EXPECT_LE(a, b);
}

}  // namespace
