#include "core/rng.h"

#include <gtest/gtest.h>

namespace {

TEST(Rng, WorkedExample) {
    Rng_Seed(1);
    EXPECT_EQ(Rng_GetState(), 0x66E29573u);
    // Every value below is smaller than 2^31 - 1, so the remainder leaves it whole.
    EXPECT_EQ(Rng_Below(2147483647), 633464266);
    EXPECT_EQ(Rng_Below(2147483647), 1557480483);
    EXPECT_EQ(Rng_Below(2147483647), 896304498);
    EXPECT_EQ(Rng_GetState(), 896304498u);
}

TEST(Rng, SmallRangesDoNotStep) {
    Rng_Seed(12345);
    uint32_t before = Rng_GetState();
    EXPECT_EQ(Rng_Below(1), 0);
    EXPECT_EQ(Rng_Below(0), 0);
    EXPECT_EQ(Rng_Below(-7), 0);
    EXPECT_EQ(Rng_GetState(), before);
}

TEST(Rng, ResultIsStateModN) {
    Rng_SetState(42);
    int v = Rng_Below(1000);
    EXPECT_EQ(uint32_t(v), Rng_GetState() % 1000u);
    EXPECT_EQ(Rng_GetState(), 42u * 16807u);
    EXPECT_EQ(Rng_BelowCallback(nullptr, 1000), int((42ull * 16807 * 16807 % 2147483647) % 1000));
}

TEST(Rng, MinimalStandardCheckValue) {
    // The classic check: 10000 steps from state 1 reach 1043618065.
    Rng_SetState(1);
    for (int i = 0; i < 10000; ++i) Rng_Below(2);
    EXPECT_EQ(Rng_GetState(), 1043618065u);
}

TEST(Rng, SeedsThatWouldStickAreMapped) {
    // (seed XOR 0x66E29572) | 1 is 2^31 - 1 for these two seeds, a fixed point of the step.
    for (uint32_t seed : {0x191D6A8Cu, 0x191D6A8Du}) {
        Rng_Seed(seed);
        uint32_t a = Rng_GetState();
        EXPECT_NE(a % 2147483647u, 0u);
        Rng_Below(100);
        uint32_t b = Rng_GetState();
        Rng_Below(100);
        EXPECT_NE(b, Rng_GetState());
        EXPECT_NE(a, b);
    }
    // Neighbouring seeds keep the plain formula.
    Rng_Seed(0x191D6A8Eu);
    EXPECT_EQ(Rng_GetState(), (0x191D6A8Eu ^ 0x66E29572u) | 1u);
}

TEST(Rng, LargeStatesStepIntoRange) {
    // Seeds can give states above 2^31 - 1; the step brings them into range.
    Rng_Seed(0x80000000u);
    EXPECT_GT(Rng_GetState(), 0x7FFFFFFFu);
    Rng_Below(2);
    EXPECT_GE(Rng_GetState(), 1u);
    EXPECT_LE(Rng_GetState(), 0x7FFFFFFEu);
}

}  // namespace
