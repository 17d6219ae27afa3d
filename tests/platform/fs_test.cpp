#include "platform/fs.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace {

TEST(Fs, WriteReplaceSwapsTheWholeFile) {
    TempDir dir;
    ASSERT_TRUE(dir.Write("f.bin", "old"));
    std::string tmp = dir.Path("f.bin.tmp"), fin = dir.Path("f.bin");
    ASSERT_EQ(Fs_WriteReplace(tmp.c_str(), fin.c_str(), "new bytes", 9), 0);
    EXPECT_EQ(dir.Read("f.bin"), "new bytes");
    EXPECT_FALSE(dir.Exists("f.bin.tmp"));
    ASSERT_EQ(Fs_WriteReplace(tmp.c_str(), fin.c_str(), nullptr, 0), 0);
    EXPECT_EQ(dir.Read("f.bin"), "");

    std::string missing = dir.Path("no/such/f.tmp");
    EXPECT_EQ(Fs_WriteReplace(missing.c_str(), fin.c_str(), "x", 1), -1);
    // The rename fails onto a folder holding files: the old target stays, the temporary goes.
    ASSERT_TRUE(dir.Write("d/inside", "x"));
    EXPECT_EQ(Fs_WriteReplace(tmp.c_str(), dir.Path("d").c_str(), "x", 1), -3);
    EXPECT_FALSE(dir.Exists("f.bin.tmp"));
    EXPECT_TRUE(dir.Exists("d/inside"));
}

TEST(Fs, SyncAndReplace) {
    TempDir dir;
    ASSERT_TRUE(dir.Write("a.tmp", "settings"));
    ASSERT_EQ(Fs_SyncAndReplace(dir.Path("a.tmp").c_str(), dir.Path("a").c_str()), 0);
    EXPECT_EQ(dir.Read("a"), "settings");
    EXPECT_EQ(Fs_SyncAndReplace(dir.Path("none.tmp").c_str(), dir.Path("a").c_str()), -1);
}

int Collect(void *ctx, const char *name, bool isDir) {
    static_cast<std::vector<std::string> *>(ctx)->push_back(std::string(name) + (isDir ? "/" : ""));
    return 0;
}

TEST(Fs, FoldersAndListing) {
    TempDir dir;
    EXPECT_EQ(Fs_MakeDir(dir.Path("sub").c_str()), 0);
    EXPECT_EQ(Fs_MakeDir(dir.Path("sub").c_str()), 0);  // already there
    EXPECT_EQ(Fs_MakeDir(dir.Path("x/y").c_str()), -1);  // parent missing
    ASSERT_TRUE(dir.Write("file.txt", "1"));
    EXPECT_TRUE(Fs_IsDir(dir.Path("sub").c_str()));
    EXPECT_FALSE(Fs_IsDir(dir.Path("file.txt").c_str()));
    EXPECT_TRUE(Fs_IsFile(dir.Path("file.txt").c_str()));
    EXPECT_FALSE(Fs_IsFile(nullptr));
    std::vector<std::string> names;
    EXPECT_EQ(Fs_ListDir(dir.path().c_str(), Collect, &names), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file.txt", "sub/"}));
    EXPECT_EQ(Fs_ListDir(dir.Path("none").c_str(), Collect, &names), -1);
}

TEST(Fs, FindNoCase) {
    TempDir dir;
    ASSERT_TRUE(dir.Write("Music/Track01.WAV", "x"));
    char out[1024];
    ASSERT_EQ(Fs_FindNoCase(dir.path().c_str(), "music\\track01.wav", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), dir.Path("Music/Track01.WAV"));
    ASSERT_EQ(Fs_FindNoCase(dir.path().c_str(), "Music/Track01.WAV", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), dir.Path("Music/Track01.WAV"));
    EXPECT_EQ(Fs_FindNoCase(dir.path().c_str(), "music/track02.wav", out, sizeof out), -1);
    char small[8];
    EXPECT_EQ(Fs_FindNoCase(dir.path().c_str(), "music", small, sizeof small), -1);
}

}  // namespace
