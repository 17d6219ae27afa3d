/*
 * Checks how a map name is turned into the path of one of its parts, and how the installed maps
 * are listed. Each test mounts a made-up game from two file lists, installed files and a received
 * pack, and asks for parts by name and extension. The place where a map's header is found decides
 * where its other parts may come from. The last tests cover the sorted list, which the caller must
 * free, and the order it relies on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/mem.h"
#include "datakit/qar_writer.h"
#include "support/mount_game.h"
#include "world/maplist.h"

namespace {

// The same small text serves each extension, because these tests look only at paths.
KitFile File(const std::string &path) { return {path, Kit_Bytes("[GlobalHeader]\n{\n}\n")}; }

// Returns the buffer even when the lookup fails, since a failed lookup can still leave a path in
// it; pass rc to tell the two apart.
std::string PartPath(const char *name, const char *ext, int *rc = nullptr)
{
    char out[128];
    int r = Maps_GetPartPath(name, ext, out, sizeof out);
    if (rc) *rc = r;
    return out;
}

class MapParts : public ::testing::Test {
protected:
    // Names are spread so that each one settles a single question: Alpha and Beta lie in several
    // directories, Upper differs in case, Delta and Echo are split between the installed files and
    // the pack.
    MapParts()
        : game_({File("qmap/Alpha.mqh"), File("maps/Maps/Alpha.mqh"), File("maps/Alpha.mqh"),
                 File("maps/Maps/Beta.mqh"), File("maps/Maps/Beta.trq"), File("maps/Beta.trq"),
                 File("missions/missions/Gamma.mqh"), File("maps/Upper.mqh"), File("maps/UPPER.TRQ"),
                 File("maps/Delta.mqh"), File("maps/Echo.kvt")},
                {File("qmap/Delta.mqh"), File("qmap/Delta.trq"), File("qmap/Echo.mqh"), File("qmap/Echo.trq")})
    {
    }
    MountedGame game_;
};

TEST_F(MapParts, SearchOrder)
{
    // Without a mounted game each lookup would fail and the -1 checks below would pass for the
    // wrong reason.
    ASSERT_TRUE(game_.ok());
    int rc;
    EXPECT_EQ(PartPath("Alpha", "mqh", &rc), "qmap/Alpha.mqh");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(PartPath("Beta", "trq", &rc), "maps/Maps/Beta.trq");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(PartPath("Gamma", "mqh", &rc), "missions/missions/Gamma.mqh");
    EXPECT_EQ(rc, 0);
    // Stored as UPPER.TRQ in maps/: found for "trq".
    PartPath("Upper", "trq", &rc);
    // Only the answer is checked, so the case of the returned path is left open.
    EXPECT_EQ(rc, 0);
    // A part found nowhere still yields the default place under maps/Maps, so the string alone
    // does not show that the file exists.
    EXPECT_EQ(PartPath("Nowhere", "trq", &rc), "maps/Maps/Nowhere.trq");
    EXPECT_EQ(rc, -1);
}

TEST_F(MapParts, ReceivedPackRule)
{
    ASSERT_TRUE(game_.ok());
    int rc;
    // Delta's header is installed in maps/: it is not a received map, so its
    // terrain is never taken from the pack.
    EXPECT_EQ(PartPath("Delta", "mqh", &rc), "maps/Delta.mqh");
    EXPECT_EQ(PartPath("Delta", "trq", &rc), "maps/Maps/Delta.trq");
    EXPECT_EQ(rc, -1);
    // Echo's header is only in the pack: its parts come only from packs.
    EXPECT_EQ(PartPath("Echo", "trq", &rc), "qmap/Echo.trq");
    EXPECT_EQ(rc, 0);
    // maps/Echo.kvt is installed, yet it is refused: an installed file must not be mixed into a
    // map whose header came from a pack.
    PartPath("Echo", "kvt", &rc);
    EXPECT_EQ(rc, -1);

    char out[128];
    EXPECT_EQ(Maps_FindPart("Echo", "trq", 1, out, sizeof out), 0);
    // The pack's copy is seen with 1 and not with 0.
    EXPECT_EQ(Maps_FindPart("Echo", "trq", 0, out, sizeof out), -1);
}

TEST_F(MapParts, UnsafeNamesAreRefused)
{
    ASSERT_TRUE(game_.ok());
    const char *bad[] = {"../Alpha", "maps/Alpha", "maps\\Alpha", "C:Alpha", "..", ".", "", "Al\x01pha"};
    for (const char *name : bad) {
        // The "x" shows that a refusal empties the buffer and does not just leave it alone.
        char out[128] = "x";
        EXPECT_EQ(Maps_GetPartPath(name, "mqh", out, sizeof out), -1) << name;
        EXPECT_STREQ(out, "") << name;
        char err[160] = "";
        EXPECT_EQ(Maps_CheckName(name, err, sizeof err), -1) << name;
        EXPECT_GT(std::strlen(err), 10u) << name;
    }
    // The message buffer is optional: null with size 0 still gives the answer.
    EXPECT_EQ(Maps_CheckName("a..b", nullptr, 0), 0);  // dots inside a name are fine
    EXPECT_EQ(Maps_CheckName(std::string(96, 'a').c_str(), nullptr, 0), -1);
    char out[8];
    EXPECT_EQ(Maps_GetPartPath(nullptr, "mqh", out, sizeof out), -1);
    EXPECT_EQ(Maps_GetPartPath("Alpha", "mqh", out, 0), -1);
    // A path that would not fit the buffer is not cut into another file's name.
    EXPECT_EQ(Maps_FindPart("Alpha", "mqh", 0, out, sizeof out), -1);
}

TEST(MapList, ListsOncePerNameSorted)
{
    KitFileList files = {File("qmap/Foo.mqh"), File("maps/foo.mqh"), File("maps/a.b.mqh"), File("maps/Maps/zed.mqh"),
                         File("maps/Maps/Bar.mqh"), File("maps/Maps/sub/deep.mqh"), File("maps/notes.txt")};
    // Adds m100 to m164, all with three digits, so that text order equals number order.
    for (int i = 0; i < 65; ++i) files.push_back(File("maps/m" + std::to_string(100 + i) + ".mqh"));
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    MapListEntry *list = nullptr;
    int count = 0;
    ASSERT_EQ(Maps_List(&list, &count), 0);
    // Foo and foo count once, sub/deep.mqh lies too deep and notes.txt is no header, which leaves
    // a.b, Bar, Foo and zed.
    ASSERT_EQ(count, 4 + 65);
    EXPECT_STREQ(list[0].name, "a.b");
    EXPECT_EQ(list[0].origin, 1);
    // Archives hand back lower-cased paths; the names compare without case.
    EXPECT_STRCASEEQ(list[1].name, "Bar");
    EXPECT_STRCASEEQ(list[2].name, "Foo");
    // The copy in qmap/ wins over the one in maps/: origin is 0 for the first and 1 for the
    // second.
    EXPECT_EQ(list[2].origin, 0);
    EXPECT_STREQ(list[3].name, "m100");
    EXPECT_STREQ(list[count - 1].name, "zed");
    // Strictly less, so this proves both the order and that no name appears twice.
    for (int i = 1; i < count; ++i) EXPECT_LT(Maps_CompareNames(&list[i - 1], &list[i]), 0);
    Mem_Free(list);
}

TEST(MapList, CompareNames)
{
    MapListEntry a{}, b{};
    std::strcpy(a.name, "abc");
    std::strcpy(b.name, "ABCD");
    EXPECT_LT(Maps_CompareNames(&a, &b), 0);  // a prefix comes first
    std::strcpy(b.name, "ABC");
    EXPECT_EQ(Maps_CompareNames(&a, &b), 0);
    std::strcpy(b.name, "ab\xE9");
    // 'c' is 0x63 and the other byte 0xE9; read as signed char the latter would be negative and
    // sort first.
    EXPECT_LT(Maps_CompareNames(&a, &b), 0);  // unsigned bytes
}

}  // namespace
