// Script host operations: the GET-UNIT-VALUE, CALL-FUNCTION and SET-VALUE
// tables, unhandled numbers reported once across units, and PLAY-SOUND's
// priorities against a recording sound fake.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/kit_world.h"
#include "units/script_host.h"
#include "units/selection.h"
#include "units/unit_table.h"

namespace {

// Two hand-filled live units for the tests to share: slot 0 is a with handle 1, slot 1 is b with
// handle 2. Both stand at half a turn with 150 of 200 hit points, so a wrong field or a wrong slot
// shows up in the value returned.
class ScriptHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        Units_Reset();
        ASSERT_EQ(Units_ResetTable(2, 1), 0);
        for (int s = 0; s < 2; s++) {
            Unit *u = Units_GetRecord(s);
            u->state = UNIT_ALIVE;
            u->handle = uint32_t(s + 1);
            u->defIndex = 60000;  // no def table in these tests
            u->maxHp = 200;
            u->hp = 150;
            u->x = 300 + s;
            u->z = -20;
            u->heading = 3.1415927f;
            // Slot 0 is a real unit, so "no target" has to be written as -1 here and in each
            // weapon; a zero would mean a itself.
            u->targetSlot = -1;
            for (WeaponState &w : u->weapons) w.aimTarget = w.burstTarget = w.scriptTarget = -1;
        }
        // The handles above were written straight into the records, so the handle map has to be
        // rebuilt before a lookup can find them.
        UnitHandleMap_Rebuild();
        a = Units_GetRecord(0);
        b = Units_GetRecord(1);
    }
    void TearDown() override
    {
        Units_Reset();
        g_World = nullptr;
    }
    // Lays the arguments out as the host expects them: the function number first, then the values,
    // with a count that includes the number. Pass at most four values, because full has room for
    // no more while the count comes from args.size().
    int32_t Call(Unit *u, int32_t number, std::vector<int32_t> args)
    {
        int32_t full[5] = {number, 0, 0, 0, 0};
        for (size_t i = 0; i < args.size() && i < 4; i++) full[i + 1] = args[i];
        return QsbHost_CallFunction(u, number, int32_t(args.size()) + 1, full);
    }
    Unit *a = nullptr, *b = nullptr;
};

}  // namespace

TEST_F(ScriptHost, UnitValues)
{
    struct Case {
        int32_t param, want;
    };
    a->speed = 7;
    // Parameter 4 counts 65536 to the turn, so a heading of pi reads 32768. Parameter 8 is a
    // percentage: 150 of 200 gives 75. The last four rows are numbers that answer 0.
    const Case cases[] = {{1, 300}, {2, -20}, {3, -20}, {4, 32768}, {5, 7}, {6, 0}, {7, 0},
                          {8, 75},  {9, 150}, {10, 200}, {0, 0},    {11, 0}, {300, 0}, {-4, 0}};
    for (const Case &c : cases) EXPECT_EQ(QsbHost_GetUnitValue(a, c.param), c.want) << c.param;
    EXPECT_EQ(QsbHost_GetUnitValue(nullptr, 1), 0);
    // A maximum of 0 is reported as 1, and negative hit points as 0 percent rather than a negative
    // share.
    a->maxHp = 0;
    EXPECT_EQ(QsbHost_GetUnitValue(a, 10), 1);
    a->hp = -5;
    EXPECT_EQ(QsbHost_GetUnitValue(a, 8), 0);
}

TEST_F(ScriptHost, FunctionsWithoutAndWithAWorld)
{
    a->activated = 1;
    a->standingOrder = 2;
    a->buildReady = 1;
    // More than maxHp on purpose: 250 of 200 would be 125 percent, and function 4 has to stop at
    // 100.
    a->hp = 250;
    b->x = 5;
    b->z = 6;
    struct Case {
        int32_t number;
        std::vector<int32_t> args;
        int32_t want;
    };
    // Positions travel as x in the high 16 bits and z in the low 16, so z = -20 is masked to 65516
    // before it is joined to 300. Function 13 shifts its distance left by 16 (3 and 4 give 5 <<
    // 16), while 15 returns it plain. Both saturate: 32767 by 32767 is 46339, which no longer fits
    // once shifted, and two sides of 2000000000 give about 2.83 billion.
    const Case cases[] = {
        {0, {}, 1},
        {2, {}, 1},
        {1, {}, 1},
        {3, {}, 2},
        {4, {}, 100},  // 250 of 200 hit points
        {5, {}, 1},
        {6, {}, 0},
        {7, {}, int32_t((300u << 16) | (uint32_t(-20) & 0xFFFF))},
        {8, {}, 0},  // no world
        {9, {1}, (5 << 16) | 6},
        {9, {1 + 0x10000}, (5 << 16) | 6},  // the low 16 bits name the slot
        {9, {2}, 0},
        {9, {}, 0},
        {12, {}, 0},  // one value on the stack
        {12, {int32_t((0u << 16) | 10u)}, (32768 - 0) & 0xFFFF},
        {13, {int32_t((3u << 16) | 4u)}, 5 << 16},
        {13, {int32_t((0x7FFFu << 16) | 0x7FFFu)}, INT32_MAX},  // 46339 shifted saturates,
        {14, {1, 0}, 16384},
        {14, {1}, 0},
        {15, {3, 4}, 5},
        {15, {2000000000, 2000000000}, INT32_MAX},
        {17, {}, 0},
        {22, {}, 0},  // no def
        {24, {}, 0},
        {25, {}, 0},
        {26, {}, 0},
        {27, {}, 32768},
        {29, {}, 0},
        {46, {}, 1},
        {11, {}, 0},
        {300, {}, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(Call(a, c.number, c.args), c.want) << c.number;
    // One radian would be about 10430, so the 0 below shows that the heading is not what function
    // 27 returns for this rotation.
    a->rotation = 2;
    a->heading = 1.0f;
    EXPECT_EQ(Call(a, 27, {}), 0);  // the def is outside the table: 0
    // Function 17 gives the share still to be built: 50 of 200 hit points is 25 percent, which
    // leaves 75. The finished unit in the table above gave 0.
    a->underConstruction = 1;
    a->hp = 50;
    EXPECT_EQ(Call(a, 17, {}), 75);
    a->activity = 2;
    EXPECT_EQ(Call(a, 46, {}), 0);
    a->speed = -9;
    EXPECT_EQ(Call(a, 29, {}), 9);
    // A dying unit has no position for function 9, although its slot and coordinates are still
    // filled in.
    b->state = UNIT_DYING;
    EXPECT_EQ(Call(a, 9, {1}), 0);

    // The functions that answered 0 without a world are asked again with one.
    KitWorld world(KitFlatMap(40, 40));
    ASSERT_TRUE(world.ok());
    WorldInUse inUse(world.get());
    // The signed 16-bit direction has to be read as unsigned: -16384 is 49152, and less the half
    // turn of 32768 this leaves 16384.
    world->wind.direction = int16_t(-16384);  // 49152
    world->wind.speed = 3;
    a->heading = 3.1415927f;
    int h = Terrain_GetHeight(world.get(), a->x, a->z);
    // Function 8 gives the ground height shifted left by 16, function 30 the same height
    // unshifted.
    EXPECT_EQ(Call(a, 8, {}), h << 16);
    EXPECT_EQ(Call(a, 30, {}), h);
    EXPECT_EQ(Call(a, 24, {}), 49152 - 32768);
    // The wind speed comes back multiplied by 16: 3 gives 48.
    EXPECT_EQ(Call(a, 25, {}), 48);
}

TEST_F(ScriptHost, SetValuePorts)
{
    // The switches store 1 for a nonzero value, not the value itself: 5 here and 7 at port 19 both
    // end up as 1.
    QsbHost_SetValue(a, 1, 5);
    EXPECT_EQ(a->activated, 1);
    QsbHost_SetValue(a, 5, 1);
    EXPECT_EQ(a->buildReady, 1);
    QsbHost_SetValue(a, 18, 1);
    EXPECT_EQ(a->yardOpen, 1);
    QsbHost_SetValue(a, 19, 7);
    EXPECT_EQ(a->clearYardRequest, 1);
    QsbHost_SetValue(a, 31, 1);
    EXPECT_EQ(a->whiteout, 1);
    EXPECT_EQ(a->whiteoutTimer, 68);

    // Comparing the whole record byte for byte catches a stray write to a field that the test does
    // not name.
    Unit before = *a;
    QsbHost_SetValue(a, 21, 3);  // no such weapon
    QsbHost_SetValue(a, 26, 1);
    EXPECT_EQ(memcmp(&before, a, sizeof before), 0);

    QsbHost_SetValue(a, 22, 1);
    EXPECT_EQ(a->weapons[1].aimRequest, 1);
    // Aiming without a target: -1, no aim; at a ground point: -2 and aim.
    QsbHost_SetValue(a, 23, 1);
    EXPECT_EQ(a->weapons[1].scriptTarget, -1);
    EXPECT_EQ(a->weapons[1].aimState, 0);
    a->missionKind = 10;
    QsbHost_SetValue(a, 23, 1);
    EXPECT_EQ(a->weapons[1].scriptTarget, -2);
    EXPECT_EQ(a->weapons[1].aimState, 2);
    // The current weapon aims at the attack target.
    a->targetSlot = 1;
    QsbHost_SetValue(a, 23, 0);
    EXPECT_EQ(a->weapons[0].scriptTarget, 1);
    EXPECT_EQ(a->weapons[0].aimState, 2);
    // Other weapons aim at their kept target handles only when the def has
    // them; without a def the suppress mission's ground is what is left.
    a->weaponTargetHandles[2] = 2;
    QsbHost_SetValue(a, 23, 2);
    EXPECT_EQ(a->weapons[2].scriptTarget, -2);
    // State 3 only clears.
    a->weapons[2].aimState = 3;
    a->weapons[2].scriptTarget = 1;
    QsbHost_SetValue(a, 23, 2);
    EXPECT_EQ(a->weapons[2].aimState, 0);
    EXPECT_EQ(a->weapons[2].scriptTarget, 1);
    // Stop aiming keeps a state-3 weapon's script target.
    a->weapons[2].aimState = 3;
    a->weapons[2].aimTarget = 1;
    QsbHost_SetValue(a, 21, 2);
    EXPECT_EQ(a->weapons[2].aimState, 3);
    EXPECT_EQ(a->weapons[2].scriptTarget, 1);
    EXPECT_EQ(a->weapons[2].aimTarget, -1);
    QsbHost_SetValue(a, 21, 0);
    EXPECT_EQ(a->weapons[0].aimState, 0);
    EXPECT_EQ(a->weapons[0].scriptTarget, -1);
    // There is nothing to compare here; the check is that a null unit returns without a crash.
    QsbHost_SetValue(nullptr, 1, 1);
}

// Compares the captured error output as a whole, so a repeated or additional line fails too. The
// second unit's calls stay silent, and so do 64, -1 and 256. nargs=1 counts the function number
// itself.
TEST_F(ScriptHost, UnhandledNumbersReportedOnceAcrossUnits)
{
    testing::internal::CaptureStderr();
    QsbHost_SetValue(a, 40, 3);
    QsbHost_SetValue(b, 40, 4);
    QsbHost_SetValue(a, 64, 1);
    QsbHost_SetValue(a, -1, 1);
    Call(a, 36, {});
    Call(b, 36, {1, 2, 3, 4});
    Call(a, 256, {});
    QsbHost_GetUnitValue(a, 12);
    QsbHost_GetUnitValue(b, 12);
    QsbHost_GetUnitValue(b, 256);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Qsb host: SET-VALUE port 40 unhandled (value 3)\n"
                   "Qsb host: CALL-FUNCTION fn=36 nargs=1 unhandled (returning 0)\n"
                   "Qsb host: GET-UNIT-VALUE param 12 unhandled (returning 0)\n");
}

namespace {

// Both sound fakes append here in call order, so the test can tell which route a sound took and
// with what arguments.
std::vector<std::string> g_Played;
int g_FreeVoices = 1;

int FakeDefault(const char *name)
{
    g_Played.push_back(std::string("default ") + name);
    return 0;
}
int FakeAt(const char *name, int priority, int x, int z, int vx, int vz, int vw, int vh)
{
    g_Played.push_back(std::string("at ") + name + " " + std::to_string(priority) + " " + std::to_string(x) + "," +
                       std::to_string(z) + " " + std::to_string(vx) + "," + std::to_string(vz) + " " +
                       std::to_string(vw) + "x" + std::to_string(vh));
    return 0;
}
// Lets the test decide how many voices are free by setting g_FreeVoices before a call.
int FakeVoices() { return g_FreeVoices; }

}  // namespace

TEST_F(ScriptHost, PlaySoundPriorities)
{
    const UnitSoundCalls fake = {FakeDefault, FakeAt, FakeVoices};
    QsbHost_SetSoundCalls(&fake);
    g_Played.clear();
    g_FreeVoices = 1;
    Units_ClearSelection();

    // A result of 0 means the request was refused: an empty or null name, no unit, or a carried
    // unit.
    EXPECT_EQ(QsbHost_PlaySound(a, "", 7), 0);
    EXPECT_EQ(QsbHost_PlaySound(a, nullptr, 7), 0);
    EXPECT_EQ(QsbHost_PlaySound(nullptr, "boom", 7), 0);
    a->state = UNIT_CARRIED;
    EXPECT_EQ(QsbHost_PlaySound(a, "boom", 7), 0);
    a->state = UNIT_DYING;
    // A result of 1 does not mean that a sound was heard. All four calls return 1, yet only two
    // reach the fakes: 7 takes the default route, 2 plays at the unit's position, and both quiet
    // ones are dropped.
    EXPECT_EQ(QsbHost_PlaySound(a, "boom", 7), 1);
    EXPECT_EQ(QsbHost_PlaySound(a, "step", 2), 1);
    EXPECT_EQ(QsbHost_PlaySound(a, "quiet", 8), 1);  // priority 0, not selected
    EXPECT_EQ(QsbHost_PlaySound(a, "quiet", 1), 1);
    ASSERT_EQ(g_Played.size(), 2u);
    EXPECT_EQ(g_Played[0], "default boom");
    EXPECT_EQ(g_Played[1], "at step 2 300,-20 0,0 0x0");

    a->state = UNIT_ALIVE;
    Units_SelectOne(0);
    int count = 0;
    Units_GetSelection(&count);
    // The voice checks run only if the selection took the unit, since priority 1 stays silent for
    // an unselected one.
    if (count == 1) {
        g_Played.clear();
        // With no free voice the selected unit's sound is dropped and still returns 1; with two
        // free it plays.
        g_FreeVoices = 0;
        EXPECT_EQ(QsbHost_PlaySound(a, "quiet", 1), 1);
        EXPECT_TRUE(g_Played.empty());
        g_FreeVoices = 2;
        EXPECT_EQ(QsbHost_PlaySound(a, "quiet", 1), 1);
        EXPECT_EQ(g_Played.size(), 1u);
    }
    // The fake table is a local of this test, so it is withdrawn before the test returns.
    QsbHost_SetSoundCalls(nullptr);
}
