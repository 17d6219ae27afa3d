// What the fuzz targets that play what they read share: the kit's battle
// units (melee, ranged, flame stream, a lingering death) in the mod folder,
// and for each input a fresh two-seat battle on a flat map with a few units
// of each seat in reach of each other, run through the battle tick.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "battle/battle_tick.h"
#include "core/mem.h"
#include "datakit/battle_units.h"
#include "datakit/trq.h"
#include "support/fuzz_game.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/lineup.h"
#include "world/trq.h"
#include "world/wind.h"
#include "world/world.h"

constexpr int FUZZ_BATTLE_CELLS = 64;

// The kit's battle files, written into the mod folder before each battle
// (a target may replace one of them with its input).
inline KitFileList FuzzBattle_Files()
{
    static const KitFileList files = KitBattleUnits_Files();
    return files;
}

// Once per process: the game mount and the battle's start-up hooks.
inline void FuzzBattle_Start()
{
    FuzzGame_Start();
    static bool started = false;
    if (started) return;
    started = true;
    Battle_RegisterHooks();
}

// Into the current world (made by World_Create): the flat map, the
// definitions of the files in the mod folder, wind, and the battle marked
// ready. 0, or -1 (the world is then destroyed).
inline int FuzzBattle_Furnish()
{
    GameWorld *w = World_Get();
    KitTrqDesc flat;
    flat.width = flat.height = FUZZ_BATTLE_CELLS;
    flat.heights.assign(size_t(FUZZ_BATTLE_CELLS) * FUZZ_BATTLE_CELLS, 40);
    const std::vector<uint8_t> bytes = KitTrq_Build(flat);
    auto *copy = static_cast<uint8_t *>(Mem_Alloc(bytes.size()));
    if (!copy) abort();
    std::memcpy(copy, bytes.data(), bytes.size());
    static const uint32_t palette[256] = {};
    if (!w || TRQ_LoadBytes(&w->terrainMap, "flat.trq", copy, uint32_t(bytes.size()), palette) != 0 ||
        Units_LoadDefs(0) <= 0 || Features_LoadAll() <= 0) {
        Features_FreeDefs();
        World_Destroy(nullptr);
        return -1;
    }
    w->mapWidth = w->terrainMap.width * 16;
    w->mapHeight = w->terrainMap.height * 16;
    w->viewWidth = 640;
    w->viewHeight = 480;
    Wind_Init(w, 100, 2000);
    World_MarkReady();
    return 0;
}

// A new battle of seats 1 and 2 (teams 1 and 2; human, or computers of the
// middle difficulty) with the given seed, furnished as above. 0, or -1 when
// the world or its units could not be made (nothing is then left to end).
inline int FuzzBattle_New(uint32_t seed, bool computers = false)
{
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    lineup.seed = seed;
    lineup.unitLimit = 200;
    for (int i = 0; i < 2; ++i) {
        lineup.slots[i].kind = computers ? LINEUP_COMPUTER : LINEUP_HUMAN;
        lineup.slots[i].difficulty = 1;
        lineup.slots[i].team = i + 1;
    }
    if (World_Create(nullptr, &lineup, "kit", nullptr) != 0) return -1;
    return FuzzBattle_Furnish();
}

// Units of each of the named definitions for each seat (three of each, or
// as many as given), the seats 100 apart in the middle of the map. The slots
// spawned, in order.
inline std::vector<int> FuzzBattle_SpawnSeats(const std::vector<const char *> &defs, int each = 3)
{
    std::vector<int> slots;
    for (int seat = 1; seat <= 2; ++seat)
        for (size_t d = 0; d < defs.size(); ++d) {
            const int def = Units_FindDefByName(defs[d]);
            for (int i = 0; def >= 0 && i < each; ++i) {
                const int x = 432 + (seat == 1 ? 0 : 100) + 24 * int(d), z = 432 + 40 * i;
                const int slot = Units_SpawnUncapped(def, seat, unsigned(seat), x, z);
                if (slot >= 0) slots.push_back(slot);
            }
        }
    return slots;
}

// Runs battle ticks; before each, before (when not NULL) gets the number of
// ticks run so far.
inline void FuzzBattle_Run(int ticks, void (*before)(int tick))
{
    for (int t = 0; t < ticks; ++t) {
        if (before) before(t);
        Battle_RunTick();
    }
}

inline void FuzzBattle_End()
{
    Features_FreeDefs();
    World_Destroy(nullptr);
    FuzzGame_Clear();
}
