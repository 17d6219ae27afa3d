// Construction: the pace of building and its payment, build sites (helpers,
// blocked sites, retries), repair and reclaim.
#include <gtest/gtest.h>

#include <cmath>

#include "build_fixture.h"
#include "units/orders.h"
#include "units/placement.h"
#include "units/unit_grid.h"
#include "units/unit_missions.h"

namespace {

// A builder working on a fresh nanoframe of the def, both of seat 1.
struct Work {
    // Slots in the unit table, not handles or def indices.
    int builder, frame;
};

// Places the frame directly, without an order or the site step, and that call also puts the
// builder on its build mission. The checks are EXPECT because ASSERT needs a function that returns
// void. A second pair in the same test needs another z, or both would share one site.
Work StartWork(const char *builder, const char *def, int z = 400)
{
    const int b = Units_SpawnUncapped(Units_FindDefByName(builder), 1, 1, 400, z);
    EXPECT_GE(b, 0);
    const int f = Build_PlaceNanoframe(b, Units_FindDefByName(def), 480, z, 0);
    EXPECT_GE(f, 0);
    return {b, f};
}

TEST_F(BuildTest, OneSlowBuilderFinishesTheKeepInExactlyItsTicksAndHalfPaysHalf)
{
    world()->manaPools[0].mana = 1000.0f;
    const Work w = StartWork("SLOWBUILDER", "KEEP");
    Unit &frame = U(w.frame);
    EXPECT_EQ(frame.hp, 1);
    EXPECT_EQ(frame.underConstruction, 1);
    ASSERT_EQ(U(w.builder).missionKind, MISSION_BUILD);
    testing::internal::CaptureStderr();
    int ticks = 0;
    // Units_DoWork runs alone, one call for each tick, so nothing else in the unit tick affects
    // the count. The limit of 40000 ends the loop if the frame never finishes.
    while (frame.underConstruction && ticks < 40000) {
        Units_DoWork(&U(w.builder), w.builder, D(w.builder));
        ticks++;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    // A tick adds 1000 x 1 / (600 x 60) = 1/36 of a point. The frame starts at 1, so the missing
    // 999 points take 999 x 36 = 35964 ticks.
    EXPECT_EQ(ticks, 35964);
    EXPECT_EQ(frame.hp, 1000);
    EXPECT_EQ(U(w.builder).missionKind, MISSION_NONE);
    EXPECT_EQ(U(w.builder).buildTargetSlot, -1);
    EXPECT_NE(log.find("Build: KEEP complete (handle=" + std::to_string(frame.handle) + ")"), std::string::npos);
    // Paid 300 for it, a tick's share at a time.
    EXPECT_NEAR(world()->manaPools[0].mana, 700.0f, 1.0f);

    // With half of each tick's demand in the pool, half the progress.
    const Work h = StartWork("SLOWBUILDER", "KEEP", 700);
    // The price spread over the whole build: 300 / 36000, about 0.0083 mana a tick.
    const float demand = 300.0f * 1.0f / (600.0f * 60.0f);
    for (int t = 0; t < 18000; t++) {
        // Set again before each call, since the work spends it. At half pace 18000 ticks add 18000
        // / 36 / 2 = 250 points to the first one.
        world()->manaPools[0].mana = demand / 2;
        Units_DoWork(&U(h.builder), h.builder, D(h.builder));
    }
    EXPECT_NEAR(U(h.frame).hp, 1 + 250, 1);
    // Nothing in the pool: no progress, but the mission and the frame stay.
    const int hp = U(h.frame).hp;
    // hp holds whole points and workFraction the part gained towards the next, so comparing both
    // catches progress too small to show in hp.
    const float fraction = U(h.frame).workFraction;
    world()->manaPools[0].mana = 0;
    // Any value but 0 would do: it makes the reset visible, which shows that an unpaid builder
    // still counts as attending the frame.
    U(h.frame).nanoframeIdle = 50;
    Units_DoWork(&U(h.builder), h.builder, D(h.builder));
    EXPECT_EQ(U(h.frame).hp, hp);
    EXPECT_EQ(U(h.frame).workFraction, fraction);
    EXPECT_EQ(U(h.frame).nanoframeIdle, 0);
    EXPECT_EQ(U(h.builder).missionKind, MISSION_BUILD);
}

TEST_F(BuildTest, ASecondBuilderForTheSameSiteHelpsTheFirstOnesNanoframe)
{
    const int keep = Def("KEEP");
    int x = 600, z = 600;
    // Snapped first, so that x and z are the real site, around which the builders stand and the
    // later lookup is offset.
    Units_SnapBuildPosition(keep, 0, &x, &z);
    const int a = Spawn("BUILDER", 1, x - 100, z);
    const int b = Spawn("BUILDER", 1, x + 100, z);
    ASSERT_EQ(Units_OrderBuild(a, keep, x, z, 0, 0), 1);
    ASSERT_EQ(Units_OrderBuild(b, keep, x, z, 0, 0), 1);
    // An accepted order only marks the site as pending. The nanoframe comes with the tick, when
    // one builder places it and the other finds it there.
    EXPECT_EQ(U(a).buildSitePending, 1);
    EXPECT_EQ(U(b).buildSitePending, 1);
    Ticks(1);
    const int frame = U(a).buildTargetSlot;
    ASSERT_GE(frame, 0);
    EXPECT_EQ(U(frame).defIndex, keep);
    EXPECT_EQ(U(frame).underConstruction, 1);
    EXPECT_EQ(U(b).missionKind, MISSION_BUILD);
    EXPECT_EQ(U(b).buildTargetSlot, frame) << "helps instead of placing its own";
    EXPECT_EQ(Units_FindNanoframeAt(b, keep, x + 5, z - 3, 0), frame) << "any point that snaps to the site";
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int frames = 0;
    for (int s = 0; s < count; s++) frames += units[s].state == UNIT_ALIVE && units[s].underConstruction;
    EXPECT_EQ(frames, 1);
    // Both work: the frame gains twice a builder's share a tick.
    const int before = U(frame).hp;
    Ticks(10);
    const UnitDef *kd = Units_GetDef(keep);
    const float share = float(kd->maxdamage) * D(a)->workertime / (kd->buildtime * 60.0f);
    // With the kit builder's workertime of 60 the share is 1000 x 60 / 36000 = 1.67 points, so two
    // builders gain about 33 in ten ticks. The slack of 2 is for hp being whole.
    EXPECT_NEAR(U(frame).hp - before, 2 * 10 * share, 2.0f);
}

TEST_F(BuildTest, ABlockedSiteIsRetriedEveryTwentyTicksAndGivenUpAfterThirtyOneRetries)
{
    const int keep = Def("KEEP");
    int x = 600, z = 600;
    Units_SnapBuildPosition(keep, 0, &x, &z);
    struct Case {
        const char *name;
        int leaveAfter;  // ticks until the blocker moves off; 0 never
        bool built;
        int ticks;       // step calls until the outcome
    };
    // The first try falls on the first step and a retry on every 20th after it, so giving up takes
    // 1 + 31 x 20 = 621 steps. Counted by t, the tries are at 0, 20, 40 and so on. A blocker that
    // leaves at t = 300 is gone just before that step's try, which succeeds, and t ends at 301.
    const Case cases[] = {
        {"blocked for good", 0, false, 1 + 31 * 20},
        {"cleared in time", 300, true, 301},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Units_Reset();
        const int b = Spawn("BUILDER", 1, x - 100, z);
        const int blocker = Spawn("FIGHTER", 1, x, z);
        ASSERT_EQ(Units_StartBuildMission(b, keep, x, z, 0, 0), 1);
        Unit &u = U(b);
        int t = 0;
        // Stops on either outcome, a dropped mission or a placed frame; 2000 is well above both
        // expected counts.
        while (t < 2000 && u.missionKind == MISSION_BUILD && u.buildTargetSlot < 0) {
            if (c.leaveAfter && t == c.leaveAfter) U(blocker).x = x + 400;
            Units_StepBuildSite(&u, b, 1);
            t++;
        }
        EXPECT_EQ(t, c.ticks);
        EXPECT_EQ(u.buildTargetSlot >= 0, c.built);
        if (!c.built) {
            EXPECT_EQ(u.missionKind, MISSION_NONE);
            EXPECT_EQ(u.buildSitePending, 0);
            EXPECT_EQ(u.buildRetries, 31);
        }
    }
    // A building in the way can never clear: given up at once.
    Units_Reset();
    const int b = Spawn("BUILDER", 1, x - 100, z);
    Spawn("TOWER", 2, x, z);
    ASSERT_EQ(Units_StartBuildMission(b, keep, x, z, 0, 0), 1);
    Units_StepBuildSite(&U(b), b, 1);
    EXPECT_EQ(U(b).missionKind, MISSION_NONE);
    // Still 0, so the mission ended on the first try and not after a run of retries.
    EXPECT_EQ(U(b).buildRetries, 0);
}

TEST_F(BuildTest, PlacementRefusesTheMapEdgeUnitsOnTheSiteAndUnknownGround)
{
    const int keep = Def("KEEP"), fighter = Def("FIGHTER");
    struct Case {
        const char *name;
        int def, x, z, checkUnits, player;
        int want;
    };
    Spawn("FIGHTER", 2, 300, 300);
    Spawn("TOWER", 2, 600, 300);
    // The keep reaches 32 units each way from its centre: at x = 20 it would start at -12, off the
    // map, and at 48 it starts at 16. The two walker rows differ only in checkUnits, while the
    // tower is refused even with that check off. Def 999 lies beyond the kit's defs and has to
    // give a plain 0.
    const Case cases[] = {
        {"open ground", keep, 800, 800, 1, 0, 1},
        {"too near the edge", keep, 20, 800, 1, 0, 0},
        {"just inside the edge", keep, 48, 800, 1, 0, 1},
        {"a walker on the site", keep, 300, 300, 1, 0, 0},
        {"walkers left out without the unit check", keep, 300, 300, 0, 0, 1},
        {"a building counts always", keep, 600, 300, 0, 0, 0},
        {"a def that is not there", 999, 800, 800, 1, 0, 0},
        {"a mobile def", fighter, 800, 800, 1, 0, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(Units_CanPlaceAt(c.def, c.x, c.z, 0, c.checkUnits, c.player), c.want) << c.name;
}

TEST_F(BuildTest, ReclaimingOreTakesSixtyTicksAndPaysItsEnergyInEqualParts)
{
    const int ore = Features_FindDef("ORE");
    ASSERT_GE(ore, 0);
    // Cells are 16 units wide, and the added 8 gives the centre of cell 30, 25, which is 488, 408.
    const int index = Features_Place(world(), ore, 30, 25, 30 * 16 + 8, 25 * 16 + 8, 0, -1, 0);
    ASSERT_GE(index, 0);
    const int b = Spawn("BUILDER", 1, 30 * 16 + 40, 25 * 16 + 8);
    Unit &u = U(b);
    // The kit builder's workertime is 60: make it 2.
    Units_GetDef(u.defIndex)->workertime = 2.0f;
    // The mission is written by hand instead of ordered. A targetSlot of -1 means no unit is the
    // target, and the two feature fields hold the ore's cell.
    u.missionKind = MISSION_RECLAIM;
    u.targetSlot = -1;
    u.featureTarget = 30;
    u.featureTarget2 = 25;
    u.workProgress = 0;
    world()->manaPools[0].mana = 0;
    int ticks = 0;
    float last = 0;
    while (u.missionKind == MISSION_RECLAIM && ticks < 100) {
        Units_DoWork(&u, b, D(b));
        ticks++;
        // One tick's income, as the pool started empty. 120 damage at 2 a tick takes 60 ticks, and
        // 60 energy spread over them is 1 each.
        const float gained = world()->manaPools[0].mana - last;
        last = world()->manaPools[0].mana;
        EXPECT_NEAR(gained, 1.0f, 1e-3f) << ticks;
    }
    EXPECT_EQ(ticks, 60);
    EXPECT_NEAR(world()->manaPools[0].mana, 60.0f, 1e-2f);
    EXPECT_EQ(u.featureTarget, -1);
    EXPECT_EQ(u.workProgress, 0.0f);
    for (int i = 0; i < world()->featureCount; i++)
        EXPECT_FALSE(world()->features[i].cellX == 30 && world()->features[i].cellZ == 25) << "the ore is gone";
}

TEST_F(BuildTest, RepairWithoutBuildtimeIsFreeAndReclaimOfAUnitPaysBack)
{
    const int b = Spawn("BUILDER", 1, 400, 400);
    const int wall = Spawn("WALL", 1, 480, 400);
    U(wall).hp = 100;
    ASSERT_EQ(Units_OrderRepair(b, wall), 1);
    ASSERT_EQ(U(b).missionKind, MISSION_REPAIR);
    const float before = world()->manaPools[0].mana;
    // 600 x 60 / 6000 = 6 points a tick.
    for (int t = 0; t < 10; t++) Units_DoWork(&U(b), b, D(b));
    EXPECT_EQ(U(wall).hp, 160);
    EXPECT_EQ(world()->manaPools[0].mana, before);
    // The missing 440 points take 74 ticks: 73 x 6 brings the wall to 598, and the last tick stops
    // at 600 instead of 604.
    for (int t = 0; t < 100 && U(b).missionKind == MISSION_REPAIR; t++) Units_DoWork(&U(b), b, D(b));
    EXPECT_EQ(U(wall).hp, 600);
    EXPECT_EQ(U(b).targetSlot, -1);

    // Reclaiming a fighter: it loses a builder's share a tick and its cost
    // comes back in proportion.
    const int fighter = Spawn("FIGHTER", 2, 480, 460);
    ASSERT_EQ(Units_OrderReclaim(b, fighter), 1);
    world()->manaPools[0].mana = 0;
    const UnitDef *fd = D(fighter);
    int t = 0;
    while (U(b).missionKind == MISSION_RECLAIM && t < 10000) {
        Units_DoWork(&U(b), b, D(b));
        t++;
    }
    const float rate = float(fd->maxdamage) * D(b)->workertime / (fd->buildtime * 60.0f);
    // Counts maxdamage - 1 points, the same span a frame covers when it is built up from hp 1. One
    // tick of slack allows for rounding.
    EXPECT_NEAR(t, std::ceil(float(fd->maxdamage - 1) / rate), 1.0f);
    EXPECT_NE(U(fighter).state, UNIT_ALIVE);
    EXPECT_NEAR(world()->manaPools[0].mana, float(fd->buildcost), float(fd->buildcost) * 0.02f);
}

TEST_F(BuildTest, ARepeatingBuilderPushesTheFinishedUnitAsideAndStartsAgain)
{
    const int fighter = Def("FIGHTER");
    const int b = Spawn("BUILDER", 1, 400, 400);
    ASSERT_EQ(Units_DefIsRepeatable(&U(b), fighter), 1);
    // The last argument asks for the repeat, which buildRepeat then shows.
    ASSERT_EQ(Units_StartBuildMission(b, fighter, 480, 400, 0, 1), 1);
    EXPECT_EQ(U(b).buildRepeat, 1);
    Units_StepBuildSite(&U(b), b, 1);
    const int frame = U(b).buildTargetSlot;
    ASSERT_GE(frame, 0);
    EXPECT_EQ(Units_IsBuildingDef(&U(b), fighter), 1);
    EXPECT_EQ(Units_GetPendingBuildDef(&U(b)), fighter);
    U(frame).hp = U(frame).maxHp - 1;
    // With hp one point short and the fraction nearly full, a single Units_DoWork call carries the
    // frame over the end.
    U(frame).workFraction = 0.99f;
    testing::internal::CaptureStderr();
    Units_DoWork(&U(b), b, D(b));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(U(frame).underConstruction, 0);
    EXPECT_EQ(U(frame).missionKind, MISSION_MOVE) << "pushed out of the way";
    const int64_t dx = U(frame).goalX - U(frame).x, dz = U(frame).goalZ - U(frame).z;
    // The finished fighter stands on the site that is to be used again, so its goal has to lie at
    // least 32 units away.
    EXPECT_GE(dx * dx + dz * dz, int64_t(32) * 32);
    EXPECT_EQ(U(b).missionKind, MISSION_BUILD);
    EXPECT_EQ(U(b).buildTargetSlot, -1);
    EXPECT_EQ(U(b).buildSiteDef, fighter);
    // The mission goes on without a frame, and the next try is due after a delay of 2, much sooner
    // than the 20 steps between tries at a blocked site.
    EXPECT_EQ(U(b).buildRetryDelay, 2);
    EXPECT_EQ(U(b).goalX, 480) << "the same site again";
}

}  // namespace
