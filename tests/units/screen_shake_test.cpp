// The battle view's shake: its fading envelope, how shakes add up (never
// beyond the largest single impact, even under steady fire), the disabled
// switch and a generator that restarts with every reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include "units/screen_shake.h"

namespace {

using Offsets = std::vector<std::pair<int32_t, int32_t>>;

Offsets Steps(int n)
{
    Offsets out;
    for (int i = 0; i < n; ++i) {
        int32_t dx = 99, dy = 99;
        int32_t r = ScreenShake_Step(&dx, &dy);
        EXPECT_EQ(r, dy);
        out.push_back({dx, dy});
    }
    return out;
}

struct ShakeTest : testing::Test {
    void SetUp() override
    {
        ScreenShake_SetDisabled(0);
        ScreenShake_Reset();
    }
    void TearDown() override
    {
        ScreenShake_SetDisabled(0);
        ScreenShake_Reset();
    }
};

// Strengths 10, 7, 5 and 2, each offset in [-e/2, e/2), then stillness.
TEST_F(ShakeTest, GoldenSequence)
{
    ScreenShake_Add(10, 4);
    EXPECT_EQ(Steps(6), (Offsets{{3, 1}, {0, -3}, {-2, -1}, {-1, 0}, {0, 0}, {0, 0}}));
    EXPECT_EQ(ScreenShake_Get()->framesLeft, 0);
}

TEST_F(ShakeTest, TwoResetsGiveTheSameOffsets)
{
    auto run = [] {
        ScreenShake_Reset();
        ScreenShake_Add(40, 30);
        Offsets a = Steps(5);
        ScreenShake_Add(25, 8);
        Offsets b = Steps(30);
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    Offsets first = run();
    EXPECT_EQ(first, run());
    for (const auto &o : first) {  // the strength never exceeds the larger impact, 40
        EXPECT_GE(o.first, -20);
        EXPECT_LT(o.second, 20);
    }
}

TEST_F(ShakeTest, AddingToARunningShakeAveragesTheLength)
{
    ScreenShake_Add(4, 30);
    Steps(18);  // 12 frames left of 30
    ScreenShake_Add(6, 10);
    const ScreenShakeState *s = ScreenShake_Get();
    EXPECT_EQ(s->amplitude, 6);  // the larger of the two
    EXPECT_EQ(s->duration, 20);
    EXPECT_EQ(s->framesLeft, 20);
    // Once it has run out, a new shake starts afresh.
    Steps(20);
    ScreenShake_Add(3, 5);
    EXPECT_EQ(s->amplitude, 3);
    EXPECT_EQ(s->duration, 5);
}

TEST_F(ShakeTest, NothingForValuesThatAreNotPositive)
{
    ScreenShake_Add(0, 10);
    ScreenShake_Add(5, 0);
    ScreenShake_Add(-5, 10);
    EXPECT_EQ(ScreenShake_Get()->framesLeft, 0);
    EXPECT_EQ(Steps(1), (Offsets{{0, 0}}));
    EXPECT_EQ(ScreenShake_Get()->generator, 0x5eed1234u);  // still frames draw nothing
}

TEST_F(ShakeTest, DisabledAddsNothingButARunningShakePlaysOut)
{
    ScreenShake_Add(10, 4);
    ScreenShake_SetDisabled(5);
    EXPECT_EQ(ScreenShake_IsDisabled(), 1);
    ScreenShake_Add(50, 50);
    EXPECT_EQ(ScreenShake_Get()->amplitude, 10);
    EXPECT_EQ(Steps(4), (Offsets{{3, 1}, {0, -3}, {-2, -1}, {-1, 0}}));
    // A reset keeps the switch.
    ScreenShake_Reset();
    EXPECT_EQ(ScreenShake_IsDisabled(), 1);
}

TEST_F(ShakeTest, OutPlacesMayBeMissing)
{
    ScreenShake_Add(10, 4);
    EXPECT_EQ(ScreenShake_Step(nullptr, nullptr), 1);
    int32_t dx = 0;
    EXPECT_EQ(ScreenShake_Step(&dx, nullptr), -3);
    EXPECT_EQ(dx, 0);
}

// An impact every 10 frames for two minutes, each drawn frame stepped: the
// shake stays that of one impact, and the view never moves further than
// half of it.
TEST_F(ShakeTest, SteadyFireShakesNoMoreThanOneImpact)
{
    int32_t largest = 0;
    for (int frame = 0; frame < 2 * 60 * 60; ++frame) {
        if (frame % 10 == 0) ScreenShake_Add(frame % 20 == 0 ? 48 : 30, 60);
        int32_t dx = 0, dy = 0;
        ScreenShake_Step(&dx, &dy);
        largest = std::max({largest, std::abs(dx), std::abs(dy)});
        ASSERT_LE(ScreenShake_Get()->amplitude, 48) << "frame " << frame;
    }
    EXPECT_LE(largest, 24);
    EXPECT_GT(largest, 0);
}

// Many strong impacts at once stop at the largest amplitude instead of
// wrapping round to a negative one.
TEST_F(ShakeTest, AmplitudeSaturates)
{
    ScreenShake_Add(INT32_MAX - 5, 100);
    ScreenShake_Add(INT32_MAX, INT32_MAX);
    const ScreenShakeState *s = ScreenShake_Get();
    EXPECT_EQ(s->amplitude, INT32_MAX);
    EXPECT_EQ(s->duration, int32_t((100ll + INT32_MAX) / 2));
    for (const auto &o : Steps(3)) {
        EXPECT_GE(o.first, -(INT32_MAX / 2) - 1);
        EXPECT_LE(o.first, INT32_MAX / 2);
    }
}

}  // namespace
