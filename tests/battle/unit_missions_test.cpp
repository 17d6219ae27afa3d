// One scripted battle of kit units on orders, flight, transport and raise
// missions, run twice with the same world hash every 60 ticks: queued
// orders pop, a flier makes attack runs and lands when idle, a transport
// loads three units and sets them down last loaded first on their hashed
// spots, and a resurrector raises a corpse in 180 ticks.
#include "units/missions_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "battle/world_hash.h"
#include "core/rng.h"
#include "units/flight.h"
#include "units/orders.h"
#include "units/raise.h"
#include "units/tick_engines.h"
#include "units/transport.h"

namespace {

struct Scenario {
    int fighter, runner, enemy, hauler, raiser;
    int cargo[3];
    // What happened, for the checks.
    std::vector<int> hashes;
    std::vector<std::pair<int, int>> fighterArrivals;  // tick, goal x
    int takeoffTick = -1, landTick = -1, passes = 0;
    std::vector<int> dropped, dropTicks;
    std::vector<std::pair<int, int>> setDown;  // where each landed
    std::vector<std::pair<int, int>> expectedSpots;
    int loadedTick = -1;
    int raiseTicks = 0, raiseEndTick = -1;
};

class UnitMissions : public MissionTestBase {
protected:
    int64_t DistSq(const Unit &u, int x, int z)
    {
        return (int64_t(u.x) - x) * (int64_t(u.x) - x) + (int64_t(u.z) - z) * (int64_t(u.z) - z);
    }

    // The unit step of this scenario: queue, flight and air attacks,
    // pickups, unloading and raising; everything else walks straight.
    void StepUnits(Scenario &sc, int tick)
    {
        int32_t count = 0;
        Unit *units = Units_GetTable(&count);
        for (int s = 0; s < count; s++) {
            Unit &u = units[s];
            const UnitDef *d = Units_GetDef(u.defIndex);
            if (u.state != UNIT_ALIVE || !d) continue;
            Units_PopQueuedOrders(&u, s);
            int has = 0;
            int32_t gx = u.goalX, gz = u.goalZ;
            if (d->canfly) {
                const uint8_t wasAirborne = u.airborne, wasState = u.attackRunState;
                Units_BeginFlight(&u, d, world());
                if (!wasAirborne && u.airborne && s == sc.runner) sc.takeoffTick = tick;
                const Unit *t = Units_GetRecord(u.targetSlot);
                if (u.missionKind == MISSION_ATTACK && (!t || t->state != UNIT_ALIVE)) u.missionKind = MISSION_NONE;
                if (u.missionKind == MISSION_ATTACK && u.airborne) {
                    int in = 0;
                    Units_SteerAttackRun(&u, s, d, u.targetSlot, t->x, t->z, &has, &gx, &gz, &in);
                    if (u.attackRunState == AIR_RUN_PASS && wasState != AIR_RUN_PASS) sc.passes++;
                } else {
                    u.attackRunState = 0;
                    if (u.missionKind == MISSION_MOVE) {
                        has = 1;
                        if (DistSq(u, u.goalX, u.goalZ) <= 64) u.missionKind = MISSION_NONE;
                    }
                }
                Units_SteerAir(&u, s, d, &has, &gx, &gz);
                if (wasAirborne && !u.airborne && s == sc.runner) sc.landTick = tick;
                if (u.airborne && has == 1) MissionTest_MoveToward(u, d, gx, gz);
                else MissionTest_MoveToward(u, d, u.x, u.z);
                continue;
            }
            switch (u.missionKind) {
            case MISSION_MOVE:
                MissionTest_MoveToward(u, d, u.goalX, u.goalZ);
                if (u.x == u.goalX && u.z == u.goalZ) {
                    u.missionKind = MISSION_NONE;
                    if (s == sc.fighter) sc.fighterArrivals.push_back({tick, u.goalX});
                }
                break;
            case MISSION_SEEK_TRANSPORT: {
                const Unit *t = Units_GetRecord(u.targetSlot);
                // Walks until the transport's beam reaches it, then waits there.
                if (t && DistSq(u, t->x, t->z) > 90 * 90) MissionTest_MoveToward(u, d, t->x, t->z);
                else MissionTest_MoveToward(u, d, u.x, u.z);
                break;
            }
            case MISSION_LOAD: {
                int x = 0, z = 0;
                if (Transport_StepLoad(&u, s, d, &x, &z)) MissionTest_MoveToward(u, d, x, z);
                else MissionTest_MoveToward(u, d, u.x, u.z);
                break;
            }
            case MISSION_UNLOAD: {
                int x = 0, z = 0;
                const int before = u.cargoCount;
                if (Units_StepUnload(&u, s, d, &x, &z)) MissionTest_MoveToward(u, d, x, z);
                else MissionTest_MoveToward(u, d, u.x, u.z);
                if (u.cargoCount < before)
                    for (int c : sc.cargo)
                        if (units[c].state == UNIT_ALIVE &&
                            std::find(sc.dropped.begin(), sc.dropped.end(), c) == sc.dropped.end()) {
                            sc.dropped.push_back(c);
                            sc.dropTicks.push_back(tick);
                            sc.setDown.push_back({units[c].goalX, units[c].goalZ});
                            int r = 0, k = 0;
                            Transport_SetDownSpot(units[c].handle, u.handle, u.cargoCount, 1, &r, &k);
                            const int dirs[16][2] = {{1024, 0},   {946, 392},   {724, 724},   {392, 946},
                                                     {0, 1024},   {-392, 946},  {-724, 724},  {-946, 392},
                                                     {-1024, 0},  {-946, -392}, {-724, -724}, {-392, -946},
                                                     {0, -1024},  {392, -946},  {724, -724},  {946, -392}};
                            sc.expectedSpots.push_back(
                                {u.goalX + r * dirs[k][0] / 1024, u.goalZ + r * dirs[k][1] / 1024});
                        }
                break;
            }
            case MISSION_RAISE:
                if (DistSq(u, u.goalX, u.goalZ) > 48 * 48) {
                    MissionTest_MoveToward(u, d, u.goalX, u.goalZ);
                } else {
                    MissionTest_MoveToward(u, d, u.x, u.z);
                    sc.raiseTicks++;
                    if (Units_RaiseFromCorpse(&u, d)) sc.raiseEndTick = tick;
                }
                break;
            default: MissionTest_MoveToward(u, d, u.x, u.z); break;
            }
        }
    }

    Scenario Run()
    {
        Units_Reset();
        Rng_Seed(20261214);
        Scenario sc{};
        sc.fighter = Spawn("FIGHTER", 1, 100, 600);
        sc.runner = Spawn("RUNNER", 1, 300, 300);
        sc.enemy = Spawn("FIGHTER", 2, 700, 500);
        sc.hauler = Spawn("HAULER", 1, 600, 150);
        for (int i = 0; i < 3; i++) sc.cargo[i] = Spawn("TROOPER", 1, 520 + 60 * i, 260);
        sc.raiser = Spawn("RAISER", 1, 200, 200);
        PlaceFeature("TROOPER_dead", 240, 200);

        UnitOrder a{}, b{};
        a.type = b.type = ORDER_MOVE;
        a.x = 300;
        a.z = 600;
        b.x = 300;
        b.z = 800;
        EXPECT_EQ(Units_QueueOrder(sc.fighter, &a, QUEUE_REPLACE), 1);
        EXPECT_EQ(Units_QueueOrder(sc.fighter, &b, QUEUE_APPEND), 1);
        EXPECT_EQ(Units_OrderAttack(sc.runner, sc.enemy), 1);
        const int32_t pick[3] = {sc.cargo[0], sc.cargo[1], sc.cargo[2]};
        EXPECT_EQ(Units_OrderLoadUnits(sc.hauler, pick, 3, 0), 3);
        EXPECT_EQ(Units_OrderResurrect(sc.raiser, 240, 200), 1);

        for (int tick = 1; tick <= 1500; tick++) {
            Units_TickEngines();
            StepUnits(sc, tick);
            if (tick == 700) Units_OrderStop(sc.runner);
            if (sc.loadedTick < 0 && Units_GetRecord(sc.hauler)->cargoCount == 3) {
                sc.loadedTick = tick;
                EXPECT_EQ(Units_OrderUnload(sc.hauler, 800, 700), 1);
            }
            if (tick % 60 == 0) sc.hashes.push_back(int(WorldHash_Compute()));
        }
        return sc;
    }
};

TEST_F(UnitMissions, ScriptedBattleOfOrdersFlightTransportAndRaising)
{
    const Scenario second = Run();
    // The first run again in a fresh world and unit table.
    TearDown();
    SetUp();
    const Scenario first = Run();
    ASSERT_EQ(first.hashes.size(), 25u);
    EXPECT_EQ(first.hashes, second.hashes);

    // The queued move popped once the first arrived.
    ASSERT_EQ(first.fighterArrivals.size(), 2u);
    EXPECT_EQ(first.fighterArrivals[0].second, 300);
    EXPECT_EQ(first.fighterArrivals[1].second, 300);
    EXPECT_EQ(U(first.fighter).z, 800);

    // The flier took off at once, made runs, and landed once stopped.
    EXPECT_EQ(first.takeoffTick, 1);
    EXPECT_GE(first.passes, 2);
    EXPECT_GT(first.landTick, 700);
    EXPECT_EQ(U(first.runner).airborne, 0);

    // Loaded three, set them down last loaded first on their hashed spots.
    EXPECT_GT(first.loadedTick, 0);
    EXPECT_EQ(first.dropped, (std::vector<int>{first.cargo[2], first.cargo[1], first.cargo[0]}));
    EXPECT_EQ(first.setDown, first.expectedSpots);
    ASSERT_EQ(first.dropTicks.size(), 3u);
    EXPECT_GE(first.dropTicks[1] - first.dropTicks[0], 34);

    // The corpse rose in 180 ticks of raising.
    EXPECT_EQ(first.raiseTicks, 180);
    EXPECT_EQ(first.raiseEndTick, 180);
}

}  // namespace
