/*
 * Checks the speed setting of a battle: levels held between 0 and 20 with 10 as normal, the banner
 * that announces a change, and the effective level that GameSpeed_Adapt moves below the set one.
 * The setting lives outside the tests, so the fixture enables it again and puts it back to level
 * 10 without a banner. Banner time and load figures are passed in by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "battle/gamespeed.h"

namespace {

class GameSpeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameSpeed_SetEnabled(1);
        GameSpeed_SetTexts("Game Speed Normal", "Game Speed");
        GameSpeed_SetBannerTime(5);
        GameSpeed_Init();
    }
};

TEST_F(GameSpeedTest, LevelsAndBanners)
{
    struct Case {
        int level;
        int want;
        const char *banner;
    } cases[] = {
        {25, 20, "Game Speed +10"}, {14, 14, "Game Speed +4"}, {7, 7, "Game Speed  -3"},
        {-4, 0, "Game Speed  -10"}, {10, 10, "Game Speed Normal"},
    };
    for (const Case &c : cases) {
        // Out-of-range levels are clamped, not refused: 25 becomes 20 and -4 becomes 0. The banner
        // counts from 10, so level 7 reads -3 and multiplies by 0.7.
        GameSpeed_SetLevel(c.level);
        EXPECT_EQ(GameSpeed_GetLevel(), c.want);
        EXPECT_EQ(GameSpeed_GetEffectiveLevel(), c.want);
        EXPECT_STREQ(GameSpeed_GetBanner(), c.banner);
        EXPECT_DOUBLE_EQ(GameSpeed_GetMultiplier(), c.want * 0.1);
    }
    GameSpeed_SetLevel(20);
    GameSpeed_Faster();
    EXPECT_EQ(GameSpeed_GetLevel(), 20);
    GameSpeed_Slower();
    EXPECT_EQ(GameSpeed_GetLevel(), 19);
}

TEST_F(GameSpeedTest, BannerTimesOutAndSameLevelDoesNotRestartIt)
{
    GameSpeed_SetLevel(12);
    GameSpeed_TickBanner(4.5);
    GameSpeed_SetLevel(12);
    // 4.5 + 0.6 passes the limit of 5 only if the repeated level left the timer alone.
    GameSpeed_TickBanner(0.6);
    EXPECT_STREQ(GameSpeed_GetBanner(), "");
    GameSpeed_SetBannerTime(0);
    GameSpeed_SetLevel(10);
    EXPECT_STREQ(GameSpeed_GetBanner(), "");
    GameSpeed_SetBannerTime(60);
    GameSpeed_SetLevel(11);
    // The 60 is cut to 20: the banner still shows at 19.9 and is gone at 20.1.
    GameSpeed_TickBanner(19.9);
    EXPECT_STREQ(GameSpeed_GetBanner(), "Game Speed +1");
    GameSpeed_TickBanner(0.2);
    EXPECT_STREQ(GameSpeed_GetBanner(), "");
}

TEST_F(GameSpeedTest, DisabledChangesNothing)
{
    GameSpeed_SetEnabled(0);
    GameSpeed_Faster();
    GameSpeed_SetLevel(3);
    EXPECT_EQ(GameSpeed_GetLevel(), 10);
    EXPECT_STREQ(GameSpeed_GetBanner(), "");
}

TEST_F(GameSpeedTest, AdaptsBelowTheSetLevelAndClimbsBack)
{
    GameSpeed_SetLevel(15);
    for (int i = 0; i < 10; i++) GameSpeed_Adapt(8, 8);
    EXPECT_EQ(GameSpeed_GetEffectiveLevel(), 15);
    GameSpeed_Adapt(9, 8);
    EXPECT_EQ(GameSpeed_GetEffectiveLevel(), 14);
    // These 154 calls, at 11 a step, are the 14 levels down to 0.
    for (int i = 11; i < 165; i++) GameSpeed_Adapt(8, 8);
    EXPECT_EQ(GameSpeed_GetEffectiveLevel(), 0);
    EXPECT_DOUBLE_EQ(GameSpeed_GetMultiplier(), 0.0);
    GameSpeed_Adapt(8, 8);
    EXPECT_EQ(GameSpeed_GetEffectiveLevel(), 0);
    for (int i = 0; i < 101 * 14 + 1; i++) GameSpeed_Adapt(1, 8);  // the first step also pays the frame above
    EXPECT_EQ(GameSpeed_GetEffectiveLevel(), 14);
    // Enough calls for three steps raise it by one, as the set level is the ceiling.
    for (int i = 0; i < 101 * 3; i++) GameSpeed_Adapt(1, 0);
    EXPECT_EQ(GameSpeed_GetEffectiveLevel(), 15);
    EXPECT_EQ(GameSpeed_GetLevel(), 15);
}

}  // namespace
