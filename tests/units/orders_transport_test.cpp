// Transports: capacities, the pickup step, set-down spots, cargo dying with
// its transport, and the unload step with its waits.
#include "missions_fixture.h"

#include <vector>

#include "units/housekeeping.h"
#include "units/orders.h"
#include "units/particles.h"
#include "units/combat_upkeep.h"
#include "units/tick_engines.h"
#include "units/transport.h"
#include "units/unit_api.h"
#include "units/placement.h"
#include "world/mana.h"

namespace {

class Transports : public MissionTestBase {
protected:
    UnitDef &Def(int slot) { return *Units_GetDef(U(slot).defIndex); }
    void Load(int t, int c) { Transport_Attach(&U(t), t, &U(c), c); }
};

TEST_F(Transports, CapacityRules)
{
    struct Case {
        int capacity, sizeCapacity, maxSize, aboardSize, aboardCount, cargoSize, loads;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 1, 1},    // capacity 0 carries one
        {0, 0, 0, 0, 1, 1, 0},    // ... and only one
        {4, 6, 0, 4, 1, 3, 0},    // size room 6, 4 used: 3 does not fit
        {4, 6, 0, 4, 1, 2, 1},    // 2 does
        {4, 0, 0, 0, 3, 1, 1},    // no size room: the unit count is the room
        {4, 0, 0, 0, 4, 1, 0},
        {4, 12, 2, 0, 0, 3, 0},   // larger than the largest cargo accepted
        {4, 12, 0, 0, 0, 9, 1},   // no largest-cargo limit
    };
    for (const Case &c : cases) {
        Units_Reset();
        const int t = Spawn("HAULER", 1, 200, 200), cargo = Spawn("TROOPER", 1, 240, 200);
        UnitDef &td = Def(t);
        td.transportcapacity = c.capacity;
        td.transportsizecapacity = c.sizeCapacity;
        td.transportsize = c.maxSize;
        U(t).cargoSize = int16_t(c.aboardSize);
        U(t).cargoCount = int16_t(c.aboardCount);
        Def(cargo).transportedsize = c.cargoSize;
        EXPECT_EQ(Transport_CanLoad(&U(t), &U(cargo)), c.loads)
            << c.capacity << " " << c.sizeCapacity << " " << c.maxSize << " " << c.aboardSize << " " << c.cargoSize;
        EXPECT_EQ(Units_CanTransport(t, cargo), c.loads);
    }
    // Without a transported size the footprint area counts.
    UnitDef &trooper = *Units_GetDef(MissionTestBase::Def("TROOPER"));
    trooper.transportedsize = 0;
    trooper.footprintx = 2;
    trooper.footprintz = 3;
    EXPECT_EQ(Units_TransportedSize(MissionTestBase::Def("TROOPER")), 6);
}

TEST_F(Transports, NoLoadAcrossOwnersFliersFramesOrStunnedUnits)
{
    const int t = Spawn("HAULER", 1, 200, 200);
    const int foreign = Spawn("TROOPER", 2, 240, 200), flier = Spawn("RUNNER", 1, 260, 200),
              frame = Spawn("TROOPER", 1, 280, 200), stunned = Spawn("TROOPER", 1, 300, 200);
    U(frame).underConstruction = 1;
    U(stunned).stunTimer = 5;
    for (int c : {foreign, flier, frame, stunned, t}) EXPECT_EQ(Transport_CanLoad(&U(t), &U(c)), 0) << c;
}

TEST_F(Transports, PickupMovingCargoIsSkippedOnThe20thTickStillCargoLoadsOnThe31st)
{
    const int t = Spawn("HAULER", 1, 200, 200);
    const int mover = Spawn("TROOPER", 1, 260, 200), still = Spawn("TROOPER", 1, 200, 260);
    ASSERT_EQ(Transport_QueuePickup(t, mover, 0), 1);
    ASSERT_EQ(Transport_QueuePickup(t, still, 1), 1);
    ASSERT_EQ(U(t).loadListCount, 2);
    int x = 0, z = 0;
    for (int tick = 1; tick <= 20; tick++) {
        U(mover).speed = 30;  // seen moving inside the reach every tick
        EXPECT_EQ(Transport_StepLoad(&U(t), t, &Def(t), &x, &z), 0);
        EXPECT_EQ(U(t).targetSlot, tick < 20 ? mover : still) << tick;
    }
    EXPECT_EQ(U(mover).state, UNIT_ALIVE);
    EXPECT_EQ(U(t).loadListCount, 1);

    // The swirl starts on the first tick only.
    int count = Particles_Table()->count;
    for (int tick = 1; tick <= 31; tick++) {
        EXPECT_EQ(Transport_StepLoad(&U(t), t, &Def(t), &x, &z), 0);
        if (tick == 1) {
            EXPECT_GT(Particles_Table()->count, count);
        } else if (tick == 2) {
            EXPECT_EQ(Particles_Table()->count, count);
        }
        count = Particles_Table()->count;
        EXPECT_EQ(U(still).state, tick < 31 ? UNIT_ALIVE : UNIT_CARRIED) << tick;
    }
    EXPECT_EQ(U(still).carrierSlot, t);
    EXPECT_EQ(U(t).cargoCount, 1);
    EXPECT_EQ(U(t).missionKind, MISSION_NONE);
}

TEST_F(Transports, AFarPickupSendsAMobileTransportAndEndsForAStructure)
{
    const int t = Spawn("HAULER", 1, 200, 200), c = Spawn("TROOPER", 1, 600, 200);
    ASSERT_EQ(Transport_QueuePickup(t, c, 0), 1);
    int x = 0, z = 0;
    EXPECT_EQ(Transport_StepLoad(&U(t), t, &Def(t), &x, &z), 1);
    EXPECT_EQ(x, 600);
    EXPECT_EQ(z, 200);
    // The cargo gave up waiting (another order): the pickup is dropped.
    U(c).missionKind = MISSION_MOVE;
    EXPECT_EQ(Transport_StepLoad(&U(t), t, &Def(t), &x, &z), 0);
    EXPECT_EQ(U(t).missionKind, MISSION_NONE);
}

TEST_F(Transports, SetDownSpotsFromTheHandles)
{
    struct Case {
        uint32_t cargo, transport;
        int g, w, radius, direction;
    };
    // Worked by hand from the handle hash.
    const Case cases[] = {
        {1, 2, 0, 1, 87, 0},
        {5, 9, 2, 1, 95, 13},
        {123456, 7, 6, 2, 268, 12},
        {0xFFFFFFFFu, 1, 9, 3, 638, 2},  // more than 6 aboard counts as 6
    };
    for (const Case &c : cases) {
        int r = -1, d = -1;
        Transport_SetDownSpot(c.cargo, c.transport, c.g, c.w, &r, &d);
        EXPECT_EQ(r, c.radius) << c.cargo;
        EXPECT_EQ(d, c.direction) << c.cargo;
    }
    // With nobody left aboard and a 1-cell cargo the radius lies in 32 + 16m .. 64 + 48m.
    for (uint32_t f = 1; f < 200; f++) {
        int r = 0;
        Transport_SetDownSpot(f, 77, 0, 1, &r, nullptr);
        EXPECT_GE(r, 32);
        EXPECT_LE(r, 32 + 64 + 4 * 48);
    }
}

TEST_F(Transports, PlacingAroundTheUnloadPoint)
{
    const int c = Spawn("TROOPER", 1, 400, 400);
    Transport_PlaceUnloaded(&U(c), D(c), 64, 2);
    EXPECT_EQ(U(c).missionKind, MISSION_MOVE);
    EXPECT_EQ(U(c).goalX, 400 + 64 * 724 / 1024);
    EXPECT_EQ(U(c).goalZ, 400 + 64 * 724 / 1024);
    Transport_PlaceUnloaded(&U(c), D(c), 100, 13);
    EXPECT_EQ(U(c).goalX, 400 + 100 * 392 / 1024);
    EXPECT_EQ(U(c).goalZ, 400 + 100 * -946 / 1024);  // truncated toward zero

    // All 16 blocked (a ship on dry land): still the first candidate.
    const int ship = Spawn("SHIP", 1, 400, 400);
    Transport_PlaceUnloaded(&U(ship), D(ship), 50, 4);
    EXPECT_EQ(U(ship).goalX, 400);
    EXPECT_EQ(U(ship).goalZ, 450);
}

TEST_F(Transports, CargoDiesWithItsTransport)
{
    const int t = Spawn("HAULER", 1, 200, 200);
    const int a = Spawn("TROOPER", 1, 210, 200), b = Spawn("TROOPER", 1, 220, 200), c = Spawn("TROOPER", 1, 230, 200);
    for (int s : {a, b, c}) Load(t, s);
    const int lost = world()->seatTallies[1].losses;
    Transport_KillCargo(&U(t), t);
    for (int s : {a, b, c}) EXPECT_EQ(U(s).state, UNIT_FREE);
    EXPECT_EQ(world()->seatTallies[1].losses, lost + 3);
    EXPECT_EQ(U(t).cargoCount, 0);
    EXPECT_EQ(U(t).cargoSize, 0);
}

TEST_F(Transports, TheLoadCounterRestartsWhenEmptyAndRenumbersBeforeItWraps)
{
    const int t = Spawn("HAULER", 1, 200, 200);
    const int a = Spawn("TROOPER", 1, 210, 200), b = Spawn("TROOPER", 1, 220, 200), c = Spawn("TROOPER", 1, 230, 200);
    Load(t, a);
    EXPECT_EQ(U(a).loadOrder, 1);
    U(t).loadCounter = 65534;
    Load(t, b);
    EXPECT_EQ(U(b).loadOrder, 65535);
    Load(t, c);  // would pass 65535: a, b become 1, 2
    EXPECT_EQ(U(a).loadOrder, 1);
    EXPECT_EQ(U(b).loadOrder, 2);
    EXPECT_EQ(U(c).loadOrder, 3);
    EXPECT_EQ(U(c).state, UNIT_CARRIED);
    EXPECT_EQ(U(t).cargoCount, 3);

    Transport_KillCargo(&U(t), t);
    const int d = Spawn("TROOPER", 1, 240, 200);
    Load(t, d);
    EXPECT_EQ(U(d).loadOrder, 1);
}

TEST_F(Transports, UnloadWaitsAreHashedFromHandleGoalAndDraws)
{
    EXPECT_EQ(Transport_WaitTicks(1, 500, 400, 0), 49);
    EXPECT_EQ(Transport_WaitTicks(1, 500, 400, 1), 59);
    EXPECT_EQ(Transport_WaitTicks(77, -100, 900, 5), 29);
    for (uint32_t m = 0; m < 100; m++) {
        const int w = Transport_WaitTicks(1234, 10, 20, m);
        EXPECT_GE(w, 29);
        EXPECT_LE(w, 87);
        EXPECT_EQ(w % 2, 1);
    }
}

// Runs the unload step with the transport moving straight to its points;
// the ticks on which each cargo was set down.
struct UnloadRun {
    std::vector<int> dropTicks, dropped;
    int endTick = -1;
};

UnloadRun RunUnload(int t, int ticks, bool cargoWalksAway)
{
    UnloadRun run;
    const UnitDef *d = Units_GetDef(Units_GetRecord(t)->defIndex);
    for (int tick = 1; tick <= ticks; tick++) {
        Unit &u = *Units_GetRecord(t);
        const int before = u.cargoCount;
        int x = 0, z = 0;
        if (Units_StepUnload(&u, t, d, &x, &z)) MissionTest_MoveToward(u, d, x, z);
        else MissionTest_MoveToward(u, d, u.x, u.z);
        if (u.cargoCount < before) {
            run.dropTicks.push_back(tick);
            int32_t count = 0;
            Unit *units = Units_GetTable(&count);
            for (int s = 0; s < count; s++)
                if (units[s].state == UNIT_ALIVE && units[s].missionKind == MISSION_MOVE && units[s].x == u.goalX &&
                    units[s].z == u.goalZ) {
                    run.dropped.push_back(s);
                    if (cargoWalksAway) {
                        units[s].x = units[s].goalX;
                        units[s].z = units[s].goalZ;
                    }
                }
        }
        if (u.missionKind != MISSION_UNLOAD) {
            run.endTick = tick;
            break;
        }
    }
    return run;
}

TEST_F(Transports, ApproachWithinReachMinus34ThenDropWithinReach)
{
    const int t = Spawn("HAULER", 1, 100, 400), c = Spawn("TROOPER", 1, 120, 400);
    Load(t, c);
    ASSERT_EQ(Units_OrderUnload(t, 500, 400), 1);
    int x = 0, z = 0;
    ASSERT_EQ(Units_StepUnload(&U(t), t, D(t), &x, &z), 1);
    EXPECT_EQ(x, 434);  // 66 short of the point
    EXPECT_EQ(z, 400);
    U(t).x = 420;  // inside 100 but not yet inside 66: still approaching
    EXPECT_EQ(Units_StepUnload(&U(t), t, D(t), &x, &z), 1);
    U(t).x = 426;  // stopped 8 short of the approach point: there
    EXPECT_EQ(Units_StepUnload(&U(t), t, D(t), &x, &z), 0);
    EXPECT_EQ(U(t).unloadState, 1);
    EXPECT_EQ(U(t).unloadAttempts, 1);

    // A reach of 30: the approach point is the drop point itself.
    Def(t).transportdistance = 30;
    U(t).x = 100;
    U(t).unloadState = 0;
    U(t).unloadPause = 0;
    ASSERT_EQ(Units_StepUnload(&U(t), t, D(t), &x, &z), 1);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(z, 400);
}

TEST_F(Transports, ThreeAboardLeaveLastLoadedFirst)
{
    const int t = Spawn("HAULER", 1, 450, 400);
    const int a = Spawn("TROOPER", 1, 200, 600), b = Spawn("TROOPER", 1, 210, 600), c = Spawn("TROOPER", 1, 220, 600);
    Load(t, b);
    Load(t, a);
    Load(t, c);
    ASSERT_EQ(Units_OrderUnload(t, 500, 400), 1);
    const UnloadRun run = RunUnload(t, 400, true);
    EXPECT_EQ(run.dropped, (std::vector<int>{c, a, b}));
    // Tick 1 turns to dropping, tick 2 pauses, ticks 3..32 swirl, tick 33
    // sets down; then a pause, the turn to dropping and a pause again before
    // the next 30 ticks of swirl: 34 ticks a cargo.
    EXPECT_EQ(run.dropTicks, (std::vector<int>{33, 67, 101}));
    EXPECT_EQ(run.endTick, 103);
    // Each landed on its hashed spot.
    for (int s : run.dropped) EXPECT_NE(U(s).x * 10000 + U(s).z, 500 * 10000 + 400);
}

TEST_F(Transports, ABuildingEndsTheUnloadATankMakesItWait)
{
    {
        const int t = Spawn("HAULER", 1, 450, 400), c = Spawn("TROOPER", 1, 200, 600);
        Load(t, c);
        Spawn("TOWER", 2, 500, 400);
        ASSERT_EQ(Units_OrderUnload(t, 500, 400), 1);
        const UnloadRun run = RunUnload(t, 50, false);
        EXPECT_EQ(run.endTick, 3);  // drop state on tick 3 after the pause
        EXPECT_TRUE(run.dropped.empty());
    }
    Units_Reset();
    const int t = Spawn("HAULER", 1, 450, 400), c = Spawn("TROOPER", 1, 200, 600);
    Load(t, c);
    const int tank = Spawn("FIGHTER", 2, 500, 400);
    ASSERT_EQ(Units_OrderUnload(t, 500, 400), 1);
    int x = 0, z = 0;
    std::vector<int> waits;
    for (int tick = 0; waits.size() < 13 && tick < 3000; tick++) {
        const uint8_t state = U(t).unloadState, pause = U(t).unloadPause;
        Units_StepUnload(&U(t), t, D(t), &x, &z);
        if (state == 2 && pause == 0) waits.push_back(U(t).unloadPause);
    }
    ASSERT_EQ(waits.size(), 13u);
    // Five failed attempts wait 19 ticks each; the sixth draws its wait and
    // starts the count again.
    for (int i : {0, 1, 2, 3, 4, 6, 7, 8, 9, 10}) EXPECT_EQ(waits[i], 19) << i;
    EXPECT_EQ(waits[5], Transport_WaitTicks(U(t).handle, 500, 400, 0));
    EXPECT_EQ(waits[11], Transport_WaitTicks(U(t).handle, 500, 400, 1));
    EXPECT_EQ(U(t).unloadDraws, 2);
    EXPECT_EQ(U(t).missionKind, MISSION_UNLOAD);
    EXPECT_EQ(U(tank).state, UNIT_ALIVE);
}

// Through the units tick: a transport whose drop point it cannot get near
// gives the unload up where its mover gives up, out of reach, and keeps its
// cargo; one that can sets the cargo down.
TEST_F(Transports, AnUnreachableDropPointEndsTheUnloadWhereTheTransportStops)
{
    struct Case {
        bool walled;  // buildings stand over the approach point
        bool ends;    // the unload ends with the cargo still aboard
    } cases[] = {{true, true}, {false, false}};
    for (const Case &k : cases) {
        Units_Reset();
        const int t = Spawn("HAULER", 1, 100, 400), c = Spawn("TROOPER", 1, 120, 400);
        Load(t, c);
        if (k.walled)
            for (int z = 304; z <= 496; z += 32) Spawn("TOWER", 1, 440, z);
        ASSERT_EQ(Units_OrderUnload(t, 500, 400), 1);
        int tick = 0;
        while (tick < 2000 && U(t).missionKind == MISSION_UNLOAD && U(t).cargoCount > 0) {
            Units_TickEngines();
            ++tick;
        }
        SCOPED_TRACE(k.walled ? "walled" : "open");
        ASSERT_LT(tick, 2000) << "the transport kept trying";
        if (k.ends) {
            EXPECT_EQ(U(t).missionKind, MISSION_NONE);
            EXPECT_EQ(U(c).state, UNIT_CARRIED);
            EXPECT_GT(Units_PointDistSq(U(t).x, U(t).z, 500, 400), 100 * 100);
        } else {
            EXPECT_EQ(U(c).state, UNIT_ALIVE) << "set down";
            EXPECT_LE(Units_PointDistSq(U(t).x, U(t).z, 500, 400), 100 * 100);
        }
    }
}

// Through the units tick: a transport that walks stops 14 short of the drop
// point with the default reach of 48, and on the point itself with a reach of
// 34 or less. Its own footprint then covers the site, which must not keep it
// from setting its cargo down.
TEST_F(Transports, AGroundTransportWithAShortReachSetsItsCargoDown)
{
    for (const int reach : {48, 30}) {
        SCOPED_TRACE(reach);
        Units_Reset();
        const int t = Spawn("HAULER", 1, 100, 400), c = Spawn("TROOPER", 1, 120, 400);
        ASSERT_FALSE(D(t)->canfly);
        Def(t).transportdistance = reach;
        Load(t, c);
        ASSERT_EQ(Units_OrderUnload(t, 500, 400), 1);
        int tick = 0;
        while (tick < 2000 && U(c).state == UNIT_CARRIED) {
            Units_TickEngines();
            ++tick;
        }
        ASSERT_EQ(U(c).state, UNIT_ALIVE) << "still aboard after " << tick << " ticks, the transport at " << U(t).x
                                          << "," << U(t).z;
        EXPECT_LE(Units_PointDistSq(U(t).x, U(t).z, 500, 400), int64_t(reach) * reach);
        EXPECT_EQ(U(t).cargoCount, 0);
    }
}

// Through the units tick: the first rider set down is given an order of its
// own on the drop site (to attack an enemy beside it, or to build a tower
// there). The transport, finding its site taken by its own side, waits: the
// order goes on while the second rider stays aboard (the attack for as long
// as the player lets it, the build until the tower stands). Once the first
// rider has nothing left to do, the transport sends it off to a set-down spot
// of its own and the second rider lands.
TEST_F(Transports, ARiderKeepsItsOrderOnTheDropSiteAndMakesRoomWhenIdle)
{
    enum Kind { kAttack, kBuild };
    for (const Kind kind : {kAttack, kBuild}) {
        SCOPED_TRACE(kind == kAttack ? "attack" : "build");
        Units_Reset();
        Mana_Init(world()->manaPools);
        for (ManaPool &p : world()->manaPools) {
            p.storage = 1000000;
            p.mana = 1000000.0f;
        }
        const int tower = Units_FindDefByName("TOWER");
        Units_GetDef(tower)->buildtime = 600;
        const int t = Spawn("HAULER", 1, 440, 400);
        const int a = Spawn(kind == kAttack ? "TROOPER" : "BUILDER", 1, 200, 600);
        const int b = Spawn("TROOPER", 1, 220, 600);
        const int enemy = Spawn("FIGHTER", 2, 540, 400);
        U(enemy).standingOrder = 0;
        Load(t, b);
        Load(t, a);
        ASSERT_EQ(Units_OrderUnload(t, 500, 400), 1);
        int firstDown = 0, secondDown = 0, released = 0, frame = -1;
        int site = 500, siteZ = 480;
        Units_SnapBuildPosition(tower, 0, &site, &siteZ);
        for (int tick = 1; tick <= 4000 && !secondDown; ++tick) {
            Units_TickEngines();
            if (!firstDown && U(a).state == UNIT_ALIVE) {
                firstDown = tick;
                if (kind == kAttack)
                    ASSERT_EQ(Units_OrderAttack(a, enemy), 1);
                else
                    ASSERT_EQ(Units_OrderBuild(a, tower, site, siteZ, 0, 0), 1);
            }
            if (U(b).state == UNIT_ALIVE) {
                secondDown = tick;
                break;
            }
            if (!firstDown || released) continue;
            if (kind == kAttack) {
                // What the player sees: the rider still on its attack.
                ASSERT_EQ(U(a).missionKind, MISSION_ATTACK) << "tick " << tick;
                ASSERT_EQ(U(a).targetSlot, enemy) << "tick " << tick;
                if (tick - firstDown == 600) {
                    ASSERT_EQ(Units_OrderStop(a), 1);
                    released = tick;
                }
            } else {
                if (frame < 0) frame = U(a).buildTargetSlot;
                if (frame >= 0 && U(frame).state == UNIT_ALIVE && !U(frame).underConstruction) {
                    released = tick;
                    continue;
                }
                ASSERT_EQ(U(a).missionKind, MISSION_BUILD) << "tick " << tick;
            }
        }
        ASSERT_GT(firstDown, 0);
        ASSERT_GT(released, 0) << (kind == kAttack ? "the attack was broken off" : "the tower never stood");
        if (kind == kBuild) {
            ASSERT_GE(frame, 0);
            EXPECT_EQ(U(frame).defIndex, tower);
            EXPECT_EQ(U(frame).underConstruction, 0) << "the build completed";
        }
        ASSERT_GT(secondDown, released) << "the second rider stayed aboard";
        EXPECT_LE(secondDown - released, 300);
        EXPECT_NE(U(a).x * 10000 + U(a).z, 500 * 10000 + 400) << "the first rider left the drop point";
        EXPECT_EQ(U(enemy).state, UNIT_ALIVE);
    }
}

TEST_F(Transports, AnEmptyTransportEndsTheUnloadOnItsFirstStep)
{
    const int t = Spawn("HAULER", 1, 100, 100);
    ASSERT_EQ(Units_OrderUnload(t, 500, 400), 1);
    int x = 0, z = 0;
    EXPECT_EQ(Units_StepUnload(&U(t), t, D(t), &x, &z), 0);
    EXPECT_EQ(U(t).missionKind, MISSION_NONE);
}

}  // namespace
