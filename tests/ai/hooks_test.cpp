// The unit code's calls into the computer player, reached through the hooks
// it registers: hits near home and on a building monarch, build-site events
// and freed slots.
#include <gtest/gtest.h>

#include "ai/ai.h"
#include "support/kit_ai_world.h"
#include "units/ai_hooks.h"
#include "units/unit_missions.h"
#include "units/unit_removal.h"

namespace {

class AIHooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.ok());
        world_.Seat(1, LINEUP_COMPUTER, 1);
        world_.Seat(2, LINEUP_HUMAN, 2);
        world_.Seat(3, LINEUP_HUMAN, 1);
        world_->ready = 1;
        for (int seat = 1; seat <= 3; seat++) {
            g_AIPlayers[seat].homeValid = 1;
            g_AIPlayers[seat].homeX = 1000;
            g_AIPlayers[seat].homeZ = 1000;
        }
        AI_RegisterUnitHooks();
    }
    void TearDown() override
    {
        Units_SetAiHooks(nullptr);
    }
    KitAIWorld world_;
};

// A monarch on a build mission (the definition's limit of one lifted).
int Building(int seat, int x, int z)
{
    Units_GetDef(KitAIWorld::Def("SELMONARCH"))->totalallowed = 0;
    return KitAIWorld::Place("SELMONARCH", seat, x, z, [](Unit &u) {
        u.missionKind = MISSION_BUILD;
        u.goalX = u.x + 50;
        u.goalZ = u.z;
    });
}

}  // namespace

TEST_F(AIHooks, BuildSiteEventsBlockTheSiteForAnHour)
{
    world_->skirmishTick = 700;
    world_->missionTick = 300;
    const int builder = Building(1, 500, 600);
    Units_AiBuildSiteEvent(builder);
    EXPECT_EQ(AI_IsRecentSite(1, 550, 600, 1000 + 3599), 1);
    EXPECT_EQ(AI_IsRecentSite(1, 550, 600, 1000 + 3600), 0);

    struct Case {
        const char *name;
        int seat;
        int mission;
        int ready;
    };
    const Case refused[] = {
        {"a person's builder", 2, MISSION_BUILD, 1},
        {"not on a build mission", 1, MISSION_MOVE, 1},
        {"the world not ready", 1, MISSION_BUILD, 0},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        const int slot = Building(c.seat, 2000, 2000);
        KitAIWorld::U(slot).missionKind = int16_t(c.mission);
        world_->ready = c.ready;
        const int before = g_AIPlayers[c.seat].siteNext;
        Units_AiBuildSiteEvent(slot);
        EXPECT_EQ(g_AIPlayers[c.seat].siteNext, before);
        EXPECT_EQ(AI_IsRecentSite(c.seat, 2050, 2000, 1000), 0);
        world_->ready = 1;
    }
    Units_AiBuildSiteEvent(-1);
    Units_AiBuildSiteEvent(9000);
}

TEST_F(AIHooks, FreedSlotsAreForgotten)
{
    const int target = KitAIWorld::Place("SELSWORD", 2, 100, 100);
    g_AIPlayers[1].waveTargetSlot = target;
    g_AIPlayers[1].waveTargetHandle = int32_t(Units_GetHandle(target));
    g_AIUnitGroup[target] = 3;
    Units_ForgetSlot(target);
    EXPECT_EQ(g_AIPlayers[1].waveTargetSlot, -1);
    EXPECT_EQ(g_AIUnitGroup[target], 0);

    // Without the hooks the unit code calls nothing.
    Units_SetAiHooks(nullptr);
    g_AIPlayers[1].waveTargetSlot = target;
    Units_ForgetSlot(target);
    EXPECT_EQ(g_AIPlayers[1].waveTargetSlot, target);
}
