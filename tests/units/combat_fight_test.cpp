// Two armed kit units with the assembled combat scripts fight through the
// engines tick until one dies; a second run from the same seed gives the
// same per-tick hashes.
#include <gtest/gtest.h>

#include <vector>

#include "combat_fixture.h"
#include "core/mathx.h"
#include "support/sim_hash.h"
#include "units/orders.h"
#include "units/tick_engines.h"

namespace {

class Fight : public CombatTest {
protected:
    struct Result {
        std::vector<uint32_t> chain;
        int winner = -1;
        int ticks = 0;
    };

    // Each run in a fresh world of its own.
    Result Run(uint32_t seed)
    {
        Units_Reset();
        Features_FreeDefs();
        World();
        Rng_Seed(seed);
        Result r;
        const int a = Spawn("GUNNER", 1, 300, 400), b = Spawn("GUNNER", 2, 600, 400);
        for (auto [u, t] : {std::pair{a, b}, std::pair{b, a}}) {
            U(u).targetSlot = int16_t(t);
            U(u).missionKind = MISSION_ATTACK;
            U(u).attackOrigin = 1;
            U(u).heading = Math_Atan2(float(U(t).x - U(u).x), -float(U(t).z - U(u).z));
        }
        EXPECT_EQ(Units_GetDef(U(a).defIndex)->scriptFiresOwnShots, 1);
        U(b).hp -= 20;  // the two trade shots in step: one must start behind
        for (int tick = 0; tick < 4000; ++tick) {
            Units_TickEngines();
            r.chain.push_back(SimHash_Tables());
            const bool aUp = U(a).state == UNIT_ALIVE, bUp = U(b).state == UNIT_ALIVE;
            if (!aUp || !bUp) {
                r.winner = aUp ? a : bUp ? b : -1;
                r.ticks = tick + 1;
                break;
            }
        }
        return r;
    }
};

TEST_F(Fight, TwoGunnersFightToTheEndTheSameWayTwice)
{
    const Result first = Run(777);
    ASSERT_GT(first.ticks, 0) << "nobody died";
    ASSERT_GE(first.winner, 0);
    EXPECT_EQ(U(first.winner).owner, 1);  // the one that started ahead
    // 280 hit points, 40 a hit: seven shots, a reload of 60 ticks between.
    EXPECT_GT(first.ticks, 6 * 60);
    const Result second = Run(777);
    EXPECT_EQ(second.ticks, first.ticks);
    EXPECT_EQ(second.winner, first.winner);
    EXPECT_EQ(SimHash_FirstDifference(first.chain, second.chain), -1);
}

}  // namespace
