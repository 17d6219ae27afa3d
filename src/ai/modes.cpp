// The mode tables: what an army, a launched group, a fleet, a unit in a fire,
// the monarch and a unit with several weapons do next, each picked by the
// hierarchical planner over a small constant domain. The task and method
// names are the vocabulary of the AI's trace lines.
#include <algorithm>

#include "ai/ai.h"
#include "ai/plan_tables.h"

using namespace plantab;

// Chooses behaviour by planning over constant task tables. Each planner function copies its facts
// into a numbered state, lets AI_HtnPlan break down task 0 of its domain, and translates the
// resulting primitive tasks into modes through a table parallel to the tasks. The planner's trace
// supplies the reason text. Everything is linked by position, so the order of facts, tasks and
// modes has to change together. Missing facts or a failed plan lead to a quiet default mode.
const char *const kAIReasonNoState = "no state";
const char *const kAIReasonNoPlan = "no plan";

namespace {

// Indexed by mode value, so the order must follow the MODE_ numbers. The assertion below catches a
// wrong count but not a wrong order.
constexpr const char *kModeNames[] = {
    "none",      "hold",          "mass",    "scout",   "strike",   "fall back",
    "raid",      "evade",         "escort",  "hold the ground",     "defend",
    "ferry",     "hunt",          "shell",   "stand",   "go home",  "on its way home",
    "keep to the heart of home",  "build or go home",   "primary",  "secondary",
    "special",   "keep",          "let go",
};
static_assert(sizeof(kModeNames) / sizeof(kModeNames[0]) == 24);

// C compares a state variable with a number and CV compares two variables, each with a factor: 5
// times variable 7 against 6 times variable 8 asks for 1.2 times the target's strength, so 120
// against 100 passes. The numbers closing a method are task indices, so {7, 4} is fall back, then
// mass. Conditions run from urgent to ordinary, and the bare method at the end catches the rest.
constexpr HtnTask kArmyTasks[] = {
    Compound("army", {
        Method("break off", {C(9, COND_GT, 0), C(6, COND_EQ, 0), CV(1, 11, COND_GT, 2, 10)}, {7, 4}),
        Method("over the water", {C(13, COND_NE, 0), C(15, COND_NE, 0)}, {2}),
        Method("attack", {C(0, COND_NE, 0)}, {1}),
        Method("nothing to go at", {}, {3}),
    }),
    Compound("attack", {
        Method("at strength", {CV(1, 3, COND_GE, 1, 4), CV(5, 7, COND_GE, 6, 8)}, {6}),
        Method("out of patience", {C(5, COND_NE, 0), CV(2, 7, COND_GE, 1, 8)}, {6}),
        Method("the long wait is up", {C(6, COND_NE, 0)}, {6}),
        Method("look first", {C(1, COND_EQ, 0)}, {5, 4}),
        Method("raid while gathering", {C(12, COND_NE, 0)}, {8, 4}),
        Method("gather", {}, {4}),
    }),
    Compound("cross", {
        Method("ferry a full hold", {C(14, COND_NE, 0), CV(1, 3, COND_GE, 1, 16), CV(5, 7, COND_GE, 6, 8)}, {9}),
        Method("ferry after the long wait",
               {C(14, COND_NE, 0), C(6, COND_NE, 0), CV(1, 3, COND_GE, 1, 4), CV(2, 7, COND_GE, 1, 8)}, {9}),
        Method("wait for a boat", {}, {4}),
    }),
    Primitive("hold"),
    Primitive("mass"),
    Primitive("scout", {C(2, COND_EQ, 0), C(3, COND_GE, 2)}, {E(3, EFF_SUB, 1), E(2, EFF_SET, 1)}),
    Primitive("strike", {}, {E(3, EFF_SET, 0), E(2, EFF_SET, 1)}),
    Primitive("fall back", {C(9, COND_GT, 0)}, {E(9, EFF_SET, 0)}),
    Primitive("raid", {C(2, COND_EQ, 0), C(3, COND_GE, 4)}, {E(3, EFF_SUB, 2), E(2, EFF_SET, 1)}),
    Primitive("ferry", {}, {E(3, EFF_SET, 0), E(2, EFF_SET, 1)}),
};
// One entry for each task above. The first three are compound tasks, which never appear in a
// finished plan, so their 0 is filler.
constexpr int32_t kArmyModes[] = {0, 0, 0, MODE_HOLD, MODE_MASS, MODE_SCOUT, MODE_STRIKE, MODE_FALL_BACK,
                                  MODE_RAID, MODE_FERRY};

// Variable 3 already includes variable 2, as AI_PlanGroup joins them, so pressing on needs no
// second test. Its strength test again asks for 1.2 times: 60 against 50 passes as 300 >= 300.
constexpr HtnTask kGroupTasks[] = {
    Compound("group", {
        Method("answer the threat", {C(7, COND_NE, 0)}, {4}),
        Method("cover the builder", {C(0, COND_NE, 0), C(1, COND_EQ, 0)}, {1}),
        Method("keep at it", {C(1, COND_EQ, 0)}, {2}),
        Method("press on", {C(3, COND_NE, 0), CV(5, 4, COND_GE, 6, 5)}, {2}),
        Method("the long wait is up", {C(2, COND_NE, 0), C(6, COND_NE, 0)}, {2}),
        Method("hold the ground", {}, {3}),
    }),
    Primitive("escort"),
    Primitive("press on"),
    Primitive("hold the ground"),
    Primitive("defend"),
};
// Pressing on is reported as a strike. Entry 0 belongs to the compound task and repeats the
// default.
constexpr int32_t kGroupModes[] = {MODE_HOLD_THE_GROUND, MODE_ESCORT, MODE_STRIKE, MODE_HOLD_THE_GROUND,
                                   MODE_DEFEND};

// Answering ships off home or sailing with the crossing needs a single ship, hunting and shelling
// at least two. Hunting also wants 1.2 times the strength in variable 3, so 12 against 10 is
// enough and 11 is not.
constexpr HtnTask kFleetTasks[] = {
    Compound("fleet", {
        Method("answer ships off home", {C(0, COND_GT, 0), C(4, COND_NE, 0)}, {1}),
        Method("sail with the crossing", {C(0, COND_GT, 0), C(6, COND_NE, 0)}, {4}),
        Method("hunt the enemy's ships", {C(0, COND_GE, 2), C(2, COND_GT, 0), CV(5, 1, COND_GE, 6, 3)}, {1}),
        Method("shell the shore", {C(0, COND_GE, 2), C(2, COND_EQ, 0), C(5, COND_NE, 0)}, {2}),
        Method("stand by", {}, {3}),
    }),
    Primitive("hunt"),
    Primitive("shell"),
    Primitive("stand"),
    Primitive("cover"),
};
constexpr int32_t kFleetModes[] = {MODE_STAND, MODE_HUNT, MODE_SHELL, MODE_STAND, MODE_ESCORT};

constexpr HtnTask kFootingTasks[] = {
    Compound("footing", {
        Method("step out of the fire", {C(0, COND_NE, 0), C(1, COND_NE, 0)}, {1}),
        Method("keep on", {}, {2}),
    }),
    Primitive("evade"),
    Primitive("keep on"),
};
// Mode 0 tells the caller that nothing changes.
constexpr int32_t kFootingModes[] = {0, MODE_EVADE, 0};

// Planned in layers: the first task decides where the monarch stands, "away" or "heart" whether
// something drives it home, and "homeward" or "stay" whether it is already on its way. Variable 8
// settles that last step, so a monarch already walking home gets the on-its-way mode and not a new
// order to turn.
constexpr HtnTask kMonarchTasks[] = {
    Compound("monarch", {
        Method("past the ground it builds on", {C(0, COND_NE, 0), C(1, COND_EQ, 0), C(2, COND_EQ, 0)}, {3}),
        Method("a chase leads off its ground", {C(3, COND_NE, 0)}, {3}),
        Method("away from the heart of home", {C(7, COND_EQ, 0)}, {1}),
        Method("at the heart of home", {}, {2}),
    }),
    Compound("away", {
        Method("outmatched away from home", {C(4, COND_NE, 0)}, {3}),
        Method("under fire away from home", {C(5, COND_NE, 0)}, {3}),
        Method("hurt away from home", {C(6, COND_NE, 0)}, {3}),
        Method("past its ground by ground it builds on", {C(0, COND_NE, 0), C(2, COND_EQ, 0)}, {8}),
        Method("free", {}, {9}),
    }),
    Compound("heart", {
        Method("outmatched at home", {C(4, COND_NE, 0)}, {4}),
        Method("under fire at home", {C(5, COND_NE, 0)}, {4}),
        Method("hurt at home", {C(6, COND_NE, 0)}, {4}),
        Method("free", {}, {9}),
    }),
    Compound("homeward", {
        Method("on its way", {C(8, COND_NE, 0)}, {6}),
        Method("turn for home", {}, {5}),
    }),
    Compound("stay", {
        Method("on its way", {C(8, COND_NE, 0)}, {6}),
        Method("keep to the heart", {}, {7}),
    }),
    Primitive("go home"),
    Primitive("on its way"),
    Primitive("keep to the heart"),
    Primitive("build or go home"),
    Primitive("free"),
};
constexpr int32_t kMonarchModes[] = {0, 0, 0, 0, 0, MODE_GO_HOME, MODE_ON_ITS_WAY_HOME, MODE_KEEP_TO_HEART,
                                     MODE_BUILD_OR_GO_HOME, 0};
// Positions of the "away" and "heart" tasks in kMonarchTasks, used to read the trace; they must
// move with the table.
constexpr int kMonarchAway = 1, kMonarchHeart = 2;

// The special is weighed before the secondary. Either one gives way to keeping the current weapon
// when its matching fact, 6 or 5, says that the primary finishes the target. With no target, an
// attack in hand is let go only if variable 1 is above 0 and variable 2 is 0.
constexpr HtnTask kArmsTasks[] = {
    Compound("arms", {
        Method("nothing in its sights", {C(0, COND_EQ, 0)}, {1}),
        Method("a target", {}, {2}),
    }),
    Compound("idle", {
        Method("a dear attack in hand", {C(1, COND_GT, 0), C(2, COND_EQ, 0)}, {7}),
        Method("keep what is in hand", {}, {6}),
    }),
    Compound("choose", {
        Method("the primary finishes it", {C(4, COND_NE, 0), C(6, COND_NE, 0)}, {6}),
        Method("the special serves", {C(4, COND_NE, 0)}, {5}),
        Method("the primary finishes it", {C(3, COND_NE, 0), C(5, COND_NE, 0)}, {6}),
        Method("the secondary serves", {C(3, COND_NE, 0)}, {4}),
        Method("the primary", {}, {3}),
    }),
    Primitive("primary"),
    Primitive("secondary"),
    Primitive("special"),
    Primitive("keep"),
    Primitive("let go"),
};
constexpr int32_t kArmsModes[] = {MODE_KEEP, MODE_KEEP, MODE_KEEP, MODE_PRIMARY, MODE_SECONDARY,
                                  MODE_SPECIAL, MODE_KEEP, MODE_LET_GO};

// The task count is taken from the array type, so it cannot drift from the table.
template <int N>
constexpr HtnDomain Domain(const HtnTask (&tasks)[N], int vars)
{
    return {tasks, N, vars};
}

int32_t Flag(int32_t v) { return v != 0; }

// The mode of the plan's first task, or the fallback with no plan.
int FirstMode(int ok, const HtnResult &r, const int32_t *modes, int fallback)
{
    // Only the first step matters here, as these planners are asked again for the next one. The
    // mode table must have an entry for each task of its domain.
    return ok && r.planLength > 0 ? modes[r.plan[0]] : fallback;
}

const char *MethodName(const HtnDomain &d, const HtnResult &r, int traceIndex)
{
    // A trace entry pairs a compound task with the method chosen for it, so the index must lie
    // below traceLength.
    return d.tasks[r.traceTask[traceIndex]].methods[r.traceMethod[traceIndex]].name;
}

void SetReason(const char **reason, const char *text)
{
    if (reason) *reason = text;
}

}  // namespace

const HtnDomain g_AIArmyDomain = Domain(kArmyTasks, AI_ARMY_VARS);
const HtnDomain g_AIGroupDomain = Domain(kGroupTasks, AI_GROUP_VARS);
const HtnDomain g_AIFleetDomain = Domain(kFleetTasks, AI_FLEET_VARS);
const HtnDomain g_AIFootingDomain = Domain(kFootingTasks, AI_FOOTING_VARS);
const HtnDomain g_AIMonarchDomain = Domain(kMonarchTasks, AI_MONARCH_VARS);
const HtnDomain g_AIArmsDomain = Domain(kArmsTasks, AI_ARMS_VARS);

const char *AI_ModeName(int mode)
{
    // Values outside the known modes, 0 included, read as "none" instead of running off the table.
    return mode >= 1 && mode <= MODE_LET_GO ? kModeNames[mode] : kModeNames[0];
}

void AI_PlanArmy(const AIArmyFacts *f, AIArmyPlan *plan)
{
    if (!plan) return;
    *plan = {{MODE_HOLD, 0, 0, 0}, 1, kAIReasonNoState};
    if (!f) return;
    // The position in this list is the variable number used in kArmyTasks: gathered is 3, waveSize
    // 4, and the last, 16, is the larger of wave and ferry load. A wave of 12 with a load of 20
    // therefore waits for 20 before a full hold sails. Flag turns any nonzero value into 1.
    const int32_t s[AI_ARMY_VARS] = {
        Flag(f->hasTarget), Flag(f->targetSeen), Flag(f->fighterOut), f->gathered, f->waveSize,
        Flag(f->beat30), Flag(f->beat90), f->gatheredStrength, f->targetStrength, f->groupAway,
        f->groupOwnStrength, f->groupEnemyStrength, Flag(f->raidTarget), Flag(f->cutOff), Flag(f->ferryReady),
        Flag(f->crossingPossible), std::max(f->waveSize, f->ferryLoad),
    };
    HtnResult r;
    // On failure the single hold mode set above stays in the plan and only the reason changes.
    if (!AI_HtnPlan(&g_AIArmyDomain, 0, s, &r) || r.planLength <= 0) {
        plan->reason = kAIReasonNoPlan;
        return;
    }
    // The plan holds four modes at most. Breaking off yields two, fall back and mass.
    plan->modeCount = std::min(r.planLength, 4);
    for (int i = 0; i < plan->modeCount; ++i) plan->modes[i] = kArmyModes[r.plan[i]];
    // The last trace entry is the deepest choice, so an attack is explained by "at strength" or
    // "gather" and not merely by "attack".
    plan->reason = MethodName(g_AIArmyDomain, r, r.traceLength - 1);
}

int AI_PlanGroup(const int32_t facts[AI_GROUP_VARS], const char **reason)
{
    SetReason(reason, kAIReasonNoState);
    if (!facts) return MODE_HOLD_THE_GROUND;
    // Fact 3 counts only together with fact 2; the two strengths stay as numbers for the
    // comparison.
    const int32_t s[AI_GROUP_VARS] = {
        Flag(facts[0]), Flag(facts[1]), Flag(facts[2]), Flag(facts[2]) & Flag(facts[3]),
        facts[4],       facts[5],       Flag(facts[6]), Flag(facts[7]),
    };
    HtnResult r;
    const int ok = AI_HtnPlan(&g_AIGroupDomain, 0, s, &r);
    if (ok && r.traceLength > 0) SetReason(reason, MethodName(g_AIGroupDomain, r, 0));
    return FirstMode(ok, r, kGroupModes, MODE_HOLD_THE_GROUND);
}

int AI_PlanFleet(const int32_t facts[AI_FLEET_VARS], const char **reason)
{
    SetReason(reason, kAIReasonNoState);
    if (!facts) return MODE_STAND;
    // The first four are amounts compared with each other or with 2, so turning them into flags
    // would break those tests.
    const int32_t s[AI_FLEET_VARS] = {
        facts[0], facts[1], facts[2], facts[3], Flag(facts[4]), Flag(facts[5]), Flag(facts[6]),
    };
    HtnResult r;
    const int ok = AI_HtnPlan(&g_AIFleetDomain, 0, s, &r);
    if (ok && r.traceLength > 0) SetReason(reason, MethodName(g_AIFleetDomain, r, 0));
    return FirstMode(ok, r, kFleetModes, MODE_STAND);
}

int AI_PlanFooting(const int32_t facts[AI_FOOTING_VARS])
{
    if (!facts) return 0;
    const int32_t s[AI_FOOTING_VARS] = {facts[0], Flag(facts[1])};
    HtnResult r;
    const int ok = AI_HtnPlan(&g_AIFootingDomain, 0, s, &r);
    return FirstMode(ok, r, kFootingModes, 0);
}

int AI_PlanMonarch(const int32_t facts[AI_MONARCH_VARS], const char **reason)
{
    SetReason(reason, kAIReasonNoState);
    if (!facts) return 0;
    int32_t s[AI_MONARCH_VARS];
    for (int i = 0; i < AI_MONARCH_VARS; ++i) s[i] = Flag(facts[i]);
    HtnResult r;
    const int ok = AI_HtnPlan(&g_AIMonarchDomain, 0, s, &r);
    if (ok && r.traceLength > 0) {
        // The second choice is the better reason when it comes from "away" or "heart", such as
        // "outmatched away from home". When the first task goes straight to "homeward", the second
        // entry would only say "on its way" or "turn for home", so the first is used.
        const bool second = r.traceLength >= 2 &&
                            (r.traceTask[1] == kMonarchAway || r.traceTask[1] == kMonarchHeart);
        SetReason(reason, MethodName(g_AIMonarchDomain, r, second ? 1 : 0));
    }
    return FirstMode(ok, r, kMonarchModes, 0);
}

int AI_PlanArms(const int32_t facts[AI_ARMS_VARS], const char **reason)
{
    SetReason(reason, kAIReasonNoState);
    if (!facts) return MODE_KEEP;
    int32_t s[AI_ARMS_VARS];
    // Fact 1 is tested for being above 0 and keeps its sign; as a flag, -5 would become 1 and
    // pass.
    for (int i = 0; i < AI_ARMS_VARS; ++i) s[i] = i == 1 ? facts[i] : Flag(facts[i]);
    HtnResult r;
    const int ok = AI_HtnPlan(&g_AIArmsDomain, 0, s, &r);
    // The first choice only says whether there is a target, so the reason comes from the second,
    // made in "idle" or "choose".
    if (ok && r.traceLength >= 2) SetReason(reason, MethodName(g_AIArmsDomain, r, 1));
    return FirstMode(ok, r, kArmsModes, MODE_KEEP);
}
