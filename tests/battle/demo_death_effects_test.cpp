// A demo soldier struck down in a fight, through the battle tick: its
// Killed script flashes death magic at the body and puffs smoke from the
// turret, both staying on the body while it topples.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_tick.h"
#include "battle/orders.h"
#include "datakit/effects.h"
#include "datakit/units_demo.h"
#include "datakit/world_demo.h"
#include "support/demo_battle.h"
#include "support/mount_game.h"
#include "units/fx_anim.h"
#include "units/particles.h"
#include "units/spawn.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_queries.h"
#include "units/unit_table.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

// Open ground near seat 1's start on Greenvale.
constexpr int kCellX = 14, kCellZ = 14;

class DemoDeathEffects : public ::testing::Test {
protected:
    void SetUp() override
    {
        Battle_RegisterHooks();
        KitFileList files;
        KitDemo_AddWorld(files, "");
        KitDemo_AddUnits(files, "");
        KitEffects_AddDemo(files);
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        ASSERT_TRUE(DemoBattle_Create("Greenvale", 4242));
    }
    void TearDown() override
    {
        Particles_Clear();
        Orders_SetObserver(nullptr, nullptr);
        World_Destroy(nullptr);
        World_SetUnitQueries(nullptr);
        FxAnim_Shutdown(nullptr);
        game_.reset();
    }

    std::unique_ptr<MountedGame> game_;
};

}  // namespace

TEST_F(DemoDeathEffects, AStruckDownSoldierFlashesDeathMagicAndSmokes)
{
    for (const char *victim : {"SELSWORD", "SELARCHER"}) {
        SCOPED_TRACE(victim);
        Particles_Clear();
        const int v = Units_Spawn(Units_FindDefByName(victim), 1, 0, kCellX * 16 + 8, kCellZ * 16 + 8);
        const int a = Units_Spawn(Units_FindDefByName("SELSWORD"), 2, 1, (kCellX + 3) * 16 + 8, kCellZ * 16 + 8);
        ASSERT_GE(v, 0);
        ASSERT_GE(a, 0);
        Units_GetRecord(v)->hp = 1;  // the first blow kills
        const uint32_t vh = Units_GetRecord(v)->handle, ah = Units_GetRecord(a)->handle;
        Units_SetLocalPlayer(2);
        ASSERT_EQ(Orders_IssueToUnit(ORDER_ATTACK, a, 0, 0, v, 0, 0), 0);
        // The victim's player watches his soldier fall.
        Units_SetLocalPlayer(1);
        int ticks = 0;
        while (ticks < 60 * 60 && Units_GetRecord(v)->handle == vh && Units_GetRecord(v)->state == UNIT_ALIVE) {
            Battle_RunTick();
            ++ticks;
        }
        ASSERT_EQ(Units_GetRecord(v)->handle, vh);
        ASSERT_EQ(Units_GetRecord(v)->state, UNIT_DYING) << "not struck down in " << ticks << " ticks";
        const std::vector<std::string> want = {"deathmagic", "smoke"};
        EXPECT_EQ(DemoBattle_ArtOnSlot(v), want);
        // Both stay on the body while it topples.
        Battle_RunTick();
        Battle_RunTick();
        ASSERT_EQ(Units_GetRecord(v)->state, UNIT_DYING);
        EXPECT_EQ(DemoBattle_ArtOnSlot(v), want);
        // Let the body fall and clear the field for the next case.
        for (int t = 0; t < 60 * 10 && Units_GetRecord(v)->state != UNIT_FREE; ++t) Battle_RunTick();
        ASSERT_EQ(Units_GetRecord(v)->state, UNIT_FREE);
        const int as = Units_FindByHandle(ah);
        if (as >= 0) Units_KillNow(as);
        for (int t = 0; t < 60 * 10 && as >= 0 && Units_GetRecord(as)->state != UNIT_FREE; ++t) Battle_RunTick();
    }
}
