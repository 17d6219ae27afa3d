// The demo mission from header to victory, loaded through the loading
// sequence: placements with headings, idents
// and programs; "Start" sets a trigger that the hero's first order walks
// into; the script answers with an enemy archer under orders; the enemy's
// end wins the mission by its header's condition. The unit tick is not
// built yet, so the test moves units towards their goals and kills the
// enemy itself, the same way in two runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "battle/loading.h"
#include "battle/mission.h"
#include "battle/mission_script.h"
#include "datakit/mission.h"
#include "datakit/units_demo.h"
#include "world/world.h"
#include "support/mount_game.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"

namespace {

struct CampaignRun {
    std::vector<uint32_t> hashes;  // every 60 ticks
    int victoryTick = -1;
    int defeatTick = -1;
    int createdEnemy = -1;
    bool enemyUnderOrders = false;
    bool payloadStable = false;
};

uint32_t Fnv(uint32_t h, uint32_t v)
{
    for (int i = 0; i < 4; ++i) h = (h ^ uint8_t(v >> (8 * i))) * 16777619u;
    return h;
}

// The moving part of the unit tick, as little as the mission needs.
void MoveUnits()
{
    int32_t count = 0;
    Unit *t = Units_GetTable(&count);
    for (int32_t i = 0; i < count; ++i) {
        Unit &u = t[i];
        if (u.state != UNIT_ALIVE || u.missionKind != 1) continue;
        auto step = [](int32_t &at, int32_t goal) { at += goal > at ? std::min(4, goal - at) : -std::min(4, at - goal); };
        step(u.x, u.goalX);
        step(u.z, u.goalZ);
        if (u.x == u.goalX && u.z == u.goalZ) u.missionKind = 0;
    }
}

// The battle frame's end rule over the unit table.
void EvaluateConditions(GameWorld *w, int tick, CampaignRun &run)
{
    int32_t count = 0;
    Unit *t = Units_GetTable(&count);
    std::vector<MissionUnitView> views(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const UnitDef *d = t[i].handle ? Units_GetDef(t[i].defIndex) : nullptr;
        MissionUnitView &v = views[size_t(i)];
        if (d) std::strncpy(v.typeName, d->unitname, sizeof v.typeName - 1);
        v.owner = t[i].owner;
        v.x = t[i].x / 16;
        v.z = t[i].z / 16;
        v.alive = t[i].state == UNIT_ALIVE || t[i].state == UNIT_CARRIED;
        v.carried = t[i].state == UNIT_CARRIED;
        v.mobile = d && d->maxvelocity > 0;
        v.commander = d && d->commander;
    }
    const MissionState &m = w->mission;
    uint8_t met[MISSION_MAX_CONDITIONS] = {};
    for (int i = 0; i < m.conditionCount && i < MISSION_MAX_CONDITIONS; ++i) {
        if (Mission_EvalCondition(&m.conditions[i], views.data(), count, 1, tick / 60)) w->conditionMetNow[i] = 1;
        else if (!Mission_ConditionLatches(m.conditions[i].kind)) w->conditionMetNow[i] = 0;
        met[i] = w->conditionMetNow[i];
    }
    if (run.victoryTick < 0 && Mission_CheckOutcome(&m, met, 0)) run.victoryTick = tick;
    if (run.defeatTick < 0 && Mission_CheckOutcome(&m, met, 1)) run.defeatTick = tick;
}

uint32_t WorldHash()
{
    uint32_t h = 2166136261u;
    int32_t count = 0;
    Unit *t = Units_GetTable(&count);
    for (int32_t i = 0; i < count; ++i) {
        h = Fnv(h, t[i].handle);
        h = Fnv(h, uint32_t(t[i].x));
        h = Fnv(h, uint32_t(t[i].z));
        h = Fnv(h, t[i].state);
    }
    return Mission_HashState(h);
}

CampaignRun PlayDemoMission()
{
    CampaignRun run;
    KitFileList files;
    KitDemo_AddUnits(files, "");
    KitMission_AddDemo(files);
    MountedGame game(files);
    EXPECT_TRUE(game.ok());
    // The mission folder's map through the whole loading sequence: the
    // header's vision rules and colours, the map script, the placements.
    struct WorldGone {
        ~WorldGone() { World_Destroy(nullptr); }
    } gone;
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    for (LineupSlot &slot : lineup.slots) slot.kind = LINEUP_EMPTY;
    lineup.slots[0].kind = LINEUP_HUMAN;
    lineup.slots[1].kind = LINEUP_COMPUTER;
    lineup.unitLimit = 200;
    EXPECT_EQ(World_Create(nullptr, &lineup, "kitmission", ""), 0);
    Loading_ResetState();
    Loading_RunAll(nullptr);
    GameWorld *w = World_Get();
    EXPECT_TRUE(w && w->ready);
    if (!w) return run;
    EXPECT_TRUE(Mission_IsLoaded(&w->mission));
    EXPECT_EQ(w->lineup.slots[1].colour, 2) << "player 2's logo";
    EXPECT_EQ(Mission_HasMapScript(), 1);

    std::vector<int> placed;
    int32_t spawned = 0;
    Units_GetTable(&spawned);
    for (int slot = 0; slot < spawned; ++slot) placed.push_back(slot);
    EXPECT_EQ(placed.size(), 2u);
    if (placed.size() != 2) return run;
    const int hero = placed[0], guard = placed[1];
    EXPECT_GE(hero, 0);
    EXPECT_GE(guard, 0);
    if (hero < 0 || guard < 0) return run;
    EXPECT_EQ(Units_GetRecord(hero)->owner, 1);
    EXPECT_NEAR(Units_GetRecord(guard)->heading, 3 * M_PI / 2, 1e-4);
    EXPECT_EQ(Mission_GetNamedUnitSlot(Mission_FindNamedUnit("Guard", 0)), guard);
    EXPECT_EQ(Mission_GetNamedUnitSlot(Mission_FindNamedUnit("hero", 0)), hero);
    EXPECT_EQ(Mission_UnitHasOrders(hero), 1) << "m 8 8";
    EXPECT_EQ(Units_GetRecord(guard)->standingOrder, 0) << "o 0";

    for (int tick = 1; tick <= 900 && run.victoryTick < 0; ++tick) {
        Mission_Tick();
        MoveUnits();
        EvaluateConditions(w, tick, run);
        if (run.createdEnemy < 0) {
            for (int slot = 0; slot < UNIT_MAX; ++slot) {
                const Unit *u = Mission_GetLiveUnit(slot);
                if (u && slot != guard && u->owner == 2) {
                    run.createdEnemy = slot;
                    run.enemyUnderOrders = Mission_UnitHasOrders(slot) == 1 && u->missionKind == 1 && u->goalX == 48;
                }
            }
        }
        if (tick == 400) {
            // Mid-battle: the payload written, read and written again.
            std::vector<uint8_t> a(Mission_GetStateSize()), b;
            Mission_WriteState(a.data());
            const uint32_t before = WorldHash();
            run.payloadStable = Mission_ReadState(a.data(), a.size()) == 0;
            b.resize(Mission_GetStateSize());
            Mission_WriteState(b.data());
            run.payloadStable = run.payloadStable && a == b && WorldHash() == before;
        }
        if (tick == 450) Units_DebugKillHandle(guard);
        if (tick == 600 && run.createdEnemy >= 0) Units_DebugKillHandle(run.createdEnemy);
        if (tick % 60 == 0) run.hashes.push_back(WorldHash());
    }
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
    ASSERT_GE(first.createdEnemy, 0) << "the trigger made the script create an enemy";
    EXPECT_TRUE(first.enemyUnderOrders) << "setmission m 3 3";
    EXPECT_TRUE(first.payloadStable);
    EXPECT_EQ(first.defeatTick, -1);
    EXPECT_GT(first.victoryTick, 600);
    EXPECT_EQ(first.victoryTick, second.victoryTick);
    EXPECT_EQ(first.createdEnemy, second.createdEnemy);
    EXPECT_GE(first.hashes.size(), 10u);
    EXPECT_EQ(first.hashes, second.hashes);
}
