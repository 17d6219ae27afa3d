// Translation tables, dialog texts replaced by their English, and single
// messages scanned from messages.kvt.
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "data/vfs.h"
#include "datakit/demo.h"
#include "datakit/kit_files.h"
#include "datakit/translate.h"
#include "gui/translate.h"
#include "gui_fixture.h"
#include "support/tempdir.h"

namespace {

// Fixture with two small translation files and an empty table; each test chooses what to load.
// SHARED occurs three times, twice in the first file and once in lower case in the second, so a
// lookup shows which copy wins.
class Translate : public GuiWorld {
protected:
    void SetUp() override
    {
        Mount({
            {"english/translate/first.kvt",
             Kit_WriteTranslations({{"START", "Begin the battle"}, {"SHARED", "From the first file"},
                                    {"SHARED", "Repeated in the first file"}, {"HELP_START", "Starts it"},
                                    {"EMPTY", ""}})},
            {"english/translate/second.kvt",
             Kit_WriteTranslations({{"shared", "From the second file"}, {"QUIT", "Leave"}}, false)},
        });
    }
    void TearDown() override
    {
        // Runs after every test, including those that load nothing or have already freed the
        // table, so Translate_Free has to accept an empty one.
        Translate_Free(&table);
        GuiWorld::TearDown();
    }
    TranslationTable table = {};
};

}  // namespace

TEST_F(Translate, TheFirstFileLoadedWins)
{
    Translate_Load(&table, "english/translate/first.kvt");
    Translate_Load(&table, "english/translate/second.kvt");
    Translate_Load(&table, "english/translate/absent.kvt");  // nothing happens
    Translate_Load(nullptr, "english/translate/first.kvt");
    // Four entries from the first file plus two from the second. Repeated keys are stored rather
    // than merged: all three SHARED entries count, and Translate_Find returns the earliest.
    EXPECT_EQ(table.count, 6);  // the empty value is skipped
    EXPECT_EQ(table.capacity, 128);
    EXPECT_STREQ(Translate_Find(&table, "Shared"), "From the first file");
    EXPECT_STREQ(Translate_Find(&table, "quit"), "Leave");
    EXPECT_EQ(Translate_Find(&table, "EMPTY"), nullptr);
    EXPECT_EQ(Translate_Find(&table, ""), nullptr);
    EXPECT_EQ(Translate_Find(nullptr, "QUIT"), nullptr);
    // Translate_Find reports a miss as null, while Translate_Get falls back to the key itself, or
    // to an empty string for a null key, so its result can be printed directly.
    EXPECT_STREQ(Translate_Get(&table, "MISSING_KEY"), "MISSING_KEY");
    EXPECT_STREQ(Translate_Get(&table, nullptr), "");
    Translate_Free(&table);
    EXPECT_EQ(table.items, nullptr);
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(table.capacity, 0);
}

TEST_F(Translate, TableGrowsPastItsFirstBlock)
{
    KitTranslations many;
    // 300 entries outgrow the first block of 128 and also 256, which is why the capacity below is
    // 512.
    for (int i = 0; i < 300; i++)
        many.push_back({"KEY" + std::to_string(i), "Text " + std::to_string(i)});
    Mount({{"english/translate/many.kvt", Kit_WriteTranslations(many)}});
    Translate_Load(&table, "english/translate/many.kvt");
    EXPECT_EQ(table.count, 300);
    EXPECT_EQ(table.capacity, 512);
    // The last key added, looked up in another letter case, must still be found after the table
    // has grown.
    EXPECT_STREQ(Translate_Find(&table, "key299"), "Text 299");
}

TEST_F(Translate, TextTitleCasesMissingKeys)
{
    Translate_Load(&table, "english/translate/first.kvt");
    // The size counts the terminator, so 6 leaves room for the five letters of "Begin". For a
    // missing key, a letter at the start or after a space is raised and the rest is kept:
    // "NO_SAVED_GAMES" stays as it is, repeated spaces survive, and the l in "9lives" is not
    // raised because the digit starts the word.
    struct {
        const char *key;
        size_t size;
        const char *want;
    } cases[] = {
        {"start", 64, "Begin the battle"},
        {"two words", 64, "Two Words"},
        {" lead and  double", 64, " Lead And  Double"},
        {"NO_SAVED_GAMES", 64, "NO_SAVED_GAMES"},
        {"9lives ok", 64, "9lives Ok"},
        {"start", 6, "Begin"},
        {"two words", 4, "Two"},
        {nullptr, 8, ""},
    };
    for (const auto &c : cases) {
        char out[64] = "untouched";
        Translate_Text(&table, c.key, out, c.size);
        EXPECT_STREQ(out, c.want) << (c.key ? c.key : "(null)");
    }
    char out[4] = "abc";
    // With size 0 not even a terminator is written, so the old contents remain.
    Translate_Text(&table, "start", out, 0);
    EXPECT_STREQ(out, "abc");
}

TEST_F(Translate, DialogTextsAndHelpBecomeTheirEnglish)
{
    Translate_Load(&table, "english/translate/first.kvt");
    KitGuiDialog kit;
    // The root's text is a real key in the loaded file, so finding it unchanged later proves the
    // root was skipped, not that the lookup missed.
    kit.root = Kit_GuiLabel("Root", 0, 0, 10, 10, "START");
    KitGuiWidget start = Kit_GuiLabel("Start", 0, 0, 10, 10, "start");
    start.help = "help_start";
    kit.widgets = {start, Kit_GuiLabel("Blank", 0, 0, 10, 10, ""), Kit_GuiLabel("Other", 0, 0, 10, 10, "Not a key")};
    std::string text = Kit_GuiText(kit);
    GUIDialog dialog = {};
    ASSERT_EQ(GUIDialog_LoadMemory(&dialog, "t.gui", reinterpret_cast<const uint8_t *>(text.data()), text.size()), 0);
    Translate_Dialog(&table, &dialog);
    EXPECT_STREQ(dialog.widgets[0].text, "Begin the battle");
    EXPECT_STREQ(dialog.widgets[0].help, "Starts it");
    EXPECT_STREQ(dialog.widgets[1].text, "");
    // A missing key is left exactly as written here; Translate_Text would have made it "Not A
    // Key".
    EXPECT_STREQ(dialog.widgets[2].text, "Not a key");
    EXPECT_STREQ(dialog.root.text, "START");  // the root is not touched
    Translate_Dialog(nullptr, &dialog);
    Translate_Dialog(&table, nullptr);
    GUIDialog_Free(&dialog);
}

TEST(TranslateMessage, ScanTable)
{
    const std::string longName(300, 'Q');
    // Where no usable value is found, the expected result is the message name itself, cut to the
    // buffer. A value runs to the semicolon: blanks before it are dropped but a line break is
    // kept, as in "Words\r\n". The first entry starting with "English" settles the result, so an
    // empty "Englishman=" gives the name even though a good entry follows.
    struct {
        const char *what;
        std::string file;
        std::string name;
        size_t size;
        std::string want;
    } cases[] = {
        {"spaces around the equals sign", "[NO_SAVED_GAMES]\r\n{\r\n\tEnglish = There are no saves ;\r\n}\r\n",
         "NO_SAVED_GAMES", 128, "There are no saves"},
        {"a longer header does not match",
         "[NO_SAVED_GAMES_X]\r\n{\r\n\tEnglish=Decoy;\r\n}\r\n[NO_SAVED_GAMES]\r\n{\r\n\tEnglish=Real;\r\n}\r\n",
         "NO_SAVED_GAMES", 128, "Real"},
        {"only the longer header", "[NO_SAVED_GAMES_X]{English=Decoy;}", "NO_SAVED_GAMES", 128, "NO_SAVED_GAMES"},
        {"semicolon on the next line", "[A]\r\n{\r\n\tEnglish=Words\r\n;\r\n}\r\n", "A", 128, "Words\r\n"},
        {"any letter case", "[quit_confirm]{english=Leave?;}", "QUIT_CONFIRM", 128, "Leave?"},
        {"a longer word matches too", "[A]{EnglishText=Long;}", "A", 128, "Long"},
        {"a candidate follows white space", "[A]{xEnglish=No; English=Yes;}", "A", 128, "Yes"},
        {"a carriage return is no separator", "[A]{\rEnglish=No;}", "A", 128, "A"},
        {"no equals sign", "[A]{English;}", "A", 128, "A"},
        {"semicolon past the closing brace", "[A]{English=x}\n;", "A", 128, "A"},
        {"empty value", "[A]{English=  \t;}", "A", 128, "A"},
        {"no opening brace", "[A] English=x;", "A", 128, "A"},
        {"the first candidate decides", "[A]{Englishman=;English=Late;}", "A", 128, "A"},
        {"cut to the buffer", "[A]{English=Longer text;}", "A", 7, "Longer"},
        {"long name, small buffer", "[B]{English=x;}", longName, 32, longName.substr(0, 31)},
        {"empty name", "[]{English=x;}", "", 16, ""},
    };
    for (const auto &c : cases) {
        char out[128];
        // Filled with a non-zero byte so that the terminator must come from the call itself.
        memset(out, 'z', sizeof out);
        Translate_MessageFromText(c.file.c_str(), c.name.c_str(), out, c.size);
        EXPECT_EQ(std::string(out), c.want) << c.what;
    }
    char out[8] = "keep";
    Translate_MessageFromText("[A]{English=x;}", "A", out, 0);
    EXPECT_STREQ(out, "keep");
    Translate_MessageFromText("[A]{English=x;}", nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST_F(Translate, MessagesComeFromTheGamesMessageFile)
{
    char out[64];
    Translate_Message("quit_confirm", out, sizeof out);
    EXPECT_STREQ(out, "Leave Velgard Realms?");
    Translate_Message("NOT_THERE", out, sizeof out);
    EXPECT_STREQ(out, "NOT_THERE");
    // The text comes first and the prefix second; a text shorter than the prefix does not match,
    // and an empty prefix always does.
    EXPECT_EQ(Text_StartsWithNoCase("English=", "ENGLISH"), 1);
    EXPECT_EQ(Text_StartsWithNoCase("Eng", "English"), 0);
    EXPECT_EQ(Text_StartsWithNoCase("x", ""), 1);
}

// The game reads one copy of a path: a file two kit parts wrote with
// different contents would lose one part's texts. The demo keeps one copy
// of a path, refuses copies that differ, and the screens' shared texts hold
// the battle's and the lobby's entries together.
TEST(DemoTexts, EachPathIsWrittenOnceAndTheSharedTextsHoldEveryPart)
{
    std::string conflict;
    // The first and third paths differ only in letter case and hold the same bytes, so they
    // collapse into one entry that keeps the first spelling.
    KitFileList same = {{"a/one.kvt", {1}}, {"b.kvt", {2}}, {"A/One.KVT", {1}}};
    EXPECT_EQ(KitFiles_Merge(same, &conflict), 0);
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0].path, "a/one.kvt");
    KitFileList differ = {{"a/one.kvt", {1}}, {"A/One.KVT", {2}}};
    EXPECT_EQ(KitFiles_Merge(differ, &conflict), -1);
    // The path reported is that of the later copy, in its own spelling.
    EXPECT_EQ(conflict, "A/One.KVT");

    TempDir dir;
    std::string err;
    // The demo files must be written before VFS_Init is pointed at the directory.
    ASSERT_EQ(KitDemo_Make(dir.path(), &err), 0) << err;
    VFS_SetModList(nullptr, 0);
    ASSERT_EQ(VFS_Init(dir.path().c_str()), 0);
    TranslationTable table{};
    Translate_Load(&table, "english/translate/gui_text.kvt");
    // Both expected texts differ from their keys, the second only by its full stop, so
    // Translate_Get's fallback to the key cannot pass for a loaded entry.
    EXPECT_STREQ(Translate_Get(&table, "Game Speed"), "Speed");
    EXPECT_STREQ(Translate_Get(&table, "No description available"), "No description available.");
    Translate_Free(&table);
    VFS_Shutdown();
}
