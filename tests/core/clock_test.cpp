/*
 * Feeds a simulation clock with made-up counter readings and checks how many ticks of 1/60 second
 * it hands out. Most tests take a clock from MakeClock, pass absolute readings to
 * SimClock_AdvanceAt, which fills the accumulator, and draw it down through SimClock_TakeTick or
 * TakeAll. A speed has to be set before the advance it should affect. Only the last test relies on
 * real time passing.
 */
#include "core/clock.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A clock fed with a counter of one tick per microsecond.
SimClock MakeClock() {
    SimClock c;
    SimClock_Init(&c);
    // These two must follow SimClock_Init, which sets a frequency of its own. Starting from 0
    // makes the first reading equal to the microseconds passed.
    c.frequency = 1000000;
    c.lastCounter = 0;
    return c;
}

int TakeAll(SimClock *c) {
    int n = 0;
    while (SimClock_TakeTick(c)) ++n;
    return n;
}

TEST(SimClock, InitDefaults) {
    SimClock c;
    SimClock_Init(&c);
    EXPECT_GT(c.frequency, 0u);
    EXPECT_EQ(c.tickLength, 1.0 / 60.0);
    EXPECT_EQ(c.speed, 1.0);
    EXPECT_EQ(c.baseCatchUp, 4);
    EXPECT_EQ(c.catchUpLimit, 4);
    EXPECT_EQ(c.accumulator, 0.0);
    EXPECT_EQ(SimClock_LastDelta(&c), 0.0);
}

TEST(SimClock, SetSpeedTable) {
    struct Case {
        // The limit is four ticks times the speed, rounded up and never below 4: 2.5 gives 10, 1.1
        // gives 4.4 and so 5, 0.1 stays at 4. A negative speed becomes 0.
        double speed, wantSpeed;
        int wantLimit;
    } cases[] = {{2.5, 2.5, 10}, {0.1, 0.1, 4}, {-3, 0, 4}, {2.0, 2.0, 8}, {0.5, 0.5, 4}, {1.0, 1.0, 4}, {1.1, 1.1, 5}};
    for (const Case &k : cases) {
        SimClock c = MakeClock();
        SimClock_SetSpeed(&c, k.speed);
        EXPECT_EQ(c.speed, k.wantSpeed) << k.speed;
        EXPECT_EQ(c.catchUpLimit, k.wantLimit) << k.speed;
    }
    SimClock c = MakeClock();
    SimClock_SetSpeed(&c, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(c.speed, 0.0);
    EXPECT_EQ(c.catchUpLimit, 4);
}

TEST(SimClock, StallIsClampedAndCapped) {
    SimClock c = MakeClock();
    SimClock_AdvanceAt(&c, 2000000);  // a 2-second stall
    EXPECT_EQ(SimClock_LastDelta(&c), 0.1);
    EXPECT_EQ(c.accumulator, 4.0 / 60.0);  // 6 ticks' worth capped to 4
    EXPECT_EQ(TakeAll(&c), 4);
}

TEST(SimClock, SixtyFramesASecondOweOneTickEach) {
    SimClock c = MakeClock();
    int ticks = 0;
    uint64_t now = 0;
    for (int frame = 1; frame <= 600; ++frame) {
        // Worked out from the frame number, so rounding does not add up. Frame 1 reads 16666, just
        // short of a tick, and owes nothing yet.
        now = uint64_t(frame) * 1000000 / 60;
        SimClock_AdvanceAt(&c, now);
        ticks += TakeAll(&c);
    }
    // Ten seconds: 600 ticks give or take the fraction still held.
    EXPECT_GE(ticks, 599);
    EXPECT_LE(ticks, 600);
    EXPECT_LT(c.accumulator, c.tickLength);
}

TEST(SimClock, SpeedZeroOwesNothing) {
    SimClock c = MakeClock();
    SimClock_SetSpeed(&c, 0.0);
    // The readings end at 500,000, which makes the step to 600,000 below exactly 0.1 s.
    for (int i = 1; i <= 10; ++i) SimClock_AdvanceAt(&c, uint64_t(i) * 50000);
    EXPECT_EQ(c.accumulator, 0.0);
    EXPECT_EQ(SimClock_TakeTick(&c), 0);
    SimClock_SetSpeed(&c, 2.0);
    SimClock_AdvanceAt(&c, 600000);  // 0.1 s at speed 2 = 12 ticks, capped at 8
    EXPECT_EQ(TakeAll(&c), 8);
}

TEST(SimClock, ExactlyOneTickLeavesZero) {
    SimClock c = MakeClock();
    c.accumulator = 1.0 / 60.0;
    EXPECT_EQ(SimClock_TakeTick(&c), 1);
    EXPECT_EQ(c.accumulator, 0.0);
    EXPECT_EQ(SimClock_TakeTick(&c), 0);
}

TEST(SimClock, CounterGoingBackIsClamped) {
    SimClock c = MakeClock();
    c.lastCounter = 5000000;
    SimClock_AdvanceAt(&c, 4000000);  // unsigned difference wraps: a huge step, clamped
    EXPECT_EQ(SimClock_LastDelta(&c), 0.1);
    // The lower reading is still taken over, so the next step is measured from it.
    EXPECT_EQ(c.lastCounter, 4000000u);
}

TEST(Time, NowMsMovesForward) {
    double a = Time_NowMs();
    double b = Time_NowMs();
    EXPECT_GE(b, a);
    EXPECT_GT(a, 0.0);
}

}  // namespace
