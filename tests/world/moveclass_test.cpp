/*
 * Checks that movement classes are read from a text file into a fixed table, and that their water
 * bounds are applied. The fixture writes sections, mounts them as a game file and loads the table;
 * tests then find classes by name and compare fields. Loading fills missing keys from defaults,
 * some of which derive from other keys of the same class, and then tightens the slopes. The last
 * test needs no file: it builds a class by hand and feeds it depths worked out from sea and ground
 * height.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datakit/moveclass.h"
#include "datakit/qar_writer.h"
#include "support/mount_game.h"
#include "world/moveclass.h"

namespace {

const char *kPath = "data/gamedata/moveinfo.kvt";

// Takes the keys by value and moves them on, so callers can pass a braced list without a second
// copy.
KitMoveClass Class(const std::string &section, std::vector<std::pair<std::string, std::string>> keys)
{
    return {section, std::move(keys)};
}

class MoveClasses : public ::testing::Test {
protected:
    // A section counts when its name starts with "class" in either case and it has a Name. "clas"
    // is too short, "myclass" has the word in the wrong place and CLASSNONAME lacks the key, so 7
    // of the 10 sections are kept.
    static KitFileList Files()
    {
        std::vector<KitMoveClass> c = {
            Class("CLASS0", {{"Name", "tank"}}),
            Class("Class1", {{"Name", "steep"}, {"MaxSlope", "40"}, {"MaxWaterSlope", "20"}}),
            Class("CLASSHOVER", {{"Name", "capped"}, {"MaxSlope", "30"}, {"BadSlope", "50"}}),
            Class("classes", {{"Name", "negative"}, {"MaxSlope", "-5"}, {"MaxWaterSlope", "-5"}}),
            Class("clas", {{"Name", "decoy1"}}),
            Class("myclass", {{"Name", "decoy2"}}),
            Class("CLASSNONAME", {{"FootprintX", "9"}}),
            Class("CLASSWATER",
                  {{"Name", "boat"}, {"FootprintX", "3"}, {"FootprintZ", "4"}, {"MinWaterDepth", "15"},
                   {"MaxWaterDepth", "300"}, {"BadMinWaterDepth", "20"}, {"BadWaterSlope", "7"}}),
            Class("CLASSDUP", {{"Name", "first"}, {"MaxSlope", "11"}}),
            Class("CLASSDUP", {{"Name", "second"}, {"MaxSlope", "99"}}),
        };
        return {{kPath, Kit_Bytes(KitMoveClass_Text(c))}};
    }
    MoveClasses() : game_(Files()) {}
    MountedGame game_;
};

TEST_F(MoveClasses, DefaultsAndTightening)
{
    ASSERT_TRUE(game_.ok());
    MoveClassTable t;
    ASSERT_EQ(MoveClass_LoadTable(&t, kPath), 0);
    ASSERT_EQ(t.count, 7);
    // Class names are found without regard to case.
    const MoveClass *tank = MoveClass_Find(&t, "TANK");
    ASSERT_NE(tank, nullptr);
    EXPECT_EQ(tank, &t.classes[0]);  // a pointer into the fixed table
    EXPECT_EQ(tank->FootprintX, 0);
    EXPECT_EQ(tank->MinWaterDepth, -10000);
    EXPECT_EQ(tank->MaxWaterDepth, 10000);
    EXPECT_EQ(tank->BadMinWaterDepth, -10000);
    EXPECT_EQ(tank->BadMaxWaterDepth, 10000);
    EXPECT_EQ(tank->MaxSlope, 255);
    // With no key of its own, a bad slope is half the maximum, rounded down: 255 gives 127.
    EXPECT_EQ(tank->BadSlope, 127);
    EXPECT_EQ(tank->MaxWaterSlope, 255);
    EXPECT_EQ(tank->BadWaterSlope, 127);

    const MoveClass *steep = MoveClass_Find(&t, "steep");
    ASSERT_NE(steep, nullptr);
    EXPECT_EQ(steep->BadSlope, 20);
    // MaxSlope was 40 and is lowered to MaxWaterSlope, 20. BadSlope is half of 40, also 20, so it
    // needs no further cut.
    EXPECT_EQ(steep->MaxSlope, 20);

    const MoveClass *capped = MoveClass_Find(&t, "capped");
    ASSERT_NE(capped, nullptr);
    // The file says 50, but a bad slope may not exceed MaxSlope, 30.
    EXPECT_EQ(capped->BadSlope, 30);

    const MoveClass *neg = MoveClass_Find(&t, "negative");
    ASSERT_NE(neg, nullptr);
    EXPECT_EQ(neg->BadSlope, -5);  // halved to -3, then lowered to MaxSlope
    // Half of -5 is -2.5, which goes down to -3. It stays above MaxWaterSlope, -5, because the cap
    // used for BadSlope is not applied to the water pair.
    EXPECT_EQ(neg->BadWaterSlope, -3);  // rounds toward minus infinity, never tightened

    const MoveClass *boat = MoveClass_Find(&t, "boat");
    ASSERT_NE(boat, nullptr);
    EXPECT_EQ(boat->FootprintX, 3);
    EXPECT_EQ(boat->FootprintZ, 4);
    EXPECT_EQ(boat->MinWaterDepth, 15);
    EXPECT_EQ(boat->MaxWaterDepth, 300);
    // The file gives no BadMaxWaterDepth, so it follows this class's MaxWaterDepth and not the
    // general 10000.
    EXPECT_EQ(boat->BadMaxWaterDepth, 300);  // the same class's value
    EXPECT_EQ(boat->BadMinWaterDepth, 20);
    EXPECT_EQ(boat->BadWaterSlope, 7);

    // Both sections named CLASSDUP are entered by name: the second reads the first's keys.
    EXPECT_STREQ(t.classes[5].Name, "first");
    EXPECT_STREQ(t.classes[6].Name, "first");
    // The second section's 99 is not reached, though the section still takes up an entry of its
    // own.
    EXPECT_EQ(t.classes[6].MaxSlope, 11);

    EXPECT_EQ(MoveClass_Find(&t, "decoy1"), nullptr);
    EXPECT_EQ(MoveClass_Find(&t, "decoy2"), nullptr);
    // The name is compared whole; a trailing space is not trimmed.
    EXPECT_EQ(MoveClass_Find(&t, "tank "), nullptr);
    EXPECT_EQ(MoveClass_Find(&t, ""), nullptr);
    EXPECT_EQ(MoveClass_Find(&t, nullptr), nullptr);
    EXPECT_EQ(MoveClass_Find(nullptr, "tank"), nullptr);
}

TEST(MoveClassLimits, SixtyFourClassesAtMost)
{
    std::vector<KitMoveClass> c;
    for (int i = 0; i < 70; ++i) {
        // One class without a name among the 70 shows that skipped sections use up no room in the
        // table.
        if (i == 3)
            c.push_back(Class("CLASS" + std::to_string(i), {{"Name", ""}}));
        else
            c.push_back(Class("CLASS" + std::to_string(i), {{"Name", "c" + std::to_string(i)}}));
    }
    MountedGame game({{kPath, Kit_Bytes(KitMoveClass_Text(c))}});
    ASSERT_TRUE(game.ok());
    MoveClassTable t;
    ASSERT_EQ(MoveClass_LoadTable(&t, kPath), 0);
    ASSERT_EQ(t.count, 64);
    EXPECT_STREQ(t.classes[2].Name, "c2");
    EXPECT_STREQ(t.classes[3].Name, "c4");  // the unnamed class is not counted
    // c0 to c2 are 3 entries and c4 to c64 are 61, together 64, so c65 is the first to be left
    // out.
    EXPECT_STREQ(t.classes[63].Name, "c64");
    EXPECT_EQ(MoveClass_Find(&t, "c65"), nullptr);
}

TEST(MoveClassLimits, MissingOrEmptyFiles)
{
    MountedGame game({{kPath, Kit_Bytes("[NOTACLASS]\n{\n\tName=x;\n}\n")}, {"bad.kvt", Kit_Bytes("no brackets")}});
    ASSERT_TRUE(game.ok());
    MoveClassTable t;
    // Fills the table with junk, so that a count of 0 can only come from the loader, which must
    // reset it even when it fails.
    std::memset(&t, 0x5A, sizeof t);
    // A readable file without a single class is a failure too, not an empty success.
    EXPECT_EQ(MoveClass_LoadTable(&t, kPath), -1);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(MoveClass_LoadTable(&t, "bad.kvt"), -1);
    EXPECT_EQ(MoveClass_LoadTable(&t, "missing.kvt"), -1);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(MoveClass_LoadTable(nullptr, kPath), -1);
    EXPECT_EQ(MoveClass_LoadTable(&t, nullptr), -1);
}

}  // namespace

namespace {

struct WaterCase {
    const char *what;
    int sea, ground;
    // minD and maxD decide whether a unit may pass at all; badMin and badMax decide whether the
    // water is good for it.
    int minD, maxD, badMin, badMax;
    int passes, good;
};

// Depth is sea minus ground and the bounds are inclusive. The boat at ground 13 has 17: enough for
// its minimum of 15, short of the good 20. The tank at ground 18 has exactly its maximum of 12,
// and one lower is too deep. With sea at 0 or below the bounds are skipped; the row with sea -5
// would otherwise fail at depth 0.
const WaterCase kWater[] = {
    {"dry ground", 30, 40, -10000, 10000, -10000, 10000, 1, 1},
    {"no sea: bounds not applied", 0, -50, 15, 300, 20, 300, 1, 1},
    {"negative sea: bounds not applied", -5, 0, 15, 300, 20, 300, 1, 1},
    {"boat on land", 30, 40, 15, 300, 20, 300, 0, 0},
    {"boat in shallows: passable, bad", 30, 13, 15, 300, 20, 300, 1, 0},
    {"boat at the good minimum", 30, 10, 15, 300, 20, 300, 1, 1},
    {"tank at its maximum", 30, 18, 0, 12, 0, 12, 1, 1},
    {"tank too deep", 30, 17, 0, 12, 0, 12, 0, 0},
    {"passable but beyond the bad maximum", 30, 20, 0, 12, 0, 8, 1, 0},
};

TEST(MoveClassWater, BoundsTable)
{
    for (const WaterCase &c : kWater) {
        MoveClass mc{};
        mc.MinWaterDepth = c.minD;
        mc.MaxWaterDepth = c.maxD;
        mc.BadMinWaterDepth = c.badMin;
        mc.BadMaxWaterDepth = c.badMax;
        int depth = MoveClass_WaterDepth(c.sea, c.ground);
        EXPECT_EQ(MoveClass_PassesWater(&mc, c.sea, depth), c.passes) << c.what;
        EXPECT_EQ(MoveClass_IsGoodWater(&mc, c.sea, depth), c.good) << c.what;
    }
    // Ground above the sea gives 0, not a negative depth.
    EXPECT_EQ(MoveClass_WaterDepth(30, 40), 0);
    EXPECT_EQ(MoveClass_WaterDepth(30, 12), 18);
    // The plain difference would overflow an int, so the result stops at the largest value.
    EXPECT_EQ(MoveClass_WaterDepth(INT32_MAX, -5), INT32_MAX);
    // Without a class there are no bounds to break.
    EXPECT_EQ(MoveClass_PassesWater(nullptr, 30, 50), 1);
}

}  // namespace
