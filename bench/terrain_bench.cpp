// Ground queries and the blocking caches: height and walkability lookups,
// and keeping the whole-map grid current after one feature change (patched
// in place) against building it again.
#include <benchmark/benchmark.h>

#include <random>

#include "../tests/support/kit_world.h"
#include "world/features.h"
#include "world/terrain.h"

namespace {

KitTrqDesc RollingMap(uint32_t side)
{
    KitTrqDesc d;
    d.width = d.height = side;
    for (uint32_t z = 0; z < side; ++z)
        for (uint32_t x = 0; x < side; ++x) d.heights.push_back((uint8_t)(40 + (x * 7 + z * 5) % 23));
    return d;
}

// A map of side x side cells with a blocking feature on every 8th cell.
struct Forest {
    explicit Forest(uint32_t side) : world(RollingMap(side))
    {
        FeatureDef rock = KitDef("rock", 2, 2);
        rock.blocking = 1;
        rockDef = KitAddFeatureDef(rock);
        for (int z = 0; z + 2 <= (int)side; z += 3)
            for (int x = (z / 3) % 3; x + 2 <= (int)side; x += 3)
                if ((x * 31 + z * 17) % 8 == 0) Features_Place(world.get(), rockDef, x, z, 0, 0, 0, -1, 0);
    }
    ~Forest() { Features_FreeDefs(); }
    KitWorld world;
    int rockDef = -1;
};

void BM_GetHeight(benchmark::State &state)
{
    KitWorld w(RollingMap(256));
    std::mt19937 rng(1);
    int64_t sum = 0;
    for (auto _ : state) {
        const int x = (int)(rng() % (256 * 16)), z = (int)(rng() % (256 * 16));
        sum += Terrain_GetHeight(w.get(), x, z);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_GetHeight);

void BM_IsWalkable(benchmark::State &state)
{
    Forest f((uint32_t)state.range(0));
    const int span = (int)state.range(0) * 16;
    std::mt19937 rng(2);
    int64_t sum = 0;
    for (auto _ : state) sum += Terrain_IsWalkable(f.world.get(), (int)(rng() % span), (int)(rng() % span), 20);
    benchmark::DoNotOptimize(sum);
    state.counters["features"] = f.world->featureCount;
}
BENCHMARK(BM_IsWalkable)->Arg(256)->Arg(1024);

// One blocking feature removed and placed again, everything they keep
// current included (the grid patched each time).
void BM_RemoveAndPlace(benchmark::State &state)
{
    Forest f((uint32_t)state.range(0));
    GameWorld *w = f.world.get();
    Terrain_IsWalkable(w, 8, 8, 20);
    for (auto _ : state) {
        const FeatureInstance last = w->features[w->featureCount - 1];
        Features_Remove(w, w->featureCount - 1);
        Features_Place(w, last.definition, last.cellX, last.cellZ, 0, 0, 0, -1, 0);
        benchmark::DoNotOptimize(Terrain_IsWalkable(w, last.cellX * 16, last.cellZ * 16, 20));
    }
}
BENCHMARK(BM_RemoveAndPlace)->Arg(256)->Arg(1024);

// The grid refilled over one feature's footprint.
void BM_PatchGrid(benchmark::State &state)
{
    Forest f((uint32_t)state.range(0));
    GameWorld *w = f.world.get();
    Terrain_IsWalkable(w, 8, 8, 20);
    const FeatureInstance &last = w->features[w->featureCount - 1];
    for (auto _ : state) {
        Terrain_UpdateFeatureMask(w, w->features, w->featureCount, last.cellX, last.cellZ, last.cellX + 1,
                                  last.cellZ + 1);
        benchmark::DoNotOptimize(Terrain_IsWalkable(w, last.cellX * 16, last.cellZ * 16, 20));
    }
}
BENCHMARK(BM_PatchGrid)->Arg(256)->Arg(1024);

// The same change answered by building the whole grid again.
void BM_RebuildGrid(benchmark::State &state)
{
    Forest f((uint32_t)state.range(0));
    for (auto _ : state) {
        Terrain_DropFeatureCache();
        benchmark::DoNotOptimize(Terrain_IsWalkable(f.world.get(), 8, 8, 20));
    }
}
BENCHMARK(BM_RebuildGrid)->Arg(256)->Arg(1024);

}  // namespace
