// Every constant table of the planners printed back in the planner's
// notation and compared with the tables as written down: a slip in typing a
// condition, an effect, a subtask or a name shows as a differing line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ai.h"

namespace {

// The army domain in the planner's notation.
const char *const kArmyDomain = R"(- T0 "army" (compound): "break off": s9 > 0 and s6 = 0 and s11 > 2 s10 -> T7, T4 | "over the water": s13 != 0 and s15 != 0 -> T2 | "attack": s0 != 0 -> T1 | "nothing to go at": -> T3.
- T1 "attack" (compound): "at strength": s3 >= s4 and 5 s7 >= 6 s8 -> T6 | "out of patience": s5 != 0 and 2 s7 >= s8 -> T6 | "the long wait is up": s6 != 0 -> T6 | "look first": s1 = 0 -> T5, T4 | "raid while gathering": s12 != 0 -> T8, T4 | "gather": -> T4.
- T2 "cross" (compound): "ferry a full hold": s14 != 0 and s3 >= s16 and 5 s7 >= 6 s8 -> T9 | "ferry after the long wait": s14 != 0 and s6 != 0 and s3 >= s4 and 2 s7 >= s8 -> T9 | "wait for a boat": -> T4.
- T3 "hold", T4 "mass": primitive, no conditions, no effects.
- T5 "scout": needs s2 = 0 and s3 >= 2; effects s3 -= 1, s2 = 1.
- T6 "strike": effects s3 = 0, s2 = 1.
- T7 "fall back": needs s9 > 0; effect s9 = 0.
- T8 "raid": needs s2 = 0 and s3 >= 4; effects s3 -= 2, s2 = 1.
- T9 "ferry": effects s3 = 0, s2 = 1.
)";

// The group domain in the planner's notation.
const char *const kGroupDomain = R"(- T0 "group" (compound): "answer the threat": s7 != 0 -> T4 | "cover the builder": s0 != 0 and s1 = 0 -> T1 | "keep at it": s1 = 0 -> T2 | "press on": s3 != 0 and 5 s4 >= 6 s5 -> T2 | "the long wait is up": s2 != 0 and s6 != 0 -> T2 | "hold the ground": -> T3.
- T1 "escort", T2 "press on", T3 "hold the ground", T4 "defend": primitive.
)";

// The fleet domain in the planner's notation.
const char *const kFleetDomain = R"(- T0 "fleet" (compound): "answer ships off home": s0 > 0 and s4 != 0 -> T1 | "sail with the crossing": s0 > 0 and s6 != 0 -> T4 | "hunt the enemy's ships": s0 >= 2 and s2 > 0 and 5 s1 >= 6 s3 -> T1 | "shell the shore": s0 >= 2 and s2 = 0 and s5 != 0 -> T2 | "stand by": -> T3.
- T1 "hunt", T2 "shell", T3 "stand", T4 "cover": primitive.
)";

// The footing domain in the planner's notation.
const char *const kFootingDomain = R"(- T0 "footing" (compound): "step out of the fire": s0 != 0 and s1 != 0 -> T1 | "keep on": -> T2.
- T1 "evade", T2 "keep on": primitive.
)";

// The monarch domain in the planner's notation.
const char *const kMonarchDomain = R"(- T0 "monarch" (compound): "past the ground it builds on": s0 != 0 and s1 = 0 and s2 = 0 -> T3 | "a chase leads off its ground": s3 != 0 -> T3 | "away from the heart of home": s7 = 0 -> T1 | "at the heart of home": -> T2.
- T1 "away" (compound): "outmatched away from home": s4 != 0 -> T3 | "under fire away from home": s5 != 0 -> T3 | "hurt away from home": s6 != 0 -> T3 | "past its ground by ground it builds on": s0 != 0 and s2 = 0 -> T8 | "free": -> T9.
- T2 "heart" (compound): "outmatched at home": s4 != 0 -> T4 | "under fire at home": s5 != 0 -> T4 | "hurt at home": s6 != 0 -> T4 | "free": -> T9.
- T3 "homeward" (compound): "on its way": s8 != 0 -> T6 | "turn for home": -> T5.
- T4 "stay" (compound): "on its way": s8 != 0 -> T6 | "keep to the heart": -> T7.
- T5 "go home", T6 "on its way", T7 "keep to the heart", T8 "build or go home", T9 "free": primitive.
)";

// The arms domain in the planner's notation.
const char *const kArmsDomain = R"(- T0 "arms" (compound): "nothing in its sights": s0 = 0 -> T1 | "a target": -> T2.
- T1 "idle" (compound): "a dear attack in hand": s1 > 0 and s2 = 0 -> T7 | "keep what is in hand": -> T6.
- T2 "choose" (compound): "the primary finishes it": s4 != 0 and s6 != 0 -> T6 | "the special serves": s4 != 0 -> T5 | "the primary finishes it": s3 != 0 and s5 != 0 -> T6 | "the secondary serves": s3 != 0 -> T4 | "the primary": -> T3.
- T3 "primary", T4 "secondary", T5 "special", T6 "keep", T7 "let go": primitive.
)";

// The goal planner's actions in the planner's notation.
const char *const kGoalActions = R"(| 0 | "build lodestone" | s5 > 0, s1 < s2 | s5 -= 1; s3 += 1; s1 += 1; when s11 >= 1: s11 -= 1 and s10 -= 1 | no | 0 |
| 1 | "build factory" | s5 > 0, s0 >= 70, s4 = 0 | s5 -= 1; s4 += 1; s6 += 1 | no | 0 |
| 2 | "build tower" | s5 > 0, s0 >= 70, s9 > 0 | s5 -= 1; s8 += s14 | no | 0 |
| 3 | "train" | s6 > 0, s0 >= 23 | s6 -= 1; s7 += s13; s8 += s13 | no | 1 |
| 4 | "hold" | s7 > s8 | s8 = s7 | yes | 2 |
| 5 | "wave" | s12 != 0, s7 > 0 | s15 = 1 | yes | 2 |
| 6 | "sweep rubble" | s5 > 0, s16 > 0 | s5 -= 1; s16 -= 1 | no | 0 |
| 7 | "build yard" | s5 > 0, s0 >= 70, s17 != 0, s19 = 0, s21 = 0 | s5 -= 1; s21 += 1; s19 += 1; s20 += 1 | no | 0 |
| 8 | "train transport" | s20 > 0, s0 >= 23, s17 != 0 | s20 -= 1; s18 += 1 | no | 1 |
| 9 | "train warship" | s23 > 0, s0 >= 23, s17 != 0 | s23 -= 1; s22 += 1 | no | 1 |
)";

// The goals, each a condition on the end state.
const char *const kGoals = R"(| 1 | s1 >= s2 | yes |
| 2 | s8 > start s8 | no |
| 3 | s7 > start s7 | no |
| 4 | s10 < start s10 | no |
| 5 | s15 >= 1 | no |
| 6 | s16 < start s16 | no |
| 7 | s18 > start s18 | no |
| 8 | s22 > start s22 | no |
)";

// Names a variable by its index, so 7 gives "s7". The other printers build their variable names
// through it, which keeps actual and expected text in one spelling.
std::string Var(int v) { return "s" + std::to_string(v); }

// Puts a factor before an operand: 5 and "s7" give "5 s7". Scales 0 and 1 both print the bare
// operand, so a table that leaves the scale at zero reads the same as one that writes 1.
std::string Scaled(int32_t scale, const std::string &x)
{
    return scale == 0 || scale == 1 ? x : std::to_string(scale) + " " + x;
}

// Turns one condition into text, left side first. Variable 7 with scale 5, op >=, and variable 8
// with scale 6 comes out as "5 s7 >= 6 s8".
std::string Cond(const PlanCond &c)
{
    // Indexed by the numeric op, so the order of these strings must follow the order of the
    // condition ops. Reordering the ops without this list would print wrong signs for a correct
    // table.
    static const char *const ops[] = {"=", "!=", "<", "<=", ">", ">="};
    // A right side is a constant, a variable or, for whatever kind remains, a value written as
    // "start sN". The last form lets a goal such as "s8 > start s8" ask for growth over where the
    // plan began.
    const std::string rhs = c.rhsKind == RHS_CONST ? std::to_string(c.rhs)
                            : c.rhsKind == RHS_VAR ? Var(c.rhs)
                                                   : "start " + Var(c.rhs);
    // An op outside the six names prints "?" instead of indexing past the array, so a mistyped op
    // still ends up as a differing line.
    return Scaled(c.lhsScale, Var(c.var)) + " " + (c.op < 6 ? ops[c.op] : "?") + " " + Scaled(c.rhsScale, rhs);
}

// Joins the used conditions in slot order. It walks PLAN_SLOTS entries, so the pointer must lead
// to a full slot array. With no slot in use the result is empty, which callers take to mean
// "unconditional".
std::string Conds(const PlanCond *conds, const char *sep)
{
    std::string s;
    // The separator depends on text already written, not on the slot number, so an unused slot at
    // the front or in the middle leaves no stray separator.
    for (int i = 0; i < PLAN_SLOTS; ++i)
        if (conds[i].used) s += (s.empty() ? "" : sep) + Cond(conds[i]);
    return s;
}

// Prints one effect without its guard; Effects adds the guard, because several effects may share
// one.
std::string Effect(const PlanEffect &e)
{
    // The same three signs appear twice, first for constant operands and then for variable ones.
    // Both halves must keep the order of the effect ops.
    static const char *const ops[] = {"=", "+=", "-=", "=", "+=", "-="};
    // The ops from EFF_SET_VAR upward read value as a variable index, the ones below it as a plain
    // number. With value 14, an add prints "+= 14" in the lower half and "+= s14" in the upper.
    return Var(e.var) + " " + (e.op < 6 ? ops[e.op] : "?") + " " +
           (e.op >= EFF_SET_VAR ? Var(e.value) : std::to_string(e.value));
}

// Unguarded effects joined by sep; a run of effects under one guard as
// "when sG >= 1: e and e".
std::string Effects(const PlanEffect *effects, const char *sep)
{
    std::string s;
    // Slot order is kept in the text because effects are applied in sequence, so two tables with
    // the same effects in another order should not compare equal.
    for (int i = 0; i < PLAN_SLOTS; ++i) {
        const PlanEffect &e = effects[i];
        if (!e.used) continue;
        s += s.empty() ? "" : sep;
        // An unguarded effect stands alone and never opens a run.
        if (e.guard == PLAN_NO_GUARD) {
            s += Effect(e);
            continue;
        }
        // The inner loop moves the outer index on, so effects folded into this run are not printed
        // a second time. An unused slot or another guard ends the run. Action 0 of the goal
        // planner shows it: two effects guarded by s11 become "when s11 >= 1: s11 -= 1 and s10 -=
        // 1".
        s += "when " + Var(e.guard) + " >= 1: " + Effect(e);
        while (i + 1 < PLAN_SLOTS && effects[i + 1].used && effects[i + 1].guard == e.guard) s += " and " + Effect(effects[++i]);
    }
    return s;
}

// Adds up the used flags themselves, which is a count as long as a flag is 0 or 1.
int Count(const PlanEffect *effects)
{
    int n = 0;
    for (int i = 0; i < PLAN_SLOTS; ++i) n += effects[i].used;
    return n;
}

// Decides whether a task may share a line with its neighbours. The separator passed to Conds does
// not matter, as only emptiness is asked.
bool Bare(const HtnTask &t) { return !t.compound && Conds(t.pre, "").empty() && Count(t.effects) == 0; }

// One line a task; a run of primitives without conditions or effects shares
// a line ending in bareWords.
std::string PrintDomain(const HtnDomain &d, const char *bareWords)
{
    std::string out;
    for (int t = 0; t < d.taskCount; ++t) {
        const HtnTask &task = d.tasks[t];
        // Task numbers come from the position in the table, the same numbers that subtask lists
        // refer to, so a task moved to another place shows up here.
        const std::string head = "- T" + std::to_string(t) + " \"" + task.name + "\"";
        if (task.compound) {
            out += head + " (compound): ";
            for (int m = 0; m < task.methodCount; ++m) {
                const HtnMethod &me = task.methods[m];
                const std::string conds = Conds(me.conds, " and ");
                // A method without conditions prints straight on to its arrow, as in "gather": ->
                // T4, which marks it as the fallback that can be chosen whatever the state.
                out += std::string(m ? " | " : "") + "\"" + me.name + "\": " + (conds.empty() ? "" : conds + " ") + "->";
                for (int k = 0; k < me.subtaskCount; ++k) out += std::string(k ? ", T" : " T") + std::to_string(me.subtasks[k]);
            }
            out += ".\n";
        } else if (Bare(task)) {
            out += head;
            // The bound is tested before the next task is read. Advancing t here makes the outer
            // loop resume after the run, so T3 and T4 of the army domain give one line.
            while (t + 1 < d.taskCount && Bare(d.tasks[t + 1])) {
                ++t;
                out += ", T" + std::to_string(t) + " \"" + d.tasks[t].name + "\"";
            }
            out += std::string(": ") + bareWords + ".\n";
        } else {
            // This branch is reached only by primitives that are not bare, so at least one part
            // gets filled in and parts[0] below exists.
            std::vector<std::string> parts;
            const std::string needs = Conds(task.pre, " and ");
            if (!needs.empty()) parts.push_back("needs " + needs);
            // The wording follows the count: T7 has one effect and prints "effect s9 = 0", while
            // T5 has two and prints "effects s3 -= 1, s2 = 1".
            if (Count(task.effects))
                parts.push_back((Count(task.effects) == 1 ? "effect " : "effects ") + Effects(task.effects, ", "));
            out += head + ": " + parts[0];
            for (size_t i = 1; i < parts.size(); ++i) out += "; " + parts[i];
            out += ".\n";
        }
    }
    return out;
}

TEST(PlanTables, ModeDomainsPrintBack)
{
    // The army text describes its bare tasks in more words than the others, hence the wording per
    // case. The variable count needs its own column because PrintDomain does not show it; the
    // army's 17 covers s0 to s16.
    struct Case {
        const HtnDomain *d;
        const char *expected;
        const char *bareWords;
        int tasks, vars;
    } cases[] = {
        {&g_AIArmyDomain, kArmyDomain, "primitive, no conditions, no effects", 10, 17},
        {&g_AIGroupDomain, kGroupDomain, "primitive", 5, 8},
        {&g_AIFleetDomain, kFleetDomain, "primitive", 5, 7},
        {&g_AIFootingDomain, kFootingDomain, "primitive", 3, 2},
        {&g_AIMonarchDomain, kMonarchDomain, "primitive", 10, 9},
        {&g_AIArmsDomain, kArmsDomain, "primitive", 8, 7},
    };
    for (const Case &c : cases) {
        // One side is a std::string, so the contents are compared and not the pointers. EXPECT
        // lets the remaining domains be checked after a mismatch.
        EXPECT_EQ(PrintDomain(*c.d, c.bareWords), c.expected);
        EXPECT_EQ(c.d->taskCount, c.tasks);
        EXPECT_EQ(c.d->varCount, c.vars);
    }
}

TEST(PlanTables, GoalActionsPrintBack)
{
    // Stops here on a wrong count, before a table of another length is printed and compared.
    ASSERT_EQ(g_AIGoalDomain.actionCount, AI_GOAL_ACTION_COUNT);
    EXPECT_EQ(g_AIGoalDomain.varCount, AI_GOAL_VARS);
    std::string out;
    for (int a = 0; a < g_AIGoalDomain.actionCount; ++a) {
        const GoapAction &act = g_AIGoalDomain.actions[a];
        // The columns are index, name, preconditions, effects, whether the action may only come
        // first, and its kind as a number.
        out += "| " + std::to_string(a) + " | \"" + act.name + "\" | " + Conds(act.pre, ", ") + " | " +
               Effects(act.effects, "; ") + " | " + (act.firstOnly ? "yes" : "no") + " | " + std::to_string(act.kind) +
               " |\n";
    }
    EXPECT_EQ(out, kGoalActions);
}

TEST(PlanTables, GoalsPrintBack)
{
    std::string out;
    // The loop variable is both the printed number and the index into g_AIGoals. The expected text
    // runs from 1 to 8, so it also pins the values of the first and last goal names; index 0 is
    // not printed.
    for (int k = GOAL_ECONOMY; k <= GOAL_WARSHIPS; ++k)
        out += "| " + std::to_string(k) + " | " + Conds(g_AIGoals[k].conds, ", ") + " | " +
               (g_AIGoals[k].acceptPartial ? "yes" : "no") + " |\n";
    EXPECT_EQ(out, kGoals);
}

}  // namespace
