/*
 * Exercises the transfer of a map between games, from loose parts through a compressed blob to a
 * pack on disk that the file system mounts. Sample maps from the kit supply the parts, and the
 * usual path is pack, open, save, then read back and compare fingerprints. The fingerprint ties
 * the steps together: opening a blob takes the expected one, and a saved pack must give the same
 * one when it is computed through the mounted files. Tests that read through the file system need
 * a MountedGame alive around the calls. Other tests cover map names, the sentences shown to
 * players and the decision whether a map may be sent at all.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "data/qar.h"
#include "data/vfs.h"
#include "datakit/map_blob.h"
#include "datakit/maps.h"
#include "net/mapxfer.h"
#include "support/map_parts.h"
#include "support/mount_game.h"

namespace {

// A part with a null pointer and a part of length zero both come out as an empty vector, so a
// comparison through this helper cannot tell an absent part from an empty one. Where that matters,
// check the bytes pointer itself.
std::vector<uint8_t> Bytes(const MapPart &p) { return p.bytes ? std::vector<uint8_t>(p.bytes, p.bytes + p.length) : std::vector<uint8_t>(); }

// Copies the file out so that the file system's buffer can be released here. A failed read and an
// empty file give the same empty vector.
std::vector<uint8_t> ReadVfs(const std::string &path)
{
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    if (VFS_ReadFile(path.c_str(), &bytes, &length) != 0) return {};
    std::vector<uint8_t> out(bytes, bytes + length);
    VFS_FreeData(bytes);
    return out;
}

// A game folder with nothing but one small archive.
KitGameFolder PlainGame()
{
    KitGameFolder layout;
    layout.archives.push_back({"data.qar", KitQar_FromFiles({{"readme.txt", Kit_Bytes("kit\n")}}, KIT_QAR_RAW), {}, {}});
    return layout;
}

// The map is given by name alone, so the result depends on which game is mounted at the time of
// the call. An empty vector means that no fingerprint could be computed.
std::vector<uint8_t> Computed(const char *name)
{
    uint8_t fp[MAP_FINGERPRINT_SIZE];
    if (MapFingerprint_Compute(name, fp) != 0) return {};
    return std::vector<uint8_t>(fp, fp + MAP_FINGERPRINT_SIZE);
}

}  // namespace

TEST(MapTransfer, BlobRoundTripInAnyRecordOrder)
{
    KitMapFiles map = KitMap_Sample("Vale");
    HeldParts held(map);
    std::vector<uint8_t> fp = held.Fingerprint();
    MapParts parts = held.Parts();
    uint8_t *blob = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(MapTransfer_PackBlob(&parts, &blob, &size), 0);
    // Asserted rather than expected, because the memcmp below reads the first four bytes.
    ASSERT_GE(size, 8u);
    EXPECT_EQ(std::memcmp(blob, "QVMZ", 4), 0);

    MapParts opened;
    ASSERT_EQ(MapTransfer_OpenBlob(blob, size, fp.data(), &opened), 0);
    // Freed before the opened parts are read, so this also checks that they do not point into the
    // blob. Their memory hangs on opened.owner until MapTransfer_FreeParts.
    Mem_Free(blob);
    ASSERT_NE(opened.owner, nullptr);
    for (int p = 0; p < MAP_PART_COUNT; ++p) EXPECT_EQ(Bytes(opened.part[p]), Bytes(parts.part[p])) << p;
    MapTransfer_FreeParts(&opened);
    EXPECT_EQ(opened.owner, nullptr);

    // The kit's own writer, records from txt down to TRQ.
    std::vector<KitBlobRecord> records = KitBlob_Records(map);
    // The records carry ids, and the reader has to go by those and not by position: with TRQ last
    // instead of first, each part must still land in its own slot.
    std::reverse(records.begin(), records.end());
    std::vector<uint8_t> reversed = KitBlob_Build(records);
    ASSERT_EQ(MapTransfer_OpenBlob(reversed.data(), reversed.size(), fp.data(), &opened), 0);
    EXPECT_EQ(Bytes(opened.part[MAP_PART_TRQ]), map.trq);
    EXPECT_EQ(Bytes(opened.part[MAP_PART_CMT]), *map.cmt);
    MapTransfer_FreeParts(&opened);
}

TEST(MapTransfer, LargeTextFileIsLeftOutWithoutChangingTheFingerprint)
{
    KitMapSampleOptions o;
    // Above MAPXFER_TXT_MAX, so the text file is dropped while the rest still travels. An
    // oversized KVT part, by contrast, makes packing fail in PackingLimits.
    o.txtSize = 5000;
    HeldParts held(KitMap_Sample("Vale", o));
    std::vector<uint8_t> fp = held.Fingerprint();
    held.Drop(MAP_PART_TXT);
    // This equality is what lets the sender drop the text: the receiver checks against a
    // fingerprint taken with it and must still get a match without it.
    EXPECT_EQ(held.Fingerprint(), fp);
    // Builds the parts afresh, since Drop took the text away and the packing below has to meet the
    // oversized one.
    held = HeldParts(KitMap_Sample("Vale", o));
    MapParts parts = held.Parts();
    uint8_t *blob = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(MapTransfer_PackBlob(&parts, &blob, &size), 0);
    MapParts opened;
    ASSERT_EQ(MapTransfer_OpenBlob(blob, size, fp.data(), &opened), 0);
    Mem_Free(blob);
    EXPECT_EQ(opened.part[MAP_PART_TXT].bytes, nullptr);
    MapTransfer_FreeParts(&opened);

    // Nor does it go into the pack.
    MountedGame game(MountedGame::Layout{}, PlainGame());
    ASSERT_TRUE(game.ok());
    // The parts handed over were filled with the 5000-byte text, so leaving it out is the work of
    // the save. No mount call follows: saving also mounts the pack, which is why the reads below
    // find its files.
    ASSERT_EQ(MapTransfer_SaveAsPack((game.paths().receivedDir + "/").c_str(), "Vale", &parts), 0);
    EXPECT_TRUE(ReadVfs("qmap/Vale.txt").empty());
    EXPECT_EQ(ReadVfs("qmap/Vale.cmt"), Bytes(parts.part[MAP_PART_CMT]));
    EXPECT_EQ(Computed("Vale"), fp);
}

TEST(MapTransfer, MalformedBlobsAreRefused)
{
    KitMapFiles map = KitMap_Sample("Vale");
    HeldParts held(map);
    std::vector<uint8_t> fp = held.Fingerprint();
    std::vector<KitBlobRecord> good = KitBlob_Records(map);
    // Works on a copy, so good stays intact for the other cases. Record 0 is the TRQ part, and the
    // 32-bit value at its byte 4 is the width that the reader must range-check: 0 and 2049 are
    // both refused.
    auto withWidth = [&](uint32_t width) {
        std::vector<KitBlobRecord> r = good;
        Bytes_PutU32(r[0].bytes.data() + 4, width);
        return KitBlob_Build(r);
    };
    auto withRecords = [&](std::vector<KitBlobRecord> r, KitBlobOptions o = {}) { return KitBlob_Build(r, o); };
    std::vector<uint8_t> huge = KitBlob_Build(good);
    // Starts from a valid blob and pads it with zeros to one byte over the limit.
    huge.resize(MAPXFER_BLOB_MAX + 1, 0);
    std::vector<KitBlobRecord> repeated = good;
    repeated.push_back(good[2]);
    std::vector<KitBlobRecord> sixth = good;
    sixth.push_back({0, {}});
    KitBlobOptions trailing, short1, long1, count6, version2, after, magic, innerMagic;
    trailing.trailing = {0, 0, 0};
    // The delta changes only the size the blob states, not the data. With +1 the stream inflates
    // to one byte less than stated, with -1 to one byte more, and either mismatch must be refused.
    short1.statedSizeDelta = 1;
    long1.statedSizeDelta = -1;
    count6.countDelta = 1;
    version2.version = 2;
    after.afterStream = {1};
    magic.magic = "QVMX";
    innerMagic.innerMagic = "QVMT";
    // One byte over the limit in each case, to pin the boundary itself. The text limit is far
    // smaller than the one for the MQH part.
    std::vector<uint8_t> overlongMqh(MAPXFER_TEXT_PART_MAX + 1, 'a');
    std::vector<uint8_t> overlongTxt(MAPXFER_TXT_MAX + 1, 't');
    struct Case {
        const char *what;
        std::vector<uint8_t> blob;
    } cases[] = {
        {"a repeated id", withRecords(repeated)},
        {"trailing bytes", withRecords(good, trailing)},
        {"width 0", withWidth(0)},
        {"width 2049", withWidth(2049)},
        {"inflates one byte short", withRecords(good, short1)},
        {"inflates one byte long", withRecords(good, long1)},
        {"count 6", withRecords(sixth)},
        {"count above the records", withRecords(good, count6)},
        {"4 MiB + 1", huge},
        {"version 2", withRecords(good, version2)},
        {"bytes after the stream", withRecords(good, after)},
        {"outer magic", withRecords(good, magic)},
        {"inner magic", withRecords(good, innerMagic)},
        {"id 5", withRecords({good[0], good[1], {5, {1}}})},
        {"no MQH", withRecords({good[0], good[2]})},
        {"TRQ of 11 bytes", withRecords({{0, std::vector<uint8_t>(good[0].bytes.begin(), good[0].bytes.begin() + 11)}, good[1]})},
        {"MQH over 256 KiB", withRecords({good[0], {1, overlongMqh}})},
        {"txt over 4096 bytes", withRecords({good[0], good[1], {4, overlongTxt}})},
        {"7 bytes", std::vector<uint8_t>(good.empty() ? 0 : 7, 'Q')},
    };
    for (const Case &c : cases) {
        MapParts out;
        // Filled with a non-zero pattern so that the null checks below prove something: a refused
        // blob must leave out cleared by OpenBlob itself, and a caller may then look at the owner
        // and the parts without having set them up.
        std::memset(&out, 0x5A, sizeof out);
        EXPECT_EQ(MapTransfer_OpenBlob(c.blob.data(), c.blob.size(), fp.data(), &out), -1) << c.what;
        EXPECT_EQ(out.owner, nullptr) << c.what;
        EXPECT_EQ(out.part[MAP_PART_TRQ].bytes, nullptr) << c.what;
    }

    // Well formed, but another map than the room's.
    std::vector<uint8_t> other = fp;
    // One bit in the last of the 32 bytes, so a comparison that stopped early would miss it. The
    // answer is -2 and not -1, which keeps a sound blob of the wrong map apart from a malformed
    // one.
    other[31] ^= 1;
    std::vector<uint8_t> blob = KitBlob_Build(good);
    MapParts out;
    EXPECT_EQ(MapTransfer_OpenBlob(blob.data(), blob.size(), other.data(), &out), -2);
    EXPECT_EQ(out.owner, nullptr);
}

TEST(MapTransfer, PackingLimits)
{
    HeldParts held(KitMap_Sample("Vale"));
    uint8_t *blob = nullptr;
    uint32_t size = 0;
    held.Set(MAP_PART_KVT, std::string(MAPXFER_TEXT_PART_MAX + 1, 'k'));
    MapParts parts = held.Parts();
    EXPECT_EQ(MapTransfer_PackBlob(&parts, &blob, &size), -1);
    // The oversized part goes first, so that the next -1 can only come from the missing MQH part.
    // The MapParts value is fetched again after each change to the held parts.
    held.Drop(MAP_PART_KVT);
    held.Drop(MAP_PART_MQH);
    parts = held.Parts();
    EXPECT_EQ(MapTransfer_PackBlob(&parts, &blob, &size), -1);

    // Bytes that do not compress: the stream outgrows what may travel.
    HeldParts noisy(KitMap_Sample("Vale"));
    std::vector<uint8_t> trq = KitMap_Sample("Vale").trq;
    uint32_t x = 12345;
    // A linear congruential generator with a fixed seed, wrapping at 32 bits, gives the same noise
    // on every run. The top byte is taken because the low bits of such a generator repeat after
    // short periods and could compress. The 4096 extra bytes keep the stream over the limit even
    // if a little is saved.
    while (trq.size() < MAPXFER_BLOB_MAX + 4096) {
        x = x * 1664525u + 1013904223u;
        trq.push_back(uint8_t(x >> 24));
    }
    noisy.Set(MAP_PART_TRQ, trq);
    parts = noisy.Parts();
    EXPECT_EQ(MapTransfer_PackBlob(&parts, &blob, &size), -2);
    // Still null after all the refusals so far: a failed pack hands out no buffer, so there is
    // nothing to free.
    EXPECT_EQ(blob, nullptr);
    noisy.Set(MAP_PART_CMT, std::vector<uint8_t>(MAPXFER_INNER_MAX + 1, 0));
    parts = noisy.Parts();
    EXPECT_EQ(MapTransfer_PackBlob(&parts, &blob, &size), -2);
}

// A name must work as a file name on Windows too, where device names are reserved whatever their
// case and even with an extension. Hence "NUL.txt" and "LPT9 x" are refused, while "COM10" and
// "console" only begin like a device and pass. Length ends at 63 characters, a dot or space may
// not stand at either end, and bytes outside ASCII are refused.
TEST(MapTransfer, MapNamesThatMayBecomeFileNames)
{
    struct Case {
        std::string name;
        int valid;
    } cases[] = {
        {"CON", 0}, {"con", 0}, {"NUL", 0}, {"NUL.txt", 0}, {"nul.TXT", 0}, {"COM1", 0}, {"com1", 0},
        {"LPT9 x", 0}, {"lpt9 X", 0}, {"Aux", 0}, {"PRN.map", 0}, {"COM", 0}, {"COM10", 1}, {"console", 1},
        {"Nullarbor", 1}, {"Twin Rivers (2)", 1}, {std::string(63, 'a'), 1}, {std::string(64, 'a'), 0},
        {" Lead", 0}, {"Trail.", 0}, {".hidden", 0}, {"trail ", 0}, {"", 0}, {"a/b", 0}, {"a\\b", 0},
        {"semi;colon", 0}, {"Duel: Round", 0}, {"it's -_.,()!&+#", 1}, {"caf\xc3\xa9", 0}, {"x", 1},
    };
    for (const Case &c : cases) EXPECT_EQ(MapTransfer_IsValidMapName(c.name.c_str()), c.valid) << "\"" << c.name << "\"";
    EXPECT_EQ(MapTransfer_IsValidMapName(nullptr), 0);
}

TEST(MapTransfer, StatusTexts)
{
    // The name shown to the player and the map's file name are separate inputs that stand in for
    // each other. An empty or null shown name gives way to the file name, and for status 4 a null
    // file name gives way to the shown one, as in "Green Vale.qmp". With neither, the text says
    // "this map". The "%s%n" row checks that a name from the host is printed as plain text and
    // never used as a format.
    struct Case {
        int status;
        const char *shown, *name, *text;
    } cases[] = {
        {1, "Green Vale", "Vale", "Receiving Green Vale from the host."},
        {2, "", "Vale", "Vale comes with the game, and your game files are missing it or hold another version of it."},
        {3, nullptr, "Vale", "Vale comes with The Ashen Tide. Add the expansion's files to play it."},
        {4, "Green Vale", "Vale",
         "Green Vale is one of Marrowick's map packs. Put Vale.qmp in your game's Maps folder to play it."},
        {4, "Green Vale", nullptr,
         "Green Vale is one of Marrowick's map packs. Put Green Vale.qmp in your game's Maps folder to play it."},
        {5, nullptr, nullptr, "The host's this map is too big to send."},
        {6, "%s%n", "Vale", "The host's %s%n cannot be sent."},
        {7, "Vale", "x", "The host's Vale has the name of a map the original ships, so it is not sent."},
        {0, "", "", "You do not have this map."},
        {99, "Vale", "", "You do not have Vale."},
    };
    for (const Case &c : cases) {
        char text[256];
        MapTransfer_StatusText(c.status, c.shown, c.name, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.status;
    }
    char small[8] = "keep";
    // With a capacity of 0 not even a terminator may be written, so the buffer keeps its old text.
    // The null buffer below has a stated size of 8 and must be tolerated as well.
    MapTransfer_StatusText(1, "Vale", "Vale", small, 0);
    EXPECT_STREQ(small, "keep");
    MapTransfer_StatusText(1, "Vale", "Vale", nullptr, 8);
}

// Mounts one game folder that holds a map from each kind of source: game archives, a .qub archive,
// a map pack, a received pack and a mod. It also replaces the table of shipped maps with three
// rows of its own, so the expected classes do not depend on the real table.
class MapTransferClassify : public ::testing::Test {
protected:
    void SetUp() override
    {
        KitGameFolder layout;
        shipped_ = KitMap_Sample("Harbour");  // a shipped map, installed here under another name
        KitMapFiles renamed = shipped_;
        // Only the name changes. The fingerprint comes from the contents, so this copy still
        // matches the table row made from shipped_.
        renamed.name = "MyHarbour";
        KitMapSampleOptions other;
        // Different terrain under a shipped name, so that "Famous" can be recognised by its name
        // alone.
        other.groundLevel = 60;
        KitMapFiles famousCopy = KitMap_Sample("Famous", other);
        KitMapFiles badName = KitMap_Sample("Bad;Name");

        KitFileList base;
        KitMap_AddFiles(base, "maps/", renamed);
        KitMap_AddFiles(base, "maps/", famousCopy);
        layout.archives.push_back({"data.qar", KitQar_FromFiles(base, KIT_QAR_RAW), {}, {}});
        layout.archives.push_back(KitMap_Archive("AshTide.qar", KitMap_Sample("Emberfall")));
        layout.archives.push_back(KitMap_Archive("Rivers.qar", KitMap_Sample("Delta")));
        KitFileList qub;
        KitMap_AddFiles(qub, "maps/", KitMap_Sample("Upland"));
        KitMap_AddFiles(qub, "maps/", badName);
        KitMapFiles huge = KitMap_Sample("Huge");  // 16 MiB of terrain and the rest: too big
        // The terrain alone fills the whole allowance for unpacked data, and the other parts push
        // the map over it. Zeros compress very well, so this is a map whose unpacked size is the
        // trouble.
        huge.trq.resize(MAPXFER_INNER_MAX, 0);
        KitMap_AddFiles(qub, "maps/", huge);
        layout.archives.push_back({"extra.qub", KitQar_FromFiles(qub, KIT_QAR_RAW), {}, {}});
        KitFileList pack;
        KitMap_AddFiles(pack, "qmap/", KitMap_Sample("Packed"));
        layout.maps.push_back({"pack.qmp", KitQar_FromFiles(pack, KIT_QAR_RAW), {}, {}});
        KitFileList received;
        KitMap_AddFiles(received, "qmap/", KitMap_Sample("Gifted"));
        layout.received.push_back({"Gifted.qmp", KitQar_FromFiles(received, KIT_QAR_RAW), {}, {}});
        KitMod mod;
        mod.name = "castles";
        mod.folder = true;
        KitMap_AddFiles(mod.files, "maps/", KitMap_Sample("Keep"));
        layout.mods.push_back(mod);
        game_ = std::make_unique<MountedGame>(MountedGame::Layout{}, layout);
        ASSERT_TRUE(game_->ok());

        HeldParts h(shipped_);
        std::vector<uint8_t> key = h.Fingerprint();
        // Each row is a key, a class and a lower-case name, in ascending order of key. The first
        // and last keys are made up, at the low and high ends of the 64-bit range, with the real
        // key of shipped_ between them.
        rows_[0] = {1, 2, "famous"};
        rows_[1] = {MapFingerprint_Key(key.data()), 4, "harbour"};
        rows_[2] = {~uint64_t(0), 3, "lastone"};
        MapTransfer_UseShippedTable(rows_, 3);
    }
    // Takes the fixture's rows out of use before rows_ is destroyed, so that no later test looks
    // maps up in them.
    void TearDown() override { MapTransfer_UseShippedTable(nullptr, 0); }

    // Takes the fingerprint from the mounted files, as a host would. The value -100 marks a map
    // that gave no fingerprint, so a setup fault does not pass for a classification.
    int Classify(const char *name)
    {
        std::vector<uint8_t> fp = Computed(name);
        if (fp.empty()) return -100;
        return MapTransfer_Classify(name, fp.data());
    }

    KitMapFiles shipped_;
    ShippedMapRow rows_[3];
    // Held by pointer because the layout has to be complete before mounting. The game stays
    // mounted until the fixture goes.
    std::unique_ptr<MountedGame> game_;
};

TEST_F(MapTransferClassify, ByTableSourceNameAndSize)
{
    struct Case {
        const char *name;
        int status;
    } cases[] = {
        {"MyHarbour", MAPXFER_SHIPPED_MAP_PACK},   // the key decides, whatever the name
        {"Famous", MAPXFER_SHIPPED_NAME},          // a shipped name with another fingerprint
        {"Emberfall", MAPXFER_SHIPPED_EXPANSION},  // a game archive named "ash..."
        {"Delta", MAPXFER_SHIPPED_GAME},           // another game archive
        {"Upland", MAPXFER_SENDABLE},              // a .qub archive
        {"Packed", MAPXFER_SENDABLE},              // a map pack of the game folder
        {"Keep", MAPXFER_SENDABLE},                // a mod
        {"Gifted", MAPXFER_SENDABLE},              // a received pack
        {"Bad;Name", MAPXFER_CANNOT_SEND},
        {"Huge", MAPXFER_TOO_BIG},
    };
    for (const Case &c : cases) EXPECT_EQ(Classify(c.name), c.status) << c.name;

    std::vector<uint8_t> fp = Computed("Upland");
    // "Upland" was sendable in the loop above, so the flipped bit alone turns the answer: a map
    // whose files no longer match the fingerprint asked for is not sent.
    fp[5] ^= 1;
    EXPECT_EQ(MapTransfer_Classify("Upland", fp.data()), MAPXFER_CANNOT_SEND) << "fingerprint differs";
    EXPECT_EQ(MapTransfer_Classify("Nowhere", fp.data()), MAPXFER_CANNOT_SEND);
    EXPECT_EQ(MapTransfer_Classify(nullptr, fp.data()), MAPXFER_CANNOT_SEND);
    EXPECT_EQ(MapTransfer_Classify("Upland", nullptr), MAPXFER_CANNOT_SEND);

    // The lookup by name ignores case but needs the whole name: "HARBOUR" finds the
    // third-fixture-map row of class 4, while "harbou", one letter short, finds nothing.
    EXPECT_EQ(MapTransfer_ShippedMapClassByName("HARBOUR"), 4);
    EXPECT_EQ(MapTransfer_ShippedMapClassByName("harbou"), 0);
    uint8_t last[32];
    // With every byte 0xFF the key has all its bits set, which equals the key of the last row, so
    // the class is 3. This covers the upper end of the table.
    std::memset(last, 0xFF, sizeof last);
    EXPECT_EQ(MapTransfer_ShippedMapClass(last), 3);
    std::memset(last, 0, sizeof last);
    EXPECT_EQ(MapTransfer_ShippedMapClass(last), 0);

    EXPECT_EQ(MapTransfer_MapInstalled("Upland"), 1);
    EXPECT_EQ(MapTransfer_MapInstalled("Keep"), 1);
    EXPECT_EQ(MapTransfer_MapInstalled("Gifted"), 0) << "received packs do not count";
    EXPECT_EQ(MapTransfer_MapInstalled("Nowhere"), 0);

    uint8_t *blob = nullptr;
    uint32_t size = 0;
    // fp still has its bit flipped here. A map that exists but does not match gives -3, a map that
    // cannot be found gives -1, and neither sets blob.
    EXPECT_EQ(MapTransfer_BuildBlob("Upland", fp.data(), &blob, &size), -3);
    EXPECT_EQ(MapTransfer_BuildBlob("Nowhere", fp.data(), &blob, &size), -1);
    EXPECT_EQ(blob, nullptr);
}

TEST(MapTransfer, TwoPartPackLayoutMountsAndReadsBack)
{
    KitMapSampleOptions o;
    // Leaves only the TRQ and MQH parts, the smallest set that still makes a map. That keeps the
    // file short enough to check field by field.
    o.cmt = o.kvt = o.txt = false;
    HeldParts held(KitMap_Sample("Tiny", o));
    MapParts parts = held.Parts();
    MountedGame game(MountedGame::Layout{}, PlainGame());
    ASSERT_TRUE(game.ok());
    std::string path = game.paths().receivedDir + "/Tiny.qmp";
    ASSERT_EQ(MapTransfer_WritePack(path.c_str(), "Tiny", &parts, 0), 0);

    std::string file = ReadWholeFile(path);
    ASSERT_GE(file.size(), 32u);
    const uint8_t *b = (const uint8_t *)file.data();
    // The file is a 32-byte header, d bytes of part data, 32 bytes of names and an 88-byte
    // directory. The header fields below are checked against that sum: names start at 32 + d and
    // the directory at 32 + d + 32.
    uint64_t d = parts.part[0].length + parts.part[1].length;
    EXPECT_EQ(Bytes_GetU32(b), QAR_FORMAT_MARKER);
    EXPECT_EQ(Bytes_GetU32(b + 4), 0x00020000u);
    EXPECT_EQ(Bytes_GetU32(b + 8), 32 + d + 32);
    EXPECT_EQ(Bytes_GetU32(b + 12), 88u);
    EXPECT_EQ(Bytes_GetU32(b + 16), 32 + d);
    EXPECT_EQ(Bytes_GetU32(b + 20), 32u);
    EXPECT_EQ(Bytes_GetU32(b + 24), 32u);
    EXPECT_EQ(file.size(), 32 + d + 32 + 88);
    // The explicit length is needed because the text contains null bytes. The names take 1 + 5 + 9
    // + 9 = 24 bytes and are padded with zeros to 32, which puts "qmap" at offset 1, "Tiny.trq" at
    // 6 and "Tiny.mqh" at 15.
    EXPECT_EQ(file.substr(32 + d, 32), std::string("\0qmap\0Tiny.trq\0Tiny.mqh\0\0\0\0\0\0\0\0", 32));
    const uint8_t *dir = b + 32 + d + 32;
    const uint32_t expectDir[] = {0, 20, 1, 40, 0, 1, 0, 0, 40, 2};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Bytes_GetU32(dir + 4 * i), expectDir[i]) << i;
    // File entries follow the ten words, so they start at byte 40 and take 24 bytes each: 40 + 2 *
    // 24 = 88, the directory size in the header. Each starts with the name's offset, then the
    // data's offset from the start of the file. The second part lies directly behind the first.
    EXPECT_EQ(Bytes_GetU32(dir + 40), 6u);
    EXPECT_EQ(Bytes_GetU32(dir + 44), 32u);
    EXPECT_EQ(Bytes_GetU32(dir + 48), parts.part[0].length);
    EXPECT_EQ(Bytes_GetU32(dir + 64), 15u);
    EXPECT_EQ(Bytes_GetU32(dir + 68), 32u + parts.part[0].length);

    // MapTransfer_WritePack only writes the file, unlike MapTransfer_SaveAsPack, so the pack has
    // to be mounted before its files can be read.
    ASSERT_EQ(VFS_MountMapPack(path.c_str()), 0);
    EXPECT_EQ(ReadVfs("qmap/Tiny.trq"), Bytes(parts.part[MAP_PART_TRQ]));
    EXPECT_EQ(ReadVfs("qmap/Tiny.mqh"), Bytes(parts.part[MAP_PART_MQH]));
    EXPECT_EQ(Computed("Tiny"), held.Fingerprint());
}

TEST(MapTransfer, SavingReplacesAnOldPackOnlyWhenTheNewOneIsWhole)
{
    MountedGame game(MountedGame::Layout{}, PlainGame());
    ASSERT_TRUE(game.ok());
    std::string folder = game.paths().receivedDir + "/";
    HeldParts first(KitMap_Sample("Vale"));
    MapParts parts = first.Parts();
    ASSERT_EQ(MapTransfer_SaveAsPack(folder.c_str(), "Vale", &parts), 0);
    EXPECT_EQ(Computed("Vale"), first.Fingerprint());

    KitMapSampleOptions o;
    o.groundLevel = 70;
    HeldParts second(KitMap_Sample("Vale", o));
    parts = second.Parts();
    ASSERT_EQ(MapTransfer_SaveAsPack(folder.c_str(), "Vale", &parts), 0);
    // The name is the same and only the ground level differs, so this fails if the old pack is
    // still the one being read after the save.
    EXPECT_EQ(Computed("Vale"), second.Fingerprint());
    std::string saved = ReadWholeFile(folder + "Vale.qmp");

    // An empty part is still a part: it goes into the pack, which then gives
    // the room's fingerprint.
    HeldParts emptyCmt(KitMap_Sample("Vale"));
    emptyCmt.Set(MAP_PART_CMT, std::vector<uint8_t>());
    parts = emptyCmt.Parts();
    ASSERT_EQ(MapTransfer_SaveAsPack(folder.c_str(), "Vale", &parts), 0);
    EXPECT_EQ(Computed("Vale"), emptyCmt.Fingerprint());
    parts = second.Parts();
    // Puts the second pack back in place of the one with the empty part. The later comparison with
    // saved therefore also relies on equal parts giving a file with equal bytes.
    ASSERT_EQ(MapTransfer_SaveAsPack(folder.c_str(), "Vale", &parts), 0);

    // The temporary file cannot be made: the second pack stays, mounted.
    ASSERT_EQ(mkdir((folder + "Vale.qmp.part").c_str(), 0755), 0);
    // The file inside keeps the folder from being removed as an empty one, so the path stays
    // blocked for the whole save.
    ASSERT_TRUE(game.dir().Write("received/Vale.qmp.part/blocker", "x"));
    HeldParts third(KitMap_Sample("Vale", KitMapSampleOptions{.groundLevel = 90}));
    parts = third.Parts();
    EXPECT_EQ(MapTransfer_SaveAsPack(folder.c_str(), "Vale", &parts), -1);
    EXPECT_EQ(Computed("Vale"), second.Fingerprint());
    EXPECT_EQ(ReadWholeFile(folder + "Vale.qmp"), saved);

    // The rename fails (the target is a folder): the .part file goes away.
    ASSERT_TRUE(game.dir().Write("received/Hill.qmp/blocker", "x"));
    HeldParts hill(KitMap_Sample("Hill"));
    parts = hill.Parts();
    EXPECT_EQ(MapTransfer_SaveAsPack(folder.c_str(), "Hill", &parts), -1);
    EXPECT_FALSE(game.dir().Exists("received/Hill.qmp.part"));

    // The parts are good, so the refusal comes from the name. The next call has a good name again
    // but a folder with a 1000-character component, which cannot be opened.
    EXPECT_EQ(MapTransfer_SaveAsPack(folder.c_str(), "CON", &parts), -1);
    EXPECT_EQ(MapTransfer_SaveAsPack((folder + std::string(1000, 'f') + "/").c_str(), "Hill", &parts), -1);
}

TEST(MapTransfer, BlobFromOneGameOpensAsAReceivedPackInAnother)
{
    KitMapFiles map = KitMap_Sample("Crossing");
    // Declared outside the block because these two values are all that passes from the host to the
    // joiner.
    std::vector<uint8_t> fp, blob;
    {
        KitGameFolder layout = PlainGame();
        KitFileList files;
        KitMap_AddFiles(files, "maps/", map);
        layout.archives.push_back({"maps.qub", KitQar_FromFiles(files, KIT_QAR_RAW), {}, {}});
        // Lives only inside this block. The host's game is gone before the joiner's is mounted, so
        // the joiner cannot find the map among the host's files.
        MountedGame host(MountedGame::Layout{}, layout);
        ASSERT_TRUE(host.ok());
        fp = Computed("Crossing");
        ASSERT_FALSE(fp.empty());
        EXPECT_EQ(MapTransfer_MapInstalled("Crossing"), 1);
        EXPECT_EQ(MapTransfer_Classify("Crossing", fp.data()), MAPXFER_SENDABLE);
        uint8_t *bytes = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(MapTransfer_BuildBlob("Crossing", fp.data(), &bytes, &size), 0);
        // Copied into a vector so that the buffer from MapTransfer_BuildBlob can be freed here
        // while the data outlives the host.
        blob.assign(bytes, bytes + size);
        Mem_Free(bytes);
    }
    MountedGame joiner(MountedGame::Layout{}, PlainGame());
    ASSERT_TRUE(joiner.ok());
    EXPECT_EQ(MapTransfer_MapInstalled("Crossing"), 0);
    MapParts parts;
    ASSERT_EQ(MapTransfer_OpenBlob(blob.data(), blob.size(), fp.data(), &parts), 0);
    EXPECT_EQ(Bytes(parts.part[MAP_PART_TXT]), Kit_Bytes(*map.txt));
    ASSERT_EQ(MapTransfer_SaveAsPack((joiner.paths().receivedDir + "/").c_str(), "Crossing", &parts), 0);
    // The parts are released before the checks below, which read the map back from the mounted
    // pack.
    MapTransfer_FreeParts(&parts);
    char source[64];
    EXPECT_EQ(VFS_WhichSource("qmap/Crossing.mqh", source, sizeof source), VFS_SOURCE_RECEIVED);
    EXPECT_STREQ(source, "Crossing.qmp");
    EXPECT_EQ(Computed("Crossing"), fp);
    EXPECT_EQ(MapTransfer_MapInstalled("Crossing"), 0) << "a received pack is not an installed map";
}
