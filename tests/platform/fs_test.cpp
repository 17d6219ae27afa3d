/*
 * Exercises the file helpers on a real file system, each test under its own TempDir. The Fs tests
 * cover replacing a file by way of a temporary, making and listing folders, and finding a path
 * whatever its letter case. The File tests read through an int handle, where each call names its
 * own offset. Failures are told apart by return value, so many checks pin the exact code and not
 * merely that a call failed.
 */
#include "platform/fs.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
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
    // Null data with size 0 is a valid write: the target becomes empty and keeps none of the nine
    // bytes written before.
    ASSERT_EQ(Fs_WriteReplace(tmp.c_str(), fin.c_str(), nullptr, 0), 0);
    EXPECT_EQ(dir.Read("f.bin"), "");

    // Here the temporary itself cannot be created, which gives -1; the rename that fails further
    // down gives -3, so a caller can tell the two stages apart.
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

// The context pointer carries the vector to fill. A trailing slash marks a folder, so one string
// comparison checks both the name and the kind of an entry.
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
    ASSERT_EQ(symlink(dir.Path("sub").c_str(), dir.Path("link").c_str()), 0);
    EXPECT_TRUE(Fs_IsLink(dir.Path("link").c_str()));
    EXPECT_TRUE(Fs_IsDir(dir.Path("link").c_str()));  // a linked folder still reads as a folder
    EXPECT_FALSE(Fs_IsLink(dir.Path("sub").c_str()));
    EXPECT_FALSE(Fs_IsLink(nullptr));
    // The link has to go before the listing, whose expected names are only the file and the
    // folder.
    ASSERT_EQ(unlink(dir.Path("link").c_str()), 0);
    std::vector<std::string> names;
    EXPECT_EQ(Fs_ListDir(dir.path().c_str(), Collect, &names), 0);
    // The system returns directory entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file.txt", "sub/"}));
    EXPECT_EQ(Fs_ListDir(dir.Path("none").c_str(), Collect, &names), -1);
}

TEST(Fs, FindNoCase) {
    TempDir dir;
    ASSERT_TRUE(dir.Write("Music/Track01.WAV", "x"));
    char out[1024];
    // Both the separator and the case differ from the disk, yet the result must carry the spelling
    // found on disk, with the root in front.
    ASSERT_EQ(Fs_FindNoCase(dir.path().c_str(), "music\\track01.wav", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), dir.Path("Music/Track01.WAV"));
    ASSERT_EQ(Fs_FindNoCase(dir.path().c_str(), "Music/Track01.WAV", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), dir.Path("Music/Track01.WAV"));
    EXPECT_EQ(Fs_FindNoCase(dir.path().c_str(), "music/track02.wav", out, sizeof out), -1);
    char small[8];
    // The folder Music does exist, so this failure comes from the buffer: "/Music" and its
    // terminator take 7 of the 8 bytes, which leaves no room for the root's path.
    EXPECT_EQ(Fs_FindNoCase(dir.path().c_str(), "music", small, sizeof small), -1);
}

TEST(File, PositionedReadsShareOneHandle) {
    TempDir dir;
    ASSERT_TRUE(dir.Write("data.bin", "0123456789"));
    int f = File_OpenRead(dir.Path("data.bin").c_str());
    ASSERT_NE(f, FILE_INVALID);
    EXPECT_EQ(File_Size(f), 10);
    char buf[16] = {};
    // Reads at any offset in any order: no position is shared between them.
    EXPECT_EQ(File_ReadAt(f, buf, 3, 7), 3);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(File_ReadAt(f, buf, 4, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(File_ReadAt(f, buf, 8, 6), 4);  // short only at the end of the file
    EXPECT_EQ(File_ReadAt(f, buf, 4, 10), 0);
    // An offset far past the end is still a plain end of file and gives 0, while one with all bits
    // set does not fit a signed 64-bit file position and is an error.
    EXPECT_EQ(File_ReadAt(f, buf, 4, uint64_t(1) << 40), 0);
    EXPECT_EQ(File_ReadAt(f, buf, 4, ~uint64_t(0)), -1);
    EXPECT_EQ(File_ReadAt(f, nullptr, 4, 0), -1);
    // A zero size is refused here because 0 already means the end of the file; the exact read
    // below accepts it.
    EXPECT_EQ(File_ReadAt(f, buf, 0, 0), -1);
    // Exact reads: all or nothing; nothing to read succeeds.
    EXPECT_TRUE(File_ReadExact(f, buf, 10, 0));
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    // Only four bytes remain from offset 6, so asking for five fails instead of reporting a short
    // read.
    EXPECT_FALSE(File_ReadExact(f, buf, 5, 6));
    EXPECT_TRUE(File_ReadExact(f, buf, 0, 10));
    // A second reader of the same file is fine.
    int g = File_OpenRead(dir.Path("data.bin").c_str());
    EXPECT_NE(g, FILE_INVALID);
    File_Close(g);
    File_Close(f);

    EXPECT_EQ(File_ReadAt(FILE_INVALID, buf, 4, 0), -1);
    EXPECT_EQ(File_Size(FILE_INVALID), -1);
    File_Close(FILE_INVALID);
}

TEST(File, OnlyPlainFilesOpen) {
    TempDir dir;
    ASSERT_EQ(Fs_MakeDir(dir.Path("folder").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.Path("pipe").c_str(), 0600), 0);
    // A named pipe must neither open nor wait for a writer.
    for (const char *name : {"folder", "pipe", "missing"})
        EXPECT_EQ(File_OpenRead(dir.Path(name).c_str()), FILE_INVALID) << name;
    EXPECT_EQ(File_OpenRead(nullptr), FILE_INVALID);
}

}  // namespace
