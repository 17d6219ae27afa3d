// The def table: loading over a kit game folder (the fixed order, duplicate
// names, the Sunwake set, skipped files, the script traits) and the plain
// questions about a def as a table of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "datakit/qsb_program.h"
#include "datakit/uvd.h"
#include "support/mount_game.h"
#include "support/qsb_rig.h"
#include "units/qsb.h"
#include "units/unit_defs.h"
#include "world/sides.h"

#include <cstring>

namespace {

// Builds small game folders in memory, mounts them and loads the def table from them. The helpers
// turn keys or script source into file bytes, and maxdamage often serves as the mark that tells
// which file a def came from. Tests then address defs by index, which follows the sort by name
// and, for equal names, by path. The table is global, so the fixture frees it after each test.
KitFile Text(const std::string &path, const std::string &text) { return {path, {text.begin(), text.end()}}; }

KitFile Uvd(const std::string &path, const std::string &unitname, const std::string &maxdamage,
            std::vector<std::pair<std::string, std::string>> keys = {})
{
    KitUvd u = KitUvd_Preset(KitUvdKind::Melee, unitname, "SELVANE");
    KitUvd_Set(u, "maxdamage", maxdamage);
    // Applied after the preset and maxdamage, so a caller's key can replace either.
    for (auto &[k, v] : keys) KitUvd_Set(u, k, v);
    return Text(path, KitUvd_Text(u));
}

KitFile Script(const std::string &path, const std::string &source)
{
    return {path, KitQsb_Write(KitQsb_MustAssemble(QsbRig_Source(source)))};
}

class DefTable : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early, so the next test does not inherit this one's
    // table.
    void TearDown() override { Units_FreeDefs(); }
};

}  // namespace

TEST_F(DefTable, LoadsSortsAndSkips)
{
    // A preset without its unitname stands for a file that parses but names no unit.
    KitUvd noName = KitUvd_Preset(KitUvdKind::Melee, "X", "SELVANE");
    KitUvd_Remove(noName, "unitname");
    // ALPHA and alpha differ in case alone and count as one name. The two Beta files share a file
    // name in the plain and the Sunwake folder, so just one of them is read per load.
    MountedGame game({
        Uvd("units/z.uvd", "ALPHA", "200"),
        Uvd("units/c.uvd", "alpha", "300"),
        Uvd("units/a.uvd", "Beta", "400"),
        Uvd("unitscb/a.uvd", "Beta", "500"),
        Text("units/broken.uvd", KitUvd_BadText(KitUvdBad::Unbalanced)),
        Text("units/noname.uvd", KitUvd_Text(noName)),
        // Sets unit value 23 from a variable in a script that never runs,
        // and starts "walk" itself.
        Script("scripts/alpha.qsb", ".statics 1|script Create:|start-script walk 0|return|"
                                    "script Never:|push #23|push static[0]|set-unit-value|return|"
                                    "script walk:|return"),
        Script("scripts/beta.qsb", "script Create:|return|script walk:|return"),
    });
    ASSERT_TRUE(game.ok());
    int generation = Units_GetDefGeneration();
    // Of the five files in units/, the unbalanced one and the nameless one are skipped, which
    // leaves three.
    ASSERT_EQ(Units_LoadDefs(0), 3);
    EXPECT_GT(Units_GetDefGeneration(), generation);
    ASSERT_EQ(Units_GetDefCount(), 3);
    // Same name: by path, so units/c.uvd before units/z.uvd.
    EXPECT_EQ(Units_GetDef(0)->maxdamage, 300);
    EXPECT_EQ(Units_GetDef(1)->maxdamage, 200);
    EXPECT_EQ(Units_GetDef(2)->maxdamage, 400);
    EXPECT_EQ(Units_FindDefByName("aLpHa"), 0);
    EXPECT_EQ(Units_FindDefByName("BETA"), 2);
    EXPECT_EQ(Units_FindDefByName("gamma"), -1);
    EXPECT_EQ(Units_FindDefByName(nullptr), -1);
    // Both defs of the name alpha find scripts/alpha.qsb, so the traits hold for the pair.
    for (int i = 0; i < 2; i++) {
        ASSERT_NE(Units_GetDef(i)->script, nullptr);
        // The trait comes from reading the code, since the script that sets the value is not
        // started by anything here.
        EXPECT_EQ(Units_GetDef(i)->scriptFiresOwnShots, 1);
        EXPECT_EQ(Units_GetDef(i)->scriptStartsOwnWalk, 1);
    }
    ASSERT_NE(Units_GetDef(2)->script, nullptr);
    EXPECT_EQ(Units_GetDef(2)->scriptFiresOwnShots, 0);
    EXPECT_EQ(Units_GetDef(2)->scriptStartsOwnWalk, 0);
    EXPECT_EQ(Units_GetDef(3), nullptr);
    // An index outside the table gives nullptr on either side, so callers can probe without
    // checking the count first.
    EXPECT_EQ(Units_GetDef(-1), nullptr);

    // The Sunwake set reads unitscb/a.uvd; the sort still keys on units/a.uvd.
    ASSERT_EQ(Units_LoadDefs(1), 3);
    EXPECT_EQ(Units_GetDef(2)->maxdamage, 500);
    Units_FreeDefs();
    EXPECT_EQ(Units_GetDefCount(), 0);
    EXPECT_EQ(Units_GetDef(0), nullptr);
    EXPECT_EQ(Units_FindDefByName("alpha"), -1);
}

TEST_F(DefTable, NoFilesLoadsNothing)
{
    // The folder mounts and holds a file, yet has no units; loading then reports zero defs.
    MountedGame game({Text("readme.txt", "none")});
    ASSERT_TRUE(game.ok());
    EXPECT_EQ(Units_LoadDefs(0), 0);
    EXPECT_EQ(Units_GetDefCount(), 0);
}

TEST_F(DefTable, ManyFilesKeepTheirOrderWhateverTheListing)
{
    KitFileList files;
    // More than one growth of the table, names in reverse of the paths.
    for (int i = 0; i < 150; i++) {
        char name[16], path[32];
        // File f000 gets the name U149 and maxdamage 150, file f149 gets U000 and 1. The zero
        // padding makes text order equal number order, so sorting by name must put maxdamage i + 1
        // at index i.
        snprintf(name, sizeof name, "U%03d", 149 - i);
        snprintf(path, sizeof path, "units/f%03d.uvd", i);
        files.push_back(Uvd(path, name, std::to_string(149 - i + 1)));
    }
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 150);
    for (int i = 0; i < 150; i++) EXPECT_EQ(Units_GetDef(i)->maxdamage, i + 1);
}

TEST_F(DefTable, DefQuestions)
{
    // The names are in alphabetical order, so BUILDING, FIXED, WALKER and ZROVER become defs 0 to
    // 3. BUILDING and FIXED differ in the last yard map letter, which decides whether the def may
    // be turned.
    MountedGame game({
        Uvd("units/a.uvd", "BUILDING", "100", {{"bmcode", "0"}, {"maxvelocity", "0"}, {"footprintx", "3"},
                                               {"footprintz", "5"}, {"yardmap", "ooo ooo ooo ooo ooo"}}),
        Uvd("units/b.uvd", "FIXED", "100", {{"bmcode", "0"}, {"maxvelocity", "0"}, {"footprintx", "3"},
                                            {"footprintz", "5"}, {"yardmap", "ooo ooo ooo ooo ooS"}}),
        Uvd("units/c.uvd", "WALKER", "100", {{"footprintx", "12"}, {"footprintz", "0"}, {"brakerate", "0.00001"},
                                             {"turnrate", "400"}}),
        Uvd("units/d.uvd", "ZROVER", "100", {{"brakerate", "0.5"}, {"turnrate", "400"}}),
    });
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 4);
    // The cases below rest on this def being fixed, so the test stops here if it is not.
    ASSERT_EQ(Units_GetDef(1)->notRotatable, 1) << "the kit's yard map should bar rotation";
    int w = -1, h = -1;
    struct FootCase {
        int def, rotation, w, h;
    };
    // An odd rotation swaps 3x5 to 5x3 for def 0 but leaves the fixed def 1 alone. Def 2 asks for
    // 12x0 and is held to 8x1, unswapped at rotation 1. Def 9 does not exist and writes 0x0 over
    // the old values.
    const FootCase foot[] = {{0, 1, 5, 3}, {0, 2, 3, 5}, {1, 1, 3, 5}, {2, 1, 8, 1}, {3, 3, 2, 2}, {9, 0, 0, 0}};
    for (const FootCase &c : foot) {
        EXPECT_EQ(Units_GetDefFootprint(c.def, c.rotation, &w, &h), c.h) << c.def << " " << c.rotation;
        EXPECT_EQ(w, c.w) << c.def << " " << c.rotation;
    }
    Units_GetDefFootprintCells(0, &w, &h);
    // Packs both sides into one number: 35 is 3 wide and 5 deep, and 81 below is 8 by 1.
    EXPECT_EQ(w * 10 + h, 35);
    Units_GetDefFootprintCells(2, &w, &h);
    EXPECT_EQ(w * 10 + h, 81);
    // Here the return value is 5 while h is 3, so unlike Units_GetDefFootprint it does not return
    // the height.
    EXPECT_EQ(Units_GetDefFootprintRaw(0, 3, &w, &h), 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(Units_GetDefFootprintRaw(9, 0, nullptr, nullptr), 0);

    EXPECT_EQ(Units_DefIsRotatable(0), 1);
    EXPECT_EQ(Units_DefIsRotatable(1), 0);
    EXPECT_EQ(Units_DefIsRotatable(3), 0);
    // Rotation 7 comes out as 3, its remainder by 4; a def that cannot turn gives 0 instead.
    EXPECT_EQ(Units_DefRotation(0, 7), 3);
    EXPECT_EQ(Units_DefRotation(1, 3), 0);
    // For the building the heading is (rotation - 2) quarter turns: 1 gives -pi/2, 2 gives 0, 3
    // gives pi/2 and 4 gives pi. The fixed def faces pi at rotation 1, and an index without a def
    // gives 0.
    EXPECT_FLOAT_EQ(Units_DefRotationHeading(0, 1), -1.5707964f);
    EXPECT_FLOAT_EQ(Units_DefRotationHeading(0, 2), 0.0f);
    EXPECT_FLOAT_EQ(Units_DefRotationHeading(0, 3), 1.5707964f);
    EXPECT_FLOAT_EQ(Units_DefRotationHeading(0, 4), 3.1415927f);
    EXPECT_FLOAT_EQ(Units_DefRotationHeading(1, 1), 3.1415927f);
    EXPECT_FLOAT_EQ(Units_DefRotationHeading(-1, 1), 0.0f);
    EXPECT_FLOAT_EQ(Units_DefDefaultHeading(3), 3.1415927f);
    EXPECT_FLOAT_EQ(Units_DefDefaultHeading(4), 0.0f);
    EXPECT_EQ(Units_DefIsSteerable(2), 0);  // brakerate below 1/65536
    EXPECT_EQ(Units_DefIsSteerable(3), 1);
    EXPECT_EQ(Units_DefIsSteerable(0), 0);
    EXPECT_EQ(Units_DefHasStandOrders(Units_GetDef(3)), 1);
    EXPECT_EQ(Units_DefHasStandOrders(nullptr), 0);
    EXPECT_EQ(Units_DefHasWeapons(nullptr), 0);
}

namespace {
// Ignores its context pointer and compares with case, so just the exact name passes.
int AllowOnlyGrunt(const void *, const char *name) { return strcmp(name, "GRUNT") == 0; }
}  // namespace

TEST_F(DefTable, MissionBarsAllButAllowedAndCommanders)
{
    MountedGame game({Uvd("units/a.uvd", "BOSS", "100"), Uvd("units/b.uvd", "GRUNT", "100"),
                      Uvd("units/c.uvd", "TANK", "100")});
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 3);
    Sides_Reset();
    // The table is filled by hand and marked as loaded for the current VFS generation, so that it
    // passes for up to date and is not replaced by a read of a folder that holds no side data.
    g_SideTable.count = 1;
    g_SideTable.loaded = 1;
    g_SideTable.generation = VFS_Generation();
    // Lower case on purpose: BOSS must still be recognised as a commander, although the callback
    // refuses it.
    strcpy(g_SideTable.sides[0].commander, "boss");
    Units_SetMissionUnitTest(AllowOnlyGrunt);
    testing::internal::CaptureStderr();
    Units_ApplyMissionBans(nullptr);
    // BOSS is spared as commander and GRUNT by the callback, which leaves TANK as the one barred
    // type.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Units: the mission bars 1 of 3 types\n");
    EXPECT_EQ(Units_GetDef(Units_FindDefByName("BOSS"))->barredByMission, 0);
    EXPECT_EQ(Units_GetDef(Units_FindDefByName("GRUNT"))->barredByMission, 0);
    EXPECT_EQ(Units_GetDef(Units_FindDefByName("TANK"))->barredByMission, 1);
    // Without a test, applying the bans again must lift the old one from TANK and log nothing.
    Units_SetMissionUnitTest(nullptr);
    testing::internal::CaptureStderr();
    Units_ApplyMissionBans(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Units_GetDef(Units_FindDefByName("TANK"))->barredByMission, 0);
    // Drops the hand-made side so that later tests do not see it.
    Sides_Reset();
}
