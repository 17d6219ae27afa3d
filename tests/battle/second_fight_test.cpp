// One process fights the same battle three times over: the later fights
// must take the course of the first tick for tick, whether the world was
// wound back to its start by a save, built afresh, or kept with only its
// unit table reset (what the world itself keeps, its features and wind, put
// back by the test). Anything the units leave behind in the world or in the
// units module shows up as a chain parting from the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "battle/battle_tick.h"
#include "battle/world_hash.h"
#include "core/rng.h"
#include "save_fixture.h"
#include "support/sim_hash.h"

namespace {

constexpr int kTicks = 1200;

struct FightRun {
    std::vector<uint32_t> tables;  // the unit and shot tables after every tick
    std::vector<uint32_t> world;   // the world hash after every tick
    int hurt = 0;                  // units dead or wounded at the end
};

FightRun Fight()
{
    FightRun run;
    Rng_SetState(World_Get()->lineup.seed);
    SaveFightTest_Spawn();
    for (int t = 0; t < kTicks; ++t) {
        Battle_RunTick();
        run.tables.push_back(SimHash_Tables());
        run.world.push_back(WorldHash_Compute());
    }
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int i = 0; i < count; ++i) run.hurt += units[i].state != UNIT_ALIVE || units[i].hp < units[i].maxHp;
    return run;
}

}  // namespace

TEST_F(SaveFightTest, ASecondFightTakesTheCourseOfTheFirst)
{
    Build();
    const std::vector<uint8_t> start = Snapshot();
    const FightRun first = Fight();
    ASSERT_EQ(first.tables.size(), size_t(kTicks));
    EXPECT_GT(first.hurt, 4) << "the armies hardly fought";

    // The same world, wound back to its start by a save.
    BattleSave *save = BattleSave_LoadMemory(start.data(), start.size(), err_, sizeof err_);
    ASSERT_NE(save, nullptr) << err_;
    ASSERT_EQ(BattleSave_Apply(save, err_, sizeof err_), 0) << err_;
    BattleSave_Free(save);
    const FightRun wound = Fight();
    EXPECT_EQ(SimHash_FirstDifference(first.tables, wound.tables), -1) << "the wound-back world parts at this tick";
    EXPECT_EQ(SimHash_FirstDifference(first.world, wound.world), -1) << "its world hash parts at this tick";

    // A fresh world.
    World_Destroy(nullptr);
    Build();
    const FightRun fresh = Fight();
    EXPECT_EQ(SimHash_FirstDifference(first.tables, fresh.tables), -1) << "a fresh world parts at this tick";
    EXPECT_EQ(SimHash_FirstDifference(first.world, fresh.world), -1) << "its world hash parts at this tick";

    // The fresh world kept, its unit table reset, its features and wind put
    // back (the seats' sight went with the old units; what they explored
    // stays and changes nothing here).
    World_Destroy(nullptr);
    Build();
    GameWorld *w = World_Get();
    const std::vector<FeatureInstance> standing(w->features, w->features + w->featureCount);
    const WindState wind = w->wind;
    const FightRun before = Fight();
    ASSERT_EQ(before.tables, first.tables);
    ASSERT_EQ(Units_ResetTable(0, 1), 0);
    std::copy(standing.begin(), standing.end(), w->features);
    w->featureCount = int32_t(standing.size());
    Features_BumpGeneration();
    Features_ResetCellMap(w);
    w->skirmishTick = 0;
    w->wind = wind;
    const FightRun again = Fight();
    EXPECT_EQ(SimHash_FirstDifference(first.tables, again.tables), -1) << "the reset table parts at this tick";
}
