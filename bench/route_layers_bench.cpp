// Route layers on generated forest maps of 256 to 2048 cells a side: a cold
// build per key and twelve prebuilt layers; the clearance repaired after one
// 4 x 4 building against rebuilt whole; one tree placed or removed (the
// area update with its landmark repair) against building the landmarks; and
// after the timings, the memory of all 16 layers with the pools as counted
// by the route code and as the process's peak resident set (with the map,
// measured from a fresh high-water mark), also as estimated for a map at
// the 8192-cell cap.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "../tests/support/kit_route_world.h"
#include "core/mem.h"
#include "platform/timer.h"
#include "world/features.h"
#include "world/landmarks.h"
#include "world/occupancy.h"
#include "world/route_layers.h"

namespace {

constexpr int kSlope = 20;

std::unique_ptr<KitRouteWorld> Forest(int side)
{
    return std::make_unique<KitRouteWorld>(KitMapKind::Forest, (uint32_t)side, 7);
}

int CoarseSide(int side) { return (side * 16 + 31) / 32; }

int Layer(GameWorld *w, int side, int slope, int footprint)
{
    return Route_GetLayer(w, CoarseSide(side), CoarseSide(side), nullptr, slope, footprint, footprint);
}

void BM_ColdBuild(benchmark::State &state)
{
    const int side = (int)state.range(0);
    auto w = Forest(side);
    for (auto _ : state) {
        Route_FreeLayers();
        benchmark::DoNotOptimize(Layer(w->get(), side, kSlope, 2));
    }
    Route_FreeLayers();
    state.counters["features"] = w->get()->featureCount;
}
BENCHMARK(BM_ColdBuild)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// Twelve keys made ready as a map load does: masks, costs, landmarks,
// clearance and labels.
void BM_Prebuild12(benchmark::State &state)
{
    const int side = (int)state.range(0);
    auto w = Forest(side);
    for (auto _ : state) {
        Route_FreeLayers();
        for (int k = 0; k < ROUTE_PREBUILD_LIMIT; ++k)
            Route_PrebuildLayer(w->get(), nullptr, kSlope + k / 3, 1 + k % 3, 1 + k % 3);
    }
    Route_FreeLayers();
}
BENCHMARK(BM_Prebuild12)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(2);

// One 4 x 4 building stamped and erased in turn in the middle of the map,
// the clearance brought up to date after each: repaired from the ring, or
// (whole) rebuilt because the ring cannot tell.
void Clearance(benchmark::State &state, bool whole)
{
    const int side = (int)state.range(0);
    auto w = Forest(side);
    GameWorld *world = w->get();
    const int i = Layer(world, side, kSlope, 1);
    Route_UpdateClearance(i);
    uint8_t *bytes = YardMap_Parse("o", 0, 4, 4);
    YardMap y{side / 2, side / 2, 4, 4, bytes, 0, 0, 0, 1, 1};
    int stamp = 1;
    for (auto _ : state) {
        Occupancy_StampYardMap(world, &y, stamp, nullptr, nullptr);
        stamp = !stamp;
        if (whole) Occupancy_MarkAllChanged(world);
        Route_UpdateClearance(i);
    }
    Mem_Free(bytes);
    Route_FreeLayers();
}
void BM_ClearanceRepair(benchmark::State &state) { Clearance(state, false); }
void BM_ClearanceRebuild(benchmark::State &state) { Clearance(state, true); }
BENCHMARK(BM_ClearanceRepair)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearanceRebuild)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

// A tree at the corner of a coarse cell of open ground closes that cell for a
// 2 x 2 walker: the area update and the landmark repair that follows, the
// tree placed and removed in turn.
void BM_TreeUpdate(benchmark::State &state)
{
    const int side = (int)state.range(0);
    auto w = Forest(side);
    GameWorld *world = w->get();
    const int i = Layer(world, side, kSlope, 2);
    Landmark_Ensure(i);
    const int tree = Features_FindDef("kit_tree");
    // Open ground near the middle (clumps cover every fifth 16-cell block).
    int cx = side / 4, cz = side / 4;
    while (Terrain_IsWalkable(world, cx * 32 + 8, cz * 32 + 8, kSlope) == 0 ||
           g_RouteLayers.layers[i].masks[(size_t)cz * CoarseSide(side) + cx] != 0xF)
        ++cx;
    for (auto _ : state) {
        const int f = Features_Place(world, tree, 2 * cx, 2 * cz, 0, 0, 0, -1, 0);
        Landmark_Ensure(i);
        Features_Remove(world, f);
        Landmark_Ensure(i);
    }
    state.counters["landmarks"] = g_RouteLayers.layers[i].landmarkCount;
    state.SetLabel("place and remove: two updates");
    Route_FreeLayers();
}
BENCHMARK(BM_TreeUpdate)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LandmarkBuild(benchmark::State &state)
{
    const int side = (int)state.range(0);
    auto w = Forest(side);
    const int i = Layer(w->get(), side, kSlope, 2);
    for (auto _ : state) {
        Landmark_Drop(i);
        benchmark::DoNotOptimize(Landmark_Build(i));
    }
    Route_FreeLayers();
}
BENCHMARK(BM_LandmarkBuild)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

double Mb(uint64_t bytes) { return (double)bytes / (1024.0 * 1024.0); }

// Starts a fresh high-water mark of the resident set (false when the
// kernel refuses).
bool ResetPeakRss()
{
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// A line of /proc/self/status in bytes ("VmHWM:", "VmRSS:"), 0 when unread.
uint64_t StatusBytes(const char *key)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    uint64_t kib = 0;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0) {
            kib = std::strtoull(line + n, nullptr, 10);
            break;
        }
    std::fclose(f);
    return kib * 1024;
}

// All 16 layers with clearance, labels and landmarks on the 2048 map.
void MemoryOf16(int side)
{
    const bool fresh = ResetPeakRss();
    auto w = Forest(side);
    for (int k = 0; k < ROUTE_MAX_LAYERS; ++k) {
        const int i = Layer(w->get(), side, kSlope + k / 4, 1 + k % 4);
        Landmark_Ensure(i);
        Route_UpdateClearance(i);
        Route_BuildRegions(i);
    }
    RouteStats s{};
    Route_GetStats(&s);
    const uint64_t pools = s.poolBytes + Landmark_ScratchBytes();
    std::printf("memory %d map: 16 layers %.1f MB, pools %.1f MB, total %.1f MB (goal under 1024 MB)\n", side,
                Mb(s.layerBytes), Mb(pools), Mb(s.layerBytes + pools));
    std::printf("memory %d map: the process's peak resident set %.1f MB%s, resident now %.1f MB (with the map; goal "
                "under 1024 MB)\n",
                side, Mb(StatusBytes("VmHWM:")), fresh ? "" : " (since the start: the peak could not be reset)",
                Mb(StatusBytes("VmRSS:")));
    Route_FreeLayers();
}

// At the cap one layer is built and measured without its landmarks, whose
// fields and scratch pool are counted from their sizes (16 bytes a coarse
// cell, and the pool's 8N + 16 entries of 24 bytes with 5 bytes a cell).
void MemoryAtCap(int side)
{
    auto w = std::make_unique<KitRouteWorld>(KitMapKind::OpenField, (uint32_t)side, 7);
    const int i = Layer(w->get(), side, kSlope, 1);
    Route_UpdateClearance(i);
    Route_BuildRegions(i);
    RouteStats s{};
    Route_GetStats(&s);
    const uint64_t n = (uint64_t)CoarseSide(side) * CoarseSide(side);
    const uint64_t layer = s.layerBytes + 16 * n;
    const uint64_t pool = (8 * n + 16) * 24 + 5 * n;
    std::printf("memory %d map: one layer %.1f MB, 16 layers %.1f MB, landmark pool %.1f MB, total %.1f MB\n", side,
                Mb(layer), Mb(16 * layer), Mb(pool), Mb(16 * layer + pool));
    Route_FreeLayers();
}

}  // namespace

int main(int argc, char **argv)
{
    Route_SetClock(Timer_Counter);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MemoryOf16(2048);
    MemoryAtCap(8192);
    return 0;
}
