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
    int popTick = -1;
    std::pair<int, int> poppedAt;  // where the fighter was when its queued move started
    int takeoffTick = -1, landTick = -1, passes = 0;
    std::vector<int> dropped, dropTicks;
    std::vector<std::pair<int, int>> setDown;  // where each landed
    std::vector<std::pair<int, int>> expectedSpots;
    int loadedTick = -1;
    int raiseTicks = 0, raiseEndTick = -1;
};

class UnitMissions : public MissionTestBase {
protected:
    // What the tick did, read from the table after it.
    void Observe(Scenario &sc, int tick, const Unit &runnerBefore, int cargoBefore)
    {
        int32_t count = 0;
        Unit *units = Units_GetTable(&count);
        const Unit &r = units[sc.runner];
        if (!runnerBefore.airborne && r.airborne && sc.takeoffTick < 0) sc.takeoffTick = tick;
        if (runnerBefore.airborne && !r.airborne) sc.landTick = tick;
        if (r.attackRunState == AIR_RUN_PASS && runnerBefore.attackRunState != AIR_RUN_PASS) sc.passes++;
        const Unit &f = units[sc.fighter];
        if (sc.popTick < 0 && f.orderCount == 0) {
            sc.popTick = tick;
            sc.poppedAt = {f.x, f.z};
        }
        const Unit &h = units[sc.hauler];
        if (h.cargoCount < cargoBefore)
            for (int c : sc.cargo)
                if (units[c].state == UNIT_ALIVE &&
                    std::find(sc.dropped.begin(), sc.dropped.end(), c) == sc.dropped.end()) {
                    sc.dropped.push_back(c);
                    sc.dropTicks.push_back(tick);
                    sc.setDown.push_back({units[c].goalX, units[c].goalZ});
                    int radius = 0, k = 0;
                    Transport_SetDownSpot(units[c].handle, h.handle, h.cargoCount, units[c].footprintW, &radius, &k);
                    static const int dirs[16][2] = {{1024, 0},   {946, 392},   {724, 724},   {392, 946},
                                                    {0, 1024},   {-392, 946},  {-724, 724},  {-946, 392},
                                                    {-1024, 0},  {-946, -392}, {-724, -724}, {-392, -946},
                                                    {0, -1024},  {392, -946},  {724, -724},  {946, -392}};
                    sc.expectedSpots.push_back({h.goalX + radius * dirs[k][0] / 1024, h.goalZ + radius * dirs[k][1] / 1024});
                }
        const Unit &w = units[sc.raiser];
        if (w.raiseProgress != 0) sc.raiseTicks++;
        if (sc.raiseEndTick < 0 && w.missionKind != MISSION_RAISE && w.featureTarget == -1 && sc.raiseTicks > 0) {
            sc.raiseTicks++;  // the last tick clears the progress
            sc.raiseEndTick = tick;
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
        a.type = b.type = UNIT_ORDER_MOVE;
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

        for (int tick = 1; tick <= 2400; tick++) {
            const Unit runnerBefore = *Units_GetRecord(sc.runner);
            const int cargoBefore = Units_GetRecord(sc.hauler)->cargoCount;
            Units_TickEngines();
            Observe(sc, tick, runnerBefore, cargoBefore);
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
    ASSERT_EQ(first.hashes.size(), 40u);
    EXPECT_EQ(first.hashes, second.hashes);

    // The queued move popped once the first arrived, and was carried out.
    EXPECT_GT(first.popTick, 1);
    EXPECT_LE(std::abs(first.poppedAt.first - 300) + std::abs(first.poppedAt.second - 600), 48);
    EXPECT_LE(std::abs(U(first.fighter).x - 300) + std::abs(U(first.fighter).z - 800), 48);
    EXPECT_EQ(U(first.fighter).orderCount, 0);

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
