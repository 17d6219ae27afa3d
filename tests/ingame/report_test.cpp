// Battle report events over a capturing callback: the members a start
// derives from the lineup, the escaping and cutting of texts, and the one
// end a battle reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ingame/report.h"
#include "world/lineup.h"

namespace {

// Checks the JSON text the battle report hands out when a battle starts, when it ends and when an
// error is reported. A callback set before each test appends the event's name and object to
// g_events, and the tests compare those entries with literal strings. The reporter keeps its mode,
// campaign names and open battle between calls, so the fixture ends any open battle and clears the
// mode before each test. A mode has to be set before the start that is to carry it.
struct Event {
    std::string name, object;
};
std::vector<Event> g_events;

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        // The lambda captures nothing and reaches g_events as a global. Event holds std::string
        // copies, so an entry can still be read after the callback returns.
        Report_SetCallback([](const char *name, const char *object) { g_events.push_back({name, object}); });
        Report_End(nullptr, "reset");  // close whatever an earlier test left open
        // Ending a battle left open sends an event through the callback just set, which would
        // upset the counts the tests make.
        g_events.clear();
        Report_SetMode(nullptr, nullptr);
    }
    void TearDown() override
    {
        Report_End(nullptr, "reset");
        Report_SetCallback(nullptr);
    }

    // Puts one human in slot 0 on side 1 and the computers in the slots after it, slot i + 1
    // taking levels[i]. The array needs at least as many entries as there are computers.
    static BattleLineup Skirmish(int computers, const int *levels)
    {
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        for (auto &slot : lineup.slots) slot.kind = LINEUP_EMPTY;
        lineup.slots[0].kind = LINEUP_HUMAN;
        lineup.slots[0].side = 1;
        for (int i = 0; i < computers; ++i) {
            lineup.slots[i + 1].kind = LINEUP_COMPUTER;
            lineup.slots[i + 1].difficulty = levels[i];
        }
        lineup.battlefieldRules = 0;
        return lineup;
    }
};

// Equal levels give their own word and differing ones give "mixed": 1 and 1 read normal, 1 and 2
// read mixed, a lone 3 reads brutal. Without computers lvl is left out, while ai is still written
// as 0.
TEST_F(ReportTest, StartCountsComputersAndTheirLevel)
{
    struct Case {
        int computers;
        int levels[2];
        const char *expected;
    } cases[] = {
        {2, {1, 1}, R"({"mode":"skirmish","map":"Greenvale","ai":2,"lvl":"normal","rb":0,"mod":"vanilla","side":"gulvard"})"},
        {2, {1, 2}, R"({"mode":"skirmish","map":"Greenvale","ai":2,"lvl":"mixed","rb":0,"mod":"vanilla","side":"gulvard"})"},
        {0, {0, 0}, R"({"mode":"skirmish","map":"Greenvale","ai":0,"rb":0,"mod":"vanilla","side":"gulvard"})"},
        {1, {3, 0}, R"({"mode":"skirmish","map":"Greenvale","ai":1,"lvl":"brutal","rb":0,"mod":"vanilla","side":"gulvard"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        g_events.clear();
        BattleLineup lineup = Skirmish(c.computers, c.levels);
        // The 1 after the map name is the player's seat, counted from one: seat 1 is slot 0, whose
        // side 1 is written as gulvard.
        Report_Start(&lineup, "Greenvale", 1, 0, 0, nullptr);
        ASSERT_EQ(g_events.size(), 1u);
        EXPECT_EQ(g_events[0].name, "start");
        EXPECT_EQ(g_events[0].object, c.expected);
        Report_End(nullptr, nullptr);
    }
}

// The limit of 120 counts characters as written, after escaping. A tab takes six, so 118 letters
// and a tab would make 124 and only the letters stay, while plain letters fill all 120. The byte
// E9 is written as the code point of the same number.
TEST_F(ReportTest, TextsAreEscapedAndCut)
{
    const std::string longName(200, 'n');
    struct Case {
        std::string value, written;
    } cases[] = {
        {"a\"b\tc", "a\\\"b\\u0009c"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xE9", "caf\\u00e9"},
        {longName, std::string(120, 'n')},
        // An escaped piece that would pass 120 is left out whole.
        {std::string(118, 'x') + "\t", std::string(118, 'x')},
    };
    for (const Case &c : cases) {
        g_events.clear();
        Report_Error(c.value.c_str());
        ASSERT_EQ(g_events.size(), 1u);
        EXPECT_EQ(g_events[0].name, "error");
        EXPECT_EQ(g_events[0].object, "{\"msg\":\"" + c.written + "\"}");
    }
}

TEST_F(ReportTest, ObjectIsCutBelowItsBuffer)
{
    // Uses the object builder directly, without an event, and offers it 4000 characters of values
    // alone. The length must stay below the buffer size to leave room for the closing zero, and
    // the strlen check shows that the zero sits exactly at length after End.
    ReportObject o;
    ReportObject_Begin(&o);
    for (int i = 0; i < 40; ++i) ReportObject_AddText(&o, "k", std::string(100, 'v').c_str());
    ReportObject_End(&o);
    EXPECT_LT(o.length, REPORT_OBJECT_SIZE);
    EXPECT_EQ(std::strlen(o.text), o.length);
}

TEST_F(ReportTest, OneEndPerStart)
{
    BattleResultRecord result{};
    result.battleOver = 1;
    result.outcome = 1;
    // At 60 ticks a second this is 89.98 seconds; the fraction is dropped, so secs reads 89.
    result.tickCount = 5399;
    Report_End(&result, nullptr);
    EXPECT_TRUE(g_events.empty()) << "an end without a start";

    Report_SetMode("skirmish", nullptr);
    // Without a lineup there is nothing to count, so ai and rb are missing from the object and
    // side reads none.
    Report_Start(nullptr, "Greenvale", 1, 0, 0, "Corvel");
    Report_End(&result, nullptr);
    Report_End(&result, nullptr);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].object, R"({"mode":"skirmish","map":"Greenvale","mod":"Corvel","side":"none"})");
    EXPECT_EQ(g_events[1].name, "end");
    EXPECT_EQ(g_events[1].object, R"({"mode":"skirmish","out":"win","secs":89})");
}

TEST_F(ReportTest, EndWordsFollowTheResult)
{
    // A reason is written as given, even over a win, and a replay reads over even when the record
    // holds a loss. With the first value 0, an outcome of -1 still reads loss but an outcome of 1
    // reads quit. The third value alone makes a win, the fourth alone a loss.
    struct Case {
        bool record;
        BattleResultRecord result;
        const char *reason;
        bool replay;
        const char *out;
    } cases[] = {
        {false, {}, nullptr, false, "quit"},
        {true, {0, 0, 1, 0, 60}, nullptr, false, "win"},
        {true, {0, 0, 0, 1, 60}, nullptr, false, "loss"},
        {true, {1, 1, 0, 0, 60}, nullptr, false, "win"},
        {true, {1, -1, 0, 0, 60}, nullptr, false, "loss"},
        {true, {1, 0, 0, 0, 60}, nullptr, false, "draw"},
        {true, {1, -1, 0, 0, 60}, nullptr, true, "over"},
        {true, {0, -1, 0, 0, 60}, nullptr, false, "loss"},
        {true, {0, 1, 0, 0, 60}, nullptr, false, "quit"},
        {true, {1, 1, 0, 0, 60}, "desync", false, "desync"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        g_events.clear();
        Report_Start(nullptr, "Greenvale", 1, 0, c.replay ? 1 : 0, nullptr);
        Report_End(c.record ? &c.result : nullptr, c.reason);
        ASSERT_EQ(g_events.size(), 2u);
        const std::string mode = c.replay ? "replay" : "skirmish";
        const std::string secs = c.record ? "1" : "0";
        EXPECT_EQ(g_events[1].object, "{\"mode\":\"" + mode + "\",\"out\":\"" + c.out + "\",\"secs\":" + secs + "}");
    }
}

TEST_F(ReportTest, MatchesCampaignsAndWatchers)
{
    const int levels[1] = {2};
    BattleLineup lineup = Skirmish(1, levels);
    // Slot 1 turns from computer to human, so its difficulty no longer counts: ai is 0, lvl is
    // absent, and a match reports two humans.
    lineup.slots[1].kind = LINEUP_HUMAN;
    lineup.slots[1].side = 0;
    lineup.battlefieldRules = 1;

    Report_SetMode("multiplayer", "watch");
    Report_Start(&lineup, "Greenvale", 1, 1, 0, nullptr);
    Report_SetMode("load", "skirmish");
    // Seat 2 is slot 1, whose side 0 reads selvane. Outside a match the humans member is left out,
    // although the lineup holds two.
    Report_Start(&lineup, "Greenvale", 2, 0, 0, nullptr);
    Report_SetMode("skirmish", nullptr);
    Report_Start(&lineup, "Greenvale", 1, 1, 0, nullptr);  // in a match, the lobby's words aside
    Report_SetMode("campaign", nullptr);
    Report_SetCampaign("Selvane", "");
    // A campaign writes camp and mission in place of map and leaves out ai and rb, but still takes
    // the side from the lineup. None of the earlier starts was ended, and a new start sends no end
    // for them, hence four events.
    Report_Start(&lineup, "sv01", 1, 0, 0, nullptr);
    ASSERT_EQ(g_events.size(), 4u);
    EXPECT_EQ(g_events[0].object,
              R"({"mode":"multiplayer","sub":"watch","map":"Greenvale","ai":0,"humans":2,"rb":1,"mod":"vanilla","side":"none"})");
    EXPECT_EQ(g_events[1].object,
              R"({"mode":"load","sub":"skirmish","map":"Greenvale","ai":0,"rb":1,"mod":"vanilla","side":"selvane"})");
    EXPECT_EQ(g_events[2].object,
              R"({"mode":"multiplayer","sub":"join","map":"Greenvale","ai":0,"humans":2,"rb":1,"mod":"vanilla","side":"gulvard"})");
    EXPECT_EQ(g_events[3].object, R"({"mode":"campaign","camp":"Selvane","mission":"sv01","mod":"vanilla","side":"gulvard"})");
    EXPECT_STREQ(Report_RunningMode(), "campaign");
    Report_SetMode("skirmish", nullptr);  // a new mode forgets the campaign names
    Report_SetMode("campaign", nullptr);
    // With no campaign name set, camp falls back to "other", while the map name still serves as
    // the mission.
    Report_Start(nullptr, "sv02", 1, 0, 0, nullptr);
    EXPECT_EQ(g_events.back().object, R"({"mode":"campaign","camp":"other","mission":"sv02","mod":"vanilla","side":"none"})");
}

TEST_F(ReportTest, WithoutCallbackTheContextStillChanges)
{
    Report_SetCallback(nullptr);
    // The replay argument alone makes the running mode "replay", and the end empties it again,
    // with nobody listening to either.
    Report_Start(nullptr, "Greenvale", 1, 0, 1, nullptr);
    EXPECT_STREQ(Report_RunningMode(), "replay");
    Report_End(nullptr, nullptr);
    EXPECT_STREQ(Report_RunningMode(), "");
}

}  // namespace
