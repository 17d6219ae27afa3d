// The campaign screen: the book list, the progress marks and their keys,
// the page turning, the player dialog, the secret word and the launches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/paths.h"
#include "datakit/kvt_writer.h"
#include "datakit/mission.h"
#include "datakit/qar_writer.h"
#include "datakit/sides.h"
#include "datakit/translate.h"
#include "screens/credits.h"
#include "screens/story.h"
#include "support/tempdir.h"
#include "screens/campaign_fixture.h"
#include "world/lineup.h"
#include "world/sides.h"
#include "world/world.h"

namespace {

using N = KitKvtNode;

// The key of a player without a name: Story_ProgressKey leaves out the name and its dot when the
// name is empty.
constexpr const char *kBookKey = "HighWater.book of hollows";

// A first book of count chapters: missions "t0.mqh".. named "T0"...
KitFile Book(int count, const std::string &path = "camps/book of hollows.kvt",
             const std::vector<std::string> &names = {})
{
    std::vector<N> top;
    for (int i = 0; i < count; ++i) {
        // Chapters past the end of names get a "T" name, so a test gives only as many as it needs:
        // Book(2) makes T0 with t0.mqh and T1 with t1.mqh.
        const std::string name = i < int(names.size()) ? names[i] : "T" + std::to_string(i);
        top.push_back(N::Section("MISSION" + std::to_string(i),
                                 {N::Key("missionfile", "t" + std::to_string(i) + ".mqh"), N::Key("missionname", name)}));
    }
    return {path, Kit_Bytes(KitKvt_Write(top))};
}

// The order counts: SELVANE becomes side 0 and VORNHOLD side 1, the numbers the launch test
// expects in its lineup.
KitFile Sides()
{
    return {"gamedata/sidedata.kvt",
            Kit_Bytes(KitSides_Text({KitSide_Make("SELVANE", "SEL", "SELMONARCH"),
                                     KitSide_Make("VORNHOLD", "VRN", "VRNMONARCH")}))};
}

// The book list, the sides, the world and the queued movie outlive a test, so TearDown clears
// them; the base fixture is set up first and torn down last.
class StoryTest : public CampaignFixture {
protected:
    void SetUp() override
    {
        CampaignFixture::SetUp();
        Story_ForgetBooks();
        Sides_Reset();
        Expansion_SetPretendAbsent(0);
    }
    void TearDown() override
    {
        Story_Close();
        Story_ForgetBooks();
        World_Destroy(nullptr);
        Sides_Reset();
        Expansion_SetPretendAbsent(0);
        Credits_SetMovie(nullptr, SCREEN_MAIN_MENU);
        // The launch test points the game folder at a temporary one that ends with the test body,
        // so the path must not carry over.
        Paths_SetGameDir(nullptr);
        CampaignFixture::TearDown();
    }
    // The ten-chapter first book with the mark stored.
    void TenChapters(int mark)
    {
        // The mark goes in before the list is forgotten, so the books that Story_BookCount reads
        // next come from the new files and see this mark.
        Settings().numbers[kBookKey] = mark;
        MountFiles(CampaignFiles({Book(10)}));
        Story_ForgetBooks();
        ASSERT_GE(Story_BookCount(), 1);
        ASSERT_EQ(Story_Book(Story_SelectedBook())->chapterCount, 10);
    }
};

TEST_F(StoryTest, MarksOpenPagesUpToThemAndWinsRaiseThem)
{
    struct Case {
        int stored, opensAt;
    };
    // Ten chapters have the indexes 0 to 9, so a stored 99 opens at 9 and -4 at 0; a mark in range
    // is used as it is.
    for (const Case c : {Case{3, 3}, Case{99, 9}, Case{-4, 0}, Case{0, 0}}) {
        TenChapters(c.stored);
        EXPECT_EQ(Story_CurrentChapter(), c.opensAt) << c.stored;
    }
    TenChapters(3);
    ASSERT_EQ(Story_Init(&app), 0);
    Story_HandleClick(&app, "NextPage", 0);
    EXPECT_EQ(Story_CurrentChapter(), 3) << "the mark stops the next page";
    Story_HandleClick(&app, "PreviousPage", 0);
    EXPECT_EQ(Story_CurrentChapter(), 2);
    Story_GoToPage(3);

    // A win on the chapter at the mark stores the next one and turns to it.
    Story_AdvanceChapter(1);
    EXPECT_EQ(Settings().numbers[kBookKey], 4);
    EXPECT_EQ(Story_CurrentChapter(), 4);
    EXPECT_GE(Settings().saves, 1);
    // An earlier chapter won again never lowers the mark.
    Story_GoToPage(1);
    Story_AdvanceChapter(1);
    EXPECT_EQ(Settings().numbers[kBookKey], 4);
    EXPECT_EQ(Story_CurrentChapter(), 2);
    // A lost mission changes nothing.
    Story_AdvanceChapter(0);
    EXPECT_EQ(Story_CurrentChapter(), 2);
}

TEST_F(StoryTest, TheLastChapterWonStaysTheLast)
{
    // Mark 9 is the last of ten chapters; a win would lead to chapter 10, which does not exist, so
    // page and mark both stay.
    TenChapters(9);
    Story_AdvanceChapter(1);
    EXPECT_EQ(Story_CurrentChapter(), 9);
    EXPECT_EQ(Settings().numbers[kBookKey], 9);
}

TEST_F(StoryTest, ANewPlayerSeesTheirOwnProgress)
{
    Settings().text["PlayerName"] = "Anna";
    Settings().numbers["HighWater.Anna.book of hollows"] = 1;
    Settings().numbers["HighWater.Bob.book of hollows"] = 2;
    MountFiles(CampaignFiles());
    ASSERT_EQ(Story_Init(&app), 0);
    EXPECT_EQ(Story_CurrentChapter(), 1);
    EXPECT_EQ(Story_HandleClick(&app, "ChangeUser", 0), SCREEN_CAMPAIGN);
    ASSERT_TRUE(Story_PlayerDialogOpen());
    // The -1 means that no row of the book list is picked, so the change of player alone moves the
    // page, from Anna's 1 to Bob's 2 in the same book.
    Story_PlayerDialogPress("OK", "Bob", -1);
    EXPECT_FALSE(Story_PlayerDialogOpen());
    EXPECT_EQ(Settings().text["PlayerName"], "Bob");
    EXPECT_EQ(std::string(Story_PlayerName()), "Bob");
    EXPECT_EQ(Story_CurrentChapter(), 2);
    EXPECT_EQ(Settings().text["FavoriteCampaign"], std::string(KIT_FIRST_BOOK));
    EXPECT_GE(Settings().saves, 1);

    // Cancel keeps everything; a book chosen in the list starts at its mark.
    Story_HandleClick(&app, "ChangeUser", 0);
    Story_PlayerDialogPress("Cancel", "Carl", -1);
    EXPECT_EQ(Settings().text["PlayerName"], "Bob");
    ASSERT_EQ(Story_BookCount(), 2);
    Settings().numbers["HighWater.Bob.the ashen tide"] = 1;
    Story_HandleClick(&app, "ChangeUser", 0);
    const int other = Story_SelectedBook() == 0 ? 1 : 0;
    Story_PlayerDialogPress("OK", nullptr, other);
    EXPECT_EQ(Story_SelectedBook(), other);
    EXPECT_EQ(Settings().text["FavoriteCampaign"], std::string(Story_Book(other)->fileName));
    EXPECT_EQ(Story_CurrentChapter(), Story_Book(other)->highWater);
}

TEST_F(StoryTest, TheTypedWordOpensEveryChapterForTheVisitOnly)
{
    struct Case {
        const char *typed;
        int opens;
    };
    // Other letters before the word do no harm, one inside it breaks the match, and case is
    // ignored. In "pplumbo" the second p has to count as a new start, or the word would be missed.
    for (const Case c : {Case{"xplumbo", 9}, Case{"plumxbo", 1}, Case{"PLUMBO", 9}, Case{"pplumbo", 9}}) {
        // Reading the books anew each round brings the mark back to 1, so the 9 opened by one case
        // cannot pass for the result of the next.
        TenChapters(1);
        Story_TypeText(c.typed);
        EXPECT_EQ(Story_Book(Story_SelectedBook())->highWater, c.opens) << c.typed;
        EXPECT_EQ(Settings().numbers[kBookKey], 1) << "the settings keep the real mark";
    }
}

TEST_F(StoryTest, ShiftPlayOnTheHiddenChapterLaunchesItsTwin)
{
    // Mark 1 makes the screen open on the second chapter, the one named "vgrx25_dh". Its mission
    // file is still t1.mqh, which is what Play without Shift launches below.
    Settings().numbers[kBookKey] = 1;
    MountFiles(CampaignFiles({Book(2, "camps/book of hollows.kvt", {"T0", "vgrx25_dh"})}));
    ASSERT_EQ(Story_Init(&app), 0);
    ASSERT_EQ(Story_CurrentChapter(), 1);
    EXPECT_EQ(Story_HandleClick(&app, "Play", 1), SCREEN_LOADING);
    ASSERT_NE(World_Get(), nullptr);
    EXPECT_STREQ(World_Get()->mapName, "vgrx26_dh");
    EXPECT_EQ(Story_HandleClick(&app, "Play", 0), SCREEN_LOADING);
    EXPECT_STREQ(World_Get()->mapName, "t1");
}

TEST_F(StoryTest, LaunchesTakeTheHeaderAndQueueTheMovies)
{
    KitMissionDesc bare = KitMission_Sample();
    bare.map.dominion = "";
    // "passive" names no side for the first player, while "vornhold" is the second entry of
    // Sides(), hence the slot sides 0 and 1 below.
    bare.players = {"passive", "vornhold"};
    MountFiles(CampaignFiles({Sides(), {"missions/missions/bare.mqh", Kit_Bytes(KitMission_HeaderText(bare))}}));

    // No side for player 1 and no dominion: side 0, "selvane"; no movie files.
    EXPECT_EQ(Story_LaunchMission(&app, "bare.mqh"), SCREEN_LOADING);
    ASSERT_NE(World_Get(), nullptr);
    EXPECT_STREQ(World_Get()->mapName, "bare");
    EXPECT_STREQ(World_Get()->terrainWorldName, "selvane");
    EXPECT_EQ(World_Get()->lineup.slots[0].side, 0);
    EXPECT_EQ(World_Get()->lineup.slots[1].side, 1);

    TempDir movies;
    KitCampaign_WriteMovies(movies.path());
    // Set only now, so that the launch above found no movies and went straight to loading. The
    // folder has to outlive the launches below, so it stays in scope to the end.
    Paths_SetGameDir(movies.path().c_str());
    // The first mission names SELVANE: its side movie, then its own.
    EXPECT_EQ(Story_LaunchMission(&app, "hollows1.mqh"), SCREEN_MOVIE);
    EXPECT_EQ(Credits_GetNextScreen(), SCREEN_LOADING);
    EXPECT_STREQ(World_Get()->terrainWorldName, "greenworld");
    char path[128];
    // The second argument picks the movie after the mission, which has the "Post" prefix; the
    // result is 1 when the file is there and 0 when none is found.
    EXPECT_EQ(Story_MoviePath("hollows1", 1, path, sizeof path), 1);
    EXPECT_STREQ(path, "Movies/Posthollows1.bik");
    EXPECT_EQ(Story_MoviePath("hollows2", 0, path, sizeof path), 0);

    // From the command line a mission starts without its movies, and no
    // mission leaves the start on the campaign screen.
    EXPECT_EQ(Story_LaunchFromCommandLine(&app, ""), SCREEN_CAMPAIGN);
}

TEST_F(StoryTest, TheBookScanKeepsWhatItMay)
{
    // One book has a name but no chapters, one has chapters but no name, and the third repeats the
    // second campaign book's file name in capitals under another folder.
    std::vector<KitFile> extra = {Book(0, "camps/empty.kvt"), Book(2, "camps/untranslated.kvt"),
                                  Book(2, "data/camps/THE ASHEN TIDE.kvt")};
    KitTranslations names = {{KIT_FIRST_BOOK, KIT_FIRST_BOOK_NAME}, {"empty.kvt", "Empty"}};
    // These 14 and the two campaign books fill the 16 places, so zlast.kvt has to be turned away.
    for (int i = 0; i < 14; ++i) {
        const std::string file = "extra" + std::string(1, char('a' + i)) + ".kvt";
        extra.push_back(Book(1, "camps/" + file));
        names.push_back({file, "Extra " + std::string(1, char('a' + i))});
    }
    // The 17th book, read last.
    extra.push_back(Book(1, "data/camps/zlast.kvt"));
    names.push_back({"zlast.kvt", "Last"});
    extra.push_back({"english/translate/guiexpansion.kvt", Kit_WriteTranslations(names)});
    MountFiles(CampaignFiles(extra));

    // With the expansion: 16 books at most, each name once, none without
    // chapters or a translation.
    ASSERT_EQ(Story_BookCount(), STORY_MAX_BOOKS);
    int ashen = 0;
    for (int i = 0; i < Story_BookCount(); ++i) {
        const std::string file = Story_Book(i)->fileName;
        EXPECT_NE(file, "empty.kvt");
        EXPECT_NE(file, "untranslated.kvt");
        EXPECT_NE(file, "zlast.kvt");
        ashen += file == KIT_SECOND_BOOK;
        if (i > 0) {
            EXPECT_LE(std::string(Story_Book(i - 1)->displayName), std::string(Story_Book(i)->displayName));
        }
    }
    EXPECT_EQ(ashen, 1);

    // Without it only the first book is listed.
    Expansion_SetPretendAbsent(1);
    // The list is kept once read, so the pretended absence shows only after it is forgotten.
    Story_ForgetBooks();
    ASSERT_EQ(Story_BookCount(), 1);
    EXPECT_STREQ(Story_Book(0)->fileName, KIT_FIRST_BOOK);
    EXPECT_STREQ(Story_Book(0)->displayName, KIT_FIRST_BOOK_NAME);
}

TEST_F(StoryTest, WithoutBooksOrDialogTheScreenDoesNotOpen)
{
    MountFiles({Book(3)});
    EXPECT_EQ(Story_Init(&app), -1) << "no translation: no book";
    KitFileList noDialog = CampaignFiles();
    std::erase_if(noDialog, [](const KitFile &f) { return f.path == "data/guis/boh.gui"; });
    MountFiles(noDialog);
    // Otherwise the empty list from the first half could remain, and -1 would not show that the
    // missing dialog stops the screen.
    Story_ForgetBooks();
    EXPECT_EQ(Story_Init(&app), -1);
}

TEST(StoryProgressKey, KeysAlwaysReadBack)
{
    char key[128];
    Story_ProgressKey("Anna", "book of hollows", key, sizeof key);
    EXPECT_STREQ(key, "HighWater.Anna.book of hollows");
    Story_ProgressKey("", "book of hollows", key, sizeof key);
    EXPECT_STREQ(key, "HighWater.book of hollows");
    Story_ProgressKey("a=b\tc", "x", key, sizeof key);
    EXPECT_STREQ(key, "HighWater.a_b_c.x");
    // 31 + 47 characters make 89: cut to 70 and marked with the hash.
    const std::string player(31, 'p'), book(47, 'b');
    Story_ProgressKey(player.c_str(), book.c_str(), key, sizeof key);
    // The full key has 10 characters for "HighWater.", 31 for the player, a dot and 47 for the
    // book. The 79 left are the 70 kept, the '~' and 8 more.
    EXPECT_EQ(std::strlen(key), 79u);
    EXPECT_EQ(key[70], '~');
    EXPECT_EQ(std::string(key, 70), ("HighWater." + player + "." + book).substr(0, 70));
    char other[128];
    Story_ProgressKey((player.substr(0, 30) + "q").c_str(), book.c_str(), other, sizeof other);
    EXPECT_STRNE(key, other) << "keys cut to the same text still differ";
}

}  // namespace
