// The virtual file system over a game folder the data kit writes: which
// source serves a path, listings, mounting failures, received map packs and
// the disk paths it refuses.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/mem.h"
#include "data/kvt_open.h"
#include "data/vfs.h"
#include "datakit/demo.h"
#include "datakit/game_folder.h"
#include "support/tempdir.h"

namespace {

// The date decides between game archives that hold the same path, so the tests set it where
// precedence depends on it and leave it at 0 elsewhere.
KitQarMember M(const std::string &path, const std::string &text, uint32_t date = 0, int method = KIT_QAR_RAW) {
    KitQarMember m;
    m.path = path;
    m.data = Kit_Bytes(text);
    m.date = date;
    m.method = method;
    return m;
}

// A file of a mod folder or of the game folder. It takes no date, since mod folders are ranked by
// their place in the mod list.
KitFile F(const std::string &path, const std::string &text) { return KitFile{path, Kit_Bytes(text)}; }

// Returns an empty string both for a failed read and for an empty file; *rc tells the two apart, 0
// being success.
std::string ReadText(const char *path, int *rc) {
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    *rc = VFS_ReadFile(path, &bytes, &length);
    std::string s = *rc == 0 ? std::string(reinterpret_cast<char *>(bytes), length) : "";
    // Runs after a failure too, when bytes may still be null, which VFS_FreeData accepts.
    VFS_FreeData(bytes);
    return s;
}

// Copies the listing into strings and releases it. Each name is an allocation of its own and so is
// the array, and the caller of VFS_ListFiles has to free them all.
std::vector<std::string> List(const char *pattern) {
    char **names = nullptr;
    int count = 0;
    EXPECT_EQ(VFS_ListFiles(pattern, &names, &count), 0);
    std::vector<std::string> out;
    for (int i = 0; i < count; i++) {
        out.emplace_back(names[i]);
        Mem_Free(names[i]);
    }
    Mem_Free(names);
    return out;
}

class VfsTest : public ::testing::Test {
protected:
    // The file system, the mod list and the received folder are global state that outlives the
    // fixture, so what one test sets would still be there in the next. This runs before tmp_ is
    // destroyed, so the archives are unmounted first.
    void TearDown() override {
        VFS_Shutdown();
        VFS_SetModList(nullptr, 0);
        VFS_SetReceivedMapDir(nullptr);
    }

    // The game folder every precedence case reads.
    KitGameFolder Layout() {
        // The same path is put into several sources, and each text names its origin, so the
        // content that is read tells who served it.
        KitGameFolder g;
        // The members use raw, LZ77 and zlib storage, so the precedence cases also read through
        // the unpacking.
        g.archives.push_back({"a.qar",
                              {M("shared.kvt", "a-shared", 10), M("same.kvt", "a-same", 5, KIT_QAR_LZ77),
                               M("dated.kvt", "a-dated", 10), M("onlya.txt", "a-only"),
                               M("gamedata/x.kvt", "a-x", 1, KIT_QAR_ZLIB), M("over.kvt", "a-over", 50)},
                              {},
                              {}});
        // The extension in capitals must still be recognised as a game archive.
        g.archives.push_back({"B.QAR", {M("shared.kvt", "b-shared", 20), M("same.kvt", "b-same", 5),
                                        M("dated.kvt", "b-dated", 20)}, {}, {}});
        g.archives.push_back({"c.qub", {M("same.kvt", "c-same", 5), M("dated.kvt", "c-dated", 30),
                                        M("units/knight.uvd", "c-knight")}, {}, {}});
        // A real archive under a name that is not an archive's. Its members must not be served,
        // and neither may it appear among the mounts.
        g.archives.push_back({"notes.txt", {M("shared.kvt", "not an archive")}, {}, {}});
        g.mapsFolderName = "maps";  // found whatever its case
        // The date 999 is far newer than the 1 in a.qar, yet this copy of gamedata/x.kvt must lose
        // because it lies outside qmap/.
        g.maps.push_back({"m1.qmp", {M("qmap/m1.mqh", "m1"), M("gamedata/x.kvt", "map-x", 999)}, {}, {}});
        // The date 5 beats the default 0 of the same map in m1.qmp, so the received copy is
        // served.
        g.received.push_back({"r1.qmp", {M("qmap/r1.mqh", "r1"), M("qmap/m1.mqh", "r1-m1", 5)}, {}, {}});
        // Date 0 against 20 in B.QAR: a mod archive wins by being a mod, whatever the dates say.
        KitMod modA{"modA.qar", false, {M("shared.kvt", "modA-shared", 0), M("modboth.kvt", "modA")}, {}};
        KitMod folder1{"Folder1", true, {}, {F("Gamedata/Foo.KVT", "[S]\n{\nv=7;\n}\n"), F("folderboth.kvt", "f1"),
                                            F("over.kvt", "f1-over"), F("empty.bin", "")}};
        // The date 99 does not help over.kvt here: the copy in Folder1 is served although that
        // folder comes earlier in the list.
        KitMod modB{"modB.qar", false, {M("modboth.kvt", "modB"), M("over.kvt", "modB-over", 99)}, {}};
        KitMod folder2{"folder2", true, {}, {F("folderboth.kvt", "f2"), F("sub/Deep/n.kvt", "n")}};
        // Archives and folders alternate on purpose of the order test: folders beat archives, and
        // within a kind the later entry wins.
        g.mods = {modA, folder1, modB, folder2};
        g.looseFiles = {F("Models3D/Tower.GLB", "glb"), F("Models3D/readme.txt", "x"), F("Loose.txt", "loose")};
        return g;
    }

    // Writes the folder and mounts it. The mod list and the received folder have to be set before
    // VFS_Init, which mounts what they name.
    void Mount(const KitGameFolder &g) {
        ASSERT_EQ(KitGame_Write(root_, g, &paths_), 0);
        // The pointers refer to the strings in paths_, a member of the fixture, so they stay valid
        // for the whole test.
        std::vector<const char *> mods;
        for (const std::string &m : paths_.modList) mods.push_back(m.c_str());
        VFS_SetModList(mods.data(), int(mods.size()));
        // The two extra slashes check that a folder name with trailing slashes still works.
        VFS_SetReceivedMapDir((paths_.receivedDir + "//").c_str());
        testing::internal::CaptureStderr();
        int rc = VFS_Init(paths_.gameDir.c_str());
        // Ends the capture before the assertion, so that the text can be shown when the start
        // fails. Tests read it later from initLog_.
        initLog_ = testing::internal::GetCapturedStderr();
        ASSERT_EQ(rc, 0) << initLog_;
    }

    TempDir tmp_;
    // Members are built in the order they are declared, so tmp_ has to stay above root_, which
    // takes its path.
    std::string root_ = tmp_.path();
    KitGamePaths paths_;
    std::string initLog_;
};

// Reading, asking for existence and asking for the source are separate calls, and they must agree
// on every path of the table.
TEST_F(VfsTest, PrecedenceTable) {
    Mount(Layout());
    EXPECT_NE(initLog_.find("VFS_Init: 2 mod archive(s) and 2 mod folder(s) over the game's own"), std::string::npos);
    struct Case {
        const char *path;
        const char *content;  // nullptr: not found
        int source;
        const char *archive;
    } cases[] = {
        {"shared.kvt", "modA-shared", VFS_SOURCE_MOD, "modA.qar"},       // mod archive over newer dates
        {"modboth.kvt", "modB", VFS_SOURCE_MOD, "modB.qar"},             // later mod archive wins
        {"gamedata/foo.kvt", "[S]\n{\nv=7;\n}\n", VFS_SOURCE_MOD, ""},   // mod folder, any case
        {"GAMEDATA\\FOO.kvt", "[S]\n{\nv=7;\n}\n", VFS_SOURCE_MOD, ""},
        {"folderboth.kvt", "f2", VFS_SOURCE_MOD, ""},                    // later mod folder wins
        {"over.kvt", "f1-over", VFS_SOURCE_MOD, ""},                     // mod folder over mod archive
        {"same.kvt", "a-same", VFS_SOURCE_GAME, "a.qar"},                // equal dates: earliest mount
        {"dated.kvt", "c-dated", VFS_SOURCE_GAME2, "c.qub"},             // newest date
        {"Units/Knight.UVD", "c-knight", VFS_SOURCE_GAME2, "c.qub"},
        {"gamedata/x.kvt", "a-x", VFS_SOURCE_GAME, "a.qar"},             // map packs only serve qmap/
        {"qmap/m1.mqh", "r1-m1", VFS_SOURCE_RECEIVED, "r1.qmp"},         // newer date in the received pack
        {"QMAP/r1.mqh", "r1", VFS_SOURCE_RECEIVED, "r1.qmp"},
        {"a/onlya.txt", "a-only", VFS_SOURCE_GAME, "a.qar"},             // archive-prefix form
        {"b/dated.kvt", "c-dated", VFS_SOURCE_GAME2, "c.qub"},           // the rest by precedence
        {"A/some/folder/onlya.txt", "a-only", VFS_SOURCE_GAME, "a.qar"}, // last component in the named archive
        {"c/units/knight.uvd", "c-knight", VFS_SOURCE_GAME2, "c.qub"},
        {"m1/qmap/m1.mqh", nullptr, VFS_SOURCE_NONE, ""},                // map packs give no prefix
        {"nothere.kvt", nullptr, VFS_SOURCE_NONE, ""},
        {"notes.txt", nullptr, VFS_SOURCE_NONE, ""},
        {"x/onlyb.txt", nullptr, VFS_SOURCE_NONE, ""},
        {"../game/a.qar", nullptr, VFS_SOURCE_NONE, ""},
        {"/etc/passwd", nullptr, VFS_SOURCE_NONE, ""},
        {"C:/secret.txt", nullptr, VFS_SOURCE_NONE, ""},
        {"sub/../../modA.qar", nullptr, VFS_SOURCE_NONE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        int rc;
        std::string got = ReadText(c.path, &rc);
        if (c.content) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(got, c.content);
            EXPECT_EQ(VFS_Exists(c.path), 0);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(VFS_Exists(c.path), -1);
        }
        // The starting text shows that the name is overwritten even when there is none to give: a
        // mod folder and a path that is not found both leave an empty string.
        char name[64] = "junk";
        EXPECT_EQ(VFS_WhichSource(c.path, name, sizeof name), c.source);
        EXPECT_STREQ(name, c.archive);
    }
    char small[4];
    // Four bytes hold three characters and the terminator, so "a.qar" is cut to "a.q" and the
    // source is still returned.
    EXPECT_EQ(VFS_WhichSource("same.kvt", small, sizeof small), VFS_SOURCE_GAME);
    EXPECT_STREQ(small, "a.q");

    // Kinds in mount order: .qar by name, .qub, Maps, received, then mods in list order.
    std::vector<int> sources;
    for (int i = 0; i < VFS_MountCount(); i++) sources.push_back(VFS_SourceOfMount(i, nullptr, 0));
    // The values are a.qar and B.QAR, then c.qub, m1.qmp, r1.qmp, and last modA.qar and modB.qar.
    // The two mod folders do not count as mounts.
    EXPECT_EQ(sources, (std::vector<int>{1, 1, 2, 3, 4, 5, 5}));
    char first[32];
    VFS_SourceOfMount(0, first, sizeof first);
    // In plain byte order "B.QAR" would come before "a.qar", so this shows that the names are
    // ordered without regard to case. The earliest mount wins between equal dates, so this order
    // decides who serves same.kvt.
    EXPECT_STREQ(first, "a.qar");
}

TEST_F(VfsTest, EmptyFilesAndKvtThroughTheVfs) {
    Mount(Layout());
    uint8_t *bytes = nullptr;
    // Not 0, so that the length checked below must have been written by the call.
    uint32_t length = 99;
    ASSERT_EQ(VFS_ReadFile("EMPTY.BIN", &bytes, &length), 0);
    // An empty file gives a pointer that is not null and a length of 0, and it has to be freed
    // like any other.
    EXPECT_NE(bytes, nullptr);
    EXPECT_EQ(length, 0u);
    VFS_FreeData(bytes);

    // The reader goes through the same lookup, so it finds Gamedata/Foo.KVT in the mod folder.
    // Parsing comes before entering a section, and "s" matches the section written as [S].
    KvtReader *k = Kvt_Open("gamedata/foo.kvt");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(Kvt_Parse(k), 0);
    ASSERT_EQ(Kvt_Enter(k, "s"), 0);
    EXPECT_EQ(Kvt_GetInt(k, "v", 0), 7);
    Kvt_Close(k);
    // Reading this file succeeds, but with nothing in it there is no reader to open. The result is
    // null, just as for a missing file.
    EXPECT_EQ(Kvt_Open("empty.bin"), nullptr);
    EXPECT_EQ(Kvt_Open("missing.kvt"), nullptr);
    EXPECT_EQ(Kvt_Open(nullptr), nullptr);
}

TEST_F(VfsTest, Listings) {
    Mount(Layout());
    std::vector<std::string> kvt = List("*.kvt");
    // The set makes the comparison independent of order. Since it would also swallow repeats, its
    // size is compared with that of the list first.
    std::set<std::string> got(kvt.begin(), kvt.end());
    EXPECT_EQ(got.size(), kvt.size());  // no repeats
    // Mod folders: every subfolder; archives: root members only.
    EXPECT_EQ(got, (std::set<std::string>{"gamedata/foo.kvt", "folderboth.kvt", "over.kvt", "sub/deep/n.kvt",
                                          "shared.kvt", "modboth.kvt", "same.kvt", "dated.kvt"}));
    EXPECT_EQ(List("units/*.UVD"), (std::vector<std::string>{"units/knight.uvd"}));
    // The name from the mod folder comes before the one from the archive. gamedata/x.kvt also lies
    // in m1.qmp, but it is listed once.
    EXPECT_EQ(List("GameData/*.kvt"), (std::vector<std::string>{"gamedata/foo.kvt", "gamedata/x.kvt"}));
    // Three members match, but qmap/m1.mqh is in both map packs and counts once, which leaves m1
    // and r1.
    EXPECT_EQ(List("qmap/*.mqh").size(), 2u);
    EXPECT_TRUE(List("*.mqh").empty());
    // Archive-prefix form, only when nothing else matched.
    EXPECT_EQ(List("c/units/*.uvd"), (std::vector<std::string>{"c/units/knight.uvd"}));
    // onlya.txt lies at the root of a.qar. The folders between the prefix and the last component
    // are ignored in the search but kept in the name returned.
    EXPECT_EQ(List("a/any/where/only*.txt"), (std::vector<std::string>{"a/any/where/onlya.txt"}));
    EXPECT_TRUE(List("../*.qar").empty());

    char **names = nullptr;
    int count = 0;
    // The folder and the extension match in any case, while the name comes back as it is written
    // on disk. readme.txt is left out by its extension.
    ASSERT_EQ(VFS_ListGameDirFolder("MODELS3D", ".glb", &names, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(names[0], "Tower.GLB");
    Mem_Free(names[0]);
    Mem_Free(names);
    // A folder that does not exist is no error, just an empty list. names still holds the address
    // freed above, so the null shows that it was reset.
    ASSERT_EQ(VFS_ListGameDirFolder("nofolder", ".glb", &names, &count), 0);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(count, 0);
    // A path that leaves the game folder gives the same empty list, although .qar files can be
    // reached that way.
    ASSERT_EQ(VFS_ListGameDirFolder("..", ".qar", &names, &count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(VfsTest, ModFolderWalkSkipsLinkedFolders) {
    Mount(Layout());
    // Entry 3 is folder2, the last of the four mods in Layout.
    std::string folder2 = paths_.modList[3];
    // A link from the folder to itself: a walk that followed it would find loop/loop/ and so on.
    // Both links are made after mounting, so the listing has to read the folder anew to see them.
    ASSERT_EQ(symlink(folder2.c_str(), (folder2 + "/loop").c_str()), 0);
    ASSERT_EQ(symlink((folder2 + "/folderboth.kvt").c_str(), (folder2 + "/linked.kvt").c_str()), 0);
    std::vector<std::string> all = List("*");
    std::set<std::string> got(all.begin(), all.end());
    EXPECT_TRUE(got.count("linked.kvt"));  // a linked file is a file
    for (const std::string &n : all) EXPECT_EQ(n.find("loop/"), std::string::npos) << n;
    // A real subfolder is still walked, so it is the link that stops the walk and not the depth.
    EXPECT_TRUE(got.count("sub/deep/n.kvt"));
}

TEST_F(VfsTest, ModFolderWalkStopsAtItsDepthLimit) {
    // Builds a path with the given number of folders; nested(2) is "d/d/f2.kvt".
    auto nested = [](int levels) {
        std::string p;
        for (int i = 0; i < levels; i++) p += "d/";
        return p + "f" + std::to_string(levels) + ".kvt";
    };
    KitGameFolder g;
    // Needed for the start to succeed, since mods alone are refused.
    g.archives.push_back({"main.qar", {M("g.kvt", "g")}, {}, {}});
    g.mods.push_back(KitMod{"deep", true, {},
                            {F(nested(VFS_MOD_WALK_DEPTH), "in"), F(nested(VFS_MOD_WALK_DEPTH + 1), "out")}});
    Mount(g);
    // The file exactly at the limit is listed and the one a level deeper is not, which pins the
    // limit from both sides.
    EXPECT_EQ(List("*.kvt"), (std::vector<std::string>{nested(VFS_MOD_WALK_DEPTH), "g.kvt"}));
    int rc;
    EXPECT_EQ(ReadText(nested(VFS_MOD_WALK_DEPTH + 1).c_str(), &rc), "out");  // reads are not walks
}

TEST_F(VfsTest, LooseFilesFromTheGameFolder) {
    Mount(Layout());
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    // Found as Models3D/Tower.GLB, so the case does not matter on a file system where it otherwise
    // would.
    ASSERT_EQ(VFS_ReadLooseFile("models3d/tower.glb", &bytes, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), length), "glb");
    VFS_FreeData(bytes);
    // The fourth path would end up inside the game folder again and is refused all the same: a
    // step upwards is not allowed wherever it leads.
    for (const char *bad : {"../game/Loose.txt", "/etc/hostname", "C:loose.txt", "models3d/../Loose.txt", "", "nofile"})
        EXPECT_EQ(VFS_ReadLooseFile(bad, &bytes, &length), -1) << bad;
    EXPECT_EQ(VFS_ReadFile("loose.txt", &bytes, &length), -1);  // archives and mods only

    // Larger than 64 MiB: refused (a sparse file costs no disk).
    std::string big = paths_.gameDir + "/big.bin";
    FILE *f = fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Extends the empty file to one byte over the limit, 67,108,865 bytes, which is the smallest
    // size that must be refused.
    ASSERT_EQ(ftruncate(fileno(f), off_t(VFS_LOOSE_FILE_MAX) + 1), 0);
    fclose(f);
    EXPECT_EQ(VFS_ReadLooseFile("big.bin", &bytes, &length), -1);
}

TEST_F(VfsTest, MountingFailures) {
    // No archives at all: mods alone never make a usable file system.
    KitGameFolder none;
    none.mods.push_back(KitMod{"mod.qar", false, {M("x.kvt", "x")}, {}});
    ASSERT_EQ(KitGame_Write(root_, none, &paths_), 0);
    const char *mods[] = {paths_.modList[0].c_str()};
    // The mod list stays set for all the starts in this test and rescues none of them.
    VFS_SetModList(mods, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(VFS_Init(paths_.gameDir.c_str()), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("VFS_Init: no archives found in"), std::string::npos);
    EXPECT_EQ(VFS_IsReady(), 0);
    // A failed start leaves nothing to read, not even the file of the mod that was listed.
    EXPECT_EQ(VFS_ReadFile("x.kvt", nullptr, nullptr), -1);

    testing::internal::CaptureStderr();
    EXPECT_EQ(VFS_Init((root_ + "/absent").c_str()), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("VFS_Init: cannot open game directory"), std::string::npos);
    EXPECT_EQ(VFS_Init(nullptr), -1);
    EXPECT_EQ(VFS_Init(""), -1);

    // A game archive that cannot be opened ends the start.
    ASSERT_EQ(KitQar_Write(paths_.gameDir + "/good.qar", {M("g.kvt", "g")}), 0);
    // A link to nowhere shows up in the folder but cannot be opened, and that holds for every
    // user, which file permissions would not guarantee.
    ASSERT_EQ(symlink((root_ + "/nowhere").c_str(), (paths_.gameDir + "/bad.qar").c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(VFS_Init(paths_.gameDir.c_str()), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("VFS_Init: failed to open archive:"), std::string::npos);
    EXPECT_EQ(VFS_IsReady(), 0);
}

// Map packs that cannot be read cost their own maps only, each with one
// sentence naming the file and why (the lobby shows the same sentences); a
// mod archive that is missing or damaged is named and not mounted.
TEST_F(VfsTest, BrokenMapPacksAndModArchiveAreLeftOut) {
    // One good and one bad pack in each of the two map folders, with a different fault in each bad
    // one, so both reasons are reported once.
    KitGameFolder g;
    g.archives.push_back({"main.qar", {M("g.kvt", "g")}, {}, {}});
    g.received.push_back({"good.qmp", {M("qmap/ok.mqh", "ok")}, {}, {}});
    g.maps.push_back({"fine.qmp", {M("qmap/fine.mqh", "fine")}, {}, {}});
    ASSERT_EQ(KitGame_Write(root_, g, &paths_), 0);
    ASSERT_EQ(symlink((root_ + "/nowhere").c_str(), (paths_.receivedDir + "/broken.qmp").c_str()), 0);
    {
        FILE *half = fopen((paths_.gameDir + "/Maps/half.qmp").c_str(), "wb");
        ASSERT_NE(half, nullptr);
        fputs("QAR? not quite", half);
        fclose(half);
    }
    std::string missingMod = root_ + "/mods/missing.qar", halfMod = paths_.gameDir + "/Maps/half.qmp";
    // Null and empty entries are passed over. The damaged map pack serves a second time here, as a
    // mod archive.
    const char *mods[] = {missingMod.c_str(), nullptr, "", halfMod.c_str()};
    VFS_SetModList(mods, 4);
    VFS_SetReceivedMapDir(paths_.receivedDir.c_str());
    // Read before the start, because the check below wants the difference and not a fixed number.
    uint32_t generation = VFS_Generation();
    testing::internal::CaptureStderr();
    ASSERT_EQ(VFS_Init(paths_.gameDir.c_str()), 0);
    std::string log = testing::internal::GetCapturedStderr();
    // Counts map packs only; the two mod archives that were left out appear in the log but not
    // here.
    ASSERT_EQ(VFS_SkippedMapPackCount(), 2);
    // The pack from Maps comes before the received one, the same order in which the two kinds are
    // mounted.
    EXPECT_STREQ(VFS_SkippedMapPack(0), "The map pack \"half.qmp\" was left out: it is damaged or holds no files.");
    EXPECT_STREQ(VFS_SkippedMapPack(1), "The map pack \"broken.qmp\" was left out: it could not be opened.");
    EXPECT_EQ(VFS_SkippedMapPack(2), nullptr);
    // The newline shows that the log holds each sentence as the end of a line, without text added
    // after it.
    for (int i = 0; i < 2; ++i) EXPECT_NE(log.find(std::string(VFS_SkippedMapPack(i)) + "\n"), std::string::npos);
    EXPECT_NE(log.find("VFS_Init: mod archive left out:"), std::string::npos);
    EXPECT_NE(log.find("VFS_Init: the archive " + halfMod +
                       " could not be read: it is damaged or holds no files; the mod archive is left out\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("over the game's own"), std::string::npos);  // no mod was mounted
    EXPECT_EQ(VFS_Generation(), generation + 1);
    int rc;
    EXPECT_EQ(ReadText("qmap/ok.mqh", &rc), "ok");
    EXPECT_EQ(ReadText("qmap/fine.mqh", &rc), "fine");

    // A second start without a shutdown is refused and leaves the running file system as it was,
    // so VFS_IsReady still answers 1.
    testing::internal::CaptureStderr();
    EXPECT_EQ(VFS_Init(paths_.gameDir.c_str()), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("VFS_Init called multiple times without shutdown!"),
              std::string::npos);
    EXPECT_EQ(VFS_IsReady(), 1);
}

TEST_F(VfsTest, ReceivedMapPacksWhileRunning) {
    Mount(Layout());
    int mounts = VFS_MountCount();
    uint32_t generation = VFS_Generation();
    std::string pack = root_ + "/late.qmp";
    ASSERT_EQ(KitQar_Write(pack, {M("qmap/late.mqh", "late-1")}), 0);
    ASSERT_EQ(VFS_MountMapPack(pack.c_str()), 0);
    // The file is rewritten under the path that is already mounted; the second mount must read the
    // new content.
    ASSERT_EQ(KitQar_Write(pack, {M("qmap/late.mqh", "late-2")}), 0);
    ASSERT_EQ(VFS_MountMapPack(pack.c_str()), 0);  // the same pack again replaces it
    // One mount more and not two, although VFS_MountMapPack has succeeded twice.
    EXPECT_EQ(VFS_MountCount(), mounts + 1);
    // The generation grows when VFS_Init succeeds, but not for a pack mounted later, so it cannot
    // be used to notice new maps.
    EXPECT_EQ(VFS_Generation(), generation);
    int rc;
    EXPECT_EQ(ReadText("qmap/late.mqh", &rc), "late-2");
    // It sits before the first mod archive.
    EXPECT_EQ(VFS_SourceOfMount(mounts - 2, nullptr, 0), VFS_SOURCE_RECEIVED);
    EXPECT_EQ(VFS_UnmountMapPack(pack.c_str()), 0);
    // The pack is already gone, and a path that is not mounted is reported as a failure.
    EXPECT_EQ(VFS_UnmountMapPack(pack.c_str()), -1);
    EXPECT_EQ(ReadText("qmap/late.mqh", &rc), "");
    EXPECT_EQ(VFS_MountMapPack((root_ + "/none.qmp").c_str()), -1);
    EXPECT_EQ(VFS_MountMapPack(""), -1);

    VFS_Shutdown();
    // The pack still exists on disk, so the refusal comes from the file system being shut down.
    EXPECT_EQ(VFS_MountMapPack(pack.c_str()), -1);
    EXPECT_EQ(VFS_Exists("same.kvt"), -1);
    EXPECT_EQ(VFS_WhichSource("same.kvt", nullptr, 0), VFS_SOURCE_NONE);
    char **names = nullptr;
    int count = 0;
    // After a shutdown a listing fails with -1, unlike a pattern without matches, which gives 0
    // and an empty list.
    EXPECT_EQ(VFS_ListFiles("*", &names, &count), -1);
}

TEST_F(VfsTest, DemoGameFolderMounts) {
    std::string err;
    ASSERT_EQ(KitDemo_Make(root_ + "/demo", &err), 0) << err;
    // Starts without Mount, so neither mods nor received maps are set and the demo's own archives
    // have to be enough.
    ASSERT_EQ(VFS_Init((root_ + "/demo").c_str()), 0);
    KvtReader *k = Kvt_Open("GameData/Demo.kvt");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(Kvt_Parse(k), 0);
    // The section is entered in lower case, as the lookup does not depend on case.
    ASSERT_EQ(Kvt_Enter(k, "demodata"), 0);
    EXPECT_STREQ(Kvt_GetString(k, "name", ""), "Quorvane demo data");
    Kvt_Close(k);
    EXPECT_EQ(VFS_WhichSource("gamedata/demo.kvt", nullptr, 0), VFS_SOURCE_GAME);
}

TEST(VfsHelpers, SmallOperations) {
    // Both kinds of slash separate components.
    EXPECT_STREQ(VFS_LastComponent("a/b\\c.kvt"), "c.kvt");
    // A path without a separator gives null and not the whole name, so a caller has to handle that
    // case itself.
    EXPECT_EQ(VFS_LastComponent("plain"), nullptr);
    EXPECT_EQ(VFS_IsMapPackPath("QMap/x"), 1);
    // The folder name matches in any case, but only a forward slash ends it. The next line shows
    // that a longer name starting with qmap does not count.
    EXPECT_EQ(VFS_IsMapPackPath("qmap\\x"), 0);
    EXPECT_EQ(VFS_IsMapPackPath("qmapx/y"), 0);
    char out[64];
    // Refused before a path is built: a step upwards, the same written with backslashes, a leading
    // backslash and a drive letter.
    EXPECT_EQ(VFS_ResolveOnDisk("/tmp", "../etc", out, sizeof out), -1);
    EXPECT_EQ(VFS_ResolveOnDisk("/tmp", "a\\..\\..\\etc", out, sizeof out), -1);
    EXPECT_EQ(VFS_ResolveOnDisk("/tmp", "\\etc", out, sizeof out), -1);
    EXPECT_EQ(VFS_ResolveOnDisk("/tmp", "d:x", out, sizeof out), -1);
    // Only the first 3 characters are compared, so the differing x and y are not reached.
    EXPECT_EQ(VFS_CaseCompareN("ABCx", "abcy", 3), 0);
    VFS_FreeData(nullptr);
}

}  // namespace
