// The goal planner against a plain reference search (linear selection and a
// duplicate scan over every node): seeded random seats through the goal
// choice for each kind of first step, and queries built to fill the node
// pool. Both searches answer every query and must agree; the figures are
// nodes and time per query (mean, p99, max).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "../tests/support/goap_reference.h"
#include "ai/ai.h"

namespace {

using Clock = std::chrono::steady_clock;

// One sample per query, time and node count at the same index. Times are kept in nanoseconds and
// divided by 1000 only when printed.
struct Stats {
    std::vector<double> ns;
    std::vector<int> nodes;
    void Add(double t, int n)
    {
        ns.push_back(t);
        nodes.push_back(n);
    }
    static double Mean(const std::vector<double> &v)
    {
        double s = 0;
        for (double x : v) s += x;
        return v.empty() ? 0 : s / (double)v.size();
    }
    // Takes a copy because it sorts, leaving the samples in query order. The index is cut down to
    // a whole number: 2,000 samples give index 1980, the 1,981st smallest.
    static double P99(std::vector<double> v)
    {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, (size_t)((double)v.size() * 0.99))];
    }
    void Print(const char *what) const
    {
        std::vector<double> n(nodes.begin(), nodes.end());
        std::printf("  %-10s %6zu queries  nodes mean %6.1f p99 %4.0f max %4.0f   us mean %7.2f p99 %7.2f max %7.2f\n",
                    what, ns.size(), Mean(n), P99(n), n.empty() ? 0.0 : *std::max_element(n.begin(), n.end()),
                    Mean(ns) / 1000, P99(ns) / 1000, ns.empty() ? 0.0 : *std::max_element(ns.begin(), ns.end()) / 1000);
    }
};

// A GoapQuery only points into costs, so a seat must outlive the queries made from it.
struct Seat {
    AIGoalInputs in;
    AIPlanCosts costs;
};

Seat RandomSeat(std::mt19937 &rng)
{
    // Both ends are included: r(-2, 400) takes the draw modulo 403, giving 0 to 402, and shifts it
    // by -2. Each call uses up one draw, so adding, removing or reordering calls changes every
    // seat that follows.
    auto r = [&](int lo, int hi) { return lo + (int)(rng() % (uint32_t)(hi - lo + 1)); };
    Seat s{};
    AIGoalInputs &in = s.in;
    in.manaFill = r(0, 100);
    in.efficiency = r(0, 100);
    in.stalled = r(0, 4) == 0;
    in.economyUnits = r(0, 8);
    in.economyPending = r(0, 2);
    in.economyTarget = r(0, 10);
    in.fighterMakersPending = r(0, 1);
    in.freeWorkers = r(0, 4);
    in.idleFighterMakers = r(0, 3);
    in.armyStrength = r(0, 200);
    // Drawn after armyStrength, which is its upper bound; the guard is a part of the army. The
    // free sites near home and the free transport makers depend on an earlier draw in the same
    // way.
    in.homeGuard = r(0, in.armyStrength);
    // Three draws in four give 0, so a quiet home is the common case; the fields below written
    // with a conditional work alike.
    in.enemyAtHome = r(0, 3) ? 0 : r(0, 150);
    in.enemyStrength = r(0, 300);
    in.peakDanger = r(0, 2) ? 0 : r(1, 50);
    in.freeSites = r(0, 4);
    in.freeSitesNearHome = r(0, in.freeSites);
    in.hasWaveTarget = r(0, 1);
    in.peakSoftSpot = r(0, 1) ? 0 : r(1, 20);
    in.rubbleCount = r(0, 3) ? 0 : r(1, 4);
    in.cutOff = r(0, 2) == 0;
    in.transports = r(0, 3);
    in.transportMakers = r(0, 1);
    in.freeTransportMakers = r(0, in.transportMakers);
    in.yardsPending = r(0, 3) == 0;
    in.transportsNeeded = r(0, 4);
    in.warships = r(0, 2);
    in.warshipsNeeded = r(0, 4);
    in.freeWarshipMakers = r(0, 2);
    in.navalRest = r(0, 5) == 0;
    in.walkersCanReach = r(0, 5) == 0;
    for (int a = 0; a < AI_GOAL_ACTION_COUNT; ++a) {
        s.costs.enabled[a] = r(0, 5) != 0;
        // The range reaches below zero on purpose of coverage: both searches are also compared on
        // zero and negative costs.
        s.costs.costs[a] = r(-2, 400);
    }
    s.costs.trainYield = r(1, 30);
    s.costs.towerYield = r(1, 30);
    return s;
}

// A seat with many workers and makers and every gate open: the search for
// an unreachable goal meets many distinct states and fills the pool.
Seat CrowdedSeat(std::mt19937 &rng)
{
    auto r = [&](int lo, int hi) { return lo + (int)(rng() % (uint32_t)(hi - lo + 1)); };
    // Starts from a full random seat, so the fields not overwritten below, the two yields among
    // them, still vary.
    Seat s = RandomSeat(rng);
    AIGoalInputs &in = s.in;
    in.efficiency = 100;
    in.freeWorkers = r(4, 8);
    in.idleFighterMakers = r(2, 5);
    // Always 3 to 6 above what the seat has, so the economy is never already at its target: 8
    // units give a target of 11 to 14.
    in.economyTarget = in.economyUnits + r(3, 6);
    in.enemyAtHome = r(1, 100);
    in.rubbleCount = r(2, 6);
    in.cutOff = 1;
    in.transportMakers = 0;
    in.yardsPending = 0;
    in.freeWarshipMakers = r(1, 3);
    in.freeSites = r(1, 4);
    in.freeSitesNearHome = 0;
    for (int a = 0; a < AI_GOAL_ACTION_COUNT; ++a) {
        s.costs.enabled[a] = 1;
        // With costs of only 1 to 3, many plans cost the same or nearly so, and cost alone rules
        // out few of them early.
        s.costs.costs[a] = r(1, 3);
    }
    return s;
}

// The order also settles ties: ReferencePick keeps the earlier of two goals with equal priority,
// so this must rank them as AI_PickGoal does or the picks differ.
constexpr int kOrder[] = {GOAL_ECONOMY, GOAL_DEFEND, GOAL_RUBBLE, GOAL_ATTACK,
                          GOAL_TRANSPORTS, GOAL_ARMY, GOAL_WARSHIPS, GOAL_SITES};

// Counts differing search results and, added after each round in main, differing picks. It decides
// the exit status.
int g_Mismatches = 0;

void Compare(const GoapResult &a, const GoapResult &b, const char *what)
{
    if (goapref::SameResult(a, b)) return;
    // Every difference is counted, but only the first five are printed.
    if (++g_Mismatches <= 5)
        std::printf("MISMATCH (%s): planner %d steps cost %d nodes %d, reference %d steps cost %d nodes %d\n", what,
                    a.length, a.cost, a.nodes, b.length, b.cost, b.nodes);
}

// One query through both searches.
void RunQuery(const GoapGoal &goal, const GoapQuery &q, Stats &mine, Stats &ref, const char *what)
{
    GoapResult a, b;
    // The searches run back to back and share the middle clock reading; the comparison comes after
    // the last one, so neither time includes it.
    auto t0 = Clock::now();
    AI_GoapSearch(&g_AIGoalDomain, &goal, &q, &a);
    auto t1 = Clock::now();
    goapref::Search(&g_AIGoalDomain, &goal, &q, &b);
    auto t2 = Clock::now();
    mine.Add((double)std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count(), a.nodes);
    ref.Add((double)std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count(), b.nodes);
    Compare(a, b, what);
}

// The goal choice made with the reference search.
int ReferencePick(const Seat &s, int firstKind, int *kindOut)
{
    // best starts at 0, so a goal needs a positive priority. It rises only when a plan is found:
    // if a goal of priority 40 has no plan, one of 30 can still win, and a later one of 30 is then
    // passed over without a search.
    int best = 0, result = 0;
    *kindOut = 0;
    int32_t start[AI_GOAL_VARS];
    AI_GoalStartState(&s.in, &s.costs, start);
    for (int kind : kOrder) {
        if (kind == GOAL_WARSHIPS && firstKind == GOAL_STEP_ARMY) continue;
        const int pr = AI_GoalPriority(&s.in, kind);
        if (pr <= best) continue;
        const GoapQuery q = {start, s.costs.costs, s.costs.enabled, firstKind, AI_GOAL_DEPTH};
        GoapResult r;
        if (!goapref::Search(&g_AIGoalDomain, &g_AIGoals[kind], &q, &r)) continue;
        best = pr;
        // Shifted by one so that 0 can mean no goal was picked; action 0 is returned as 1.
        result = r.actions[0] + 1;
        *kindOut = kind;
    }
    return result;
}

}  // namespace

int main()
{
    std::mt19937 rng(20261214);
    std::printf("goal planner: module search (indexed) against the plain reference search\n");

    // The generator is not reseeded between rounds, so each kind of first step meets seats of its
    // own.
    for (int firstKind = 0; firstKind <= 2; ++firstKind) {
        Stats mine, ref, pickMine, pickRef;
        int pickMismatch = 0;
        for (int i = 0; i < 10000; ++i) {
            const Seat s = RandomSeat(rng);
            int32_t start[AI_GOAL_VARS];
            AI_GoalStartState(&s.in, &s.costs, start);
            const GoapQuery q = {start, s.costs.costs, s.costs.enabled, firstKind, AI_GOAL_DEPTH};
            for (int kind : kOrder) {
                // The same two filters as in ReferencePick, but without its cut at the best
                // priority so far, so goals the pick would pass over are searched and compared as
                // well.
                if (kind == GOAL_WARSHIPS && firstKind == GOAL_STEP_ARMY) continue;
                if (AI_GoalPriority(&s.in, kind) <= 0) continue;
                RunQuery(g_AIGoals[kind], q, mine, ref, "goal choice");
            }
            int k1 = 0, k2 = 0;
            auto t0 = Clock::now();
            const int a = AI_PickGoal(&s.in, &s.costs, firstKind, &k1);
            auto t1 = Clock::now();
            const int b = ReferencePick(s, firstKind, &k2);
            auto t2 = Clock::now();
            // A pick reports no node count, so 0 is stored; only the mean time of these two is
            // printed.
            pickMine.Add((double)std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count(), 0);
            pickRef.Add((double)std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count(), 0);
            // The goal is compared along with the step, since two goals can begin with the same
            // step. A seat counts once even if both differ.
            if (a != b || k1 != k2) ++pickMismatch;
        }
        std::printf("first-step kind %d: 10000 seats, every goal with a priority planned\n", firstKind);
        mine.Print("planner");
        ref.Print("reference");
        std::printf("  AI_PickGoal us mean %.2f (reference %.2f), differing picks %d\n", Stats::Mean(pickMine.ns) / 1000,
                    Stats::Mean(pickRef.ns) / 1000, pickMismatch);
        g_Mismatches += pickMismatch;
    }

    Stats mine, ref;
    int full = 0;
    for (int i = 0; i < 2000; ++i) {
        const Seat s = CrowdedSeat(rng);
        int32_t start[AI_GOAL_VARS];
        AI_GoalStartState(&s.in, &s.costs, start);
        const GoapQuery q = {start, s.costs.costs, s.costs.enabled, -1, AI_GOAL_DEPTH};
        RunQuery(g_AIGoals[GOAL_SITES], q, mine, ref, "full pool");
        // RunQuery has just appended this query's count, so back() is the planner's own node
        // count, not the reference's.
        full += mine.nodes.back() == GOAP_MAX_NODES;
    }
    std::printf("pool-filling queries (%d of %zu reach %d nodes)\n", full, mine.nodes.size(), (int)GOAP_MAX_NODES);
    mine.Print("planner");
    ref.Print("reference");
    // Both sides hold the same number of queries, so the ratio of means equals that of total
    // times: 90,000 ns against 30,000 ns prints 3.0x. The floor of 1 ns prevents a division by
    // zero.
    const double speedup = Stats::Mean(ref.ns) / std::max(1.0, Stats::Mean(mine.ns));
    std::printf("  speed-up on pool-filling queries: %.1fx\n", speedup);
    std::printf("%s: %d differing answers\n", g_Mismatches ? "FAIL" : "identical plans", g_Mismatches);
    // A nonzero status lets a calling script notice any difference without reading the output.
    return g_Mismatches ? 1 : 0;
}
