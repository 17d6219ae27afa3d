// The two planners of the computer player: a goal-oriented search for the
// cheapest action sequence and a hierarchical task planner. Both are pure
// functions of their tables and inputs, with fixed orders and tie-breaks, so
// every machine of a match plans alike.
#include <algorithm>
#include <cstring>

#include "ai/ai.h"

// Finds action sequences over small vectors of integers in two ways: AI_GoapSearch grows a pool of
// nodes from the start state, cheapest first, while AI_HtnDecompose replaces compound tasks by
// their subtasks, depth first, and backs out of dead ends. Both test conditions through AllHold
// and change a state through Apply. The goal search keeps its nodes here and its hash chains and
// heap in g_Index, so each search overwrites the one before and two must not run at once; the
// result is copied out. The task planner keeps its progress in the context passed down.
GoapNode g_AIGoapNodes[GOAP_MAX_NODES];

namespace {

constexpr int64_t kDistanceCap = 0x3fffffff;
// The public condition and effect calls are handed a state of unknown length:
// their caller vouches for the indices. The planners bound every index by the
// domain's variable count, so a bad table reads and writes nothing beyond it.
constexpr int kAnyIndex = 256;

// A scale left at 0 counts as 1, so conditions that don't set scales compare the plain values.
int64_t Scale(int32_t s) { return s == 0 ? 1 : s; }

// L and R of a condition; false when it reads outside the variables.
bool Operands(const PlanCond &c, const int32_t *state, const int32_t *params, int nvars, int64_t &L,
              int64_t &R)
{
    if (!state || c.var >= nvars) return false;
    int64_t rv = 0;
    switch (c.rhsKind) {
    case RHS_CONST: rv = c.rhs; break;
    case RHS_VAR:
        if (c.rhs < 0 || c.rhs >= nvars) return false;
        rv = state[c.rhs];
        break;
    case RHS_PARAM:
        if (c.rhs < 0 || c.rhs >= nvars) return false;
        // Without params the right side is 0; the condition is still evaluated, not refused.
        rv = params ? params[c.rhs] : 0;
        break;
    default: return false;
    }
    // With state 30 at scale 2 against 50 at scale 1, L is 60 and R is 50, so "less than" fails by
    // 11.
    L = (int64_t)state[c.var] * Scale(c.lhsScale);
    R = rv * Scale(c.rhsScale);
    return true;
}

bool Holds(const PlanCond &c, const int32_t *state, const int32_t *params, int nvars)
{
    // Unused slots hold, so a partly filled condition array asks only for what was entered.
    if (!c.used) return true;
    int64_t L, R;
    // A condition that can't be read fails, which keeps a bad table from permitting an action.
    if (!Operands(c, state, params, nvars, L, R)) return false;
    switch (c.op) {
    case COND_EQ: return L == R;
    case COND_NE: return L != R;
    case COND_LT: return L < R;
    case COND_LE: return L <= R;
    case COND_GT: return L > R;
    case COND_GE: return L >= R;
    default: return false;
    }
}

bool AllHold(const PlanCond *conds, int count, const int32_t *state, const int32_t *params, int nvars)
{
    for (int i = 0; i < count; ++i)
        if (!Holds(conds[i], state, params, nvars)) return false;
    return true;
}

int64_t Distance(const PlanCond &c, const int32_t *state, const int32_t *params, int nvars)
{
    if (Holds(c, state, params, nvars)) return 0;
    int64_t L, R, d = 1;
    if (Operands(c, state, params, nvars, L, R)) {
        // |L - R| stays below 2^63: both products lie within +-2^62.
        switch (c.op) {
        // The strict forms need one more than the gap: L 14 and R 10 give 5 for "less than" but 4
        // for "at most".
        case COND_LT: d = L - R + 1; break;
        case COND_LE: d = L - R; break;
        case COND_GT: d = R - L + 1; break;
        case COND_GE: d = R - L; break;
        default: d = 1; break;
        }
    }
    // A failed condition is at least 1 away, so a summed distance of 0 means that every condition
    // holds. Equality, inequality and unreadable conditions count 1 however far off they are.
    return std::clamp<int64_t>(d, 1, kDistanceCap);
}

int32_t GoalDistanceIn(const PlanCond *conds, const int32_t *state, const int32_t *params, int nvars)
{
    int64_t sum = 0;
    for (int i = 0; i < PLAN_SLOTS; ++i) sum += Distance(conds[i], state, params, nvars);
    return (int32_t)std::min(sum, kDistanceCap);
}

// Values wrap as two's complement rather than overflow.
int32_t Wrap(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }

void Apply(const PlanEffect *effects, int count, int32_t *state, int nvars)
{
    if (!effects || !state) return;
    const int n = std::clamp(count, 0, (int)PLAN_SLOTS);
    bool applies[PLAN_SLOTS];
    // All guards are judged on the state before any effect runs. If the first effect raises s1
    // from 0 to 1, a second one guarded by s1 still doesn't apply.
    for (int i = 0; i < n; ++i) {
        const PlanEffect &e = effects[i];
        applies[i] = e.used && e.var < nvars &&
                     (e.guard == PLAN_NO_GUARD || (e.guard < nvars && state[e.guard] >= 1));
    }
    for (int i = 0; i < n; ++i) {
        if (!applies[i]) continue;
        const PlanEffect &e = effects[i];
        int32_t &v = state[e.var];
        // This range test relies on the three variable-source operations being consecutive in the
        // enum.
        const bool varSource = e.op >= EFF_SET_VAR && e.op <= EFF_SUB_VAR;
        if (varSource && (e.value < 0 || e.value >= nvars)) continue;
        // Sources, unlike guards, are read as the effects run: after s0 += 5, a later s1 = s0
        // takes the new s0. The order of effects in a table therefore matters.
        const int64_t src = varSource ? state[e.value] : e.value;
        switch (e.op) {
        case EFF_SET:
        case EFF_SET_VAR: v = (int32_t)src; break;
        case EFF_ADD:
        case EFF_ADD_VAR: v = Wrap((int64_t)v + src); break;
        case EFF_SUB:
        case EFF_SUB_VAR: v = Wrap((int64_t)v - src); break;
        default: break;
        }
    }
}

// The search's index over the nodes' variables: nodes with the same values
// are chained under one bucket, so the duplicate test looks only at them.
constexpr int kBuckets = 1024;  // a power of two, well above the node pool

uint32_t HashVars(const int32_t *v, int n)
{
    uint32_t h = 2166136261u;
    for (int i = 0; i < n; ++i) h = (h ^ (uint32_t)v[i]) * 16777619u;
    // The bucket is taken from the low ten bits, so higher bits are folded into them.
    return h ^ (h >> 15);
}

// Node numbers are stored as int16_t with -1 ending a chain, so the node pool must not outgrow
// that type. Each node is pushed once, which is why the heap needs no more room than the pool.
struct SearchIndex {
    int16_t head[kBuckets];
    int16_t next[GOAP_MAX_NODES];
    uint32_t hash[GOAP_MAX_NODES];
    // Open nodes as a binary heap, the node to expand next on top.
    int16_t heap[GOAP_MAX_NODES];
    int heapSize;
};
SearchIndex g_Index;

// Which open node is taken first: lower cost, then the action list that
// sorts first, then the lower index.
bool TakenFirst(int a, int b)
{
    const GoapNode &x = g_AIGoapNodes[a], &y = g_AIGoapNodes[b];
    // The goal distance h plays no part here: the search goes by cost alone, which lets the first
    // goal node popped be the cheapest.
    if (x.g != y.g) return x.g < y.g;
    if (AI_PlanBefore(&x, &y)) return true;
    if (AI_PlanBefore(&y, &x)) return false;
    return a < b;
}

void HeapPush(SearchIndex &ix, int node)
{
    int i = ix.heapSize++;
    // Parents slide down into the gap and the node is written once, where it comes to rest.
    while (i > 0) {
        const int parent = (i - 1) / 2;
        if (!TakenFirst(node, ix.heap[parent])) break;
        ix.heap[i] = ix.heap[parent];
        i = parent;
    }
    ix.heap[i] = (int16_t)node;
}

int HeapPop(SearchIndex &ix)
{
    // The heap must not be empty here. The last entry is taken off the end and sinks from the top
    // until no child goes before it.
    const int top = ix.heap[0];
    const int last = ix.heap[--ix.heapSize];
    int i = 0;
    for (;;) {
        int c = 2 * i + 1;
        if (c >= ix.heapSize) break;
        if (c + 1 < ix.heapSize && TakenFirst(ix.heap[c + 1], ix.heap[c])) ++c;
        if (!TakenFirst(ix.heap[c], last)) break;
        ix.heap[i] = ix.heap[c];
        i = c;
    }
    // If the popped node was the only one, there is nothing to put back.
    if (ix.heapSize > 0) ix.heap[i] = (int16_t)last;
    return top;
}

// A child is dropped when a node with the same values is at most as dear and
// at most as long, unless it is exactly as dear and as long and the child's
// actions sort first.
bool Dominated(const SearchIndex &ix, const GoapNode &c, uint32_t hash, int nvars)
{
    // Chains keep expanded nodes too, so a state already explored can still rule out a child.
    for (int m = ix.head[hash & (kBuckets - 1)]; m >= 0; m = ix.next[m]) {
        if (ix.hash[m] != hash) continue;
        const GoapNode &o = g_AIGoapNodes[m];
        // Length counts beside cost because of the depth limit: a cheaper but longer node may run
        // out of steps where this child could still go on.
        if (o.g > c.g || o.count > c.count) continue;
        // Equal hashes don't prove equal values, so the variables themselves decide.
        if (std::memcmp(o.vars, c.vars, sizeof(int32_t) * (size_t)nvars) != 0) continue;
        if (o.g != c.g || o.count != c.count || !AI_PlanBefore(&c, &o)) return true;
    }
    return false;
}

void CopyPlan(const GoapNode &n, GoapResult *out)
{
    for (int i = 0; i < n.count; ++i) out->actions[i] = n.actions[i];
    out->length = n.count;
    out->cost = n.g;
}

}  // namespace

int AI_CondHolds(const PlanCond *cond, const int32_t *state, const int32_t *params)
{
    // A null condition holds, like an unused one.
    return !cond || Holds(*cond, state, params, kAnyIndex);
}

int AI_CondsHold(const PlanCond *conds, int count, const int32_t *state, const int32_t *params)
{
    return !conds || AllHold(conds, count, state, params, kAnyIndex);
}

void AI_ApplyEffects(const PlanEffect *effects, int count, int32_t *state)
{
    Apply(effects, count, state, kAnyIndex);
}

int32_t AI_CondDistance(const PlanCond *cond, const int32_t *state, const int32_t *params)
{
    return cond ? (int32_t)Distance(*cond, state, params, kAnyIndex) : 0;
}

int32_t AI_GoalDistance(const PlanCond conds[PLAN_SLOTS], const int32_t *state, const int32_t *params)
{
    return conds ? GoalDistanceIn(conds, state, params, kAnyIndex) : 0;
}

int AI_PlanBefore(const GoapNode *a, const GoapNode *b)
{
    // Length comes first, then the first differing action: {5} sorts before {1,2}, and {1,3}
    // before {2,0}. Identical lists give 0 both ways, as a strict order needs.
    if (a->count != b->count) return a->count < b->count;
    for (int i = 0; i < a->count; ++i)
        if (a->actions[i] != b->actions[i]) return a->actions[i] < b->actions[i];
    return 0;
}

int AI_GoapSearch(const GoapDomain *domain, const GoapGoal *goal, const GoapQuery *query, GoapResult *out)
{
    if (!out) return 0;
    *out = {};
    // The result was cleared above, so a refused call leaves an empty plan and not an old one.
    if (!domain || !goal || !query || !domain->actions || !query->start || !query->costs || !query->enabled)
        return 0;
    const int na = domain->actionCount, nv = domain->varCount;
    if (na < 1 || na > PLAN_MAX_ACTIONS || nv < 1 || nv > PLAN_MAX_VARS) return 0;
    const int depth = std::clamp(query->depth, 1, (int)GOAP_MAX_DEPTH);
    // Params stay the start values throughout, so a condition deep in the plan can compare against
    // where it began.
    const int32_t *params = query->start;
    GoapNode *nodes = g_AIGoapNodes;
    SearchIndex &ix = g_Index;
    std::fill(ix.head, ix.head + kBuckets, (int16_t)-1);
    ix.heapSize = 0;

    GoapNode &root = nodes[0];
    root = {};
    std::memcpy(root.vars, query->start, sizeof(int32_t) * (size_t)nv);
    root.h = GoalDistanceIn(goal->conds, root.vars, params, nv);
    root.open = 1;
    // A partial plan qualifies only if it ends closer to the goal than this.
    const int32_t h0 = root.h;
    ix.hash[0] = HashVars(root.vars, nv);
    ix.next[0] = -1;
    ix.head[ix.hash[0] & (kBuckets - 1)] = 0;
    HeapPush(ix, 0);
    int count = 1, best = -1;

    while (ix.heapSize > 0) {
        const int cur = HeapPop(ix);
        GoapNode &n = nodes[cur];
        n.open = 0;
        // The goal is tested when a node is popped, not when it is made, since a cheaper route may
        // still be waiting in the heap. Requiring one action means that a start state already
        // meeting the goal still yields a non-empty plan.
        if (n.count >= 1 && n.h == 0) {
            CopyPlan(n, out);
            out->reached = 1;
            out->nodes = count;
            return 1;
        }
        if (n.count >= depth) continue;
        for (int a = 0; a < na; ++a) {
            // A full pool stops new children only; nodes already queued are still popped and may
            // reach the goal.
            if (count >= GOAP_MAX_NODES) break;
            const GoapAction &act = domain->actions[a];
            if (!query->enabled[a]) continue;
            if (act.firstOnly && n.count > 0) continue;
            // A negative firstKind leaves the first action free.
            if (n.count == 0 && query->firstKind >= 0 && act.kind != query->firstKind) continue;
            if (!AllHold(act.pre, PLAN_SLOTS, n.vars, params, nv)) continue;
            // The child is built in the next free slot and joins the pool only at the ++count
            // below. One that is dropped is simply overwritten by the next.
            GoapNode &c = nodes[count];
            c = n;
            Apply(act.effects, PLAN_SLOTS, c.vars, nv);
            c.actions[c.count++] = (uint8_t)a;
            // Negative costs count as 0, so a child is never cheaper than its parent and the
            // cheapest-first order stays valid. The sum saturates instead of wrapping.
            c.g = (int32_t)std::min<int64_t>((int64_t)n.g + std::max(0, query->costs[a]), INT32_MAX);
            c.h = GoalDistanceIn(goal->conds, c.vars, params, nv);
            c.open = 1;
            const uint32_t hash = HashVars(c.vars, nv);
            if (Dominated(ix, c, hash, nv)) continue;
            const int bucket = (int)(hash & (kBuckets - 1));
            ix.hash[count] = hash;
            ix.next[count] = ix.head[bucket];
            ix.head[bucket] = (int16_t)count;
            HeapPush(ix, count);
            // Keeps the nearest node, then the cheapest, then the plan that sorts first: of two
            // nodes at distance 3 with costs 10 and 8, the second wins.
            if (c.h < h0) {
                const GoapNode *b = best >= 0 ? &nodes[best] : nullptr;
                if (!b || c.h < b->h || (c.h == b->h && c.g < b->g) ||
                    (c.h == b->h && c.g == b->g && AI_PlanBefore(&c, b)))
                    best = count;
            }
            ++count;
        }
    }

    out->nodes = count;
    // A partial plan returns 1 as well, but leaves reached at 0 and reports the distance still to
    // go.
    if (!goal->acceptPartial || best < 0) return 0;
    CopyPlan(nodes[best], out);
    out->distance = nodes[best].h;
    return 1;
}

// Works off the first task of the list and recurses on the rest, succeeding once the list is
// empty. The plan and trace in ctx->out serve as stacks: each failed branch takes back what it
// added, so the caller can try its next method from the same point.
int AI_HtnDecompose(HtnContext *ctx, const uint8_t *list, int n, const int32_t *state)
{
    if (!ctx || !ctx->domain || n < 0) return 0;
    if (n == 0) return 1;
    const HtnDomain &d = *ctx->domain;
    const int nv = d.varCount;
    if (!list || !state || !d.tasks || nv < 1 || nv > PLAN_MAX_VARS) return 0;
    HtnResult &out = ctx->out;
    // This count is not taken back on failure, so it bounds the work of the whole search. Once it
    // is exceeded, every call with tasks left fails and the recursion unwinds.
    if (++out.expansions > HTN_MAX_EXPANSIONS) return 0;
    const int t = list[0];
    if (t >= d.taskCount) return 0;
    const HtnTask &task = d.tasks[t];

    if (!task.compound) {
        if (!AllHold(task.pre, PLAN_SLOTS, state, ctx->params, nv) || out.planLength >= HTN_PLAN_ROOM) return 0;
        // The effects go into a copy, so state needs no undoing when the rest of the list fails.
        int32_t next[PLAN_MAX_VARS];
        std::memcpy(next, state, sizeof(int32_t) * (size_t)nv);
        Apply(task.effects, PLAN_SLOTS, next, nv);
        out.plan[out.planLength++] = t;
        if (AI_HtnDecompose(ctx, list + 1, n - 1, next)) return 1;
        --out.planLength;
        return 0;
    }

    const int methods = std::min<int>(task.methodCount, PLAN_SLOTS);
    // Methods are tried in table order, and the first whose subtasks and all remaining tasks work
    // out wins, so preferred methods belong first.
    for (int m = 0; m < methods; ++m) {
        const HtnMethod &me = task.methods[m];
        const int k = me.subtaskCount;
        if (!AllHold(me.conds, PLAN_SLOTS, state, ctx->params, nv)) continue;
        // A method that would overfill the list or trace is passed over, and a later, smaller one
        // may still fit.
        if (k > HTN_MAX_SUBTASKS || n - 1 + k > HTN_LIST_ROOM || out.traceLength >= HTN_TRACE_ROOM) continue;
        uint8_t sub[HTN_LIST_ROOM];
        std::copy(me.subtasks, me.subtasks + k, sub);
        // Subtasks go ahead of the remaining tasks: {A,B} with A made of x and y becomes {x,y,B}.
        std::copy(list + 1, list + n, sub + k);
        out.traceTask[out.traceLength] = t;
        out.traceMethod[out.traceLength] = m;
        ++out.traceLength;
        if (AI_HtnDecompose(ctx, sub, n - 1 + k, state)) return 1;
        --out.traceLength;
    }
    return 0;
}

int AI_HtnPlan(const HtnDomain *domain, int root, const int32_t *state, HtnResult *out)
{
    if (!out) return 0;
    *out = {};
    if (!domain || !domain->tasks || !state) return 0;
    if (domain->taskCount < 1 || domain->taskCount > PLAN_MAX_ACTIONS || domain->varCount < 1 ||
        domain->varCount > PLAN_MAX_VARS || root < 0 || root >= domain->taskCount)
        return 0;
    // The start state also serves as the params, as in the goal search.
    HtnContext ctx{domain, state, {}};
    const uint8_t list[1] = {(uint8_t)root};
    const int ok = AI_HtnDecompose(&ctx, list, 1, state);
    *out = ctx.out;
    // A failure reports no plan or trace, but the expansion count stays readable.
    if (!ok) out->planLength = out->traceLength = 0;
    return ok;
}
