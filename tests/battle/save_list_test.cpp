// Save names, the played-time text and the save list of a folder holding a
// good save, a damaged one, one whose map is not installed, a folder named
// like a save and files of other kinds; saves of a script-only and of a
// placements-only mission, listed with the time played.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "battle/save_list.h"
#include "datakit/mission.h"
#include "core/mem.h"
#include "platform/fs.h"
#include "save_fixture.h"
#include "support/tempdir.h"

// The three verdicts overlap, and blank wins: a name of only spaces or tabs counts as empty,
// although a trailing space or a tab inside other text makes a name invalid. The UTF-8 row shows
// that bytes above 0x7F pass, while 0x7F itself is refused.
TEST(SaveNames, AreCheckedAsTheSaveScreenNeeds)
{
    const struct {
        const char *name;
        int expected;
    } cases[] = {
        {nullptr, SAVE_NAME_EMPTY},
        {"", SAVE_NAME_EMPTY},
        {"  ", SAVE_NAME_EMPTY},
        {" \t", SAVE_NAME_EMPTY},
        {"Before the bridge", SAVE_NAME_VALID},
        {"CON", SAVE_NAME_VALID},  // no reserved names
        {"d\xc3\xa9j\xc3\xa0 vu", SAVE_NAME_VALID},
        {"a.b", SAVE_NAME_VALID},
        {"ends in a dot.", SAVE_NAME_INVALID},
        {"ends in a space ", SAVE_NAME_INVALID},
        {"two..dots", SAVE_NAME_INVALID},
        {"a/b", SAVE_NAME_INVALID},
        {"a\\b", SAVE_NAME_INVALID},
        {"c:", SAVE_NAME_INVALID},
        {"why?", SAVE_NAME_INVALID},
        {"star*", SAVE_NAME_INVALID},
        {"<a>", SAVE_NAME_INVALID},
        {"pipe|", SAVE_NAME_INVALID},
        {"quote\"", SAVE_NAME_INVALID},
        {"tab\tinside", SAVE_NAME_INVALID},
        {"del\x7f", SAVE_NAME_INVALID},
    };
    for (const auto &c : cases) EXPECT_EQ(BattleSave_CheckName(c.name), c.expected) << (c.name ? c.name : "(null)");
    // The length limit is inclusive: 56 bytes pass and 57 are refused.
    EXPECT_EQ(BattleSave_CheckName(std::string(56, 'n').c_str()), SAVE_NAME_VALID);
    EXPECT_EQ(BattleSave_CheckName(std::string(57, 'n').c_str()), SAVE_NAME_INVALID);
}

TEST(SaveNames, PlayedTimeIsHoursMinutesSeconds)
{
    // A rate of 0 falls back to 60 ticks a second, so 1200 at 0 reads as 20 seconds. Hours are
    // neither wrapped nor cut to two digits: 4294967295 seconds are 1193046 hours with 1695
    // seconds left, which is 28:15. That text takes 14 bytes with its terminator and still fits
    // the 16 of the buffer.
    const struct {
        uint32_t ticks, perSecond;
        const char *text;
    } cases[] = {
        {0, 60, "00:00:00"},         {216000, 60, "01:00:00"},     {7, 0, "00:00:00"},
        {1200, 60, "00:00:20"},      {1200, 0, "00:00:20"},        {(3600 + 61) * 60, 60, "01:01:01"},
        {100u * 3600 * 60, 60, "100:00:00"}, {90, 30, "00:00:03"}, {0xFFFFFFFFu, 1, "1193046:28:15"},
    };
    for (const auto &c : cases) {
        // Starts as "x" so that a call that writes nothing fails the comparison, even where zero
        // time is expected.
        char out[16] = "x";
        BattleSave_FormatTicks(c.ticks, c.perSecond, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.ticks << " at " << c.perSecond;
    }
    // A null buffer must be tolerated, and a size of 0 must leave the buffer alone, without even a
    // terminator.
    BattleSave_FormatTicks(60, 60, nullptr, 16);
    char untouched[4] = "abc";
    BattleSave_FormatTicks(60, 60, untouched, 0);
    EXPECT_STREQ(untouched, "abc");
}

namespace {

// Global because the folder source is a lambda without captures. It returns this string's c_str()
// afresh on each call, so assigning a new path redirects the next listing without setting the
// source again.
std::string g_folder;

// Binary mode keeps the bytes of a save image from being altered by newline translation.
void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// A summary callback that marks the entry and fills in nothing else, so a test can see that it ran
// and that readable stays 0 unless a callback sets it.
void NameOnly(SaveListEntry *e) { e->user = 7; }

}  // namespace

TEST_F(SaveTest, TheSaveListShowsEverySaveWithItsSummaryOrWhyNot)
{
    TempDir dir;
    g_folder = dir.path() + "/";
    SaveList_SetFolderSource([] { return g_folder.c_str(); });
    // Run to skirmish tick 1200, which at 60 ticks a second is the 00:00:20 expected of the list.
    Build();
    while (World_Get()->skirmishTick < 1200) Battle_RunTick();
    char err[256];
    // The upper-case extension must still match, and be stripped from the listed name but kept in
    // the path.
    ASSERT_EQ(BattleSave_SaveFile((g_folder + "Kept.QVSAVE").c_str(), err, sizeof err), 0) << err;
    const std::vector<uint8_t> image = Snapshot();
    // A well-formed copy with one header byte changed, so it is refused for its map rather than as
    // damaged data.
    KitSaveImage elsewhere;
    ASSERT_TRUE(KitSave_Read(image, &elsewhere));
    KitSave_PatchHeader(elsewhere, 164, {1});
    WriteFile(g_folder + "gone.qvsave", KitSave_Write(elsewhere));
    WriteFile(g_folder + "broken.qvsave", {'n', 'o', 't', ' ', 'a', ' ', 's', 'a', 'v', 'e'});
    // None of these three may be listed: another extension, nothing before the extension, and a
    // folder. That leaves three of the six entries.
    WriteFile(g_folder + "notes.txt", {'x'});
    WriteFile(g_folder + ".qvsave", {'x'});
    ASSERT_EQ(Fs_MakeDir((g_folder + "x.qvsave").c_str()), 0);

    SaveListEntry *list = nullptr;
    const int count = SaveList_ListSaves(&list);
    ASSERT_EQ(count, 3);
    // Copied out first, so the entries can be sorted and read after the list is freed.
    std::vector<SaveListEntry> entries(list, list + count);
    Mem_FreeIfSet(list);
    // The test relies on no folder order. Comparing bytes puts upper case first, giving Kept,
    // broken, gone.
    std::sort(entries.begin(), entries.end(),
              [](const SaveListEntry &a, const SaveListEntry &b) { return std::string(a.name) < b.name; });
    const SaveListEntry &kept = entries[0], &broken = entries[1], &gone = entries[2];
    EXPECT_STREQ(kept.name, "Kept");
    EXPECT_EQ(kept.path, g_folder + "Kept.QVSAVE");
    EXPECT_EQ(kept.readable, 1u);
    EXPECT_STREQ(kept.mapName, kSaveTestMap);
    EXPECT_STREQ(kept.sideName, "Selvane");
    EXPECT_STREQ(kept.playedTime, "00:00:20");
    EXPECT_EQ(kept.saveTime, kSaveTestTime);

    EXPECT_STREQ(broken.name, "broken");
    EXPECT_EQ(broken.readable, 0u);
    EXPECT_NE(broken.error[0], 0);
    EXPECT_STREQ(broken.playedTime, "--:--:--");

    EXPECT_STREQ(gone.name, "gone");
    EXPECT_EQ(gone.readable, 0u);
    EXPECT_STREQ(gone.error, "This save was played on the map \"Savemarch\", which is not installed.");
    EXPECT_STREQ(gone.playedTime, "--:--:--");

    // A limit and a summary of the caller's own; bad arguments.
    EXPECT_EQ(SaveList_ListFolder(".QVSave", NameOnly, 1, &list), 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0].user, 7u);
    EXPECT_EQ(list[0].readable, 0u);
    Mem_FreeIfSet(list);
    // Misuse gives -1, which a caller can tell from the 0 of a folder with nothing to show.
    EXPECT_EQ(SaveList_ListFolder(".qvsave", NameOnly, -1, &list), -1);
    EXPECT_EQ(SaveList_ListFolder(nullptr, NameOnly, 5, &list), -1);
    EXPECT_EQ(SaveList_ListFolder(".qvsave", nullptr, 5, &list), -1);
    EXPECT_EQ(SaveList_ListFolder(".qvsave", NameOnly, 5, nullptr), -1);
    // A folder that cannot be read lists nothing.
    g_folder = dir.path() + "/missing/";
    EXPECT_EQ(SaveList_ListSaves(&list), 0);
    EXPECT_EQ(list, nullptr);
    SaveList_SetFolderSource(nullptr);
}

namespace {

// Two missions on the kit's mission map, their records left without any
// condition (the header's own and the loader's default defeat dropped): one
// with only a map script (no unit placed), one with only placed units (no
// script). The battle tick counts the first as a mission and the second as
// a skirmish; a save of each says the same and lists the time played.
class MissionSaveList : public SaveTest {
protected:
    void SetUp() override
    {
        SaveTest::SetUp();
        KitFileList files = KitBattle_Files();
        KitMission_AddDemo(files);
        KitFileList demo;  // the demo mission's header, unit list, terrain and script
        // Gathered in a separate list because files grows in the loop below, which would
        // invalidate an iteration over files itself.
        for (const KitFile &f : files)
            if (f.path.rfind("missions/missions/kitmission.", 0) == 0) demo.push_back(f);
        for (const char *name : {"scriptonly", "placedonly"}) {
            KitMissionDesc d = KitMission_Sample(16, 16);
            d.conditions.clear();
            if (std::string(name) == "scriptonly") d.units.clear();
            files.push_back({std::string("missions/missions/") + name + ".mqh", Kit_Bytes(KitMission_HeaderText(d))});
            for (const KitFile &f : demo) {
                // The last four characters are the extension, so kitmission.qsb is added again as
                // scriptonly.qsb.
                const std::string ext = f.path.substr(f.path.size() - 4);
                // The header was already written from the edited description, and leaving out the
                // .qsb is what makes placedonly scriptless.
                if (ext == ".mqh" || (ext == ".qsb" && std::string(name) == "placedonly")) continue;
                files.push_back({std::string("missions/missions/") + name + ext, f.data});
            }
        }
        // Released first: plain assignment would build the new game while the old one was still
        // mounted.
        game_.reset();
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        g_folder = dir.path() + "/";
        SaveList_SetFolderSource([] { return g_folder.c_str(); });
    }
    void TearDown() override
    {
        SaveList_SetFolderSource(nullptr);
        // The map script's state is global and is reset separately from the world, so it must not
        // leak into the next test.
        Mission_ResetMapScript();
        SaveTest::TearDown();
    }
    TempDir dir;
};

}  // namespace

TEST_F(MissionSaveList, AScriptOnlyAndAPlacementsOnlyMissionSaveTheTimeTheyWerePlayed)
{
    struct Case {
        const char *map;
        bool mission;  // as the battle tick counts it
    };
    for (const Case c : {Case{"scriptonly", true}, Case{"placedonly", false}}) {
        SCOPED_TRACE(c.map);
        std::strcpy(lineup_.mapName, c.map);
        lineup_.scenario = 0;
        ASSERT_EQ(SaveTest_BuildWorld(lineup_), 0);
        GameWorld *w = World_Get();
        ASSERT_TRUE(Mission_IsLoaded(&w->mission));
        // Cleared before the first tick, so that only the script can make the battle count as a
        // mission.
        w->mission.conditionCount = 0;
        ASSERT_EQ(Battle_IsMissionBattle(w), c.mission ? 1 : 0);
        // 150 ticks are 2.5 seconds; the list drops the fraction and shows 00:00:02.
        for (int i = 0; i < 150; ++i) Battle_RunTick();
        ASSERT_EQ(c.mission ? w->missionTick : w->skirmishTick, 150);
        char err[256];
        const std::string path = g_folder + c.map + ".qvsave";
        ASSERT_EQ(BattleSave_SaveFile(path.c_str(), err, sizeof err), 0) << err;
        // World and script state go before loading, so the checks below rest on the file.
        World_Destroy(nullptr);
        Mission_ResetMapScript();

        BattleSave *save = BattleSave_LoadFile(path.c_str(), err, sizeof err);
        ASSERT_NE(save, nullptr) << err;
        EXPECT_EQ(BattleSave_GetSetup(save)->battleKind, c.mission ? BATTLE_SAVE_MISSION : BATTLE_SAVE_SKIRMISH);
        BattleSave_Free(save);
        SaveListEntry *list = nullptr;
        const int count = SaveList_ListSaves(&list);
        // The second pass finds both saves in the folder, so the entry is sought by name. Without
        // this flag a missing save would pass unnoticed.
        bool listed = false;
        for (int i = 0; i < count; ++i)
            if (std::string(list[i].name) == c.map) {
                listed = true;
                EXPECT_STREQ(list[i].playedTime, "00:00:02");
            }
        Mem_FreeIfSet(list);
        EXPECT_TRUE(listed);
    }
}
