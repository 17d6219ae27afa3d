// The computer player's per-think measurements at full size: influence
// rebuilds over a full unit table (8,192 units of the kit's AI tree on a map
// of 128 x 128 influence cells) with every seat a computer seat, the
// intruder scan of the whole grid, one seat's count cache and the census.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "ai/ai.h"
#include "data/vfs.h"
#include "datakit/ai_tree.h"
#include "datakit/game_folder.h"
#include "datakit/qar_writer.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/world.h"

namespace {

// The tree's builders' lists through the loaded definitions.
int TreeList(int def, int32_t *out, int max)
{
    // A null definition gives an empty list, and matches beyond max are passed over, so the
    // returned count never exceeds the room in out.
    const UnitDef *d = Units_GetDef(def);
    int n = 0;
    for (const auto &[builder, unit] : KitAITree_CanBuild())
        if (d && n < max && builder == d->unitname) out[n++] = Units_FindDefByName(unit.c_str());
    return n;
}

// The setup the benchmarks share. ok turns true only as the constructor's last act, so an early
// return leaves it false and each benchmark reports an error instead of timing a half-built
// battle.
struct Battle {
    std::string dir;
    std::unique_ptr<GameWorld> world = std::make_unique<GameWorld>();
    bool ok = false;

    Battle()
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array. If it
        // fails, dir stays empty and the destructor removes nothing.
        char pattern[] = "/tmp/qv-aibench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        KitFileList files;
        KitAITree_AddFiles(files, true);
        KitGameFolder layout;
        layout.archives.push_back({"data.qar", KitQar_FromFiles(files, KIT_QAR_RAW), {}, {}});
        KitGamePaths paths;
        if (KitGame_Write(dir, layout, &paths) != 0 || VFS_Init(paths.gameDir.c_str()) != 0) return;
        if (Units_LoadDefs(0) <= 0) return;
        GameWorld *w = world.get();
        // 128 cells of 256 units make a side of 32,768, the same bound the spawn positions below
        // are drawn under.
        w->mapWidth = w->mapHeight = 128 * 256;
        for (int s = 0; s < 8; s++) {
            w->lineup.slots[s].kind = LINEUP_COMPUTER;
            // Teams run 1, 2, 3, 4, 1, 2, 3, 4, so each seat shares its team with one other.
            w->lineup.slots[s].team = 1 + s % 4;
        }
        g_World = w;
        Units_Reset();
        const int defs = Units_GetDefCount();
        std::mt19937 rng(7);
        for (int i = 0; i < UNIT_MAX; i++) {
            int def = int(rng() % uint32_t(defs));
            if (Units_GetDef(def)->totalallowed != 0) def = Units_FindDefByName("SELSWORD");
            Units_SpawnUncapped(def, 1 + int(rng() % 8), 0, int(rng() % 32768), int(rng() % 32768));
        }
        AI_Reset(1);
        AI_SetBuildablesSource(TreeList, TreeList);
        ok = true;
    }
    // Runs after an early return from the constructor too. g_World is cleared because the world it
    // points to is freed right after this body, with the other members.
    ~Battle()
    {
        Units_Reset();
        g_World = nullptr;
        Units_FreeDefs();
        VFS_Shutdown();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

Battle &TheBattle()
{
    // Built on the first call, which comes before the caller's timed loop, so no figure includes
    // the setup.
    static Battle battle;
    return battle;
}

void BM_RebuildInfluence(benchmark::State &state)
{
    Battle &b = TheBattle();
    if (!b.ok) return state.SkipWithError("no battle");
    for (auto _ : state) AI_RebuildInfluence(b.world.get());
    state.counters["units"] = UNIT_MAX;
}
BENCHMARK(BM_RebuildInfluence)->Unit(benchmark::kMillisecond);

void BM_IntruderScan(benchmark::State &state)
{
    Battle &b = TheBattle();
    if (!b.ok) return state.SkipWithError("no battle");
    // One untimed rebuild, so the scan has a filled grid even when a filter runs this benchmark
    // alone.
    AI_RebuildInfluence(b.world.get());
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (auto _ : state) benchmark::DoNotOptimize(AI_FindThreatInBase(b.world.get(), units, count, 1, 0));
}
BENCHMARK(BM_IntruderScan)->Unit(benchmark::kMicrosecond);

void BM_CountCache(benchmark::State &state)
{
    Battle &b = TheBattle();
    if (!b.ok) return state.SkipWithError("no battle");
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    const int sword = Units_FindDefByName("SELSWORD");
    for (auto _ : state) {
        // Opened and closed within the loop, so each iteration pays for a fresh cache and not just
        // for a lookup in an old one.
        AI_OpenThinkCaches(units, count, 1);
        int32_t total = 0, finished = 0;
        AI_CountDefs(units, count, 1, sword, &total, &finished);
        benchmark::DoNotOptimize(total);
        AI_CloseThinkCaches();
    }
}
BENCHMARK(BM_CountCache)->Unit(benchmark::kMicrosecond);

void BM_Census(benchmark::State &state)
{
    Battle &b = TheBattle();
    if (!b.ok) return state.SkipWithError("no battle");
    for (auto _ : state) {
        // Cleared each time so that the census of the previous iteration does not count as done.
        g_AIDefCensus.done = 0;
        AI_CensusDefs();
    }
}
BENCHMARK(BM_Census)->Unit(benchmark::kMicrosecond);

}  // namespace
