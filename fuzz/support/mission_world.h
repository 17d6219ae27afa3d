// What the mission fuzz targets share: the demo's unit definitions, a bare
// battle world of 64 x 64 cells as the current world, and a fresh mission
// runtime with a few units of seats 1 and 2 for every input.
#pragma once
#include <cstdlib>
#include <cstring>
#include <vector>

#include "battle/mission_script.h"
#include "core/mem.h"
#include "datakit/units_demo.h"
#include "support/fuzz_game.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/world.h"

// Once per process.
inline void FuzzMission_Start()
{
    FuzzGame_Start();
    static bool started = false;
    if (started) return;
    started = true;
    KitFileList units;
    KitDemo_AddUnits(units, "");
    for (const KitFile &f : units) FuzzGame_Put(f.path, f.data);
    Units_LoadDefs(0);
    FuzzGame_Clear();
    GameWorld *w = (GameWorld *)Mem_Calloc(1, sizeof(GameWorld));
    w->mapWidth = w->mapHeight = 64 * 16;
    w->lineup.unitLimit = 200;
    for (int i = 0; i < 2; ++i) w->lineup.slots[i].kind = 1;
    g_World = w;
}

// The units of each input: slot 0 a swordsman and 1 a builder of seat 1,
// 2 an archer of seat 2, 3 a barracks of seat 1; "Hero" names slot 0.
inline void FuzzMission_Reset()
{
    Mission_ResetMapScript();
    Units_Reset();
    Mission_LoadMapScript(nullptr, 1, 0);
    const struct {
        const char *def;
        int player, x, z;
    } units[] = {{"SELSWORD", 1, 100, 100}, {"SELBUILDER", 1, 140, 100}, {"SELARCHER", 2, 180, 120}, {"SELBARRACKS", 1, 300, 300}};
    for (const auto &u : units) Units_SpawnUncapped(Units_FindDefByName(u.def), u.player, unsigned(u.player), u.x, u.z);
    Mission_BindNamedUnit("Hero", 0);
}

// The state written, read back and written again must give the same bytes.
inline void FuzzMission_CheckRoundTrip()
{
    std::vector<uint8_t> a(Mission_GetStateSize());
    Mission_WriteState(a.data());
    if (Mission_ReadState(a.data(), a.size()) != 0) std::abort();
    std::vector<uint8_t> b(Mission_GetStateSize());
    Mission_WriteState(b.data());
    if (a != b) std::abort();
}
