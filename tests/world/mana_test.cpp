/*
 * Checks the mana economy on eight pools held in the test itself. A test sets pool fields by hand,
 * calls the Mana functions, then reads the same fields back. Consuming raises a pool's demand. A
 * tick then adds a sixtieth of the income, compares the mana with the demand to set the
 * efficiency, and clears the demand, so a shortage is felt by the next consume call and not by the
 * current one. Sharing between seats and the once-a-second books are checked in the same way, with
 * expected floats built to match exactly.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "world/mana.h"

namespace {

class Mana : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Leaves storage at 0 in each pool, which makes it inactive; a test must give a seat
        // storage before a tick fills it.
        Mana_Init(pools);
        std::memset(share, 0, sizeof share);
    }
    // Seats count from 1 and the array from 0. There is no range check here, so bad seats are
    // passed only to the Mana functions.
    ManaPool &P(int seat) { return pools[seat - 1]; }
    ManaPool pools[8];
    // Indexed [giver][receiver] by seat number, so row 0 and column 0 stand for no seat.
    uint8_t share[9][9];
};

TEST_F(Mana, InitZeroesEveryPoolWithFullEfficiency)
{
    P(3).mana = 7.0f;
    P(8).totalSpent = 2.0;
    Mana_Init(pools);
    for (const ManaPool &p : pools) {
        EXPECT_EQ(p.mana, 0.0f);
        EXPECT_EQ(p.totalSpent, 0.0);
        EXPECT_EQ(p.efficiency, 1.0f);
    }
}

TEST_F(Mana, IncomeFillsPerTickAndStopsAtStorage)
{
    P(1).storage = 1000;
    P(1).income = 30.0f;
    Mana_Tick(pools);
    // Income is per second and a second is 60 ticks: 30 / 60 = 0.5.
    EXPECT_EQ(P(1).mana, 0.5f);

    P(2).storage = 100;
    P(2).income = 30.0f;
    // A tick would bring 0.5, making 100.3; the pool stops at 100 and only the part that fitted
    // counts as produced.
    P(2).mana = 99.8f;
    Mana_Tick(pools);
    EXPECT_EQ(P(2).mana, 100.0f);
    const float gained = 100.0f - 99.8f;  // about 0.2, as the pool counts it
    EXPECT_EQ(P(2).producedThisSecond, gained);
    // The total is a double fed with a float difference, so the expected value is widened from the
    // float; 0.2 worked out in double would not be equal.
    EXPECT_EQ(P(2).totalProduced, (double)gained);
}

TEST_F(Mana, ShortfallSlowsEveryConsumerOnTheNextTick)
{
    P(1).storage = 100;
    P(1).income = 300.0f;  // 5 a tick
    EXPECT_EQ(Mana_Consume(pools, 1, 10.0f), 0.0f);
    EXPECT_EQ(P(1).demand, 10.0f);  // raised even though nothing was taken
    Mana_Tick(pools);
    EXPECT_EQ(P(1).mana, 5.0f);
    // Income goes in before the ratio is taken: 5 mana against a demand of 10 gives 0.5. The
    // demand is cleared afterwards, ready for the next tick's requests.
    EXPECT_EQ(P(1).efficiency, 0.5f);
    EXPECT_EQ(P(1).demand, 0.0f);
    // Efficiency scales the grant, 4 * 0.5 = 2, and the statistics count what was taken, not what
    // was asked.
    EXPECT_EQ(Mana_Consume(pools, 1, 4.0f), 2.0f);
    EXPECT_EQ(P(1).mana, 3.0f);
    EXPECT_EQ(P(1).spentThisSecond, 2.0f);
    EXPECT_EQ(P(1).totalSpent, 2.0);
    // Demand met: full speed again.
    Mana_Tick(pools);
    // The pool holds 3 + 5 = 8 against a demand of 4; the ratio is capped at 1.
    EXPECT_EQ(P(1).efficiency, 1.0f);
}

TEST_F(Mana, EmptyPoolGivesZeroEfficiency)
{
    P(1).storage = 100;
    Mana_Consume(pools, 1, 1.0f);
    Mana_Tick(pools);
    EXPECT_EQ(P(1).efficiency, 0.0f);
    EXPECT_EQ(Mana_Drain(pools, 1, 5.0f), 0.0f);
}

TEST_F(Mana, DrainTakesWithoutRaisingDemand)
{
    P(1).storage = 100;
    P(1).mana = 10.0f;
    EXPECT_EQ(Mana_Drain(pools, 1, 3.0f), 3.0f);
    EXPECT_EQ(P(1).demand, 0.0f);
    // Only 7 of the 30 asked for are left, so a drain hands over what there is and says how much.
    EXPECT_EQ(Mana_Drain(pools, 1, 30.0f), 7.0f);
    EXPECT_EQ(P(1).mana, 0.0f);
    EXPECT_EQ(Mana_Drain(pools, 1, -1.0f), 0.0f);
}

TEST_F(Mana, InactivePoolsAreLeftAlone)
{
    // Storage 0: efficiency stays 1 and the tick does not clamp the mana.
    Mana_AddProduced(pools, 1, 50.0f);
    // An active pool with 50 mana would come out of the tick at 50 / 500 = 0.1. The tick resets
    // both fields here instead.
    P(1).demand = 500.0f;
    P(1).efficiency = 0.25f;
    Mana_Tick(pools);
    EXPECT_EQ(P(1).efficiency, 1.0f);
    EXPECT_EQ(P(1).demand, 0.0f);
    EXPECT_EQ(P(1).mana, 50.0f);
    // The pool's second does not advance either.
    EXPECT_EQ(P(1).tickInSecond, 0);

    // Storage 1 never shares, however full.
    P(2).storage = 1;
    // Fill is 1.0, well above the threshold of 0.5, so only the rule on storage keeps this pool
    // from giving.
    P(2).mana = 1.0f;
    P(3).storage = 100;
    share[2][3] = 1;
    Mana_ShareAllied(pools, share, nullptr, nullptr);
    EXPECT_EQ(P(3).mana, 0.0f);
}

// The share of a giver at fill, one float operation at a time.
float ShareOf(float mana, int storage, float threshold, float rate, int receivers)
{
    // Each step is stored in a float so that it rounds as the pool code does, since callers
    // compare with EXPECT_EQ. Example: 900 of 1000 is 0.9, less 0.5 is 0.4, times 0.01 times 1000
    // is 4, for one receiver, halved to 2.
    const float fill = mana / (float)storage;
    float part = fill - threshold;
    part = part * rate;
    part = part * (float)storage;
    part = part / (float)receivers;
    return part * 0.5f;
}

TEST_F(Mana, AlliesShareTheSurplus)
{
    P(1).storage = 1000;
    P(1).mana = 900.0f;
    P(2).storage = 1000;
    share[1][2] = 1;
    Mana_ShareAllied(pools, share, nullptr, nullptr);
    // Null tables stand for a threshold of 0.5 and a rate of 0.01 for the giver.
    const float part = ShareOf(900.0f, 1000, 0.5f, 0.01f, 1);
    EXPECT_FLOAT_EQ(part, 2.0f);
    EXPECT_EQ(P(2).mana, part);
    EXPECT_EQ(P(1).mana, 900.0f - part);
    EXPECT_EQ(P(1).totalSpent, 0.0);  // sharing touches no statistics
    EXPECT_EQ(P(2).totalProduced, 0.0);

    // A nearly full ally takes only its room.
    P(1).mana = 900.0f;
    // The share due is 2 but the room is 1, and the giver loses only the 1 that was taken.
    P(2).mana = 999.0f;
    Mana_ShareAllied(pools, share, nullptr, nullptr);
    EXPECT_EQ(P(2).mana, 1000.0f);
    EXPECT_EQ(P(1).mana, 899.0f);

    // Only the giver's row is read.
    Mana_Init(pools);
    std::memset(share, 0, sizeof share);
    P(1).storage = P(2).storage = 1000;
    P(1).mana = 900.0f;
    share[2][1] = 1;
    Mana_ShareAllied(pools, share, nullptr, nullptr);
    EXPECT_EQ(P(2).mana, 0.0f);
}

TEST_F(Mana, ReceivedManaIsPassedOnInTheSameTick)
{
    P(1).storage = 1000;
    P(1).mana = 900.0f;
    P(2).storage = 10;
    // Seat 1 is handled first and gives 2, so seat 2 stands at 7 of 10 when its turn comes. It
    // then gives (0.7 - 0.5) * 0.01 * 10 * 0.5, about 0.01, to seat 3. The small storage is what
    // lets a gift of 2 lift it over the threshold.
    P(2).mana = 5.0f;  // half full: would not share on its own
    P(3).storage = 1000;
    share[1][2] = share[2][3] = 1;
    float thresholds[9], rates[9];
    for (int s = 0; s < 9; ++s) thresholds[s] = 0.5f, rates[s] = 0.01f;
    Mana_ShareAllied(pools, share, thresholds, rates);
    const float in = ShareOf(900.0f, 1000, 0.5f, 0.01f, 1);
    const float out = ShareOf(5.0f + in, 10, 0.5f, 0.01f, 1);
    EXPECT_GT(out, 0.0f);
    EXPECT_EQ(P(3).mana, out);
    EXPECT_EQ(P(2).mana, (5.0f + in) - out);
}

TEST_F(Mana, SecondBooksCloseEverySixtyTicks)
{
    P(1).storage = 1000;
    P(1).income = 60.0f;
    for (int t = 0; t < 59; ++t) Mana_Tick(pools);
    // The books still show the previous second, which was empty, although 59 ticks have produced
    // mana.
    EXPECT_EQ(Mana_GetIncomeLastSecond(pools, 1), 0);
    EXPECT_EQ(Mana_SpendExact(pools, 1, 10), 1);
    // All or nothing: the refused 100 takes no mana, which the final 60 - 10 = 50 confirms.
    EXPECT_EQ(Mana_SpendExact(pools, 1, 100), 0);
    Mana_Tick(pools);
    EXPECT_EQ(Mana_GetIncomeLastSecond(pools, 1), 60);
    EXPECT_EQ(Mana_GetSpentLastSecond(pools, 1), 10);
    EXPECT_EQ(P(1).tickInSecond, 0);
    EXPECT_EQ(P(1).producedThisSecond, 0.0f);
    EXPECT_EQ(P(1).spentThisSecond, 0.0f);
    EXPECT_EQ(Mana_Get(pools, 1), 50);
}

TEST_F(Mana, AddCapsAtStorageButCountsTheWholeAmount)
{
    P(1).storage = 10;
    P(1).mana = 8.0f;
    Mana_Add(pools, 1, 5.0f);
    EXPECT_EQ(P(1).mana, 10.0f);
    EXPECT_EQ(P(1).producedThisSecond, 5.0f);
    // The two counters differ: the second's figure takes the full 5, the total only the 2 that
    // fitted.
    EXPECT_EQ(P(1).totalProduced, 2.0);
    Mana_AddProduced(pools, 1, 5.0f);  // bounties are not capped
    EXPECT_EQ(P(1).mana, 15.0f);
    EXPECT_EQ(P(1).totalProduced, 7.0);
}

TEST_F(Mana, TransferMovesWhatFits)
{
    P(1).storage = P(2).storage = 100;
    P(1).mana = 30.0f;
    P(2).mana = 90.0f;
    EXPECT_EQ(Mana_Transfer(pools, 1, 1, 10.0f), 0.0f);
    // The smallest of three limits wins: 50 asked, 30 held, room for 10.
    EXPECT_EQ(Mana_Transfer(pools, 1, 2, 50.0f), 10.0f);
    EXPECT_EQ(P(1).mana, 20.0f);
    EXPECT_EQ(P(2).mana, 100.0f);
    // Seat 2 holds 100, but seat 1 at 20 has room for just 80.
    EXPECT_EQ(Mana_Transfer(pools, 2, 1, 500.0f), 80.0f);
    EXPECT_EQ(Mana_Transfer(pools, 0, 1, 5.0f), 0.0f);
    EXPECT_EQ(P(1).totalProduced + P(2).totalSpent, 0.0);
}

TEST_F(Mana, StorageAndIncomeSetters)
{
    Mana_AddStorage(pools, 1, 500, 2.5f);
    EXPECT_EQ(P(1).storage, 500);
    // Added storage arrives full of mana; taking storage away cuts the mana to the new limit.
    EXPECT_EQ(P(1).mana, 500.0f);
    Mana_AddStorage(pools, 1, -300, 0.0f);
    EXPECT_EQ(P(1).mana, 200.0f);
    // The income is rounded to the nearest whole number, with 2.5 going up.
    EXPECT_EQ(Mana_GetIncome(pools, 1), 3);
    P(1).income = 2.4f;
    EXPECT_EQ(Mana_GetIncome(pools, 1), 2);

    // Storage has a floor of 1 and income a floor of 0.
    Mana_SetStorageAndIncome(pools, 2, -50, -4.0f);
    EXPECT_EQ(Mana_GetStorage(pools, 2), 1);
    EXPECT_EQ(P(2).income, 0.0f);
    P(2).baseStorage = 100;
    P(2).baseIncome = 1.5f;
    // The arguments are added to the base values and replace the earlier result: 100 + 20, not 1
    // more.
    Mana_SetStorageAndIncome(pools, 2, 20, 2.0f);
    EXPECT_EQ(Mana_GetStorage(pools, 2), 120);
    EXPECT_EQ(P(2).income, 3.5f);
}

TEST_F(Mana, BadArgumentsAreIgnored)
{
    Mana_Add(nullptr, 1, 5.0f);
    Mana_Tick(nullptr);
    Mana_ShareAllied(nullptr, share, nullptr, nullptr);
    for (int seat : {0, 9, -1}) {
        Mana_AddStorage(pools, seat, 100, 1.0f);
        Mana_Add(pools, seat, 5.0f);
        EXPECT_EQ(Mana_Consume(pools, seat, 1.0f), 0.0f);
        EXPECT_EQ(Mana_SpendExact(pools, seat, 1), 0);
        EXPECT_EQ(Mana_Get(pools, seat), 0);
        EXPECT_EQ(Mana_GetStorage(pools, seat), 0);
        // A valid idle pool has efficiency 1, so 0 tells a bad seat from an idle one.
        EXPECT_EQ(Mana_GetEfficiency(pools, seat), 0.0f);
    }
    EXPECT_EQ(Mana_Get(nullptr, 1), 0);
    // The 100 storage sent to seats 0, 9 and -1 must not have landed in a neighbouring pool.
    for (const ManaPool &p : pools) EXPECT_EQ(p.storage, 0);
}

}  // namespace
