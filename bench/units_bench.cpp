// The unit tick against the 16.7 ms tick: kit units of two seats (half
// melee, half ranged; 2,000 unless the first argument names 250 to 8,000)
// fight on a flat map of 256 x 256 cells or more. Prints the median and
// 99th-percentile milliseconds of one Units_TickEngines, in CPU time (the
// figure to compare on a busy machine) and in wall time, the CPU time a unit
// and the shares of the unit step, the projectiles and the scripts. The goal
// is a median under 1 ms for 2,000 units. It also prints a digest of the
// table hashes every 60 ticks: a change meant only to be faster must leave
// it as it was. The engine's log lines go to /dev/null while it ticks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench_clock.h"
#include "core/clock.h"
#include "core/mem.h"
#include "core/rng.h"
#include "data/vfs.h"
#include "datakit/battle_units.h"
#include "datakit/game_folder.h"
#include "datakit/qar_writer.h"
#include "datakit/trq.h"
#include "support/sim_hash.h"
#include "units/spawn.h"
#include "units/tick_engines.h"
#include "units/unit_missions.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/occupancy.h"
#include "world/route_layers.h"
#include "world/trq.h"
#include "world/wind.h"
#include "world/world.h"

namespace {

constexpr int kWarmupTicks = 60;
constexpr int kTicks = 1200;

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

}  // namespace

int main(int argc, char **argv)
{
    int unitCount = 2000;
    if (argc > 1) {
        char *end = nullptr;
        const long n = std::strtol(argv[1], &end, 10);
        if (end == argv[1] || *end || n < 250 || n > 8000) {
            std::fprintf(stderr, "units_bench: the unit count must be a number from 250 to 8000\n");
            return 2;
        }
        unitCount = int(n);
    }
    const int perSeat = unitCount / 2;
    // 2,000 units keep the original 40-column blocks on 256 cells; more
    // units widen the blocks and the map with them.
    const int cols = perSeat <= 1000 ? 40 : int(std::ceil(40.0 * std::sqrt(perSeat / 1000.0)));
    const int rows = (perSeat + cols - 1) / cols;
    const int side = std::max(256, (800 + cols * 48 + 400) / 16 + 1);
    const int depth = std::max(side, (800 + 2 * rows * 40 + 400 + 400) / 16 + 1);
    char tmpl[] = "/tmp/qv_units_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    KitGameFolder layout;
    layout.archives.push_back({"data.qar", KitQar_FromFiles(KitBattleUnits_Files(), KIT_QAR_RAW), {}, {}});
    KitGamePaths paths;
    if (KitGame_Write(dir, layout, &paths) != 0 || VFS_Init(paths.gameDir.c_str()) != 0) return 1;
    if (Units_LoadDefs(0) != 4 || Features_LoadAll() != 2) return 1;

    GameWorld *w = static_cast<GameWorld *>(Mem_Calloc(1, sizeof(GameWorld)));
    KitTrqDesc flat;
    flat.width = side;
    flat.height = depth;
    flat.heights.assign(size_t(side) * size_t(depth), 40);
    const std::vector<uint8_t> bytes = KitTrq_Build(flat);
    uint8_t *copy = static_cast<uint8_t *>(Mem_Alloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    static const uint32_t palette[256] = {};
    if (TRQ_LoadBytes(&w->terrainMap, "flat.trq", copy, uint32_t(bytes.size()), palette) != 0) return 1;
    w->mapWidth = w->terrainMap.width * 16;
    w->mapHeight = w->terrainMap.height * 16;
    w->viewWidth = 640;
    w->viewHeight = 480;
    w->lineup.unitLimit = unitCount;
    for (int i = 0; i < 2; ++i) {
        w->lineup.slots[i].kind = LINEUP_COMPUTER;
        w->lineup.slots[i].difficulty = 1;
        w->lineup.slots[i].team = i + 1;
    }
    Wind_Init(w, 100, 2000);
    g_World = w;
    Rng_Seed(20261214u);

    const int melee = Units_FindDefByName(KIT_FIGHT_MELEE), ranged = Units_FindDefByName(KIT_FIGHT_RANGED);
    for (int seat = 1; seat <= 2; ++seat)
        for (int i = 0; i < perSeat; ++i) {
            // Two blocks (40 x 25 units for 2,000) facing each other across 400 units.
            const int col = i % cols, row = i / cols;
            const int x = 400 + col * 48, z = (seat == 1 ? 800 : 800 + rows * 40 + 400) + row * 40;
            Units_SpawnUncapped((i & 1) ? ranged : melee, seat, unsigned(seat), x, z);
        }

    SimHash chain;
    for (int t = 0; t < kWarmupTicks; ++t) Units_TickEngines();
    chain.V(SimHash_Tables());
    Units_SetEngineTiming(1);
    // Not the per-unit phases: reading the clock ten thousand times a tick
    // would be a good part of what is measured.
    Units_SetStepTiming(0);
    Units_ClearEngineTiming();
    std::vector<double> ms, cpu;
    ms.reserve(kTicks);
    cpu.reserve(kTicks);
    std::fflush(stderr);
    const int savedErr = dup(2), devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, 2);
    for (int t = 0; t < kTicks; ++t) {
        const double start = Time_NowMs(), startCpu = Bench_ThreadCpuMs();
        Units_TickEngines();
        cpu.push_back(Bench_ThreadCpuMs() - startCpu);
        ms.push_back(Time_NowMs() - start);
        if ((t + 1) % 60 == 0) chain.V(SimHash_Tables());
    }
    std::fflush(stderr);
    if (savedErr >= 0) dup2(savedErr, 2);
    if (devNull >= 0) close(devNull);
    if (savedErr >= 0) close(savedErr);
    const EngineTiming *e = Units_GetEngineTiming();
    // Shares of the phases' own sum: on a busy machine the wall time between
    // them is mostly other programs.
    const double total = e->prepare + e->step + e->projectiles + e->middle + e->scripts;
    int32_t count = 0, alive = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; ++s) alive += units[s].state == UNIT_ALIVE;
    std::printf("units_bench: %d ticks, %d units at the start, %d alive at the end\n", kTicks, 2 * perSeat, alive);
    const double medianCpu = Percentile(cpu, 0.5);
    std::printf("units_bench: CPU median %.3f ms, p99 %.3f ms a tick (goal for 2000: median under 1 ms); %.3f us a unit\n",
                medianCpu, Percentile(cpu, 0.99), 1000 * medianCpu / (2 * perSeat));
    std::printf("units_bench: wall median %.3f ms, p99 %.3f ms a tick\n", Percentile(ms, 0.5), Percentile(ms, 0.99));
    std::printf("units_bench: hash chain digest %08x\n", unsigned(chain.h));
    std::printf("units_bench: shares: step %.1f %%, projectiles %.1f %%, scripts %.1f %%, rest %.1f %%\n",
                100 * e->step / total, 100 * e->projectiles / total, 100 * e->scripts / total,
                100 * (e->prepare + e->middle) / total);

    Units_Reset();
    Units_FreeDefs();
    Features_FreeDefs();
    g_World = nullptr;
    Route_FreeLayers();
    Occupancy_Free(w);
    Mem_FreeIfSet(w->features);
    Mem_FreeIfSet(w->featureCellMap.cells);
    TRQ_Free(&w->terrainMap);
    Mem_Free(w);
    VFS_Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
