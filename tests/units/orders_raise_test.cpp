// Raising the dead: how long a raise takes, which unit a corpse names, the
// failures that end it, and the health of the raised unit.
#include "missions_fixture.h"

#include "units/housekeeping.h"
#include "units/orders.h"
#include "units/raise.h"

namespace {

// Raises are played out step by step: a raiser is spawned, a feature is placed, the order is
// given, and Units_RaiseFromCorpse is called by hand until it reports an end. RunRaise joins the
// order and the stepping so that tests can compare tick counts, while StartFeature sets the
// mission directly and skips the order's own choice of target. Results are read back from the unit
// table, the feature's cell and the mission the raiser is left with. The last two tests call the
// duration and target lookups without running a raise.
class Raising : public MissionTestBase {
protected:
    // Orders the raise at the feature and runs it until it ends: the ticks
    // it took, or -1 when the order was refused.
    int RunRaise(int raiser, int feature, int limit = 2000)
    {
        const FeatureInstance f = world()->features[feature];
        if (!Units_OrderResurrect(raiser, f.x, f.z)) return -1;
        for (int tick = 1; tick <= limit; tick++)
            if (Units_RaiseFromCorpse(&U(raiser), D(raiser))) return tick;
        // Still running after limit steps gives 0, which cannot be taken for a real duration
        // because ticks count from 1.
        return 0;
    }
    void StartFeature(int unit, int feature)
    {
        Units_StartFeatureMission(&U(unit), world(), feature, MISSION_RAISE, 1);
    }
    int UnitsOf(const char *def)
    {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        int n = 0;
        for (int s = 0; s < count; s++) n += units[s].state == UNIT_ALIVE && units[s].defIndex == Def(def);
        return n;
    }
};

TEST_F(Raising, AResurrectTakes180TicksAnAnimate600)
{
    struct Case {
        const char *raiser, *feature;
        int ticks, hp;
        const char *line;
    };
    const Case cases[] = {
        {"RAISER", "TROOPER_dead", 180, 25, "resurrected TROOPER"},
        {"ANIMATOR", "boulder", 600, 250, "animated TROOPER"},
    };
    for (const Case &c : cases) {
        Units_Reset();
        const int r = Spawn(c.raiser, 1, 300, 300);
        const int f = PlaceFeature(c.feature, 340, 300);
        ASSERT_GE(f, 0);
        // A quarter turn, 16384 of 65536, so the raised unit must take over the feature's facing
        // as a heading of pi / 2.
        world()->features[f].angles[0] = 16384;
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunRaise(r, f), c.ticks) << c.raiser;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        // Features are looked up by 16-unit cell: 340 / 16 is 21 and 300 / 16 is 18.
        EXPECT_EQ(Features_FindByOriginCell(world(), 340 / 16, 300 / 16), -1) << "the feature is gone";
        ASSERT_EQ(UnitsOf("TROOPER"), 1);
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        for (int s = 0; s < count; s++)
            if (units[s].state == UNIT_ALIVE && units[s].defIndex == Def("TROOPER")) {
                EXPECT_EQ(units[s].hp, c.hp);
                EXPECT_NEAR(units[s].heading, 3.14159265f / 2, 1e-4);
                // A hp of 25 marks the resurrect row: that raiser goes straight on to repair the
                // unit it raised, while an animator is left with no mission.
                EXPECT_EQ(U(r).missionKind, c.hp == 25 ? MISSION_REPAIR : MISSION_NONE);
                if (c.hp == 25) {
                    EXPECT_EQ(U(r).targetSlot, s);
                }
            }
        EXPECT_EQ(U(r).raiseProgress, 0);
        EXPECT_EQ(U(r).featureTarget, -1);
    }
}

TEST_F(Raising, CorpseNamesBeforeTheUnderscore)
{
    struct Case {
        const char *feature;
        int raised;
    };
    // The text before the underscore is the unit's name, or the whole name if there is none;
    // "_nameless" leaves an empty name, which matches no unit.
    const Case cases[] = {{"TROOPER_heap", 1}, {"TROOPER", 1}, {"_nameless", 0}};
    for (const Case &c : cases) {
        Units_Reset();
        const int r = Spawn("RAISER", 1, 300, 300);
        const int f = PlaceFeature(c.feature, 340, 300);
        const int ticks = RunRaise(r, f);
        EXPECT_EQ(UnitsOf("TROOPER"), c.raised) << c.feature;
        // The nameless corpse still passes the order, since a refusal would give -1, and the
        // mission then ends on its first step.
        EXPECT_EQ(ticks, c.raised ? 180 : 1) << c.feature;
        EXPECT_EQ(U(r).missionKind, c.raised ? MISSION_REPAIR : MISSION_NONE) << c.feature;
        Features_Remove(world(), Features_FindByOriginCell(world(), 340 / 16, 300 / 16));
    }
}

TEST_F(Raising, AFadingCorpseOrAWrongFeatureEndsTheMissionAtOnce)
{
    const int r = Spawn("RAISER", 1, 300, 300);
    const int f = PlaceFeature("TROOPER_dead", 340, 300);
    ASSERT_EQ(Units_OrderResurrect(r, 340, 300), 1);
    // Set after the order is accepted, so it is the step, not the order, that has to notice the
    // fading.
    world()->features[f].fade = 1;
    EXPECT_EQ(Units_RaiseFromCorpse(&U(r), D(r)), 1);
    EXPECT_EQ(U(r).missionKind, MISSION_NONE);

    // An animator sent to a corpse that is not animatable.
    const int a = Spawn("ANIMATOR", 1, 300, 340);
    // Cleared again so that fading cannot be what ends the animator's mission.
    world()->features[f].fade = 0;
    StartFeature(a, f);
    EXPECT_EQ(Units_RaiseFromCorpse(&U(a), D(a)), 1);
    EXPECT_EQ(U(a).missionKind, MISSION_NONE);
    EXPECT_EQ(UnitsOf("TROOPER"), 0);
}

TEST_F(Raising, AFailedSpawnKeepsTheFeatureAndLogsNothing)
{
    const int r = Spawn("RAISER", 1, 300, 300);
    const int f = PlaceFeature("TROOPER_dead", 340, 300);
    world()->lineup.unitLimit = 1;  // the raiser is the only unit allowed
    testing::internal::CaptureStderr();
    // The full 180 ticks pass before the spawn fails: the unit limit does not cut the work short.
    EXPECT_EQ(RunRaise(r, f), 180);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("Raise:"), std::string::npos) << log;
    EXPECT_GE(Features_FindByOriginCell(world(), 340 / 16, 300 / 16), 0);
    EXPECT_EQ(U(r).missionKind, MISSION_NONE);
    EXPECT_EQ(UnitsOf("TROOPER"), 0);
}

TEST_F(Raising, ResurrectedHealthIsATenthAtLeastOne)
{
    // The tenth is cut to a whole number and then raised to at least 1: 19 gives 1, 20 gives 2,
    // and 7 would give 0 but becomes 1.
    for (auto [maxHp, hp] : {std::pair{7, 1}, {250, 25}, {9, 1}, {10, 1}, {19, 1}, {20, 2}}) {
        Units_Reset();
        Units_GetDef(Def("TROOPER"))->maxdamage = maxHp;
        const int r = Spawn("RAISER", 1, 300, 300);
        const int f = PlaceFeature("TROOPER_dead", 340, 300);
        ASSERT_EQ(RunRaise(r, f), 180);
        // The raised unit is found through the raiser's repair target, so a missing target must
        // stop the test before it is used as a slot.
        ASSERT_GE(U(r).targetSlot, 0);
        EXPECT_EQ(U(U(r).targetSlot).hp, hp) << maxHp;
    }
}

TEST_F(Raising, DurationsFromBuildAndWorkTimes)
{
    UnitDef raised{}, raiser{};
    struct Case {
        float build, work;
        int animate;
        int ticks;  // of work at half a tick a tick: the raise lasts twice this
    };
    // Animating takes 30 * build / work ticks, so 3000 and 300 give 300; resurrecting takes three
    // tenths of that, 90. The limits of 1 and 30000 apply to the result.
    const Case cases[] = {
        {3000, 300, 0, 90}, {3000, 300, 1, 300}, {0, 300, 1, 10},  // no build time counts 100
        {100, 0, 1, 3000},                                          // no work time counts 1
        {1e9f, 1, 1, 30000},                                        // at most 30000
        {1, 3000, 0, 1},                                            // at least 1
    };
    for (const Case &c : cases) {
        raised.buildtime = c.build;
        raiser.workertime = c.work;
        // Progress is held in 65536ths of a tick; the 30000 cap gives 1966080000, which still fits
        // a signed 32-bit integer.
        EXPECT_EQ(Units_RaiseProgressStart(&raised, &raiser, c.animate), c.ticks * 65536) << c.build << " " << c.work;
    }
}

TEST_F(Raising, FindRaiseTargetPrefersACorpseThenAnAnimatableFeature)
{
    PlaceFeature("TROOPER_dead", 340, 300);
    PlaceFeature("boulder", 500, 300);
    // Starts at a value that is neither kind, so the 0 expected below must have been written by
    // the lookup.
    int kind = -1;
    EXPECT_GE(Units_FindRaiseTarget(world(), Units_GetDef(Def("RAISER")), 340, 300, &kind), 0);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(Units_FindRaiseTarget(world(), Units_GetDef(Def("RAISER")), 500, 300, &kind), -1);
    EXPECT_GE(Units_FindRaiseTarget(world(), Units_GetDef(Def("ANIMATOR")), 500, 300, &kind), 0);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(Units_FindRaiseTarget(world(), Units_GetDef(Def("FIGHTER")), 340, 300, &kind), -1);
    // The call before left 1 here, so a lookup that finds nothing also sets the kind back to 0.
    EXPECT_EQ(kind, 0);
}

}  // namespace
