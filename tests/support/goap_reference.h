// A plain goal-oriented search, written the slow and obvious way: linear
// selection over all nodes and a duplicate scan over every node. The
// planner's own search must give the same answer to every query; a test and
// the planner benchmark compare the two.
#pragma once
#include <algorithm>
#include <cstring>
#include <vector>

#include "ai/ai.h"

namespace goapref {

// One search state with its whole path stored by value, so no parent links are needed. g is the
// cost so far, h the distance to the goal, count the steps taken, and open means not yet expanded.
struct Node {
    int32_t vars[PLAN_MAX_VARS];
    int32_t g, h;
    uint8_t actions[GOAP_MAX_DEPTH];
    uint8_t count, open;
};

inline GoapNode AsGoap(const Node &n)
{
    GoapNode g{};
    std::memcpy(g.actions, n.actions, sizeof n.actions);
    g.count = n.count;
    return g;
}

// Ties are broken by the planner's own AI_PlanBefore, which sees only the actions and their count;
// the other fields stay zero.
inline bool Before(const Node &a, const Node &b)
{
    const GoapNode x = AsGoap(a), y = AsGoap(b);
    return AI_PlanBefore(&x, &y) != 0;
}

// Same contract as AI_GoapSearch.
inline int Search(const GoapDomain *d, const GoapGoal *goal, const GoapQuery *q, GoapResult *out)
{
    *out = {};
    if (!d || !goal || !q || !d->actions || !q->start || !q->costs || !q->enabled) return 0;
    const int na = d->actionCount, nv = d->varCount;
    if (na < 1 || na > PLAN_MAX_ACTIONS || nv < 1 || nv > PLAN_MAX_VARS) return 0;
    // A depth of 0 or less becomes 1, and the upper limit keeps the path within Node::actions.
    const int depth = std::clamp(q->depth, 1, (int)GOAP_MAX_DEPTH);
    // Allocated once, reused by later searches and never resized, so references such as n stay
    // valid while children are added. Two searches must not run at once.
    static std::vector<Node> nodes(GOAP_MAX_NODES);
    Node &root = nodes[0];
    root = {};
    std::memcpy(root.vars, q->start, sizeof(int32_t) * nv);
    root.h = AI_GoalDistance(goal->conds, root.vars, q->start);
    root.open = 1;
    const int32_t h0 = root.h;
    int count = 1, best = -1;
    auto copy = [&](const Node &n) {
        for (int i = 0; i < n.count; ++i) out->actions[i] = n.actions[i];
        out->length = n.count;
        out->cost = n.g;
    };
    for (;;) {
        int cur = -1;
        for (int i = 0; i < count; ++i) {
            if (!nodes[i].open) continue;
            // Lowest cost first; h plays no part in the order.
            if (cur < 0 || nodes[i].g < nodes[cur].g || (nodes[i].g == nodes[cur].g && Before(nodes[i], nodes[cur])))
                cur = i;
        }
        if (cur < 0) break;
        Node &n = nodes[cur];
        n.open = 0;
        // The root is not accepted even at distance 0, so a plan has at least one action.
        if (n.count >= 1 && n.h == 0) {
            copy(n);
            out->reached = 1;
            out->nodes = count;
            return 1;
        }
        if (n.count >= depth) continue;
        for (int a = 0; a < na; ++a) {
            // A full table stops new children only; nodes still open are tested against the goal
            // as before.
            if (count >= GOAP_MAX_NODES) break;
            const GoapAction &act = d->actions[a];
            if (!q->enabled[a] || (act.firstOnly && n.count > 0)) continue;
            if (n.count == 0 && q->firstKind >= 0 && act.kind != q->firstKind) continue;
            if (!AI_CondsHold(act.pre, PLAN_SLOTS, n.vars, q->start)) continue;
            Node c = n;
            AI_ApplyEffects(act.effects, PLAN_SLOTS, c.vars);
            c.actions[c.count++] = (uint8_t)a;
            // A negative cost counts as 0, and the 64-bit sum is capped: 2147483000 + 1000 gives
            // 2147483647.
            c.g = (int32_t)std::min<int64_t>((int64_t)n.g + std::max(0, q->costs[a]), INT32_MAX);
            c.h = AI_GoalDistance(goal->conds, c.vars, q->start);
            c.open = 1;
            bool drop = false;
            for (int m = 0; m < count && !drop; ++m) {
                const Node &o = nodes[m];
                // An equal state wins if it is neither costlier nor longer, with full ties going
                // to Before. Against g 5 and count 2, a child with g 5 and count 3 is dropped, but
                // one with g 7 and count 1 stays, having more depth left.
                if (o.g <= c.g && o.count <= c.count && std::memcmp(o.vars, c.vars, sizeof(int32_t) * nv) == 0 &&
                    (o.g != c.g || o.count != c.count || !Before(c, o)))
                    drop = true;
            }
            if (drop) continue;
            nodes[count] = c;
            // A partial plan must end nearer the goal than the start did.
            if (c.h < h0) {
                if (best < 0 || c.h < nodes[best].h || (c.h == nodes[best].h && c.g < nodes[best].g) ||
                    (c.h == nodes[best].h && c.g == nodes[best].g && Before(c, nodes[best])))
                    best = count;
            }
            ++count;
        }
    }
    out->nodes = count;
    if (!goal->acceptPartial || best < 0) return 0;
    copy(nodes[best]);
    out->distance = nodes[best].h;
    return 1;
}

inline bool SameResult(const GoapResult &a, const GoapResult &b)
{
    // Compares all bytes, so unused action entries count too.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace goapref
