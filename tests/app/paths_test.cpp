/*
 * Checks how the program settles its folders: where settings, maps and saves go, and which folder
 * is taken as the game's. Each test runs in a fixture that points the environment at temporary
 * folders and clears the path and settings state before and after. A test that changes
 * VGR_CONFIG_DIR calls Paths_Reset before asking again, while the game folder search is expected
 * to see environment changes without a reset.
 */
#include "app/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "app/config.h"
#include "platform/fs.h"
#include "support/envguard.h"
#include "support/tempdir.h"

namespace {

// Runs the test from a scratch folder of its own (removed with it), so that a
// relative folder the code makes never lands in the build folder.
class ScratchWorkingDir {
public:
    // getcwd with a null buffer allocates the text itself, so the destructor has to free it.
    ScratchWorkingDir() : old_(getcwd(nullptr, 0)) { entered_ = chdir(scratch_.path().c_str()) == 0; }
    ~ScratchWorkingDir()
    {
        // The body runs before scratch_ is destroyed, so the process has left the folder by the
        // time it is removed. ADD_FAILURE is used because gtest's ASSERT macros cannot be used in
        // a destructor.
        if (old_ && chdir(old_) != 0) ADD_FAILURE() << "cannot return to " << old_;
        std::free(old_);
    }
    bool entered() const { return entered_; }
    const TempDir &dir() const { return scratch_; }

private:
    TempDir scratch_;
    char *old_;
    bool entered_ = false;
};

class PathsTest : public testing::Test {
protected:
    void SetUp() override {
        env.Set("HOME", home.path());
        env.Unset("USERPROFILE");
        env.Unset("VGR_GAME_DIR");
        // With this unset, the default preference folder falls under HOME, at .local/share.
        env.Unset("XDG_DATA_HOME");
        env.Set("VGR_CONFIG_DIR", config.path() + "/cfg");
        Paths_Reset();
        Config_Reset();
    }
    void TearDown() override {
        Paths_Reset();
        Config_Reset();
    }
    TempDir home, config, games;
    EnvGuard env;
};

TEST_F(PathsTest, ConfigFolderFromTheEnvironment) {
    env.Set("VGR_CONFIG_DIR", config.path() + "/deep/er/cfg");
    Paths_Reset();
    EXPECT_EQ(std::string(Paths_ConfigDir()), config.path() + "/deep/er/cfg/");
    EXPECT_TRUE(Fs_IsDir((config.path() + "/deep/er/cfg").c_str()));

    env.Set("VGR_CONFIG_DIR", config.path() + "/with/slash/");
    Paths_Reset();
    EXPECT_EQ(std::string(Paths_ConfigDir()), config.path() + "/with/slash/");

    // A text already using backslashes gets a backslash. Here it names one
    // relative folder, made in the scratch folder.
    ScratchWorkingDir scratch;
    ASSERT_TRUE(scratch.entered());
    env.Set("VGR_CONFIG_DIR", "C:\\Users\\me\\vr");
    Paths_Reset();
    EXPECT_STREQ(Paths_ConfigDir(), "C:\\Users\\me\\vr\\");
    EXPECT_TRUE(scratch.dir().Exists("C:\\Users\\me\\vr"));
}

TEST_F(PathsTest, ConfigFolderDefaultsToThePreferenceFolder) {
    env.Unset("VGR_CONFIG_DIR");
    Paths_Reset();
    EXPECT_EQ(std::string(Paths_ConfigDir()), home.path() + "/.local/share/Quorvane/Quorvane/");
    EXPECT_TRUE(Fs_IsDir((home.path() + "/.local/share/Quorvane/Quorvane").c_str()));
}

TEST_F(PathsTest, MapsAndSavesFoldersAreMade) {
    // SetUp only names cfg, so asking for the maps folder has to make the missing parent too.
    std::string base = config.path() + "/cfg/";
    EXPECT_EQ(std::string(Paths_MapsDir()), base + "maps/");
    EXPECT_EQ(std::string(Paths_SavesDir()), base + "saves/");
    EXPECT_TRUE(Fs_IsDir((base + "maps").c_str()));
    EXPECT_TRUE(Fs_IsDir((base + "saves").c_str()));
}

TEST_F(PathsTest, FindGameDirTriesCandidatesInOrder) {
    ASSERT_TRUE(games.Write("empty/readme.txt", "no archives"));
    // The capitals check that the archive suffix matches in either case.
    ASSERT_TRUE(games.Write("env/DATA.QAR", "x"));
    ASSERT_TRUE(games.Write("setting/data.qar", "x"));
    ASSERT_TRUE(games.Write("onlyqub/data.qub", "x"));
    ASSERT_TRUE(games.Write("dirnamed/fake.qar/inner.txt", "x"));
    ASSERT_TRUE(home.Write("Games/Velgard Realms/base.qar", "x"));
    char out[1100];

    env.Set("VGR_GAME_DIR", games.Path("env"));
    Config_SetString("GameDirectory", games.Path("setting").c_str());
    // A --game-dir without archives is skipped; the environment comes next.
    ASSERT_EQ(Paths_FindGameDir(games.Path("empty").c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), games.Path("env"));
    // The environment still names "env" here, so getting "setting" shows that the argument wins
    // over it.
    ASSERT_EQ(Paths_FindGameDir(games.Path("setting").c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), games.Path("setting"));

    env.Unset("VGR_GAME_DIR");
    ASSERT_EQ(Paths_FindGameDir(nullptr, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), games.Path("setting"));

    // A stale setting does not stop discovery: the home folder is next.
    Config_SetString("GameDirectory", games.Path("gone").c_str());
    ASSERT_EQ(Paths_FindGameDir(games.Path("onlyqub").c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), home.Path("Games/Velgard Realms"));

    // Only ".qar" files count, and a folder named like one does not.
    env.Set("HOME", games.Path("empty"));
    // Every other source is barren by now: the setting names a missing folder and HOME has no
    // Games folder.
    EXPECT_EQ(Paths_FindGameDir(games.Path("onlyqub").c_str(), out, sizeof out), -1);
    EXPECT_EQ(Paths_FindGameDir(games.Path("dirnamed").c_str(), out, sizeof out), -1);
    // out held the home folder from the earlier success, so a failed search must clear it.
    EXPECT_STREQ(out, "");
    env.Unset("HOME");
    // USERPROFILE stands in for the home folder once HOME is unset.
    env.Set("USERPROFILE", home.path());
    ASSERT_EQ(Paths_FindGameDir(nullptr, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), home.Path("Games/Velgard Realms"));
    // The search would succeed here, as the call above did, so -1 comes from the unusable buffer
    // alone.
    EXPECT_EQ(Paths_FindGameDir(nullptr, nullptr, 10), -1);
    EXPECT_EQ(Paths_FindGameDir(nullptr, out, 0), -1);
}

TEST_F(PathsTest, MakeDirsCreatesEveryLevel) {
    // The doubled slash gives an empty path part, which must not stop the levels after it.
    std::string target = config.path() + "//a/b/c";
    Paths_MakeDirs(target.c_str());
    EXPECT_TRUE(Fs_IsDir((config.path() + "/a/b/c").c_str()));
    Paths_MakeDirs(target.c_str());  // existing folders are fine
    Paths_MakeDirs("");
    Paths_MakeDirs(nullptr);
    // The name is longer than common file systems allow; the call only has to return.
    std::string tooLong = config.path() + "/" + std::string(1100, 'x');
    Paths_MakeDirs(tooLong.c_str());
}

}  // namespace
