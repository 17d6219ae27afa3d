// Fog of war on a large battle: a map of 2048 x 2048 cells (1024 x 1024 fog
// cells), 2,000 sight sources over eight seats (sight distance 256 to 640),
// 50 enemy jammers, a tenth of the units crossing a fog cell between
// updates. Seats 1-2 and 3-4 are human team-mates, so each of them sees with
// 500 units; computer seats 5-8 with their own 250.
//
// Which figure the game meets: the battle tick updates at most one seat a
// tick (each seat every 12 ticks, staggered), so a tick's fog cost is one
// seat's update. The sight cache keeps a unit's cells while its fog cell, its
// top (the ground under it plus its model) and its height stay the same; a
// unit that moved on since the seat's last update, 12 ticks before, misses,
// and after a load or a rejoin (the fog is initialised afresh) every unit
// does. The loading updates all eight seats back to back. So the goals are
// the cold figures: one seat under 1 ms (OneSeatCold, the worst tick) and all
// eight under 4 ms (AllSeatsCold, the load). The warm figures are the tick
// of a battle standing still; OneSeatColdEverySource is a seat that sees
// with all 2,050 units (eight human seats on one team), for scale.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "../tests/support/fake_units.h"
#include "../tests/support/kit_world.h"
#include "core/mem.h"
#include "world/fog.h"

namespace {

constexpr uint32_t kSide = 2048;  // cells of 16 world units
constexpr int kSpan = (int)kSide * 16;

KitTrqDesc HillyMap()
{
    KitTrqDesc d;
    d.width = d.height = kSide;
    d.heights.resize((size_t)kSide * kSide);
    for (uint32_t z = 0; z < kSide; ++z)
        for (uint32_t x = 0; x < kSide; ++x)
            d.heights[(size_t)z * kSide + x] = (uint8_t)(40 + (x / 64 * 13 + z / 64 * 7) % 50 + (x * 7 + z * 5) % 9);
    return d;
}

struct Battle {
    Battle() : world(HillyMap()), units(world.get())
    {
        world->lineup.lineOfSight = 1;
        for (int s = 0; s < 8; ++s) {
            world->lineup.slots[s].kind = s < 4 ? LINEUP_HUMAN : LINEUP_COMPUTER;
            world->lineup.slots[s].team = s < 4 ? 1 + s / 2 : 0;
        }
        Fog_Init(world.get());
        std::mt19937 rng(7);
        for (int sight = 256; sight <= 640; sight += 64) defs.push_back(units.AddDef({sight}));
        FakeUnitDef jammer;
        jammer.sightdistance = 256;
        jammer.sightdistancejam = 320;
        const int jamDef = units.AddDef(jammer);
        for (int i = 0; i < 2000; ++i) {
            const int seat = 1 + i % 8;
            // Each seat keeps to its own part of the map, as armies do.
            const int cx = (seat - 1) % 4 * (kSpan / 4) + kSpan / 8, cz = (seat - 1) / 4 * (kSpan / 2) + kSpan / 4;
            units.Add(defs[rng() % defs.size()], seat, cx + (int)(rng() % 8000) - 4000, cz + (int)(rng() % 8000) - 4000);
        }
        for (int i = 0; i < 50; ++i) units.Add(jamDef, 5 + i % 4, (int)(rng() % kSpan), (int)(rng() % kSpan));
        for (int s = 1; s <= 8; ++s) Fog_Update(world.get(), s);
    }
    ~Battle() { Fog_Free(world.get()); }

    // A tenth of the units step into the next fog cell.
    void Move()
    {
        for (int i = next % 10; i < units.Count(); i += 10) {
            FakeUnit &u = units[i];
            u.x = (u.x + 32) % kSpan;
        }
        ++next;
    }

    KitWorld world;
    FakeUnits units;
    std::vector<int> defs;
    int next = 0;
};

uint32_t HashMaps(const GameWorld *w, uint32_t h)
{
    const size_t cells = (size_t)w->fogWidth * (size_t)w->fogHeight;
    for (int s = 1; s <= 8; ++s)
        for (size_t i = 0; i < cells; ++i) h = (h ^ w->fogMaps[s][i]) * 16777619u;
    return h;
}

// The maps of every seat after the first update, over 24 updates with units
// moving and after a cold one, folded into one hash: a faster update must
// print the same. The units go back where they were, so the timed runs start
// from the same battle.
void PrintMapHash(Battle &b)
{
    std::vector<int32_t> xs;
    for (int i = 0; i < b.units.Count(); ++i) xs.push_back(b.units[i].x);
    uint32_t h = HashMaps(b.world.get(), 2166136261u);
    for (int step = 0; step < 24; ++step) {
        b.Move();
        for (int s = 1; s <= 8; ++s) Fog_Update(b.world.get(), s);
        h = HashMaps(b.world.get(), h);
    }
    Fog_FreeSightCache();
    for (int s = 1; s <= 8; ++s) Fog_Update(b.world.get(), s);
    h = HashMaps(b.world.get(), h);
    for (int i = 0; i < b.units.Count(); ++i) b.units[i].x = xs[(size_t)i];
    b.next = 0;
    for (int s = 1; s <= 8; ++s) Fog_Update(b.world.get(), s);
    std::fprintf(stderr, "fog map hash: %08x\n", h);
}

Battle &TheBattle()
{
    static Battle *battle = [] {
        Battle *b = new Battle();  // built once: the map alone takes a while
        PrintMapHash(*b);
        return b;
    }();
    return *battle;
}

void BM_OneSeatWarm(benchmark::State &state)
{
    Battle &b = TheBattle();
    const int seat = (int)state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        b.Move();
        state.ResumeTiming();
        Fog_Update(b.world.get(), seat);
    }
}
BENCHMARK(BM_OneSeatWarm)->DenseRange(1, 8)->Unit(benchmark::kMicrosecond);

void BM_AllSeatsWarm(benchmark::State &state)
{
    Battle &b = TheBattle();
    for (auto _ : state) {
        state.PauseTiming();
        b.Move();
        state.ResumeTiming();
        for (int s = 1; s <= 8; ++s) Fog_Update(b.world.get(), s);
    }
}
BENCHMARK(BM_AllSeatsWarm)->Unit(benchmark::kMicrosecond);

void BM_OneSeatCold(benchmark::State &state)
{
    Battle &b = TheBattle();
    for (auto _ : state) {
        state.PauseTiming();
        Fog_FreeSightCache();
        state.ResumeTiming();
        Fog_Update(b.world.get(), 1);
    }
}
BENCHMARK(BM_OneSeatCold)->Unit(benchmark::kMicrosecond);

void BM_AllSeatsCold(benchmark::State &state)
{
    Battle &b = TheBattle();
    for (auto _ : state) {
        state.PauseTiming();
        Fog_FreeSightCache();
        state.ResumeTiming();
        for (int s = 1; s <= 8; ++s) Fog_Update(b.world.get(), s);
    }
}
BENCHMARK(BM_AllSeatsCold)->Unit(benchmark::kMicrosecond);

void BM_OneSeatColdEverySource(benchmark::State &state)
{
    Battle &b = TheBattle();
    LineupSlot saved[8];
    for (int s = 0; s < 8; ++s) {
        saved[s] = b.world->lineup.slots[s];
        b.world->lineup.slots[s].kind = LINEUP_HUMAN;
        b.world->lineup.slots[s].team = 1;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Fog_FreeSightCache();
        state.ResumeTiming();
        Fog_Update(b.world.get(), 1);
    }
    for (int s = 0; s < 8; ++s) b.world->lineup.slots[s] = saved[s];
}
BENCHMARK(BM_OneSeatColdEverySource)->Unit(benchmark::kMicrosecond);

// The floor grid is built by the first update after Fog_Init: time an update
// that sees no units, once with the grid to build and once without.
void BM_FloorGrid(benchmark::State &state)
{
    Battle &b = TheBattle();
    World_SetUnitQueries(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        Mem_Free(b.world->fogFloor);
        b.world->fogFloor = nullptr;
        state.ResumeTiming();
        Fog_Update(b.world.get(), 8);
    }
    FakeUnits::Register();
}
BENCHMARK(BM_FloorGrid)->Unit(benchmark::kMillisecond);

}  // namespace
