// The battle's two costs a player feels: loading the kit battle map (all
// nine loading steps, each step's share) and one battle tick of 2,000 kit
// units of two seats (median and 99th percentile, each tick step's share).
// The same figures every run, so that changes can be compared; release
// build. Aims: load under 1 s, a tick under 1 ms median.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "base/appcontext.h"
#include "battle/battle_tick.h"
#include "battle/loading.h"
#include "battle/orders.h"
#include "battle/world_hash.h"
#include "core/clock.h"
#include "datakit/battle_map.h"
#include "determinism/scenarios.h"
#include "units/movement.h"
#include "units/selection.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/terrain.h"
#include "world/world.h"

// A profiling build may shorten the run (valgrind's cache model is slow):
// -DQV_BB_LOADS=1 -DQV_BB_TICKS=150.
#ifndef QV_BB_LOADS
#define QV_BB_LOADS 5
#define QV_BB_TICKS 1800
#endif

namespace {

constexpr int kLoads = QV_BB_LOADS;
constexpr int kUnitsPerSeat = 1000;
constexpr int kWarmTicks = 120;
constexpr int kTicks = QV_BB_TICKS;

// A stand-in for the renderer: the chunk pictures are read and decoded as
// in a real load, only nothing is uploaded.
AppContext g_App;
GpuTexture *FakeUpload(AppContext *, const void *, int, int)
{
    static int token;
    return reinterpret_cast<GpuTexture *>(&token);
}
const TerrainGpuOps kFakeGpu = {FakeUpload, [](AppContext *, GpuTexture *) {},
                                [](AppContext *, const GpuTexture *, const SDL_Rect *, const SDL_Rect *) {}};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

bool Create()
{
    std::string err;
    if (Det_CreateKitBattle(31337, 2000, &err) != 0) return false;
    Loading_ResetState();
    return true;
}

// Each loading step's time, summed over its calls (step 3 runs thrice).
std::vector<double> TimeLoad()
{
    std::vector<double> steps(LOADING_DONE, 0.0);
    if (!Create()) return {};
    while (Loading_GetProgress()->step < LOADING_DONE && !Loading_GetProgress()->noWorld) {
        const int step = Loading_GetProgress()->step;
        const double t0 = Time_NowMs();
        Loading_RunStep(&g_App);
        steps[size_t(step)] += Time_NowMs() - t0;
    }
    return steps;
}

void ReportLoad()
{
    std::vector<std::vector<double>> runs;
    for (int i = 0; i < kLoads; ++i) {
        runs.push_back(TimeLoad());
        World_Destroy(&g_App);
    }
    std::vector<double> totals;
    for (const auto &r : runs) {
        double t = 0;
        for (double s : r) t += s;
        totals.push_back(t);
    }
    const double median = Percentile(totals, 0.5);
    std::printf("load of %s (%dx%d cells, %d chunk pictures decoded, not uploaded), median of %d: %.1f ms\n", KIT_BATTLE_MAP, KIT_BATTLE_WIDTH,
                KIT_BATTLE_HEIGHT, KIT_BATTLE_CHUNKS, kLoads, median);
    for (int s = 0; s < LOADING_DONE; ++s) {
        std::vector<double> v;
        for (const auto &r : runs) v.push_back(r[size_t(s)]);
        const double m = Percentile(v, 0.5);
        std::printf("  step %d  %8.2f ms  %5.1f%%\n", s, m, median > 0 ? 100.0 * m / median : 0.0);
    }
}

double g_StepMark;
std::vector<double> g_StepTotals(BATTLE_STEP_COUNT, 0.0);

void Probe(int step)
{
    const double now = Time_NowMs();
    g_StepTotals[size_t(step)] += now - g_StepMark;
    g_StepMark = now;
}

// A thousand kit units a seat in a grid on its half, marching in batches
// of a hundred on the other half.
bool Deploy()
{
    static const char *const kinds[] = {"SWORD", "ARCHER", "BUILDER", "SWORD"};
    for (int seat = 1; seat <= 2; ++seat) {
        const std::string prefix = seat == 1 ? "SEL" : "VRN";
        for (int i = 1; i < kUnitsPerSeat; ++i) {
            const int def = Units_FindDefByName((prefix + kinds[i % 4]).c_str());
            const int x = 40 + (i % 50) * 30, z = (seat == 1 ? 40 : 660) + (i / 50) * 28;
            if (Units_SpawnUncapped(def, seat, unsigned(seat - 1), x, z) < 0) return false;
        }
    }
    return true;
}

void OrderBatch(int batch)
{
    const int seat = 1 + batch % 2;
    Units_SetLocalPlayer(seat);
    Units_ClearSelection();
    int32_t count = 0;
    const Unit *t = Units_GetTable(&count);
    for (int s = 0, seen = 0; s < count; ++s)
        if (t[s].state == UNIT_ALIVE && t[s].owner == seat && seen++ / 100 == batch / 2 % 10) Units_AddToSelection(s);
    Orders_IssueToSelection(ORDER_MOVE, 200 + 120 * (batch % 10), seat == 1 ? 1000 : 300, -1, 0, 0);
}

// The separation steer alone, as the step asks it of every moving unit, over
// the battle as the ticks left it: the fastest of many passes is the figure
// least moved by a busy machine (the neighbours' records stay cached here,
// so it counts the steer's own work more than its fetches).
void ReportSteer()
{
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    std::vector<int> moving;
    for (int s = 0; s < count; ++s)
        if (table[s].state == UNIT_ALIVE && table[s].speedPerTick > 0) moving.push_back(s);
    std::vector<double> passes;
    float sink = 0;
    for (int pass = 0; pass < 200; ++pass) {
        const double c0 = Bench_ThreadCpuMs();
        for (int s : moving) {
            float dx = 0, dz = 0;
            Units_SeparationSteer(World_Get(), &table[s], s, 80.0f, &dx, &dz);
            sink += dx + dz;
        }
        passes.push_back(Bench_ThreadCpuMs() - c0);
    }
    std::printf("separation steer of the %d moving units, 200 passes: fastest %.3f ms, median %.3f ms (sum %g)\n",
                int(moving.size()), Percentile(passes, 0.0), Percentile(passes, 0.5), double(sink));
}

void ReportTick()
{
    if (!Create()) return;
    Loading_RunAll(nullptr);
    if (!Deploy()) {
        std::printf("tick: the kit units could not be deployed\n");
        return;
    }
    int32_t count = 0;
    Units_GetTable(&count);
    for (int t = 0; t < kWarmTicks; ++t) {
        if (t < 40) OrderBatch(t);
        Battle_RunTick();
    }
    std::fill(g_StepTotals.begin(), g_StepTotals.end(), 0.0);
    std::vector<double> ticks, cpu;
    Battle_SetStepProbe(Probe);
    for (int t = 0; t < kTicks; ++t) {
        if (t % 60 == 0) OrderBatch(t / 60);
        g_StepMark = Time_NowMs();
        const double t0 = g_StepMark, c0 = Bench_ThreadCpuMs();
        Battle_RunTick();
        cpu.push_back(Bench_ThreadCpuMs() - c0);
        ticks.push_back(Time_NowMs() - t0);
    }
    Battle_SetStepProbe(nullptr);
    double sum = 0;
    for (double s : g_StepTotals) sum += s;
    std::printf("tick of %d units, two seats, %d ticks: median %.3f ms, 99th percentile %.3f ms\n", int(count), kTicks,
                Percentile(ticks, 0.5), Percentile(ticks, 0.99));
    // A change meant only to be faster must leave the battle where it was.
    std::printf("  world hash after the ticks %08x\n", unsigned(WorldHash_Compute()));
    std::printf("  in CPU time (the figure to compare on a busy machine): median %.3f ms, 99th percentile %.3f ms\n",
                Percentile(cpu, 0.5), Percentile(cpu, 0.99));
    for (int s = 0; s < BATTLE_STEP_COUNT; ++s)
        std::printf("  %-9s %5.1f%%\n", Battle_TickStepName(s), sum > 0 ? 100.0 * g_StepTotals[size_t(s)] / sum : 0.0);
    ReportSteer();
}

}  // namespace

int main()
{
    Det_RegisterStartupHooks();
    DetGame game(KitBattle_Files());
    if (!game.ok()) {
        std::fprintf(stderr, "battle_bench: the kit game folder could not be mounted\n");
        return 1;
    }
    // The engine's own log lines would drown the figures.
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stderr)) return 1;
    Terrain_SetGpuOps(&kFakeGpu);
    ReportLoad();
    Terrain_SetGpuOps(nullptr);
    ReportTick();
    World_Destroy(nullptr);
    return 0;
}
