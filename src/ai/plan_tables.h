// Shorthands for typing the planners' constant tables: conditions, effects,
// goal-planner actions, methods and tasks. Everything is constexpr, so a
// table that overfills a record's slots does not compile.
#pragma once
#include <initializer_list>

#include "ai/ai.h"

namespace plantab {

// s<var> op k
constexpr PlanCond C(int var, PlanCondOp op, int32_t k)
{
    return {1, (uint8_t)var, op, RHS_CONST, k, 0, 0};
}
// ls s<var> op rs s<rhs>
constexpr PlanCond CV(int ls, int var, PlanCondOp op, int rs, int rhs)
{
    return {1, (uint8_t)var, op, RHS_VAR, rhs, ls, rs};
}
// s<var> op s<rhs> of the start state
constexpr PlanCond CP(int var, PlanCondOp op, int rhs)
{
    return {1, (uint8_t)var, op, RHS_PARAM, rhs, 0, 0};
}
constexpr PlanEffect E(int var, PlanEffectOp op, int32_t value, int guard = PLAN_NO_GUARD)
{
    return {1, (uint8_t)var, op, (uint8_t)guard, value};
}

template <typename T, int N>
constexpr void Fill(T (&slots)[N], std::initializer_list<T> items)
{
    int i = 0;
    for (const T &t : items) slots[i++] = t;
}

constexpr GoapAction Action(const char *name, std::initializer_list<PlanCond> pre,
                            std::initializer_list<PlanEffect> effects, bool firstOnly, int kind)
{
    GoapAction a{};
    a.name = name;
    Fill(a.pre, pre);
    Fill(a.effects, effects);
    a.firstOnly = firstOnly;
    a.kind = (uint8_t)kind;
    return a;
}

constexpr HtnMethod Method(const char *name, std::initializer_list<PlanCond> conds,
                           std::initializer_list<uint8_t> subtasks)
{
    HtnMethod m{};
    m.name = name;
    Fill(m.conds, conds);
    Fill(m.subtasks, subtasks);
    m.subtaskCount = (uint8_t)subtasks.size();
    return m;
}

constexpr HtnTask Compound(const char *name, std::initializer_list<HtnMethod> methods)
{
    HtnTask t{};
    t.name = name;
    t.compound = 1;
    Fill(t.methods, methods);
    t.methodCount = (uint8_t)methods.size();
    return t;
}

constexpr HtnTask Primitive(const char *name, std::initializer_list<PlanCond> pre = {},
                            std::initializer_list<PlanEffect> effects = {})
{
    HtnTask t{};
    t.name = name;
    Fill(t.pre, pre);
    Fill(t.effects, effects);
    return t;
}

}  // namespace plantab
