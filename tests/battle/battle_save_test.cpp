// Battle saves: round trips of a whole battle (byte for byte, hash for
// hash), the short old forms of the setup and world sections, the refusals
// of damaged or foreign saves as one table of edited images, and the edge
// cases of each section.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "battle/battle_save.h"
#include "battle/battle_tick.h"
#include "battle/orders.h"
#include "battle/world_hash.h"
#include "core/bytes.h"
#include "core/mem.h"
#include "core/rng.h"
#include "core/savefile.h"
#include "datakit/save_image.h"
#include "save_fixture.h"
#include "support/occupancy_bits.h"
#include "support/tempdir.h"
#include "units/fx_anim.h"
#include "units/spawn.h"
#include "world/stats.h"

namespace {

// Turns a save file on disk into the byte vector that Section and Edit take, so file saves and
// snapshots can be taken apart by the same helpers. The detour through std::string loses nothing,
// since a string holds zero bytes as well.
std::vector<uint8_t> FileBytes(const std::string &path)
{
    const std::string text = ReadWholeFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Parses the image afresh on each call and returns a copy of the section, because the parsed image
// is a local that dies on return. An image that cannot be parsed, a missing section and a section
// of no bytes all give an empty vector, so a test that has to tell these apart must check more
// than emptiness.
std::vector<uint8_t> Section(const std::vector<uint8_t> &image, const char *tag)
{
    KitSaveImage img;
    if (!KitSave_Read(image, &img)) return {};
    KitSaveSection *s = KitSave_Find(img, tag);
    return s ? s->bytes : std::vector<uint8_t>{};
}

// Parses the image, lets the callback change the parsed form and writes it out as a new image; the
// argument stays as it was. The callback is a plain function pointer, so a lambda passed here
// cannot capture: what it needs must be a constant, a static or fetched inside it. A failed parse
// is recorded with EXPECT and does not stop the edit.
std::vector<uint8_t> Edit(const std::vector<uint8_t> &image, void (*edit)(KitSaveImage &))
{
    KitSaveImage img;
    EXPECT_TRUE(KitSave_Read(image, &img));
    edit(img);
    return KitSave_Write(img);
}

Order SeatOrder(int seat, int kind, uint32_t tick, uint16_t argument)
{
    // Value-initialised, so each field the caller does not set afterwards is zero and two orders
    // built alike are equal.
    Order o{};
    o.seat = uint8_t(seat);
    o.kind = uint8_t(kind);
    o.tick = tick;
    o.argument = argument;
    return o;
}

// Trees burning and dying, orders in hand for later ticks (one of every
// form the queue section writes), statistics, shared mana rules.
void StirBattle()
{
    // Needs a built world with at least ten features. The ASSERTs further down return from this
    // helper alone: the test that called it goes on, with the failure recorded.
    GameWorld *w = World_Get();
    Features_Ignite(w, 0);
    Features_Ignite(w, 5);
    Features_StartDying(w, 9);
    w->features[3].damageTaken = 17;
    // A quarter and an eighth are exact in a float, so they can be compared with ==. They also
    // differ from 0.5 and 0.01, the values a world section without the sharing block leaves
    // behind, so a lost block shows.
    w->shareThreshold[2] = 0.25f;
    w->shareRate[2] = 0.125f;
    w->watchedSeat[1] = 2;
    w->seatTallies[1].kills = 3;
    w->stats.sampleInterval = 300;
    // Due at tick 700, while the tests that call this run at most 120 ticks, so the order is still
    // waiting in the queue when the battle is saved.
    Order move = SeatOrder(1, ORDER_MOVE_FORMATION, 700, 0);
    // 256 does not fit in a byte, so a count cut to eight bits would come back as 0.
    move.unitCount = 256;
    for (int i = 0; i < 256; ++i) {
        // Handle and offsets follow from the index, so a shifted or swapped entry can be
        // recognised: unit 0 is 1000 at (-128, 0), unit 255 is 1255 at (127, -255). The offsets
        // are mostly negative to show that their sign survives.
        move.units[i] = uint32_t(1000 + i);
        move.formationDx[i] = int16_t(i - 128);
        move.formationDz[i] = int16_t(-i);
    }
    move.x = 320;
    move.z = 480;
    ASSERT_EQ(Orders_QueueRemote(&move), 0);
    // 256 | 1 is 257, which sets both bytes of the 16-bit argument; the alliance below uses 258 in
    // the same way. A form that kept only the low byte would turn them into 1 and 2.
    Order vision = SeatOrder(2, ORDER_SHARE_VISION, 700, 256 | 1);
    ASSERT_EQ(Orders_QueueRemote(&vision), 0);
    Order alliance = SeatOrder(1, ORDER_ALLIANCE, 700, 256 | 2);
    ASSERT_EQ(Orders_QueueRemote(&alliance), 0);
    // These three shots fill the PROJ section that the refusal table patches at offsets counted
    // from kShot0, so without them those edits would have no record to damage.
    ASSERT_EQ(SaveTest_FireShots(), 3);
}

// Offsets in the PROJ section of the first shot's record.
constexpr size_t kShot0 = 6;

}  // namespace

TEST_F(SaveTest, SnapshotLoadsToTheSavedHashAndSavesAgainByteForByte)
{
    // The battle runs before and after StirBattle, so the save catches fires, dying trees and
    // shots part of the way through and not as they were first set.
    Build();
    for (int i = 0; i < 90; ++i) Battle_RunTick();
    StirBattle();
    for (int i = 0; i < 30; ++i) Battle_RunTick();
    const std::vector<uint8_t> first = Snapshot();
    // Taken before the world goes, as the value the loaded battle has to reach.
    const uint32_t hash = WorldHash_Compute();
    // One battle saved twice gives the same bytes.
    EXPECT_EQ(Snapshot(), first);

    // The old world is torn down first, so nothing the comparison finds can be left over from the
    // battle that was saved.
    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(first), 0) << err_;
    EXPECT_EQ(WorldHash_Compute(), hash);
    const std::vector<uint8_t> second = Snapshot();
    // These two sections are compared ahead of the whole image, so that a difference in one of
    // them is reported by name; the last comparison covers all the other sections.
    EXPECT_EQ(Section(second, "CFGB"), Section(first, "CFGB"));
    EXPECT_EQ(Section(second, "WRLD"), Section(first, "WRLD"));
    EXPECT_EQ(second, first);

    // The orders came back in their slots with every unit and offset.
    Order o{};
    uint32_t sequence = 0;
    int formation = 0;
    // The test does not assume which slot the formation order took: it looks through the whole
    // queue, and the count afterwards proves that the order came back exactly once.
    for (int slot = 0; slot < ORDER_QUEUE_SLOTS; ++slot)
        if (Orders_GetSlot(slot, &o, &sequence) && o.kind == ORDER_MOVE_FORMATION) {
            ++formation;
            EXPECT_EQ(o.unitCount, 256);
            // The ends of the pattern from StirBattle: 1000 + 255 is 1255, 0 - 128 is -128 and the
            // last z offset is -255.
            EXPECT_EQ(o.units[255], 1255u);
            EXPECT_EQ(o.formationDx[0], -128);
            EXPECT_EQ(o.formationDz[255], -255);
        }
    EXPECT_EQ(formation, 1);
    EXPECT_EQ(World_Get()->watchedSeat[1], 2);
}

TEST_F(SaveTest, AMissionSeatsUnitStaysTheComputersHomeAttackerThroughTheSave)
{
    // A unit of a mission's own seat 9 stands in seat 2's home, and the
    // intruder search has made it seat 2's home attacker. Loaded, the
    // computer's state names it still and the battle hashes as it did.
    Build();
    for (int i = 0; i < 30; ++i) Battle_RunTick();
    // Seat 9 lies beyond the seats a skirmish lineup fills, which is the point: a loader that
    // checked the attacker against ordinary seats would drop it.
    const int intruder = Units_Spawn(0, 9, 0, 640, 640);
    ASSERT_GE(intruder, 0);
    const Unit *u = Units_GetRecord(intruder);
    // The computer's state is filled in by hand, so the test does not depend on when or whether
    // the search would pick this unit. No tick runs between here and the snapshot, so nothing can
    // overwrite it.
    AIPlayer &p = g_AIPlayers[2];
    p.homeValid = 1;
    p.homeX = p.homeZ = 600;
    p.attackerPlayer = 9;
    p.attackerSlot = intruder;
    // Handle and position are copied from the live unit, so the slot, the handle and the place all
    // describe the same unit.
    p.attackerHandle = int32_t(u->handle);
    p.attackerX = u->x;
    p.attackerZ = u->z;
    p.attackerTick = 30;
    p.attackerFromScan = 1;
    const std::vector<uint8_t> image = Snapshot();
    const uint32_t hash = WorldHash_Compute();

    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(image), 0) << err_;
    EXPECT_EQ(g_AIPlayers[2].attackerPlayer, 9);
    EXPECT_EQ(g_AIPlayers[2].attackerSlot, intruder);
    EXPECT_EQ(WorldHash_Compute(), hash);
    // Saving again after the load must give the same image, which also covers the attacker fields
    // that the checks above leave out.
    EXPECT_EQ(Snapshot(), image);
}

TEST_F(SaveTest, FileSaveCarriesCameraAndPictureAndTakesThePicture)
{
    Build();
    GameWorld *w = World_Get();
    w->cameraX = 320;
    w->cameraZ = 208;
    // 128 by 128 pixels of three bytes each, 49,152 bytes in all.
    std::vector<uint8_t> picture(128 * 128 * 3);
    // Seven is odd, so the values run through all 256 bytes before they repeat: byte 36 is 252 and
    // byte 37 wraps to 3. A shifted or reordered picture would not match.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7);
    BattleSave_SetThumbnail(picture.data(), 128, 128);

    // A snapshot carries neither and leaves the pending picture in place.
    const std::vector<uint8_t> snapshot = Snapshot();
    EXPECT_TRUE(Section(snapshot, "CAMR").empty());
    EXPECT_TRUE(Section(snapshot, "THMB").empty());

    TempDir dir;
    const std::string path = dir.path() + "/battle.qvsave";
    char err[256];
    ASSERT_EQ(BattleSave_SaveFile(path.c_str(), err, sizeof err), 0) << err;
    const std::vector<uint8_t> file = FileBytes(path);
    // 49,152 bytes of pixels after a head of 6, whose last two bytes are the channel count that
    // the edit further down changes.
    EXPECT_EQ(Section(file, "THMB").size(), 49158u);
    EXPECT_EQ(Section(file, "CAMR").size(), 8u);
    // The file save took the picture: the next one has none.
    ASSERT_EQ(BattleSave_SaveFile(path.c_str(), err, sizeof err), 0) << err;
    EXPECT_TRUE(Section(FileBytes(path), "THMB").empty());

    // Loads the bytes read after the first save. The file on disk can no longer serve, because the
    // second save has replaced it with one that has no picture.
    BattleSave *save = BattleSave_LoadMemory(file.data(), file.size(), err, sizeof err);
    ASSERT_NE(save, nullptr) << err;
    // The summary and the pixels are both read while the save is open; BattleSave_Free comes after
    // their last use.
    const BattleSaveSummary *s = BattleSave_GetSetup(save);
    EXPECT_EQ(s->hasCamera, 1);
    EXPECT_EQ(s->cameraX, 320);
    EXPECT_EQ(s->cameraZ, 208);
    EXPECT_EQ(s->saveTime, kSaveTestTime);
    EXPECT_EQ(s->battleKind, BATTLE_SAVE_SKIRMISH);
    EXPECT_STREQ(s->mapName, "Savemarch");
    int width = 0, height = 0;
    const uint8_t *pixels = BattleSave_GetThumbnail(save, &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 128);
    EXPECT_EQ(std::memcmp(pixels, picture.data(), picture.size()), 0);
    BattleSave_Free(save);

    // A picture whose channel count is not 3 is no picture.
    const std::vector<uint8_t> odd = Edit(file, [](KitSaveImage &img) { KitSave_Patch(img, "THMB", 4, {4, 0}); });
    save = BattleSave_LoadMemory(odd.data(), odd.size(), err, sizeof err);
    // The bad picture does not cost the player the save: loading succeeds and only the thumbnail
    // is missing.
    ASSERT_NE(save, nullptr) << err;
    EXPECT_EQ(BattleSave_GetThumbnail(save, &width, &height), nullptr);
    // The variable still holds 128 from the good save, so 0 shows that a call without a picture
    // clears the width and does not leave it alone.
    EXPECT_EQ(width, 0);
    BattleSave_Free(save);
}

TEST_F(SaveTest, SetupAndWorldSectionsRoundTripAtEveryLength)
{
    // Starts from the defaults and then moves fields away from them, so that a field the writer or
    // reader skips comes back different.
    BattleLineup full;
    Lineup_SetDefaults(&full);
    std::strcpy(full.mapName, "Savemarch");
    for (int k = 0; k < LINEUP_SEATS; ++k) {
        // The values vary with the seat and stay within small ranges, the last being start
        // position 1 + k. Two seats written in the wrong order would be seen: seat index 2 has
        // start position 3, seat index 3 has 4.
        full.slots[k] = {LINEUP_COMPUTER, k % 2, 1 + k % 4, k, k % 4, "", 1 + k};
        std::snprintf(full.slots[k].name, sizeof full.slots[k].name, "Player number %d", k + 1);
    }
    full.fixedStartPositions = 0;
    full.battlefieldRules = 1;
    full.scenario = 1;
    full.cheatCodesAllowed = 1;
    full.sunwakeBalance = 1;
    full.seed = 0xDEADBEEF;
    uint8_t bytes[BATTLE_SAVE_SETUP_SIZE], again[BATTLE_SAVE_SETUP_SIZE];
    // WriteSetup is given no length, so the buffer must hold BATTLE_SAVE_SETUP_SIZE bytes;
    // ReadSetup is told how many there are and picks the short or the full form from that.
    BattleSave_WriteSetup(bytes, &full);
    BattleLineup read;
    BattleSave_ReadSetup(bytes, sizeof bytes, &read);
    BattleSave_WriteSetup(again, &read);
    EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0);
    // Compares the raw structs, including the bytes after the end of each name, so the reader has
    // to leave the unused part of a name as it is in the original.
    EXPECT_EQ(std::memcmp(&read, &full, sizeof full), 0);

    // The short old forms: no start positions, and only the first flag, on.
    for (size_t length = BATTLE_SAVE_SETUP_MIN; length < BATTLE_SAVE_SETUP_SIZE; ++length) {
        // The same struct is read into each time. It still holds start positions 1 + k and
        // fixedStartPositions 0 from the full read, so the values below prove that a short form
        // sets its defaults itself and does not leave old contents behind.
        BattleSave_ReadSetup(bytes, length, &read);
        for (const LineupSlot &slot : read.slots) EXPECT_EQ(slot.startPosition, 0);
        EXPECT_EQ(read.fixedStartPositions, 1);
        EXPECT_EQ(read.battlefieldRules, 0);
        EXPECT_EQ(read.scenario, 0);
        // The seed lies in the part that even the shortest form carries, so it survives at each
        // length.
        EXPECT_EQ(read.seed, 0xDEADBEEFu);
    }

    // A start position past a byte is random; a long name is cut.
    full.slots[0].startPosition = 300;
    std::memset(full.slots[1].name, 'n', sizeof full.slots[1].name);  // no terminator in the record
    BattleSave_WriteSetup(bytes, &full);
    // The low byte of 300 is 44, a different position that would look genuine; the writer stores
    // 0, which stands for random, in its place.
    EXPECT_EQ(bytes[548], 0);
    // The seat records begin at byte 96 and take 52 bytes each, with the name 20 bytes in. Byte 96
    // + 52 + 20 + 31 = 199 is therefore the last one of the second seat's name, and it is written
    // as it stands, without a terminator. The reader has to end the string itself, which leaves 31
    // characters.
    EXPECT_EQ(bytes[96 + 52 + 20 + 31], 'n');
    BattleSave_ReadSetup(bytes, sizeof bytes, &read);
    EXPECT_EQ(std::strlen(read.slots[1].name), 31u);

    // The world: written, read into another world and written again.
    Build();
    // StirBattle and the assignments after the ticks give the section values that a freshly built
    // world does not have. The assignments come last, so that no tick can change them before they
    // are written.
    GameWorld *w = World_Get();
    StirBattle();
    for (int i = 0; i < 40; ++i) Battle_RunTick();
    w->battleOver = 1;
    w->winnerTeam = 2;
    w->outcome = -1;
    std::strcpy(w->outcomeText, "Defeat");
    w->endTick = 33;
    // The last value is lastTickAlive, checked as 39 after each read below.
    w->seatTallies[2] = {1, 2, 3, 4, 1, 39};
    w->scenarioResult[2] = -1;
    w->seatRevealed[1] = 1;
    w->doubleDamage = 1;
    w->shareMana[1][2] = 1;
    uint8_t world[BATTLE_SAVE_WORLD_SIZE], world2[BATTLE_SAVE_WORLD_SIZE];
    BattleSave_WriteWorld(world, w);
    // Copied by value, because the loop destroys the world that w points to. The random state is
    // kept for the same reason: building another world may move it on, and the read has to bring
    // it back.
    const WindState wind = w->wind;
    const uint32_t rng = Rng_GetState();

    // Lengths on either side of each point where the section grew. 829 is the shortest one
    // accepted, the sharing and rules block counts from 934 and the wind from 973, so 933 and 972
    // test blocks that lack their last byte: such a block is ignored as a whole.
    for (size_t length : {size_t(829), size_t(933), size_t(934), size_t(972), size_t(973), size_t(1045)}) {
        SCOPED_TRACE(length);
        // Each length gets a newly built world, so a value restored by a longer or shorter read
        // cannot carry over into the next round.
        World_Destroy(nullptr);
        ASSERT_EQ(SaveTest_BuildWorld(lineup_), 0);
        GameWorld *fresh = World_Get();
        // Kept before the reads, as this is the wind that must still be there when the section has
        // no wind block.
        const WindState mapWind = fresh->wind;
        // ReadWorld takes the part that each accepted length has and so needs no length;
        // ReadWorldTail gets the length and decides which of the later blocks are present.
        BattleSave_ReadWorld(world, fresh);
        BattleSave_ReadWorldTail(world, length, fresh);
        EXPECT_EQ(Rng_GetState(), rng);
        EXPECT_STREQ(fresh->outcomeText, "Defeat");
        EXPECT_EQ(fresh->seatTallies[2].lastTickAlive, 39);
        EXPECT_EQ(fresh->shareMana[1][2], 1);
        if (length < 934) {
            // Without the block the sharing rules take their defaults, not the 0.25 and 0.125 that
            // StirBattle set and that still lie in the buffer past the given length.
            EXPECT_EQ(fresh->shareThreshold[2], 0.5f);
            EXPECT_EQ(fresh->shareRate[2], 0.01f);
            EXPECT_EQ(fresh->doubleDamage, 0);
        } else {
            EXPECT_EQ(fresh->shareThreshold[2], 0.25f);
            EXPECT_EQ(fresh->scenarioResult[2], -1);
            EXPECT_EQ(fresh->watchedSeat[1], 2);
        }
        // Without the wind block the wind stays as the map set it up.
        const WindState &expect = length < 973 ? mapWind : wind;
        EXPECT_EQ(std::memcmp(&fresh->wind, &expect, sizeof expect), 0);
        if (length == BATTLE_SAVE_WORLD_SIZE) {
            // Neither of the two read calls applies the unit tick, so the four bytes at 829 would
            // differ here. They are copied across, and all the other bytes have to match.
            BattleSave_WriteWorld(world2, fresh);
            // The unit tick travels at 829 and is applied by the apply step.
            Bytes_PutU32(world2 + 829, Bytes_GetU32(world + 829));
            EXPECT_EQ(std::memcmp(world, world2, sizeof world), 0);
        }
    }
}

namespace {

// One row of the refusal table: an edit that damages a good image, and how the load then has to
// fail. A null sentence means that any message will do as long as there is one. "load" is a
// refusal while the image is being opened, "apply" one while it is put into a built world.
struct Refusal {
    const char *name;
    void (*edit)(KitSaveImage &);
    const char *sentence;
    const char *stage;      // "load" or "apply"
    bool worldNotReady;     // apply failed after the world section
};

// Replaces the DEFS section with a table of one record and adds the record's name to the string
// table. A record is 12 bytes: name index, kind, a spare byte and the fingerprint from byte 4.
// recordSize may be less than 12 but not more, since that many bytes are copied out of a 12-byte
// array; with 8 only the first half of the fingerprint remains.
void PutDefRecord(KitSaveImage &img, const char *name, uint8_t kind, uint64_t fingerprint, uint16_t recordSize)
{
    // The name goes at the end of the string table.
    KitSaveSection *strt = KitSave_Find(img, "STRT");
    // The string table starts with its count, and the old count is the index of the name added:
    // with 5 names there, the new one is number 5 and the count becomes 6.
    const uint32_t index = Bytes_GetU32(strt->bytes.data());
    Bytes_PutU32(strt->bytes.data(), index + 1);
    const size_t n = std::strlen(name);
    // An entry is a 16-bit length followed by the characters, with no terminator. The high byte is
    // written as 0, so a name given here must be shorter than 256 characters.
    strt->bytes.push_back(uint8_t(n));
    strt->bytes.push_back(0);
    strt->bytes.insert(strt->bytes.end(), name, name + n);
    uint8_t r[12] = {};
    Bytes_PutU16(r, uint16_t(index));
    r[2] = kind;
    Bytes_PutU64(r + 4, fingerprint);
    // The table head is 6 bytes, a 32-bit count and a 16-bit record size, as in the PROJ and FEAT
    // tables that the rows below edit.
    std::vector<uint8_t> table(6);
    Bytes_PutU32(table.data(), 1);
    Bytes_PutU16(table.data() + 4, recordSize);
    table.insert(table.end(), r, r + recordSize);
    KitSave_Replace(img, "DEFS", table);
}

// An occupancy layer of the kit map's size whose first cell holds the bytes.
void PutOccupancy(KitSaveImage &img, std::vector<uint8_t> cell)
{
    const uint32_t w = KIT_BATTLE_WIDTH, h = KIT_BATTLE_HEIGHT;
    // Width and height take 8 bytes and each cell 4: a 16-bit object, a seat byte and a flag byte.
    // The cast makes the product a size_t before it is multiplied out.
    std::vector<uint8_t> layer(8 + size_t(w) * h * 4, 0);
    Bytes_PutU32(layer.data(), w);
    Bytes_PutU32(layer.data() + 4, h);
    // Bytes the caller does not give stay zero, and an empty list leaves the whole layer empty,
    // which is what the row that changes the width to 99 uses.
    std::copy(cell.begin(), cell.end(), layer.begin() + 8);
    KitSave_Replace(img, "OCCU", layer);
}

// The edits call this when they run, with the definitions loaded. Stored in the table as a plain
// value it would be worked out at static initialisation, before any fixture exists. The row with a
// changed definition flips the lowest bit of it.
uint64_t SwordHash() { return DefHash_Unit(Units_GetDef(Units_FindDefByName("SELSWORD"))); }

// Grouped by how far the load gets: refused on opening, refused in apply before the world section,
// refused after it. Patched numbers are little-endian, so {44, 1} is 44 + 256 = 300 units and
// {0xE8, 0x03} is 1000. In CMDQ the first order starts at byte 16, with its tick at 4, unit count
// at 20, seat at 26 and kind at 27. 0x7FC00000 is a float NaN and 0x7F800000 is infinity, so the
// mana row tests a value that is not finite.
const Refusal kRefusals[] = {
    {"layout 6", [](KitSaveImage &i) { KitSave_PatchHeaderU32(i, 24, 6); },
     "This save was written by a different version of the game (state layout 6, this build reads 7).", "load", false},
    {"variant 1", [](KitSaveImage &i) { KitSave_PatchHeader(i, 80, {1}); },
     "This save came from a build whose simulation works differently and cannot be loaded here.", "load", false},
    {"CFGB 547", [](KitSaveImage &i) { KitSave_Truncate(i, "CFGB", 547); },
     "This save is missing the battle it was set up as.", "load", false},
    {"no CFGB", [](KitSaveImage &i) { KitSave_Drop(i, "CFGB"); }, "This save is missing the battle it was set up as.",
     "load", false},
    {"WRLD 828", [](KitSaveImage &i) { KitSave_Truncate(i, "WRLD", 828); },
     "This save is missing the state of its world.", "load", false},
    {"map name with a separator", [](KitSaveImage &i) { KitSave_Patch(i, "WRLD", 0, {'.', '.', '/', 'x', 0}); },
     "The map name \"../x\" holds a path separator or drive colon and is refused.", "load", false},
    {"terrain world with a separator", [](KitSaveImage &i) { KitSave_Patch(i, "WRLD", 96, {'a', '\\', 'b', 0}); },
     "The map name \"a\\b\" holds a path separator or drive colon and is refused.", "load", false},
    {"setup out of range", [](KitSaveImage &i) { KitSave_PatchU32(i, "CFGB", 96, 7); },
     "Seat 1 of the battle setup holds a value out of range.", "load", false},
    {"unknown must section", [](KitSaveImage &i) { KitSave_Append(i, {"ZZZZ", 1, 1, {1, 2, 3}}); }, nullptr, "load",
     false},
    {"map fingerprint without its map", [](KitSaveImage &i) { KitSave_PatchHeader(i, 164, {1}); },
     "This save was played on the map \"Savemarch\", which is not installed.", "load", false},
    {"no DEFS", [](KitSaveImage &i) { KitSave_Drop(i, "DEFS"); }, "This save is missing the list of units it used.",
     "apply", false},
    {"no STRT", [](KitSaveImage &i) { KitSave_Drop(i, "STRT"); }, "This save is missing the names it refers to.",
     "apply", false},
    {"a definition this installation lacks",
     [](KitSaveImage &i) { PutDefRecord(i, "NOSUCHUNIT", 0, 0, 12); },
     "This save needs \"NOSUCHUNIT\", which this installation does not have.", "apply", false},
    {"a changed definition", [](KitSaveImage &i) { PutDefRecord(i, "SELSWORD", 0, SwordHash() ^ 1, 12); },
     "\"SELSWORD\" has changed since this save was written, so the battle would not play out the same way.", "apply",
     false},
    {"a short definition record", [](KitSaveImage &i) { PutDefRecord(i, "SELSWORD", 0, SwordHash(), 8); },
     "\"SELSWORD\" has changed since this save was written, so the battle would not play out the same way.", "apply",
     false},
    {"a name index past the table", [](KitSaveImage &i) { PutDefRecord(i, "tree01", 1, 0, 12); KitSave_PatchU32(i, "DEFS", 6, 999); },
     "This save refers to a name it does not carry.", "apply", false},
    {"another definition list", [](KitSaveImage &i) { KitSave_PatchU32(i, "UDLF", 4, 12345); },
     "This save was made with a different set of unit definitions, so the battle would not play out the same way.",
     "apply", false},
    {"a watched seat past 8", [](KitSaveImage &i) { KitSave_Patch(i, "WRLD", 845, {9}); },
     "This save is missing the state of its world.", "apply", false},
    {"a threshold not a number", [](KitSaveImage &i) { KitSave_PatchU32(i, "WRLD", 857, 0x7FC00000u); },
     "This save is missing the state of its world.", "apply", false},
    {"4,097 shots", [](KitSaveImage &i) { KitSave_Replace(i, "PROJ", std::vector<uint8_t>(6 + 4097 * 4, 0)); KitSave_SetTableCount(i, "PROJ", 4097); KitSave_SetRecordSize(i, "PROJ", 4); },
     "This save holds more shots in flight than this build can bring up.", "apply", true},
    {"a shot's shooter past the unit table", [](KitSaveImage &i) { KitSave_Patch(i, "PROJ", kShot0 + 100, {5, 0}); KitSave_Patch(i, "PROJ", kShot0 + 110, {0}); },
     "This save has damaged shots in flight.", "apply", true},
    {"a shot's target past the unit table", [](KitSaveImage &i) { KitSave_Patch(i, "PROJ", kShot0 + 102, {0, 1}); },
     "This save has damaged shots in flight.", "apply", true},
    {"a shot of owner 11", [](KitSaveImage &i) { KitSave_Patch(i, "PROJ", kShot0 + 109, {11}); },
     "This save has damaged shots in flight.", "apply", true},
    {"a shot's speed not a number", [](KitSaveImage &i) { KitSave_PatchU32(i, "PROJ", kShot0 + 28, 0x7FC00000u); },
     "This save has damaged shots in flight.", "apply", true},
    {"shots with records of no size", [](KitSaveImage &i) { KitSave_SetRecordSize(i, "PROJ", 0); },
     "This save has damaged shots in flight.", "apply", true},
    {"features with records of no size", [](KitSaveImage &i) { KitSave_Replace(i, "FEAT", {3, 0, 0, 0, 0, 0}); },
     "This save has a damaged list of features.", "apply", true},
    {"a feature off the map", [](KitSaveImage &i) { KitSave_Patch(i, "FEAT", 6, {0xE8, 0x03}); },
     "This save has a damaged list of features.", "apply", true},
    {"no FOGV", [](KitSaveImage &i) { KitSave_Drop(i, "FOGV"); },
     "This save is missing the ground its players had explored.", "apply", true},
    {"fog of another size", [](KitSaveImage &i) { KitSave_PatchU32(i, "FOGV", 0, 48); },
     "The map \"Savemarch\" on this system is a different size than the one this save was played on.", "apply", true},
    {"fog cut short", [](KitSaveImage &i) { KitSave_Truncate(i, "FOGV", 100); }, "This save has damaged fog of war.",
     "apply", true},
    {"no OCCU", [](KitSaveImage &i) { KitSave_Drop(i, "OCCU"); },
     "This save is missing the ground its units were standing on.", "apply", true},
    {"a holder past the unit table", [](KitSaveImage &i) { PutOccupancy(i, {5, 0, 1, 2}); },
     "This save has a damaged occupancy layer.", "apply", true},
    {"a holder's seat past a mission's 10", [](KitSaveImage &i) { PutOccupancy(i, {0, 0, 11, 0}); },
     "This save has a damaged occupancy layer.", "apply", true},
    {"an unknown cell flag", [](KitSaveImage &i) { PutOccupancy(i, {0, 0, 0, 8}); },
     "This save has a damaged occupancy layer.", "apply", true},
    {"an occupancy layer of another size", [](KitSaveImage &i) { PutOccupancy(i, {}); KitSave_PatchU32(i, "OCCU", 0, 99); },
     "The map \"Savemarch\" on this system is a different size than the one this save was played on.", "apply", true},
    {"no CMDQ", [](KitSaveImage &i) { KitSave_Drop(i, "CMDQ"); }, "This save is missing the orders its players had given.",
     "apply", true},
    {"an order of 300 units", [](KitSaveImage &i) { KitSave_Patch(i, "CMDQ", 16 + 20, {44, 1}); },
     "This save has a damaged list of orders.", "apply", true},
    {"an order of seat 9", [](KitSaveImage &i) { KitSave_Patch(i, "CMDQ", 16 + 26, {9}); },
     "This save has a damaged list of orders.", "apply", true},
    {"an order of kind 37", [](KitSaveImage &i) { KitSave_Patch(i, "CMDQ", 16 + 27, {37}); },
     "This save has a damaged list of orders.", "apply", true},
    {"an order due before the save's tick", [](KitSaveImage &i) { KitSave_PatchU32(i, "CMDQ", 16 + 4, 0); },
     "This save has a damaged list of orders.", "apply", true},
    {"no ECON", [](KitSaveImage &i) { KitSave_Drop(i, "ECON"); }, "This save is missing its players' mana.", "apply",
     true},
    {"mana not a number", [](KitSaveImage &i) { KitSave_PatchU32(i, "ECON", 4, 0x7F800000u); },
     "This save is missing its players' mana.", "apply", true},
    {"no AIST", [](KitSaveImage &i) { KitSave_Drop(i, "AIST"); }, "This save is missing what its opponents were doing.",
     "apply", true},
    {"a mission state it cannot read", [](KitSaveImage &i) { KitSave_Append(i, {"MSCR", 1, 1, {1, 2, 3}}); },
     "This save is missing what its mission was doing.", "apply", true},
    {"a scenario state it cannot read", [](KitSaveImage &i) { KitSave_Truncate(i, "SCEN", 10); },
     "This save is missing what its map's script was doing.", "apply", true},
};

}  // namespace

TEST_F(SaveTest, DamagedAndForeignSavesAreRefusedWithTheirSentence)
{
    Build();
    // Supplies the burning features, queued orders and shots whose records the rows damage.
    StirBattle();
    // Moves the battle past tick 0, so that the row which sets an order's tick to 0 makes it older
    // than the save.
    for (int i = 0; i < 10; ++i) Battle_RunTick();
    const std::vector<uint8_t> good = Snapshot();
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.name);
        KitSaveImage img;
        // Each row starts again from the good image, so edits do not add up.
        ASSERT_TRUE(KitSave_Read(good, &img));
        // Some edits look up unit definitions or change several sections, so they run before the
        // world is destroyed below.
        r.edit(img);
        const std::vector<uint8_t> bad = KitSave_Write(img);
        // Removes the battle from Build or the world that the previous row's apply left half
        // restored, so that LoadFresh starts from nothing.
        World_Destroy(nullptr);
        std::string stage;
        EXPECT_EQ(LoadFresh(bad, &stage), -1);
        // The stage is compared as well as the sentence, since several rows share a sentence: a
        // world section that is too short fails on load, while one with a bad watched seat gives
        // the same words from apply.
        EXPECT_EQ(stage, r.stage);
        if (r.sentence) EXPECT_STREQ(err_, r.sentence);
        else EXPECT_NE(err_[0], 0);
        // A refusal on load comes before there is a world to look at, so the world is checked for
        // apply refusals alone.
        if (stage == "apply") {
            // Refused before the world section: the world is as loading
            // built it; after it: part restored and not ready.
            EXPECT_EQ(World_Get()->skirmishTick == 0, !r.worldNotReady);
            // ready has to be 0 after a part restore, so that a world made of two battles is not
            // taken for a playable one; an early refusal leaves the built world ready.
            EXPECT_EQ(World_Get()->ready, r.worldNotReady ? 0 : 1);
        }
    }
    // The untouched image still loads.
    World_Destroy(nullptr);
    // Run last, to show that the refusals above left nothing behind that would stop a good save
    // from loading.
    EXPECT_EQ(LoadFresh(good), 0) << err_;
}

// The occupancy layer is written into the cells directly: the object bitmap
// the route search reads is rebuilt from them, not left as it was.
TEST_F(SaveTest, ReadOccupancyRebuildsTheObjectBitmap)
{
    Build();
    GameWorld *w = World_Get();
    ASSERT_EQ(Occupancy_Init(w), 1);  // the first claim makes the grid; this battle has no units
    ASSERT_NE(w->occupancyObjectBits, nullptr);
    // Marks cells in both the grid and the bitmap. If the read replaced the cells and left the
    // bitmap alone, these marks would remain as objects that no cell holds.
    Occupancy_Move(w, 0, 1, 0, 0, 0, 10, 10, 3, 3);  // cells the layer leaves empty
    const uint32_t width = uint32_t(w->occupancyWidth), height = uint32_t(w->occupancyHeight);
    std::vector<uint8_t> layer(8 + size_t(width) * height * 4, 0);
    Bytes_PutU32(layer.data(), width);
    Bytes_PutU32(layer.data() + 4, height);
    // Index 1 lies near the start of the first row. The other is the last cell of the third row:
    // with a width of 64 it is 2 * 64 + 63 = 191.
    for (size_t cell : {size_t(1), size_t(width) * 2 + width - 1}) {
        // Object 2 of seat 1 with the unit flag, in the four-byte cell layout; the 8 added is the
        // head with width and height.
        Bytes_PutU16(layer.data() + 8 + 4 * cell, 2);
        layer[8 + 4 * cell + 2] = 1;
        layer[8 + 4 * cell + 3] = OCCUPANCY_UNIT;
    }
    SaveCursor c{layer.data(), layer.size(), 0, 0};
    char err[256] = "";
    ASSERT_EQ(BattleSave_ReadOccupancy(&c, w, 4, err, sizeof err), 0) << err;
    EXPECT_EQ(w->occupancyCells[1].object, 2);
    // Compares the bitmap with the cells over the whole grid, so it catches a mark left from the
    // move as well as one missing for the two new cells.
    EXPECT_TRUE(OccupancyBitsMatchCells(w));
}

TEST_F(SaveTest, BuildRefusesWithoutAReadyWorld)
{
    // The calls go through the states a battle has while it comes up: no world, a world created
    // but not loaded, a loaded one. The order matters, as each message belongs to the state
    // reached at that point.
    char err[256];
    EXPECT_EQ(BattleSave_Build(BATTLE_SAVE_SNAPSHOT, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "There is no battle in progress to save.");
    // World_Create alone leaves the world not ready: the loading steps have not run, so a save is
    // refused with a different sentence than when there is no world.
    ASSERT_EQ(World_Create(nullptr, &lineup_, lineup_.mapName, KIT_BATTLE_WORLD), 0);
    EXPECT_EQ(BattleSave_Build(BATTLE_SAVE_SNAPSHOT, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "The battle is still loading and cannot be saved yet.");
    // The world is still loading here, yet the complaint is about the name, so the missing name is
    // checked before the state of the battle.
    EXPECT_EQ(BattleSave_SaveFile(nullptr, err, sizeof err), -1);
    EXPECT_STREQ(err, "No file name was given for the save.");
    EXPECT_EQ(BattleSave_LoadMemory(nullptr, 0, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "The save is empty.");
    EXPECT_EQ(BattleSave_Apply(nullptr, err, sizeof err), -1);
    EXPECT_STREQ(err, "There is no save to apply.");
    // Saved in the first tick after loading: fine.
    Loading_ResetState();
    // Runs all the loading steps, after which the world can be saved without a single battle tick.
    Loading_RunAll(nullptr);
    const std::vector<uint8_t> first = Snapshot();
    ASSERT_FALSE(first.empty());
    BattleSave *save = BattleSave_LoadMemory(first.data(), first.size(), err, sizeof err);
    ASSERT_NE(save, nullptr) << err;
    // The loaded save outlives the world it was made from. Apply does not build a world itself,
    // and after its refusal the save still belongs to the caller, who frees it.
    World_Destroy(nullptr);
    EXPECT_EQ(BattleSave_Apply(save, err, sizeof err), -1);
    EXPECT_STREQ(err, "The world has to be brought up before a save can be applied to it.");
    BattleSave_Free(save);

}

TEST_F(SaveTest, MapFingerprintIsCheckedWhenTheSaveCarriesOne)
{
    // Static, so that the lambda below can reach it without a capture, and so that the test can
    // change the print between loads.
    static uint8_t s_print[32];
    std::memset(s_print, 0x5A, sizeof s_print);
    BattleSave_SetMapFingerprintSource([](const char *, uint8_t out[32]) {
        std::memcpy(out, s_print, 32);
        return 0;
    });
    // The fingerprint source is set before the battle is built and saved, so the image carries the
    // print; it sits in the header from byte 164 and is 32 bytes long.
    Build();
    const std::vector<uint8_t> image = Snapshot();
    EXPECT_EQ(image[164], 0x5A);
    World_Destroy(nullptr);
    EXPECT_EQ(LoadFresh(image), 0) << err_;
    // One changed byte out of 32 is enough for a different map. The world from the load before is
    // left standing, since this refusal comes at the load stage, before anything is applied.
    s_print[0] = 1;
    std::string stage;
    EXPECT_EQ(LoadFresh(image, &stage), -1);
    EXPECT_EQ(stage, "load");
    EXPECT_STREQ(err_, "The map \"Savemarch\" on this system is not the one this save was played on.");
    // A source that returns -1 has no such map to measure, and the player is told that the map is
    // missing and not that it differs.
    BattleSave_SetMapFingerprintSource([](const char *, uint8_t *) { return -1; });
    EXPECT_EQ(LoadFresh(image, &stage), -1);
    EXPECT_STREQ(err_, "This save was played on the map \"Savemarch\", which is not installed.");
    // An all-zero fingerprint is not checked at all.
    const std::vector<uint8_t> unchecked =
        Edit(image, [](KitSaveImage &img) { KitSave_PatchHeader(img, 164, std::vector<uint8_t>(32, 0)); });
    World_Destroy(nullptr);
    // Loads although the source still reports the map as not installed, which shows that with a
    // zero print the source's answer does not matter.
    EXPECT_EQ(LoadFresh(unchecked), 0) << err_;
}

TEST_F(SaveTest, SectionsAbsentOrShortReadAsTheFormatSays)
{
    Build();
    StirBattle();
    for (int i = 0; i < 20; ++i) Battle_RunTick();
    const std::vector<uint8_t> image = Snapshot();

    // Without SCEN the loaded scenario rules are reset; without BREC the
    // statistics are cleared; an absent FEAT table has no features.
    const std::vector<uint8_t> bare = Edit(image, [](KitSaveImage &img) {
        // Each of the three sections may be absent without the save being refused, unlike those
        // that the refusal table drops.
        KitSave_Drop(img, "SCEN");
        KitSave_Drop(img, "BREC");
        KitSave_Drop(img, "FEAT");
    });
    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(bare), 0) << err_;
    EXPECT_EQ(Scenario_IsActive(), 0);
    // StirBattle had set the interval to 300, so 0 means that the statistics were cleared.
    EXPECT_EQ(World_Get()->stats.sampleInterval, 0);
    EXPECT_EQ(World_Get()->featureCount, 0);

    // Without MSCR a running map script is reset.
    char err[256];
    // Loaded and applied by hand and not through LoadFresh, because the map script has to be
    // started between building the world and applying the save.
    BattleSave *save = BattleSave_LoadMemory(image.data(), image.size(), err, sizeof err);
    ASSERT_NE(save, nullptr) << err;
    ASSERT_EQ(SaveTest_BuildWorld(lineup_, KIT_BATTLE_WORLD, true), 0);
    ASSERT_EQ(Mission_LoadMapScript(nullptr, 1, 0), 0);
    // Makes sure that a script is running; otherwise the 0 after the apply would prove nothing.
    ASSERT_EQ(Mission_IsActive(), 1);
    EXPECT_EQ(BattleSave_Apply(save, err, sizeof err), 0) << err;
    EXPECT_EQ(Mission_IsActive(), 0);
    BattleSave_Free(save);

    // A world section of 829 bytes takes the unit tick from the battle's own.
    const std::vector<uint8_t> shortWorld = Edit(image, [](KitSaveImage &img) { KitSave_Truncate(img, "WRLD", 829); });
    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(shortWorld), 0) << err_;
    // 829 bytes end just where the unit tick would begin, so the apply step has to find a value
    // for it elsewhere.
    EXPECT_EQ(Units_GetTick(), World_Get()->skirmishTick);

    // A feature whose definition entry is gone comes back without one; a
    // count of 0 in DEFS loads whatever the record size.
    const std::vector<uint8_t> noDefs = Edit(image, [](KitSaveImage &img) {
        // A count of 0 with a record size of 77: with no records to read, the odd size must not be
        // taken for damage.
        KitSave_Replace(img, "DEFS", {0, 0, 0, 0, 77, 0});
    });
    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(noDefs), 0) << err_;
    // Stops here if no feature came back, as the next line reads the first one. Definition -1 is a
    // feature whose kind is not known.
    ASSERT_GT(World_Get()->featureCount, 0);
    EXPECT_EQ(World_Get()->features[0].definition, -1);
}

TEST_F(SaveTest, ShotsComeBackWithTheirNamesArtAndShooterColumns)
{
    Build();
    ASSERT_EQ(SaveTest_FireShots(), 3);
    // The table pointer is fetched once and used across all the worlds below, so the checks after
    // each load read the slots that the load has just filled.
    ProjectileTable *t = Projectiles_GetTable();
    ASSERT_EQ(t->count, 3);
    // Slot 0 draws the second of its wander animations, slot 1 (the kit
    // weapon's) an effect of its own, slot 2 a model; slot 1 is freed.
    Projectile &wander = t->slots[0];
    const char *anims[3][2] = {{"wstart", "a"}, {"wloop", "b"}, {"wend", ""}};
    // Registering returns the index that the shot keeps. Such an index means something in the
    // running game only, so the save has to carry the names and look them up again.
    for (int k = 0; k < 3; ++k) wander.wanderAnims[k] = int16_t(FxAnim_Register(anims[k][0], anims[k][1]));
    wander.artKind = 2;
    wander.art = wander.wanderAnims[1];
    wander.shadow = int16_t(FxAnim_Register("shade", "s1"));
    // Has bits above and below the 32nd: cut to 32 bits it would come back as 3.
    wander.wanderX = (int64_t(7) << 40) + 3;
    t->slots[1].artKind = 2;
    t->slots[1].art = int16_t(FxAnim_Register("spark", "fly"));
    t->slots[2].artKind = 1;
    t->slots[2].art = int16_t(Projectiles_FindModel("arrowhead"));
    // The shooter columns are kept apart from the shots and indexed by slot, so they need a check
    // of their own; this is slot 2's.
    Projectiles_GetShooterColumns()->shakeMagnitude[2] = 9;
    const std::vector<uint8_t> image = Snapshot();
    const std::vector<uint8_t> proj = Section(image, "PROJ");
    // Guards the fixed offsets read below: a 6-byte head and three records of full length.
    ASSERT_GE(proj.size(), 6u + 3 * BATTLE_SAVE_SHOT_RECORD_FULL);
    // Byte 219 of a record selects where the art comes from: 3 for the second wander animation, 1
    // for an effect of the shot's own.
    EXPECT_EQ(proj[kShot0 + 219], 3);  // the second animation
    EXPECT_EQ(proj[kShot0 + BATTLE_SAVE_SHOT_RECORD_FULL + 219], 1);
    // Copies of the shots, since the load writes into the same slots.
    const Projectile before[3] = {t->slots[0], t->slots[1], t->slots[2]};
    const uint32_t hash = WorldHash_Compute();

    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(image), 0) << err_;
    EXPECT_EQ(WorldHash_Compute(), hash);
    ASSERT_EQ(t->count, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Projectile &a = before[i], &b = t->slots[i];
        EXPECT_EQ(b.artKind, a.artKind);
        EXPECT_EQ(b.art, a.art);
        EXPECT_EQ(b.shadow, a.shadow);
        EXPECT_STREQ(b.hitSound, a.hitSound);
        EXPECT_EQ(b.damageCount, a.damageCount);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(b.wanderAnims[k], a.wanderAnims[k]);
        EXPECT_EQ(std::memcmp(b.innerColour, a.innerColour, 9), 0);
    }
    EXPECT_EQ(t->slots[0].wanderX, wander.wanderX);
    EXPECT_STREQ(Projectiles_GetModelEntry(t->slots[2].art)->name, "arrowhead");
    EXPECT_EQ(Projectiles_GetShooterColumns()->shakeMagnitude[2], 9);
    // The damage category is compared when the kit weapon has a damage table, as there is
    // otherwise no first entry to compare.
    if (const WeaponDef *w = SaveTest_KitWeapon(); w && w->damageCount > 0) {
        EXPECT_STREQ(t->slots[1].damageEntries[0].category, w->damage[0].category);
    }

    // A damage count of 20 reads 16 entries.
    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(Edit(image, [](KitSaveImage &i) { KitSave_Patch(i, "PROJ", kShot0 + 113, {20}); })), 0) << err_;
    // The count is limited to 16, the number of entries read, so that later loops over the damage
    // entries stay inside them.
    EXPECT_EQ(t->slots[0].damageCount, 16);

    // The older 281-byte record: the selector still picks the animation, an
    // effect of its own comes back without a name, a model without art, and
    // what the older layout lacked reads as none.
    const std::vector<uint8_t> older = Edit(image, [](KitSaveImage &img) {
        KitSaveSection *s = KitSave_Find(img, "PROJ");
        // Makes an older table out of the new one. The 6-byte head is kept with its count of 3,
        // and of each full record the first 281 bytes are taken, which works because the older
        // record is the start of the newer one.
        std::vector<uint8_t> table(s->bytes.begin(), s->bytes.begin() + 6);
        for (int r = 0; r < 3; ++r) {
            const auto at = s->bytes.begin() + 6 + r * BATTLE_SAVE_SHOT_RECORD_FULL;
            table.insert(table.end(), at, at + BATTLE_SAVE_SHOT_RECORD);
        }
        KitSave_Replace(img, "PROJ", table);
        // Done after the replacement, because the copied head still names the full record size and
        // the records would otherwise be read at the wrong distance.
        KitSave_SetRecordSize(img, "PROJ", BATTLE_SAVE_SHOT_RECORD);
    });
    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(older), 0) << err_;
    // (The older layout named a file whose sequence is its own name.)
    ASSERT_NE(FxAnim_Get(t->slots[0].art), nullptr);
    // The selector byte lies within the older record, so the shot still finds its second wander
    // animation. With just one name stored, that name serves as both file and sequence.
    EXPECT_STREQ(FxAnim_Get(t->slots[0].art)->file, "wloop");
    EXPECT_STREQ(FxAnim_Get(t->slots[0].art)->sequence, "wloop");
    EXPECT_EQ(t->slots[0].shadow, -1);
    EXPECT_EQ(Projectiles_GetShooterColumns()->piece[0], -1);
    // An effect whose name is lost keeps its kind and has no art, while a model without a name
    // falls back to kind 0, no art at all.
    EXPECT_EQ(t->slots[1].artKind, 2);
    EXPECT_EQ(t->slots[1].art, -1);
    EXPECT_EQ(t->slots[2].artKind, 0);
    EXPECT_EQ(t->slots[2].art, -1);
    EXPECT_EQ(t->slots[0].wanderX, 0);

    // A freed slot below the count stays free.
    World_Destroy(nullptr);
    Build();
    ASSERT_EQ(SaveTest_FireShots(), 3);
    Projectiles_Free(1);
    const std::vector<uint8_t> gap = Snapshot();
    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(gap), 0) << err_;
    // The count marks the end of the used slots and not the number of shots in flight: with slot 1
    // freed it is still 3, and the third shot keeps its slot.
    EXPECT_EQ(t->count, 3);
    EXPECT_EQ(t->slots[1].inUse, 0);
    EXPECT_EQ(t->slots[2].inUse, 1);
}

TEST_F(SaveTest, StatisticsKeepWhatThisInstallationKnows)
{
    Build();
    GameWorld *w = World_Get();
    const int sword = Units_FindDefByName("SELSWORD"), archer = Units_FindDefByName("SELARCHER");
    ASSERT_GE(sword, 0);
    ASSERT_GE(archer, 0);
    PlayerStats &ps = w->playerStats[1];
    ps.mobileBuilt = 4;
    ps.bestUnitHandle = 77;
    ps.bestUnitDef = int16_t(sword);
    ps.bestUnitKills = 5;
    // Two entries for the same player, so that losing one of them can be told from losing the
    // whole list.
    ps.builtTypeCount = 2;
    ps.built[0] = {int16_t(sword), 3};
    ps.built[1] = {int16_t(archer), 1};
    w->manaPools[0].totalProduced = 1234.5;
    w->stats = {300, 2, 6, 1};
    w->events[0] = {120, BATTLE_EVENT_FIRST_KILL, 1, 2, 0, int16_t(sword), int16_t(archer)};
    // Two samples, to show that the series comes back with its order and length.
    const uint32_t samples[2] = {11, 22};
    Stats_SetSeries(1, STAT_KILLS, samples, 2);
    SaveBuf buf{};
    ASSERT_EQ(BattleSave_WriteStats(&buf, w), 0);
    // Copied out of the save buffer so that the buffer can be freed at once and the bytes edited
    // and read several times.
    std::vector<uint8_t> bytes(buf.bytes, buf.bytes + buf.length);
    SaveBuf_Free(&buf);

    // Wipes the player records and the series, so that the values checked for them after the read
    // can have come from the saved bytes alone.
    std::memset(w->playerStats, 0, sizeof w->playerStats);
    Stats_SetSeries(1, STAT_KILLS, nullptr, 0);
    BattleSave_ReadStats(bytes.data(), bytes.size(), w);
    EXPECT_EQ(w->playerStats[1].mobileBuilt, 4);
    EXPECT_EQ(w->playerStats[1].bestUnitDef, sword);
    EXPECT_EQ(w->playerStats[1].builtTypeCount, 2);
    EXPECT_EQ(w->manaPools[0].totalProduced, 1234.5);
    EXPECT_EQ(w->events[0].unitTypeB, archer);
    EXPECT_EQ(Stats_GetSeries(1, STAT_KILLS)[1], 22u);

    // A definition name this installation lacks drops its entry only.
    std::vector<uint8_t> renamed = bytes;
    // A head of 16 bytes, 88 for player 0, who has no built entries, and the 88 fixed bytes of
    // player 1: the first entry starts at 192, with the definition's name.
    const size_t firstBuilt = 16 + 88 + 88;  // player 1's first entry
    // Nine bytes, the eight letters and the terminator, so that nothing of the old name is left
    // after the new one.
    std::memcpy(renamed.data() + firstBuilt, "GONEUNIT", 9);
    BattleSave_ReadStats(renamed.data(), renamed.size(), w);
    // The entries that remain close up: the archer moves from index 1 to index 0 and the count
    // falls from 2 to 1.
    ASSERT_EQ(w->playerStats[1].builtTypeCount, 1);
    EXPECT_EQ(w->playerStats[1].built[0].def, archer);

    // 600 samples, or a block cut short: everything cleared.
    std::vector<uint8_t> many = bytes;
    // Writes the sample count, 32 bits at byte 4 of the block. ReadStats returns no error for a
    // bad block: it clears the statistics, and the battle itself can still be loaded.
    Bytes_PutU32(many.data() + 4, 600);
    BattleSave_ReadStats(many.data(), many.size(), w);
    EXPECT_EQ(w->playerStats[1].mobileBuilt, 0);
    EXPECT_EQ(w->manaPools[0].totalProduced, 0.0);
    BattleSave_ReadStats(bytes.data(), bytes.size() - 1, w);
    EXPECT_EQ(w->stats.sampleInterval, 0);
}

TEST_F(SaveTest, FogCarriesOnlyTheSeatsWithMapsAndTheViewerKeepsItsSeat)
{
    Build();
    GameWorld *w = World_Get();
    // Drops the fog from Build and lays a grid of 4 by 4 cells by hand, so that sizes and offsets
    // are small enough to write out.
    Fog_Free(w);
    w->fogWidth = w->fogHeight = 4;
    w->fogCellSize = FOG_CELL_SIZE;
    for (int s : {2, 5}) {
        w->fogMaps[s] = static_cast<uint8_t *>(Mem_Calloc(16, 1));
        // The marked cell has the seat's own number, cell 2 for seat 2 and cell 5 for seat 5, so
        // maps given to the wrong seat would show.
        w->fogMaps[s][s] = FOG_IN_SIGHT;
    }
    SaveBuf buf{};
    ASSERT_EQ(BattleSave_WriteFog(&buf, w), 0);
    // A head of 16 bytes and 16 cells for each of the two seats, 48 in all; seats without a map
    // take no room.
    ASSERT_EQ(buf.length, 16u + 2 * 16);
    // The head's last word has one bit for each seat that follows: 4 + 32 = 36 for seats 2 and 5.
    EXPECT_EQ(Bytes_GetU32(buf.bytes + 12), (1u << 2) | (1u << 5));
    // Clears the map in the world, so that the mark found afterwards was put there by the read.
    std::memset(w->fogMaps[5], 0, 16);
    SaveCursor c{buf.bytes, buf.length, 0, 0};
    char err[200];
    ASSERT_EQ(BattleSave_ReadFog(&c, w, err, sizeof err), 0) << err;
    EXPECT_EQ(w->fogMaps[5][5], FOG_IN_SIGHT);
    // A cell value that names no fog state is damage.
    buf.bytes[16 + 3] = 3;
    // The damaged byte is cell 3 of the first map, right after the head. The cursor is set up
    // anew, because the read before has moved it on.
    c = {buf.bytes, buf.length, 0, 0};
    EXPECT_EQ(BattleSave_ReadFog(&c, w, err, sizeof err), -1);
    EXPECT_STREQ(err, "This save has damaged fog of war.");
    SaveBuf_Free(&buf);
}

TEST_F(SaveTest, DefinitionsAreCollectedOnceAndFingerprintedByTheirFields)
{
    Build();
    const int sword = Units_FindDefByName("SELSWORD"), barracks = Units_FindDefByName("SELBUILDER");
    ASSERT_GE(sword, 0);
    ASSERT_GE(barracks, 0);
    // The sword is referred to three times, by two units and by the builder's queue, and must
    // still be listed once.
    ASSERT_GE(Units_Spawn(sword, 1, 0, 200, 200), 0);
    ASSERT_GE(Units_Spawn(sword, 1, 0, 260, 200), 0);
    const int b = Units_Spawn(barracks, 1, 0, 500, 500);
    ASSERT_GE(b, 0);
    Unit *u = Units_GetRecord(b);
    u->buildQueueCount = 1;
    u->buildQueueDefs[0] = int16_t(sword);
    DefRefList list{};
    ASSERT_EQ(BattleSave_CollectDefs(&list, World_Get()), 0);
    int swords = 0, features = 0;
    for (int i = 0; i < list.count; ++i) {
        // Adds 1 for each pair that matches, so a definition listed twice would give 2.
        swords += list.pairs[i].kind == BATTLE_SAVE_DEF_UNIT && list.pairs[i].index == sword;
        features += list.pairs[i].kind == BATTLE_SAVE_DEF_FEATURE;
    }
    EXPECT_EQ(swords, 1);
    EXPECT_EQ(features, 3);  // trees, rocks and the wall
    // The first unit spawned was a sword, so its definition heads the list.
    EXPECT_EQ(list.pairs[0].index, sword);
    DefRefList_Free(&list);

    // A copy, so that the changes below do not reach the definition the rest of the game uses.
    UnitDef copy = *Units_GetDef(sword);
    const uint64_t h = DefHash_Unit(&copy);
    copy.description[0] ^= 1;  // not a simulation field
    EXPECT_EQ(DefHash_Unit(&copy), h);
    copy.maxdamage += 1;
    EXPECT_NE(DefHash_Unit(&copy), h);
    // Put back, so that the jamming value below is the one simulation field that differs from the
    // hashed original.
    copy.maxdamage -= 1;
    // Jamming hashes only when either value is set.
    ASSERT_EQ(copy.radardistancejam | copy.sightdistancejam, 0);
    // Both jamming values were 0 when h was taken, so they had no part in it; with one of them at
    // 5 they join the hash and change it.
    copy.sightdistancejam = 5;
    EXPECT_NE(DefHash_Unit(&copy), h);
    // The same letters in another order must hash differently, so the hash depends on position and
    // not just on content.
    EXPECT_NE(Fnv64_String(1, "ab"), Fnv64_String(1, "ba"));
    // The definition is found from its name in lower case, so the lookup ignores case.
    EXPECT_EQ(BattleSave_FindUnitDef32("selsword"), sword);
    char full[32];
    // All 32 bytes are filled and there is no terminator, so the lookup has to stop at the end of
    // the field by itself.
    std::memset(full, 'x', sizeof full);
    EXPECT_EQ(BattleSave_FindUnitDef32(full), -1);
    EXPECT_EQ(BattleSave_FindUnitDef32(""), -1);
}
