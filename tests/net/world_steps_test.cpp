// The battle's start and teardown as a program sees them: the modules above
// the world register their own steps (nothing here registers one), and the
// world runs every one of them in its fixed order. This program links every
// module that has a step, as the game and its tools do; each check below
// reads the state a step resets, so the test holds that state the way they do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ai.h"
#include "battle/mission.h"
#include "battle/mission_script.h"
#include "battle/orders.h"
#include "battle/scenario.h"
#include "core/mem.h"
#include "datakit/mission.h"
#include "net/lockstep.h"
#include "render/minimap.h"
#include "render/tex_atlas.h"
#include "support/mount_game.h"
#include "units/obj3d.h"
#include "units/qsb_vm.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/trace.h"
#include "world/world.h"

namespace {

std::vector<std::string> g_Calls;

void Record(const char *name) { g_Calls.push_back(name); }

const std::vector<std::string> kTeardown = {
    "Lockstep_Reset",    "Orders_Reset",   "Route_FreeLayers",   "Minimap_Free",
    "Units_Reset",       "Units_FreeDefs", "TexAtlas_FreeAll",   "Fog_Free",
    "Occupancy_Free",    "Mission_Free",   "Mission_ResetMapScript", "Scenario_Reset",
};
const std::vector<std::string> kCreate = {"AI_Reset", "Orders_Reset", "Route_FreeLayers"};

class WorldSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        World_Destroy(nullptr);
        Lineup_SetDefaults(&lineup_);
        g_Calls.clear();
        WorldTrace_SetHook(Record);
    }
    void TearDown() override
    {
        World_Destroy(nullptr);
        WorldTrace_SetHook(nullptr);
    }
    BattleLineup lineup_;
};

TEST_F(WorldSteps, EveryModuleRunsItsStepsInTheWorldsOrder)
{
    ASSERT_EQ(World_Create(nullptr, &lineup_, "Greenvale", nullptr), 0);
    EXPECT_EQ(g_Calls, kCreate);
    g_Calls.clear();
    ASSERT_EQ(World_Create(nullptr, &lineup_, "TwinFords", nullptr), 0);
    std::vector<std::string> expect = kTeardown;
    expect.insert(expect.end(), kCreate.begin(), kCreate.end());
    EXPECT_EQ(g_Calls, expect);
    g_Calls.clear();
    World_Destroy(nullptr);
    EXPECT_EQ(g_Calls, kTeardown);
}

TEST_F(WorldSteps, ABattleStartsFromTheModulesStartingValues)
{
    Obj3D_SetPreferLooseFiles(0);
    Units_SetLocalPlayer(3);
    // A fresh process's clocks (no battle reset them yet).
    Units_SetTick(5);
    Qsb_SetClock(0);
    Orders_ResetAt(50, 3, 7);
    g_AIOrderCounts[1][2].attacks = 4;
    ASSERT_EQ(World_Create(nullptr, &lineup_, "Greenvale", nullptr), 0);
    EXPECT_EQ(Units_GetLocalPlayer(), 1);
    EXPECT_EQ(Units_GetTick(), 0);
    EXPECT_EQ(Qsb_GetClock(), 1);
    EXPECT_EQ(Obj3D_PrefersLooseFiles(), 1);
    EXPECT_EQ(Orders_GetTick(), 0u);
    EXPECT_EQ(Orders_GetInputDelay(), 0);
    EXPECT_EQ(AI_GetOrdersAgainst(1, 2, 1), 0);
}

TEST_F(WorldSteps, NothingOfAMatchOutlivesItsBattle)
{
    ASSERT_EQ(World_Create(nullptr, &lineup_, "Greenvale", nullptr), 0);
    Lockstep_Start(nullptr, 1, 3, 0);
    ASSERT_EQ(Lockstep_IsActive(), 1);
    Orders_ResetAt(90, 2, 5);
    Minimap_SetBlipMode(1);
    Obj3D_SetPreferLooseFiles(0);
    World_Destroy(nullptr);
    EXPECT_EQ(Lockstep_IsActive(), 0);
    EXPECT_EQ(Orders_GetTick(), 0u);
    EXPECT_EQ(Obj3D_PrefersLooseFiles(), 1);
    EXPECT_EQ(Units_GetDefCount(), 0);
    EXPECT_EQ(TexAtlas_IsLoaded(), 0);
    EXPECT_EQ(Minimap_IsBlipMode(), 0);
    EXPECT_EQ(Mission_IsActive(), 0);
    EXPECT_EQ(Scenario_IsActive(), 0);
}

TEST_F(WorldSteps, TheMissionRecordGoesWithItsWorld)
{
    const uint32_t liveBefore = g_MemStats.liveBlocks;
    ASSERT_EQ(World_Create(nullptr, &lineup_, "Greenvale", nullptr), 0);
    {
        MountedGame game({{"missions/m1.mqh", Kit_Bytes(KitMission_HeaderText(KitMission_Sample(20, 12)))}});
        ASSERT_TRUE(game.ok());
        ASSERT_EQ(Mission_Load("missions/m1.mqh", &World_Get()->mission), 0);
    }
    ASSERT_TRUE(Mission_IsLoaded(&World_Get()->mission));
    ASSERT_GT(g_MemStats.liveBlocks, liveBefore + 1);
    World_Destroy(nullptr);
    EXPECT_EQ(g_MemStats.liveBlocks, liveBefore);
}

}  // namespace
