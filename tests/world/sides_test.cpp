/*
 * Checks how side records are read from key/value text and how the resulting table answers
 * queries. The tests of single keys go through ReadSide, which writes one section to text and
 * parses it back, so no file needs mounting. The table tests mount a generated
 * gamedata/sidedata.kvt and call the query functions, which work on one shared table. Those tests
 * therefore call Sides_Reset before mounting, so that sides left by an earlier test cannot answer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/kvt.h"
#include "datakit/qar_writer.h"
#include "datakit/sides.h"
#include "support/mount_game.h"
#include "world/lineup.h"
#include "world/sides.h"

namespace {

// Reads one side section from text with the given extra keys.
SideRecord ReadSide(const std::vector<std::pair<std::string, std::string>> &keys)
{
    // Going through KitSides_Text and the parser means the values are tested as the game would
    // read them from a file, with the section named SIDE0.
    KitSide side;
    side.keys = keys;
    std::string text = KitSides_Text({side});
    KvtReader *r = Kvt_OpenText("test.kvt", text.c_str(), text.size());
    SideRecord rec;
    // The record starts as 0x5A bytes, so a field that Sides_ReadSection forgets to set shows up
    // as junk and not as a lucky zero. The tests of absent keys depend on this.
    std::memset(&rec, 0x5A, sizeof rec);
    // These are EXPECT checks because the ASSERT macros return without a value, which does not
    // compile in a function that returns a record.
    EXPECT_NE(r, nullptr);
    EXPECT_EQ(Kvt_Parse(r), 0);
    EXPECT_EQ(Kvt_Enter(r, "SIDE0"), 0);
    Sides_ReadSection(r, &rec);
    Kvt_Close(r);
    return rec;
}

struct DelayCase {
    const char *value;  // nullptr: key absent
    float expect;
};

// An absent key gives the default of 30, while a present value is clamped to 0..86400 and text
// that is not a number gives 0. The "nan" case matters because NaN passes through simple range
// comparisons unclamped.
TEST(Sides, UnderAttackDelay)
{
    const DelayCase cases[] = {{nullptr, 30.0f}, {"-5", 0.0f},   {"100000", 86400.0f}, {"12.5", 12.5f},
                               {"soon", 0.0f},   {"86400", 86400.0f}, {"nan", 0.0f}};
    for (const DelayCase &c : cases) {
        // The name key keeps the section from being empty in the case where the tested key is left
        // out.
        std::vector<std::pair<std::string, std::string>> keys = {{"name", "X"}};
        if (c.value) keys.push_back({"underattack_delay", c.value});
        EXPECT_FLOAT_EQ(ReadSide(keys).underAttackDelay, c.expect) << (c.value ? c.value : "(absent)");
    }
}

struct TracksCase {
    const char *value;
    std::vector<int> expect;
};

// Commas, spaces and tabs all separate tracks. A token that does not start with a number is
// skipped, so "x9" gives nothing, while "5abc" still gives 5. The list of 18 numbers is cut to the
// first 16.
TEST(Sides, MusicTracks)
{
    const TracksCase cases[] = {
        {"3, 7,x9 0 12", {3, 7, 12}},
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"5abc\t6", {5, 6}},
        {"99999999999999999999 4", {2147483647, 4}},  // saturates instead of overflowing
        {"", {}},
    };
    for (const TracksCase &c : cases) {
        SideRecord s = ReadSide({{"musictracks", c.value}});
        // The count is asserted first, because comparing entries beyond the parsed count would
        // read values the reader never promised.
        ASSERT_EQ(s.musicTrackCount, (int)c.expect.size()) << c.value;
        for (size_t i = 0; i < c.expect.size(); ++i) EXPECT_EQ(s.musicTracks[i], c.expect[i]) << c.value;
    }
}

struct FogCase {
    const char *value;  // nullptr: key absent
    uint8_t r, g, b;
};

// Three numbers separated by spaces are needed, and they are clamped to 0..255 one by one: "300 -4
// 20" becomes 255, 0, 20. With fewer than three the whole colour falls back to white, so "10 20"
// keeps neither number. Commas do not separate here, unlike in the music tracks, and a fourth
// number is ignored.
TEST(Sides, FogColour)
{
    const FogCase cases[] = {
        {"300 -4 20", 255, 0, 20},
        {"10 20", 255, 255, 255},
        {nullptr, 255, 255, 255},
        {"1 2 3 4", 1, 2, 3},
        {"10,20,30", 255, 255, 255},
        {"99999999999999999999 -99999999999999999999 7", 255, 0, 7},
    };
    for (const FogCase &c : cases) {
        std::vector<std::pair<std::string, std::string>> keys = {{"name", "X"}};
        if (c.value) keys.push_back({"FogColor", c.value});
        SideRecord s = ReadSide(keys);
        EXPECT_EQ(s.fogColour[0], c.r) << (c.value ? c.value : "(absent)");
        EXPECT_EQ(s.fogColour[1], c.g) << (c.value ? c.value : "(absent)");
        EXPECT_EQ(s.fogColour[2], c.b) << (c.value ? c.value : "(absent)");
    }
}

// Long texts are cut to fit their fields with the terminator: 40 letters leave 31 in the name, and
// "ABCDE" leaves "ABC" as prefix. An animation counts only when its pxa key has text, so "stone"
// is dropped while "ice" stays.
TEST(Sides, TextKeys)
{
    SideRecord s = ReadSide({{"name", std::string(40, 'N')},
                             {"nameprefix", "ABCDE"},
                             {"stonepxa", ""},
                             {"stoneanim", "stone"},
                             {"frozenpxa", "fx"},
                             {"frozenanim", "ice"},
                             {"underattack_sound", "alarm"}});
    EXPECT_EQ(std::strlen(s.name), 31u);
    EXPECT_STREQ(s.namePrefix, "ABC");
    EXPECT_STREQ(s.stoneAnim, "");  // stonepxa empty
    EXPECT_STREQ(s.frozenAnim, "ice");
    EXPECT_STREQ(s.commander, "");  // missing keys give empty texts
    EXPECT_STREQ(s.underAttackSound, "alarm");
}

// Side 0 has a commander and is playable, side 1 has none and is not. The third side exists in the
// text but must never reach the table.
KitFileList SideFiles(bool expansion)
{
    std::vector<KitSide> sides = {KitSide_Make("SELVANE", "SEL", "SELMONARCH"), KitSide_Make("VORNHOLD", "VRN", ""),
                                  KitSide_Make("GHOST", "GHO", "GHOSTKING")};
    sides[2].section = 3;  // SIDE2 is missing: reading stops before it
    KitFileList files = {{"gamedata/sidedata.kvt", Kit_Bytes(KitSides_Text(sides))}};
    if (expansion) {
        files.push_back({"camps/the ashen tide.kvt", Kit_Bytes("[X]\n{\n}\n")});
        files.push_back({"camps/ashalt.kvt", Kit_Bytes("[X]\n{\n}\n")});
    }
    return files;
}

// Covers the table queries on two loaded sides, including indexes outside the table, which must
// give null, an empty text or -1.
TEST(Sides, TableStopsAtTheFirstGapAndAnswersQueries)
{
    Sides_Reset();
    MountedGame game(SideFiles(false));
    ASSERT_TRUE(game.ok());
    EXPECT_EQ(Sides_GetCount(), 2);
    ASSERT_NE(Sides_Get(1), nullptr);
    EXPECT_EQ(Sides_Get(2), nullptr);
    EXPECT_EQ(Sides_Get(-1), nullptr);
    EXPECT_EQ(Sides_IsPlayable(0), 1);
    EXPECT_EQ(Sides_IsPlayable(1), 0);  // no commander
    char name[16];
    // The stored name is "SELVANE"; the display form keeps the first letter and lowers the rest.
    Sides_GetDisplayName(0, name, sizeof name);
    EXPECT_STREQ(name, "Selvane");
    // The size includes the terminator, so 4 leaves room for three letters.
    Sides_GetDisplayName(0, name, 4);
    EXPECT_STREQ(name, "Sel");
    Sides_GetDisplayName(7, name, sizeof name);
    EXPECT_STREQ(name, "");
    // Prefixes match without regard to case but must match whole: "VR" does not find "VRN", and an
    // empty prefix finds nothing.
    EXPECT_EQ(Sides_FindByPrefix("vrn"), 1);
    EXPECT_EQ(Sides_FindByPrefix("VR"), -1);
    EXPECT_EQ(Sides_FindByPrefix(""), -1);
    EXPECT_EQ(Sides_FindNamedIn("Player 2 plays the Vornhold army"), 1);
    EXPECT_EQ(Sides_FindNamedIn("nobody"), -1);
    EXPECT_EQ(Sides_FindNamedIn(nullptr), -1);
    EXPECT_EQ(Sides_NextPlayable(0, 0, 0), 0);  // wraps past the unplayable side 1 back to 0
    // A negative current side is accepted, and the search then ends at side 0, the one playable
    // side.
    EXPECT_EQ(Sides_NextPlayable(-4, 0, 0), 0);
    const int32_t *tracks = nullptr;
    EXPECT_EQ(Sides_MusicTracks(0, &tracks), Sides_Get(0)->musicTrackCount);
    // The call hands out the record's own array, not a copy, so the pointer is good only as long
    // as the table is.
    EXPECT_EQ(tracks, Sides_Get(0)->musicTracks);
    EXPECT_EQ(Sides_MusicTracks(2, &tracks), -1) << "past the table's gap";
}

TEST(Sides, AnUnnamedSideIsNamedInNoText)
{
    // An empty name occurs in every text; it must not shadow the sides after it.
    std::vector<KitSide> sides = {KitSide_Make("", "NON", "K"), KitSide_Make("VORNHOLD", "VRN", "K")};
    Sides_Reset();
    MountedGame game({{"gamedata/sidedata.kvt", Kit_Bytes(KitSides_Text(sides))}});
    ASSERT_TRUE(game.ok());
    // Side 0 has the empty name here. If it matched, both calls would return 0.
    EXPECT_EQ(Sides_FindNamedIn("the Vornhold army"), 1);
    EXPECT_EQ(Sides_FindNamedIn("anything else"), -1);
}

TEST(Sides, DisplayNameStaysInsideTheCallersBuffer)
{
    // Each case leaves marker bytes right after the part the call may use:
    // they must come back untouched (and ASan sees any read past a heap
    // buffer of exactly that size).
    std::vector<KitSide> sides = {KitSide_Make("", "NON", "K"), KitSide_Make("VORNHOLD", "VRN", "K")};
    Sides_Reset();
    MountedGame game({{"gamedata/sidedata.kvt", Kit_Bytes(KitSides_Text(sides))}});
    ASSERT_TRUE(game.ok());
    // The size counts the terminator: 2 leaves room for "V", and 9 is exactly "Vornhold" plus its
    // zero byte.
    struct Case {
        int side;
        size_t size;
        const char *expect;
    } cases[] = {{0, 1, ""}, {0, 8, ""}, {1, 1, ""}, {1, 2, "V"}, {1, 9, "Vornhold"}};
    for (const Case &c : cases) {
        std::vector<char> exact(c.size, 'Q');
        Sides_GetDisplayName(c.side, exact.data(), c.size);
        EXPECT_STREQ(exact.data(), c.expect) << c.side << " " << c.size;
        char marked[16];
        std::memset(marked, 'Q', sizeof marked);
        Sides_GetDisplayName(c.side, marked, c.size);
        // The check starts right after the terminator, not at the given size. For side 0 with size
        // 8, bytes 1 to 15 must keep their marker, so padding the rest of the buffer with zeros
        // would fail too.
        for (size_t i = std::strlen(c.expect) + 1; i < sizeof marked; i++)
            EXPECT_EQ(marked[i], 'Q') << "side " << c.side << " size " << c.size << " byte " << i;
    }
}

// With nothing to move to, the current side comes back, and a negative one becomes 0. Side 5 stays
// 5 in mode 1 but becomes 0 in mode 0, in line with the mode rule for expansion sides tested
// further down.
TEST(Sides, NoPlayableSideKeepsTheCurrent)
{
    std::vector<KitSide> none = {KitSide_Make("A", "AAA", ""), KitSide_Make("B", "BBB", "")};
    Sides_Reset();
    MountedGame game({{"gamedata/sidedata.kvt", Kit_Bytes(KitSides_Text(none))}});
    ASSERT_TRUE(game.ok());
    struct {
        int current, mode, expect;
    } cases[] = {{1, 0, 1}, {0, 0, 0}, {-3, 0, 0}, {5, 1, 5}, {5, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(Sides_NextPlayable(c.current, c.mode, 0), c.expect) << c.current << " mode " << c.mode;
}

TEST(Sides, ReadAgainWhenTheMountsChange)
{
    Sides_Reset();
    std::vector<KitSide> three = {KitSide_Make("A", "AAA", "K"), KitSide_Make("B", "BBB", "K"),
                                  KitSide_Make("C", "CCC", "K")};
    // Held by pointer so that the mount can be ended in the middle of the test. The reset comes
    // before the next make_unique, because otherwise the new game would be mounted while the old
    // one still is.
    auto game = std::make_unique<MountedGame>(SideFiles(false));
    ASSERT_TRUE(game->ok());
    EXPECT_EQ(Sides_GetCount(), 2);
    // Remounted without a query in between: only the mount generation tells.
    game.reset();
    game = std::make_unique<MountedGame>(KitFileList{{"gamedata/sidedata.kvt", Kit_Bytes(KitSides_Text(three))}});
    ASSERT_TRUE(game->ok());
    EXPECT_EQ(Sides_GetCount(), 3);
    EXPECT_STREQ(Sides_Get(2)->name, "C");
    game.reset();
    EXPECT_EQ(Sides_GetCount(), 0);  // no file system: empty
    // The second path serves when the first does not parse.
    std::vector<KitSide> one = {KitSide_Make("ONLY", "ONL", "ONLYKING")};
    // The first file exists but holds no section, so reading must go on to the data/ path and not
    // settle for an empty table.
    MountedGame fallback({{"gamedata/sidedata.kvt", Kit_Bytes("no brackets at all")},
                          {"data/gamedata/sidedata.kvt", Kit_Bytes(KitSides_Text(one))}});
    ASSERT_TRUE(fallback.ok());
    EXPECT_EQ(Sides_GetCount(), 1);
    EXPECT_STREQ(Sides_Get(0)->name, "ONLY");
}

TEST(Sides, ExpansionSidesNeedTheExpansion)
{
    // Five playable sides: 0..3 base, 4 from the expansion.
    std::vector<KitSide> five;
    for (int i = 0; i < 5; ++i) five.push_back(KitSide_Make("S" + std::to_string(i), "P" + std::to_string(i), "K"));
    // The third key is the commander, and blanking it is what makes side 0 unplayable.
    five[0].keys[2].second = "";  // side 0 not playable
    KitFileList files = {{"gamedata/sidedata.kvt", Kit_Bytes(KitSides_Text(five))}};
    Sides_Reset();
    {
        // The inner block ends this mount before the same files are mounted again with the
        // expansion added.
        MountedGame game(files);
        ASSERT_TRUE(game.ok());
        EXPECT_EQ(Expansion_IsPresent(), 0);
        // The answer is 0, although side 0 is not playable and side 1 is. The search lands on side
        // 4, and a side the mode refuses turns into 0, just as Sides_AllowedForMode(4, 0, 0) does
        // below.
        EXPECT_EQ(Sides_NextPlayable(3, 0, 0), 0);  // side 4 playable but no expansion
        EXPECT_EQ(Sides_NextPlayable(3, 3, 1), 0);
        EXPECT_EQ(Sides_NextPlayable(3, 1, 0), 4);  // mode 1 allows it
        EXPECT_EQ(Sides_NextPlayable(4, 1, 0), 1);  // wraps, skipping unplayable 0
        EXPECT_EQ(Sides_AllowedForMode(4, 0, 0), 0);
        EXPECT_EQ(Sides_AllowedForMode(3, 0, 0), 3);
        EXPECT_EQ(Sides_AllowedForMode(4, 1, 0), 4);
        EXPECT_EQ(Sides_AllowedForMode(-1, 1, 0), 0);
    }
    files.push_back({"camps/the ashen tide.kvt", Kit_Bytes("[X]\n{\n}\n")});
    files.push_back({"camps/ashalt.kvt", Kit_Bytes("[X]\n{\n}\n")});
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    EXPECT_EQ(Expansion_IsPresent(), 1);
    EXPECT_EQ(Sides_NextPlayable(3, 0, 0), 4);
    EXPECT_EQ(Sides_NextPlayable(3, 3, 0), 0);  // a match without the flag
    // Mode 3 needs both the installed expansion and the flag. The flag alone gave 0 in the block
    // above.
    EXPECT_EQ(Sides_NextPlayable(3, 3, 1), 4);
    EXPECT_EQ(Sides_AllowedForMode(4, 3, 0), 0);
    EXPECT_EQ(Sides_AllowedForMode(4, 3, 1), 4);
    Expansion_SetPretendAbsent(1);
    EXPECT_EQ(Expansion_IsPresent(), 0);
    // The switch is not tied to this mounted game, so it is put back for the tests that follow.
    Expansion_SetPretendAbsent(0);
}

}  // namespace
