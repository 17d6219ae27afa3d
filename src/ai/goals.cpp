// Goals and goal choice: what a computer seat pursues next. Each goal has a
// priority from the seat's measurements; the highest one for which the goal
// planner finds a plan is chosen, and the plan's first step is what the
// asking actor carries out.
#include <algorithm>

#include "ai/ai.h"
#include "ai/plan_tables.h"

using namespace plantab;

namespace {

// Planner variables (the start state is filled in AI_GoalStartState).
enum {
    // The order is a contract: the action and goal rows below name these variables by bare number,
    // so 5 there is V_FREE_WORKERS and 16 is V_RUBBLE. Inserting or moving an entry silently
    // changes what the rows test, and the assertion after the enum notices just a changed total.
    V_EFFICIENCY, V_ECONOMY, V_ECONOMY_TARGET, V_ECONOMY_PENDING, V_MAKERS_PENDING, V_FREE_WORKERS,
    V_IDLE_MAKERS, V_ARMY, V_HOME_GUARD, V_ENEMY_AT_HOME, V_FREE_SITES, V_SITES_NEAR_HOME, V_WAVE_TARGET,
    V_TRAIN_YIELD, V_TOWER_YIELD, V_WAVE_LAUNCHED, V_RUBBLE, V_CUT_OFF, V_TRANSPORTS, V_TRANSPORT_MAKERS,
    V_FREE_TRANSPORT_MAKERS, V_YARDS_PENDING, V_WARSHIPS, V_FREE_WARSHIP_MAKERS,
};
static_assert(V_FREE_WARSHIP_MAKERS + 1 == AI_GOAL_VARS);

// A row's position is its identity. AI_PlanGoal hands out row index plus one, so the first row
// comes back as step 1 and 0 stays free for no step. The yard row requires a seat that is cut off,
// with no transport maker and no yard pending; its effects raise both counts, so one plan does not
// build two yards.
constexpr GoapAction kGoalActions[] = {
    Action("build lodestone", {C(5, COND_GT, 0), CV(1, 1, COND_LT, 1, 2)},
           {E(5, EFF_SUB, 1), E(3, EFF_ADD, 1), E(1, EFF_ADD, 1), E(11, EFF_SUB, 1, 11), E(10, EFF_SUB, 1, 11)},
           false, GOAL_STEP_WORKER),
    Action("build factory", {C(5, COND_GT, 0), C(0, COND_GE, 70), C(4, COND_EQ, 0)},
           {E(5, EFF_SUB, 1), E(4, EFF_ADD, 1), E(6, EFF_ADD, 1)}, false, GOAL_STEP_WORKER),
    Action("build tower", {C(5, COND_GT, 0), C(0, COND_GE, 70), C(9, COND_GT, 0)},
           {E(5, EFF_SUB, 1), E(8, EFF_ADD_VAR, 14)}, false, GOAL_STEP_WORKER),
    Action("train", {C(6, COND_GT, 0), C(0, COND_GE, 23)},
           {E(6, EFF_SUB, 1), E(7, EFF_ADD_VAR, 13), E(8, EFF_ADD_VAR, 13)}, false, GOAL_STEP_FIGHTER_MAKER),
    Action("hold", {CV(1, 7, COND_GT, 1, 8)}, {E(8, EFF_SET_VAR, 7)}, true, GOAL_STEP_ARMY),
    Action("wave", {C(12, COND_NE, 0), C(7, COND_GT, 0)}, {E(15, EFF_SET, 1)}, true, GOAL_STEP_ARMY),
    Action("sweep rubble", {C(5, COND_GT, 0), C(16, COND_GT, 0)}, {E(5, EFF_SUB, 1), E(16, EFF_SUB, 1)}, false,
           GOAL_STEP_WORKER),
    Action("build yard",
           {C(5, COND_GT, 0), C(0, COND_GE, 70), C(17, COND_NE, 0), C(19, COND_EQ, 0), C(21, COND_EQ, 0)},
           {E(5, EFF_SUB, 1), E(21, EFF_ADD, 1), E(19, EFF_ADD, 1), E(20, EFF_ADD, 1)}, false, GOAL_STEP_WORKER),
    Action("train transport", {C(20, COND_GT, 0), C(0, COND_GE, 23), C(17, COND_NE, 0)},
           {E(20, EFF_SUB, 1), E(18, EFF_ADD, 1)}, false, GOAL_STEP_FIGHTER_MAKER),
    Action("train warship", {C(23, COND_GT, 0), C(0, COND_GE, 23), C(17, COND_NE, 0)},
           {E(23, EFF_SUB, 1), E(22, EFF_ADD, 1)}, false, GOAL_STEP_FIGHTER_MAKER),
};
static_assert(sizeof(kGoalActions) / sizeof(kGoalActions[0]) == AI_GOAL_ACTION_COUNT);

constexpr GoapGoal Goal(PlanCond c, bool acceptPartial)
{
    GoapGoal g{};
    g.conds[0] = c;
    g.acceptPartial = acceptPartial;
    return g;
}

// The order in which goals are considered; of equal priorities the earlier wins.
constexpr int kPickOrder[] = {GOAL_ECONOMY, GOAL_DEFEND, GOAL_RUBBLE,  GOAL_ATTACK,
                              GOAL_TRANSPORTS, GOAL_ARMY, GOAL_WARSHIPS, GOAL_SITES};

// Sums of two 32-bit counts are formed in 64 bits and pinned here, so an overflow saturates
// instead of wrapping.
int32_t Clamp32(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

}  // namespace

const GoapDomain g_AIGoalDomain = {kGoalActions, AI_GOAL_ACTION_COUNT, AI_GOAL_VARS};

// Indexed directly by goal kind, so the rows must follow the GOAL_ numbering; the empty first row
// is not a goal. The economy row alone accepts a partial plan, so a target beyond the search depth
// can still yield a first step.
const GoapGoal g_AIGoals[9] = {
    {},
    Goal(CV(1, 1, COND_GE, 1, 2), true),
    Goal(CP(8, COND_GT, 8), false),
    Goal(CP(7, COND_GT, 7), false),
    Goal(CP(10, COND_LT, 10), false),
    Goal(C(15, COND_GE, 1), false),
    Goal(CP(16, COND_LT, 16), false),
    Goal(CP(18, COND_GT, 18), false),
    Goal(CP(22, COND_GT, 22), false),
};

// Works from the measurements alone. A result of 0 means the goal is not wanted now, and null
// input wants nothing.
int AI_GoalPriority(const AIGoalInputs *in, int kind)
{
    if (!in) return 0;
    switch (kind) {
    case GOAL_ECONOMY:
        if (in->economyTarget <= 0 || (int64_t)in->economyUnits + in->economyPending >= in->economyTarget)
            return 0;
        // Low mana or a stall lifts the goal to 100 just while nothing is pending: with target 10,
        // 6 units and mana fill 20 it gives 100, but with 2 more pending it gives 40.
        if (in->manaFill < 30 || in->stalled) return in->economyPending > 0 ? 40 : 100;
        return 40;
    case GOAL_DEFEND:
        // The guard is enough from one and a half times the enemy: against 40, a guard of 59 gives
        // 118 < 120 and priority 90, a guard of 60 gives 0.
        return in->peakDanger > 0 && (int64_t)in->homeGuard * 2 < (int64_t)in->enemyAtHome * 3 ? 90 : 0;
    // The floor of 30 keeps the higher priority for a tiny army even when the enemy strength is 0.
    // Neither case is 0, so this goal stays a candidate whenever there is input.
    case GOAL_ARMY: return in->armyStrength < std::max(30, in->enemyStrength) ? 60 : 35;
    case GOAL_SITES: return in->freeSitesNearHome > 0 && in->peakDanger <= 0 ? 50 : 0;
    case GOAL_ATTACK:
        if (!in->hasWaveTarget || in->armyStrength <= 0) return 0;
        return in->peakSoftSpot > 0 ? 70 : 45;
    case GOAL_RUBBLE: return in->rubbleCount > 0 ? 80 : 0;
    case GOAL_TRANSPORTS:
        if (!in->cutOff || in->armyStrength <= 0) return 0;
        // The first transport outranks the army goal even at its 60; further ones, up to the need,
        // fall below that to 45.
        if (in->transports <= 0) return 65;
        return in->transports < in->transportsNeeded ? 45 : 0;
    case GOAL_WARSHIPS:
        return in->cutOff && in->transports > 0 && !in->navalRest && !in->walkersCanReach &&
                       in->warships < in->warshipsNeeded && in->freeWarshipMakers > 0
                   ? 50
                   : 0;
    default: return 0;
    }
}

void AI_GoalStartState(const AIGoalInputs *in, const AIPlanCosts *costs, int32_t s[AI_GOAL_VARS])
{
    std::fill(s, s + AI_GOAL_VARS, 0);
    if (!in) return;
    s[V_EFFICIENCY] = in->efficiency;
    // Pending units count as present, so a plan does not order again what is already on its way.
    s[V_ECONOMY] = Clamp32((int64_t)in->economyUnits + in->economyPending);
    s[V_ECONOMY_TARGET] = in->economyTarget;
    s[V_ECONOMY_PENDING] = in->economyPending;
    s[V_MAKERS_PENDING] = in->fighterMakersPending;
    s[V_FREE_WORKERS] = in->freeWorkers;
    s[V_IDLE_MAKERS] = in->idleFighterMakers;
    s[V_ARMY] = in->armyStrength;
    s[V_HOME_GUARD] = in->homeGuard;
    s[V_ENEMY_AT_HOME] = in->enemyAtHome;
    s[V_FREE_SITES] = in->freeSites;
    s[V_SITES_NEAR_HOME] = in->freeSitesNearHome;
    s[V_WAVE_TARGET] = in->hasWaveTarget != 0;
    s[V_TRAIN_YIELD] = costs ? costs->trainYield : 0;
    s[V_TOWER_YIELD] = costs ? costs->towerYield : 0;
    s[V_WAVE_LAUNCHED] = 0;
    s[V_RUBBLE] = in->rubbleCount;
    s[V_CUT_OFF] = in->cutOff != 0;
    s[V_TRANSPORTS] = in->transports;
    s[V_TRANSPORT_MAKERS] = in->transportMakers;
    s[V_FREE_TRANSPORT_MAKERS] = in->freeTransportMakers;
    s[V_YARDS_PENDING] = in->yardsPending;
    s[V_WARSHIPS] = in->warships;
    s[V_FREE_WARSHIP_MAKERS] = in->freeWarshipMakers;
}

// Returns 1 with a plan and 0 without. The plan is cleared first, so after a refusal it holds at
// most the kind and the priority. The search, the costly part, starts only for a wanted goal with
// costs at hand.
int AI_PlanGoal(const AIGoalInputs *in, const AIPlanCosts *costs, int kind, int firstKind, AIGoalPlan *plan)
{
    if (!plan) return 0;
    *plan = {};
    plan->kind = kind;
    if (kind < GOAL_ECONOMY || kind > GOAL_WARSHIPS) return 0;
    plan->priority = AI_GoalPriority(in, kind);
    if (plan->priority <= 0 || !costs) return 0;
    int32_t start[AI_GOAL_VARS];
    AI_GoalStartState(in, costs, start);
    const GoapQuery q = {start, costs->costs, costs->enabled, firstKind, AI_GOAL_DEPTH};
    GoapResult r;
    if (!AI_GoapSearch(&g_AIGoalDomain, &g_AIGoals[kind], &q, &r)) return 0;
    for (int i = 0; i < r.length && i < 5; ++i) plan->steps[i] = r.actions[i] + 1;
    plan->stepCount = r.length;
    plan->cost = r.cost;
    // Needed beside the return value, because a goal that accepts a partial plan can get here
    // without being met.
    plan->complete = r.reached;
    plan->nodes = r.nodes;
    return 1;
}

int AI_PickGoal(const AIGoalInputs *in, const AIPlanCosts *costs, int firstKind, int *kindOut)
{
    int best = 0, result = 0;
    if (kindOut) *kindOut = GOAL_NONE;
    for (int kind : kPickOrder) {
        // Neither army step, hold or wave, adds a warship, so the army is not asked to work
        // towards this goal.
        if (kind == GOAL_WARSHIPS && firstKind == GOAL_STEP_ARMY) continue;
        // A goal that cannot beat the best so far is not planned at all.
        if (AI_GoalPriority(in, kind) <= best) continue;
        AIGoalPlan plan;
        if (!AI_PlanGoal(in, costs, kind, firstKind, &plan)) continue;
        // Raised only once a plan exists, so an unplannable goal blocks nothing: if economy at 100
        // finds no plan, rubble at 80 can still win.
        best = plan.priority;
        result = plan.steps[0];
        if (kindOut) *kindOut = kind;
    }
    return result;
}
