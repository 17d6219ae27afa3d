/*
 * Checks the battle lineup record: its byte layout, its defaults, the dealing of start positions,
 * the choice of colours and the refusal of bad records. The layout and refusal tests share one
 * hand-written byte record, which is copied straight into a BattleLineup and then passed to
 * Lineup_Check. The dealing and colour tests start instead from Lineup_SetDefaults and overwrite
 * the slots they need. Two tables drive the bulk of the cases, so a new dealing or refusal case is
 * a new row rather than a new test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "world/lineup.h"

namespace {

// The value is unsigned, so a negative field is written as its bit pattern: 0xFFFFFFFF stands for
// -1. The caller must keep at + 4 within the buffer.
void PutI32(std::vector<uint8_t> &b, size_t at, uint32_t v) { Bytes_PutU32(&b[at], v); }

// Copies the characters without a terminator. In a zeroed buffer the following zero ends the text,
// but over an older text the tail survives: "C:x" written on "Greenvale" reads "C:xenvale".
void PutText(std::vector<uint8_t> &b, size_t at, const char *text) { std::memcpy(&b[at], text, std::strlen(text)); }

// Slot i lies at 96 + 56 i: kind, side, team, colour, difficulty, name at +20, start position at +52.
void PutSlot(std::vector<uint8_t> &b, int i, uint32_t kind, uint32_t side, uint32_t team, uint32_t colour,
             uint32_t difficulty, const char *name, uint32_t start)
{
    // Slot 1, for example, starts at 152 and its name at 172. A name has 32 bytes, +20 to +51,
    // before the start position.
    size_t at = 96 + 56 * (size_t)i;
    const uint32_t words[5] = {kind, side, team, colour, difficulty};
    for (int k = 0; k < 5; ++k) PutI32(b, at + 4 * k, words[k]);
    PutText(b, at + 20, name);
    PutI32(b, at + 52, start);
}

// The golden record, written from the documented offsets alone.
std::vector<uint8_t> GoldenRecord()
{
    // 592 is 96 bytes of map name, 8 slots of 56 bytes and 12 words of 4 bytes from 544 on. The
    // zero fill also supplies the text terminators and the empty slots' remaining fields.
    std::vector<uint8_t> b(592, 0);
    PutText(b, 0, "Greenvale");
    PutSlot(b, 0, 1, 3, 1, 4, 0, "Player", 2);
    PutSlot(b, 1, 2, 1, 2, 1, 3, "Oda Merrin", 0);
    // empty slots keep their colour index
    for (int i = 2; i < 8; ++i) PutI32(b, 96 + 56 * i + 12, (uint32_t)i);
    PutI32(b, 544, 1500);
    PutI32(b, 548, 1);
    PutI32(b, 552, 1);
    PutI32(b, 556, 0);
    PutI32(b, 560, 1);
    PutI32(b, 564, 0);
    PutI32(b, 568, 1);
    PutI32(b, 572, 1);
    // Four different bytes, so a seed stored in the wrong byte order or shifted by a byte fails
    // the comparison.
    PutI32(b, 576, 0xA1B2C3D4u);
    PutI32(b, 580, 1);
    PutI32(b, 584, 1);
    PutI32(b, 588, 1);
    return b;
}

// Sets just what differs from the defaults. The rest of the record, such as both names, slot 1's
// kind and the empty slots' colours, comes from Lineup_SetDefaults, so a changed default breaks
// the byte comparison too.
BattleLineup GoldenLineup()
{
    BattleLineup l;
    Lineup_SetDefaults(&l);
    std::strcpy(l.mapName, "Greenvale");
    l.slots[0].side = 3;
    l.slots[0].colour = 4;
    l.slots[0].startPosition = 2;
    l.slots[1].difficulty = 3;
    l.unitLimit = 1500;
    l.noMapping = 1;
    l.randomStartPositions = 1;
    l.sixthOption = 1;
    l.sunwakeBalance = 1;
    l.seed = 0xA1B2C3D4u;
    l.fixedStartPositions = 1;
    l.battlefieldRules = 1;
    l.scenario = 1;
    return l;
}

// Compares in both directions, struct to bytes and bytes to struct. The unused tail of each text
// field counts as well, so Lineup_SetDefaults has to zero it: strcpy writes no further than the
// terminator.
TEST(Lineup, BytesMatchTheGoldenRecord)
{
    BattleLineup l = GoldenLineup();
    uint8_t bytes[LINEUP_BYTES];
    std::memcpy(bytes, &l, LINEUP_BYTES);
    std::vector<uint8_t> golden = GoldenRecord();
    for (size_t i = 0; i < LINEUP_BYTES; ++i) ASSERT_EQ(bytes[i], golden[i]) << "byte " << i;

    BattleLineup back;
    std::memcpy(&back, golden.data(), LINEUP_BYTES);
    char err[128];
    ASSERT_EQ(Lineup_Check(&back, err, sizeof err), 0) << err;
    // Lineup_Check takes a writable lineup, so this also proves that it leaves a valid record
    // unchanged.
    EXPECT_EQ(std::memcmp(&back, &l, sizeof l), 0);
}

TEST(Lineup, Defaults)
{
    BattleLineup l;
    // Junk in every byte first, so a field that Lineup_SetDefaults skipped would show up instead
    // of passing by luck as zero.
    std::memset(&l, 0x5A, sizeof l);
    Lineup_SetDefaults(&l);
    EXPECT_STREQ(l.mapName, "");
    EXPECT_EQ(l.slots[0].kind, LINEUP_HUMAN);
    EXPECT_STREQ(l.slots[0].name, "Player");
    EXPECT_EQ(l.slots[0].team, 1);
    EXPECT_EQ(l.slots[1].kind, LINEUP_COMPUTER);
    EXPECT_STREQ(l.slots[1].name, "Oda Merrin");
    EXPECT_EQ(l.slots[1].side, 1);
    EXPECT_EQ(l.slots[1].team, 2);
    EXPECT_EQ(l.slots[1].colour, 1);
    EXPECT_EQ(l.slots[1].difficulty, 1);
    for (int i = 2; i < 8; ++i) {
        EXPECT_EQ(l.slots[i].kind, LINEUP_EMPTY);
        EXPECT_EQ(l.slots[i].colour, i);
        EXPECT_STREQ(l.slots[i].name, "");
    }
    EXPECT_EQ(l.unitLimit, 2000);
    EXPECT_EQ(l.lineOfSight, 1);
    EXPECT_EQ(l.noMapping + l.noMonarchDeath + l.randomStartPositions + l.cheatCodesAllowed + l.sixthOption +
                  l.sunwakeBalance + l.fixedStartPositions + l.battlefieldRules + l.scenario,
              0);
    EXPECT_EQ(l.seed, 0u);
    Lineup_SetDefaults(nullptr);  // ignored
}

// One row of input and expected deal. Starts count from 1, with 0 meaning any, while expect counts
// from 0, with -1 meaning no position. In "same fixed position" slots 0 and 1 both ask for 2: slot
// 0 gets index 1, slot 1 falls back to the lowest free index 0, and slot 2 takes 2.
struct DealCase {
    const char *what;
    int kinds[8];
    int starts[8];
    int count;
    int random;
    uint32_t seed;
    int expect[8];
};

// The random rows were computed from the documented generator outside the engine.
const DealCase kDeals[] = {
    {"count 0", {1, 2, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, {-1, -1, -1, -1, -1, -1, -1, -1}},
    {"count 12 deals 0..7", {1, 2, 2, 2, 2, 2, 2, 2}, {0}, 12, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"same fixed position", {1, 2, 2, 0, 0, 0, 0, 0}, {2, 2, 0, 0, 0, 0, 0, 0}, 3, 0, 0, {1, 0, 2, -1, -1, -1, -1, -1}},
    {"fixed beyond count is any", {1, 2, 0, 0, 0, 0, 0, 0}, {5, 0, 0, 0, 0, 0, 0, 0}, 2, 0, 0, {0, 1, -1, -1, -1, -1, -1, -1}},
    {"empty slot takes nothing", {1, 0, 2, 0, 0, 0, 0, 0}, {0}, 4, 0, 0, {0, -1, 1, -1, -1, -1, -1, -1}},
    {"more seats than positions", {1, 2, 2, 0, 0, 0, 0, 0}, {0}, 2, 1, 7, {1, 0, -1, -1, -1, -1, -1, -1}},
    {"four any seed 0", {1, 2, 2, 2, 0, 0, 0, 0}, {0}, 4, 1, 0, {1, 2, 3, 0, -1, -1, -1, -1}},
    {"four any seed 1", {1, 2, 2, 2, 0, 0, 0, 0}, {0}, 4, 1, 1, {3, 2, 0, 1, -1, -1, -1, -1}},
    {"four any seed deadbeef", {1, 2, 2, 2, 0, 0, 0, 0}, {0}, 4, 1, 0xDEADBEEF, {2, 0, 3, 1, -1, -1, -1, -1}},
    {"coin flip kept seed 0", {1, 2, 0, 0, 0, 0, 0, 0}, {0}, 4, 1, 0, {0, 1, -1, -1, -1, -1, -1, -1}},
    {"coin flip swapped seed 1", {1, 2, 0, 0, 0, 0, 0, 0}, {0}, 4, 1, 1, {1, 0, -1, -1, -1, -1, -1, -1}},
    {"coin flip swapped seed 12345", {1, 2, 0, 0, 0, 0, 0, 0}, {0}, 4, 1, 12345, {1, 0, -1, -1, -1, -1, -1, -1}},
    {"fixed and any seed 1", {1, 2, 2, 0, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 0, 0, 0}, 5, 1, 1, {2, 1, 0, -1, -1, -1, -1, -1}},
    {"fixed and any seed deadbeef", {1, 2, 2, 0, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 0, 0, 0}, 5, 1, 0xDEADBEEF, {0, 1, 2, -1, -1, -1, -1, -1}},
    {"eight seed 0", {1, 2, 2, 2, 2, 2, 2, 2}, {0}, 8, 1, 0, {4, 2, 5, 6, 1, 3, 7, 0}},
    {"eight seed 12345", {1, 2, 2, 2, 2, 2, 2, 2}, {0}, 8, 1, 12345, {6, 2, 3, 0, 7, 1, 4, 5}},
    {"eight seed deadbeef", {1, 2, 2, 2, 2, 2, 2, 2}, {0}, 8, 1, 0xDEADBEEF, {7, 5, 6, 1, 2, 0, 3, 4}},
};

// Random dealing permutes the positions already handed out among the seats without a fixed one; it
// doesn't draw from the whole count. With two seats and count 4 the result is 0,1 or 1,0, never 2
// or 3. In "fixed and any seed 1" slot 1 keeps index 1 while slots 0 and 2 swap 0 and 2.
TEST(Lineup, StartPositionDealing)
{
    for (const DealCase &c : kDeals) {
        BattleLineup l;
        Lineup_SetDefaults(&l);
        for (int i = 0; i < 8; ++i) {
            l.slots[i].kind = c.kinds[i];
            l.slots[i].startPosition = c.starts[i];
        }
        l.randomStartPositions = c.random;
        l.seed = c.seed;
        int out[8];
        Lineup_AssignStartPositions(&l, c.count, out);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], c.expect[i]) << c.what << ", slot " << i;
    }
}

TEST(Lineup, RandomDealingWithThreeOrMoreMovesEveryPosition)
{
    // With m >= 3 every free entry leaves its place, whatever the seed.
    for (uint32_t seed = 0; seed < 200; ++seed) {
        BattleLineup l;
        Lineup_SetDefaults(&l);
        for (int i = 0; i < 5; ++i) l.slots[i].kind = LINEUP_COMPUTER;
        l.randomStartPositions = 1;
        l.seed = seed;
        int out[8];
        Lineup_AssignStartPositions(&l, 5, out);
        // Without shuffling, seat i would get position i, so a seat still at its own index was not
        // moved.
        for (int i = 0; i < 5; ++i) EXPECT_NE(out[i], i) << "seed " << seed;
    }
}

// The order matters as much as the values, because slots store a colour as an index into this
// table.
TEST(Lineup, ColourTable)
{
    const struct {
        const char *name;
        int r, g, b;
    } table[10] = {{"Blue", 176, 176, 255}, {"Red", 255, 51, 51},    {"White", 255, 255, 255}, {"Green", 64, 255, 113},
                   {"Navy", 89, 89, 255},   {"Maroon", 206, 10, 206}, {"Gold", 255, 225, 0},    {"Black", 127, 127, 127},
                   {"Orange", 255, 140, 0}, {"Brown", 157, 122, 70}};
    for (int i = 0; i < 10; ++i) {
        const LineupColour &c = Lineup_GetColour(i);
        EXPECT_STREQ(c.name, table[i].name) << i;
        EXPECT_EQ(c.r, table[i].r) << i;
        EXPECT_EQ(c.g, table[i].g) << i;
        EXPECT_EQ(c.b, table[i].b) << i;
    }
}

// Indexes past the end wrap by the ten colours, so 23 gives entry 3, while negative ones become 0.
// Lineup_PickFreeColour treats its starting colour the same way, then searches upwards.
TEST(Lineup, Colours)
{
    EXPECT_STREQ(Lineup_GetColour(23).name, "Green");
    EXPECT_STREQ(Lineup_GetColour(-5).name, "Blue");
    const LineupColour &brown = Lineup_GetColour(9);
    EXPECT_EQ(brown.r, 157);
    EXPECT_EQ(brown.g, 122);
    EXPECT_EQ(brown.b, 70);

    BattleLineup l;
    Lineup_SetDefaults(&l);  // seats 0 and 1 use colours 0 and 1
    // Slot 2 holds colour 2 by default, yet 2 is returned: an empty slot does not reserve its
    // colour.
    EXPECT_EQ(Lineup_PickFreeColour(&l, 5, -3), 2);  // starts at 0: 0 and 1 taken
    EXPECT_EQ(Lineup_PickFreeColour(&l, 5, 13), 3);
    EXPECT_EQ(Lineup_PickFreeColour(&l, 0, 0), 0);   // a slot's own colour is free for it
    for (int i = 0; i < 8; ++i) {
        l.slots[i].kind = LINEUP_COMPUTER;
        l.slots[i].colour = i;
    }
    // Now 0 to 6 and 8 are taken, leaving 7 and 9 free. Slot -1 below matches no seat, so no
    // colour is exempt as its own.
    l.slots[7].colour = 8;
    EXPECT_EQ(Lineup_PickFreeColour(&l, 3, 3), 3);   // its own
    EXPECT_EQ(Lineup_PickFreeColour(&l, -1, 4), 7);  // 4..6 taken, 7 free (slot 7 moved to 8)
    EXPECT_EQ(Lineup_PickFreeColour(&l, -1, 8), 9);  // 8 taken, 9 free
    EXPECT_EQ(Lineup_PickFreeColour(&l, -1, 0), 7);  // wraps past the taken 0..6
    EXPECT_EQ(Lineup_PickFreeColour(nullptr, 0, 5), 0);
}

// A row names one kind of damage and applies it to a fresh valid record. The lambdas capture
// nothing, which lets them convert to a plain function pointer.
struct RefusalCase {
    const char *what;
    void (*damage)(std::vector<uint8_t> &);
};

// Offsets of 96 and 152 address slots 0 and 1. Numeric rows lie just outside the accepted range,
// such as difficulty 4 where the undamaged record passes with 3. The ".." row clears the field
// first, or the old tail would make it "..eenvale".
const RefusalCase kRefusals[] = {
    {"map name with a separator", [](std::vector<uint8_t> &b) { PutText(b, 0, "../etc"); }},
    {"map name with a backslash", [](std::vector<uint8_t> &b) { PutText(b, 0, "maps\\x"); }},
    {"map name with a drive colon", [](std::vector<uint8_t> &b) { PutText(b, 0, "C:x"); }},
    {"map name that is ..", [](std::vector<uint8_t> &b) { std::memset(&b[0], 0, 96); PutText(b, 0, ".."); }},
    {"control byte in map name", [](std::vector<uint8_t> &b) { b[3] = 0x07; }},
    {"control byte in a seat name", [](std::vector<uint8_t> &b) { b[96 + 20 + 2] = 0x1B; }},
    {"DEL in a seat name", [](std::vector<uint8_t> &b) { b[152 + 20 + 1] = 127; }},
    {"kind 3", [](std::vector<uint8_t> &b) { PutI32(b, 96, 3); }},
    {"side 16", [](std::vector<uint8_t> &b) { PutI32(b, 96 + 4, 16); }},
    {"team 5", [](std::vector<uint8_t> &b) { PutI32(b, 96 + 8, 5); }},
    {"colour -1", [](std::vector<uint8_t> &b) { PutI32(b, 96 + 12, 0xFFFFFFFFu); }},
    {"difficulty 4", [](std::vector<uint8_t> &b) { PutI32(b, 152 + 16, 4); }},
    {"start position 9", [](std::vector<uint8_t> &b) { PutI32(b, 96 + 52, 9); }},
    {"unit limit 199", [](std::vector<uint8_t> &b) { PutI32(b, 544, 199); }},
    {"unit limit 2001", [](std::vector<uint8_t> &b) { PutI32(b, 544, 2001); }},
    {"option flag 2", [](std::vector<uint8_t> &b) { PutI32(b, 588, 2); }},
};

TEST(Lineup, RefusesBadLineupsFromOutside)
{
    for (const RefusalCase &c : kRefusals) {
        std::vector<uint8_t> b = GoldenRecord();
        c.damage(b);
        BattleLineup l;
        std::memcpy(&l, b.data(), LINEUP_BYTES);
        // Starts as a one-character text, so the length test below passes only if Lineup_Check
        // wrote a real message.
        char err[160] = "x";
        EXPECT_EQ(Lineup_Check(&l, err, sizeof err), -1) << c.what;
        EXPECT_GT(std::strlen(err), 10u) << c.what;
    }
    std::vector<uint8_t> b = GoldenRecord();
    BattleLineup l;
    std::memcpy(&l, b.data(), LINEUP_BYTES);
    // A caller that wants no message may pass a null buffer of size 0.
    EXPECT_EQ(Lineup_Check(&l, nullptr, 0), 0);
}

// An unterminated text is cut, not refused: the last byte of the field becomes the terminator,
// leaving 95 of 96 and 31 of 32 characters. Lineup_Check must therefore run before these fields
// are read as C strings.
TEST(Lineup, TextFieldsAreForcedToEnd)
{
    std::vector<uint8_t> b = GoldenRecord();
    std::memset(&b[0], 'A', 96);             // no terminator in the map name
    std::memset(&b[96 + 20], 'B', 32);       // nor in seat 1's name
    BattleLineup l;
    std::memcpy(&l, b.data(), LINEUP_BYTES);
    char err[160];
    ASSERT_EQ(Lineup_Check(&l, err, sizeof err), 0) << err;
    EXPECT_EQ(std::strlen(l.mapName), 95u);
    EXPECT_EQ(std::strlen(l.slots[0].name), 31u);
}

TEST(Lineup, ExpansionAbsentWithoutFileSystem)
{
    Expansion_SetPretendAbsent(0);
    EXPECT_EQ(Expansion_IsPresent(), 0);  // no file system mounted in this test
    Expansion_SetPretendAbsent(5);
    EXPECT_EQ(Expansion_IsPresent(), 0);
    // The setting outlives the call, so it is put back for tests that run later in the same
    // process.
    Expansion_SetPretendAbsent(0);
}

}  // namespace
