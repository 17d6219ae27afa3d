// Reading scenario files: kit files good and damaged, the limits, the
// parameters of every condition and action kind, recipients, unit type and
// area names, and loading twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/scenario.h"
#include "datakit/scenario.h"
#include "datakit/uvd.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "units/unit_defs.h"

namespace {

// The name goes both into the path and into the header's content, so a Cmt file belongs to this
// map when it is given the same name.
KitFile Header(const std::string &name, int hasScenario)
{
    return {"maps/" + name + ".mqh", Kit_Bytes(KitScenario_Header(name, hasScenario))};
}

KitFile Cmt(const std::string &name, std::vector<uint8_t> bytes) { return {"maps/" + name + ".cmt", std::move(bytes)}; }

KitFile Unit(const char *name)
{
    std::string lower;
    // Setting bit 0x20 lowers ASCII letters and leaves digits as they are, so SELSWORD becomes
    // units/selsword.uvd while the preset keeps the name as given.
    for (const char *c = name; *c; ++c) lower += char(*c | 0x20);
    return {"units/" + lower + ".uvd", Kit_Bytes(KitUvd_Text(KitUvd_Preset(KitUvdKind::Melee, name, "SELVANE")))};
}

// With no groups, units or areas set, this still loads as a scenario, with no rules and the one
// built-in area.
KitScenarioDesc Empty() { return {}; }

KitScenarioDesc Damaged(KitScenarioDamage d)
{
    // Same arguments as the undamaged demo case, so a different result comes from the damage
    // alone; unterminated texts still give its 3 rules, 3 start units and 3 areas.
    KitScenarioDesc desc = KitScenario_Demo("SELSWORD", 8);
    desc.damage = d;
    return desc;
}

// count groups of rulesPerGroup empty rules.
KitScenarioDesc EmptyRules(int groups, int rulesPerGroup)
{
    KitScenarioDesc d;
    // Parentheses pick the count constructor: 16 groups of 4096 make 65,536 default rules, and a
    // count of 0 makes groups that hold none.
    d.groups.assign(size_t(groups), KitScenarioGroup(size_t(rulesPerGroup)));
    return d;
}

// Fixture for the tests that load from mounted files. Each test mounts its maps once, then loads
// them by name; the mount lives in game_, which is destroyed only after TearDown has dropped the
// scenario and the unit types.
class ScenarioFile : public ::testing::Test {
protected:
    void TearDown() override
    {
        Scenario_Reset();
        Units_FreeDefs();
    }
    // Mounts the maps (name, cmt) under headers that offer a scenario, and the
    // unit SELSWORD.
    void Mount(std::vector<KitFile> files)
    {
        // The list is taken by value so that the unit can be added to it. The function must return
        // void for the ASSERT macros, and one that fails leaves only this function, not the
        // calling test.
        files.push_back(Unit("SELSWORD"));
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        ASSERT_EQ(Units_LoadDefs(0), 1);
    }
    // The map is called "Kit" here, the name to pass to Scenario_Load afterwards.
    void MountOne(const KitScenarioDesc &desc) { Mount({Header("Kit", 1), Cmt("Kit", KitScenario_Write(desc))}); }
    std::unique_ptr<MountedGame> game_;
};

}  // namespace

// Gives every case a map of its own, mounts them all together and loads them in turn with no reset
// between. The order matters: a damaged file right after a good one also shows that a failed load
// leaves nothing of the earlier tables.
TEST_F(ScenarioFile, KitFilesAndDamage)
{
    // A result of 1 means loaded and -1 that the file does not read. The area count includes the
    // built-in "Anywhere", hence 1 for a scenario without areas and 0 after a failure.
    struct Case {
        const char *what;
        KitScenarioDesc desc;
        int result;
        int rules, startUnits, areas;
    };
    // The limits are tested from both sides: 4,096 groups load and 4,097 do not; 65,536 rules over
    // all groups load and one more does not.
    const Case cases[] = {
        {"four zero counts", Empty(), 1, 0, 0, 1},
        {"the demo scenario", KitScenario_Demo("SELSWORD", 8), 1, 3, 3, 3},
        {"another leading word", Damaged(KitScenarioDamage::BadMark), -1, 0, 0, 0},
        {"a count of 4,097", Damaged(KitScenarioDamage::CountTooLarge), -1, 0, 0, 0},
        {"4,097 groups", Damaged(KitScenarioDamage::GroupCountTooLarge), -1, 0, 0, 0},
        {"a record cut short", Damaged(KitScenarioDamage::CutShort), -1, 0, 0, 0},
        {"a byte after the last area", Damaged(KitScenarioDamage::ByteAfterAreas), -1, 0, 0, 0},
        {"texts without a terminator", Damaged(KitScenarioDamage::UnterminatedTexts), 1, 3, 3, 3},
        {"4,096 empty groups", EmptyRules(4096, 0), 1, 0, 0, 1},
        {"65,536 rules in all", EmptyRules(16, 4096), 1, 65536, 0, 1},
        {"65,537 rules in all", [] {
             // 16 * 4096 + 1 = 65,537 rules in only 17 groups, so the group limit is not reached
             // and the total alone makes the load fail.
             KitScenarioDesc d = EmptyRules(16, 4096);
             d.groups.push_back(KitScenarioGroup(1));
             return d;
         }(), -1, 0, 0, 0},
    };
    std::vector<KitFile> files;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string name = "Map" + std::to_string(i);
        files.push_back(Header(name, 1));
        files.push_back(Cmt(name, KitScenario_Write(cases[i].desc)));
    }
    Mount(files);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        std::string name = "Map" + std::to_string(i);
        // Capture has to begin before the load and be collected before the next round, so that
        // each log holds the output of one map.
        testing::internal::CaptureStderr();
        EXPECT_EQ(Scenario_Load(name.c_str()), c.result) << c.what;
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Scenario_IsActive(), c.result == 1) << c.what;
        EXPECT_EQ(g_Scenario.ruleCount, c.rules) << c.what;
        EXPECT_EQ(g_Scenario.startUnitCount, c.startUnits) << c.what;
        EXPECT_EQ(g_Scenario.areaCount, c.areas) << c.what;
        if (c.result == 1) {
            EXPECT_EQ(Scenario_FindArea("anywhere"), 0) << c.what;
            // The message counts only the file's own areas, so "Anywhere" is taken off: the demo
            // as Map1 gives "3 rules, 3 start units, 2 areas".
            std::string line = "Scenario: maps/" + name + ".cmt, " + std::to_string(c.rules) + " rules, " +
                               std::to_string(c.startUnits) + " start units, " + std::to_string(c.areas - 1) +
                               " areas\n";
            EXPECT_NE(log.find(line), std::string::npos) << c.what << ": " << log;
        } else {
            // Compared whole, unlike the line for a good load, which is only searched for: a
            // failure prints this one line and nothing else.
            EXPECT_EQ(log, "Scenario: maps/" + name + ".cmt does not read\n") << c.what;
            EXPECT_EQ(g_Scenario.rules, nullptr);
            // After a failure even the built-in area is gone, so the lookup finds nothing.
            EXPECT_EQ(Scenario_FindArea("anywhere"), -1) << c.what;
        }
    }
}

// Having no scenario is an ordinary result, 0 and silent, as distinct from the -1 and message of a
// damaged file.
TEST_F(ScenarioFile, NoScenarioIsNoMessage)
{
    // Plain has a readable part but its header offers none, NoPart has the offer without the file,
    // and Blank has a file of zero bytes. "Nowhere" and the empty name, tried below, are not
    // mounted at all.
    Mount({Header("Plain", 0), Cmt("Plain", KitScenario_Write(Empty())), Header("NoPart", 1), Header("Blank", 1),
           Cmt("Blank", {})});
    for (const char *name : {"Plain", "NoPart", "Blank", "Nowhere", ""}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(Scenario_Load(name), 0) << name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name;
        EXPECT_EQ(Scenario_IsActive(), 0);
    }
    EXPECT_EQ(Scenario_Load(nullptr), 0);
    EXPECT_EQ(Scenario_MapHasScenario("Plain"), 0);
    // The answer follows the header's offer: 1 here, although loading the same map gives 0 for
    // want of its .cmt file.
    EXPECT_EQ(Scenario_MapHasScenario("NoPart"), 1);
    EXPECT_EQ(Scenario_MapHasScenario(nullptr), 0);
}

// One file with known, unknown, empty and duplicate names, checked table by table after a single
// load.
TEST_F(ScenarioFile, TablesAndUnitTypes)
{
    KitScenarioDesc d;
    // Unknown names are counted per use: NOSUCHUNIT here, Ghost as a start unit and Ghost again in
    // an action make the 3 in the log. The empty name is not counted, though it too stands for any
    // type.
    d.modifiers = {{"selsword", 150, -1, 3}, {"", 0, 0, 0}, {"NOSUCHUNIT", 1, 1, 1}};
    d.startUnits = {{"SELSWORD", -3, 700, 1, 80, 90, 110, 2}, {"Ghost", 1, 1, 0}};
    // "Ford" and "ford" differ only in case, so the lookup of "FORD" must choose; it returns the
    // first, index 1.
    d.areas = {{"Ford", 1, 2, 3, 4}, {"ford", 9, 9, 9, 9}, {std::string(70, 'L'), 0, 0, 1, 1}};
    // Three groups of one, no and two rules, so the flat rule list carries groups 0, 2, 2. Kind
    // 65539 is 65536 + 3: cut to 16 bits it would turn into kind 3.
    d.groups = {{{{KitScenario_Entry(15, "3", "SELSWORD", "FORD")}, {KitScenario_Entry(8, "Ghost", "nowhere")}}},
                {},
                {{{}, {KitScenario_Entry(14)}}, {{KitScenario_Entry(65539, "5")}, {KitScenario_Entry(65539)}}}};
    MountOne(d);
    KitWorld world(KitFlatMap(64, 32));
    // The world, with seats 0 and 3 filled, must be in use before the load, which takes the seats
    // and the map size from it.
    world->lineup.slots[0].kind = LINEUP_HUMAN;
    world->lineup.slots[3].kind = LINEUP_COMPUTER;
    WorldInUse inUse(world.get());
    testing::internal::CaptureStderr();
    ASSERT_EQ(Scenario_Load("Kit"), 1);
    std::string log = testing::internal::GetCapturedStderr();
    // One line for the names this installation lacks, naming the first;
    // each such name stands for any type.
    EXPECT_NE(log.find("names 3 unit types this installation lacks (first \"NOSUCHUNIT\"); they stand for any type"),
              std::string::npos)
        << log;

    const int sword = Units_FindDefByName("SELSWORD");
    ASSERT_GE(sword, 0);
    ASSERT_EQ(g_Scenario.modifierCount, 3);
    EXPECT_EQ(g_Scenario.modifiers[0].unitType, sword);
    EXPECT_EQ(g_Scenario.modifiers[0].armorPercent, 150);
    EXPECT_EQ(g_Scenario.modifiers[0].attackPercent, -1);
    EXPECT_EQ(g_Scenario.modifiers[0].veteranLevel, 3);
    EXPECT_EQ(g_Scenario.modifiers[1].unitType, SCENARIO_ANY_TYPE);
    EXPECT_EQ(g_Scenario.modifiers[2].unitType, SCENARIO_ANY_TYPE);

    const ScenarioStartUnit &u = g_Scenario.startUnits[0];
    EXPECT_EQ(u.unitType, sword);
    // Cells are kept as written, even a negative one or one far beyond this 64 by 32 map.
    EXPECT_EQ(u.cellX, -3);
    EXPECT_EQ(u.cellZ, 700);
    EXPECT_EQ(u.startIndex, 1);
    EXPECT_EQ(u.healthPercent, 80);
    EXPECT_EQ(u.armorPercent, 90);
    EXPECT_EQ(u.attackPercent, 110);
    EXPECT_EQ(u.veteranLevel, 2);
    EXPECT_EQ(g_Scenario.startUnits[1].unitType, SCENARIO_ANY_TYPE);

    // "Anywhere" first, sized by the map; then the file's areas in order.
    ASSERT_EQ(g_Scenario.areaCount, 4);
    EXPECT_STREQ(g_Scenario.areas[0].name, "Anywhere");
    EXPECT_EQ(g_Scenario.areas[0].minX, -10000);
    EXPECT_EQ(g_Scenario.areas[0].minZ, -10000);
    // The area reaches 10,000 past the map on each side: 10000 + 64 = 10064 in x and 10000 + 32 =
    // 10032 in z.
    EXPECT_EQ(g_Scenario.areas[0].maxX, 10064);
    EXPECT_EQ(g_Scenario.areas[0].maxZ, 10032);
    EXPECT_EQ(g_Scenario.areas[1].maxZ, 4);
    EXPECT_EQ(Scenario_FindArea("FORD"), 1);
    // Of the 70 letters 63 are kept.
    EXPECT_EQ(std::string(g_Scenario.areas[3].name), std::string(63, 'L'));
    EXPECT_EQ(Scenario_FindArea(nullptr), -1);

    // Rules in file order with their groups; areas resolved though they
    // follow the rules in the file.
    ASSERT_EQ(g_Scenario.ruleCount, 3);
    EXPECT_EQ(g_Scenario.rules[0].group, 0);
    EXPECT_EQ(g_Scenario.rules[1].group, 2);
    EXPECT_EQ(g_Scenario.rules[2].group, 2);
    EXPECT_EQ(g_Scenario.rules[1].conditionCount, 0);
    // Starts are running totals over the rules before: one condition (rule 0 has one, rule 1 none)
    // and two actions (one each).
    EXPECT_EQ(g_Scenario.rules[2].firstCondition, 1);
    EXPECT_EQ(g_Scenario.rules[2].firstAction, 2);
    const ScenarioCondition &c = g_Scenario.conditions[0];
    EXPECT_EQ(c.kind, 15);
    EXPECT_EQ(c.value, 3);
    EXPECT_EQ(c.unitType, sword);
    EXPECT_EQ(c.area, 1);
    EXPECT_EQ(g_Scenario.actions[0].unitType, SCENARIO_ANY_TYPE);
    // An unknown area becomes -1, not "Anywhere", which is index 0; unknown unit types, by
    // contrast, widen to any type.
    EXPECT_EQ(g_Scenario.actions[0].area, -1);
    EXPECT_EQ(g_Scenario.conditions[1].kind, 65539);
    // Kind 3 would have read the "5" as its value; the 0 shows that the large kind was not taken
    // for it.
    EXPECT_EQ(g_Scenario.conditions[1].value, 0);
    EXPECT_EQ(g_Scenario.actions[2].kind, 65539);

    // Seats that take part come from the battle setup; every rule may fire.
    for (int s = 0; s < SCENARIO_SEATS; ++s) {
        EXPECT_EQ(g_Scenario.seats[s].takesPart, s == 0 || s == 3) << s;
        // The flags are set for every seat, also for those that take no part.
        for (int r = 0; r < 3; ++r) EXPECT_EQ(g_Scenario.seats[s].ruleFlags[r], 1);
    }
}

TEST_F(ScenarioFile, LoadingTwiceGivesTheSameTables)
{
    MountOne(KitScenario_Demo("SELSWORD", 8));
    ASSERT_EQ(Scenario_Load("Kit"), 1);
    std::vector<uint8_t> first(Scenario_StateSize());
    Scenario_WriteState(first.data());
    // Copied out, because the second load fills g_Scenario anew.
    std::vector<ScenarioAction> actions(g_Scenario.actions, g_Scenario.actions + g_Scenario.actionCount);
    // A load leaves this flag at 1, so it is cleared, and the counter moved, to make leftovers of
    // the first load differ from a fresh one.
    g_Scenario.seats[0].ruleFlags[0] = 0;
    g_Scenario.tickCounter = 99;
    ASSERT_EQ(Scenario_Load("Kit"), 1);
    std::vector<uint8_t> second(Scenario_StateSize());
    Scenario_WriteState(second.data());
    EXPECT_EQ(first, second);
    ASSERT_EQ(size_t(g_Scenario.actionCount), actions.size());
    for (size_t i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(g_Scenario.actions[i].kind, actions[i].kind);
        EXPECT_STREQ(g_Scenario.actions[i].text, actions[i].text);
    }
}

// Calls the parser directly, with no files or world. Numbers skip leading blanks, accept a sign
// and stop at the first other character: "  42x" is 42 and "x" is 0. Values beyond 32 bits stop at
// the nearest limit, and kinds 0, 19 and 27 ignore their texts.
TEST(ScenarioParams, Conditions)
{
    struct Case {
        int kind;
        std::array<const char *, 5> t;
        int value, value2;
        uint8_t variable;
    };
    // Kind 17 takes its variable from the first letter of the first text and its value from the
    // second: "abc", "12" give 'a' and 12. An empty first text leaves the variable 0.
    const Case cases[] = {
        {1, {"  42x", "7"}, 42, 0, 0},     {2, {"-5"}, -5, 0, 0},        {21, {"+3"}, 3, 0, 0},
        {26, {"2"}, 2, 0, 0},              {3, {"4", "10"}, 4, 10, 0},   {4, {"x", "-1"}, 0, -1, 0},
        {5, {"9", ""}, 9, 0, 0},           {10, {"1", ""}, 1, 0, 0},     {7, {"", "5"}, 0, 0, 0},
        {15, {"2", "", ""}, 2, 0, 0},      {17, {"abc", "12"}, 12, 0, 'a'}, {18, {"", "3"}, 3, 0, 0},
        {0, {"5", "5"}, 0, 0, 0},          {19, {"5"}, 0, 0, 0},          {27, {"5"}, 0, 0, 0},
        {1, {"99999999999"}, INT32_MAX, 0, 0}, {1, {"-99999999999"}, INT32_MIN, 0, 0},
    };
    for (const Case &c : cases) {
        ScenarioCondition out;
        const char *t[5];
        // Entries that a case leaves out are null in the array; the parser is handed empty strings
        // for them.
        for (int i = 0; i < 5; ++i) t[i] = c.t[size_t(i)] ? c.t[size_t(i)] : "";
        Scenario_ParseCondition(&out, c.kind, t);
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(out.value, c.value) << c.kind << " " << t[0];
        EXPECT_EQ(out.value2, c.value2) << c.kind;
        EXPECT_EQ(out.variable, c.variable) << c.kind;
        EXPECT_EQ(out.area, -1) << c.kind;
        EXPECT_EQ(out.unitType, SCENARIO_ANY_TYPE) << c.kind;
    }
}

// Action kinds are numbered apart from condition kinds: 26 reads a value as a condition but
// nothing as an action.
TEST(ScenarioParams, Actions)
{
    struct Case {
        int kind;
        std::array<const char *, 5> t;
        int value, value2, recipient;
        uint8_t variable;
        const char *text, *suffix;
    };
    // Recipients count from zero with -1 for all players: "Player 3" is 2. "Player" without a
    // number reads as 0 and so gives 0 - 1 = -1, as "Player 0" does. Kinds 2 and 4 take variable
    // and value in opposite order.
    const Case cases[] = {
        {0, {"3", "10"}, 3, 10, 0, 0, "", ""},
        {1, {"3", "-2"}, 3, -2, 0, 0, "", ""},
        {2, {"b", "7"}, 7, 0, 0, 'b', "", ""},
        {4, {"6", "c"}, 6, 0, 0, 'c', "", ""},
        {10, {"", "25", ""}, 25, 0, 0, 0, "", ""},
        {13, {"All Players", "Hello"}, 0, 0, -1, 0, "Hello", ""},
        {13, {"aLL pLAYERS", "x"}, 0, 0, -1, 0, "x", ""},
        {13, {"Player 1", "x"}, 0, 0, 0, 0, "x", ""},
        {13, {"Player 3", "x"}, 0, 0, 2, 0, "x", ""},
        {13, {"Player", "x"}, 0, 0, -1, 0, "x", ""},
        {13, {"Player 0", "x"}, 0, 0, -1, 0, "x", ""},
        {19, {"250"}, 250, 0, 0, 0, "", ""},
        {25, {"Player 2", "Score:", "s", " pts"}, 0, 0, 1, 's', "Score:", " pts"},
        {12, {"9", "9"}, 0, 0, 0, 0, "", ""},
        {26, {"9"}, 0, 0, 0, 0, "", ""},
    };
    for (const Case &c : cases) {
        ScenarioAction out;
        const char *t[5];
        for (int i = 0; i < 5; ++i) t[i] = c.t[size_t(i)] ? c.t[size_t(i)] : "";
        Scenario_ParseAction(&out, c.kind, t);
        EXPECT_EQ(out.value, c.value) << c.kind;
        EXPECT_EQ(out.value2, c.value2) << c.kind;
        EXPECT_EQ(out.recipient, c.recipient) << c.kind << " " << t[0];
        EXPECT_EQ(out.variable, c.variable) << c.kind;
        EXPECT_STREQ(out.text, c.text) << c.kind;
        EXPECT_STREQ(out.suffix, c.suffix) << c.kind;
        EXPECT_EQ(out.area, -1);
        EXPECT_EQ(out.area2, -1);
    }
    // One less than the lowest 32-bit number wraps round to the highest.
    EXPECT_EQ(Scenario_ParseRecipient("Player -2147483648"), INT32_MAX);
    EXPECT_EQ(Scenario_ParseRecipient(nullptr), -1);
}
