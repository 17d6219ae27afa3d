// The demo mission from header to victory, loaded through the loading
// sequence and played by the battle tick with the battle screen's end rules
// (the determinism runner's "mission" scenario): placements with headings,
// idents and programs; "Start" sets a trigger that the hero's first order
// walks into; the one "TriggerHit" makes the script create an enemy archer
// under orders; the enemy's end wins the mission by its header's condition.
// The kit's demo units carry no weapons, so the enemies are killed between
// ticks, the same way in both runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "battle/loading.h"
#include "battle/mission.h"
#include "battle/mission_script.h"
#include "battle/world_hash.h"
#include "datakit/mission.h"
#include "datakit/units_demo.h"
#include "determinism/scenarios.h"
#include "support/mount_game.h"
#include "units/unit_api.h"
#include "units/unit_table.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

struct CampaignRun {
    DetChain hashes;  // every 60 ticks
    int victoryTick = -1;
    int defeatTick = -1;
    std::vector<int> created;  // slots the map script created
    bool enemyUnderOrders = false;
    bool payloadStable = false;
    bool conditionLatched = true;  // met at every tick after the victory
};

CampaignRun *g_run;

// The script's "create" reaches the loading sequence's hook; the test sees
// each slot on its way.
void NoteCreated(int slot)
{
    g_run->created.push_back(slot);
    Loading_HookUnitCreated(slot);
}

// Between ticks: the kills, and what the test watches. tick = ticks run.
void BetweenTicks(int tick)
{
    CampaignRun &run = *g_run;
    GameWorld *w = World_Get();
    if (run.created.size() == 1 && tick > 0 && !run.enemyUnderOrders) {
        const int slot = run.created[0];
        const Unit *u = Mission_GetLiveUnit(slot);
        run.enemyUnderOrders = u && u->owner == 2 && Mission_UnitHasOrders(slot) == 1 && u->missionKind == 1 &&
                               u->goalX == 48 && u->goalZ == 48;
    }
    if (tick == 400) {
        // Mid-battle: the payload written, read and written again.
        std::vector<uint8_t> a(Mission_GetStateSize()), b;
        Mission_WriteState(a.data());
        const uint32_t before = WorldHash_Compute();
        run.payloadStable = Mission_ReadState(a.data(), a.size()) == 0;
        b.resize(Mission_GetStateSize());
        Mission_WriteState(b.data());
        run.payloadStable = run.payloadStable && a == b && WorldHash_Compute() == before;
    }
    if (w->battleOver && w->outcome > 0 && run.victoryTick < 0) run.victoryTick = w->endTick;
    if (w->battleOver && w->outcome < 0 && run.defeatTick < 0) run.defeatTick = w->endTick;
    if (run.victoryTick >= 0 && !w->conditionMetNow[0]) run.conditionLatched = false;
    Det_MissionKills(tick);
}

CampaignRun PlayDemoMission()
{
    CampaignRun run;
    g_run = &run;
    KitFileList files;
    KitDemo_AddUnits(files, "");
    KitMission_AddDemo(files);
    MountedGame game(files);
    EXPECT_TRUE(game.ok());
    struct WorldGone {
        ~WorldGone()
        {
            World_Destroy(nullptr);
            World_SetUnitQueries(nullptr);
        }
    } gone;
    Det_RegisterStartupHooks();
    // The mission folder's map through the whole loading sequence: the
    // header's vision rules and colours, the map script, the placements.
    std::string err;
    EXPECT_EQ(Det_StartDemoMission(&err), 0) << err;
    GameWorld *w = World_Get();
    EXPECT_TRUE(w && w->ready);
    if (!w) return run;
    EXPECT_TRUE(Mission_IsLoaded(&w->mission));
    EXPECT_EQ(w->lineup.slots[1].colour, 2) << "player 2's logo";
    EXPECT_EQ(Mission_HasMapScript(), 1);

    int32_t spawned = 0;
    Units_GetTable(&spawned);
    EXPECT_EQ(spawned, 2);
    if (spawned != 2) return run;
    const int hero = 0, guard = 1;
    EXPECT_EQ(Units_GetRecord(hero)->owner, 1);
    EXPECT_NEAR(Units_GetRecord(guard)->heading, 3 * M_PI / 2, 1e-4);
    EXPECT_EQ(Mission_GetNamedUnitSlot(Mission_FindNamedUnit("Guard", 0)), guard);
    EXPECT_EQ(Mission_GetNamedUnitSlot(Mission_FindNamedUnit("hero", 0)), hero);
    EXPECT_EQ(Mission_UnitHasOrders(hero), 1) << "m 8 8";
    EXPECT_EQ(Units_GetRecord(guard)->standingOrder, 0) << "o 0";

    Mission_SetUnitCreatedHook(NoteCreated);
    Det_RunTicks(900, BetweenTicks, &run.hashes);
    BetweenTicks(900);
    EXPECT_EQ(w->mission.conditionCount, 2);
    EXPECT_EQ(w->conditionReported[0], 1);
    EXPECT_EQ(w->conditionReported[1], 0) << "the hero lives";
    EXPECT_EQ(w->outcome, 1);
    EXPECT_STREQ(w->outcomeText, "Victory");
    g_run = nullptr;
    return run;
}

}  // namespace

TEST(MissionCampaign, DemoMissionPlaysToVictoryAlikeTwice)
{
    testing::internal::CaptureStderr();
    CampaignRun first = PlayDemoMission();
    CampaignRun second = PlayDemoMission();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Mission: map script missions/missions/kitmission.qsb"), std::string::npos) << err;
    EXPECT_NE(err.find("Mission condition met: DestroyAllUnits"), std::string::npos) << err;
    ASSERT_EQ(first.created.size(), 1u) << "one TriggerHit, one enemy created";
    EXPECT_EQ(first.created, second.created);
    EXPECT_TRUE(first.enemyUnderOrders) << "setmission m 3 3";
    EXPECT_TRUE(first.payloadStable);
    EXPECT_EQ(first.defeatTick, -1);
    // The last enemy falls before tick 501; the end rules see it that tick.
    EXPECT_EQ(first.victoryTick, 501);
    EXPECT_EQ(first.victoryTick, second.victoryTick);
    EXPECT_TRUE(first.conditionLatched);
    EXPECT_EQ(first.hashes.size(), 15u);
    EXPECT_EQ(first.hashes, second.hashes);
}
