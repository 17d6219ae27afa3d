// The map script host: events the script is told of, its functions and
// commands, triggers, and loading the script.
#include <gtest/gtest.h>

#include <string>

#include "battle/mission_fixture.h"
#include "datakit/qsb_program.h"
#include "core/text.h"
#include "units/spawn.h"
#include "units/unit_api.h"

namespace {

// Each event script writes what it was told, and what the host answers
// about it, into statics the test reads.
const char *kRecorder = R"(
.statics 12
script Start:
	push local[0]
	pop static[0]
	return
script UnitCreated:
	push local[0]
	pop static[1]
	push local[1]
	pop static[2]
	push static[3]
	push #1
	add
	pop static[3]
	return
script UnitDestroyed:
	push local[0]
	pop static[4]
	push #30
	push local[0]
	push #0
	push #0
	push #0
	get
	pop static[5]
	push #31
	push local[0]
	push #0
	push #0
	push #0
	get
	pop static[6]
	push #35
	push local[0]
	push #0
	push #0
	push #0
	get
	pop static[7]
	push #5
	push #0
	push #0
	push #0
	push #0
	get
	pop static[8]
	return
script TriggerHit:
	push local[0]
	pop static[9]
	push local[1]
	pop static[10]
	push static[11]
	push #1
	add
	pop static[11]
	return
)";

// Starts at -2, which is neither a slot nor the -1 used for no unit, so a hook that was not called
// shows.
int g_CreatedHookSlot = -2;
int g_CreatedHookCalls = 0;
void CreatedHook(int slot)
{
    g_CreatedHookSlot = slot;
    ++g_CreatedHookCalls;
}
// Gives each seat a value of its own, so that a test can tell from the answer which seat the host
// asked about.
int32_t PlayerValue(int player) { return player * 100; }

// Runs each test with the recorder script bound and both hooks set. The helpers call the host's
// functions and commands directly, the way the script would, while Static reads what the events
// have written.
class MapScriptTest : public MissionTest {
protected:
    void SetUp() override
    {
        // The base must come first: it makes the runtime active, and the script is then bound to
        // that runtime as seat 1 with 77 as its start argument.
        MissionTest::SetUp();
        ASSERT_EQ(MapScript_BindEngine(KitQsb_MustBuild(kRecorder), 1, 77), 0);
        g_CreatedHookSlot = -2;
        g_CreatedHookCalls = 0;
        Mission_SetUnitCreatedHook(CreatedHook);
        Mission_SetPlayerValueHook(PlayerValue);
    }
    void TearDown() override
    {
        // The hooks are global and outlive the test, so they are taken out here before the world
        // goes down.
        Mission_SetUnitCreatedHook(nullptr);
        Mission_SetPlayerValueHook(nullptr);
        MissionTest::TearDown();
    }
    static int32_t Static(int i) { return g_MapScript.engine.statics[i]; }
    static int32_t Cmd(const char *text, std::vector<int32_t> args)
    {
        return MapScript_Command(nullptr, text, int32_t(args.size()), args.data());
    }
    static int32_t Fn(int32_t function, int32_t p)
    {
        // The same five values the script pushes before a get: the function number, its parameter
        // and three zeros.
        int32_t args[5] = {function, p, 0, 0, 0};
        return MapScript_CallFunction(nullptr, function, 5, args);
    }
};

}  // namespace

TEST_F(MapScriptTest, CreatedAndDestroyedUnits)
{
    EXPECT_EQ(Mission_HasMapScript(), 1);
    Ticks(1);
    EXPECT_EQ(Static(0), 77) << "Start gets the start argument";
    // The odd 5 units keep the fighter inside cell 40 without standing on its edge. The destroyed
    // event later reads that cell back.
    int u = Spawn("FIGHTER", 1, 40 * 16 + 5, 9 * 16);
    // The flag applies to spawns in general, so it is set for the tower alone and cleared at once.
    Units_SetSpawnNanoframe(1);
    int frame = Units_SpawnUncapped(Def("TOWER"), 2, 1, 300, 300);
    Units_SetSpawnNanoframe(0);
    ASSERT_GE(frame, 0);
    Ticks(1);
    // Scripts count units from 1 and players from 0. Slot u is unit u + 1, and seat 1 is player 0.
    // That leaves unit 0 free to mean none.
    EXPECT_EQ(Static(1), u + 1);
    EXPECT_EQ(Static(2), 0);
    EXPECT_EQ(Static(3), 1) << "the nanoframe is not reported yet";
    Ticks(2);
    EXPECT_EQ(Static(3), 1) << "reported once";
    // Finishing the building is what makes the unit count as created, so the event comes now and
    // not at the spawn.
    U(frame).underConstruction = 0;
    Ticks(1);
    EXPECT_EQ(Static(1), frame + 1);
    EXPECT_EQ(Static(2), 1);

    // The event runs while the unit's facts can still be asked for. The script reads its type,
    // owner and cell inside UnitDestroyed, and the same questions after the event find nothing: 0
    // for the type and 10 for the owner.
    U(u).state = UNIT_DYING;
    Ticks(1);
    EXPECT_EQ(Static(4), u + 1);
    EXPECT_EQ(Static(5), Def("FIGHTER") + 1) << "the destroyed unit still answers";
    EXPECT_EQ(Static(6), 0);
    EXPECT_EQ(Static(7), 40);
    EXPECT_EQ(Static(8), 1) << "the dying unit still holds its slot";
    EXPECT_EQ(Fn(30, u + 1), 0);
    EXPECT_EQ(Fn(31, u + 1), 10);
    EXPECT_EQ(Fn(35, u + 1), 0);
    EXPECT_EQ(Fn(36, u + 1), 0);
    EXPECT_EQ(g_MapScript.trackedDef[u], -1);

    int v = Spawn("FIGHTER", 1, 64, 64);
    Ticks(1);
    // Player 1 is seat 2. A captured unit moves to another slot and so gets a new number, which
    // the command returns; a script that kept the old number would miss it.
    int32_t moved = Cmd("capture", {v + 1, 1});
    ASSERT_GT(moved, 0);
    Ticks(1);
    EXPECT_EQ(Static(4), v + 1) << "reported destroyed in its old slot";
    EXPECT_EQ(Static(1), moved) << "and created in its new one";
    EXPECT_EQ(Static(2), 1);
    // Player 10 does not exist, and the call after it has no player at all. Both give 0 and
    // capture nothing.
    EXPECT_EQ(Cmd("capture", {moved, 10}), 0);
    EXPECT_EQ(Cmd("capture", {moved}), 0);
}

TEST_F(MapScriptTest, Triggers)
{
    int in = Spawn("FIGHTER", 1, 44 * 16, 41 * 16);
    int out = Spawn("FIGHTER", 1, 44 * 16, 44 * 16);
    // The arguments are number, cell x, cell z and radius. Distance counts in whole cells: (44,
    // 41) is 4.12 away, which is 4 and inside, while (44, 44) is 5.66 away, which is 5 and
    // outside.
    EXPECT_EQ(Cmd("settrigger", {3, 40, 40, 4}), 3);
    Ticks(1);
    EXPECT_EQ(Static(11), 1);
    EXPECT_EQ(Static(9), 3);
    EXPECT_EQ(Static(10), in + 1);
    EXPECT_EQ(Cmd("settrigger", {3, 0, 0, 60}), 0) << "active: refused";
    Ticks(3);
    EXPECT_EQ(Static(11), 1) << "once while tracked; (44, 44) lies at 5";
    // Removing the trigger also forgets which units it has reported, so the fighter that never
    // moved counts again once it is set anew.
    EXPECT_EQ(Cmd("removetrigger", {3}), 0);
    EXPECT_EQ(Cmd("settrigger", {3, 40, 40, 4}), 3);
    Ticks(1);
    EXPECT_EQ(Static(11), 2) << "set again: reported anew";

    int corner = Spawn("FIGHTER", 1, 10 * 16, 20 * 16 + 15);
    int beside = Spawn("FIGHTER", 1, 21 * 16, 15 * 16);
    // Four values after the number make a box instead of a circle. Its far edge belongs to it: z
    // 20 * 16 + 15 is still cell 20 and inside, x 21 * 16 is cell 21 and outside.
    EXPECT_EQ(Cmd("settrigger", {5, 10, 10, 20, 20}), 5);
    Ticks(2);
    EXPECT_EQ(Static(11), 3);
    EXPECT_EQ(Static(10), corner + 1);
    // Trigger numbers run from 0 to 15, and a circle needs all four arguments. Each refusal gives
    // 0.
    EXPECT_EQ(Cmd("settrigger", {16, 1, 1, 1}), 0);
    EXPECT_EQ(Cmd("settrigger", {-1, 1, 1, 1}), 0);
    EXPECT_EQ(Cmd("settrigger", {7, 1, 1}), 0);
    // Cells are kept in 16 bits, so values beyond that are held at the ends of the range instead
    // of wrapping onto the map.
    EXPECT_EQ(Cmd("settrigger", {7, 99999, -99999, 1}), 7);
    EXPECT_EQ(g_MapScript.triggers[7].x, 32767);
    EXPECT_EQ(g_MapScript.triggers[7].z, -32768);
    (void)out;
    (void)beside;
}

TEST_F(MapScriptTest, Commands)
{
    // The last two arguments are the cell. A third one in front names the player from 0, so {1, 3,
    // 4} creates for seat 2, and without it the unit goes to the local seat. The command needs a
    // blank or tab after it, ignores case and further words, and refuses a player or cell out of
    // range.
    struct Case {
        const char *text;
        std::vector<int32_t> args;
        int want;  // 1: a unit number, 0: nothing
        int owner;
    } creates[] = {
        {"create FIGHTER", {3, 4}, 1, 1},        {"CREATE\tfighter extra", {1, 3, 4}, 1, 2},
        {"create FIGHTER", {10, 3, 4}, 0, 0},    {"create FIGHTER", {-1, 3, 4}, 0, 0},
        {"create NOSUCH", {3, 4}, 0, 0},         {"create FIGHTER", {64, 4}, 0, 0},
        {"create FIGHTER", {-1, 4}, 0, 0},       {"create FIGHTER", {INT32_MAX, INT32_MIN}, 0, 0},
        {"create FIGHTER", {4}, 0, 0},           {"createFIGHTER", {3, 4}, 0, 0},
    };
    for (const Case &c : creates) {
        g_CreatedHookCalls = 0;
        int32_t n = Cmd(c.text, c.args);
        if (!c.want) {
            EXPECT_EQ(n, 0) << c.text << " " << c.args.size();
            EXPECT_EQ(g_CreatedHookCalls, 0) << c.text;
            continue;
        }
        ASSERT_GT(n, 0) << c.text;
        EXPECT_EQ(g_CreatedHookSlot, n - 1);
        EXPECT_EQ(U(n - 1).owner, c.owner) << c.text;
        // The middle of cell 3 is 3 * 16 + 8 = 56. The tolerance of 16 lets the spawn shift by up
        // to a cell.
        EXPECT_NEAR(U(n - 1).x, 3 * 16 + 8, 16) << "at the cell";
        EXPECT_NEAR(U(n - 1).z, 4 * 16 + 8, 16) << "at the cell";
    }

    // The unit limit refuses, and the hook is not called.
    Text_Format(world()->mission.path, sizeof world()->mission.path, "missions/m.mqh");
    world()->mission.maxUnits = 20;
    while (Units_CountOf(1, -1) < 20) Spawn("FIGHTER", 1, 100, 100);
    g_CreatedHookCalls = 0;
    EXPECT_EQ(Cmd("create FIGHTER", {3, 4}), 0);
    EXPECT_EQ(g_CreatedHookCalls, 0);

    int u = Spawn("FIGHTER", 2, 200, 200);
    // The rest of the text is the order text, and the argument picks the unit. The command gives 0
    // on success as well, so the program itself has to be looked up.
    EXPECT_EQ(Cmd("setmission m 2 3", {u + 1}), 0);
    EXPECT_EQ(ProgramOf(u) != nullptr, true);
    EXPECT_EQ(Cmd("setmission m 2 3", {u + 1, 5}), 0);
    // Types are numbered from 1 like units, which leaves 0 for an unknown name.
    EXPECT_EQ(Cmd("getutype archer", {}), Def("ARCHER") + 1);
    EXPECT_EQ(Cmd("getutype nosuch", {1, 2, 3}), 0);
    Cmd("setattribute healthpercentage", {u + 1, 50});
    EXPECT_EQ(U(u).hp, U(u).maxHp / 2);
    Cmd("setattribute HealthPercentage2", {u + 1, 10});
    EXPECT_EQ(U(u).hp, U(u).maxHp / 2) << "the name matches whole";
    Cmd("setattribute ArmorPercentage", {u + 1, 300});
    EXPECT_EQ(U(u).armorPercent, 300);
    int mine = Spawn("FIGHTER", 1, 220, 220);
    Cmd("attack", {mine + 1, u + 1});
    EXPECT_EQ(U(mine).missionKind, 2);
    EXPECT_EQ(U(mine).targetSlot, u);
    // Unit 0 is no unit, so neither command has anything to act on.
    EXPECT_EQ(Cmd("attack", {mine + 1, 0}), 0);
    EXPECT_EQ(Cmd("kill", {0}), 0);
    EXPECT_EQ(Cmd("unknown", {1}), 0);
    EXPECT_EQ(MapScript_Command(nullptr, nullptr, 0, nullptr), 0);

    // The time is in milliseconds and kept in ticks: 1000 * 60 / 1000 = 60. Taking a shake clears
    // it, so the second call finds none.
    EXPECT_EQ(Cmd("screenshake", {5, 1000}), 0);
    int32_t amp = 0, ticks = 0;
    EXPECT_EQ(Mission_TakeScreenShake(&amp, &ticks), 1);
    EXPECT_EQ(amp, 5);
    EXPECT_EQ(ticks, 60);
    EXPECT_EQ(Mission_TakeScreenShake(&amp, &ticks), 0);
    // 10 * 60 / 1000 is cut to 0 ticks.
    Cmd("screenshake", {5, 10});
    EXPECT_EQ(Mission_TakeScreenShake(&amp, &ticks), 0) << "0 ticks are never taken";
    // The product with 60 does not fit in 32 bits and must be formed in 64. The null shows that a
    // caller may leave out the strength.
    Cmd("screenshake", {5, INT32_MAX});
    EXPECT_EQ(Mission_TakeScreenShake(nullptr, &ticks), 1);
    EXPECT_EQ(ticks, int32_t(int64_t(INT32_MAX) * 60 / 1000));
}

TEST_F(MapScriptTest, FunctionsAndOutcome)
{
    Mission_SetUnitLimit(150);
    EXPECT_EQ(Fn(7, 0), 150);
    // Player 2 is seat 3, and the hook returns 300 for it. Player 10 is out of range and gives 0
    // without a value.
    EXPECT_EQ(Fn(40, 2), 300);
    EXPECT_EQ(Fn(40, 10), 0);
    EXPECT_EQ(Fn(99, 0), 0);
    Spawn("FIGHTER", 3, 64, 64);
    Spawn("ARCHER", 3, 64, 64);
    EXPECT_EQ(Fn(5, 2), 2);
    EXPECT_EQ(Fn(5, 10), 0);
    // Function 1 gives whole seconds, so 119 ticks are still 1.
    Ticks(119);
    EXPECT_EQ(Fn(1, 0), 1);

    // Value 3 does not touch the outcome. Value 2 decides it, and 0 there means the mission is
    // lost.
    MapScript_SetValue(nullptr, 3, 0);
    EXPECT_EQ(Mission_GetScriptOutcome(), 0);
    MapScript_SetValue(nullptr, 2, 0);
    EXPECT_EQ(Mission_GetScriptOutcome(), -1);
    MapScript_SetValue(nullptr, 2, 1);
    EXPECT_EQ(Mission_GetScriptOutcome(), -1) << "the first decision stands";
}

TEST(MapScriptLoad, FromTheGameFolder)
{
    KitFileList files = {
        {"missions/missions/good.qsb", KitQsb_Write(KitQsb_MustAssemble(kRecorder))},
        {"missions/missions/bad.qsb", {1, 2, 3, 4, 5}},
    };
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    // The log is part of what is tested. A missing script is normal and stays silent, yet the
    // runtime becomes active so that unit orders can run.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Mission_LoadMapScript("missing", 1, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a mission without a script says nothing";
    EXPECT_EQ(Mission_IsActive(), 1);
    EXPECT_EQ(Mission_HasMapScript(), 0);
    testing::internal::CaptureStderr();
    // A damaged script gives the same return value as a good one, so Mission_HasMapScript is what
    // tells them apart.
    EXPECT_EQ(Mission_LoadMapScript("bad", 1, 0), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Mission_HasMapScript(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Mission_LoadMapScript("good", 2, 5), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Mission: map script missions/missions/good.qsb, 4 scripts"), std::string::npos) << err;
    EXPECT_EQ(Mission_HasMapScript(), 1);
    EXPECT_EQ(g_MapScript.localSeat, 2);
    // This test has no fixture to clean up after it, so it resets the runtime itself.
    Mission_ResetMapScript();
    EXPECT_EQ(Mission_IsActive(), 0);
    EXPECT_EQ(Mission_HasMapScript(), 0);
    Mission_Tick();  // inactive: nothing
    EXPECT_EQ(g_MapScript.tick, 0);
}
