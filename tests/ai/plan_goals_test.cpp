// Goal priorities, planning one goal and choosing among them.
#include <gtest/gtest.h>

#include <vector>

#include "ai/ai.h"

namespace {

using In = AIGoalInputs;
using Field = int32_t AIGoalInputs::*;

// Value-initialising the inputs leaves each field that is not listed at zero, so a case names only
// the facts that matter to it, and zero has to read as "absent": no danger, no worker, no target.
// Fields are passed as pointers to members and written in list order, so a field listed twice
// keeps its last value.
AIGoalInputs Inputs(std::initializer_list<std::pair<Field, int32_t>> set)
{
    AIGoalInputs in{};
    for (const auto &[field, value] : set) in.*field = value;
    return in;
}

// Every action open at cost 1 (hold and wave free), strength 5 a step.
AIPlanCosts OpenCosts()
{
    // The zeroed table starts with each action closed, so the loop has to set enabled as well as a
    // cost. Tests that need one action shut copy this table and clear that single entry.
    AIPlanCosts c{};
    for (int a = 0; a < AI_GOAL_ACTION_COUNT; ++a) {
        c.costs[a] = 1;
        c.enabled[a] = 1;
    }
    c.costs[GACT_HOLD] = c.costs[GACT_WAVE] = 0;
    c.trainYield = c.towerYield = 5;
    return c;
}

// Plan steps hold the action number plus one, which is why expectations read as an action "+ 1".
// AI_PickGoal answers in the same form, leaving 0 free to mean no action. Entries past stepCount
// are not read.
std::vector<int> Steps(const AIGoalPlan &p) { return std::vector<int>(p.steps, p.steps + p.stepCount); }

TEST(GoalPriority, Table)
{
    // Neighbouring cases sit on either side of a limit. For the army, 29 is under the floor of 30
    // and gives 60, 30 against nothing gives 35, and 50 against 51 is back at 60. For the economy,
    // one unit under way lowers 100 to 40, and 4 + 2 = 6 of 6 lowers it to 0.
    struct Case {
        const char *what;
        AIGoalInputs in;
        int kind, priority;
    } cases[] = {
        {"economy: 3 of 6 at 20 % mana", Inputs({{&In::economyUnits, 3}, {&In::economyTarget, 6}, {&In::manaFill, 20}}),
         GOAL_ECONOMY, 100},
        {"economy: one under way at low mana",
         Inputs({{&In::economyUnits, 3}, {&In::economyPending, 1}, {&In::economyTarget, 6}, {&In::manaFill, 20}}),
         GOAL_ECONOMY, 40},
        {"economy: stalled", Inputs({{&In::economyTarget, 6}, {&In::manaFill, 90}, {&In::stalled, 1}}), GOAL_ECONOMY,
         100},
        {"economy: 30 % is not low", Inputs({{&In::economyTarget, 6}, {&In::manaFill, 30}}), GOAL_ECONOMY, 40},
        {"economy: target reached counting those under way",
         Inputs({{&In::economyUnits, 4}, {&In::economyPending, 2}, {&In::economyTarget, 6}}), GOAL_ECONOMY, 0},
        {"economy: no target", Inputs({{&In::manaFill, 0}}), GOAL_ECONOMY, 0},
        {"defend: danger, guard 2 x 10 < 3 x 7", Inputs({{&In::peakDanger, 1}, {&In::homeGuard, 10}, {&In::enemyAtHome, 7}}),
         GOAL_DEFEND, 90},
        {"defend: guard 2 x 9 = 3 x 6 is enough", Inputs({{&In::peakDanger, 1}, {&In::homeGuard, 9}, {&In::enemyAtHome, 6}}),
         GOAL_DEFEND, 0},
        {"defend: no danger, however weak", Inputs({{&In::enemyAtHome, 100}}), GOAL_DEFEND, 0},
        {"army: below 30", Inputs({{&In::armyStrength, 29}}), GOAL_ARMY, 60},
        {"army: 30 against nothing", Inputs({{&In::armyStrength, 30}}), GOAL_ARMY, 35},
        {"army: weaker than the enemy", Inputs({{&In::armyStrength, 50}, {&In::enemyStrength, 51}}), GOAL_ARMY, 60},
        {"sites: near home, no danger", Inputs({{&In::freeSitesNearHome, 1}}), GOAL_SITES, 50},
        {"sites: danger", Inputs({{&In::freeSitesNearHome, 1}, {&In::peakDanger, 1}}), GOAL_SITES, 0},
        {"attack: soft spot", Inputs({{&In::hasWaveTarget, 1}, {&In::armyStrength, 1}, {&In::peakSoftSpot, 1}}),
         GOAL_ATTACK, 70},
        {"attack: no soft spot", Inputs({{&In::hasWaveTarget, 1}, {&In::armyStrength, 1}}), GOAL_ATTACK, 45},
        {"attack: no army", Inputs({{&In::hasWaveTarget, 1}}), GOAL_ATTACK, 0},
        {"rubble", Inputs({{&In::rubbleCount, 1}}), GOAL_RUBBLE, 80},
        {"transports: none", Inputs({{&In::cutOff, 1}, {&In::armyStrength, 1}}), GOAL_TRANSPORTS, 65},
        {"transports: too few",
         Inputs({{&In::cutOff, 1}, {&In::armyStrength, 1}, {&In::transports, 1}, {&In::transportsNeeded, 2}}),
         GOAL_TRANSPORTS, 45},
        {"transports: enough",
         Inputs({{&In::cutOff, 1}, {&In::armyStrength, 1}, {&In::transports, 2}, {&In::transportsNeeded, 2}}),
         GOAL_TRANSPORTS, 0},
        {"transports: not cut off", Inputs({{&In::armyStrength, 1}}), GOAL_TRANSPORTS, 0},
        {"warships", Inputs({{&In::cutOff, 1}, {&In::transports, 1}, {&In::warshipsNeeded, 1}, {&In::freeWarshipMakers, 1}}),
         GOAL_WARSHIPS, 50},
        {"warships: walkers can reach",
         Inputs({{&In::cutOff, 1}, {&In::transports, 1}, {&In::warshipsNeeded, 1}, {&In::freeWarshipMakers, 1},
                 {&In::walkersCanReach, 1}}),
         GOAL_WARSHIPS, 0},
        {"warships: naval rest",
         Inputs({{&In::cutOff, 1}, {&In::transports, 1}, {&In::warshipsNeeded, 1}, {&In::freeWarshipMakers, 1},
                 {&In::navalRest, 1}}),
         GOAL_WARSHIPS, 0},
        {"warships: no maker free", Inputs({{&In::cutOff, 1}, {&In::transports, 1}, {&In::warshipsNeeded, 1}}),
         GOAL_WARSHIPS, 0},
        {"unknown kind", Inputs({{&In::rubbleCount, 1}}), 9, 0},
        {"kind 0", Inputs({{&In::rubbleCount, 1}}), 0, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(AI_GoalPriority(&c.in, c.kind), c.priority) << c.what;
    // Missing inputs rank a goal at 0, the same as a goal not worth pursuing.
    EXPECT_EQ(AI_GoalPriority(nullptr, GOAL_ARMY), 0);
}

// Preconditions are read straight from the domain table, with no search involved. Building opens
// at efficiency 70 and training at 23, so at 60 a seat can still train but cannot put up a
// factory, tower or yard. The limits are tried one below and exactly on: 69 and 70, 22 and 23.
TEST(GoalActions, EfficiencyGates)
{
    // A state in which only efficiency stands in the way of every action.
    int32_t s[AI_GOAL_VARS] = {};
    // These numbers index the planner's state array, not AIGoalInputs. The StartState test pins
    // which input lands in which slot, so a change to that order must be carried over to the
    // indexes here.
    s[5] = 1;   // a free worker
    s[6] = 1;   // an idle fighter maker
    s[9] = 1;   // enemy at home
    s[17] = 1;  // cut off
    s[20] = s[23] = 1;
    struct Case {
        int action;
        int32_t efficiency;
        int possible;
    } cases[] = {
        {GACT_BUILD_FACTORY, 60, 0}, {GACT_BUILD_TOWER, 60, 0}, {GACT_BUILD_YARD, 60, 0}, {GACT_TRAIN, 60, 1},
        {GACT_BUILD_FACTORY, 69, 0}, {GACT_BUILD_FACTORY, 70, 1}, {GACT_BUILD_TOWER, 70, 1}, {GACT_BUILD_YARD, 70, 1},
        {GACT_TRAIN, 22, 0},         {GACT_TRAIN, 23, 1},         {GACT_TRAIN_TRANSPORT, 22, 0},
        {GACT_TRAIN_WARSHIP, 23, 1},
    };
    for (const Case &c : cases) {
        // Slot 0 is the efficiency. Nothing else changes between cases, so one state array serves
        // them all.
        s[0] = c.efficiency;
        EXPECT_EQ(AI_CondsHold(g_AIGoalDomain.actions[c.action].pre, PLAN_SLOTS, s, s), c.possible)
            << g_AIGoalDomain.actions[c.action].name << " at " << c.efficiency;
    }
}

// A site near home is counted in two slots, 11 and 10, and a lodestone lowers both: 1 and 3 become
// 0 and 2. With none near home neither moves, so the near count does not drop below 0 and the 3
// other sites stay.
TEST(GoalActions, LodestoneUsesUpASiteNearHomeWithASite)
{
    struct Case {
        int32_t nearHome, sites;
        int32_t nearAfter, sitesAfter;
    } cases[] = {{1, 3, 0, 2}, {0, 3, 0, 3}};
    for (const Case &c : cases) {
        int32_t s[AI_GOAL_VARS] = {};
        s[11] = c.nearHome;
        s[10] = c.sites;
        AI_ApplyEffects(g_AIGoalDomain.actions[GACT_BUILD_LODESTONE].effects, PLAN_SLOTS, s);
        EXPECT_EQ(s[11], c.nearAfter);
        EXPECT_EQ(s[10], c.sitesAfter);
    }
}

TEST(PlanGoal, WorkerGetsPartialEconomyPlan)
{
    // Mana at 20 %, nothing under way, 4 of 6 and one free worker.
    const AIGoalInputs in = Inputs({{&In::manaFill, 20},
                                    {&In::efficiency, 100},
                                    {&In::economyUnits, 4},
                                    {&In::economyTarget, 6},
                                    {&In::freeWorkers, 1}});
    const AIPlanCosts costs = OpenCosts();
    AIGoalPlan p;
    // Each lodestone uses up a free worker, so one worker gets from 4 to 5 of 6. The planner still
    // returns 1 for such a plan and reports the shortfall in complete, so the return value alone
    // does not say that the goal is reached.
    ASSERT_EQ(AI_PlanGoal(&in, &costs, GOAL_ECONOMY, GOAL_STEP_WORKER, &p), 1);
    EXPECT_EQ(p.kind, GOAL_ECONOMY);
    EXPECT_EQ(p.priority, 100);
    EXPECT_EQ(Steps(p), std::vector<int>{GACT_BUILD_LODESTONE + 1});
    EXPECT_EQ(p.complete, 0);
    EXPECT_EQ(p.cost, 1);
    EXPECT_GT(p.nodes, 1);

    // Two free workers finish it.
    AIGoalInputs two = in;
    two.freeWorkers = 2;
    ASSERT_EQ(AI_PlanGoal(&two, &costs, GOAL_ECONOMY, GOAL_STEP_WORKER, &p), 1);
    // Both steps are the lodestone action plus one, and 4 + 2 reaches the target of 6.
    EXPECT_EQ(Steps(p), (std::vector<int>{1, 1}));
    EXPECT_EQ(p.complete, 1);

    // A fighter maker cannot take the first step.
    EXPECT_EQ(AI_PlanGoal(&in, &costs, GOAL_ECONOMY, GOAL_STEP_FIGHTER_MAKER, &p), 0);
    // A failed plan still reports the priority, which follows from the inputs alone, and resets
    // stepCount instead of keeping the 2 steps of the plan before.
    EXPECT_EQ(p.priority, 100);
    EXPECT_EQ(p.stepCount, 0);
    // Closing the action the caller failed to carry out leaves no plan.
    AIPlanCosts closed = costs;
    closed.enabled[GACT_BUILD_LODESTONE] = 0;
    EXPECT_EQ(AI_PlanGoal(&in, &closed, GOAL_ECONOMY, GOAL_STEP_WORKER, &p), 0);

    // Starting at -1 shows that the pick really writes the kind.
    int kind = -1;
    EXPECT_EQ(AI_PickGoal(&in, &costs, GOAL_STEP_WORKER, &kind), GACT_BUILD_LODESTONE + 1);
    EXPECT_EQ(kind, GOAL_ECONOMY);
}

// An army stronger than its home guard, one idle fighter maker, a wave target.
AIGoalInputs ArmyAtHome()
{
    // Strength 40 clears the floor of 30 but is below the enemy's 100, so the army goal stands at
    // 60. A wave target without a soft spot puts attack at 45, so the army goal leads until a test
    // changes these numbers.
    return Inputs({{&In::efficiency, 100},
                   {&In::armyStrength, 40},
                   {&In::homeGuard, 10},
                   {&In::enemyStrength, 100},
                   {&In::idleFighterMakers, 1},
                   {&In::hasWaveTarget, 1}});
}

// The step argument says who must take the first step; later steps may fall to someone else. Here
// the army opens with "hold" and the "train" behind it belongs to the fighter maker.
TEST(PlanGoal, ArmyAnswersGoal3WithHold)
{
    const AIGoalInputs in = ArmyAtHome();
    const AIPlanCosts costs = OpenCosts();
    AIGoalPlan p;
    ASSERT_EQ(AI_PlanGoal(&in, &costs, GOAL_ARMY, GOAL_STEP_ARMY, &p), 1);
    // "hold" alone does not raise the army; "hold" then "train" does, and
    // "hold" sorts before the equally cheap "wave".
    EXPECT_EQ(Steps(p), (std::vector<int>{GACT_HOLD + 1, GACT_TRAIN + 1}));
    // One training step adds 5, giving 45, still far below 100. The plan counts as complete all
    // the same, because the goal asks for a stronger army than at the start, not for parity.
    EXPECT_EQ(p.complete, 1);
    EXPECT_EQ(p.priority, 60);

    int kind = 0;
    EXPECT_EQ(AI_PickGoal(&in, &costs, GOAL_STEP_ARMY, &kind), GACT_HOLD + 1);
    EXPECT_EQ(kind, GOAL_ARMY);
    // The fighter maker trains for the same goal.
    EXPECT_EQ(AI_PickGoal(&in, &costs, GOAL_STEP_FIGHTER_MAKER, &kind), GACT_TRAIN + 1);
    EXPECT_EQ(kind, GOAL_ARMY);
}

TEST(PickGoal, EqualPrioritiesKeepTheEarlierGoal)
{
    // Attack without a soft spot (45) and too few transports (45).
    AIGoalInputs in = ArmyAtHome();
    in.enemyStrength = 0;  // the army goal drops to 35
    in.cutOff = 1;
    in.transports = 1;
    in.transportsNeeded = 3;
    in.freeTransportMakers = 1;
    const AIPlanCosts costs = OpenCosts();
    ASSERT_EQ(AI_GoalPriority(&in, GOAL_ATTACK), 45);
    ASSERT_EQ(AI_GoalPriority(&in, GOAL_TRANSPORTS), 45);
    AIGoalPlan p;
    // This proves that the transports goal has a workable plan for the army. Otherwise attack
    // could win below because its rival had no plan, and the tie would go untested.
    ASSERT_EQ(AI_PlanGoal(&in, &costs, GOAL_TRANSPORTS, GOAL_STEP_ARMY, &p), 1);
    int kind = 0;
    EXPECT_EQ(AI_PickGoal(&in, &costs, GOAL_STEP_ARMY, &kind), GACT_WAVE + 1);
    EXPECT_EQ(kind, GOAL_ATTACK);

    // A goal whose plan fails leaves the earlier choice standing.
    AIPlanCosts noWave = costs;
    noWave.enabled[GACT_WAVE] = 0;
    // With the wave closed attack has no plan, so transports at 45 is chosen ahead of the army
    // goal at 35.
    EXPECT_EQ(AI_PickGoal(&in, &noWave, GOAL_STEP_ARMY, &kind), GACT_HOLD + 1);
    EXPECT_EQ(kind, GOAL_TRANSPORTS);
}

TEST(PickGoal, NoDefenceWithoutDanger)
{
    // Weak guard and a tower to build, but nothing in danger.
    AIGoalInputs in = Inputs({{&In::efficiency, 100}, {&In::freeWorkers, 1}, {&In::enemyAtHome, 100},
                              {&In::armyStrength, 40}});
    const AIPlanCosts costs = OpenCosts();
    int kind = 0;
    // The returned step is ignored on purpose: the worker may find work for another goal, and only
    // defence is ruled out.
    AI_PickGoal(&in, &costs, GOAL_STEP_WORKER, &kind);
    EXPECT_NE(kind, GOAL_DEFEND);
    in.peakDanger = 1;
    // A guard of 0 against 100 was weak all along (2 x 0 < 3 x 100); the danger flag alone lifts
    // defence from 0 to 90.
    EXPECT_EQ(AI_PickGoal(&in, &costs, GOAL_STEP_WORKER, &kind), GACT_BUILD_TOWER + 1);
    EXPECT_EQ(kind, GOAL_DEFEND);
}

TEST(PickGoal, ArmyNeverPursuesWarships)
{
    AIGoalInputs in = ArmyAtHome();
    in.enemyStrength = 0;
    in.hasWaveTarget = 0;
    in.cutOff = 1;
    in.transports = 1;
    in.transportsNeeded = 1;
    in.warshipsNeeded = 2;
    in.freeWarshipMakers = 1;
    const AIPlanCosts costs = OpenCosts();
    ASSERT_EQ(AI_GoalPriority(&in, GOAL_WARSHIPS), 50);
    AIGoalPlan p;
    // The planner itself accepts warships for the army, so the exclusion tested below is made in
    // AI_PickGoal. By rank the army would take warships at 50, yet it gets its own goal at 35.
    ASSERT_EQ(AI_PlanGoal(&in, &costs, GOAL_WARSHIPS, GOAL_STEP_ARMY, &p), 1);
    int kind = 0;
    EXPECT_EQ(AI_PickGoal(&in, &costs, GOAL_STEP_FIGHTER_MAKER, &kind), GACT_TRAIN_WARSHIP + 1);
    EXPECT_EQ(kind, GOAL_WARSHIPS);
    EXPECT_EQ(AI_PickGoal(&in, &costs, GOAL_STEP_ARMY, &kind), GACT_HOLD + 1);
    EXPECT_EQ(kind, GOAL_ARMY);
}

TEST(PickGoal, NothingToChoose)
{
    const AIPlanCosts costs = OpenCosts();
    // The odd starting value shows that a pick without inputs resets the kind to GOAL_NONE.
    int kind = 7;
    EXPECT_EQ(AI_PickGoal(nullptr, &costs, GOAL_STEP_WORKER, &kind), 0);
    EXPECT_EQ(kind, GOAL_NONE);
    const AIGoalInputs in = ArmyAtHome();
    EXPECT_EQ(AI_PickGoal(&in, nullptr, GOAL_STEP_ARMY, &kind), 0);
    EXPECT_EQ(kind, GOAL_NONE);
    EXPECT_EQ(AI_PickGoal(&in, &costs, GOAL_STEP_ARMY, nullptr), GACT_HOLD + 1);
    AIGoalPlan p;
    // An unknown kind gives no plan, but the plan is still stamped with that kind and priority 0.
    EXPECT_EQ(AI_PlanGoal(&in, &costs, 9, GOAL_STEP_ARMY, &p), 0);
    EXPECT_EQ(p.kind, 9);
    EXPECT_EQ(p.priority, 0);
    EXPECT_EQ(AI_PlanGoal(&in, &costs, GOAL_ARMY, GOAL_STEP_ARMY, nullptr), 0);
}

TEST(PlanGoal, StartState)
{
    AIGoalInputs in{};
    int32_t *raw = &in.manaFill;
    for (int i = 0; i < 34; ++i) raw[i] = 100 + i;
    AIPlanCosts costs{};
    costs.trainYield = 7;
    costs.towerYield = 8;
    // The array is left unset, so the start state has to write each slot itself, including the 0
    // in slot 15.
    int32_t s[AI_GOAL_VARS];
    AI_GoalStartState(&in, &costs, s);
    // Input i holds 100 + i, so each number names its source: slot 0 is input 1, and slot 1 is the
    // sum of inputs 3 and 4. The 7 and 8 are the two yields. Slot 17, the cut-off flag, comes out
    // as 1 although its input is over 100, so flags are reduced before planning. Reordering the
    // inputs shifts these numbers.
    const std::vector<int32_t> expected = {101, 103 + 104, 105, 104, 107, 108, 109, 113, 114, 115, 118, 119,
                                           1,   7,         8,   0,   122, 1,   124, 125, 126, 127, 129, 131};
    EXPECT_EQ(std::vector<int32_t>(s, s + AI_GOAL_VARS), expected);
}

}  // namespace
