// A battle save or match snapshot as it arrives from a file or a peer: the
// first input byte picks a section of a save the engine wrote of a small
// kit world (string table, definitions, setup, world, units with their routes
// and scripts, shots in flight, features, fog, occupancy, orders, mana,
// computer players, scenario, statistics), the rest
// takes that section's place, the kit's editor seals the image again, and
// the image is parsed and applied to a fresh small world. A restored world
// is hashed and saved again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ai/ai.h"
#include "battle/battle_save.h"
#include "battle/mission_script.h"
#include "battle/orders.h"
#include "battle/scenario.h"
#include "battle/world_hash.h"
#include "core/mem.h"
#include "datakit/save_image.h"
#include "datakit/scenario.h"
#include "datakit/units_demo.h"
#include "datakit/world_demo.h"
#include "support/fuzz_game.h"
#include "units/fx_anim.h"
#include "units/projectiles.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/mana.h"
#include "world/occupancy.h"
#include "world/world.h"

namespace {

constexpr int kCells = 32;

void FreeWorld()
{
    GameWorld *w = g_World;
    if (!w) return;
    Fog_Free(w);
    Occupancy_Free(w);
    Mem_FreeIfSet(w->features);
    Mem_FreeIfSet(w->featureCellMap.cells);
    Mem_Free(w);
    g_World = nullptr;
}

// A 32 x 32-cell world with a few features, occupancy, fog, mana, the kit
// scenario running and every battle table reset, as the current world.
void FreshWorld()
{
    FreeWorld();
    Units_Reset();
    Orders_Reset(0);
    AI_Reset(77);
    auto *w = static_cast<GameWorld *>(Mem_Calloc(1, sizeof(GameWorld)));
    if (!w) abort();
    Lineup_SetDefaults(&w->lineup);
    std::strcpy(w->lineup.mapName, "fuzz");
    std::strcpy(w->mapName, "fuzz");
    w->lineup.lineOfSight = 1;
    w->mapWidth = w->mapHeight = kCells * 16;
    Mana_Init(w->manaPools);
    g_World = w;
    const int tree = Features_FindDef("tree01");
    if (tree < 0 || Mem_Grow(w->features, w->featureCapacity, 4, 4) != 0) abort();
    for (int i = 0; i < 3; ++i) {
        FeatureInstance &f = w->features[w->featureCount++];
        std::memset(&f, 0, sizeof f);
        f.nameSlot = 0xFFFF;
        f.cellX = f.cellZ = uint16_t(4 + 3 * i);
        f.definition = tree;
        f.x = f.z = f.cellX * 16 + 8;
        f.colour = -1;
        f.decayCountdown = -1;
    }
    if (Occupancy_Init(w) != 1 || Fog_Init(w) != 0) abort();
    if (Scenario_Load("fuzz") != 1) abort();
    Scenario_Start();
    World_MarkReady();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    static std::vector<uint8_t> seedSave;
    if (seedSave.empty()) {
        KitFileList files;
        KitDemo_AddWorld(files, "");
        KitDemo_AddUnits(files, "");
        for (const KitFile &f : files) FuzzGame_Put(f.path, f.data);
        const std::string header = KitScenario_Header("fuzz", 1, kCells);
        FuzzGame_Put("maps/fuzz.mqh", reinterpret_cast<const uint8_t *>(header.data()), header.size());
        FuzzGame_Put("maps/fuzz.cmt", KitScenario_Write(KitSave_RulesOnlyScenario()));
        if (Units_LoadDefs(0) <= 0 || Features_LoadAll() <= 0) abort();
        FreshWorld();
        g_World->features[1].state = FEATURE_BURNING;
        g_World->features[1].sequence = 3;
        // Units of the first definitions, one on a route.
        for (int d = 0; d < 3 && d < Units_GetDefCount(); ++d)
            if (Units_SpawnUncapped(d, 1 + d % 2, unsigned(d % 2), 100 + 90 * d, 120) < 0) abort();
        if (Unit *u = Units_GetRecord(0)) {
            u->route.waypointCount = 3;
            for (int i = 0; i < 3; ++i) {
                u->route.x[i] = 120 + 40 * i;
                u->route.z[i] = 200;
            }
        }
        // Shots in flight, one with a weapon's names and damage table.
        const WeaponDef *weapon = nullptr;
        for (int d = 0; d < Units_GetDefCount() && !weapon; ++d)
            if (Units_GetDef(d)->weapons[0].name[0]) weapon = &Units_GetDef(d)->weapons[0];
        for (int i = 0; i < 3; ++i)
            if (Projectiles_Spawn(40 + 100 * i, 60, 400, 300, 60.0f, 30, 32, 0.5f, i == 1 ? weapon : nullptr, 0, -1, -1,
                                  uint8_t(1 + i), 0) < 0)
                abort();
        Projectiles_GetTable()->slots[2].wanderAnims[1] = int16_t(FxAnim_Register("fuzzanim", "seq"));
        Projectiles_GetTable()->slots[2].artKind = 2;
        Projectiles_GetTable()->slots[2].art = Projectiles_GetTable()->slots[2].wanderAnims[1];
        size_t length = 0;
        uint8_t *bytes = BattleSave_SaveMemory(&length, nullptr, 0);
        if (!bytes) abort();
        seedSave.assign(bytes, bytes + length);
        Mem_Free(bytes);
    }
    const std::vector<uint8_t> image = KitSave_SpliceFuzzInput(seedSave, data, size);
    FreshWorld();
    g_World->ready = 0;
    char err[256] = "";
    BattleSave *save = BattleSave_LoadMemory(image.data(), image.size(), err, sizeof err);
    if (!save) fprintf(stderr, "battle_save: %s\n", err);
    if (save) {
        const int applied = BattleSave_Apply(save, err, sizeof err);
        fprintf(stderr, "battle_save: %s\n", applied == 0 ? "applied" : err);
        if (applied == 0) {
            WorldHash_Compute();
            World_MarkReady();
            size_t length = 0;
            uint8_t *again = BattleSave_SaveMemory(&length, err, sizeof err);
            if (!again) abort();
            Mem_Free(again);
        }
        BattleSave_Free(save);
    }
    Scenario_Reset();
    Mission_ResetMapScript();
    return 0;
}
