/*
 * Checks the settings store kept in g_Config: how lines of options.cfg become number or text
 * entries, how the getters fall back to their default, and what a save writes for the next load.
 * The fixture points VGR_CONFIG_DIR at a temporary folder, so each test loads and saves a file of
 * its own. The store is global and a load merges into it, so the fixture resets it around each
 * test, and a test that wants to see what the file holds must call Config_Reset before
 * Config_Load.
 */
#include "app/config.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "app/paths.h"
#include "support/envguard.h"
#include "support/tempdir.h"

namespace {

class ConfigTest : public testing::Test {
protected:
    void SetUp() override {
        // The variable must be set before the resets, so that no path worked out from an earlier
        // folder is used.
        env.Set("VGR_CONFIG_DIR", dir.path());
        Paths_Reset();
        Config_Reset();
    }
    void TearDown() override {
        Config_Reset();
        Paths_Reset();
    }
    // Adds to the store without clearing it. A failed ASSERT_TRUE leaves only this helper, not the
    // calling test. The load must return 0 even when it drops lines.
    void LoadText(const std::string &text) {
        ASSERT_TRUE(dir.Write("options.cfg", text));
        EXPECT_EQ(Config_Load(), 0);
    }
    TempDir dir;
    EnvGuard env;
};

TEST_F(ConfigTest, PathIsInTheConfigFolder) {
    EXPECT_EQ(std::string(Config_GetPath()), dir.path() + "/options.cfg");
}

TEST_F(ConfigTest, LineRules) {
    // Keys lose the blanks around them, while values keep theirs and lose only the line ending. A
    // value is a number only if nothing follows the digits: " 42" gives 42, but "42 " stays text.
    // The first "=" splits the line, so "eq=a=b" holds "a=b". Numbers out of range are clamped to
    // the int limits.
    LoadText(
        "plain=42\n"
        "lead= 42\n"
        "trail=42 \n"
        "eq=a=b\n"
        "=x\n"
        "  =y\n"
        "#hidden=1\n"
        " #shown=1\n"
        "big=99999999999\n"
        "small=-99999999999\n"
        "neg=-17\n"
        "plus=+5\n"
        "sign=-\n"
        "empty=\n"
        "  spaced key\t = value with blanks \r\n"
        "noequals\n"
        "crlf=7\r\n");
    struct IntCase {
        const char *key;
        int want;
    } ints[] = {{"plain", 42}, {"lead", 42}, {"big", 2147483647}, {"small", -2147483647 - 1},
                {"neg", -17},  {"plus", 5},  {"crlf", 7},         {"#shown", 1}};
    // No case expects -999, so a missing entry or one stored as text shows up as a failure.
    for (const IntCase &c : ints) EXPECT_EQ(Config_GetInt(c.key, -999), c.want) << c.key;
    struct TextCase {
        const char *key;
        const char *want;
    } texts[] = {{"trail", "42 "}, {"eq", "a=b"}, {"sign", "-"}, {"empty", ""}, {"spaced key", " value with blanks "}};
    for (const TextCase &c : texts) EXPECT_STREQ(Config_GetString(c.key, "default"), c.want) << c.key;
    EXPECT_EQ(Config_Find("#hidden"), nullptr);
    // "=x" and "  =y" both have an empty key once trimmed, and neither may leave an entry.
    EXPECT_EQ(Config_Find(""), nullptr);
    EXPECT_EQ(Config_Find("noequals"), nullptr);
    EXPECT_EQ(g_Config.count, 17 - 4);  // four lines ignored
}

// A file written half way: its readable settings are kept, each line that
// is none is dropped with one line on the log, and none of it is written
// back.
TEST_F(ConfigTest, AHalfWrittenFileKeepsWhatReadsAndWritesBackNoGarbage) {
    testing::internal::CaptureStderr();
    LoadText("SoundVolume=40\n\nPlayerName=Ada\nSou\x01\x02nd=3\nBattleSc");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log,
              "Config: line 4 of options.cfg is not a setting; it is dropped\n"
              "Config: line 5 of options.cfg is not a setting; it is dropped\n");
    EXPECT_EQ(Config_GetInt("SoundVolume", 0), 40);
    EXPECT_STREQ(Config_GetString("PlayerName", ""), "Ada");
    EXPECT_EQ(g_Config.count, 2);
    ASSERT_EQ(Config_Save(), 0);
    EXPECT_EQ(dir.Read("options.cfg"), "SoundVolume=40\nPlayerName=Ada\n");
}

TEST_F(ConfigTest, KindsAndDefaults) {
    Config_SetString("Name", "knight");
    EXPECT_EQ(Config_GetInt("Name", 3), 3);  // a text entry gives the default
    // An entry has one kind at a time: setting a number replaces the text, so the text getter
    // below gives its default.
    Config_SetInt("Name", 12);
    EXPECT_EQ(Config_GetInt("NAME", 3), 12);
    EXPECT_STREQ(Config_GetString("name", "dflt"), "dflt");
    Config_SetString("Name", "archer");
    EXPECT_STREQ(Config_GetString("Name", nullptr), "archer");
    EXPECT_EQ(Config_GetInt(nullptr, 8), 8);
    EXPECT_STREQ(Config_GetString(nullptr, "d"), "d");
    EXPECT_STREQ(Config_GetString("absent", "d"), "d");

    // None of these calls may add an entry. A line break inside a value would split it over two
    // lines of the saved file. The count of 1 is "Name" alone.
    Config_SetInt(nullptr, 1);
    Config_SetInt("", 1);
    Config_SetString("k", nullptr);
    Config_SetString("k", "two\nlines");
    Config_SetString("k", "carriage\rreturn");
    Config_SetString("", "x");
    EXPECT_EQ(g_Config.count, 1);
}

TEST_F(ConfigTest, SaveAndLoadRoundTrip) {
    LoadText("SoundVolume=80\nGameDirectory=/games/vr\n");
    Config_SetInt("SOUNDVOLUME", 55);  // same entry, first spelling kept
    Config_SetString("ServerAddress", "relay.example.net:7000");
    std::string longPath = "/" + std::string(300, 'p') + "/Velgard Realms";
    Config_SetString("GameDirectory", longPath.c_str());
    ASSERT_EQ(Config_Save(), 0);
    EXPECT_FALSE(dir.Exists("options.cfg.tmp"));
    EXPECT_EQ(dir.Read("options.cfg"),
              "SoundVolume=55\nGameDirectory=" + longPath + "\nServerAddress=relay.example.net:7000\n");

    Config_Reset();
    EXPECT_EQ(Config_Load(), 0);
    EXPECT_EQ(Config_GetInt("soundvolume", 0), 55);
    EXPECT_EQ(std::string(Config_GetString("GameDirectory", "")), longPath);
    EXPECT_STREQ(g_Config.entries[0].key, "SoundVolume");

    // Loading again merges: nothing is duplicated.
    EXPECT_EQ(Config_Load(), 0);
    EXPECT_EQ(g_Config.count, 3);
}

// The file holds the device token: only its owner may read it, also when an
// older copy was readable by all.
TEST_F(ConfigTest, SavedFileIsPrivate) {
    LoadText("DeviceToken=00112233445566778899aabbccddeeff\n");
    std::string path = dir.path() + "/options.cfg";
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // A leftover temporary file open to everyone is the hard case: opening an existing file keeps
    // its old mode, whatever mode is asked for at creation.
    ASSERT_TRUE(dir.Write("options.cfg.tmp", "stale"));
    ASSERT_EQ(chmod((path + ".tmp").c_str(), 0666), 0);
    ASSERT_EQ(Config_Save(), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigTest, TextValuesHoldAWholePath) {
    // A text value holds at most 1023 characters; the 1500 are cut to that without an error. The
    // saved line is longer than its value ("Exact=" makes it 1029), and must still load whole.
    std::string exact(1023, 'x'), over(1500, 'y');
    Config_SetString("Exact", exact.c_str());
    Config_SetString("Over", over.c_str());
    EXPECT_EQ(std::string(Config_GetString("Exact", "")), exact);
    EXPECT_EQ(std::string(Config_GetString("Over", "")), std::string(1023, 'y'));
    ASSERT_EQ(Config_Save(), 0);
    Config_Reset();
    Config_Load();
    EXPECT_EQ(std::string(Config_GetString("Exact", "")), exact);
    EXPECT_EQ(std::string(Config_GetString("Over", "")), std::string(1023, 'y'));
}

TEST_F(ConfigTest, OverlongLinesDoNotSpillIntoNewKeys) {
    // If the rest of a long line were read as a new line, its "=tail=1" end would make a third
    // entry; the count of 2 rules that out.
    std::string line = "long=" + std::string(3000, 'z') + "=tail=1\n";
    LoadText(line + "after=2\n");
    EXPECT_EQ(Config_GetInt("after", 0), 2);
    EXPECT_EQ(std::string(Config_GetString("long", "")).size(), 1023u);
    EXPECT_EQ(g_Config.count, 2);
}

TEST_F(ConfigTest, LongKeysAreCutBeforeTheyAreCompared) {
    // Keys are cut to 79 characters on setting and on lookup, so the 100-character key and its
    // first 79 name one entry. With 78 it is a different key, not a prefix match.
    std::string key(100, 'k');
    Config_SetInt(key.c_str(), 1);
    Config_SetInt(key.c_str(), 2);
    EXPECT_EQ(g_Config.count, 1);
    EXPECT_EQ(std::string(g_Config.entries[0].key), std::string(79, 'k'));
    EXPECT_EQ(Config_GetInt(key.c_str(), 0), 2);
    EXPECT_EQ(Config_GetInt(std::string(79, 'k').c_str(), 0), 2);
    EXPECT_EQ(Config_GetInt(std::string(78, 'k').c_str(), 0), 0);
}

TEST_F(ConfigTest, EveryStoredKeyReadsBackAfterSave) {
    // A key that begins with "#" after blanks, and a long key whose cut form
    // ends in a blank: both used to vanish (or turn into another key) on
    // save and load.
    std::string longKey = std::string(78, 'k') + " tail";
    // The long key has 83 characters; cut to 79 it ends in the blank, which a load would trim to
    // 78, a different key. So it is refused in the file and in the setter.
    LoadText(" #hash=1\n" + longKey + "=2\nplain=3\n");
    Config_SetInt("#set", 4);
    // Written to a file, these would read back as something else: outer blanks are trimmed, "="
    // ends the key early, and line breaks split or alter the line.
    const char *refused[] = {" lead", "trail\t", "a=b", "cr\rkey", "lf\nkey"};
    for (const char *key : refused) {
        Config_SetInt(key, 5);
        Config_SetString(key, "x");
        EXPECT_EQ(Config_Find(key), nullptr) << key;
    }
    Config_SetInt(longKey.c_str(), 6);
    EXPECT_EQ(Config_Find(longKey.c_str()), nullptr);

    // Lists entries in stored order with kind and both values, so the comparison after reloading
    // also catches a changed order or kind. Kind 0 is a number.
    auto snapshot = [] {
        std::string all;
        for (int i = 0; i < g_Config.count; ++i) {
            const ConfigEntry &e = g_Config.entries[i];
            all += std::string(e.key) + "|" + std::to_string(e.kind) + "|" + std::to_string(e.intValue) + "|" +
                   e.textValue + "\n";
        }
        return all;
    };
    std::string before = snapshot();
    EXPECT_EQ(before, "#hash|0|1|\nplain|0|3|\n#set|0|4|\n");
    ASSERT_EQ(Config_Save(), 0);
    Config_Reset();
    EXPECT_EQ(Config_Load(), 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(Config_GetInt("#hash", 0), 1);
    EXPECT_EQ(Config_GetInt("#set", 0), 4);
}

TEST_F(ConfigTest, FullStoreDropsNewKeys) {
    for (int i = 0; i < CONFIG_MAX_ENTRIES; ++i) Config_SetInt(("key" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(g_Config.count, CONFIG_MAX_ENTRIES);
    Config_SetInt("onemore", 5);
    EXPECT_EQ(Config_GetInt("onemore", -1), -1);
    EXPECT_EQ(Config_FindOrAdd("onemore"), nullptr);
    Config_SetInt("key7", 70);  // existing keys still change
    EXPECT_EQ(Config_GetInt("KEY7", 0), 70);
}

TEST_F(ConfigTest, MissingFileAndUnwritableFolder) {
    // A missing file is no error: the load returns 0 and leaves the store empty.
    EXPECT_EQ(Config_Load(), 0);
    EXPECT_EQ(g_Config.count, 0);
    EnvGuard more;
    // Nobody, not even root, can create folders under /proc, so the save fails whichever user runs
    // the test.
    more.Set("VGR_CONFIG_DIR", "/proc/no/such/folder");
    Paths_Reset();
    Config_Reset();
    Config_SetInt("a", 1);
    EXPECT_EQ(Config_Save(), -1);
}

}  // namespace
