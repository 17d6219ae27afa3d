// Victory and defeat conditions over unit snapshots, death counting and the
// outcome rule.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "battle/mission.h"

namespace {

// The defaults describe a unit that is alive, on foot, mobile and no commander, so a table row
// spells out only what differs. A dead unit is still a view, with alive 0: that is how a condition
// can tell an enemy wiped out from one that never had units.
MissionUnitView View(const char *type, int owner, int x, int z, int alive = 1, int carried = 0, int mobile = 1,
                     int commander = 0)
{
    MissionUnitView v{};
    // One byte is held back: strncpy writes no terminator when the name fills the field, so the
    // last zero from v{} ends it.
    std::strncpy(v.typeName, type, sizeof v.typeName - 1);
    v.owner = owner;
    v.x = x;
    v.z = z;
    v.alive = alive;
    v.carried = carried;
    v.mobile = mobile;
    v.commander = commander;
    return v;
}

MissionCondition Cond(int kind, const char *type = "", int num1 = -1, int num2 = 0, int num3 = 0)
{
    // Zeroing also starts the death counter at 0 and leaves defeat at 0, so a condition belongs to
    // the victory side until a test sets the flag.
    MissionCondition c{};
    c.kind = kind;
    std::strncpy(c.unitType, type, sizeof c.unitType - 1);
    c.num1 = num1;
    c.num2 = num2;
    c.num3 = num3;
    return c;
}

// Judges from seat 1, so in these tests owner 1 is the player and owner 2 the enemy. The counter
// kinds and the timers can be asked with an empty vector, since they read the counter or the
// seconds instead of the views.
int Eval(const MissionCondition &c, const std::vector<MissionUnitView> &v, int seconds = 0)
{
    return Mission_EvalCondition(&c, v.data(), int32_t(v.size()), 1, seconds);
}

}  // namespace

TEST(MissionConditions, Table)
{
    using V = std::vector<MissionUnitView>;
    // Each row is one condition, the views it sees, the elapsed seconds and the expected answer.
    // The passing kinds reach 2 either side of the line: with num1 100, x 98 and 102 are met, 97
    // and 103 are not. In the huge radius row the distance on each axis is 4294967295, which does
    // not fit 32 bits, so the arithmetic has to be wider or it could wrap to a false hit.
    struct Case {
        const char *what;
        MissionCondition c;
        V views;
        int seconds;
        int want;
    } cases[] = {
        {"destroy all: enemy all dead", Cond(MC_DESTROY_ALL_UNITS), {View("A", 2, 0, 0, 0), View("B", 1, 0, 0)}, 0, 1},
        {"destroy all: one carried enemy alive", Cond(MC_DESTROY_ALL_UNITS),
         {View("A", 2, 0, 0, 0), View("B", 2, 0, 0, 1, 1)}, 0, 0},
        {"destroy all: enemy never had units", Cond(MC_DESTROY_ALL_UNITS), {View("B", 1, 0, 0)}, 0, 0},
        {"all killed: only unit carried", Cond(MC_ALL_UNITS_KILLED), {View("A", 1, 0, 0, 1, 1)}, 0, 1},
        {"all killed: one walking", Cond(MC_ALL_UNITS_KILLED), {View("A", 1, 0, 0, 1, 1), View("A", 1, 0, 0)}, 0, 0},
        {"all of type: enemy's last died", Cond(MC_ALL_UNITS_KILLED_OF_TYPE, "OGRE"),
         {View("OGRE", 2, 0, 0, 0), View("ELF", 1, 0, 0)}, 0, 1},
        {"all of type: player's still alive", Cond(MC_ALL_UNITS_KILLED_OF_TYPE, "OGRE"),
         {View("OGRE", 2, 0, 0, 0), View("ogre", 1, 0, 0)}, 0, 0},
        {"enemy commander dead", Cond(MC_KILL_ENEMY_COMMANDER),
         {View("K", 2, 0, 0, 0, 0, 1, 1), View("S", 2, 0, 0)}, 0, 1},
        {"enemy commander alive", Cond(MC_KILL_ENEMY_COMMANDER), {View("K", 2, 0, 0, 1, 0, 1, 1)}, 0, 0},
        {"own commander dead", Cond(MC_COMMANDER_KILLED), {View("K", 1, 0, 0, 0, 0, 1, 1)}, 0, 1},
        {"mobile enemies dead, tower stands", Cond(MC_KILL_ALL_MOBILE),
         {View("W", 2, 0, 0, 0), View("T", 2, 0, 0, 1, 0, 0)}, 0, 1},
        {"kill all of type", Cond(MC_KILL_ALL_OF_TYPE, "W"), {View("W", 2, 0, 0, 0), View("X", 2, 0, 0)}, 0, 1},
        {"build: own alive", Cond(MC_BUILD_UNIT_TYPE, "TOWER"), {View("tower", 1, 0, 0)}, 0, 1},
        {"build: enemy's does not count", Cond(MC_BUILD_UNIT_TYPE, "TOWER"), {View("TOWER", 2, 0, 0)}, 0, 0},
        {"build: ANYTYPE never", Cond(MC_BUILD_UNIT_TYPE), {View("TOWER", 1, 0, 0)}, 0, 0},
        {"capture: own alive", Cond(MC_CAPTURE_UNIT_TYPE, "TOWER"), {View("TOWER", 1, 0, 0)}, 0, 1},
        {"passes x at 98", Cond(MC_UNIT_TYPE_PASSES_X, "", 100), {View("A", 1, 98, 0)}, 0, 1},
        {"passes x at 102", Cond(MC_UNIT_TYPE_PASSES_X, "", 100), {View("A", 1, 102, 0)}, 0, 1},
        {"passes x not at 97", Cond(MC_UNIT_TYPE_PASSES_X, "", 100), {View("A", 1, 97, 0)}, 0, 0},
        {"passes x not at 103", Cond(MC_UNIT_TYPE_PASSES_X, "", 100), {View("A", 1, 103, 0)}, 0, 0},
        {"passes z", Cond(MC_UNIT_TYPE_PASSES_Z, "", 50), {View("A", 1, 0, 52)}, 0, 1},
        {"enemy passes x", Cond(MC_ANY_UNIT_PASSES_X, "", 10), {View("A", 2, 11, 0)}, 0, 1},
        {"own unit is not the enemy", Cond(MC_ANY_UNIT_PASSES_Z, "", 10), {View("A", 1, 0, 10)}, 0, 0},
        {"radius 0 on the cell", Cond(MC_MOVE_UNIT_TO_RADIUS, "", 5, 6, 0), {View("A", 1, 5, 6)}, 0, 1},
        {"radius 0 next to it", Cond(MC_MOVE_UNIT_TO_RADIUS, "", 5, 6, 0), {View("A", 1, 5, 7)}, 0, 0},
        {"radius 0 carried on it", Cond(MC_MOVE_UNIT_TO_RADIUS, "", 5, 6, 0), {View("A", 1, 5, 6, 1, 1)}, 0, 0},
        {"radius huge without overflow", Cond(MC_MOVE_UNIT_TO_RADIUS, "", INT32_MIN, INT32_MIN, INT32_MAX),
         {View("A", 1, INT32_MAX, INT32_MAX)}, 0, 0},
        {"victory timer", Cond(MC_VICTORY_TIMER, "", 30), {}, 30, 1},
        {"victory timer early", Cond(MC_VICTORY_TIMER, "", 30), {}, 29, 0},
        {"death timer, no views", Cond(MC_DEATH_TIMER, "", 5), {}, 6, 1},
        {"empty views: view kinds fail", Cond(MC_DESTROY_ALL_UNITS), {}, 0, 0},
        {"bad kind", Cond(19), {View("A", 2, 0, 0, 0)}, 0, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(Eval(c.c, c.views, c.seconds), c.want) << c.what;

    MissionCondition c = Cond(MC_DESTROY_ALL_UNITS);
    EXPECT_EQ(Mission_EvalCondition(nullptr, nullptr, 0, 1, 0), 0);
    // A count of 3 with no array behind it must give 0 without reading a view.
    EXPECT_EQ(Mission_EvalCondition(&c, nullptr, 3, 1, 0), 0);
    MissionUnitView one = View("A", 2, 0, 0, 0);
    // The view alone would meet the condition, a lone dead enemy, so the 0 comes from the negative
    // count being taken as no units.
    EXPECT_EQ(Mission_EvalCondition(&c, &one, -1, 1, 0), 0);
    MissionCondition own = Cond(MC_ALL_UNITS_KILLED);
    MissionUnitView mine = View("A", 1, 0, 0, 0);
    EXPECT_EQ(Mission_EvalCondition(&own, &mine, 1, -4, 0), 1) << "a seat below 1 is seat 1";
}

// Deaths are tallied into the counters inside the conditions themselves, and evaluation then
// compares the counter with num1. Each counter stops once its condition is met.
TEST(MissionConditions, DeathCounting)
{
    MissionState m{};
    MissionCondition conds[] = {
        Cond(MC_KILL_UNIT_TYPE, "OGRE", 2), Cond(MC_KILL_UNIT_TYPE, "OGRE", 0), Cond(MC_KILL_UNIT_TYPE, "OGRE", -1),
        Cond(MC_UNIT_TYPE_KILLED, "OGRE", 0), Cond(MC_UNIT_TYPE_KILLED, "ELF", 3),
    };
    m.conditions = conds;
    m.conditionCount = 5;
    std::vector<MissionUnitView> none;
    // Lower case "ogre" matches "OGRE". Three deaths take conds[0] to 1, then 2, where it stops;
    // conds[2] and conds[3] stop at 1 after the first.
    for (int i = 0; i < 3; ++i) Mission_CountUnitDeath(&m, "ogre", 2);
    EXPECT_EQ(conds[0].counter, 2) << "a third death does not count further";
    EXPECT_EQ(Eval(conds[0], none), 1);
    EXPECT_EQ(conds[1].counter, 0);
    EXPECT_EQ(Eval(conds[1], none), 0) << "num1 0 is never met";
    EXPECT_EQ(conds[2].counter, 1);
    EXPECT_EQ(Eval(conds[2], none), 1) << "no number: one death";
    EXPECT_EQ(conds[3].counter, 1);
    EXPECT_EQ(Eval(conds[3], none), 1) << "UnitTypeKilled 0: the first death";

    Mission_CountUnitDeath(&m, "ELF", 1);
    // With the death from seat 1 this makes 2 of the 3 wanted, so the counter is still below its
    // limit and shows both owners counted.
    Mission_CountUnitDeath(&m, "ELF", 3);
    EXPECT_EQ(conds[4].counter, 2) << "any owner's loss counts";
    Mission_CountUnitDeath(&m, "OGRE", 1);
    EXPECT_EQ(conds[0].counter, 2);
    Mission_CountUnitDeath(&m, "", 2);
    // A null name or a null state is ignored. conds[4] still has room for one more, so a death
    // counted by mistake would show there.
    Mission_CountUnitDeath(&m, nullptr, 2);
    Mission_CountUnitDeath(nullptr, "OGRE", 2);
    EXPECT_EQ(conds[4].counter, 2);
    m.conditions = nullptr;
}

// The last argument picks the question: 0 asks whether the victory conditions are all met, 1 asks
// about defeat, and 2, which is neither, gives 0. The defeat flag decides which side a condition
// is on.
TEST(MissionConditions, OutcomeAndLatching)
{
    MissionState m{};
    MissionCondition conds[] = {Cond(MC_DESTROY_ALL_UNITS), Cond(MC_VICTORY_TIMER, "", 5),
                                Cond(MC_ALL_UNITS_KILLED)};
    conds[2].defeat = 1;
    m.conditions = conds;
    m.conditionCount = 3;
    // Entries run parallel to conds by index. With only the first victory condition met the answer
    // stays 0; the timer's entry completes the pair.
    uint8_t met[18] = {1, 0, 0};
    EXPECT_EQ(Mission_CheckOutcome(&m, met, 0), 0);
    met[1] = 1;
    EXPECT_EQ(Mission_CheckOutcome(&m, met, 0), 1);
    // Both victory conditions are met here, yet they must not leak into the defeat answer; only
    // met[2] turns it to 1.
    EXPECT_EQ(Mission_CheckOutcome(&m, met, 1), 0);
    met[2] = 1;
    EXPECT_EQ(Mission_CheckOutcome(&m, met, 1), 1);
    EXPECT_EQ(Mission_CheckOutcome(&m, met, 2), 0);
    EXPECT_EQ(Mission_CheckOutcome(nullptr, met, 0), 0);
    EXPECT_EQ(Mission_CheckOutcome(&m, nullptr, 0), 0);
    // Leaves a single condition, now on the defeat side, with every entry met. "All victory
    // conditions met" would hold trivially for an empty set, so having at least one is required.
    m.conditionCount = 1;
    conds[0].defeat = 1;
    uint8_t all[18];
    std::memset(all, 1, sizeof all);
    EXPECT_EQ(Mission_CheckOutcome(&m, all, 0), 0) << "no victory condition: never a victory";
    m.conditions = nullptr;

    // The two kinds that do not latch depend on who is alive now, so a new unit can make them
    // unmet again and they must be asked afresh. The loop also covers 19, the bad kind of the
    // table, which is reported as latching.
    for (int k = 0; k <= 19; ++k)
        EXPECT_EQ(Mission_ConditionLatches(k), k == MC_ALL_UNITS_KILLED || k == MC_DESTROY_ALL_UNITS ? 0 : 1) << k;
}
