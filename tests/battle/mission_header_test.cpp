// Mission headers: roles, limits, conditions, placements and the unit list,
// read through the VFS from kit headers, and the damaged ones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "battle/mission.h"
#include "core/str.h"
#include "datakit/mission.h"
#include "support/mount_game.h"
#include "world/lineup.h"

namespace {

// Checks what Mission_Load makes of a mission header and how the helpers beside it use the result.
// A LoadedMission turns a kit description into header text, mounts it as a game file, with a unit
// list next to it if one is given, and keeps the filled state and the return code until it goes
// out of scope. The tests change one part of the sample description, load it and compare fields.
// Some then pass the loaded state on to the unit list, vision and colour functions. The condition
// parser, the angle conversion and the case compare are called directly, without a header.
struct LoadedMission {
    MissionState m{};
    int rc = -1;
    // The mounted files are a local of this constructor and end with it, so whatever a test reads
    // later has to be held in m itself.
    LoadedMission(const KitMissionDesc &d, const std::string &path = "missions/missions/m1.mqh",
                  const std::string *unitList = nullptr)
    {
        KitFileList files = {{path, Kit_Bytes(KitMission_HeaderText(d))}};
        if (unitList) {
            // The list takes the header's path with another ending: "missions/missions/m1.mqh"
            // gives "missions/missions/m1.kvt".
            std::string list = path.substr(0, path.rfind('.')) + ".kvt";
            files.push_back({list, Kit_Bytes(*unitList)});
        }
        MountedGame game(files);
        EXPECT_TRUE(game.ok());
        rc = Mission_Load(path.c_str(), &m);
    }
    // Runs after failed loads too, so Mission_Free also has to cope with the zeroed state that a
    // failed load leaves.
    ~LoadedMission() { Mission_Free(&m); }
};

// Compares the raw bytes and not the fields, so pointers, counts and texts are all covered and a
// field added to MissionState later is checked with no change here.
bool IsZero(const MissionState &m)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&m);
    for (size_t i = 0; i < sizeof m; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace

TEST(MissionHeader, SampleReadsWhole)
{
    KitMissionDesc d = KitMission_Sample(20, 12);
    d.aiProfile = "hard";
    d.units[1].initialMission = "m 10 20, w 5";
    d.map.width = 70;  // a header size of 3 x 1 blocks
    LoadedMission l(d);
    ASSERT_EQ(l.rc, 0);
    const MissionState &m = l.m;
    EXPECT_STREQ(m.path, "missions/missions/m1.mqh");
    EXPECT_STREQ(m.missionName, "Kit Mission");
    EXPECT_STREQ(m.dominion, "greenworld");
    EXPECT_STREQ(m.aiProfile, "hard");
    EXPECT_EQ(m.width, 3);
    EXPECT_EQ(m.height, 1);
    EXPECT_EQ(m.maxUnits, 100);
    ASSERT_EQ(m.placementCount, 2);
    const MissionPlacement &p = m.placements[1];
    EXPECT_STREQ(p.section, "guard");
    EXPECT_STREQ(p.unitType, "KITWALKER");
    EXPECT_STREQ(p.ident, "Guard");
    EXPECT_EQ(p.player, 2);
    EXPECT_EQ(p.x, 16);
    EXPECT_EQ(p.z, 8);
    EXPECT_EQ(p.angle, 90);
    EXPECT_EQ(p.healthPercent, 100);
    EXPECT_EQ(p.manaPercent, 100);
    // The order text is split while the header loads: "m 10 20, w 5" becomes two orders, and the a
    // of the second is the 5 of the wait.
    ASSERT_EQ(p.parsedCount, 2);
    EXPECT_EQ(p.parsedOrders[0].kind, 3);
    EXPECT_EQ(p.parsedOrders[1].a, 5);
    ASSERT_EQ(m.conditionCount, 2);
    EXPECT_EQ(m.conditions[0].kind, MC_DESTROY_ALL_UNITS);
    EXPECT_EQ(m.conditions[1].kind, MC_ALL_UNITS_KILLED);
    // Both kinds share one conditions array, so the victory and defeat counts here add up to the
    // conditionCount of 2.
    EXPECT_EQ(m.victoryCount, 1);
    EXPECT_EQ(m.defeatCount, 1);
    EXPECT_EQ(m.hasAllowedList, 0);
    EXPECT_TRUE(Mission_IsLoaded(&m));
}

TEST(MissionHeader, PlayerRoles)
{
    // The last relation word wins, so "opponent ally neutral" ends neutral. A strategic player is
    // a computer and takes part once its relation is not neutral, while "passive" takes part in
    // each case here and clears the computer flag. Logo numbers follow C's prefixes, so 0x0A is 10
    // and 010 is 8. A number too large stops at INT32_MAX, and a missing one gives -1.
    struct Case {
        const char *text;
        int takesPart, computer, relation, logo;
    } cases[] = {
        {"passive ally logo 3", 1, 0, MISSION_ALLY, 3},
        {"strategic", 0, 1, MISSION_NEUTRAL, -1},
        {"strategic passive", 1, 0, MISSION_NEUTRAL, -1},
        {"Strategic Opponent", 1, 1, MISSION_OPPONENT, -1},
        {"strategic opponent ally neutral", 0, 1, MISSION_NEUTRAL, -1},
        {"passive ally logo 0x0A", 1, 0, MISSION_ALLY, 10},
        {"passive ally logo 010", 1, 0, MISSION_ALLY, 8},
        {"passive ally logo", 1, 0, MISSION_ALLY, -1},
        {"passive ally logo 0x7fffffffffff", 1, 0, MISSION_ALLY, INT32_MAX},
        {"", 0, 0, MISSION_NEUTRAL, -1},
    };
    for (const Case &c : cases) {
        KitMissionDesc d = KitMission_Sample();
        d.players = {"", c.text};
        LoadedMission l(d);
        ASSERT_EQ(l.rc, 0) << c.text;
        // Roles are indexed by player number, counted from 1, while the description's list counts
        // from 0: the text at players[1] lands in roles[2].
        const MissionPlayerRole &r = l.m.roles[2];
        EXPECT_EQ(r.takesPart, c.takesPart) << c.text;
        EXPECT_EQ(r.computer, c.computer) << c.text;
        EXPECT_EQ(r.relation, c.relation) << c.text;
        EXPECT_EQ(r.logo, c.logo) << c.text;
        EXPECT_EQ(l.m.roles[1].takesPart, 1) << "player 1 with an empty text still takes part";
        // The description has two texts, so player 3 has none at all. Unlike player 1, he then
        // stays out.
        EXPECT_EQ(l.m.roles[3].takesPart, 0);
        EXPECT_EQ(l.m.roles[3].logo, -1);
    }
}

TEST(MissionHeader, LimitSizeAndConditionValues)
{
    // The limit is held between 20 and 500: 5 rises to 20 and 900 falls to 500. An empty value
    // gives the default of 250, and a number beyond 32 bits ends at the upper bound instead of
    // wrapping round.
    struct Limit {
        const char *value;
        int want;
    } limits[] = {{"5", 20}, {"900", 500}, {"", 250}, {"320", 320}, {"99999999999999", 500}};
    for (const Limit &c : limits) {
        KitMissionDesc d = KitMission_Sample();
        d.maxUnits = c.value;
        LoadedMission l(d);
        EXPECT_EQ(l.m.maxUnits, c.want) << c.value;
    }
    KitMissionDesc d = KitMission_Sample();
    d.map.width = 0;
    LoadedMission flat(d);
    EXPECT_EQ(flat.m.width, 0) << "a size of 0 x 16 sets nothing";
    EXPECT_EQ(flat.m.height, 0);

    MissionCondition c{};
    // Clears the condition before each parse and sets num1 to -1, so that a value the parser left
    // alone can be told from a 0 it stored.
    auto parse = [&](const char *value) {
        c = MissionCondition{};
        c.num1 = -1;
        Mission_ParseConditionValue(&c, value);
    };
    parse("ANYTYPE 3");
    EXPECT_STREQ(c.unitType, "");
    EXPECT_EQ(c.num1, 3);
    parse("TESTUNIT 100 200 5");
    EXPECT_STREQ(c.unitType, "TESTUNIT");
    EXPECT_EQ(c.num1, 100);
    EXPECT_EQ(c.num2, 200);
    EXPECT_EQ(c.num3, 5);
    // The first word takes the place of the unit type even when it is a number, so the 7 is not
    // num1.
    parse("7 9");
    EXPECT_EQ(c.num1, 9);
    // Commas and semicolons separate words as blanks do. The word x uses up the place of num2, so
    // the 6 still goes to num3.
    parse("anytype,4;x 6");
    EXPECT_EQ(c.num1, 4);
    EXPECT_EQ(c.num2, 0) << "a word where a number belongs stores 0";
    EXPECT_EQ(c.num3, 6);
    parse("");
    EXPECT_EQ(c.num1, -1);
    parse("T 99999999999999999999 -99999999999999999999");
    EXPECT_EQ(c.num1, INT32_MAX);
    EXPECT_EQ(c.num2, INT32_MIN);
}

TEST(MissionHeader, ConditionsInTableOrderWithDrops)
{
    KitMissionDesc d = KitMission_Sample();
    // Two of these five are dropped, the victory timer of 0 and the pass line of -1. An empty
    // value is no reason to drop one: KillEnemyCommander stays, with num1 at -1.
    d.conditions = {{"VictoryTimerRunsOut", "0"}, {"AnyUnitPassesX", "-1"}, {"DeathTimerRunsOut", "30"},
                    {"KillUnitType", "SELSWORD 2"}, {"KillEnemyCommander", ""}};
    LoadedMission l(d);
    ASSERT_EQ(l.rc, 0);
    ASSERT_EQ(l.m.conditionCount, 3);
    EXPECT_EQ(l.m.conditions[0].kind, MC_KILL_ENEMY_COMMANDER) << "table order, not file order";
    EXPECT_EQ(l.m.conditions[0].num1, -1);
    EXPECT_EQ(l.m.conditions[1].kind, MC_KILL_UNIT_TYPE);
    EXPECT_EQ(l.m.conditions[2].kind, MC_DEATH_TIMER);
    EXPECT_EQ(l.m.defeatCount, 1) << "a defeat condition given: no default one";

    // With its sole condition dropped the mission has no way to win, and loading adds the default
    // defeat. That one carries num1 0, not the -1 of a condition with an empty value.
    d.conditions = {{"VictoryTimerRunsOut", "0"}};
    LoadedMission only(d);
    ASSERT_EQ(only.m.conditionCount, 1);
    EXPECT_EQ(only.m.victoryCount, 0);
    EXPECT_EQ(only.m.conditions[0].kind, MC_ALL_UNITS_KILLED);
    EXPECT_STREQ(only.m.conditions[0].name, "AllUnitsKilled");
    EXPECT_EQ(only.m.conditions[0].num1, 0);
}

TEST(MissionHeader, UnitListBesideTheHeader)
{
    std::string list = KitMission_UnitListText({"TESTUNIT", "SELSWORD"});
    LoadedMission l(KitMission_Sample(), "missions/missions/m1.mqh", &list);
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.m.hasAllowedList, 1);
    // Names are compared without case but as a whole, so TESTUNIT does not let TESTUNIT2 through.
    // Where a list exists, an empty or null name is refused.
    EXPECT_EQ(Mission_IsUnitAllowed(&l.m, "testunit"), 1);
    EXPECT_EQ(Mission_IsUnitAllowed(&l.m, "TESTUNIT2"), 0);
    EXPECT_EQ(Mission_IsUnitAllowed(&l.m, ""), 0);
    EXPECT_EQ(Mission_IsUnitAllowed(&l.m, nullptr), 0);
    // Without a mission there is no list to restrict anything, so the answer is yes.
    EXPECT_EQ(Mission_IsUnitAllowed(nullptr, "x"), 1);

    std::string empty = "// no sections\n";
    LoadedMission none(KitMission_Sample(), "missions/missions/m1.mqh", &empty);
    EXPECT_EQ(none.m.hasAllowedList, 0) << "a list that does not parse is no list";

    // A path without a dot has no ending to replace. The header still loads, and with no list each
    // unit is allowed.
    LoadedMission dotless(KitMission_Sample(), "missions/missions/m1", nullptr);
    ASSERT_EQ(dotless.rc, 0);
    EXPECT_EQ(dotless.m.hasAllowedList, 0);
    EXPECT_EQ(Mission_IsUnitAllowed(&dotless.m, "ANY"), 1);
}

TEST(MissionHeader, DamagedHeaders)
{
    struct Case {
        KitMissionDamage damage;
        int rc;
    } cases[] = {
        {KitMissionDamage::NoGlobalHeader, -1}, {KitMissionDamage::Unparsable, -1},
        {KitMissionDamage::LongTexts, 0},      {KitMissionDamage::HugeNumbers, 0},
        {KitMissionDamage::PlayerEleven, 0},   {KitMissionDamage::OffMap, 0},
    };
    for (const Case &c : cases) {
        KitMissionDesc d = KitMission_Sample();
        d.damage = c.damage;
        LoadedMission l(d);
        EXPECT_EQ(l.rc, c.rc) << int(c.damage);
        if (c.rc != 0) {
            // A refused header must leave nothing half filled behind, since the state is still
            // handed to Mission_Free.
            EXPECT_TRUE(IsZero(l.m)) << int(c.damage);
            continue;
        }
        // Texts are cut to their fields and terminated.
        EXPECT_LT(strnlen(l.m.missionName, sizeof l.m.missionName), sizeof l.m.missionName);
        for (int i = 0; i < l.m.placementCount; ++i) {
            const MissionPlacement &p = l.m.placements[i];
            EXPECT_LT(strnlen(p.ident, sizeof p.ident), sizeof p.ident);
            EXPECT_LT(strnlen(p.initialOrders, sizeof p.initialOrders), sizeof p.initialOrders);
        }
        if (c.damage == KitMissionDamage::HugeNumbers) {
            EXPECT_EQ(l.m.maxUnits, 500);
            // Cells beyond 32 bits stop at the ends of the range and are kept. Loading does not
            // judge them against the map; Mission_SpawnPlacement skips such a placement later, as
            // it does one for player 11.
            EXPECT_EQ(l.m.placements[0].x, INT32_MAX);
            EXPECT_EQ(l.m.placements[0].z, INT32_MIN);
        }
        if (c.damage == KitMissionDamage::PlayerEleven) {
            EXPECT_EQ(l.m.placements[2].player, 11);
        }
    }
    MissionState m{};
    EXPECT_EQ(Mission_Load(nullptr, &m), -1);
    EXPECT_EQ(Mission_Load("missions/x.mqh", nullptr), -1);
    KitFileList nothing = {{"other.txt", Kit_Bytes(std::string("x"))}};
    MountedGame game(nothing);
    EXPECT_EQ(Mission_Load("missions/missing.mqh", &m), -1);
    EXPECT_TRUE(IsZero(m));
    Mission_Free(nullptr);
}

TEST(MissionHeader, VisionColoursAndAngles)
{
    KitMissionDesc d = KitMission_Sample();
    d.players = {"passive logo 4", "strategic opponent logo 7", "strategic logo 5", "passive ally logo 12"};
    d.mapping = "1";
    LoadedMission l(d);
    BattleLineup lineup{};
    // Each seat starts with its own index as colour, so a seat that was left alone can be told
    // from one that was given a logo.
    for (int i = 0; i < LINEUP_SEATS; ++i) lineup.slots[i].colour = i;
    Mission_ApplyVisionRules(&l.m, &lineup);
    EXPECT_EQ(lineup.lineOfSight, 1);
    EXPECT_EQ(lineup.noMapping, 0) << "mapping 1: the map starts unexplored";
    Mission_ApplyPlayerColours(&l.m, &lineup);
    EXPECT_EQ(lineup.slots[0].colour, 4);
    EXPECT_EQ(lineup.slots[1].colour, 7);
    EXPECT_EQ(lineup.slots[2].colour, 2) << "player 3 does not take part";
    EXPECT_EQ(lineup.slots[3].colour, 3) << "a logo beyond the setup's colours is ignored";
    // The two settings are opposites: mapping 0 sets noMapping to 1.
    l.m.mapping = 0;
    Mission_ApplyVisionRules(&l.m, &lineup);
    EXPECT_EQ(lineup.noMapping, 1);
    Mission_ApplyVisionRules(nullptr, &lineup);
    Mission_ApplyPlayerColours(&l.m, nullptr);

    const float pi = 3.14159265f;
    EXPECT_FLOAT_EQ(Mission_AngleToHeading(0), 0.0f);
    // The heading runs against the angle: 450 is 90 after a full turn, and 360 - 90 = 270 degrees
    // is 3 pi / 2. In the same way -450 comes to 90 degrees, pi / 2.
    EXPECT_NEAR(Mission_AngleToHeading(450), 3 * pi / 2, 1e-5);
    EXPECT_NEAR(Mission_AngleToHeading(-450), pi / 2, 1e-5);
    EXPECT_NEAR(Mission_AngleToHeading(90), 3 * pi / 2, 1e-5);
    // INT32_MIN cannot be negated in 32 bits, so the angle has to be brought within one turn
    // first. What is left of it is -128.
    EXPECT_NEAR(Mission_AngleToHeading(INT32_MIN), Mission_AngleToHeading(INT32_MIN % 360), 1e-5);
}

TEST(MissionHeader, CaseCompare)
{
    EXPECT_EQ(Str_CaseCompare("Abc", "aBC"), 0);
    EXPECT_EQ(Str_CaseCompare("a", "b"), -1);
    // The result is the difference of the first bytes that differ. The shorter text ends in a 0
    // byte here, which leaves 'c' itself.
    EXPECT_EQ(Str_CaseCompare("abc", "ab"), 'c');
    EXPECT_EQ(Str_CaseCompare("[", "A"), '[' - 'a') << "only A-Z fold";
    EXPECT_EQ(Str_CaseCompare("\xC9", "\xE9"), 0xC9 - 0xE9) << "bytes above 127 stay apart, unsigned";
    EXPECT_EQ(Str_CaseCompare("", ""), 0);
}
