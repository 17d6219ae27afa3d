// Running scenario rules on a small kit world: the start pass, the clock,
// timers, conditions and actions by their edge cases, seats without a start
// position, spawns at the map's edge, unit modifiers, messages, and two runs
// drawing alike.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/scenario.h"
#include "core/rng.h"
#include "datakit/scenario.h"
#include "datakit/sides.h"
#include "datakit/uvd.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "units/unit_api.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/occupancy.h"

namespace {

using E = KitScenarioEntry;
// Conditions and actions share this form, but their kinds are numbered apart: En(0) as a condition
// holds only in the start pass, while En(0, "5", "10") as an action makes a timer. Numbers travel
// as text, and texts left out stay empty.
E En(uint32_t kind, std::string s0 = "", std::string s1 = "", std::string s2 = "", std::string s3 = "")
{
    return KitScenario_Entry(kind, s0, s1, s2, s3);
}

struct Message {
    int seat, from;
    std::string text;
    bool operator==(const Message &) const = default;
};
std::vector<Message> g_messages;
std::vector<int> g_spawned;

KitFile Uvd(KitUvdKind kind, const char *name, std::vector<std::pair<const char *, const char *>> keys = {})
{
    KitUvd u = KitUvd_Preset(kind, name, "SELVANE");
    KitUvd_Set(u, "objectname", "");  // no model: these units are never drawn
    for (auto &[k, v] : keys) KitUvd_Set(u, k, v);
    std::string lower;
    // Setting bit 0x20 lowers an ASCII letter, 'S' (0x53) to 's' (0x73), and leaves digits as they
    // are. An underscore would turn into 0x7F, so names passed here are to be letters and digits
    // only.
    for (const char *c = name; *c; ++c) lower += char(*c | 0x20);
    return {"units/" + lower + ".uvd", Kit_Bytes(KitUvd_Text(u))};
}

// A 32 x 32 map, seats given by their teams (0: empty seat), each with the
// start position of its own number while there are positions.
class ScenarioRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        Units_Reset();
        g_messages.clear();
        g_spawned.clear();
        Scenario_SetMessageHook([](int seat, int from, const char *text) { g_messages.push_back({seat, from, text}); });
        Scenario_SetSpawnHook([](int slot) { g_spawned.push_back(slot); });
    }
    // Goes from the users to what they use: the scenario first, then inUse_, which was built on a
    // pointer into world_, then the world, and the mounted files last. Tests with a table of cases
    // call this and SetUp after each case, so it also has to work when Start was not called since
    // the last SetUp.
    void TearDown() override
    {
        Scenario_Reset();
        Scenario_SetMessageHook(nullptr);
        Scenario_SetSpawnHook(nullptr);
        inUse_.reset();
        world_.reset();
        Units_Reset();
        Units_FreeDefs();
        game_.reset();
    }

    // Scenario_Start runs the start pass at once, so seats and start positions must stand before
    // it, and units a test spawns afterwards are first seen by the rules at tick 60. A positions
    // of -1 means one for each seat.
    void Start(const KitScenarioDesc &desc, std::vector<int> teams = {1, 2}, int positions = -1)
    {
        game_ = std::make_unique<MountedGame>(KitFileList{
            {"maps/Kit.mqh", Kit_Bytes(KitScenario_Header("Kit", 1, 32))},
            {"maps/Kit.cmt", KitScenario_Write(desc)},
            Uvd(KitUvdKind::Melee, "SELSWORD", {{"experiencepoints", "100"}}),
            Uvd(KitUvdKind::Monarch, "SELMONARCH"),
            Uvd(KitUvdKind::Factory, "SELBARRACKS", {{"maxvelocity", "0"}}),
            {"gamedata/sidedata.kvt", Kit_Bytes(KitSides_Text({KitSide_Make("SELVANE", "SEL", "SELMONARCH")}))},
        });
        ASSERT_TRUE(game_->ok());
        ASSERT_EQ(Units_LoadDefs(0), 3);
        sword_ = Units_FindDefByName("SELSWORD");
        monarch_ = Units_FindDefByName("SELMONARCH");
        barracks_ = Units_FindDefByName("SELBARRACKS");
        world_ = std::make_unique<KitWorld>(KitFlatMap(32, 32));
        ASSERT_TRUE(world_->ok());
        GameWorld *w = world_->get();
        w->lineup.unitLimit = 2000;
        if (positions < 0) positions = int(teams.size());
        for (size_t i = 0; i < teams.size(); ++i) {
            LineupSlot &slot = w->lineup.slots[i];
            slot.kind = teams[i] ? LINEUP_COMPUTER : LINEUP_EMPTY;
            slot.team = teams[i];
            slot.colour = int(i);
            slot.startPosition = int(i) + 1;
        }
        // Position 1 lies at cell (4, 4), position 2 at (14, 14), position 3 at (24, 24). With
        // fewer positions than seats, the last seats name a number that is not there, which is how
        // a seat without a start index comes about.
        for (int p = 0; p < positions; ++p) w->startPositions[p] = {p + 1, 4 + p * 10, 4 + p * 10};
        w->startPositionCount = positions;
        Mana_Init(w->manaPools);
        ASSERT_EQ(Occupancy_Init(w), 1);
        inUse_ = std::make_unique<WorldInUse>(w);
        ASSERT_EQ(Scenario_Load("Kit"), 1);
        Scenario_Start();
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) Scenario_Tick();
    }
    // Tests count seats from 1, while the seats array counts from 0, as does manaPools;
    // scenarioResult and seatTallies are indexed by the seat number itself. The cast keeps a char
    // above 127 from becoming a negative index where char is signed.
    int Var(int seat, char c) { return g_Scenario.seats[seat - 1].variables[uint8_t(c)].value; }
    bool IsSet(int seat, char c) { return g_Scenario.seats[seat - 1].variables[uint8_t(c)].set; }
    GameWorld *W() { return world_->get(); }
    // The live units as (owner, def, x, z).
    std::vector<std::array<int, 4>> Units()
    {
        std::vector<std::array<int, 4>> out;
        int32_t count = 0;
        Unit *t = Units_GetTable(&count);
        for (int s = 0; s < count; ++s)
            if (t[s].state == UNIT_ALIVE) out.push_back({t[s].owner, t[s].defIndex, t[s].x, t[s].z});
        return out;
    }

    std::unique_ptr<MountedGame> game_;
    std::unique_ptr<KitWorld> world_;
    std::unique_ptr<WorldInUse> inUse_;
    int sword_ = -1, monarch_ = -1, barracks_ = -1;
};

// groups[0] is run by every seat that plays, groups[n] only by the seat whose start index is n -
// 1. Tests therefore pass an empty first group to write rules for one seat alone.
KitScenarioDesc Rules(std::vector<KitScenarioGroup> groups, std::vector<KitScenarioArea> areas = {})
{
    KitScenarioDesc d;
    d.groups = std::move(groups);
    d.areas = std::move(areas);
    return d;
}

}  // namespace

// Both seats reach 0 + 1 + 10 = 11 in the start pass. Action 14 clears the running seat's flag for
// its own rule, so the first rule stays silent from then on; the third has no such action and adds
// 100 at ticks 60 and 120, giving 111 and 211.
TEST_F(ScenarioRun, StartPassAndClock)
{
    // s starts as the side (0): +1 once, +10 only in the start pass, +100
    // every pass from tick 60 on.
    Start(Rules({{{{}, {En(3, "1", "s"), En(14)}}, {{En(0)}, {En(3, "10", "s")}}, {{En(1, "0")}, {En(3, "100", "s")}}}}));
    for (int seat : {1, 2}) {
        EXPECT_EQ(Var(seat, 's'), 11) << seat;
        EXPECT_EQ(g_Scenario.seats[seat - 1].ruleFlags[0], 0);
    }
    EXPECT_EQ(g_Scenario.seats[2].ruleFlags[0], 1);  // a seat that takes no part
    Ticks(59);
    EXPECT_EQ(Var(1, 's'), 11);
    EXPECT_EQ(g_Scenario.seconds, 0u);
    Ticks(1);
    EXPECT_EQ(Var(1, 's'), 111);
    EXPECT_EQ(g_Scenario.seconds, 1u);
    Ticks(60);
    EXPECT_EQ(Var(2, 's'), 211);
    EXPECT_EQ(g_Scenario.tickCounter, 120u);
}

// Timer 5 starts at 10 and drops by one each pass; the timers of action 1 start at 0 and rise. At
// tick 600 d is set in the same pass that brings timer 5 to 0, so timers step before the rules are
// tested.
TEST_F(ScenarioRun, TimersCountPerPass)
{
    std::vector<KitScenarioEntry> many;
    // Ids 100 to 164 ask for 65 timers, with timer 5 already made. The table holds 64, so 100 to
    // 162 get a place and 163 and 164 are dropped while the scenario runs on.
    for (int id = 100; id < 165; ++id) many.push_back(En(1, std::to_string(id), "0"));
    Start(Rules({{{{En(0)}, {En(0, "5", "10")}},
                  {{En(4, "5", "1")}, {En(2, "d", "1"), En(14)}},
                  {{En(0)}, many}}}));
    ASSERT_EQ(g_Scenario.seats[0].timerCount, 64);  // the 65th is not made
    Ticks(599);
    EXPECT_FALSE(IsSet(1, 'd'));
    EXPECT_EQ(g_Scenario.seats[0].timers[0].value, 1);
    Ticks(1);  // the tenth pass: 10 down to 0
    EXPECT_TRUE(IsSet(1, 'd'));
    EXPECT_TRUE(IsSet(2, 'd'));
    EXPECT_EQ(g_Scenario.seats[0].timers[1].value, 10);
    EXPECT_EQ(g_Scenario.seats[0].timers[63].value, 10);
}

TEST_F(ScenarioRun, ChanceDrawsOnceEachTest)
{
    // The two ends of the range: at 100 the rule fires for both seats and at 0 for neither,
    // whatever number comes up, so these results do not hang on the seed.
    for (int value : {100, 0}) {
        Rng_Seed(1234);
        uint32_t before = Rng_GetState();
        Start(Rules({{{{En(0), En(23, std::to_string(value))}, {En(2, "h", "1")}}}}));
        Rng_SetState(before);
        Rng_Below(32768);
        Rng_Below(32768);
        uint32_t twoDraws = Rng_GetState();
        EXPECT_EQ(IsSet(1, 'h'), value == 100);
        EXPECT_EQ(IsSet(2, 'h'), value == 100);
        Ticks(60);  // condition 0 fails first: no draw
        EXPECT_EQ(Rng_GetState(), twoDraws) << value;
        TearDown();
        SetUp();
    }
}

// Condition 7 asks for a strict lead over each rival in play, so 3 against 3 fails and 4 against 3
// holds; with no rival it holds even at 0. The rules run in the start pass too, but with two seats
// 0 against 0 is a tie and leaves w unset, so the pass of tick 60 decides.
TEST_F(ScenarioRun, ComparisonsWithOtherSeats)
{
    struct Case {
        const char *what;
        std::vector<int> teams;
        int gainedMine, gainedOther;
        bool holds;
    };
    const Case cases[] = {
        {"a tie", {1, 2}, 3, 3, false},
        {"ahead", {1, 2}, 4, 3, true},
        {"behind", {1, 2}, 2, 3, false},
        {"no rival in play", {1, 0}, 0, 0, true},
    };
    for (const Case &c : cases) {
        Start(Rules({{}, {{{En(7, "SELSWORD")}, {En(2, "w", "1")}}, {{En(5, "2", "")}, {En(2, "f", "1")}},
                          {{En(5, "0", "NOSUCHUNIT")}, {En(2, "u", "1")}}}}),
              c.teams);
        for (int i = 0; i < c.gainedMine; ++i) Scenario_NoteUnitGained(1, sword_);
        for (int i = 0; i < c.gainedOther; ++i) Scenario_NoteUnitGained(2, sword_);
        Scenario_NoteUnitGained(2, -1);   // ignored
        Scenario_NoteUnitGained(9, sword_);  // ignored
        Ticks(60);
        EXPECT_EQ(IsSet(1, 'w'), c.holds) << c.what;
        // No unit type, or one this installation lacks, reads the first entry.
        EXPECT_EQ(IsSet(1, 'f'), c.gainedMine > 2) << c.what;
        EXPECT_EQ(IsSet(1, 'u'), c.gainedMine > 0) << c.what;
        TearDown();
        SetUp();
    }
}

TEST_F(ScenarioRun, LosingTakesTheFriendsAlong)
{
    // Seats 1 and 2 share team 1, seat 3 is the enemy; seat 1 runs action 22.
    Start(Rules({{}, {{{En(1, "0")}, {En(22)}}}}), {1, 1, 2});
    // This unit belongs to the friend, not to the seat that runs the action, so the empty list
    // below shows that a friend's units go as well.
    Scenario_SpawnUnit(2, sword_, 10, 10);
    Ticks(60);
    EXPECT_EQ(W()->scenarioResult[1], -1);
    EXPECT_EQ(W()->scenarioResult[2], -1);
    EXPECT_EQ(W()->scenarioResult[3], 0);
    EXPECT_EQ(W()->seatTallies[1].defeated, 1);
    EXPECT_EQ(W()->seatTallies[2].defeated, 1);
    EXPECT_EQ(W()->seatTallies[3].defeated, 0);
    EXPECT_TRUE(Units().empty());
    EXPECT_EQ(g_Scenario.seats[0].out, 1);
    EXPECT_FALSE(Scenario_SeatInPlay(2));
    EXPECT_TRUE(Scenario_SeatInPlay(3));
}

// Edge is cut to columns 30 to 31 and rows 0 to 2, so its first cell is (30, 0). Off shares no
// cell with the map and places nothing, as do an unknown area and an unknown type. A unit's
// position is cell x 16 + 16: column 30 gives 496.
TEST_F(ScenarioRun, AreaSpawnsAndTheMapEdge)
{
    Start(Rules({{}, {{{En(0)}, {En(7, "SELSWORD", "Box"), En(7, "SELSWORD", "Edge"), En(7, "SELSWORD", "Off"),
                                  En(7, "SELSWORD", "nowhere"), En(7, "NOSUCHUNIT", "Box")}}}},
                {{"Box", 4, 4, 8, 6}, {"Edge", 30, -5, 40, 2}, {"Off", 40, 40, 50, 50}}));
    // The first free cell of each area clamped to the map, low corner first.
    auto units = Units();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0], (std::array<int, 4>{1, sword_, 4 * 16 + 16, 4 * 16 + 16}));
    EXPECT_EQ(units[1], (std::array<int, 4>{1, sword_, 30 * 16 + 16, 16}));
    EXPECT_EQ(g_spawned.size(), 2u);

    // A full area: the unit goes to its middle.
    Scenario_Reset();
    Units_Reset();
    GameWorld *w = W();
    // Fills all 15 cells of Box straight in the grid, so the object bits have to be rebuilt from
    // them before the rules look for room. With no cell free the unit goes to column (4 + 8) / 2 =
    // 6 and row (4 + 6) / 2 = 5.
    for (int z = 4; z <= 6; ++z)
        for (int x = 4; x <= 8; ++x) w->occupancyCells[z * w->occupancyWidth + x].object = 99;
    Occupancy_RebuildObjectBits(w);
    ASSERT_EQ(Scenario_Load("Kit"), 1);
    Scenario_Start();
    units = Units();
    ASSERT_GE(units.size(), 1u);
    EXPECT_EQ(units[0][2], 6 * 16 + 16);
    EXPECT_EQ(units[0][3], 5 * 16 + 16);
}

TEST_F(ScenarioRun, StartUnitsModifiersAndTakeOver)
{
    KitScenarioDesc d;
    d.modifiers = {{"SELSWORD", 150, 0, 2}};
    // Map cells run from 0 to 31, so column -1 and row 32 are both just outside. The second unit
    // leaves its values out and so has level 0 and an armour of 100 for the modifier to scale.
    d.startUnits = {{"SELSWORD", 2, 2, 0, 50, 200, 80, 3}, {"SELSWORD", 28, 28, 1}, {"SELSWORD", -1, 5, 0},
                    {"SELSWORD", 5, 32, 0}, {"", 3, 3, 0}, {"NOSUCHUNIT", 3, 3, 0}};
    d.areas = {{"Field", 20, 20, 31, 31}};
    d.groups = {{}, {{{En(1, "0")}, {En(9, "SELSWORD", "Field"), En(14)}}}};
    Start(d);
    auto units = Units();
    ASSERT_EQ(units.size(), 2u);  // the off-map, nameless and unknown ones are not placed
    const Unit *first = Units_GetRecord(0);
    EXPECT_EQ(first->owner, 1);
    EXPECT_EQ(first->x, 2 * 16 + 16);
    EXPECT_EQ(first->hp, 300);
    EXPECT_EQ(first->armorPercent, 300);  // 200 x 150 / 100
    EXPECT_EQ(first->attackPercent, 80);  // a modifier of 0 counts as 100
    // With 100 experience points to a level, both results lie half a level up: 3 x 100 + 50 = 350
    // here, 0 x 100 + 50 = 50 below.
    EXPECT_EQ(first->experience, 350);    // level 3
    const Unit *theirs = Units_GetRecord(1);
    EXPECT_EQ(theirs->owner, 2);
    EXPECT_EQ(theirs->armorPercent, 150);
    EXPECT_EQ(theirs->experience, 50);  // the start unit's level 0 over the modifier's

    // Made outside the scenario: its type's settings on the next tick.
    int made = Units_Spawn(sword_, 2, 1, 100, 100);
    Units_SetArmorPercent(made, 100);
    EXPECT_EQ(Units_GetRecord(made)->armorPercent, 100);
    Ticks(1);
    EXPECT_EQ(Units_GetRecord(made)->armorPercent, 150);
    // Taken over in the pass: settings at once.
    Units_SetArmorPercent(1, 90);
    Ticks(59);
    units = Units();
    ASSERT_EQ(units.size(), 3u);
    // Taking over makes a new record, so the unit is looked for by its new owner and its place, 28
    // x 16 + 16 = 464, not by its old slot. The 90 set before the pass is not carried along: 100 x
    // 150 / 100 = 150.
    int taken = -1;
    int32_t count = 0;
    Unit *t = Units_GetTable(&count);
    for (int s = 0; s < count; ++s)
        if (t[s].state == UNIT_ALIVE && t[s].owner == 1 && t[s].x == 28 * 16 + 16) taken = s;
    ASSERT_GE(taken, 0);
    EXPECT_EQ(t[taken].armorPercent, 150);
}

// Seat 3 names position 3 but only two exist, so it gets no start index and runs group 0 alone.
// The start unit with index 255 is placed for nobody, and "Player 256", which is index 255 counted
// from 1, reaches nobody, not even a seat without a start index.
TEST_F(ScenarioRun, NoStartPositionMeansGroupZeroOnly)
{
    KitScenarioDesc d;
    d.startUnits = {{"SELSWORD", 2, 2, 255}, {"SELSWORD", 3, 3, 0}};
    d.groups = {{{{En(0)}, {En(2, "a", "1"), En(13, "All Players", "all"), En(13, "Player 256", "nobody"),
                            En(25, "Player 1", "first", "a", "!")}}},
                {{{En(0)}, {En(2, "g", "1")}}}};
    Start(d, {1, 2, 3}, 2);
    EXPECT_EQ(g_Scenario.seats[0].startIndex, 0);
    EXPECT_EQ(g_Scenario.seats[2].startIndex, SCENARIO_NO_START);
    EXPECT_TRUE(IsSet(3, 'a'));
    EXPECT_FALSE(IsSet(3, 'g'));
    EXPECT_TRUE(IsSet(1, 'g'));
    auto units = Units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0][0], 1);
    // Seat 3 hears only what is meant for all players.
    for (const Message &m : g_messages) EXPECT_NE(m.text, "nobody");
    std::vector<Message> forThree;
    for (const Message &m : g_messages)
        if (m.seat == 3) forThree.push_back(m);
    EXPECT_EQ(forThree, (std::vector<Message>{{3, 1, "all"}, {3, 2, "all"}, {3, 3, "all"}}));
    std::vector<Message> first;
    for (const Message &m : g_messages)
        if (m.text == "first 1!") first.push_back(m);
    // Action 25 puts the variable's value between its two texts, "first" and "!". The value is
    // there because a was set earlier in the same rule, and actions run in their written order.
    EXPECT_EQ(first, (std::vector<Message>{{1, 1, "first 1!"}, {1, 2, "first 1!"}, {1, 3, "first 1!"}}));
}

TEST_F(ScenarioRun, UnitActionsInAreas)
{
    KitScenarioDesc d;
    // A middle is the low edge plus half the width, rounded down: East gives 20 + 11 / 2 = 25 and
    // 0 + 31 / 2 = 15. For Everything the width is 4294967295, more than a signed 32-bit number
    // holds; half of it is 2147483647, and added to INT32_MIN that makes -1, so the goal is -16.
    d.areas = {{"West", 0, 0, 9, 31}, {"East", 20, 0, 31, 31}, {"Everything", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}};
    d.groups = {{},
                {{{En(1, "0")},
                  {En(11, "SELSWORD", "250", "West"), En(10, "", "100", "West"), En(15, "", "West", "East"),
                   En(8, "SELBARRACKS", "East"), En(14)}}},
                {{{En(1, "0")}, {En(15, "SELSWORD", "West", "Everything"), En(14)}}}};
    Start(d);
    // Spawned after the start pass, in which condition 1 fails because no second has gone by; both
    // groups therefore act once, at tick 60. Seat 1's actions reach only its own units, so theirs
    // keeps its 600 hit points though it stands in West.
    int a = Scenario_SpawnUnit(1, sword_, 2, 2);
    int b = Scenario_SpawnUnit(1, barracks_, 4, 4);
    int c = Scenario_SpawnUnit(1, barracks_, 25, 4);
    int theirs = Scenario_SpawnUnit(2, sword_, 3, 3);
    ASSERT_GE(c, 0);
    Ticks(60);
    EXPECT_EQ(Units_GetRecord(a)->hp, 450);  // 600 - 250 + 100
    EXPECT_EQ(Units_GetRecord(theirs)->hp, 600);
    EXPECT_EQ(Units_GetRecord(a)->goalX, (20 + 5) * 16);
    EXPECT_EQ(Units_GetRecord(a)->goalZ, 15 * 16);
    EXPECT_EQ(Units_GetRecord(b)->missionKind, 0);  // cannot move
    EXPECT_EQ(Units_GetRecord(b)->state, UNIT_ALIVE);
    EXPECT_NE(Units_GetRecord(c)->state, UNIT_ALIVE);  // killed
    EXPECT_EQ(Units_GetRecord(c)->hp, 0);
    // The middle of the widest area, -1 cell on each axis.
    EXPECT_EQ(Units_GetRecord(theirs)->goalX, -16);
    EXPECT_EQ(Units_GetRecord(theirs)->goalZ, -16);
}

// Rules naming a unit type this installation lacks act on units of any type,
// as a rule naming none does: the seat's units in the area are destroyed,
// healed, damaged, taken over or sent off; the one outside is left alone.
TEST_F(ScenarioRun, AnUnknownTypeMeansAnyType)
{
    struct Case {
        const char *what;
        KitScenarioEntry action;
        int seat;   // whose rule it is
        int wound;  // hit points each unit lacks before the pass
        void (*check)(const Unit &sword, const Unit &barracks, const Unit &outside);
    };
    const Case cases[] = {
        {"destroy", En(8, "NOSUCHUNIT", "West"), 1, 0,
         [](const Unit &s, const Unit &b, const Unit &o) {
             EXPECT_NE(s.state, UNIT_ALIVE);
             EXPECT_NE(b.state, UNIT_ALIVE);
             EXPECT_EQ(o.state, UNIT_ALIVE);
         }},
        {"heal", En(10, "NOSUCHUNIT", "100", "West"), 1, 300,
         [](const Unit &s, const Unit &b, const Unit &o) {
             EXPECT_EQ(s.hp, s.maxHp - 200);
             EXPECT_EQ(b.hp, b.maxHp - 200);
             EXPECT_EQ(o.hp, o.maxHp - 300);
         }},
        {"damage", En(11, "NOSUCHUNIT", "250", "West"), 1, 0,
         [](const Unit &s, const Unit &b, const Unit &o) {
             EXPECT_EQ(s.hp, s.maxHp - 250);
             EXPECT_EQ(b.hp, b.maxHp - 250);
             EXPECT_EQ(o.hp, o.maxHp);
         }},
        {"take over", En(9, "NOSUCHUNIT", "West"), 2, 0,  // a new record for the new owner
         [](const Unit &s, const Unit &b, const Unit &o) {
             EXPECT_FALSE(s.state == UNIT_ALIVE && s.owner == 1);
             EXPECT_FALSE(b.state == UNIT_ALIVE && b.owner == 1);
             EXPECT_TRUE(o.state == UNIT_ALIVE && o.owner == 1);
         }},
        {"move", En(15, "NOSUCHUNIT", "West", "East"), 1, 0,
         [](const Unit &s, const Unit &, const Unit &o) {
             EXPECT_EQ(s.missionKind, 1);
             EXPECT_EQ(s.goalX, (20 + 5) * 16);
             EXPECT_EQ(o.missionKind, 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Action 14 makes the rule act once, and condition 1 keeps it out of the start pass, when
        // the three units do not exist yet.
        const KitScenarioGroup acting = {{{En(1, "0")}, {c.action, En(14)}}};
        Start(Rules({{}, c.seat == 1 ? acting : KitScenarioGroup{}, c.seat == 2 ? acting : KitScenarioGroup{}},
                    {{"West", 0, 0, 9, 31}, {"East", 20, 0, 31, 31}}));
        const int sword = Scenario_SpawnUnit(1, sword_, 2, 2);
        const int barracks = Scenario_SpawnUnit(1, barracks_, 4, 4);
        const int outside = Scenario_SpawnUnit(1, sword_, 25, 4);
        ASSERT_GE(outside, 0);
        // Wounds go in before the pass so that healing has room to show: 300 lacking, 100 healed,
        // 200 still lacking.
        for (int slot : {sword, barracks, outside}) Units_GetRecord(slot)->hp -= c.wound;
        Ticks(60);
        c.check(*Units_GetRecord(sword), *Units_GetRecord(barracks), *Units_GetRecord(outside));
        TearDown();
        SetUp();
    }
}

// The start pass sets 500, adds 25 and takes 5, giving 520; only the 25 counts as produced. The
// next two rules run in the same pass and already see 520, so n (below 600) is set and m (above
// 600) is not.
TEST_F(ScenarioRun, ManaClockAndMessages)
{
    Start(Rules({{{{En(0)}, {En(17, "500"), En(18, "25"), En(19, "5"), En(16, "3"), En(12)}},
                  {{En(25, "600")}, {En(2, "m", "1")}},
                  {{En(24, "600")}, {En(2, "n", "1")}},
                  {{En(26, "0"), En(0)}, {En(26)}}}}));
    const ManaPool &pool = W()->manaPools[0];
    EXPECT_FLOAT_EQ(pool.mana, 520.0f);
    EXPECT_DOUBLE_EQ(pool.totalProduced, 25.0);
    EXPECT_TRUE(IsSet(1, 'n'));
    EXPECT_FALSE(IsSet(1, 'm'));
    EXPECT_EQ(Scenario_ShowsGameClock(), 1);
    // Income is put in by hand, and the very next tick clears it without waiting for a pass.
    W()->manaPools[0].income = 7;
    Ticks(1);
    EXPECT_EQ(W()->manaPools[0].income, 0.0f);  // held
    // The commander of the seat's side at its start position.
    auto units = Units();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0], (std::array<int, 4>{1, monarch_, 4 * 16, 4 * 16}));
    EXPECT_EQ(units[1], (std::array<int, 4>{2, monarch_, 14 * 16, 14 * 16}));
    Scenario_Reset();
    EXPECT_EQ(Scenario_ShowsGameClock(), 0);
}

TEST_F(ScenarioRun, TwoRunsDrawAlike)
{
    KitScenarioDesc d = KitScenario_Demo("SELSWORD", 8);
    d.groups[0][0].conditions.push_back(En(23, "50"));
    d.groups[1].push_back({{En(23, "30")}, {En(7, "SELSWORD", "North"), En(11, "SELSWORD", "40", "Anywhere")}});
    std::vector<uint32_t> chains[2];
    for (auto &chain : chains) {
        Rng_Seed(77);
        Start(d);
        for (int t = 0; t < 600; ++t) {
            Scenario_Tick();
            if (t % 60 == 59) {
                uint32_t h = Scenario_HashState(2166136261u);
                for (const auto &u : Units())
                    for (int v : u) h = (h ^ uint32_t(v)) * 16777619u;
                // One entry for each pass, ten in 600 ticks. It mixes the scenario's hash, each
                // living unit's owner, type and place, and the generator's state, so even an extra
                // draw that changes no unit shows up as a difference.
                chain.push_back(h ^ Rng_GetState());
            }
        }
        TearDown();
        SetUp();
    }
    EXPECT_EQ(chains[0], chains[1]);
    EXPECT_EQ(chains[0].size(), 10u);
}

TEST_F(ScenarioRun, ConditionTable)
{
    struct Case {
        KitScenarioEntry condition;
        bool holds;  // for seat 1 at the pass of tick 60
    };
    // Number limits are strict: with 2 lost, 9 wants more than its number (2 > 1 holds) and 10
    // fewer (2 < 2 fails). In 11 a friend counts like a foe: seat 3 is on seat 1's team, yet its 3
    // losses make the condition fail.
    const Case cases[] = {
        {En(2, "5"), true},                        // seconds 1 < 5
        {En(2, "1"), false},
        {En(9, "1", "SELSWORD"), true},            // lost 2
        {En(10, "2", "SELSWORD"), false},
        {En(11, "SELSWORD"), false},               // seat 3 lost more
        {En(12, "SELSWORD"), false},               // seat 2 lost fewer
        {En(13, "SELSWORD", "Field"), true},       // 2 finished against 1 and 0
        {En(14, "SELSWORD", "Field"), false},
        {En(13, "SELSWORD", "nowhere"), false},    // no area: 0 all round, a tie
        {En(15, "1", "SELSWORD", "Field"), true},  // the frame does not count
        {En(16, "2", "SELSWORD", "Field"), false},
        {En(16, "3", "", "Field"), true},
        {En(15, "0", "NOSUCHUNIT", "Field"), true},  // an unknown type counts any: 2 > 0
        {En(9, "1", "NOSUCHUNIT"), true},            // the first entry of the lost list: 2 > 1
        {En(17, "v", "4"), true},
        {En(18, "v", "5"), false},
        {En(17, "q", "-100"), false},              // never set
        {En(21, "2"), true},                       // one enemy in play
        {En(22, "0"), true},
        {En(22, "1"), false},
        {En(26, "0"), true},
        {En(26, "1"), false},
        {En(19), true},
        {En(20), false},
        {En(65539, "1"), false},
    };
    // Written as group 0, so all three seats run these rules, but only seat 1's variables are
    // read. Case i sets the letter 'A' + i: 25 cases take A to Y, clear of the lower-case v and q
    // that conditions 17 and 18 look at.
    KitScenarioGroup rules = {{{En(0)}, {En(2, "v", "5")}}};
    for (size_t i = 0; i < std::size(cases); ++i)
        rules.push_back({{En(1, "0"), cases[i].condition}, {En(2, std::string(1, char('A' + i)), "1")}});
    KitScenarioDesc d = Rules({rules}, {{"Field", 0, 0, 15, 15}});
    Start(d, {1, 2, 1});
    ASSERT_GE(Scenario_SpawnUnit(1, sword_, 2, 2), 0);
    ASSERT_GE(Scenario_SpawnUnit(1, sword_, 5, 5), 0);
    int frame = Scenario_SpawnUnit(1, sword_, 8, 8);
    ASSERT_GE(frame, 0);
    Units_GetRecord(frame)->underConstruction = 1;
    ASSERT_GE(Scenario_SpawnUnit(2, sword_, 3, 9), 0);
    ASSERT_GE(Scenario_SpawnUnit(3, sword_, 20, 20), 0);
    for (int n = 0; n < 2; ++n) Scenario_NoteUnitLost(1, sword_);
    Scenario_NoteUnitLost(2, sword_);
    for (int n = 0; n < 3; ++n) Scenario_NoteUnitLost(3, sword_);
    Ticks(59);
    // A rule needs all its conditions: condition 1 fails before the first full second, so no
    // letter is set even where the tested condition already holds.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_FALSE(IsSet(1, char('A' + i))) << i;
    Ticks(1);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(IsSet(1, char('A' + i)), cases[i].holds) << "case " << i << " kind " << cases[i].condition.kind;
}

TEST_F(ScenarioRun, OutcomesForFriendsAndFoes)
{
    // Seat 1 and 2 share team 1; seats 3 and 4 are each alone.
    struct Case {
        const char *what;
        std::vector<KitScenarioEntry> actions;
        std::array<int, 5> results;  // seats 1..4
        std::array<int, 5> defeated;
    };
    // In the last case action 5 has already written 1, so action 6 cannot turn the result into -1,
    // though it still marks the seat as defeated.
    const Case cases[] = {
        {"21: friends win, then the seat", {En(21)}, {0, 1, 1, 0, 0}, {0, 0, 0, 0, 0}},
        {"23: the enemies win", {En(23)}, {0, 0, 0, 1, 1}, {0, 0, 0, 0, 0}},
        {"24: the enemies lose", {En(24)}, {0, 0, 0, -1, -1}, {0, 0, 0, 1, 1}},
        {"a first outcome stays", {En(5), En(6)}, {0, 1, 0, 0, 0}, {0, 1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // The added actions follow the outcome in the same rule, and x still comes to 10 - 3 = 7:
        // a seat's end does not cut off the rest of its actions. Taking 3 from y, which was never
        // set, leaves it unset instead of making it -3.
        std::vector<KitScenarioEntry> actions = c.actions;
        actions.push_back(En(2, "x", "10"));
        actions.push_back(En(4, "3", "x"));
        actions.push_back(En(4, "3", "y"));
        Start(Rules({{}, {{{En(0)}, actions}}}), {1, 1, 2, 3});
        for (int seat = 1; seat <= 4; ++seat) {
            EXPECT_EQ(W()->scenarioResult[seat], c.results[size_t(seat)]) << c.what << " seat " << seat;
            EXPECT_EQ(W()->seatTallies[seat].defeated, c.defeated[size_t(seat)]) << c.what << " seat " << seat;
        }
        EXPECT_EQ(Var(1, 'x'), 7) << c.what;
        EXPECT_FALSE(IsSet(1, 'y')) << c.what;
        TearDown();
        SetUp();
    }
}
