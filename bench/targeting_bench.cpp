// Target searches against the 16.7 ms tick: every unit of a crowded battle
// (500, 2000 and 8000 units of two players on a 512 x 512-cell map) looks
// for the nearest enemy in its weapon's range once, through the grid's cell
// walk and, for comparison, by a scan of every slot; and the grid's rebuild
// alone. The grid walk should stay an order of magnitude below the scan,
// and grow with the units near each searcher rather than with the table.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/mem.h"
#include "data/vfs.h"
#include "datakit/game_folder.h"
#include "datakit/qar_writer.h"
#include "datakit/targeting_units.h"
#include "units/hostility.h"
#include "units/targeting.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_table.h"
#include "world/world.h"

namespace {

constexpr int kMapUnits = 512 * 16;

struct Battle {
    std::string dir;
    GameWorld *world = nullptr;
    int def = -1;

    Battle()
    {
        char tmpl[] = "/tmp/qv_targeting_bench_XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        dir = tmpl;
        KitUvd archer = KitUvd_Preset(KitUvdKind::Ranged, "ARCHER", "SELVANE");
        KitUvd_Remove(archer, "objectname");
        archer.sections = {KitTarget_Weapon("WEAPON1", "bow", KitTargetWeapon::Plain)};
        std::string text = KitUvd_Text(archer);
        KitFileList files = {{"units/archer.uvd", {text.begin(), text.end()}}};
        KitGameFolder layout;
        layout.archives.push_back({"data.qar", KitQar_FromFiles(files, KIT_QAR_RAW), {}, {}});
        KitGamePaths paths;
        if (KitGame_Write(dir, layout, &paths) != 0 || VFS_Init(paths.gameDir.c_str()) != 0) abort();
        if (Units_LoadDefs(0) != 1) abort();
        def = Units_FindDefByName("ARCHER");
        world = (GameWorld *)Mem_Calloc(1, sizeof(GameWorld));
        world->lineup.slots[0].kind = world->lineup.slots[1].kind = LINEUP_HUMAN;
        world->mapWidth = world->mapHeight = kMapUnits;
        g_World = world;
    }
    ~Battle()
    {
        Units_Reset();
        Units_FreeDefs();
        g_World = nullptr;
        Mem_Free(world);
        VFS_Shutdown();
        std::filesystem::remove_all(dir);
    }
    // n alive archers, alternating owners, at fixed pseudo-random places.
    void Place(int n)
    {
        Units_ResetTable(n, uint32_t(n + 1));
        int32_t count = 0;
        Unit *units = Units_GetTable(&count);
        uint32_t h = 12345;
        for (int s = 0; s < n; ++s) {
            Unit &u = units[s];
            h = h * 1664525u + 1013904223u;
            u.x = int32_t((h >> 8) % kMapUnits);
            h = h * 1664525u + 1013904223u;
            u.z = int32_t((h >> 8) % kMapUnits);
            u.handle = uint32_t(s + 1);
            u.state = UNIT_ALIVE;
            u.defIndex = uint16_t(def);
            u.owner = uint8_t(1 + s % 2);
            u.standingOrder = 2;
        }
        Units_RebuildGrid();
    }
};

Battle &Scene()
{
    static Battle battle;
    return battle;
}

void BM_NearestByGridWalk(benchmark::State &state)
{
    Battle &b = Scene();
    b.Place(int(state.range(0)));
    const UnitDef *d = Units_GetDef(b.def);
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int64_t found = 0;
    for (auto _ : state)
        for (int s = 0; s < count; ++s) found += Units_FindNearestTarget(&units[s], s, 400, &d->weapons[0]) >= 0;
    benchmark::DoNotOptimize(found);
    state.counters["units"] = double(count);
}

// The same question answered by looking at every slot.
void BM_NearestByScan(benchmark::State &state)
{
    Battle &b = Scene();
    b.Place(int(state.range(0)));
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int64_t found = 0;
    for (auto _ : state)
        for (int s = 0; s < count; ++s) {
            const Unit &u = units[s];
            int64_t best = 400 * 400;
            int pick = -1;
            for (int o = 0; o < count; ++o) {
                const Unit &c = units[o];
                if (o == s || c.state != UNIT_ALIVE || !Units_AreEnemies(u.owner, c.owner)) continue;
                int64_t dx = int64_t(c.x) - u.x, dz = int64_t(c.z) - u.z, d2 = dx * dx + dz * dz;
                if (d2 < best) {
                    best = d2;
                    pick = o;
                }
            }
            found += pick >= 0;
        }
    benchmark::DoNotOptimize(found);
    state.counters["units"] = double(count);
}

void BM_GridRebuild(benchmark::State &state)
{
    Scene().Place(int(state.range(0)));
    for (auto _ : state) Units_RebuildGrid();
}

}  // namespace

BENCHMARK(BM_NearestByGridWalk)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestByScan)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridRebuild)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);
