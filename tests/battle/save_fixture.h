// What the battle save tests share: a battle world built the way the
// loading sequence builds one (terrain, unit and feature definitions, the
// map's features, wind, occupancy, fog, mana, the scenario when the setup
// asks for it), a fixed saving clock, and saving into memory.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "battle/battle_save.h"
#include "battle/mission_script.h"
#include "battle/scenario.h"
#include "core/mem.h"
#include "data/palette.h"
#include "datakit/maps.h"
#include "datakit/save_image.h"
#include "datakit/scenario.h"
#include "datakit/trq.h"
#include "datakit/units_demo.h"
#include "datakit/world_demo.h"
#include "support/mount_game.h"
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

// "Savefield": 64 x 64 cells of rolling ground and a map scenario of rules
// only (a greeting, a timer, a second message), no start units.
inline void SaveTest_AddMap(KitFileList &files)
{
    KitMapHeader header;
    header.missionName = "Savefield";
    header.width = header.height = 64;
    header.dominion = "selvane";
    header.starts = {{1, 8, 8}, {2, 54, 54}};
    header.hasScenario = 1;
    KitTrqDesc terrain;
    terrain.width = terrain.height = 64;
    for (uint32_t z = 0; z < 64; ++z)
        for (uint32_t x = 0; x < 64; ++x) terrain.heights.push_back(uint8_t(40 + (x * 5 + z * 3) % 9));
    KitMap_Add(files, "maps/", "Savefield", header, KitTrq_Build(terrain));
    files.push_back({"maps/Savefield.cmt", KitScenario_Write(KitSave_RulesOnlyScenario())});
}

// Builds the world of the lineup as the loading sequence would, without
// marking it ready. 0 or -1.
inline int SaveTest_BuildWorld(const BattleLineup &lineup)
{
    if (World_Create(nullptr, &lineup, lineup.mapName, "selvane") != 0) return -1;
    GameWorld *w = World_Get();
    char path[128];
    if (Maps_GetPartPath(w->mapName, "trq", path, sizeof path) != 0) return -1;
    Palette_GreyRamp(&w->terrainPalette);
    uint32_t pixels[256];
    Palette_ToArgb(&w->terrainPalette, pixels, nullptr);
    if (TRQ_Load(&w->terrainMap, path, pixels) != 0) return -1;
    w->mapWidth = w->terrainMap.width * 16;
    w->mapHeight = w->terrainMap.height * 16;
    w->seaLevel = w->terrainMap.seaLevel;
    if (Units_LoadDefs(0) <= 0 || Features_LoadAll() <= 0) return -1;
    // The map's features: a wood of trees and a row of rocks.
    const int tree = Features_FindDef("tree01"), rock = Features_FindDef("rock01");
    if (tree < 0 || rock < 0) return -1;
    for (int i = 0; i < 12; ++i) {
        const int cx = 20 + (i % 4) * 2, cz = 20 + (i / 4) * 2;
        if (Features_Place(w, tree, cx, cz, cx * 16 + 8, cz * 16 + 8, 0, -1, 0) < 0) return -1;
    }
    for (int i = 0; i < 4; ++i)
        if (Features_Place(w, rock, 40 + i * 2, 10, (40 + i * 2) * 16 + 8, 168, 0, -1, 0) < 0) return -1;
    Wind_Init(w, 100, 2000);
    if (Occupancy_Init(w) != 1 || Fog_Init(w) != 0) return -1;
    for (int seat = 1; seat <= 2; ++seat) Mana_AddStorage(w->manaPools, seat, 1000, 12.5f);
    if (w->lineup.scenario) {
        if (Scenario_Load(w->mapName) != 1) return -1;
        Scenario_Start();
    }
    return 0;
}

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Units_RegisterWorldHooks();
        Mission_RegisterHooks();
        AI_RegisterUnitHooks();
        Scenario_RegisterUnitHooks();
        KitFileList files;
        KitDemo_AddWorld(files, "");
        KitDemo_AddUnits(files, "");
        SaveTest_AddMap(files);
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        Lineup_SetDefaults(&lineup_);
        std::strcpy(lineup_.mapName, "Savefield");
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
    void Build()
    {
        ASSERT_EQ(SaveTest_BuildWorld(lineup_), 0);
        World_MarkReady();
    }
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
        if (SaveTest_BuildWorld(BattleSave_GetSetup(save)->setup) != 0) {
            BattleSave_Free(save);
            ADD_FAILURE() << "the fresh world did not build";
            return -1;
        }
        World_SetRestoring(1);
        const int rc = BattleSave_Apply(save, err_, sizeof err_);
        World_SetRestoring(0);
        BattleSave_Free(save);
        if (rc == 0) World_MarkReady();
        if (rc != 0 && stage) *stage = "apply";
        return rc;
    }
    std::unique_ptr<MountedGame> game_;
    BattleLineup lineup_;
    char err_[256] = "";
};
