// The particle table against the 16.7 ms tick: filling all 2,048 slots in one
// tick with a mix of spawners (explosions, rings, hail with smoke trails,
// scattered sparkles, flashes), running the particle pass until the table is
// empty, and a steady churn of 2,048 live particles with a tenth renewed each
// tick. Filling and one full pass should each stay under 0.1 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/vfs.h"
#include "datakit/effects.h"
#include "datakit/game_folder.h"
#include "datakit/qar_writer.h"
#include "datakit/kvt_writer.h"
#include "core/kvt.h"
#include "units/effects.h"
#include "units/fx_anim.h"
#include "units/particles.h"
#include "units/unit_table.h"
#include "units/weapon_defs.h"

namespace {

struct Scene {
    std::string dir;
    int explosion = -1;
    int sparkle = -1;
    WeaponDef rings{}, hail{};

    Scene()
    {
        char tmpl[] = "/tmp/qv_particles_bench_XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        dir = tmpl;
        KitFileList files;
        KitEffects_AddDemo(files);
        KitGameFolder layout;
        layout.archives.push_back({"data.qar", KitQar_FromFiles(files, KIT_QAR_RAW), {}, {}});
        KitGamePaths paths;
        if (KitGame_Write(dir, layout, &paths) != 0 || VFS_Init(paths.gameDir.c_str()) != 0) abort();
        explosion = Projectiles_FindExplosionClass("large smoke explosion");
        sparkle = FxAnim_Register("selvanebuild", nullptr);
        rings = Weapon(KitWeaponKind::RemoteRings);
        hail = Weapon(KitWeaponKind::Hailstorm);
        // Timings are read once, as in a battle after the first shot.
        for (int i = 0; i < FxAnim_Count(); ++i) FxAnim_GetDuration(i), FxAnim_FrameCount(i);
    }
    ~Scene()
    {
        VFS_Shutdown();
        std::filesystem::remove_all(dir);
    }
    static WeaponDef Weapon(KitWeaponKind kind)
    {
        std::string text = KitKvt_Write({KitEffects_Weapon(kind)});
        KvtReader *r = Kvt_OpenText("bench.uvd", text.c_str(), text.size());
        WeaponDef w{};
        if (!r || Kvt_Parse(r) != 0 || Kvt_Enter(r, "WEAPON1") != 0) abort();
        Units_ParseWeapon(r, &w);
        Kvt_Close(r);
        return w;
    }
    // One of each spawner kind; returns when the table is full.
    void Fill(uint32_t seed)
    {
        for (uint32_t i = 0;; ++i) {
            int x = int((seed + i * 37) % 4096), z = int((seed + i * 91) % 4096);
            switch (i % 5) {
            case 0: Explosions_Spawn(explosion, x, z, 10); break;
            case 1: Projectiles_SpawnRadiusArt(&rings, -1, x, z, i); break;
            case 2: Projectiles_SpawnRadiusArt(&hail, -1, x, z, i); break;
            case 3: Particles_SpawnScattered(sparkle, x, z, 0, 40, 64, int(i & 1), seed * 31 + i); break;
            case 4: Explosions_SpawnLightFlash(1 + int(i % 3), x, z); break;
            }
            // Full when not one more slot can be had.
            Particle *probe = Particles_Alloc();
            if (!probe) return;
            Particles_Free(probe);
        }
    }
};

Scene &TheScene()
{
    static Scene scene;
    return scene;
}

void BM_FillAllSlots(benchmark::State &state)
{
    Scene &s = TheScene();
    uint32_t seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        Particles_Clear();
        state.ResumeTiming();
        s.Fill(seed++);
    }
    state.counters["slots"] = Particles_Table()->count;
}
BENCHMARK(BM_FillAllSlots)->Unit(benchmark::kMicrosecond);

// One pass over a full table (the pass that costs most).
void BM_FullPass(benchmark::State &state)
{
    Scene &s = TheScene();
    uint32_t seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        Particles_Clear();
        s.Fill(seed++);
        state.ResumeTiming();
        Projectiles_TickParticles();
    }
}
BENCHMARK(BM_FullPass)->Unit(benchmark::kMicrosecond);

// Until the table is empty again: the whole life of one full table.
void BM_PassUntilEmpty(benchmark::State &state)
{
    Scene &s = TheScene();
    int ticks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Particles_Clear();
        s.Fill(11);
        state.ResumeTiming();
        ticks = 0;
        while (Particles_Table()->count > 0) {
            Projectiles_TickParticles();
            ++ticks;
        }
    }
    state.counters["ticks"] = ticks;
}
BENCHMARK(BM_PassUntilEmpty)->Unit(benchmark::kMillisecond);

// 2,048 live, a tenth ended and spawned again each tick, then one pass.
void BM_SteadyChurn(benchmark::State &state)
{
    Scene &s = TheScene();
    Particles_Clear();
    s.Fill(3);
    uint32_t tick = 0;
    ParticleTable *t = Particles_Table();
    for (auto _ : state) {
        for (int i = int(tick % 10); i < t->count; i += 10) Particles_Free(&t->slots[i]);
        ++tick;
        s.Fill(tick);
        Projectiles_TickParticles();
    }
    state.counters["slots"] = t->count;
}
BENCHMARK(BM_SteadyChurn)->Unit(benchmark::kMicrosecond);

}  // namespace
