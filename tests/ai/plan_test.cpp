// The two planners over small handmade domains.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "ai/ai.h"
#include "ai/plan_tables.h"
#include "support/goap_reference.h"

using namespace plantab;

namespace {

// Copies just the filled part of the result, so a plan can be compared with a literal list and its
// length is checked along with its steps.
std::vector<int> Plan(const GoapResult &r) { return std::vector<int>(r.actions, r.actions + r.length); }
std::vector<int> Plan(const HtnResult &r) { return std::vector<int>(r.plan, r.plan + r.planLength); }

// One search over a domain of up to 8 actions, every action enabled.
struct Search {
    // Run takes the action count from this vector, while costs and enabled are matched to it by
    // index.
    std::vector<GoapAction> actions;
    int vars = 2;
    GoapGoal goal{};
    // These three are sized to the planner's maxima, not to the domain at hand, so a test can add
    // actions or variables without resizing them. Costs default to 1, which makes the cheapest
    // plan the shortest one.
    std::vector<int32_t> start = std::vector<int32_t>(PLAN_MAX_VARS, 0);
    std::vector<int32_t> costs = std::vector<int32_t>(PLAN_MAX_ACTIONS, 1);
    std::vector<uint8_t> enabled = std::vector<uint8_t>(PLAN_MAX_ACTIONS, 1);
    // With -1 the first step may be of any kind; another value restricts that step alone.
    int firstKind = -1, depth = 6;
    bool compare = true;  // also ask the reference search
    GoapResult out{};

    // Runs the planner and, unless compare is off, the reference search on the same inputs. A
    // disagreement is recorded as a test failure but does not change the return value, so callers
    // still judge the planner's own answer.
    int Run()
    {
        // Domain and query are rebuilt on each run because they hold raw pointers into the
        // vectors, and a vector that grows between runs may move its storage.
        const GoapDomain d = {actions.data(), (int32_t)actions.size(), vars};
        const GoapQuery q = {start.data(), costs.data(), enabled.data(), firstKind, depth};
        const int ok = AI_GoapSearch(&d, &goal, &q, &out);
        if (!compare) return ok;
        GoapResult ref;
        EXPECT_EQ(goapref::Search(&d, &goal, &q, &ref), ok);
        EXPECT_TRUE(goapref::SameResult(ref, out)) << "the reference search answers differently";
        return ok;
    }
};

// Fills only the first condition slot. The zeroed ones count as unused and therefore as met, so
// the goal rests on this one condition.
GoapGoal GoalOf(PlanCond c, bool partial = false)
{
    GoapGoal g{};
    g.conds[0] = c;
    g.acceptPartial = partial;
    return g;
}

// An action without preconditions or guard, so it can be applied in whatever state the search
// reaches. A negative amount lowers the variable.
GoapAction Add(int var, int amount, int kind = 0, bool firstOnly = false)
{
    return Action("add", {}, {E(var, EFF_ADD, amount)}, firstOnly, kind);
}

// The start has s0 = 5 and the goal asks for s0 >= 1, so an empty plan would do. The planner must
// still return a step, and one after which the goal holds: the bump gives 6, the drop gives -5.
TEST(GoapSearch, GoalMetAtStartStillNeedsOneAction)
{
    struct Case {
        const char *what;
        int32_t bumpCost;  // s0 += 1; "drop" (s0 -= 10) always costs 1
        int ok;
        std::vector<int> plan;
    } cases[] = {
        {"the cheapest action that keeps the goal met", 3, 1, {0}},
        {"a free bump", 0, 1, {0}},
    };
    for (const Case &c : cases) {
        Search s;
        // The drop is cheaper than the bump in the first case, yet it cannot win: it leaves s0 at
        // -5, and climbing back to 1 would take six bumps, one more than the depth limit has room
        // for.
        s.actions = {Add(0, 1), Add(0, -10)};
        s.costs[0] = c.bumpCost;
        s.start[0] = 5;
        s.goal = GoalOf(C(0, COND_GE, 1));
        EXPECT_EQ(s.Run(), c.ok) << c.what;
        EXPECT_EQ(Plan(s.out), c.plan) << c.what;
        EXPECT_EQ(s.out.reached, 1);
    }
    // Only an action that breaks the goal: no plan, even when partial plans
    // are accepted (nothing comes closer than the start).
    for (bool partial : {false, true}) {
        Search s;
        s.actions = {Add(0, -10)};
        s.start[0] = 5;
        // One step is enough here, and it leads to s0 = -5. Two nodes are then expected: the start
        // and that single child.
        s.depth = 1;
        s.goal = GoalOf(C(0, COND_GE, 1), partial);
        EXPECT_EQ(s.Run(), 0);
        EXPECT_EQ(s.out.length, 0);
        EXPECT_EQ(s.out.nodes, 2);
    }
}

// Cost decides first, then length, then the index of the first action. In the opening case both
// ways cost 2 and the single +2 wins by length; at cost 3 for the +2, the two +1 steps win with 2.
TEST(GoapSearch, TieBreaksShorterThenSmallerFirstIndex)
{
    struct Case {
        const char *what;
        std::vector<GoapAction> actions;
        std::vector<int32_t> costs;
        std::vector<int> plan;
    } cases[] = {
        {"one +2 against two +1 of the same total cost", {Add(0, 1), Add(0, 2)}, {1, 2}, {1}},
        {"one +2 against two +1, the long way cheaper", {Add(0, 1), Add(0, 2)}, {1, 3}, {0, 0}},
        {"two different two-step paths of equal cost: the smaller first index",
         {Action("a", {}, {E(0, EFF_ADD, 1), E(1, EFF_ADD, 1)}, false, 0), Add(0, 1)}, {1, 1}, {0, 0}},
        {"the same with the actions swapped", {Add(0, 1), Action("b", {}, {E(0, EFF_ADD, 1), E(1, EFF_ADD, 1)}, false, 0)},
         {1, 1}, {0, 0}},
    };
    for (const Case &c : cases) {
        Search s;
        s.actions = c.actions;
        // Overwrites only the leading costs; the rest keep their default of 1.
        std::copy(c.costs.begin(), c.costs.end(), s.costs.begin());
        s.goal = GoalOf(C(0, COND_GE, 2));
        EXPECT_EQ(s.Run(), 1) << c.what;
        EXPECT_EQ(Plan(s.out), c.plan) << c.what;
    }
}

// "idle" costs nothing, so by cost alone it could be added to a plan for free. It has to be
// dropped because its successor equals the state it came from.
TEST(GoapSearch, ActionThatChangesNothingIsPruned)
{
    Search s;
    s.actions = {Action("idle", {}, {}, false, 0), Add(0, 1)};
    s.costs[0] = 0;
    s.costs[1] = 5;
    s.goal = GoalOf(C(0, COND_GE, 1));
    EXPECT_EQ(s.Run(), 1);
    EXPECT_EQ(Plan(s.out), std::vector<int>{1});
    EXPECT_EQ(s.out.cost, 5);
    // The start and the one useful child: "idle" never joins, nor after "add".
    EXPECT_EQ(s.out.nodes, 2);
}

// One action adds 1, so the target equals the number of steps needed. Depths 0 and -5 behave as 1
// and reach target 1 at most; 9 and INT_MAX behave as 6, so target 6 is met and target 7 is not.
TEST(GoapSearch, DepthLimitIsClampedToOneToSix)
{
    struct Case {
        int depth, target, ok, length;
    } cases[] = {
        {0, 1, 1, 1}, {0, 2, 0, 0}, {-5, 2, 0, 0}, {1, 2, 0, 0}, {2, 2, 1, 2},
        {6, 6, 1, 6}, {9, 6, 1, 6}, {9, 7, 0, 0}, {INT_MAX, 7, 0, 0},
    };
    for (const Case &c : cases) {
        Search s;
        s.actions = {Add(0, 1)};
        s.depth = c.depth;
        s.goal = GoalOf(C(0, COND_GE, c.target));
        EXPECT_EQ(s.Run(), c.ok) << "depth " << c.depth << " target " << c.target;
        EXPECT_EQ(s.out.length, c.length) << "depth " << c.depth << " target " << c.target;
    }
}

TEST(GoapSearch, FirstStepRules)
{
    // Action 0 may only come first; action 1 is of kind 1, action 2 of kind 2.
    Search s;
    // All three add 1 at cost 1, so reaching 3 takes three steps and only the rules on the first
    // step and the index order shape the plan. Action 0 opens by its low index, may not be
    // repeated, and action 1 then goes before action 2.
    s.actions = {Add(0, 1, 0, true), Add(0, 1, 1), Add(0, 1, 2)};
    s.goal = GoalOf(C(0, COND_GE, 3));
    ASSERT_EQ(s.Run(), 1);
    EXPECT_EQ(Plan(s.out), (std::vector<int>{0, 1, 1}));
    // The kind restricts the opening step only: action 2 must start, after which action 1 is free
    // to follow and wins by index.
    s.firstKind = 2;
    ASSERT_EQ(s.Run(), 1);
    EXPECT_EQ(Plan(s.out), (std::vector<int>{2, 1, 1}));
    // firstKind is still 2 from above. With its only matching action disabled no first step
    // remains, although action 1 could reach the goal by itself.
    s.enabled[2] = 0;
    EXPECT_EQ(s.Run(), 0);
}

TEST(GoapSearch, GuardsAreJudgedBeforeAnyEffect)
{
    // The guarded effect adds s3 to s1 if s3 is at least 1; the other sets s3 to 0. Swapping them
    // separates the moment the guard is judged from the moment the operand is read.
    const PlanEffect addGuarded = E(1, EFF_ADD_VAR, 3, 3), clear = E(3, EFF_SET, 0);
    struct Case {
        const char *what;
        PlanEffect first, second;
        int32_t s3, s1After;
    } cases[] = {
        {"add then clear: the old value is added", addGuarded, clear, 4, 14},
        {"clear then add: the guard saw 4, the addition adds 0", clear, addGuarded, 4, 10},
        {"guard not met: nothing added", addGuarded, clear, 0, 10},
    };
    for (const Case &c : cases) {
        // With s1 = 10 and s3 = 4, adding first gives 14. Clearing first leaves the guard's
        // verdict standing, but the addition reads the new s3 and adds 0. Operands therefore
        // follow the running state, guards the state before the first effect.
        int32_t s[4] = {0, 10, 0, c.s3};
        const PlanEffect effects[2] = {c.first, c.second};
        AI_ApplyEffects(effects, 2, s);
        EXPECT_EQ(s[1], c.s1After) << c.what;
        EXPECT_EQ(s[3], 0) << c.what;
    }
}

TEST(GoapSearch, EffectOpsAndLimits)
{
    int32_t s[3] = {INT32_MAX, 7, 2};
    // Traced in order: s0 wraps past its maximum, s1 becomes 7 - 2 = 5, s2 takes that 5, the entry
    // with op 9 changes nothing, and s1 grows to 105 and then 1105. The different sizes of the
    // additions show which were applied: taking the seventh too would give 11105.
    const PlanEffect e[7] = {E(0, EFF_ADD, 1),     E(1, EFF_SUB_VAR, 2), E(2, EFF_SET_VAR, 1),
                             {1, 2, 9, PLAN_NO_GUARD, 5}, E(1, EFF_ADD, 100), E(1, EFF_ADD, 1000),
                             E(1, EFF_ADD, 10000)};
    AI_ApplyEffects(e, 7, s);  // the seventh is never looked at
    EXPECT_EQ(s[0], INT32_MIN);  // wraps rather than overflowing
    EXPECT_EQ(s[1], 1105);
    EXPECT_EQ(s[2], 5);
}

TEST(GoapSearch, ScaledConditionsCompareIn64Bits)
{
    // Reads as 5 s0 >= 6 s1. The products leave the 32-bit range long before the operands do, so
    // the comparison has to widen them first or it would wrap and give the wrong verdict.
    const PlanCond c = CV(5, 0, COND_GE, 6, 1);
    struct Case {
        int32_t lhs, rhs, holds;
    } cases[] = {
        {INT32_MAX, 1789569705, 1},  // 10737418235 >= 10737418230
        {INT32_MAX, 1789569706, 0},  // 10737418235 <  10737418236
        {INT32_MIN, INT32_MIN, 1},   // -5 x 2^31 >= -6 x 2^31
        {INT32_MIN, INT32_MAX, 0},
        {0, 0, 1},
    };
    for (const Case &k : cases) {
        const int32_t s[2] = {k.lhs, k.rhs};
        EXPECT_EQ(AI_CondHolds(&c, s, nullptr), k.holds) << k.lhs << " vs " << k.rhs;
        // Distance 0 and a condition that holds must mean the same thing, otherwise the search
        // could take a state for a goal that its conditions deny.
        EXPECT_EQ(AI_CondDistance(&c, s, nullptr) == 0, k.holds == 1);
    }
    // Far apart: each distance is capped, and six of them still sum to the cap.
    const int32_t far[2] = {INT32_MIN, INT32_MAX};
    // The true gap is about 23.6 billion, far beyond 32 bits. Six capped gaps would also overflow
    // when summed, so the total is limited as well.
    EXPECT_EQ(AI_CondDistance(&c, far, nullptr), 0x3fffffff);
    PlanCond six[PLAN_SLOTS];
    for (PlanCond &x : six) x = c;
    EXPECT_EQ(AI_GoalDistance(six, far, nullptr), 0x3fffffff);
}

// For the ordered ops the distance is how far the left side must move: from 9, "< 5" needs 5 to
// reach 4, while "<= 5" needs 4. Equality does not measure the gap; 2 against 5 gives 1, not 3.
TEST(GoapSearch, ConditionDistances)
{
    struct Case {
        PlanCond c;
        int32_t s0, distance;
    } cases[] = {
        {C(0, COND_LT, 5), 9, 5},  {C(0, COND_LE, 5), 9, 4}, {C(0, COND_GT, 5), 2, 4},
        {C(0, COND_GE, 5), 2, 3},  {C(0, COND_EQ, 5), 2, 1}, {C(0, COND_NE, 5), 5, 1},
        {C(0, COND_GE, 5), 5, 0},  {{1, 0, 7, RHS_CONST, 5, 0, 0}, 5, 1},  // a bad op never holds
        {CP(0, COND_GT, 1), 3, 0},  // parameter 1 is 2
    };
    // The parameter condition reads index 1 here, so it asks 3 > 2 and is met.
    const int32_t params[2] = {0, 2};
    for (const Case &k : cases) {
        const int32_t s[2] = {k.s0, 0};
        EXPECT_EQ(AI_CondDistance(&k.c, s, params), k.distance) << "op " << (int)k.c.op;
    }
    // No parameter vector reads 0; an empty or missing condition holds.
    const PlanCond p = CP(0, COND_GT, 1);
    // The 99 sits at the index the parameter names. If it were read in place of the missing
    // parameter, 1 > 99 would fail; with 0 the condition 1 > 0 holds.
    const int32_t s[2] = {1, 99};
    EXPECT_EQ(AI_CondHolds(&p, s, nullptr), 1);
    const PlanCond empty{};
    EXPECT_EQ(AI_CondHolds(&empty, s, nullptr), 1);
    EXPECT_EQ(AI_CondHolds(nullptr, s, nullptr), 1);
}

// A domain with many distinct states and an unreachable goal fills the pool.
Search PoolFiller(bool partial)
{
    // Eight independent counters give up to 3003 distinct states within six steps, and s0 can
    // reach only 6 of the 100 asked for. The search therefore ends by running out of nodes, not by
    // finding the goal.
    Search s;
    s.vars = 8;
    for (int v = 0; v < 8; ++v) s.actions.push_back(Add(v, 1));
    s.goal = GoalOf(C(0, COND_GE, 100), partial);
    return s;
}

TEST(GoapSearch, FullPoolGivesBestPartialOnlyWhenAccepted)
{
    Search s = PoolFiller(true);
    ASSERT_EQ(s.Run(), 1);
    EXPECT_EQ(s.out.nodes, GOAP_MAX_NODES);
    // The return value is 1 for a partial plan too, so reached is what tells a caller whether the
    // goal was met.
    EXPECT_EQ(s.out.reached, 0);
    EXPECT_EQ(Plan(s.out), (std::vector<int>{0, 0, 0, 0}));
    // Four steps on s0 bring it from 0 to 4, which leaves 100 - 4 = 96 at a cost of 4. Steps on
    // the other counters bring the goal no nearer.
    EXPECT_EQ(s.out.distance, 96);
    EXPECT_EQ(s.out.cost, 4);

    Search t = PoolFiller(false);
    // The same search without leave for partial plans fails, yet still reports how many nodes it
    // used.
    EXPECT_EQ(t.Run(), 0);
    EXPECT_EQ(t.out.nodes, GOAP_MAX_NODES);
    EXPECT_EQ(t.out.length, 0);
}

TEST(GoapSearch, BadArgumentsGiveZeroedResult)
{
    Search s;
    s.actions = {Add(0, 1)};
    s.goal = GoalOf(C(0, COND_GE, 1));
    const GoapDomain good = {s.actions.data(), 1, 2};
    // The planner is called directly with this query because Search always passes valid pointers
    // and would also hand the bad input to the reference search.
    const GoapQuery q = {s.start.data(), s.costs.data(), s.enabled.data(), -1, 3};
    GoapResult out;
    // Each row spoils one argument and keeps the others valid, so a rejection can be traced to
    // that argument.
    struct Case {
        const char *what;
        GoapDomain d;
        GoapQuery q;
    } cases[] = {
        {"no actions", {nullptr, 1, 2}, q},
        {"action count 0", {good.actions, 0, 2}, q},
        {"action count 25", {good.actions, 25, 2}, q},
        {"variable count 0", {good.actions, 1, 0}, q},
        {"variable count 41", {good.actions, 1, 41}, q},
        {"no start", good, {nullptr, q.costs, q.enabled, -1, 3}},
        {"no costs", good, {q.start, nullptr, q.enabled, -1, 3}},
        {"no enabled flags", good, {q.start, q.costs, nullptr, -1, 3}},
    };
    for (const Case &c : cases) {
        // Fills the result with a nonzero pattern before each call. Zeros afterwards can then only
        // come from the planner clearing it, not from an earlier round.
        std::memset(&out, 0x5a, sizeof out);
        EXPECT_EQ(AI_GoapSearch(&c.d, &s.goal, &c.q, &out), 0) << c.what;
        EXPECT_EQ(out.length, 0) << c.what;
        EXPECT_EQ(out.nodes, 0) << c.what;
    }
    EXPECT_EQ(AI_GoapSearch(&good, nullptr, &q, &out), 0);
    // Without a place for the result the call must fail without writing. The call after it uses
    // the same arguments with nothing missing, which shows that those rejections came from the
    // null pointers.
    EXPECT_EQ(AI_GoapSearch(&good, &s.goal, &q, nullptr), 0);
    EXPECT_EQ(AI_GoapSearch(&good, &s.goal, &q, &out), 1);
}

TEST(GoapSearch, TableIndicesBeyondTheVariablesReadAndWriteNothing)
{
    Search s;
    s.vars = 2;
    s.compare = false;  // the plain search trusts its tables
    // Writes variable 30 and reads variable 200: neither exists in a
    // two-variable domain, so "stray" neither applies nor is ever possible.
    s.actions = {Action("stray", {C(200, COND_EQ, 0)}, {E(30, EFF_ADD, 1)}, false, 0), Add(0, 1)};
    s.goal = GoalOf(C(0, COND_GE, 1));
    ASSERT_EQ(s.Run(), 1);
    EXPECT_EQ(Plan(s.out), std::vector<int>{1});
}

// Random small domains: the planner and the plain reference search agree on
// every answer, so the duplicate index drops exactly what a scan would.
TEST(GoapSearch, AgreesWithPlainSearchOnRandomDomains)
{
    // The fixed seed makes a rerun of the same build draw the same domains, so a failing round can
    // be repeated. Adding or moving a draw changes all later ones.
    std::mt19937 rng(12345);
    // Gives 0 to n - 1 and needs n above 0. The cast keeps the remainder unsigned.
    auto pick = [&](int n) { return (int)(rng() % (uint32_t)n); };
    for (int round = 0; round < 300; ++round) {
        Search s;
        s.vars = 3 + pick(4);
        const int na = 2 + pick(7);
        for (int a = 0; a < na; ++a) {
            GoapAction act{};
            act.name = "r";
            act.kind = (uint8_t)pick(3);
            act.firstOnly = pick(5) == 0;
            if (pick(2)) act.pre[0] = C(pick(s.vars), (PlanCondOp)pick(6), pick(5));
            // The bound is drawn anew at each test of the loop. The first pass always happens, the
            // second about half the time and a third never, so an action gets one or two effects.
            // About one effect in four has a guard.
            for (int e = 0; e < 1 + pick(2); ++e)
                act.effects[e] = E(pick(s.vars), (PlanEffectOp)pick(6), pick(3), pick(4) ? PLAN_NO_GUARD : pick(s.vars));
            s.actions.push_back(act);
            // Costs run from -1 to 2, so the two searches must also agree on how free and negative
            // costs are treated.
            s.costs[a] = pick(4) - 1;
            s.enabled[a] = pick(6) != 0;
        }
        for (int v = 0; v < s.vars; ++v) s.start[v] = pick(4);
        // Half the goals ask for a value of 3 to 7 from starts of 0 to 3, so some are met at once
        // and some lie out of reach. The others compare with a parameter. Either sort may accept
        // partial plans.
        s.goal = GoalOf(pick(2) ? C(pick(s.vars), COND_GE, 3 + pick(5)) : CP(pick(s.vars), COND_GT, pick(s.vars)),
                        pick(2));
        s.firstKind = pick(4) - 1;
        s.depth = 1 + pick(6);
        // The answer is not looked at here, since a random domain has no known plan; the checks
        // are the comparisons with the reference inside Run.
        s.Run();
    }
}

// ---------------------------------------------------------------------------
// The hierarchical planner

TEST(HtnPlan, AllMethodsFailingLeavesNothing)
{
    // Every method's conditions hold, but each leads to a primitive that fails,
    // once through a nested compound task.
    const HtnTask tasks[] = {
        Compound("root", {Method("direct", {}, {1}), Method("nested", {}, {2})}),
        Primitive("never", {C(0, COND_EQ, 1)}),
        Compound("inner", {Method("try", {}, {3, 1})}),
        Primitive("fine"),
    };
    const HtnDomain d = {tasks, 4, 1};
    // With s0 = 0 the primitive "never", which needs 1, fails wherever it is reached.
    const int32_t s[1] = {0};
    HtnResult r;
    EXPECT_EQ(AI_HtnPlan(&d, 0, s, &r), 0);
    // The nested branch gets through "inner" and "fine" before "never" fails. Zero lengths show
    // that steps and trace entries of an abandoned branch are taken back.
    EXPECT_EQ(r.planLength, 0);
    EXPECT_EQ(r.traceLength, 0);
    EXPECT_EQ(r.expansions, 5);  // root, never, inner, fine, never
}

TEST(HtnPlan, DecomposesInOrderOnChangedStates)
{
    // "bump" raises s0; "check" needs s0 = 2: the second bump must see the
    // first one's effect, and the methods' conditions the original state.
    const HtnTask tasks[] = {
        Compound("root", {Method("skip", {C(0, COND_EQ, 1)}, {}), Method("twice", {}, {1, 2, 1, 3})}),
        Primitive("bump", {}, {E(0, EFF_ADD, 1)}),
        Compound("middle", {Method("empty", {}, {})}),
        Primitive("check", {C(0, COND_EQ, 2)}),
    };
    const HtnDomain d = {tasks, 4, 1};
    // At 0 the condition of "skip" fails. It would hold after one bump, but a method is chosen on
    // the state at the time its task is opened.
    const int32_t s[1] = {0};
    HtnResult r;
    ASSERT_EQ(AI_HtnPlan(&d, 0, s, &r), 1);
    // "middle" has a method without subtasks, so it succeeds and adds no step. The two bumps bring
    // s0 to 2, just what "check" asks for.
    EXPECT_EQ(Plan(r), (std::vector<int>{1, 1, 3}));
    // Only compound tasks enter the trace, in the order they were opened, each with the index of
    // the method that worked.
    ASSERT_EQ(r.traceLength, 2);
    EXPECT_EQ(r.traceTask[0], 0);
    EXPECT_EQ(r.traceMethod[0], 1);
    EXPECT_EQ(r.traceTask[1], 2);
    EXPECT_EQ(r.traceMethod[1], 0);
    EXPECT_EQ(s[0], 0);  // the caller's state is left alone
}

TEST(HtnPlan, ExpansionBudget)
{
    // 254 expansions are spent failing, then a compound task wastes one more
    // per method enabled by s0 before its last method reaches "ok".
    const HtnTask tasks[] = {
        Compound("root", {Method("a", {}, {1}), Method("b", {}, {1}), Method("c", {}, {1}), Method("d", {}, {1}),
                          Method("e", {}, {1}), Method("tail", {}, {3})}),
        Compound("six", {Method("1", {}, {2}), Method("2", {}, {2}), Method("3", {}, {2}), Method("4", {}, {2}),
                         Method("5", {}, {2}), Method("6", {}, {2})}),
        Compound("fail", {Method("1", {}, {4}), Method("2", {}, {4}), Method("3", {}, {4}), Method("4", {}, {4}),
                          Method("5", {}, {4}), Method("6", {}, {4})}),
        Compound("tail", {Method("1", {}, {2}), Method("2", {}, {2}), Method("3", {}, {2}), Method("4", {}, {2}),
                          Method("5", {}, {2}), Method("end", {}, {5})}),
        Primitive("never", {C(0, COND_LT, 0)}),
        Compound("end", {Method("w1", {C(0, COND_GT, 0)}, {4}), Method("w2", {C(0, COND_GT, 1)}, {4}),
                         Method("w3", {C(0, COND_GT, 2)}, {4}), Method("w4", {C(0, COND_GT, 3)}, {4}),
                         Method("w5", {C(0, COND_GT, 4)}, {4}), Method("ok", {}, {6})}),
        Primitive("ok"),
    };
    // The sum, one per task opened: "fail" costs 1 + 6 = 7 and "six" 1 + 6 x 7 = 43. Root with
    // five failed tries is at 1 + 5 x 43 = 216, "tail" adds 1 + 5 x 7 = 36, and "end" makes 253.
    // The wasted tries and "ok" come on top, so a waste of 1 ends at 255.
    const HtnDomain d = {tasks, 7, 1};
    struct Case {
        int32_t waste, ok, expansions;
    } cases[] = {{1, 1, 255}, {2, 1, 256}, {3, 0, 257}};
    for (const Case &c : cases) {
        // The conditions of w1 to w5 ask for s0 above 0 to 4, so s0 enables as many of them as its
        // value. It stays at 0 or more, which keeps "never" failing.
        const int32_t s[1] = {c.waste};
        HtnResult r;
        EXPECT_EQ(AI_HtnPlan(&d, 0, s, &r), c.ok) << c.waste;
        EXPECT_EQ(r.expansions, c.expansions) << c.waste;
        EXPECT_EQ(r.planLength, c.ok ? 1 : 0);
        // A success passes through root, "tail" and "end"; the failed tries before them leave no
        // trace entries.
        EXPECT_EQ(r.traceLength, c.ok ? 3 : 0);
    }
}

TEST(HtnPlan, RoomLimitsPruneMethods)
{
    // Nine primitives do not fit a plan of 8; a method of five subtasks is
    // never tried; each falls back to the next method.
    const HtnTask tasks[] = {
        Compound("root", {Method("nine", {}, {2, 2}), Method("five", {}, {1, 1, 1, 1}), Method("one", {}, {1})}),
        Primitive("step"),
        Compound("quad", {Method("x", {}, {1, 1, 1, 1}), Method("more", {}, {1, 1, 1, 1})}),
    };
    // A changeable copy of the tables. The domain below points at it, so later edits take effect
    // without building the domain again.
    HtnTask patched[3] = {tasks[0], tasks[1], tasks[2]};
    patched[0].methods[1].subtaskCount = 5;  // beyond the four subtask slots
    // "nine": quad + quad = 8 steps, fits. Add one more via a third quad task.
    const HtnDomain d = {patched, 3, 1};
    const int32_t s[1] = {0};
    HtnResult r;
    ASSERT_EQ(AI_HtnPlan(&d, 0, s, &r), 1);
    EXPECT_EQ(r.planLength, 8);

    // Two quads and one step make nine. Retrying a quad through "more" does not help, as that
    // method is just as long, so the whole method is given up.
    patched[0].methods[0] = Method("nine", {}, {2, 2, 1});
    ASSERT_EQ(AI_HtnPlan(&d, 0, s, &r), 1);
    EXPECT_EQ(r.planLength, 1);
    // Index 2 shows that "five" was passed over. Its four filled slots alone would have fitted, so
    // only its count of five rules it out.
    EXPECT_EQ(r.traceMethod[0], 2);
}

TEST(HtnPlan, BadArguments)
{
    const HtnTask tasks[] = {Primitive("p")};
    const int32_t s[1] = {0};
    HtnResult r;
    struct Case {
        const char *what;
        HtnDomain d;
        int root;
    } cases[] = {
        {"no tasks", {nullptr, 1, 1}, 0}, {"task count 0", {tasks, 0, 1}, 0}, {"task count 25", {tasks, 25, 1}, 0},
        {"variable count 0", {tasks, 1, 0}, 0}, {"variable count 41", {tasks, 1, 41}, 0},
        {"root -1", {tasks, 1, 1}, -1}, {"root beyond", {tasks, 1, 1}, 1},
    };
    // The same result is reused throughout, so the zero checks also ask that a rejected call
    // leaves it empty.
    for (const Case &c : cases) {
        EXPECT_EQ(AI_HtnPlan(&c.d, c.root, s, &r), 0) << c.what;
        EXPECT_EQ(r.planLength, 0) << c.what;
        EXPECT_EQ(r.expansions, 0) << c.what;
    }
    const HtnDomain good = {tasks, 1, 1};
    EXPECT_EQ(AI_HtnPlan(&good, 0, nullptr, &r), 0);
    EXPECT_EQ(AI_HtnPlan(&good, 0, s, nullptr), 0);
    // The root may itself be a primitive. This also shows that the earlier rejections came from
    // the spoiled argument and not from the table.
    EXPECT_EQ(AI_HtnPlan(&good, 0, s, &r), 1);
    // Called directly, a context over a bad domain decomposes nothing.
    const HtnDomain wide = {tasks, 1, 41};
    // Built by hand to get past the checks of AI_HtnPlan, so that the recursive step is seen to
    // refuse a domain with 41 variables by itself.
    HtnContext ctx{&wide, s, {}};
    const uint8_t list[1] = {0};
    EXPECT_EQ(AI_HtnDecompose(&ctx, list, 1, s), 0);
    // The empty list succeeds even over the bad domain. This is what ends a recursion: with no
    // subtasks left, the decomposition is complete.
    EXPECT_EQ(AI_HtnDecompose(&ctx, list, 0, s), 1);  // an empty list is done
    EXPECT_EQ(AI_HtnDecompose(nullptr, list, 1, s), 0);
    // A subtask index beyond the tasks fails its branch.
    const HtnTask dangling[] = {Compound("root", {Method("bad", {}, {7}), Method("good", {}, {1})}), Primitive("p")};
    const HtnDomain d2 = {dangling, 2, 1};
    ASSERT_EQ(AI_HtnPlan(&d2, 0, s, &r), 1);
    // Method 0 names task 7 in a domain of two. The bad index costs only that method, and root
    // goes on to "good".
    EXPECT_EQ(r.traceMethod[0], 1);
}

}  // namespace
