// What the battle save tests share: a battle world built by the loading
// sequence on a kit map with features, wind and a scenario of rules only, a
// fixed saving clock, saving into memory, and loading a save into a fresh
// world built with the restoring flag.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_tick.h"
#include "ai/ai.h"
#include "battle/battle_save.h"
#include "battle/loading.h"
#include "battle/mission_script.h"
#include "battle/scenario.h"
#include "core/mem.h"
#include "datakit/battle_map.h"
#include "datakit/battle_units.h"
#include "datakit/maps.h"
#include "datakit/save_image.h"
#include "datakit/scenario.h"
#include "datakit/trq.h"
#include "support/mount_game.h"
#include "units/projectiles.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_queries.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/mana.h"
#include "world/maplist.h"
#include "world/occupancy.h"
#include "world/unit_facts.h"
#include "world/wind.h"
#include "world/world.h"

constexpr uint64_t kSaveTestTime = 1767225600;  // 2026-01-01
constexpr const char *kSaveTestMap = "Savemarch";

// "Savemarch": the kit battle map (its wood, rocks and wall, its wind) with
// a map scenario of rules only, so a skirmish on it starts with no units.
inline void SaveTest_AddMap(KitFileList &files)
{
    KitMapHeader header = KitBattle_Header();
    header.missionName = kSaveTestMap;
    header.hasScenario = 1;
    KitMap_Add(files, "maps/", kSaveTestMap, header, KitTrq_Build(KitBattle_Terrain()));
    files.push_back({std::string("maps/") + kSaveTestMap + ".cmt", KitScenario_Write(KitSave_RulesOnlyScenario())});
}

// Builds the world of the lineup through the whole loading sequence; with
// restoring set, as the world a save is applied to. 0 or -1.
inline int SaveTest_BuildWorld(const BattleLineup &lineup, const char *terrainWorld = KIT_BATTLE_WORLD,
                               bool restoring = false)
{
    if (World_Create(nullptr, &lineup, lineup.mapName, terrainWorld) != 0) return -1;
    World_SetRestoring(restoring ? 1 : 0);
    Loading_ResetState();
    Loading_RunAll(nullptr);
    World_SetRestoring(0);
    return World_Get() && World_Get()->ready ? 0 : -1;
}

// The first weapon of the loaded definitions that names a hit sound or a
// damage table, or NULL.
inline const WeaponDef *SaveTest_KitWeapon()
{
    for (int d = 0; d < Units_GetDefCount(); ++d)
        for (const WeaponDef &w : Units_GetDef(d)->weapons)
            if (w.name[0] && (w.soundhit[0] || w.damageCount > 0)) return &w;
    return nullptr;
}

// Three shots with no shooter into the map's wood, all still in flight 300
// ticks later: two plain ones and one with a kit weapon's sounds and damage
// table. Answers how many flew.
inline int SaveTest_FireShots()
{
    const GameWorld *w = World_Get();
    int fired = 0;
    for (int i = 0; i < 3; ++i) {
        const FeatureInstance &f = w->features[2 + 2 * i];
        const int from = 450 + 150 * i;
        fired += Projectiles_Spawn(f.x - from, f.z, f.x, f.z, 60.0f, 40 + i, 48, 0.5f,
                                   i == 1 ? SaveTest_KitWeapon() : nullptr, 0, -1, -1, uint8_t(1 + i % 2), 0) >= 0;
    }
    return fired;
}

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Battle_RegisterHooks();
        KitFileList files = KitBattle_Files();
        SaveTest_AddMap(files);
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        Lineup_SetDefaults(&lineup_);
        std::strcpy(lineup_.mapName, kSaveTestMap);
        for (int i = 0; i < 2; ++i) {
            lineup_.slots[i].kind = LINEUP_HUMAN;
            lineup_.slots[i].side = i;
        }
        lineup_.scenario = 1;
        lineup_.seed = 5150;
        BattleSave_SetClock([] { return kSaveTestTime; });
        BattleSave_SetMapFingerprintSource(nullptr);
    }
    void TearDown() override
    {
        BattleSave_SetClock(nullptr);
        BattleSave_SetThumbnail(nullptr, 0, 0);
        World_Destroy(nullptr);
        World_SetUnitQueries(nullptr);
    }
    // A ready battle of the fixture's lineup.
    void Build() { ASSERT_EQ(SaveTest_BuildWorld(lineup_), 0); }
    static std::vector<uint8_t> Snapshot()
    {
        size_t length = 0;
        char err[256] = "";
        uint8_t *bytes = BattleSave_SaveMemory(&length, err, sizeof err);
        EXPECT_NE(bytes, nullptr) << err;
        std::vector<uint8_t> out(bytes, bytes + length);
        Mem_FreeIfSet(bytes);
        return out;
    }
    // Loads the image into a fresh world of the save's own setup: 0, or -1
    // with the sentence in err_. stage: where it failed ("load" or "apply").
    int LoadFresh(const std::vector<uint8_t> &image, std::string *stage = nullptr)
    {
        err_[0] = 0;
        BattleSave *save = BattleSave_LoadMemory(image.data(), image.size(), err_, sizeof err_);
        if (!save) {
            if (stage) *stage = "load";
            return -1;
        }
        const BattleSaveSummary *s = BattleSave_GetSetup(save);
        if (SaveTest_BuildWorld(s->setup, s->terrainWorldName, true) != 0) {
            BattleSave_Free(save);
            ADD_FAILURE() << "the fresh world did not build";
            return -1;
        }
        const int rc = BattleSave_Apply(save, err_, sizeof err_);
        BattleSave_Free(save);
        if (rc != 0 && stage) *stage = "apply";
        return rc;
    }
    std::unique_ptr<MountedGame> game_;
    BattleLineup lineup_;
    char err_[256] = "";
};

// Five swordsmen and five bowmen a seat (the kit's fighting units, whose
// scripts aim, fire and die into corpses), facing each other across 300
// units of open ground.
inline void SaveFightTest_Spawn()
{
    const int melee = Units_FindDefByName(KIT_FIGHT_MELEE), ranged = Units_FindDefByName(KIT_FIGHT_RANGED);
    ASSERT_GE(melee, 0);
    ASSERT_GE(ranged, 0);
    for (int seat = 1; seat <= 2; ++seat)
        for (int i = 0; i < 5; ++i) {
            const int x = seat == 1 ? 260 : 560, z = 150 + 40 * i;
            ASSERT_GE(Units_SpawnUncapped(melee, seat, unsigned(seat - 1), x + (seat == 1 ? 40 : -40), z), 0);
            ASSERT_GE(Units_SpawnUncapped(ranged, seat, unsigned(seat - 1), x, z), 0);
        }
}

// The fixture's map with the kit's fighting units mounted beside the side
// units, seats 1 and 2 on teams of their own.
class SaveFightTest : public SaveTest {
protected:
    void SetUp() override
    {
        SaveTest::SetUp();
        KitFileList files = KitBattle_Files();
        SaveTest_AddMap(files);
        for (KitFile &f : KitBattleUnits_Files()) files.push_back(f);
        game_.reset();
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        lineup_.slots[0].team = 1;
        lineup_.slots[1].team = 2;
    }
};
