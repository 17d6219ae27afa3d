// Every determinism scenario gives one world-hash chain: twice in this
// process and once in a separate one (the qv-determinism runner), the three
// chains are equal, and the battle did change along the chain. A scenario
// that plays a whole battle is played only as a long proof
// (QV_LONG_PROOFS=1).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "determinism/scenarios.h"
#include "support/det_runner.h"
#include "support/long_proofs.h"

namespace {

class DeterminismTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DeterminismTest, SameChainTwiceInProcessAndInAnother)
{
    const DetScenario *scenario = Det_Find(GetParam());
    ASSERT_NE(scenario, nullptr);
    if (scenario->longProof && !Qv_LongProofs()) GTEST_SKIP() << "a whole battle: played as a long proof";
    DetChain first, second;
    std::string err;
    ASSERT_EQ(Det_Run(GetParam(), &first, &err), 0) << err;
    ASSERT_EQ(Det_Run(GetParam(), &second, &err), 0) << err;
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    EXPECT_EQ(DetRunnerOutput(GetParam()), Det_Format(first));
    std::set<uint32_t> distinct;
    for (const DetSample &s : first) {
        EXPECT_EQ(s.tick % 60, 0u);
        distinct.insert(s.hash);
    }
    EXPECT_GT(distinct.size(), first.size() / 2) << "the battle hardly changes";
}

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (const DetScenario &s : Det_Scenarios()) names.push_back(s.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DeterminismTest, ::testing::ValuesIn(Names()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

TEST(Determinism, UnknownScenarioIsRefused)
{
    DetChain chain{{1, 2}};
    std::string err;
    EXPECT_EQ(Det_Run("no_such_scenario", &chain, &err), -1);
    EXPECT_TRUE(chain.empty());
    EXPECT_NE(err.find("no_such_scenario"), std::string::npos);
}

}  // namespace
