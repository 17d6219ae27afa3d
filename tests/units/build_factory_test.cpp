// Factories: production through the unit tick, retries after a refused
// placement, ships and water, the rally hand-over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "build_fixture.h"
#include "units/footprints.h"
#include "units/orders.h"
#include "world/terrain.h"

namespace {

// Drives factories through the whole unit tick, or by calling Units_FactoryStep directly where the
// exact step matters. Units_FactoryEnqueue tries to start the first unit at once, so some tests
// read the nanoframe or the refusal straight after it, before a tick has run. YardFactory adds a
// factory whose script also controls its yard, and its test follows the cells held in the world's
// occupancy grid while the yard opens, is kept open by a unit and closes. The factories stand at
// 640, 640, and the distance checks are measured from there.
TEST_F(BuildTest, AFactoryMakesFiveThatPatrolFromWhereTheyWereBuiltWithTheWaypoints)
{
    const int f = Spawn("WORKS", 1, 640, 640);
    Units_GetDef(Def("WORKS"))->workertime = 800.0f;  // a unit in about 68 ticks
    const int fighter = Def("FIGHTER");
    ASSERT_EQ(Units_FactoryRallyOrder(&U(f), UNIT_ORDER_PATROL, 640, 900, QUEUE_REPLACE), 1);
    ASSERT_EQ(Units_FactoryRallyOrder(&U(f), UNIT_ORDER_MOVE, 800, 900, QUEUE_APPEND), 1);
    ASSERT_EQ(Units_FactoryRallyOrder(&U(f), UNIT_ORDER_MOVE, 800, 1000, QUEUE_APPEND), 1);
    ASSERT_EQ(Units_FactoryEnqueue(f, fighter, 5, 0), 0);
    // Handles of the fighters already checked. Each is looked at on the first tick it is finished,
    // before it can walk far, so 16 units of slack are enough for the start of its patrol.
    std::set<uint32_t> seen;
    testing::internal::CaptureStderr();
    // Five units at about 68 ticks need some 340, so 2000 is only a stop for a factory that hangs.
    for (int t = 0; t < 2000 && seen.size() < 5; t++) {
        Units_TickEngines();
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        for (int s = 0; s < count; s++) {
            const Unit &u = units[s];
            if (u.state != UNIT_ALIVE || u.defIndex != fighter || u.underConstruction || seen.count(u.handle)) continue;
            seen.insert(u.handle);
            SCOPED_TRACE(seen.size());
            EXPECT_EQ(u.missionKind, MISSION_PATROL);
            EXPECT_EQ(u.goalX, 640);
            EXPECT_EQ(u.goalZ, 900);
            EXPECT_LE(std::abs(u.patrolFromX - 640), 16) << "patrols from where it was built";
            EXPECT_LE(std::abs(u.patrolFromZ - 640), 16);
            // The patrol is the running mission, so only the two appended moves are left in the
            // order list.
            ASSERT_EQ(u.orderCount, 2);
            EXPECT_EQ(u.orders[0].x, 800);
            EXPECT_EQ(u.orders[0].z, 900);
            EXPECT_EQ(u.orders[1].z, 1000);
        }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(U(f).buildQueueCount, 0);
    EXPECT_EQ(Static(f, 0), 1) << "activated once";
    // Idle, the factory switches off once.
    Ticks(3);
    EXPECT_EQ(U(f).activated, 0);
    EXPECT_EQ(Static(f, 1), 1);
    Ticks(3);
    EXPECT_EQ(Static(f, 1), 1);
}

TEST_F(BuildTest, ARefusedPlacementWaitsTwentyEightTicks)
{
    const int f = Spawn("FACTORY", 1, 640, 640);
    const int blocker = Spawn("FIGHTER", 2, 640, 640);
    const int fighter = Def("FIGHTER");
    // The order is accepted with 0 even though nothing can be placed yet. The refusal shows in
    // buildRefusal, and the entry stays queued.
    ASSERT_EQ(Units_FactoryEnqueue(f, fighter, 2, 0), 0);
    EXPECT_EQ(Units_GetNanoframe(&U(f)), -1);
    EXPECT_EQ(U(f).buildRefusal, FACTORY_RETRY_PLACE);
    ASSERT_EQ(U(f).buildQueueCount, 1);
    // The stored count is one less than the copies waiting: 2 ordered give 1, and once the first
    // is placed it drops to 0.
    EXPECT_EQ(U(f).buildQueueCounts[0], 1) << "both copies wait";
    for (int t = 1; t <= 28; t++) {
        // The blocker leaves at step 10, yet the steps up to 28 must still place nothing: a spot
        // that clears early does not shorten the wait.
        if (t == 10) U(blocker).x = 900;
        Units_FactoryStep(&U(f), f, D(f));
        EXPECT_EQ(Units_GetNanoframe(&U(f)), -1) << t;
    }
    // Step 29 is the first one that tries again.
    Units_FactoryStep(&U(f), f, D(f));
    ASSERT_GE(Units_GetNanoframe(&U(f)), 0);
    EXPECT_EQ(U(f).buildQueueCounts[0], 0);
    EXPECT_EQ(U(f).buildRefusal, 0);
    EXPECT_EQ(U(f).missionKind, MISSION_BUILD);
}

TEST_F(BuildTest, AShipNeedsWaterAtTheSpotOrUnderTheFactory)
{
    const int ground = Terrain_GetHeight(world(), 640, 640);
    const int ship = Def("SHIP");
    struct Case {
        const char *name;
        int depth;
        bool built;
    };
    const Case cases[] = {{"dry", 5, false}, {"deep enough", 40, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Units_Reset();
        // Measured from the ground under the factory, so the cases hold whatever height the
        // terrain has there.
        world()->seaLevel = ground + c.depth;
        const int f = Spawn("FACTORY", 1, 640, 640);
        testing::internal::CaptureStderr();
        // Returns 0 in the dry case too; the missing water shows only as an absent nanoframe and a
        // log line. The capture starts after Spawn, so the searched text comes from this call
        // alone.
        EXPECT_EQ(Units_FactoryEnqueue(f, ship, 1, 0), 0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Units_GetNanoframe(&U(f)) >= 0, c.built);
        EXPECT_EQ(log.find("Build: SHIP has no water at the build spot") != std::string::npos, !c.built);
    }
    world()->seaLevel = 0;
}

TEST_F(BuildTest, UnitsOnTheYardAreAskedToLeaveOnceASecond)
{
    const int f = Spawn("FACTORY", 1, 640, 640);
    const int idle = Spawn("FIGHTER", 1, 616, 616);   // a corner cell of the yard
    const int enemy = Spawn("FIGHTER", 2, 664, 616);  // not ours to move
    U(f).clearYardRequest = 1;
    U(f).buildRefusal = 100;  // waiting to retry: the yard is cleared meanwhile
    struct Case {
        int tick;
        bool asked;
    };
    // Tick 60 asks, its neighbours do not. It comes last because the goal it hands out is checked
    // after the loop.
    for (const Case &c : {Case{59, false}, Case{61, false}, Case{60, true}}) {
        // Cleared each time, so a move mission can only come from this step.
        U(idle).missionKind = MISSION_NONE;
        Units_SetTick(c.tick);
        Units_FactoryStep(&U(f), f, D(f));
        EXPECT_EQ(U(idle).missionKind == MISSION_MOVE, c.asked) << c.tick;
    }
    EXPECT_EQ(U(enemy).missionKind, MISSION_NONE);
    const int64_t dx = U(idle).goalX - 640, dz = U(idle).goalZ - 640;
    // The fighter stood 24 off on both axes, 1152 when squared and added, so passing 1600 means
    // its goal is farther from the centre than its old place.
    EXPECT_GT(dx * dx + dz * dz, int64_t(40) * 40) << "off the yard";
    // Without the script's request nobody is asked.
    U(f).clearYardRequest = 0;
    U(idle).missionKind = MISSION_NONE;
    // 120 is again a multiple of 60, so the cleared request is the only reason left for not
    // asking.
    Units_SetTick(120);
    Units_FactoryStep(&U(f), f, D(f));
    EXPECT_EQ(U(idle).missionKind, MISSION_NONE);
}

}  // namespace

// A factory whose script opens its yard when it starts work and closes it
// when it stops: the yard's pad cells are free while it is open, and it
// does not close on a unit standing in it.
class YardFactory : public BuildTest {
protected:
    // Adds YARDWORKS to the whole build kit. Its script is the WORKS one with an extra
    // set-unit-value in Activate and Deactivate, writing 1 and 0. The calls are counted in the
    // same statics, so Static(f, 0) and Static(f, 1) read alike for both factories.
    KitFileList KitFiles() const override
    {
        KitFileList files = BuildKitFiles();
        KitUvd gate = ApiPreset(KitUvdKind::Factory, "YARDWORKS",
                                {{"activatewhenbuilt", "0"}, {"onoffable", "0"}, {"objectname", "factory"}});
        files.push_back(ApiUvd("yardworks", gate));
        files.push_back({"scripts/yardworks.qsb",
                         KitQsb_Write(KitQsb_MustAssemble(
                             ".statics 2\n.piece base\n"
                             "script Create:\nreturn\n"
                             "script Activate:\npush static[0]\npush #1\nadd\npop static[0]\n"
                             "push #18\npush #1\nset-unit-value\npush #5\npush #1\nset-unit-value\nreturn\n"
                             "script Deactivate:\npush static[1]\npush #1\nadd\npop static[1]\n"
                             "push #18\npush #0\nset-unit-value\npush #5\npush #0\nset-unit-value\nreturn\n"
                             "script QueryBuildInfo:\npush #0\npop local[0]\nreturn\n"))});
        return files;
    }
    // BuildTest's 14 plus YARDWORKS; keep it in step with KitFiles.
    int KitDefCount() const override { return 15; }
    int CellsHeldBy(int slot)
    {
        // Walks the whole grid. A cell names its holder as slot + 1, hence the offset in the
        // comparison.
        const GameWorld *w = world();
        int n = 0;
        for (int i = 0; i < w->occupancyWidth * w->occupancyHeight; ++i) n += w->occupancyCells[i].object == slot + 1;
        return n;
    }
    // A unit standing on the factory's footprint (the pad it was made on).
    int StandingOnThePad(int factory)
    {
        // Relies on the factory standing at 640, 640. It lies inside the searched square itself,
        // so its own slot has to be skipped. The first match by slot wins, and -1 means nobody is
        // there.
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        for (int s = 0; s < count; ++s)
            if (s != factory && units[s].state == UNIT_ALIVE && std::abs(units[s].x - 640) < 32 &&
                std::abs(units[s].z - 640) < 32)
                return s;
        return -1;
    }
};

TEST_F(YardFactory, TheScriptOpensAndClosesTheYardAroundAUnitStandingInIt)
{
    const int f = Spawn("YARDWORKS", 1, 640, 640);
    Ticks(1);
    ASSERT_EQ(U(f).yardOpen, 0);
    ASSERT_EQ(CellsHeldBy(f), 16) << "the closed yard covers the whole footprint";
    Units_GetDef(Def("YARDWORKS"))->workertime = 800.0f;
    ASSERT_EQ(Units_FactoryEnqueue(f, Def("FIGHTER"), 1, 0), 0);
    // Static gives -1 for a script without statics, which ends this loop at once and fails the
    // assert below.
    for (int t = 0; t < 400 && Static(f, 0) == 0; ++t) Ticks(1);
    ASSERT_EQ(Static(f, 0), 1);
    // Activate raises its counter before it writes the unit values, so one more tick passes before
    // the yard is read.
    Ticks(1);
    EXPECT_EQ(U(f).yardOpen, 1);
    // Four of the 16 cells are the pad, which leaves 12.
    EXPECT_EQ(CellsHeldBy(f), 12) << "the open yard frees its pad";
    EXPECT_EQ(U(f).footprintConflict, 0);
    Ticks(60);
    EXPECT_EQ(CellsHeldBy(f), 12) << "the upkeep's stamps keep the open yard";

    // The fighter is made on the pad and the factory stops: its yard stays
    // open while the fighter stands in it.
    testing::internal::CaptureStderr();
    for (int t = 0; t < 2000 && Static(f, 1) == 0; ++t) Ticks(1);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(Static(f, 1), 1);
    Ticks(1);
    const int stander = StandingOnThePad(f);
    ASSERT_GE(stander, 0);
    EXPECT_EQ(U(f).yardOpen, 1) << "the yard does not close on a unit";
    EXPECT_EQ(CellsHeldBy(f), 12);

    // Once the pad is clear the script closes the yard over all its cells.
    U(stander).x = 900;
    U(stander).z = 900;
    U(stander).missionKind = MISSION_NONE;
    // Writing x and z leaves the grid as it was; without this call the fighter's old cells would
    // still be marked on the pad.
    Units_UpdateMobileOccupancy(stander);
    // Deactivate has already run once while the fighter kept the yard open, so it is started again
    // by hand.
    ASSERT_GE(Qsb_StartScript(U(f).script, "Deactivate", nullptr, 0), 0);
    Ticks(2);
    EXPECT_EQ(U(f).yardOpen, 0);
    EXPECT_EQ(CellsHeldBy(f), 16);
    EXPECT_EQ(U(f).footprintConflict, 0);
}
