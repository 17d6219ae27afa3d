// The mission briefing and the game information dialog: wrapping, the
// opening click, the pages of a skirmish and of a mission, and scrolling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "datakit/qar_writer.h"
#include "screens/briefing.h"
#include "screens/campaign_fixture.h"
#include "screens/gameinfo.h"
#include "world/world.h"

namespace {

// Six pixels a character.
int Measure(void *, const char *text) { return int(std::strlen(text)) * 6; }

// Copies the line into a string, so the test does not rely on the wrapper's buffer after the call.
// Returning 1 asks for the next line; 0 would stop the wrapping.
int Collect(void *context, const char *line)
{
    auto *lines = static_cast<std::vector<std::string> *>(context);
    lines->push_back(line);
    return 1;
}

// Runs the wrapper to the end and returns its lines in order. A width of 0 leaves only the
// character limit in force.
std::vector<std::string> Wrap(const std::string &text, int maxChars, int width)
{
    std::vector<std::string> lines;
    Briefing_Wrap(text.c_str(), maxChars, width, Measure, nullptr, Collect, &lines);
    return lines;
}

// The digit is taken modulo 10, so each word is exactly two characters however many are asked for,
// and n words with their blanks take 3n - 1 characters.
std::string Words(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " w" : "w") + std::to_string(i % 10);
    return text;
}

TEST(BriefingWrap, LinesBreakAtWordsWidthAndLength)
{
    // 50 words of 2 letters, 60 pixels a line: four words (11 characters).
    std::vector<std::string> lines = Wrap(Words(50), 159, 66);
    // At 6 pixels a character, 66 pixels hold 11 characters: four words and three blanks. 50 words
    // make 12 full lines and a thirteenth with words 48 and 49, which read w8 and w9.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "w0 w1 w2 w3");
    EXPECT_EQ(lines[12], "w8 w9");

    // An over-long word stands alone and is not split below 159 characters.
    const std::string longWord(40, 'L');
    // The long word measures 240 pixels against a width of 60, yet only the character limit may
    // cut a word.
    lines = Wrap("a " + longWord + " b", 159, 60);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", longWord, "b"}));

    // 160 characters go in pieces of 159 and 1; 95 for the information page.
    const std::string huge(160, 'H');
    lines = Wrap(huge, 159, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(159, 'H'), "H"}));
    lines = Wrap(huge, 95, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(95, 'H'), std::string(65, 'H')}));

    // Paragraphs split at CR and LF, empty ones skipped, blanks and tabs
    // collapse.
    lines = Wrap("one\r\n\r\n\t two  three \nfour", 159, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two three", "four"}));
    EXPECT_TRUE(Wrap(" \t\r\n", 159, 0).empty());
}

TEST(BriefingWrap, TheTakerStopsIt)
{
    int calls = 0;
    // With 5 characters a line the 100 words would make 50 lines. The taker returns 0 on its third
    // call, and no fourth may follow. No measuring function is needed when the width is 0.
    Briefing_Wrap(
        Words(100).c_str(), 5, 0, nullptr, nullptr,
        [](void *c, const char *) { return ++*static_cast<int *>(c) < 3 ? 1 : 0; }, &calls);
    EXPECT_EQ(calls, 3);
}

class BriefingTest : public CampaignFixture {
protected:
    void TearDown() override
    {
        // Both screens are closed before the world is freed and before the base class drops the
        // archive and shuts the canvas down.
        Briefing_Close();
        GameInfo_Close();
        if (world) {
            Mem_Free(world);
            world = nullptr;
        }
        CampaignFixture::TearDown();
    }
    // Overwrites the world pointer without freeing the old one, so a test that needs a second
    // world must call Mem_Free first. The last one is left to TearDown.
    GameWorld *MakeWorld(const char *mapName, bool mission)
    {
        world = static_cast<GameWorld *>(Mem_Calloc(1, sizeof(GameWorld)));
        // The defaults go in before the two rules the tests read back; the other way round they
        // could overwrite them.
        Lineup_SetDefaults(&world->lineup);
        world->lineup.lineOfSight = 1;
        world->lineup.noMonarchDeath = 1;
        std::strcpy(world->mapName, mapName);
        // A filled path is what makes the world a mission. The same path serves every mission
        // here, since the briefing text is found by the map name.
        if (mission) std::strcpy(world->mission.path, "missions/missions/x.mqh");
        return world;
    }
    GameWorld *world = nullptr;
};

TEST_F(BriefingTest, TitlesComeFirstAndLinesBeyondEightAreDropped)
{
    MountFiles(CampaignFiles());
    ASSERT_EQ(Briefing_Open("Chapter 1", "The ford", Words(100).c_str()), 0);
    EXPECT_TRUE(Briefing_IsShown());
    EXPECT_STREQ(Briefing_LineText(0), "Chapter 1");
    EXPECT_STREQ(Briefing_LineText(1), "The ford");
    // Two titles leave six of the eight lines for the text, and the last of them must be in use
    // for the cut to be tested. Asking for a line past the end gives an empty string.
    EXPECT_NE(Briefing_LineText(7)[0], 0);
    EXPECT_STREQ(Briefing_LineText(8), "");
    Briefing_Close();
    EXPECT_EQ(Briefing_Open("", "", ""), -1) << "no text, no briefing";
    EXPECT_FALSE(Briefing_IsShown());
}

TEST_F(BriefingTest, TheOpeningClickDoesNotCloseItTheNextPressDoes)
{
    MountFiles(CampaignFiles());
    ASSERT_EQ(Briefing_Open("A", "", "Text"), 0);
    EXPECT_EQ(Briefing_Frame(10, 10, 1, 0), 0) << "the button that opened it is still down";
    // This frame with the button up is what lets the next press count as a new one.
    EXPECT_EQ(Briefing_Frame(10, 10, 0, 0), 0);
    EXPECT_EQ(Briefing_Frame(10, 10, 1, 0), 1);
    EXPECT_FALSE(Briefing_IsShown());
    ASSERT_EQ(Briefing_Open("A", "", "Text"), 0);
    // The close key works on the very first frame, with no release before it and the pointer off
    // the canvas.
    EXPECT_EQ(Briefing_Frame(-1, -1, 1, 1), 1) << "the caller's close key";
}

TEST_F(BriefingTest, ReadTextTrimsAndRefusesBlankFiles)
{
    MountFiles(CampaignFiles({{"missions/missions/blank.txt", Kit_Bytes(" \r\n\t")}}));
    char text[BRIEFING_TEXT_SIZE];
    ASSERT_EQ(Briefing_ReadText(KIT_FIRST_MISSION, text, sizeof text), 1);
    // The expected text is the kit's briefing less its last two characters, so that constant must
    // end in exactly two characters that trimming removes.
    EXPECT_EQ(std::string(text), std::string(KIT_FIRST_BRIEFING).substr(0, std::strlen(KIT_FIRST_BRIEFING) - 2));
    EXPECT_EQ(Briefing_ReadText("blank", text, sizeof text), 0);
    EXPECT_EQ(Briefing_ReadText("missing", text, sizeof text), 0);
    // A short buffer is no failure: seven characters and the terminator fit, and the call still
    // returns 1.
    char small[8];
    ASSERT_EQ(Briefing_ReadText(KIT_FIRST_MISSION, small, sizeof small), 1);
    EXPECT_STREQ(small, "The hol");
}

TEST_F(BriefingTest, SkirmishAndMissionPages)
{
    MountFiles(CampaignFiles());
    // Reads the page being shown at the moment of the call, so it must be called again after a
    // page change.
    auto labels = [] {
        std::vector<std::string> out;
        for (int i = 0; i < GameInfo_LineCount(); ++i) out.push_back(GameInfo_LineLeft(i));
        return out;
    };
    ASSERT_EQ(GameInfo_Open(MakeWorld("Greenvale", false)), 0);
    EXPECT_STREQ(GameInfo_PageName(), "GameSettings");
    EXPECT_EQ(labels(), (std::vector<std::string>{"Line of Sight:", "Map Revealed:", "Monarch Expendable:",
                                                  "Start Locations:", "Map:", "Max Units:"}));
    EXPECT_STREQ(GameInfo_LineRight(0), "On");
    EXPECT_STREQ(GameInfo_LineRight(2), "Yes");
    EXPECT_STREQ(GameInfo_LineRight(4), "Greenvale");
    EXPECT_EQ(GameInfo_Press("Ok"), 1);
    EXPECT_FALSE(GameInfo_IsOpen());
    // Freed here because the next MakeWorld replaces the pointer.
    Mem_Free(world);

    ASSERT_EQ(GameInfo_Open(MakeWorld(KIT_FIRST_MISSION, true)), 0);
    EXPECT_STREQ(GameInfo_PageName(), "Briefing");
    ASSERT_GE(GameInfo_LineCount(), 3) << "two paragraphs, the second over one line";
    EXPECT_STREQ(GameInfo_LineLeft(0), "The hollow road is cut.");
    EXPECT_STREQ(GameInfo_LineRight(0), "");
    // A page button returns 0 and leaves the dialog open, where Ok returned 1 and closed it.
    EXPECT_EQ(GameInfo_Press("GameSettings"), 0);
    EXPECT_STREQ(GameInfo_PageName(), "GameSettings");
    for (const std::string &label : labels()) EXPECT_NE(label, "Monarch Expendable:");
    // The skirmish page's six lines less the monarch rule.
    EXPECT_EQ(GameInfo_LineCount(), 5);
    GameInfo_Close();
    Mem_Free(world);

    // A mission with no briefing file.
    ASSERT_EQ(GameInfo_Open(MakeWorld("unbriefed", true)), 0);
    // The warning may be wrapped over several lines, so they are joined with blanks and the check
    // does not depend on where they break.
    std::string joined;
    for (const std::string &line : labels()) joined += (joined.empty() ? "" : " ") + line;
    EXPECT_EQ(joined, "WARNING: This mission does not have a briefing.");
}

TEST_F(BriefingTest, TheDownArrowStopsAtTheLastFullPage)
{
    // A briefing page six rows high over ten paragraphs, then five.
    KitGuiDialog page = KitCampaign_GameInfoBriefingPage();
    // 120 pixels give the six visible rows checked below, 20 pixels each.
    page.widgets[0].h = 120;
    std::string ten, five;
    for (int i = 0; i < 10; ++i) (i < 5 ? five : ten) += "Line " + std::to_string(i) + "\n";
    ten = five + ten;
    MountFiles(CampaignFiles({{"data/guis/gameinfobriefing.gui", Kit_WriteGui(page)},
                              {"missions/missions/ten.txt", Kit_Bytes(ten)},
                              {"missions/missions/five.txt", Kit_Bytes(five)}}));
    ASSERT_EQ(GameInfo_Open(MakeWorld("ten", true)), 0);
    ASSERT_EQ(GameInfo_VisibleLines(), 6);
    ASSERT_EQ(GameInfo_LineCount(), 10);
    // Ten lines less six rows leave 4 as the furthest first line, so the last four of the eight
    // presses must change nothing. Here decbutton moves down the text and incbutton back up.
    for (int i = 0; i < 8; ++i) GameInfo_Press("decbutton");
    EXPECT_EQ(GameInfo_FirstLine(), 4) << "the fifth line is the first shown";
    GameInfo_Press("incbutton");
    EXPECT_EQ(GameInfo_FirstLine(), 3);
    GameInfo_Close();
    Mem_Free(world);
    ASSERT_EQ(GameInfo_Open(MakeWorld("five", true)), 0);
    // Five lines fit in six rows, so there is nowhere to scroll.
    GameInfo_Press("decbutton");
    EXPECT_EQ(GameInfo_FirstLine(), 0);
}

TEST_F(BriefingTest, EscapeClosesAndAMissingDialogOpensNothing)
{
    MountFiles(CampaignFiles());
    // Without a world the dialog still opens, on the settings page.
    ASSERT_EQ(GameInfo_Open(nullptr), 0);
    EXPECT_STREQ(GameInfo_PageName(), "GameSettings");
    EXPECT_EQ(GameInfo_Frame(&app), 0);
    app.escapePressed = 1;
    EXPECT_EQ(GameInfo_Frame(&app), 1);
    EXPECT_FALSE(GameInfo_IsOpen());
    app.escapePressed = 0;
    KitFileList files = CampaignFiles();
    // The dialog file is taken out before mounting, since MountFiles builds a fresh archive from
    // the list it is given.
    std::erase_if(files, [](const KitFile &f) { return f.path == "data/guis/gamesettings.gui"; });
    MountFiles(files);
    EXPECT_EQ(GameInfo_Open(nullptr), -1);
    EXPECT_FALSE(GameInfo_IsOpen());
}

}  // namespace
