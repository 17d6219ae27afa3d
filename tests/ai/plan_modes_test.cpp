// The mode tables: facts in, mode and reason out, through every method of
// the six domains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ai.h"

namespace {

// The position in the list is the mode's code, so the order here has to follow the mode constants.
// A new mode needs its name at the end, a higher loop bound, and a new first code past the end in
// place of 24. Codes outside the range read as "none", the same as code 0.
TEST(ModeName, EveryCodeAndTheRest)
{
    const char *names[] = {"none",    "hold",          "mass",       "scout",       "strike",
                           "fall back", "raid",        "evade",      "escort",      "hold the ground",
                           "defend",  "ferry",         "hunt",       "shell",       "stand",
                           "go home", "on its way home", "keep to the heart of home", "build or go home",
                           "primary", "secondary",     "special",    "keep",        "let go"};
    for (int code = 0; code < 24; ++code) EXPECT_STREQ(AI_ModeName(code), names[code]) << code;
    for (int code : {-1, 24, 1000, INT32_MIN}) EXPECT_STREQ(AI_ModeName(code), "none") << code;
}

// Facts not listed stay zero, which the planner reads as no target, nobody gathered and no beat.
// An army built from nothing but a gathered count therefore ends in "nothing to go at".
AIArmyFacts Army(std::initializer_list<std::pair<int32_t AIArmyFacts::*, int32_t>> set)
{
    AIArmyFacts f{};
    for (const auto &[field, value] : set) f.*field = value;
    return f;
}

TEST(PlanArmy, FactsToModes)
{
    using F = AIArmyFacts;
    // A seen wave target with 6 gathered against a wave of 4.
    auto target = [](int32_t strength, std::initializer_list<std::pair<int32_t F::*, int32_t>> more) {
        // The extra facts are written after the base ones, so a case can replace a base value as
        // well as add to it: listing gathered as 3 overrides the 6 and leaves the wave of 4 short.
        AIArmyFacts f = Army({{&F::hasTarget, 1}, {&F::targetSeen, 1}, {&F::gathered, 6}, {&F::waveSize, 4},
                              {&F::gatheredStrength, strength}, {&F::targetStrength, 50}});
        for (const auto &[field, value] : more) f.*field = value;
        return f;
    };
    // The modes are compared in order, so a scout, raid or fall-back has to come before the mass
    // that goes with it. The reason tells apart routes that end in the same mode, as with the
    // three ways to a strike. Limits are tried closely: 21 is more than twice 10 and breaks off,
    // 20 is exactly twice and does not; 49 strikes on the 30-second beat against 50, but is less
    // than half of 99 and gathers.
    struct Case {
        const char *what;
        AIArmyFacts facts;
        std::vector<int32_t> modes;
        const char *reason;
    } cases[] = {
        {"strike at 60 against 50", target(60, {}), {MODE_STRIKE}, "at strength"},
        {"49 is not at strength; the 30-second beat strikes", target(49, {{&F::beat30, 1}}), {MODE_STRIKE},
         "out of patience"},
        {"49 against 99 on the beat: not even out of patience", target(49, {{&F::beat30, 1}, {&F::targetStrength, 99}}),
         {MODE_MASS}, "gather"},
        {"at strength needs the wave gathered", target(60, {{&F::gathered, 3}}), {MODE_MASS}, "gather"},
        {"the long wait is up", target(10, {{&F::beat90, 1}}), {MODE_STRIKE}, "the long wait is up"},
        {"out of sight: look first", target(49, {{&F::targetSeen, 0}}), {MODE_SCOUT, MODE_MASS}, "look first"},
        {"look first with one gathered: gather", target(49, {{&F::targetSeen, 0}, {&F::gathered, 1}}), {MODE_MASS},
         "gather"},
        {"look first with a fighter out: raid fails too, gather",
         target(49, {{&F::targetSeen, 0}, {&F::fighterOut, 1}, {&F::raidTarget, 1}}), {MODE_MASS}, "gather"},
        {"look first with one gathered falls to a raid only with 4",
         target(49, {{&F::targetSeen, 0}, {&F::gathered, 1}, {&F::raidTarget, 1}}), {MODE_MASS}, "gather"},
        {"a raid needs 4 gathered", target(10, {{&F::raidTarget, 1}, {&F::gathered, 4}}), {MODE_RAID, MODE_MASS},
         "raid while gathering"},
        {"3 gathered are too few for a raid", target(10, {{&F::raidTarget, 1}, {&F::gathered, 3}}), {MODE_MASS},
         "gather"},
        {"break off at 10 against 21", Army({{&F::groupAway, 2}, {&F::groupOwnStrength, 10}, {&F::groupEnemyStrength, 21}}),
         {MODE_FALL_BACK, MODE_MASS}, "break off"},
        {"20 is not enough to break off",
         Army({{&F::groupAway, 2}, {&F::groupOwnStrength, 10}, {&F::groupEnemyStrength, 20}}), {MODE_HOLD},
         "nothing to go at"},
        {"no break-off on the 90-second beat",
         Army({{&F::groupAway, 2}, {&F::groupOwnStrength, 10}, {&F::groupEnemyStrength, 21}, {&F::beat90, 1}}),
         {MODE_HOLD}, "nothing to go at"},
        {"no break-off with nobody away", Army({{&F::groupOwnStrength, 10}, {&F::groupEnemyStrength, 21}}), {MODE_HOLD},
         "nothing to go at"},
        {"ferry a full hold",
         target(60, {{&F::cutOff, 1}, {&F::crossingPossible, 1}, {&F::ferryReady, 1}, {&F::gathered, 5},
                     {&F::waveSize, 3}, {&F::ferryLoad, 5}}),
         {MODE_FERRY}, "ferry a full hold"},
        {"the hold is not full: wait",
         target(60, {{&F::cutOff, 1}, {&F::crossingPossible, 1}, {&F::ferryReady, 1}, {&F::gathered, 4},
                     {&F::waveSize, 3}, {&F::ferryLoad, 5}}),
         {MODE_MASS}, "wait for a boat"},
        {"ferry after the long wait",
         target(30, {{&F::cutOff, 1}, {&F::crossingPossible, 1}, {&F::ferryReady, 1}, {&F::gathered, 4},
                     {&F::waveSize, 3}, {&F::ferryLoad, 5}, {&F::beat90, 1}}),
         {MODE_FERRY}, "ferry after the long wait"},
        {"no boat ready", target(60, {{&F::cutOff, 1}, {&F::crossingPossible, 1}}), {MODE_MASS}, "wait for a boat"},
        {"cut off with no crossing: attack as usual", target(60, {{&F::cutOff, 1}}), {MODE_STRIKE}, "at strength"},
        {"no target", Army({{&F::gathered, 6}}), {MODE_HOLD}, "nothing to go at"},
        {"flags count as flags", target(60, {{&F::hasTarget, -7}}), {MODE_STRIKE}, "at strength"},
    };
    for (const Case &c : cases) {
        // A fresh plan for each case keeps modes from an earlier one out of the comparison.
        AIArmyPlan plan;
        AI_PlanArmy(&c.facts, &plan);
        // Only the first modeCount entries belong to the plan; the rest of the array is not looked
        // at.
        EXPECT_EQ(std::vector<int32_t>(plan.modes, plan.modes + plan.modeCount), c.modes) << c.what;
        EXPECT_STREQ(plan.reason, c.reason) << c.what;
    }
    // Without facts the army still gets a usable plan, a single hold, so a caller need not handle
    // an empty mode list.
    AIArmyPlan plan;
    AI_PlanArmy(nullptr, &plan);
    EXPECT_EQ(plan.modeCount, 1);
    EXPECT_EQ(plan.modes[0], MODE_HOLD);
    EXPECT_STREQ(plan.reason, "no state");
    AI_PlanArmy(nullptr, nullptr);  // nothing to write: nothing happens
}

// The facts are positional, in the order given in the comment above each table. The planners
// receive a bare pointer with no count, so a row must spell out each fact of its domain, zeros
// included: 8 for a group, 7 for the fleet, 9 for the monarch, 7 for arms.
struct Row {
    const char *what;
    std::vector<int32_t> facts;
    int mode;
    const char *reason;
};

// The planner is a template parameter, so one loop serves the domains that share the shape "facts
// and an optional reason in, mode out". Each row is planned twice, because passing null for the
// reason must not change the mode.
template <typename Fn>
void Check(const std::vector<Row> &rows, Fn plan)
{
    for (const Row &r : rows) {
        // The marker text survives if a planner returns a mode without setting its reason, and the
        // comparison below then fails.
        const char *reason = "untouched";
        EXPECT_EQ(plan(r.facts.data(), &reason), r.mode) << r.what;
        EXPECT_STREQ(reason, r.reason) << r.what;
        EXPECT_EQ(plan(r.facts.data(), nullptr), r.mode) << r.what;
    }
}

// Rows that set several facts show which method comes first. The first row has both an escort and
// an intruder, and the intruder wins. Without a review the group simply keeps going; strength is
// weighed only once a review is due, where 60 against 50 presses on and 49 does not. The 90-second
// beat overrides poor odds, but only for a group that has a target.
TEST(PlanGroup, FactsToModes)
{
    // escort, review, has target, sees it, strength, enemy strength, beat90, intruder
    Check({
              {"an intruder at home", {1, 0, 1, 1, 99, 0, 0, 1}, MODE_DEFEND, "answer the threat"},
              {"an escort under way", {1, 0, 0, 0, 0, 0, 0, 0}, MODE_ESCORT, "cover the builder"},
              {"no review yet", {0, 0, 0, 0, 0, 0, 0, 0}, MODE_STRIKE, "keep at it"},
              {"reviewed, target seen, 60 against 50", {0, 1, 1, 1, 60, 50, 0, 0}, MODE_STRIKE, "press on"},
              {"reviewed, 49 against 50", {0, 1, 1, 1, 49, 50, 0, 0}, MODE_HOLD_THE_GROUND, "hold the ground"},
              {"seeing without a target is not seeing it", {0, 1, 0, 1, 60, 50, 0, 0}, MODE_HOLD_THE_GROUND,
               "hold the ground"},
              {"the long wait is up", {0, 1, 1, 0, 1, 50, 1, 0}, MODE_STRIKE, "the long wait is up"},
              {"the beat without a target", {0, 1, 0, 0, 1, 50, 1, 0}, MODE_HOLD_THE_GROUND, "hold the ground"},
          },
          AI_PlanGroup);
    const char *reason = nullptr;
    // With no facts the group holds its ground, unlike the all-zero row above, which strikes
    // because no review is due.
    EXPECT_EQ(AI_PlanGroup(nullptr, &reason), MODE_HOLD_THE_GROUND);
    EXPECT_STREQ(reason, "no state");
}

// Ships off home are answered first, even by one ship of strength 5 against 99, and ahead of a
// crossing or a shore target; only having no ships prevents it. Elsewhere a hunt needs both two
// ships and the strength. Shelling waits until no enemy ships are seen, so 49 against 50 stands by
// although a shore target is there.
TEST(PlanFleet, FactsToModes)
{
    // ships, strength, enemy ships, their strength, enemy off home, shore target, crossing
    Check({
              {"ships off home", {1, 5, 3, 99, 1, 1, 1}, MODE_HUNT, "answer ships off home"},
              {"no ships, nothing to answer with", {0, 0, 3, 99, 1, 1, 1}, MODE_STAND, "stand by"},
              {"a crossing to cover", {1, 5, 0, 0, 0, 1, 1}, MODE_ESCORT, "sail with the crossing"},
              {"hunt at 60 against 50", {2, 60, 2, 50, 0, 1, 0}, MODE_HUNT, "hunt the enemy's ships"},
              {"49 against 50 and ships seen: no shelling", {2, 49, 2, 50, 0, 1, 0}, MODE_STAND, "stand by"},
              {"one ship does not hunt", {1, 60, 2, 50, 0, 0, 0}, MODE_STAND, "stand by"},
              {"shell the shore", {2, 5, 0, 0, 0, 1, 0}, MODE_SHELL, "shell the shore"},
          },
          AI_PlanFleet);
    const char *reason = nullptr;
    EXPECT_EQ(AI_PlanFleet(nullptr, &reason), MODE_STAND);
    EXPECT_STREQ(reason, "no state");
}

TEST(PlanFooting, FactsToModes)
{
    // This planner gives no reason, so it cannot go through Check. Any number of fires counts
    // alike, 1 or 5, but a unit off the ground does not evade.
    struct Case {
        int32_t fires, onGround;
        int mode;
    } cases[] = {{1, 1, MODE_EVADE}, {5, 1, MODE_EVADE}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    for (const Case &c : cases) {
        // The planner reads the fires first and the ground flag second.
        const int32_t f[2] = {c.fires, c.onGround};
        EXPECT_EQ(AI_PlanFooting(f), c.mode) << c.fires << " " << c.onGround;
    }
    EXPECT_EQ(AI_PlanFooting(nullptr), 0);
}

// The first two facts place the monarch between two rings: at 1500 it is past 1280 but inside
// 2048, so both are 1 and it may build or go home; beyond 2048 the second turns 0 and it must go.
// Trouble sends it home from outside 480 and to the heart from inside. If it is already moving
// there, the order becomes "on its way" while the reason stays the same.
TEST(PlanMonarch, FactsToModes)
{
    // not near at 1280, near at 2048, building near home, chase, outmatched,
    // under fire, hurt, within 480, moving to within 480
    Check({
              {"1500 from home, nothing wrong", {1, 1, 0, 0, 0, 0, 0, 0, 0}, MODE_BUILD_OR_GO_HOME,
               "past its ground by ground it builds on"},
              {"beyond 2048", {1, 0, 0, 0, 0, 0, 0, 0, 0}, MODE_GO_HOME, "past the ground it builds on"},
              {"beyond 2048, already on its way", {1, 0, 0, 0, 0, 0, 0, 0, 1}, MODE_ON_ITS_WAY_HOME,
               "past the ground it builds on"},
              {"beyond 2048 but building near home", {1, 0, 1, 0, 0, 0, 0, 0, 0}, MODE_NONE, "free"},
              {"a chase leads off", {0, 1, 0, 1, 0, 0, 0, 0, 0}, MODE_GO_HOME, "a chase leads off its ground"},
              {"outmatched away", {0, 1, 0, 0, 1, 0, 0, 0, 0}, MODE_GO_HOME, "outmatched away from home"},
              {"under fire away", {0, 1, 0, 0, 0, 1, 0, 0, 0}, MODE_GO_HOME, "under fire away from home"},
              {"hurt away, on its way", {0, 1, 0, 0, 0, 0, 1, 0, 1}, MODE_ON_ITS_WAY_HOME, "hurt away from home"},
              {"away and free", {0, 1, 0, 0, 0, 0, 0, 0, 0}, MODE_NONE, "free"},
              {"at 300, nothing wrong", {0, 1, 0, 0, 0, 0, 0, 1, 0}, MODE_NONE, "free"},
              {"outmatched at home", {0, 1, 0, 0, 1, 0, 0, 1, 0}, MODE_KEEP_TO_HEART, "outmatched at home"},
              {"under fire at home", {0, 1, 0, 0, 0, 1, 0, 1, 0}, MODE_KEEP_TO_HEART, "under fire at home"},
              {"hurt at home, coming in", {0, 1, 0, 0, 0, 0, 1, 1, 1}, MODE_ON_ITS_WAY_HOME, "hurt at home"},
              {"flags count as flags", {0, 1, 0, 0, 0, 0, 7, 9, 0}, MODE_KEEP_TO_HEART, "hurt at home"},
          },
          AI_PlanMonarch);
    const char *reason = nullptr;
    // Missing facts leave the monarch free, so no order is given on an unknown state.
    EXPECT_EQ(AI_PlanMonarch(nullptr, &reason), MODE_NONE);
    EXPECT_STREQ(reason, "no state");
}

// The slot in hand is 0 for the primary, 1 for the secondary and 2 for the special. With a target
// the special is judged before the secondary, and if the primary would finish it the answer is to
// keep, even when the secondary suits too. Each "primary finishes" fact counts only for an attack
// that suits: in the secondary's winning row the special's fact is set and changes nothing.
TEST(PlanArms, FactsToModes)
{
    // target, slot in hand, everyday weapon, secondary suits, special suits,
    // primary finishes the secondary's, primary finishes the special's
    Check({
              {"no target, a dear secondary in hand", {0, 1, 0, 0, 0, 0, 0}, MODE_LET_GO, "a dear attack in hand"},
              {"no target, a dear special in hand", {0, 2, 0, 0, 0, 0, 0}, MODE_LET_GO, "a dear attack in hand"},
              {"no target, an everyday secondary", {0, 1, 1, 0, 0, 0, 0}, MODE_KEEP, "keep what is in hand"},
              {"no target, the primary in hand", {0, 0, 0, 0, 0, 0, 0}, MODE_KEEP, "keep what is in hand"},
              {"the special suits but the primary finishes it", {1, 0, 0, 1, 1, 0, 1}, MODE_KEEP,
               "the primary finishes it"},
              {"the special serves", {1, 0, 0, 1, 1, 1, 0}, MODE_SPECIAL, "the special serves"},
              {"the secondary suits but the primary finishes it", {1, 0, 0, 1, 0, 1, 0}, MODE_KEEP,
               "the primary finishes it"},
              {"the secondary serves", {1, 2, 0, 1, 0, 0, 1}, MODE_SECONDARY, "the secondary serves"},
              {"the primary", {1, 1, 0, 0, 0, 1, 1}, MODE_PRIMARY, "the primary"},
          },
          AI_PlanArms);
    const char *reason = nullptr;
    // Without facts the weapon in hand stays as it is, the one answer that switches nothing.
    EXPECT_EQ(AI_PlanArms(nullptr, &reason), MODE_KEEP);
    EXPECT_STREQ(reason, "no state");
}

}  // namespace
