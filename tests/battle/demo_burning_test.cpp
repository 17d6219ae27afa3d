// A demo building that has lost half its health burns, through the battle
// tick: its script puts small flames and smoke on it below half its health,
// and a larger flame below a quarter; a building in good repair shows none.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_tick.h"
#include "battle/orders.h"
#include "datakit/demo.h"
#include "support/demo_battle.h"
#include "support/mount_game.h"
#include "support/tempdir.h"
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

class DemoBurning : public ::testing::Test {
protected:
    void SetUp() override
    {
        Battle_RegisterHooks();
        KitFileList files;
        std::string err;
        ASSERT_EQ(KitDemo_Files(files, scratch_.path(), &err), 0) << err;
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        ASSERT_TRUE(DemoBattle_Create("Greenvale", 4242));
    }
    void TearDown() override
    {
        Particles_Clear();
        World_Destroy(nullptr);
        World_SetUnitQueries(nullptr);
        FxAnim_Shutdown(nullptr);
        game_.reset();
    }

    TempDir scratch_;
    std::unique_ptr<MountedGame> game_;
};

// "file/sequence" of the particles on the unit slot, each once, sorted.
std::vector<std::string> ArtOnSlot(int slot)
{
    std::vector<std::string> art = DemoBattle_ArtOnSlot(slot, true);
    art.erase(std::unique(art.begin(), art.end()), art.end());
    return art;
}

}  // namespace

TEST_F(DemoBurning, ABuildingBelowHalfItsHealthBurns)
{
    const std::vector<std::string> none, burning = {"flames/flamea", "smoke/Smoke01"},
                                         ablaze = {"flames/flamea", "flames/flameb", "smoke/Smoke01"};
    const struct {
        const char *building;
        int percent;
        const std::vector<std::string> &art;
    } cases[] = {
        {"SELBARRACKS", 100, none}, {"SELBARRACKS", 51, none},  {"SELBARRACKS", 49, burning},
        {"SELBARRACKS", 20, ablaze}, {"VRNBARRACKS", 40, burning}, {"SELWELL", 60, none},
        {"SELWELL", 30, burning},    {"IXTWELL", 10, ablaze},
    };
    Units_SetLocalPlayer(1);
    int cell = 8;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.building) + " at " + std::to_string(c.percent) + " %");
        Particles_Clear();
        const int def = Units_FindDefByName(c.building);
        ASSERT_GE(def, 0);
        const int b = Units_Spawn(def, 1, 0, cell * 16 + 8, 40 * 16 + 8);
        ASSERT_GE(b, 0);
        cell += 6;
        Unit *u = Units_GetRecord(b);
        ASSERT_EQ(u->underConstruction, 0);
        u->hp = u->maxHp * c.percent / 100;
        // Two seconds: the building's script rests a tenth of a second at a time.
        for (int t = 0; t < 120; ++t) Battle_RunTick();
        EXPECT_EQ(ArtOnSlot(b), c.art);
        Units_KillNow(b);
        for (int t = 0; t < 60 * 10 && Units_GetRecord(b)->state != UNIT_FREE; ++t) Battle_RunTick();
    }
}
