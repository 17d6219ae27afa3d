// The unit calls of player orders: owner, build capability, rally points,
// self-destruct and the factory queue.
#include <gtest/gtest.h>

#include "core/rng.h"
#include "units/api_fixture.h"
#include "units/hud_queries.h"
#include "units/player_order_units.h"
#include "units/unit_api.h"
#include "world/mana.h"

namespace {

using PlayerOrderUnitsTest = UnitApiTest;

TEST_F(PlayerOrderUnitsTest, OwnerAndBuildCapability)
{
    const int builder = Spawn("BUILDER", 1, 320, 320);
    const int factory = Spawn("FACTORY", 2, 640, 640);
    const int fighter = Spawn("FIGHTER", 1, 400, 320);
    EXPECT_EQ(Units_GetOwner(builder), 1);
    EXPECT_EQ(Units_GetOwner(factory), 2);
    EXPECT_EQ(Units_GetOwner(-1), 0);
    EXPECT_EQ(Units_GetOwner(9000), 0);
    const int tower = Def("TOWER");
    EXPECT_EQ(Units_CanBuildDef(builder, tower, 0), 1);
    EXPECT_EQ(Units_CanBuildDef(factory, Def("FIGHTER"), 0), 2);
    EXPECT_EQ(Units_CanBuildDef(fighter, tower, 0), 0);
    EXPECT_EQ(Units_CanBuildDef(builder, 999, 0), 0);
    // Checking the list: the kit builder has no canbuild list.
    EXPECT_EQ(Units_CanBuildDef(builder, tower, 1), 0);
    ASSERT_EQ(Units_KillNow(fighter), 1);
    EXPECT_EQ(Units_GetOwner(fighter), 0);
}

TEST_F(PlayerOrderUnitsTest, SelfDestructStartsOrCancels)
{
    Rng_Seed(5);
    const int a = Spawn("FIGHTER", 1, 320, 320);
    const int b = Spawn("FIGHTER", 1, 360, 320);
    const int32_t both[] = {a, b, -1, 9000};
    EXPECT_EQ(Units_ToggleSelfDestruct(both, 4), 2);
    const int c = Def("FIGHTER") >= 0 ? Units_GetDef(Def("FIGHTER"))->selfdestructcountdown : 0;
    for (int s : {a, b}) {
        const int left = U(s).selfDestructCountdown;
        if (c == 0) {
            EXPECT_EQ(left, 1);
        } else {
            EXPECT_GE(left, c * 60);
            EXPECT_LE(left, c * 60 + 28);
            EXPECT_EQ(left % 2, 0);
        }
    }
    // One of the group counts down: cancel it, start none.
    U(a).selfDestructCountdown = 0;
    EXPECT_EQ(Units_ToggleSelfDestruct(both, 2), 1);
    EXPECT_EQ(U(a).selfDestructCountdown, 0);
    EXPECT_EQ(U(b).selfDestructCountdown, 0);
    EXPECT_EQ(Units_ToggleSelfDestruct(nullptr, 2), 0);
}

TEST_F(PlayerOrderUnitsTest, FactoryQueueMergesAndHoldsItsLimits)
{
    const int factory = Spawn("FACTORY", 1, 640, 640);
    const int fighter = Def("FIGHTER"), archer = Def("ARCHER"), tower = Def("TOWER");
    Unit &f = U(factory);
    // An idle, empty factory starts the first copy at once and queues the
    // other four (stored as 3).
    EXPECT_EQ(Units_FactoryEnqueue(factory, fighter, 5, 0), 0);
    const int frame = Units_GetNanoframe(&f);
    ASSERT_GE(frame, 0);
    EXPECT_EQ(U(frame).defIndex, fighter);
    ASSERT_EQ(f.buildQueueCount, 1);
    EXPECT_EQ(f.buildQueueCounts[0], 3);
    EXPECT_EQ(Units_FactoryCountQueued(factory, fighter), 5);
    EXPECT_EQ(Units_FactoryEnqueue(factory, fighter, 20000, 0), 0);  // merges, capped
    ASSERT_EQ(f.buildQueueCount, 1);
    EXPECT_EQ(f.buildQueueCounts[0], 9998);
    EXPECT_EQ(Units_FactoryEnqueue(factory, tower, 1, 0), -1);  // does not move
    EXPECT_EQ(Units_FactoryEnqueue(factory, archer, 0, 0), -1);
    EXPECT_EQ(Units_FactoryEnqueue(factory, archer, 65535, 0), 0);
    EXPECT_EQ(f.buildQueueCounts[1], -1);
    EXPECT_EQ(Units_GetBuildingDef(factory), archer);  // repeats for ever
    EXPECT_EQ(Units_FactoryEnqueue(factory, fighter, 1, 0), -1);  // behind a repeating entry
    // Dequeue all of the repeating def, then part of the other.
    EXPECT_EQ(Units_FactoryDequeue(factory, archer, 1), 0);
    ASSERT_EQ(f.buildQueueCount, 1);
    EXPECT_EQ(Units_FactoryDequeue(factory, fighter, 9000), 0);
    EXPECT_EQ(f.buildQueueCounts[0], 998);
    EXPECT_EQ(Units_GetNanoframe(&f), frame);
    // All of a def takes the copy in progress too.
    EXPECT_EQ(Units_FactoryDequeue(factory, fighter, 65535), 0);
    EXPECT_EQ(f.buildQueueCount, 0);
    EXPECT_EQ(Units_GetNanoframe(&f), -1);
    EXPECT_EQ(U(frame).state, UNIT_FREE);
    EXPECT_EQ(Units_FactoryDequeue(factory, fighter, 1), -1);
    EXPECT_EQ(Units_FactoryCancel(factory), -1);  // no nanoframe in progress
    // 32 distinct entries at most (the first copy is not an entry).
    ASSERT_EQ(Units_FactoryEnqueue(factory, archer, 1, 0), 0);
    ASSERT_GE(Units_GetNanoframe(&f), 0);
    EXPECT_EQ(f.buildQueueCount, 0);
    for (int i = 0; i < 32; i++) ASSERT_EQ(Units_FactoryEnqueue(factory, i % 2 ? archer : fighter, 1, 0), 0) << i;
    EXPECT_EQ(Units_FactoryEnqueue(factory, archer, 1, 0), 0);  // merges into the last
    EXPECT_EQ(Units_FactoryEnqueue(factory, fighter, 1, 0), -1);
    // Cancelling the copy in progress starts the head.
    EXPECT_EQ(Units_FactoryCancel(factory), 0);
    ASSERT_GE(Units_GetNanoframe(&f), 0);
    EXPECT_EQ(U(Units_GetNanoframe(&f)).defIndex, fighter);
    EXPECT_EQ(f.buildQueueCount, 31);

    // A rally point: the factory's waypoints go.
    f.orderCount = 3;
    Units_SetRally(factory, 100, 200);
    EXPECT_EQ(f.rallyKind, 1);
    EXPECT_EQ(f.rallyX, 100);
    EXPECT_EQ(f.orderCount, 0);
}

TEST_F(PlayerOrderUnitsTest, CancelRefundsTheNanoframeInProportion)
{
    Mana_Init(world()->manaPools);
    world()->manaPools[0].storage = 100000;
    const int factory = Spawn("FACTORY", 1, 640, 640);
    const int frame = Spawn("FIGHTER", 1, 700, 640);
    U(frame).underConstruction = 1;
    U(frame).hp = U(frame).maxHp / 2;
    U(factory).buildTargetSlot = int16_t(frame);
    const int cost = Units_GetDef(Def("FIGHTER"))->buildcost;
    EXPECT_EQ(Units_FactoryCancel(factory), 0);
    EXPECT_NEAR(Mana_Get(world()->manaPools, 1), cost / 2, 1);
    EXPECT_EQ(U(factory).buildTargetSlot, -1);
    EXPECT_EQ(Units_GetOwner(frame), 0);
}

}  // namespace
