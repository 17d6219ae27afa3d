// The scenario's saved state: its sizes, the engine's writer against the
// kit's, round trips in bytes and hash, and payloads refused whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/scenario.h"
#include "datakit/scenario.h"
#include "support/mount_game.h"

namespace {

KitFile Header(const std::string &name) { return {"maps/" + name + ".mqh", Kit_Bytes(KitScenario_Header(name))}; }

// With no scenario loaded the size is 0 and this gives an empty vector.
std::vector<uint8_t> Written()
{
    std::vector<uint8_t> out(Scenario_StateSize());
    Scenario_WriteState(out.data());
    return out;
}

// The FNV-1a step, byte by byte: xor first, then multiply. Started from the same value, it must
// give for the written bytes what Scenario_HashState gives for the live state.
uint32_t Fold(uint32_t h, const std::vector<uint8_t> &bytes)
{
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

// Three scenarios are mounted for each test: Fixture, an empty one, and one with a single rule.
// The ASSERT macros of gtest cannot be used in a constructor, so the mount is checked in SetUp.
class ScenarioState_ : public ::testing::Test {
protected:
    ScenarioState_()
        : game_({Header("Fixture"), {"maps/Fixture.cmt", KitScenario_Write(KitScenario_StateFixture())}, Header("Empty"),
                 {"maps/Empty.cmt", KitScenario_Write({})}, Header("One"),
                 {"maps/One.cmt", KitScenario_Write({{}, {}, {{KitScenarioRule{}}}, {}})}})
    {
    }
    void SetUp() override { ASSERT_TRUE(game_.ok()); }
    void TearDown() override { Scenario_Reset(); }
    MountedGame game_;
};

}  // namespace

TEST_F(ScenarioState_, Sizes)
{
    EXPECT_EQ(Scenario_StateSize(), 0u);
    ASSERT_EQ(Scenario_Load("Empty"), 1);
    EXPECT_EQ(Scenario_StateSize(), 121u);
    EXPECT_EQ(Written(), KitScenario_WriteState({}));
    ASSERT_EQ(Scenario_Load("One"), 1);
    // The single rule costs 129 - 121 = 8 bytes, which fits one flag for each of eight seats.
    EXPECT_EQ(Scenario_StateSize(), 129u);
}

TEST_F(ScenarioState_, RoundTripsInBytesAndHash)
{
    ASSERT_EQ(Scenario_Load("Fixture"), 1);
    // Comparing with the kit's bytes catches a reader and a writer that agree on the same wrong
    // layout, which a round trip alone would pass.
    for (int variant = 0; variant < 3; ++variant) {
        std::vector<uint8_t> kit = KitScenario_WriteState(KitScenario_StateFixtureState(variant));
        ASSERT_EQ(Scenario_ReadState(kit.data(), kit.size()), 0) << variant;
        std::vector<uint8_t> first = Written();
        EXPECT_EQ(first, kit) << variant;
        uint32_t hash = Scenario_HashState(2166136261u);
        EXPECT_EQ(hash, Fold(2166136261u, first));
        ASSERT_EQ(Scenario_ReadState(first.data(), first.size()), 0);
        EXPECT_EQ(Written(), first);
        EXPECT_EQ(Scenario_HashState(2166136261u), hash);
    }
    // The fields land where the runtime reads them.
    const ScenarioSeat &seat = g_Scenario.seats[7];
    // Variant 2 was read last, so these are its values. Seat 8 has its tables filled to the end:
    // timer 63 and variable 255 are the last slots.
    EXPECT_EQ(seat.startIndex, SCENARIO_NO_START);
    EXPECT_EQ(seat.timerCount, 64);
    EXPECT_EQ(seat.timers[63].value, 63000);
    EXPECT_EQ(seat.variables[255].value, -255);
    EXPECT_EQ(seat.gainedCount, 128);
    EXPECT_EQ(g_Scenario.seats[1].ruleFlags[2], 0);
    EXPECT_EQ(g_Scenario.tickCounter, 725u);
}

TEST_F(ScenarioState_, RefusedWholeWithTheLiveStateUntouched)
{
    ASSERT_EQ(Scenario_Load("Fixture"), 1);
    KitScenarioState good = KitScenario_StateFixtureState(1);
    std::vector<uint8_t> goodBytes = KitScenario_WriteState(good);
    ASSERT_EQ(Scenario_ReadState(goodBytes.data(), goodBytes.size()), 0);
    const std::vector<uint8_t> live = Written();

    // Changes start from variant 2 while variant 1 is live, so a read that gave up halfway would
    // leave traces in Written().
    auto with = [&](auto change) {
        KitScenarioState s = KitScenario_StateFixtureState(2);
        change(s);
        return KitScenario_WriteState(s);
    };
    std::vector<uint8_t> extra = KitScenario_WriteState(KitScenario_StateFixtureState(2));
    extra.push_back(0);
    std::vector<uint8_t> shortOne = KitScenario_WriteState(KitScenario_StateFixtureState(2));
    shortOne.pop_back();
    std::vector<uint8_t> badMagic = goodBytes;
    badMagic[3] = '2';
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    // Variant 2 already fills seat 8 to 64 timers, 128 gained types and 256 variables, so one more
    // entry goes just past each limit.
    const Case cases[] = {
        {"another rule count", with([](KitScenarioState &s) {
             // The flags grow along with the count, so the payload agrees with itself and differs
             // only from the loaded scenario.
             s.rules = 4;
             for (auto &seat : s.seats) seat.ruleFlags.assign(4, 1);
         })},
        {"another start-unit count", with([](KitScenarioState &s) { s.startUnits = 3; })},
        {"one extra byte", extra},
        {"one byte short", shortOne},
        {"65 timers", with([](KitScenarioState &s) { s.seats[7].timers.push_back({}); })},
        {"a gained count of 129", with([](KitScenarioState &s) { s.seats[7].gained.push_back({999, 1}); })},
        {"a lost type twice", with([](KitScenarioState &s) { s.seats[0].lost.push_back({2, 1}); })},
        {"a negative gained type", with([](KitScenarioState &s) { s.seats[0].gained.push_back({-1, 1}); })},
        {"variables out of order", with([](KitScenarioState &s) { s.seats[0].variables = {{'b', 1}, {'a', 2}}; })},
        {"257 variables", with([](KitScenarioState &s) { s.seats[7].variables.push_back({255, 1}); })},
        {"another magic", badMagic},
        {"three bytes", {'S', 'C', 'N'}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Scenario_ReadState(c.bytes.data(), c.bytes.size()), -1) << c.what;
        EXPECT_EQ(Written(), live) << c.what;
    }
    EXPECT_EQ(Scenario_ReadState(nullptr, 0), -1);
}

// Without a scenario the state is zero bytes long: reading refuses even a well-formed payload,
// hashing hands back the value it was given, and writing touches no memory, so a null pointer will
// do.
TEST_F(ScenarioState_, NoScenarioLeavesTheHashAlone)
{
    std::vector<uint8_t> kit = KitScenario_WriteState(KitScenario_StateFixtureState(1));
    EXPECT_EQ(Scenario_ReadState(kit.data(), kit.size()), -1);
    for (uint32_t h : {0u, 2166136261u, 0xdeadbeefu}) EXPECT_EQ(Scenario_HashState(h), h);
    Scenario_WriteState(nullptr);
    ASSERT_EQ(Scenario_Load("Fixture"), 1);
    EXPECT_NE(Scenario_HashState(2166136261u), 2166136261u);
    // Reset must bring that back, so that an ended scenario adds nothing to a hash.
    Scenario_Reset();
    EXPECT_EQ(Scenario_HashState(7u), 7u);
}
