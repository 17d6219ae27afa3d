// Route searches on generated maps (open field, corridor maze, islands with a
// land and a naval class) at 256, 512 and 1024 cells a side, with seeded
// start and goal pairs on ground the walker can stand on. For each map:
// - the engine's search (Route_Find): nodes and time per query (mean, p95,
//   max) and the share that stops at the 8192-cell limit;
// - the same queries through a plain textbook A* written here (octile
//   estimate, a binary heap, no landmarks, the same tie order, graph, costs
//   and cap), reading the same prepared layer arrays as ours into arrays
//   made once: nodes and time; path costs must agree wherever both reach
//   the goal;
// - a simulated tick issuing the queries under the full budget (16 searches
//   or 24576 expanded cells, the last search may overshoot): worst and mean,
//   by wall and by CPU time;
// - goal fields for 20 to 200 units sent to one point against separate
//   searches. The headline is the cold run, which the game meets when a
//   group is ordered: no field and no route memo from earlier searches, by
//   wall and CPU time, for the field and for the searches alike; beside it
//   the fastest of two warm runs after it, and, in a fourth run, the time
//   growing the field and the time both take making waypoints of their
//   chains of cells; the cells the field came to know against the cells the
//   searches expanded (and how many stopped at their limit), the page
//   faults each cold run took (on a virtual machine one can cost 15 us),
//   and a hash of every field route.
// Then the fine start search's worst case (4096 expansions without entries),
// and searches of a crowd to walled-in goals (finished by a flood).
// Each map's worst tick is run again with the search's phase clock on: its
// searches, nodes, and where the time goes (the expansion loop against
// the work around it).
//   route_bench [queries a map, 200] [one map size alone, 0 all] [maps whose
//   name holds this word alone: open, maze, land, naval]
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include <sys/resource.h>

#include "../tests/support/kit_route_world.h"
#include "bench_clock.h"
#include "platform/timer.h"
#include "world/landmarks.h"
#include "world/occupancy.h"
#include "world/route_fields.h"
#include "world/route_layers.h"
#include "world/route_memo.h"
#include "world/route_search.h"

namespace {

constexpr int kTickSearches = 16;
constexpr int kTickNodes = 24576;
// Every time is the fastest of three runs of the same work: the machine is
// shared, and a search repeated gives the same answer with the same work.
constexpr int kRepeats = 3;

double Ms(uint64_t ns) { return (double)ns / 1e6; }

// The calling thread's page faults so far (first touches of new memory).
long ThreadFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt + u.ru_majflt;
}

struct Series {
    std::vector<double> ms;
    std::vector<int> nodes;
    double Mean() const
    {
        double s = 0;
        for (double x : ms) s += x;
        return ms.empty() ? 0 : s / (double)ms.size();
    }
    double P95() const
    {
        if (ms.empty()) return 0;
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, (size_t)((double)v.size() * 0.95))];
    }
    double Max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double Total() const { return Mean() * (double)ms.size(); }
    long NodeSum() const
    {
        long s = 0;
        for (int n : nodes) s += n;
        return s;
    }
    double NodeMean() const { return nodes.empty() ? 0 : (double)NodeSum() / (double)nodes.size(); }
};

// ---- The textbook A* ----

struct TextbookResult {
    int found;
    int cost;
    int expanded;
};

int Usable(int m) { return m == 9 ? 1 : m == 6 ? 2 : m; }

bool MoveOk(int F, int J, int dx, int dz, int s1, int s2)
{
    auto has = [](int m, int p) { return (m >> p) & 1; };
    if (dx && dz) {
        const int a = (dx < 0) | ((dz < 0) << 1);
        return has(F, a) && has(J, a ^ 3) && has(s1, (dx > 0) | ((dz < 0) << 1)) && has(s2, (dx < 0) | ((dz > 0) << 1));
    }
    static const int pairs[4][2][2] = {{{0, 1}, {2, 3}}, {{1, 0}, {3, 2}}, {{0, 2}, {1, 3}}, {{2, 0}, {3, 1}}};
    const int k = dx > 0 ? 0 : dx < 0 ? 1 : dz > 0 ? 2 : 3;
    return (has(F, pairs[k][0][0]) && has(J, pairs[k][0][1])) || (has(F, pairs[k][1][0]) && has(J, pairs[k][1][1]));
}

// The textbook's arrays, made once for the largest map and reset after each
// query only where it wrote, as the engine's pool is: the comparison is of
// the searches, not of allocating and clearing a million cells a query.
struct TextbookArrays {
    std::vector<int> g;
    std::vector<uint8_t> closed, masks, costs;
    std::vector<int> touched;
    std::vector<std::pair<int, int>> heap;
    void Prepare(size_t n)
    {
        if (g.size() < n) {
            g.assign(n, INT32_MAX);
            closed.assign(n, 0);
            masks.assign(n, 255);
            costs.assign(n, 255);
        }
    }
    void Reset()
    {
        for (int c : touched) g[(size_t)c] = INT32_MAX, closed[(size_t)c] = 0, masks[(size_t)c] = 255, costs[(size_t)c] = 255;
        touched.clear();
        heap.clear();
    }
};
TextbookArrays g_Book;

// Cells read from the layer's prepared arrays (the engine's own reads:
// Route_PreparedCellMask, through the layer's kept-placement cache as the
// search reads it, and the layer's cost table), each once a query.
TextbookResult TextbookSearch(const RouteSearchContext &ctx, int start, int goal)
{
    const int W = ctx.coarseWidth, H = ctx.coarseHeight;
    const size_t N = (size_t)W * H;
    TextbookArrays &a = g_Book;
    a.Prepare(N);
    auto touch = [&](int c) {
        if (a.masks[(size_t)c] == 255 && a.g[(size_t)c] == INT32_MAX && !a.closed[(size_t)c] && a.costs[(size_t)c] == 255)
            a.touched.push_back(c);
    };
    auto mask = [&](int x, int z) -> int {
        if (x < 0 || z < 0 || x >= W || z >= H) return 0;
        const int c = z * W + x;
        uint8_t &m = a.masks[(size_t)c];
        if (m == 255) {
            touch(c);
            m = (uint8_t)Route_PreparedCellMask(&ctx, x, z);
        }
        return m;
    };
    auto cost = [&](int x, int z) -> int {
        const int c = z * W + x;
        uint8_t &k = a.costs[(size_t)c];
        if (k != 255) return k;
        const int v = ctx.costs ? ctx.costs[(size_t)c] : Route_CellCost(&ctx.view, x, z);
        if (v >= 0 && v < 255) {
            touch(c);
            k = (uint8_t)v;
        }
        return v;
    };
    const int gx = goal % W, gz = goal / W;
    auto h = [&](int c) {
        const int dx = std::abs(c % W - gx), dz = std::abs(c / W - gz);
        return 10 * std::max(dx, dz) + 4 * std::min(dx, dz);
    };
    using Item = std::pair<int, int>;  // (f, cell): least f, then lower cell
    // std::priority_queue's own algorithms over a vector kept between queries.
    auto push = [&](Item it) {
        a.heap.push_back(it);
        std::push_heap(a.heap.begin(), a.heap.end(), std::greater<Item>());
    };
    TextbookResult result{0, 0, -1};
    touch(start);
    a.g[(size_t)start] = 0;
    push({h(start), start});
    const int limit = (int)std::min<size_t>(N, ROUTE_SEARCH_LIMIT);
    int count = 0;
    while (!a.heap.empty()) {
        std::pop_heap(a.heap.begin(), a.heap.end(), std::greater<Item>());
        const int c = a.heap.back().second;
        a.heap.pop_back();
        if (a.closed[(size_t)c]) continue;
        a.closed[(size_t)c] = 1;
        if (++count > limit) {
            result = {0, 0, limit};
            break;
        }
        if (c == goal) {
            result = {1, a.g[(size_t)c], count};
            break;
        }
        const int cx = c % W, cz = c / W;
        const int F = mask(cx, cz);
        if (!F) continue;
        for (const auto &d : ROUTE_DIRECTIONS) {
            const int bx = cx + d[0], bz = cz + d[1];
            const int J = mask(bx, bz);
            if (!J) continue;
            const int b = bz * W + bx;
            if (a.closed[(size_t)b]) continue;
            int s1 = 0, s2 = 0;
            if (d[0] && d[1]) {
                s1 = mask(bx, cz);
                s2 = mask(cx, bz);
                if (!s1 || !s2) continue;
            }
            if (!MoveOk(F, J, d[0], d[1], s1, s2)) continue;
            const int ng = a.g[(size_t)c] + (d[0] && d[1] ? 14 : 10) + cost(cx, cz) + cost(bx, bz);
            if (ng >= a.g[(size_t)b]) continue;
            a.g[(size_t)b] = ng;
            push({ng + h(b), b});
        }
    }
    if (result.expanded < 0) result = {0, 0, count};
    a.Reset();
    return result;
}

// ---- Maps and queries ----

struct MapCase {
    KitMapKind kind;
    const char *classLabel;
    int classIndex;  // -1 none
};

void SetClasses(GameWorld *world)
{
    MoveClassTable &t = world->moveClasses;
    t.count = 2;
    t.classes[0] = {"tank", 2, 2, -10000, 10, 0, 5, 20, 10, 255, 10};
    t.classes[1] = {"boat", 3, 3, 15, 10000, 15, 10000, 255, 127, 255, 127};
}

RouteQuery QueryFor(GameWorld *world, const MapCase &m)
{
    RouteQuery q{};
    q.moveClass = m.classIndex >= 0 ? &world->moveClasses.classes[m.classIndex] : nullptr;
    q.slopeLimit = 20;
    q.player = 1;
    q.footprintW = q.footprintH = m.classIndex >= 0 ? 0 : 2;
    q.simplify = 1;
    return q;
}

struct Pair {
    int sx, sz, gx, gz;
    int start, goal;  // cells
};

// The point of the first usable placement of a random coarse cell that has one.
bool RandomPoint(RouteSearchContext &ctx, std::mt19937 &rng, int *x, int *z, int *cell)
{
    for (int tries = 0; tries < 10000; ++tries) {
        const int cx = (int)(rng() % (uint32_t)ctx.coarseWidth), cz = (int)(rng() % (uint32_t)ctx.coarseHeight);
        const int m = Usable(Route_CellMask(&ctx.view, cx, cz, 1));
        if (!m) continue;
        int p = 0;
        while (!(m >> p & 1)) ++p;
        Route_PlacementPoint(&ctx, cx, cz, p, x, z);
        *cell = cz * ctx.coarseWidth + cx;
        return true;
    }
    return false;
}

std::vector<Pair> MakePairs(RouteSearchContext &ctx, int count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<Pair> pairs;
    for (int i = 0; i < count; ++i) {
        Pair p{};
        if (!RandomPoint(ctx, rng, &p.sx, &p.sz, &p.start) || !RandomPoint(ctx, rng, &p.gx, &p.gz, &p.goal)) break;
        pairs.push_back(p);
    }
    return pairs;
}

// Simulated ticks: searches in order until 16 were made or 24576 cells
// expanded; the worst and mean tick, and the worst tick's queries
// [*worstFirst, *worstEnd).
void Ticks(GameWorld *world, const RouteQuery &q, const std::vector<Pair> &pairs, double *worst, double *worstCpu,
           double *mean, int *ticks, size_t *worstFirst, size_t *worstEnd)
{
    *worstCpu = 0;
    size_t next = 0;
    double total = 0;
    *worst = 0;
    *ticks = 0;
    while (next < pairs.size()) {
        size_t end = next;
        uint64_t fastest = UINT64_MAX;
        double fastestCpu = 1e300;
        for (int rep = 0; rep < kRepeats; ++rep) {
            const double c0 = Bench_ThreadCpuMs();
            const uint64_t t0 = Timer_Counter();
            int searches = 0, nodes = 0;
            end = next;
            while (end < pairs.size() && searches < kTickSearches && nodes < kTickNodes) {
                const Pair &p = pairs[end++];
                Route r;
                Route_Find(world, p.sx, p.sz, p.gx, p.gz, &q, &r);
                ++searches;
                nodes += Route_GetLastSearchNodes();
            }
            fastest = std::min(fastest, Timer_Counter() - t0);
            fastestCpu = std::min(fastestCpu, Bench_ThreadCpuMs() - c0);
        }
        const double ms = Ms(fastest);
        if (ms > *worst) *worstFirst = next, *worstEnd = end;
        *worstCpu = std::max(*worstCpu, fastestCpu);
        next = end;
        total += ms;
        *worst = std::max(*worst, ms);
        ++*ticks;
    }
    *mean = *ticks ? total / *ticks : 0;
}

// The worst tick again, each search timed and its phases read (the fastest
// of three runs of the whole tick): one line of totals, one of searches.
void WorstTickBreakdown(GameWorld *world, const RouteQuery &q, const std::vector<Pair> &pairs, size_t first,
                        size_t end)
{
    struct Search {
        uint64_t ns;
        RoutePhaseTimes phases;
        int nodes;
        RouteSearchInfo info;
    };
    std::vector<Search> best, run;
    uint64_t bestNs = UINT64_MAX;
    Route_SetPhaseClock(Timer_Counter);
    for (int rep = 0; rep < kRepeats; ++rep) {
        run.clear();
        uint64_t sum = 0;
        for (size_t i = first; i < end; ++i) {
            const Pair &p = pairs[i];
            Route r;
            Search s{};
            Route_ResetPhaseTimes();
            const uint64_t t0 = Timer_Counter();
            Route_Find(world, p.sx, p.sz, p.gx, p.gz, &q, &r);
            s.ns = Timer_Counter() - t0;
            Route_GetPhaseTimes(&s.phases);
            s.nodes = Route_GetLastSearchNodes();
            Route_GetLastSearchInfo(&s.info);
            sum += s.ns;
            run.push_back(s);
        }
        if (sum < bestNs) bestNs = sum, best = run;
    }
    Route_SetPhaseClock(nullptr);
    static const char *const names[ROUTE_PHASE_COUNT] = {"setup", "prepare", "fine start", "goal side", "flood",
                                                         "boxed-in", "path", "assembly", "thinning", "straight"};
    int64_t phase[ROUTE_PHASE_COUNT] = {};
    int64_t outside = 0;
    int nodes = 0, limited = 0, flooded = 0, retried = 0, fine = 0, found = 0;
    for (const Search &s : best) {
        for (int k = 0; k < ROUTE_PHASE_COUNT; ++k) phase[k] += s.phases.ns[k], outside += s.phases.ns[k];
        nodes += s.nodes;
        limited += s.info.limitReached;
        flooded += s.info.flooded;
        retried += s.info.retried;
        fine += s.info.fineStart;
        found += s.info.found;
    }
    std::printf("  worst tick again: %zu searches, %d nodes (%d found, %d at the limit, %d flooded, %d retried, %d fine "
                "start), %.3f ms: loop %.3f, the rest %.3f:",
                best.size(), nodes, found, limited, flooded, retried, fine, Ms(bestNs),
                Ms(bestNs - (uint64_t)std::min<int64_t>(outside, (int64_t)bestNs)), Ms((uint64_t)outside));
    for (int k = 0; k < ROUTE_PHASE_COUNT; ++k) std::printf(" %s %.3f", names[k], Ms((uint64_t)phase[k]));
    std::printf("\n    its searches (nodes ms, L limit F flooded R retried S fine start):");
    for (const Search &s : best)
        std::printf(" %d %.3f%s%s%s%s", s.nodes, Ms(s.ns), s.info.limitReached ? "L" : "", s.info.flooded ? "F" : "",
                    s.info.retried ? "R" : "", s.info.fineStart ? "S" : "");
    std::printf("\n");
}

// FNV-1a, one 32-bit value at a time.
void MixAnswer(uint32_t *h, int32_t v) { *h = (*h ^ (uint32_t)v) * 16777619u; }

// A usable point within r coarse cells of (x, z) in the same region, or false.
bool PointNear(RouteSearchContext &ctx, GameWorld *world, const RouteQuery &q, std::mt19937 &rng, int x, int z, int r,
               int *ox, int *oz)
{
    for (int tries = 0; tries < 2000; ++tries) {
        const int cx = x / 32 + (int)(rng() % (2 * r + 1)) - r, cz = z / 32 + (int)(rng() % (2 * r + 1)) - r;
        if (cx < 0 || cz < 0 || cx >= ctx.coarseWidth || cz >= ctx.coarseHeight) continue;
        const int m = Usable(Route_CellMask(&ctx.view, cx, cz, 1));
        if (!m) continue;
        int p = 0;
        while (!(m >> p & 1)) ++p;
        Route_PlacementPoint(&ctx, cx, cz, p, ox, oz);
        if (Route_SameRegion(world, q.moveClass, q.slopeLimit, *ox, *oz, x, z)) return true;
    }
    return false;
}

// n units in a block (20 coarse cells each way) around a point of the
// goal's region, all sent to the goal: goal fields against separate
// searches, each run starting with no field cached. With the times, what
// each did: the cells the field came to know, the cells the searches
// expanded, and how many of each were answered with a route.
// The phase clock's time in turning chains of cells into waypoints since
// it was last reset: assembly, thinning and the straight move's test.
double WaypointsMs()
{
    RoutePhaseTimes t;
    Route_GetPhaseTimes(&t);
    return Ms((uint64_t)(t.ns[ROUTE_PHASE_ASSEMBLY] + t.ns[ROUTE_PHASE_THINNING] + t.ns[ROUTE_PHASE_STRAIGHT]));
}

struct FieldRun {
    // The first run, which the game meets when a group is ordered: no field
    // and no route memo from earlier searches (wall, CPU and page faults);
    // the fastest of the two runs after it, which find the memo warm.
    double fieldColdMs, fieldColdCpuMs, fieldWarmMs;
    long fieldColdFaults, searchColdFaults;
    double growMs;            // growing the field, in a run of its own
    double fieldWaypointsMs, searchWaypointsMs;  // the routes' assembly, thinning and straight tests, untimed runs
    double searchColdMs, searchColdCpuMs, searchWarmMs;  // the same for separate searches
    int answered, searchAnswered, searchLimited;
    int64_t fieldCells, searchNodes;
};

// Times runs of one batch: the first from cold (no goal field and no route
// memo), the fastest of the next two warm. Wall and CPU time and the page
// faults of the cold one.
template <typename Run>
void ColdAndWarm(Run run, double *coldMs, double *coldCpuMs, long *coldFaults, double *warmMs)
{
    uint64_t warm = UINT64_MAX;
    for (int rep = 0; rep < kRepeats; ++rep) {
        RouteField_FreeAll();
        if (rep == 0) RouteField_FreeMemory(), RouteMemo_Free();
        const long f0 = ThreadFaults();
        const double c0 = Bench_ThreadCpuMs();
        const uint64_t t0 = Timer_Counter();
        run();
        const uint64_t t = Timer_Counter() - t0;
        if (rep == 0) *coldMs = Ms(t), *coldCpuMs = Bench_ThreadCpuMs() - c0, *coldFaults = ThreadFaults() - f0;
        else warm = std::min(warm, t);
    }
    *warmMs = Ms(warm);
}

void Fields(GameWorld *world, const RouteQuery &q, RouteSearchContext &ctx, int units, uint32_t *answers,
            FieldRun *out)
{
    std::mt19937 rng(99 + units);
    int gx = 0, gz = 0, gcell, bx = 0, bz = 0;
    std::vector<std::pair<int, int>> starts;
    for (int attempt = 0; attempt < 20 && (int)starts.size() < units; ++attempt) {
        starts.clear();
        RandomPoint(ctx, rng, &gx, &gz, &gcell);
        if (!PointNear(ctx, world, q, rng, gx, gz, 200, &bx, &bz)) continue;
        int x, z;
        while ((int)starts.size() < units && PointNear(ctx, world, q, rng, bx, bz, 20, &x, &z))
            if (Route_SameRegion(world, q.moveClass, q.slopeLimit, x, z, gx, gz)) starts.push_back({x, z});
    }
    int ok = 0;
    std::vector<Route> routes(starts.size());
    ColdAndWarm(
        [&] {
            ok = 0;
            for (size_t i = 0; i < starts.size(); ++i)
                ok += Route_FindViaField(world, starts[i].first, starts[i].second, gx, gz, &q, &routes[i]) > 0;
        },
        &out->fieldColdMs, &out->fieldColdCpuMs, &out->fieldColdFaults, &out->fieldWarmMs);
    // A fourth run, untimed, with the route counters' clock on: the time
    // spent growing the field, the rest being each route's waypoints.
    RouteField_FreeAll();
    Route_SetClock(Timer_Counter);
    Route_SetPhaseClock(Timer_Counter);
    Route_ResetPhaseTimes();
    const int64_t grow0 = Route_GetFieldBuildTime();
    for (size_t i = 0; i < starts.size(); ++i) {
        Route r;
        Route_FindViaField(world, starts[i].first, starts[i].second, gx, gz, &q, &r);
    }
    out->growMs = Ms((uint64_t)(Route_GetFieldBuildTime() - grow0));
    out->fieldWaypointsMs = WaypointsMs();
    Route_SetClock(nullptr);
    for (const Route &r : routes) {
        MixAnswer(answers, r.count);
        MixAnswer(answers, r.startX);
        MixAnswer(answers, r.startZ);
        for (int k = 0; k < r.count; ++k) MixAnswer(answers, r.x[k]), MixAnswer(answers, r.z[k]);
    }
    // What the field covered: every cell with a known cost.
    out->fieldCells = 0;
    for (const RouteField &f : g_RouteFields)
        if (f.inUse)
            for (int64_t i = 0; i < (int64_t)ctx.coarseWidth * ctx.coarseHeight; ++i)
                out->fieldCells += f.distance[i] != -1;
    ColdAndWarm(
        [&] {
            for (const auto &s : starts) {
                Route r;
                Route_Find(world, s.first, s.second, gx, gz, &q, &r);
            }
        },
        &out->searchColdMs, &out->searchColdCpuMs, &out->searchColdFaults, &out->searchWarmMs);
    out->answered = ok;
    // The same searches once more, untimed, for what they did: a search
    // stopped at its cell limit answers with a route toward the goal, not
    // to it, where the field's route always reaches it.
    out->searchAnswered = 0;
    out->searchLimited = 0;
    out->searchNodes = 0;
    Route_ResetPhaseTimes();
    for (const auto &s : starts) {
        Route r;
        out->searchAnswered += Route_Find(world, s.first, s.second, gx, gz, &q, &r) > 0;
        out->searchNodes += Route_GetLastSearchNodes();
        RouteSearchInfo info;
        Route_GetLastSearchInfo(&info);
        out->searchLimited += info.limitReached;
    }
    out->searchWaypointsMs = WaypointsMs();
    Route_SetPhaseClock(nullptr);
}

struct Goals {
    double worstTick1024 = 0, worstTickCpu1024 = 0;
    bool nodesOk = true, timeOk = true;
    // Expanded coarse cells summed over every size, per kind of map (the
    // islands' land and naval classes together): ours, the textbook's.
    long total[3][2] = {};
};
Goals g_Goals;

int KindRow(KitMapKind kind) { return kind == KitMapKind::OpenField ? 0 : kind == KitMapKind::CorridorMaze ? 1 : 2; }

bool RunMap(const MapCase &m, int side, int queries)
{
    KitRouteWorld w(m.kind, (uint32_t)side, 21);
    GameWorld *world = w.get();
    SetClasses(world);
    const RouteQuery q = QueryFor(world, m);
    // As a map load does: the layer made ready with landmarks and clearance.
    Route_PrebuildLayer(world, q.moveClass, q.slopeLimit, q.footprintW, q.footprintH);
    RouteSearchContext ctx;
    Route_InitSearchContext(&ctx, world, &q);
    const std::vector<Pair> pairs = MakePairs(ctx, queries, 1000u + (uint32_t)side);
    if (pairs.empty()) {
        std::printf("%-14s %-5s %5d: no ground to stand on\n", KitMap_KindName(m.kind), m.classLabel, side);
        return true;
    }

    Series ours, book;
    int limited = 0, disagree = 0, bothFound = 0, retried = 0, restarted = 0;
    long fineNodes = 0;
    // Every answer (waypoints, start point, nodes, cost), so that a change
    // made for speed can show it changed no route.
    uint32_t answers = 2166136261u;
    auto mix = [&answers](int32_t v) { MixAnswer(&answers, v); };
    for (const Pair &p : pairs) {
        Route r;
        uint64_t fastest = UINT64_MAX;
        for (int rep = 0; rep < kRepeats; ++rep) {
            const uint64_t t0 = Timer_Counter();
            Route_Find(world, p.sx, p.sz, p.gx, p.gz, &q, &r);
            fastest = std::min(fastest, Timer_Counter() - t0);
        }
        RouteSearchInfo info;
        Route_GetLastSearchInfo(&info);
        mix(r.count);
        mix(r.startX);
        mix(r.startZ);
        for (int k = 0; k < r.count; ++k) mix(r.x[k]), mix(r.z[k]);
        mix(Route_GetLastSearchNodes());
        mix(info.cost);
        ours.ms.push_back(Ms(fastest));
        // Coarse cells against coarse cells; the fine start's positions apart.
        ours.nodes.push_back(info.expanded);
        fineNodes += info.localExpanded;
        limited += info.limitReached;
        retried += info.retried;
        restarted += info.restarted;

        TextbookResult b{};
        fastest = UINT64_MAX;
        for (int rep = 0; rep < kRepeats; ++rep) {
            const uint64_t t0 = Timer_Counter();
            b = TextbookSearch(ctx, p.start, p.goal);
            fastest = std::min(fastest, Timer_Counter() - t0);
        }
        book.ms.push_back(Ms(fastest));
        book.nodes.push_back(b.expanded);
        if (info.found && b.found) {
            ++bothFound;
            if (info.cost != b.cost) {
                if (disagree++ < 3)
                    std::printf("  cost differs: %d against %d (cells %d -> %d)\n", info.cost, b.cost, p.start, p.goal);
            }
        }
    }
    double worst, worstCpu, mean;
    int ticks;
    size_t worstFirst = 0, worstEnd = 0;
    Ticks(world, q, pairs, &worst, &worstCpu, &mean, &ticks, &worstFirst, &worstEnd);

    std::printf("%-14s %-5s %5d  %4zu q  ours: nodes %7.0f (+%.0f fine)  ms mean %.3f p95 %.3f max %.3f  limit %3.0f%% restarted %d retried %d | "
                "textbook: nodes %7.0f  ms mean %.3f p95 %.3f max %.3f | nodes %s, time %s, costs %d/%d agree | "
                "tick worst %.3f (cpu %.3f) mean %.3f ms (%d ticks) | answers %08x\n",
                KitMap_KindName(m.kind), m.classLabel, side, pairs.size(), ours.NodeMean(), (double)fineNodes / (double)pairs.size(), ours.Mean(),
                ours.P95(), ours.Max(), 100.0 * limited / (double)pairs.size(), restarted, retried, book.NodeMean(), book.Mean(), book.P95(),
                book.Max(), ours.NodeSum() < book.NodeSum() ? "fewer" : ours.NodeSum() == book.NodeSum() ? "equal" : "MORE",
                ours.Total() < book.Total() ? "less" : "MORE", bothFound - disagree, bothFound, worst, worstCpu, mean, ticks,
                answers);
    WorstTickBreakdown(world, q, pairs, worstFirst, worstEnd);
    if (side == 1024) {
        g_Goals.worstTick1024 = std::max(g_Goals.worstTick1024, worst);
        g_Goals.worstTickCpu1024 = std::max(g_Goals.worstTickCpu1024, worstCpu);
    }
    // Fewer nodes on the maze and the islands, never more on the open field.
    if (m.kind == KitMapKind::OpenField ? ours.NodeSum() > book.NodeSum() : ours.NodeSum() >= book.NodeSum())
        g_Goals.nodesOk = false;
    if (ours.Total() >= book.Total()) g_Goals.timeOk = false;
    g_Goals.total[KindRow(m.kind)][0] += ours.NodeSum();
    g_Goals.total[KindRow(m.kind)][1] += book.NodeSum();
    if (side == 1024) {
        std::printf("  goal fields:");
        uint32_t fieldAnswers = 2166136261u;
        for (int units : {20, 50, 100, 200}) {
            FieldRun r{};
            Fields(world, q, ctx, units, &fieldAnswers, &r);
            std::printf("\n    %d units: field cold %.2f ms (cpu %.2f; %ld faults; warm %.2f; growing %.2f, %.1f ns a cell; "
                        "waypoints %.2f; %d routed, %lld cells) vs searches cold %.2f ms (cpu %.2f; %ld faults; warm %.2f; "
                        "waypoints %.2f; %d routed, %d at the limit, %lld nodes)",
                        units, r.fieldColdMs, r.fieldColdCpuMs, r.fieldColdFaults, r.fieldWarmMs, r.growMs,
                        r.fieldCells > 0 ? r.growMs * 1e6 / (double)r.fieldCells : 0.0, r.fieldWaypointsMs, r.answered,
                        (long long)r.fieldCells, r.searchColdMs, r.searchColdCpuMs, r.searchColdFaults, r.searchWarmMs,
                        r.searchWaypointsMs,
                        r.searchAnswered, r.searchLimited, (long long)r.searchNodes);
        }
        std::printf("\n    answers %08x\n", fieldAnswers);
    }
    Route_FreeLayers();
    return disagree == 0;
}

// A unit in the middle of a field whose every coarse cell is blocked by
// parked units: 4096 expansions without an entry.
void FineStartWorstCase()
{
    KitRouteWorld w(KitMapKind::OpenField, 300, 1);
    GameWorld *world = w.get();
    for (int z = 0; z < 300; z += 2)
        for (int x = 0; x < 300; x += 2)
            world->occupancyCells[(size_t)z * world->occupancyWidth + x] = {7, 2, OCCUPANCY_UNIT | OCCUPANCY_PARKED};
    Occupancy_RebuildObjectBits(world);
    RouteQuery q{};
    q.slopeLimit = 20;
    q.player = 1;
    q.footprintW = q.footprintH = 2;
    RouteSearchContext ctx;
    Route_InitSearchContext(&ctx, world, &q);
    ctx.pool = Route_PrepareSearchPool((int64_t)ctx.coarseWidth * ctx.coarseHeight);
    double worst = 1e9;  // the fastest of 20 runs of the worst case
    int entries = 0;
    for (int i = 0; i < 20; ++i) {
        const uint64_t t0 = Timer_Counter();
        entries += Route_LocalSearch(&ctx, 2400 + i, 2400, nullptr);
        worst = std::min(worst, Ms(Timer_Counter() - t0));
    }
    std::printf("fine start worst case: %d expansions, %d entries, %.3f ms\n", Route_LocalExpansions(), entries, worst);
    Route_FreeLayers();
}

// A crowd sent into pens: rings of parked units round a few goals, moving
// units all over the field, and searches from random starts to points in
// the pens, most of them walled in. Each walled-in search finishes with the
// flood from its open set; the time is the fastest of three runs of all.
void WalledInGoals()
{
    constexpr int kSide = 80, kQueries = 200;  // fewer cells than a search's limit: the floods finish
    KitRouteWorld w(KitMapKind::OpenField, kSide, 1);
    GameWorld *world = w.get();
    std::mt19937 rng(74);
    int object = 1;
    std::vector<std::array<int, 2>> pens;
    for (int k = 0; k < 6; ++k) {
        // Occupancy cells: two a coarse cell, a pen of radius r coarse cells.
        const int r = 3 + (int)(rng() % 6), cx = 2 * (r + 4) + (int)(rng() % (2 * kSide - 4 * r - 16)),
                  cz = 2 * (r + 4) + (int)(rng() % (2 * kSide - 4 * r - 16));
        auto park = [&](int x, int z) {
            Occupancy_Move(world, object, 2, 0, 0, 0, x, z, 2, 2);
            Occupancy_SetParked(world, object++, x, z, 2, 2, 1);
        };
        for (int d = -2 * r; d < 2 * r; d += 2) {
            park(cx + d, cz - 2 * r);
            park(cx + 2 * r, cz + d);
            park(cx - d, cz + 2 * r);
            park(cx - 2 * r, cz - d);
        }
        pens.push_back({cx * 16 + 16, cz * 16 + 16});
    }
    for (int k = 0; k < 400; ++k)  // moving units block no route
        Occupancy_Move(world, object++, 2, 0, 0, 0, (int)(rng() % (2 * kSide)), (int)(rng() % (2 * kSide)), 2, 2);
    RouteQuery q{};
    q.slopeLimit = 20;
    q.player = 1;
    q.footprintW = q.footprintH = 2;
    q.simplify = 1;
    std::vector<Pair> pairs;
    for (int i = 0; i < kQueries; ++i) {
        Pair p{};
        p.sx = (int)(rng() % (kSide * 32));
        p.sz = (int)(rng() % (kSide * 32));
        const auto &pen = pens[rng() % pens.size()];
        p.gx = pen[0] + (int)(rng() % 33) - 16;
        p.gz = pen[1] + (int)(rng() % 33) - 16;
        pairs.push_back(p);
    }
    uint64_t fastest = UINT64_MAX;
    uint32_t answers = 2166136261u;
    int flooded = 0;
    long long nodes = 0;
    for (int rep = 0; rep < kRepeats; ++rep) {
        answers = 2166136261u;
        flooded = 0;
        nodes = 0;
        const uint64_t t0 = Timer_Counter();
        for (const Pair &p : pairs) {
            Route r;
            const int found = Route_Find(world, p.sx, p.sz, p.gx, p.gz, &q, &r);
            RouteSearchInfo info;
            Route_GetLastSearchInfo(&info);
            flooded += info.flooded;
            nodes += Route_GetLastSearchNodes();
            MixAnswer(&answers, found);
            MixAnswer(&answers, Route_GetLastSearchNodes());
            for (int k = 0; found && k < r.count; ++k) MixAnswer(&answers, r.x[k]), MixAnswer(&answers, r.z[k]);
        }
        fastest = std::min(fastest, Timer_Counter() - t0);
    }
    std::printf("walled-in goals: %d searches, %d flooded, %lld nodes, %.3f ms | answers %08x\n", kQueries, flooded,
                nodes, Ms(fastest), answers);
    Route_FreeLayers();
}

}  // namespace

int main(int argc, char **argv)
{
    const int queries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int onlySide = argc > 2 ? std::atoi(argv[2]) : 0;  // one map size alone, for quick comparisons
    const char *onlyMap = argc > 3 ? argv[3] : nullptr;
    const MapCase maps[] = {{KitMapKind::OpenField, "-", -1},
                            {KitMapKind::CorridorMaze, "-", -1},
                            {KitMapKind::Islands, "land", 0},
                            {KitMapKind::Islands, "naval", 1}};
    bool agree = true;
    for (int side : {256, 512, 1024})
        if (!onlySide || side == onlySide)
            for (const MapCase &m : maps) {
                char name[64];
                std::snprintf(name, sizeof name, "%s %s", KitMap_KindName(m.kind), m.classLabel);
                if (!onlyMap || std::strstr(name, onlyMap)) agree &= RunMap(m, side, queries);
            }
    FineStartWorstCase();
    WalledInGoals();
    // Fewer in total than the textbook on the maze and the islands, never more on the open field.
    static const char *const kinds[3] = {"open field", "maze", "islands"};
    bool totalsOk = true;
    std::printf("expanded cells in total, ours against the textbook:");
    for (int k = 0; k < 3; ++k) {
        const long a = g_Goals.total[k][0], b = g_Goals.total[k][1];
        totalsOk &= k == 0 ? a <= b : a < b;
        std::printf(" %s %ld / %ld (%s);", kinds[k], a, b, a < b ? "fewer" : a == b ? "equal" : "MORE");
    }
    std::printf("\n");
    std::printf("goals: full-budget tick under 2 ms on every 1024 map: %s (worst %.3f ms, cpu %.3f); nodes on every map: %s; "
                "nodes in total per kind: %s; time less on every map: %s\n",
                g_Goals.worstTick1024 < 2.0 ? "met" : "NOT MET", g_Goals.worstTick1024, g_Goals.worstTickCpu1024,
                g_Goals.nodesOk ? "met" : "NOT MET", totalsOk ? "met" : "NOT MET", g_Goals.timeOk ? "met" : "NOT MET");
    if (!agree) {
        std::printf("path costs differ between the two searches\n");
        return 1;
    }
    return 0;
}
