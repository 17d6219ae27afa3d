// A whole battle saved and taken up again: the kit map with features, wind
// and a scenario of rules only, loaded by the loading sequence, runs with two
// seats; trees are set burning, three shots with no shooter fired and seat
// orders queued for later; at tick 600 it is saved to a file and to a
// snapshot, each is loaded into a fresh world and applied, and every 60th
// of the next 600 ticks gives the hash the uninterrupted battle gave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle_save.h"
#include "battle/battle_tick.h"
#include "battle/orders.h"
#include "battle/world_hash.h"
#include "core/mem.h"
#include "save_fixture.h"
#include "support/tempdir.h"

namespace {

constexpr int kSaveTick = 600, kMoreTicks = 600;

// Runs ticks up to the world's battle tick `until`; the hash after every
// 60th tick.
std::vector<uint32_t> RunTo(int until)
{
    std::vector<uint32_t> chain;
    while (World_Get()->skirmishTick < until) {
        Battle_RunTick();
        if (World_Get()->skirmishTick % 60 == 0) chain.push_back(WorldHash_Compute());
    }
    return chain;
}

void StirAtTick300()
{
    GameWorld *w = World_Get();
    for (int i : {0, 1, 6}) Features_Ignite(w, i);
    ASSERT_EQ(SaveTest_FireShots(), 3);
    Features_StartDying(w, 11);
    Order o{};
    o.seat = 1;
    o.tick = 700;
    o.kind = ORDER_SHARE_VISION;
    o.argument = 256 | 2;
    ASSERT_EQ(Orders_QueueRemote(&o), 0);
    o.seat = 2;
    o.kind = ORDER_MANA_GIFT;
    o.argument = 1;
    o.x = 50 << 16;
    ASSERT_EQ(Orders_QueueRemote(&o), 0);
    o.seat = 2;
    o.kind = ORDER_ALLIANCE;
    o.argument = 256 | 1;
    o.tick = 900;
    ASSERT_EQ(Orders_QueueRemote(&o), 0);
}

}  // namespace

TEST_F(SaveTest, SavedAtTick600TheBattleGoesOnAsIfUninterrupted)
{
    Build();
    // The map's features and wind are up, and no unit is.
    ASSERT_GT(World_Get()->featureCount, 12);
    EXPECT_EQ(World_Get()->wind.minSpeed, 200);
    int32_t units = -1;
    Units_GetTable(&units);
    EXPECT_EQ(units, 0);
    RunTo(300);
    StirAtTick300();
    RunTo(kSaveTick);
    TempDir dir;
    const std::string path = dir.path() + "/tick600.qvsave";
    char err[256];
    ASSERT_EQ(BattleSave_SaveFile(path.c_str(), err, sizeof err), 0) << err;
    size_t length = 0;
    uint8_t *bytes = BattleSave_SaveMemory(&length, err, sizeof err);
    ASSERT_NE(bytes, nullptr) << err;
    const std::vector<uint8_t> snapshot(bytes, bytes + length);
    Mem_Free(bytes);
    int inFlight = 0;
    for (int i = 0; i < Projectiles_GetTable()->count; ++i) inFlight += Projectiles_GetTable()->slots[i].inUse;
    EXPECT_EQ(inFlight, 3);
    const std::vector<uint32_t> uninterrupted = RunTo(kSaveTick + kMoreTicks);
    ASSERT_EQ(uninterrupted.size(), size_t(kMoreTicks / 60));
    // The battle did change on the way.
    GameWorld *w = World_Get();
    EXPECT_EQ(w->shareVision[1][2], 1);
    EXPECT_EQ(w->alliance[2][1], 1);

    for (const char *from : {"file", "snapshot"}) {
        SCOPED_TRACE(from);
        World_Destroy(nullptr);
        BattleSave *save = std::string(from) == "file" ? BattleSave_LoadFile(path.c_str(), err, sizeof err)
                                                       : BattleSave_LoadMemory(snapshot.data(), snapshot.size(), err,
                                                                               sizeof err);
        ASSERT_NE(save, nullptr) << err;
        const BattleSaveSummary summary = *BattleSave_GetSetup(save);
        EXPECT_EQ(summary.tick, uint32_t(kSaveTick));
        // The fresh world comes through the loading sequence with the
        // restoring flag: nothing spawned, the scenario loaded, not started.
        ASSERT_EQ(SaveTest_BuildWorld(summary.setup, summary.terrainWorldName, true), 0);
        const int rc = BattleSave_Apply(save, err, sizeof err);
        BattleSave_Free(save);
        ASSERT_EQ(rc, 0) << err;
        EXPECT_EQ(WorldHash_Compute(), summary.worldHash);
        EXPECT_EQ(World_Get()->skirmishTick, kSaveTick);
        EXPECT_EQ(RunTo(kSaveTick + kMoreTicks), uninterrupted);
    }
    // The shots landed on the way.
    EXPECT_EQ(Projectiles_Get(0), nullptr);
}
