// The unit code's calls into the computer player, reached through the hooks
// it registers: hits near home and on a building monarch, build-site events
// and freed slots.
#include <gtest/gtest.h>

#include "ai/ai.h"
#include "support/kit_ai_world.h"
#include "units/ai_hooks.h"
#include "units/orders.h"
#include "units/unit_removal.h"

namespace {

class AIHooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.ok());
        // Seats 1 and 3 share team 1 and seat 2 stands against them, so one setup offers an enemy,
        // an ally, a computer and two people.
        world_.Seat(1, LINEUP_COMPUTER, 1);
        world_.Seat(2, LINEUP_HUMAN, 2);
        world_.Seat(3, LINEUP_HUMAN, 1);
        world_->ready = 1;
        for (int seat = 1; seat <= 3; seat++) {
            g_AIPlayers[seat].homeValid = 1;
            g_AIPlayers[seat].homeX = 1000;
            g_AIPlayers[seat].homeZ = 1000;
        }
        // The Units_Ai calls reach the computer player only through these registered hooks, so
        // every test depends on this step.
        AI_RegisterUnitHooks();
    }
    // The hooks and the mission-orders test are global. They are taken out again so that nothing
    // set here reaches a later test.
    void TearDown() override
    {
        Units_SetAiHooks(nullptr);
        AI_SetMissionOrdersTest(nullptr);
        world_->mission.conditionCount = 0;
    }
    KitAIWorld world_;
};

// A monarch on a build mission (the definition's limit of one lifted).
int Building(int seat, int x, int z)
{
    // This writes to the shared definition. Without it a seat could not hold the several monarchs
    // that one test places.
    Units_GetDef(KitAIWorld::Def("SELMONARCH"))->totalallowed = 0;
    return KitAIWorld::Place("SELMONARCH", seat, x, z, [](Unit &u) {
        u.missionKind = MISSION_BUILD;
        // The goal lies 50 east of the unit, so a monarch that stops is told apart by its goal
        // returning to its own x.
        u.goalX = u.x + 50;
        u.goalZ = u.z;
    });
}

}  // namespace

TEST_F(AIHooks, HitsNearHomeNameTheAttacker)
{
    struct Case {
        const char *name;
        int victimSeat, attackerSeat;
        int x, z;  // the victim
        bool recorded;
    };
    // 1280 squared is the edge: (768, 1024) is exactly 1280 from home.
    const Case cases[] = {
        {"a human seat's unit at 1280", 2, 1, 1000 + 768, 1000 + 1024, true},
        {"a human seat's unit at 1281", 2, 1, 1000 + 1281, 1000, false},
        {"a computer seat's unit at home", 1, 2, 1000, 1000, true},
        {"allied seats", 1, 3, 1000, 1000, false},
        {"the same seat", 2, 2, 1000, 1000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AIPlayer &p = g_AIPlayers[c.victimSeat];
        // Seats 1 and 2 appear in several cases, so the record is emptied first; otherwise an
        // earlier hit could pass for a new one.
        p.attackerSlot = -1;
        p.attackerPlayer = 0;
        p.attackerFresh = 0;
        p.attackerTick = -1;
        const int victim = KitAIWorld::Place("SELSWORD", c.victimSeat, c.x, c.z);
        // The attacker stands far outside 1280, which shows that only the victim's distance from
        // home decides.
        const int attacker = KitAIWorld::Place("SELARCHER", c.attackerSeat, 3000, 3100);
        Units_AiUnitDamaged(victim, attacker);
        EXPECT_EQ(p.attackerSlot, c.recorded ? attacker : -1);
        EXPECT_EQ(p.attackerFresh, c.recorded ? 1 : 0);
        if (c.recorded) {
            EXPECT_EQ(p.attackerPlayer, c.attackerSeat);
            EXPECT_EQ(p.attackerHandle, int32_t(Units_GetHandle(attacker)));
            EXPECT_EQ(p.attackerX, 3000);
            EXPECT_EQ(p.attackerZ, 3100);
        }
        EXPECT_EQ(p.attackerTick, -1) << "the driver's refresh stamps the tick";
    }
    // Slots outside the table and free slots' owners change nothing.
    g_AIPlayers[1].attackerSlot = -1;
    Units_AiUnitDamaged(-1, 0);
    Units_AiUnitDamaged(0, 9000);
    EXPECT_EQ(g_AIPlayers[1].attackerSlot, -1);
    // The last case left this record at -1. The victim stands right at the stored home point, so
    // only homeValid can stop the hit from being recorded.
    g_AIPlayers[2].homeValid = 0;
    const int victim = KitAIWorld::Place("SELSWORD", 2, 1000, 1000);
    Units_AiUnitDamaged(victim, KitAIWorld::Place("SELSWORD", 1, 1010, 1000));
    EXPECT_EQ(g_AIPlayers[2].attackerSlot, -1) << "no home, no attacker";
}

TEST_F(AIHooks, ABuildingComputerMonarchStopsToFight)
{
    const int monarch = Building(1, 4000, 4000);
    const int enemy = KitAIWorld::Place("SELSWORD", 2, 4100, 4000);
    Units_AiUnitDamaged(monarch, enemy);
    EXPECT_EQ(g_AIPlayers[1].monarchHit, 1);
    EXPECT_EQ(KitAIWorld::U(monarch).missionKind, MISSION_NONE);
    // The goal was 4050 while building. A stopped unit has its own position as goal.
    EXPECT_EQ(KitAIWorld::U(monarch).goalX, 4000);
    EXPECT_EQ(g_AIPlayers[1].attackerSlot, -1) << "far from home";

    // In a mission that has seat 1 take part as a computer, a monarch
    // running the mission's orders keeps building.
    MissionState &mission = world_->mission;
    // A condition count above 0 puts the mission's roles in force for the checks that follow.
    mission.conditionCount = 1;
    mission.roles[1] = {1, 1, MISSION_OPPONENT, 0, -1};
    mission.roles[2] = {1, 0, MISSION_OPPONENT, 0, -1};
    // Stands in for the mission script: 1 says that the unit is running the mission's orders, 0
    // further down that it is not. The same monarch is hit both times, so only this answer
    // differs.
    AI_SetMissionOrdersTest([](int) { return 1; });
    const int scripted = Building(1, 4000, 4200);
    Units_AiUnitDamaged(scripted, enemy);
    EXPECT_EQ(KitAIWorld::U(scripted).missionKind, MISSION_BUILD);
    AI_SetMissionOrdersTest([](int) { return 0; });
    Units_AiUnitDamaged(scripted, enemy);
    EXPECT_EQ(KitAIWorld::U(scripted).missionKind, MISSION_NONE);
    // A mission that does not give the seat to the computer.
    mission.roles[1].computer = 0;
    // Earlier hits left this at 1, so it must be cleared before a check that expects no hit.
    g_AIPlayers[1].monarchHit = 0;
    const int played = Building(1, 4000, 4300);
    Units_AiUnitDamaged(played, enemy);
    EXPECT_EQ(g_AIPlayers[1].monarchHit, 0);
    EXPECT_EQ(KitAIWorld::U(played).missionKind, MISSION_BUILD);
    // The role still denies seat 1 to the computer. With the mission left on, it would refuse the
    // hits below by itself and hide what they test.
    mission.conditionCount = 0;

    // A person's monarch, a world not ready, a friend's shot: nothing.
    g_AIPlayers[2].monarchHit = 0;
    const int human = Building(2, 4000, 4400);
    Units_AiUnitDamaged(human, KitAIWorld::Place("SELSWORD", 1, 4050, 4400));
    EXPECT_EQ(g_AIPlayers[2].monarchHit, 0);
    EXPECT_EQ(KitAIWorld::U(human).missionKind, MISSION_BUILD);
    g_AIPlayers[1].monarchHit = 0;
    const int friendly = Building(1, 4000, 4600);
    Units_AiUnitDamaged(friendly, KitAIWorld::Place("SELSWORD", 3, 4050, 4600));
    EXPECT_EQ(g_AIPlayers[1].monarchHit, 0);
    world_->ready = 0;
    // The attacker is now a real enemy and the monarch is still building, so only the ready flag
    // holds the hook back.
    Units_AiUnitDamaged(friendly, enemy);
    EXPECT_EQ(g_AIPlayers[1].monarchHit, 0);
    EXPECT_EQ(KitAIWorld::U(friendly).missionKind, MISSION_BUILD);
}

TEST_F(AIHooks, BuildSiteEventsBlockTheSiteForAnHour)
{
    // The two ticks add up to the time of the event, 700 + 300 = 1000. The site is blocked up to
    // 4599 and free again at 4600.
    world_->skirmishTick = 700;
    world_->missionTick = 300;
    const int builder = Building(1, 500, 600);
    Units_AiBuildSiteEvent(builder);
    // The blocked point is the goal of the build mission, 50 east of the builder, not the place
    // where the builder stands.
    EXPECT_EQ(AI_IsRecentSite(1, 550, 600, 1000 + 3599), 1);
    EXPECT_EQ(AI_IsRecentSite(1, 550, 600, 1000 + 3600), 0);

    struct Case {
        const char *name;
        int seat;
        int mission;
        int ready;
    };
    // Each row breaks one condition and keeps the other two, so a refusal can be traced to that
    // condition.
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
        // siteNext moves on when a site is stored, so an unchanged value shows that nothing was
        // written, not even for another place.
        EXPECT_EQ(g_AIPlayers[c.seat].siteNext, before);
        EXPECT_EQ(AI_IsRecentSite(c.seat, 2050, 2000, 1000), 0);
        world_->ready = 1;
    }
    // Slots below and beyond the table must simply be ignored.
    Units_AiBuildSiteEvent(-1);
    Units_AiBuildSiteEvent(9000);
}

TEST_F(AIHooks, FreedSlotsAreForgotten)
{
    const int target = KitAIWorld::Place("SELSWORD", 2, 100, 100);
    g_AIPlayers[1].waveTargetSlot = target;
    g_AIPlayers[1].waveTargetHandle = int32_t(Units_GetHandle(target));
    g_AIUnitGroup[target] = 3;
    // Freeing a slot must clear both the wave target and the group tag, or a later unit in that
    // slot would inherit them.
    Units_ForgetSlot(target);
    EXPECT_EQ(g_AIPlayers[1].waveTargetSlot, -1);
    EXPECT_EQ(g_AIUnitGroup[target], 0);

    // Without the hooks the unit code calls nothing.
    Units_SetAiHooks(nullptr);
    g_AIPlayers[1].waveTargetSlot = target;
    Units_ForgetSlot(target);
    // The stale target stays, which shows that the clearing above was done through the hooks and
    // not by the unit code itself.
    EXPECT_EQ(g_AIPlayers[1].waveTargetSlot, target);
}
