// Archive reader over archives the data kit writes: every storage method,
// scrambling, several chunks to a member, and damaged archives that must
// open with their sound members and never read outside a buffer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "support/tempdir.h"
#include "data/qar.h"
#include "datakit/qar_writer.h"

namespace {

std::vector<uint8_t> Pattern(size_t n, uint32_t seed, bool text) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    static const char kWords[] = "knight archer tower keep mana rune ";
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        v[i] = text ? uint8_t(kWords[(x >> 16) % (sizeof kWords - 1)]) : uint8_t(x >> 24);
    }
    return v;
}

class QarTest : public ::testing::Test {
protected:
    std::string Write(const std::string &name, const std::vector<KitQarMember> &members,
                      const KitQarOptions &options = {}) {
        std::string path = dir_ + "/" + name;
        EXPECT_EQ(KitQar_Write(path, members, options), 0);
        return path;
    }
    static std::vector<uint8_t> Read(VfsArchive *a, const char *path, int *result) {
        uint8_t *bytes = nullptr;
        uint32_t length = 0;
        *result = VfsArchive_ReadFile(a, path, &bytes, &length);
        std::vector<uint8_t> out;
        if (*result == 0) out.assign(bytes, bytes + length);
        Mem_Free(bytes);
        return out;
    }
    TempDir tmp_;
    std::string dir_ = tmp_.path();
};

KitQarMember Member(const std::string &path, std::vector<uint8_t> data, int method = KIT_QAR_RAW,
                    bool scrambled = false, uint32_t chunk = 65536, uint32_t date = 0) {
    KitQarMember m;
    m.path = path;
    m.data = std::move(data);
    m.method = method;
    m.scrambled = scrambled;
    m.chunkSize = chunk;
    m.date = date;
    return m;
}

TEST_F(QarTest, EveryMethodScrambleAndChunkingReadsBack) {
    struct Case {
        int method;
        bool scrambled;
        uint32_t chunk;
        size_t size;
        bool text;
    } cases[] = {
        {KIT_QAR_RAW, false, 65536, 5000, false},  {KIT_QAR_LZ77, false, 65536, 70000, true},
        {KIT_QAR_LZ77, true, 65536, 3000, true},   {KIT_QAR_LZ77, false, 1000, 9999, true},
        {KIT_QAR_LZ77, true, 257, 5000, false},    {KIT_QAR_ZLIB, false, 65536, 100000, true},
        {KIT_QAR_ZLIB, true, 65536, 1000, false},  {KIT_QAR_ZLIB, true, 4096, 30001, true},
        {KIT_QAR_LZ77, false, 65536, 1, false},    {KIT_QAR_ZLIB, false, 65536, 0, false},
    };
    std::vector<KitQarMember> members;
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        members.push_back(Member("dir" + std::to_string(i % 3) + "/sub/m" + std::to_string(i) + ".bin",
                                 Pattern(c.size, uint32_t(i), c.text), c.method, c.scrambled, c.chunk,
                                 uint32_t(1000 + i)));
    }
    for (bool packed : {false, true}) {
        KitQarOptions o;
        o.packDirectory = o.packNames = packed;
        o.blockMethod = KIT_QAR_LZ77;
        VfsArchive *a = VfsArchive_Open(Write(packed ? "p.qar" : "u.qar", members, o).c_str());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->count, members.size());
        for (size_t i = 0; i < members.size(); i++) {
            SCOPED_TRACE(members[i].path);
            int rc;
            std::vector<uint8_t> got = Read(a, members[i].path.c_str(), &rc);
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(got, members[i].data);
            uint32_t date = 0;
            EXPECT_EQ(VfsArchive_FileDate(a, members[i].path.c_str(), &date), 1);
            EXPECT_EQ(date, 1000 + i);
        }
        VfsArchive_Close(a);
    }
}

TEST_F(QarTest, PathsIgnoreCaseAndSeparatorAndTableIsSorted) {
    std::vector<KitQarMember> members = {
        Member("GameData/X.KVT", {'x'}), Member("zeta/a.txt", {'z'}), Member("alpha/b/c.txt", {'c'}),
        Member("root.txt", {'r'}),       Member("Alpha/a.txt", {'a'}),
    };
    KitQarOptions o;
    o.reverseRecords = true;
    VfsArchive *a = VfsArchive_Open(Write("s.qar", members, o).c_str());
    ASSERT_NE(a, nullptr);
    for (const char *p : {"GameData\\X.KVT", "gamedata/x.kvt", "GAMEDATA/x.Kvt"}) EXPECT_EQ(VfsArchive_Exists(a, p), 1) << p;
    for (const KitQarMember &m : members) EXPECT_EQ(VfsArchive_Exists(a, m.path.c_str()), 1) << m.path;
    for (uint32_t i = 1; i < a->count; i++) EXPECT_LT(VfsArchive_ComparePaths(a->entries[i - 1].path, a->entries[i].path), 0);
    EXPECT_STREQ(a->entries[0].path, "alpha/a.txt");
    EXPECT_EQ(VfsArchive_Exists(a, "gamedata"), 0);
    EXPECT_EQ(VfsArchive_Exists(a, nullptr), 0);
    EXPECT_EQ(VfsArchive_Exists(nullptr, "root.txt"), 0);
    uint32_t date = 7;
    EXPECT_EQ(VfsArchive_FileDate(a, "missing", &date), 0);
    EXPECT_EQ(date, 0u);

    char **names = nullptr;
    int count = -1;
    ASSERT_EQ(VfsArchive_List(a, "ALPHA/*.TXT", &names, &count), 0);
    ASSERT_EQ(count, 1);  // '*' does not cross a folder
    EXPECT_STREQ(names[0], "alpha/a.txt");
    for (int i = 0; i < count; i++) Mem_Free(names[i]);
    Mem_Free(names);
    ASSERT_EQ(VfsArchive_List(a, "*.none", &names, &count), 0);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(VfsArchive_List(a, nullptr, &names, &count), -1);
    VfsArchive_Close(a);
}

TEST_F(QarTest, DepthLimitAndLongPaths) {
    auto nested = [](int levels) {
        std::string p;
        for (int i = 0; i < levels; i++) p += "d/";
        return p + "f.txt";
    };
    std::string longName(600, 'n');
    VfsArchive *a = VfsArchive_Open(
        Write("deep.qar", {Member(nested(QAR_MAX_DIR_DEPTH), {'a'}), Member(nested(QAR_MAX_DIR_DEPTH + 1), {'b'}),
                           Member("long/" + longName, {'c'})})
            .c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(VfsArchive_Exists(a, nested(QAR_MAX_DIR_DEPTH).c_str()), 1);
    EXPECT_EQ(VfsArchive_Exists(a, nested(QAR_MAX_DIR_DEPTH + 1).c_str()), 0);
    std::string cut = ("long/" + longName).substr(0, QAR_MAX_PATH);
    EXPECT_EQ(VfsArchive_Exists(a, cut.c_str()), 1);
    VfsArchive_Close(a);
}

TEST_F(QarTest, EmptyMemberAndOtherVersion) {
    VfsArchive *a = VfsArchive_Open(Write("e.qar", {Member("empty.txt", {}), Member("one.txt", {'1'})}).c_str());
    ASSERT_NE(a, nullptr);
    int rc;
    EXPECT_TRUE(Read(a, "empty.txt", &rc).empty());
    EXPECT_EQ(rc, 0);
    Read(a, "absent.txt", &rc);
    EXPECT_EQ(rc, -1);
    uint8_t sentinel = 0;
    uint8_t *bytes = &sentinel;
    uint32_t length = 77;
    EXPECT_EQ(VfsArchive_ReadFile(a, "absent.txt", &bytes, &length), -1);  // outputs left untouched
    EXPECT_EQ(bytes, &sentinel);
    EXPECT_EQ(length, 77u);
    VfsArchive_Close(a);

    KitQarOptions o;
    o.damage = KitQarDamage::WrongVersion;
    a = VfsArchive_Open(Write("v1.qar", {Member("one.txt", {'1'})}, o).c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->count, 0u);
    EXPECT_EQ(VfsArchive_Exists(a, "one.txt"), 0);
    VfsArchive_Close(a);

    EXPECT_EQ(VfsArchive_Open((dir_ + "/missing.qar").c_str()), nullptr);
    EXPECT_EQ(VfsArchive_Open(nullptr), nullptr);
    EXPECT_EQ(VfsArchive_Open(dir_.c_str()), nullptr);  // a folder is no archive
    VfsArchive_Close(nullptr);
}

// Hand-made LZ77 chunks: the decoding rules, not the kit's encoder.
std::vector<uint8_t> Lz77Chunk(std::vector<uint8_t> stored, uint32_t declared) {
    std::vector<uint8_t> c = {'S', 'Q', 'S', 'H', 0, 1, 0};
    uint32_t sum = 0;
    for (uint8_t b : stored) sum += b;
    for (uint32_t v : {uint32_t(stored.size()), declared, sum})
        for (int k = 0; k < 4; k++) c.push_back(uint8_t(v >> (8 * k)));
    c.insert(c.end(), stored.begin(), stored.end());
    return c;
}

TEST(QarDecode, Lz77Rules) {
    // 'a' at window 1, then a match at offset 1, length 17, copying what it writes.
    uint16_t word = (1 << 4) | 15;
    std::vector<uint8_t> out(40, 0xEE);
    auto chunk = Lz77Chunk({0x02, 'a', uint8_t(word), uint8_t(word >> 8), 'b'}, 19);
    ASSERT_EQ(VfsArchive_DecodeChunk(chunk.data(), chunk.size(), out.data(), out.size()), 19);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 19), std::string(18, 'a') + "b");

    // A word below 16 ends the chunk early; the rest is not decoded.
    chunk = Lz77Chunk({0x02, 'a', 0x05, 0x00, 'b'}, 10);
    EXPECT_EQ(VfsArchive_DecodeChunk(chunk.data(), chunk.size(), out.data(), out.size()), 1);

    // A match into window bytes never written reads zeros; the capacity cuts it.
    word = (100 << 4) | 15;
    chunk = Lz77Chunk({0x01, uint8_t(word), uint8_t(word >> 8)}, 5);
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(VfsArchive_DecodeChunk(chunk.data(), chunk.size(), out.data(), 5), 5);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[5], 0xEE);

    // A match word cut by the end of the data ends decoding without reading past it.
    chunk = Lz77Chunk({0x02, 'q', 0x40}, 8);
    EXPECT_EQ(VfsArchive_DecodeChunk(chunk.data(), chunk.size(), out.data(), out.size()), 1);

    // A declared size no chunk of that length could reach is damage, not a short chunk.
    std::vector<uint8_t> room(5000);
    chunk = Lz77Chunk({0x00, 'a'}, 2 * 1100);
    EXPECT_EQ(VfsArchive_DecodeChunk(chunk.data(), chunk.size(), room.data(), room.size()), 1);
    chunk = Lz77Chunk({0x00, 'a'}, 2 * 1100 + 1);
    EXPECT_EQ(VfsArchive_DecodeChunk(chunk.data(), chunk.size(), room.data(), room.size()), -1);

    // Declared size above the capacity, short chunk, wrong marker: failures.
    chunk = Lz77Chunk({0x00, 'a'}, 100);
    EXPECT_EQ(VfsArchive_DecodeChunk(chunk.data(), chunk.size(), out.data(), 99), -1);
    EXPECT_EQ(VfsArchive_DecodeChunk(chunk.data(), 18, out.data(), out.size()), -1);
    chunk[0] = 'X';
    EXPECT_EQ(VfsArchive_DecodeChunk(chunk.data(), chunk.size(), out.data(), out.size()), -1);
}

// The decoding rules written out literally with a 4096-byte window (zeros
// before it is written), against the reader on random streams: any bytes
// form a stream.
std::vector<uint8_t> ReferenceLz77(const std::vector<uint8_t> &in, size_t capacity) {
    std::vector<uint8_t> window(4096, 0), out;
    size_t w = 1, p = 1, bit = 0;
    if (in.empty()) return out;
    uint8_t flags = in[0];
    while (p < in.size() && out.size() < capacity) {
        if (flags & (1u << bit)) {
            if (p + 1 >= in.size()) break;
            unsigned word = in[p] | (in[p + 1] << 8);
            p += 2;
            if (word < 16) break;
            size_t o = word >> 4, len = (word & 15) + 2;
            for (size_t k = 0; k < len && out.size() < capacity; k++) {
                uint8_t b = window[o];
                out.push_back(b);
                window[w] = b;
                w = (w + 1) % 4096;
                o = (o + 1) % 4096;
            }
        } else {
            out.push_back(in[p]);
            window[w] = in[p];
            w = (w + 1) % 4096;
            p++;
        }
        if (++bit == 8) {
            bit = 0;
            if (p >= in.size()) break;
            flags = in[p++];
        }
    }
    return out;
}

TEST(QarDecode, Lz77MatchesTheRulesOnRandomStreams) {
    for (uint32_t seed = 1; seed <= 40; seed++) {
        std::vector<uint8_t> stored = Pattern(200 + seed * 397, seed, false);
        if (seed % 2) {  // mostly literals at first, so late matches reach real bytes
            for (size_t i = 0; i < stored.size() / 2; i += 17) stored[i] = 0;
        }
        size_t capacity = seed % 5 == 0 ? 333 : 100000;
        std::vector<uint8_t> want = ReferenceLz77(stored, capacity);
        std::vector<uint8_t> chunk = {'S', 'Q', 'S', 'H', 0, 1, 0};
        uint32_t sum = 0;
        for (uint8_t b : stored) sum += b;
        for (uint32_t v : {uint32_t(stored.size()), uint32_t(capacity), sum})
            for (int k = 0; k < 4; k++) chunk.push_back(uint8_t(v >> (8 * k)));
        chunk.insert(chunk.end(), stored.begin(), stored.end());
        std::vector<uint8_t> out(capacity, 0xEE);
        int64_t n = VfsArchive_DecodeChunk(chunk.data(), chunk.size(), out.data(), capacity);
        ASSERT_EQ(n, int64_t(want.size())) << seed;
        out.resize(size_t(n));
        EXPECT_EQ(out, want) << seed;
    }
}

// The kit's encoder against the reader's decoder on inputs that stress the
// window: long runs, periods at the window's size, matches that overlap.
TEST(QarDecode, Lz77EncoderRoundTripsAndCompresses) {
    struct Input {
        std::vector<uint8_t> data;
        bool repeats;  // within the window's reach, so it must shrink
    };
    std::vector<Input> inputs;
    inputs.push_back({std::vector<uint8_t>(100000, 0), true});
    for (size_t period : {1u, 2u, 17u, 18u, 4095u, 4096u, 4097u}) {
        std::vector<uint8_t> base = Pattern(period, uint32_t(period), false), v;
        while (v.size() < 30000) v.insert(v.end(), base.begin(), base.end());
        inputs.push_back({v, period < 4096});
    }
    inputs.push_back({Pattern(50000, 77, false), false});
    for (const auto &[in, repeats] : inputs) {
        SCOPED_TRACE(in.size());
        std::vector<uint8_t> chunk = KitQar_MakeChunk(in.data(), in.size(), KIT_QAR_LZ77, false);
        std::vector<uint8_t> out(in.size());
        ASSERT_EQ(VfsArchive_DecodeChunk(chunk.data(), chunk.size(), out.data(), out.size()), int64_t(in.size()));
        EXPECT_EQ(out, in);
        if (repeats) {
            EXPECT_LT(chunk.size(), in.size() * 6 / 10);
        }
    }
}

TEST(QarDecode, ScrambleWrapsAt256AndChecksumIsOverStoredBytes) {
    std::vector<uint8_t> data = Pattern(700, 9, false);
    for (int method : {KIT_QAR_LZ77, KIT_QAR_ZLIB}) {
        std::vector<uint8_t> chunk = KitQar_MakeChunk(data.data(), data.size(), method, true);
        std::vector<uint8_t> out(data.size());
        ASSERT_EQ(VfsArchive_DecodeChunk(chunk.data(), chunk.size(), out.data(), out.size()), int64_t(data.size()));
        EXPECT_EQ(out, data);
        // One bit flipped in the stored data fails the checksum.
        chunk[19 + 300] ^= 1;
        EXPECT_EQ(VfsArchive_DecodeChunk(chunk.data(), chunk.size(), out.data(), out.size()), -1);
    }
    // Empty chunks decode to nothing with no room at all.
    for (int method : {KIT_QAR_LZ77, KIT_QAR_ZLIB}) {
        uint8_t none = 0;
        std::vector<uint8_t> empty = KitQar_MakeChunk(&none, 0, method, false);
        EXPECT_EQ(VfsArchive_DecodeChunk(empty.data(), empty.size(), &none, 0), 0) << method;
    }
    // Position 256 de-scrambles like position 0: stored (d ^ 0) + 0.
    std::vector<uint8_t> plain(300, 0x41);
    std::vector<uint8_t> chunk = KitQar_MakeChunk(plain.data(), plain.size(), KIT_QAR_ZLIB, true);
    std::vector<uint8_t> unscrambled = KitQar_MakeChunk(plain.data(), plain.size(), KIT_QAR_ZLIB, false);
    size_t n = unscrambled.size() - 19;
    ASSERT_GT(n, 0u);
    for (size_t i = 0; i < n; i++) {
        uint8_t k = uint8_t(i);
        EXPECT_EQ(chunk[19 + i], uint8_t((unscrambled[19 + i] ^ k) + k)) << i;
    }
}

// Each damaged archive opens and yields exactly the members that are sound;
// one whose member table is damaged (a record or name outside its block, a
// loop) opens with no members, never with those that came before the fault.
TEST_F(QarTest, DamagedArchivesOpenWithTheirSoundMembers) {
    using D = KitQarDamage;
    std::vector<uint8_t> big = Pattern(20000, 3, true);
    std::vector<KitQarMember> members = {
        Member("a.bin", big, KIT_QAR_LZ77, true, 8192),  // the damaged member (index 0)
        Member("b.txt", Kit_Bytes("bee"), KIT_QAR_RAW),
        Member("sub/c.txt", Pattern(3000, 4, true), KIT_QAR_ZLIB, false, 1000),
        Member("sub/deeper/d.txt", Kit_Bytes("dee"), KIT_QAR_RAW),
    };
    struct Case {
        D damage;
        int expectCount;     // members in the table
        bool aReads;         // the damaged member reads (0) or fails (-1)
    } cases[] = {
        {D::None, 4, true},
        {D::BadChecksum, 4, false},
        {D::ChecksumAfterDescramble, 4, false},
        {D::UnknownMethod, 4, false},
        {D::ChunkLengthOutside, 4, false},
        {D::ChunkDeclaredTooLarge, 4, false},
        {D::DataOffsetOutside, 4, false},  // listed, but its read fails
        {D::NameOffsetOutside, 0, false},
        {D::NameUnterminated, 0, false},
        {D::FileRecordsOutside, 0, false},
        {D::HugeFileCount, 0, false},
        {D::SubdirRecordsOutside, 0, false},
        {D::DirectoryLoop, 0, false},
        {D::DirectorySelf, 0, false},
        {D::DirBlockOutside, 0, false},
        {D::DirBlockTruncated, 0, false},  // records of sub/ cut off
        {D::FileTruncated, 0, false},
        {D::HeaderTruncated, 0, false},
        {D::WrongVersion, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.damage));
        KitQarOptions o;
        o.damage = c.damage;
        VfsArchive *a = VfsArchive_Open(Write("d.qar", members, o).c_str());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->count, uint32_t(c.expectCount));
        int rc;
        std::vector<uint8_t> got = Read(a, "a.bin", &rc);
        if (c.aReads) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(got, big);
        } else {
            EXPECT_EQ(rc, -1);
        }
        for (size_t i = 1; i < members.size(); i++) {
            if (!VfsArchive_Exists(a, members[i].path.c_str())) continue;
            got = Read(a, members[i].path.c_str(), &rc);
            EXPECT_EQ(rc, 0) << members[i].path;
            EXPECT_EQ(got, members[i].data) << members[i].path;
        }
        VfsArchive_Close(a);
    }
}

TEST_F(QarTest, ChunkEndingEarlyFillsZerosSilently) {
    std::vector<uint8_t> data(5000, 'k');
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t('a' + i % 23);
    std::vector<KitQarMember> members = {Member("early.bin", data, KIT_QAR_LZ77, false, 2000),
                                         Member("next.bin", Kit_Bytes("after"), KIT_QAR_LZ77)};
    KitQarOptions o;
    o.damage = KitQarDamage::EarlyEnd;
    VfsArchive *a = VfsArchive_Open(Write("early.qar", members, o).c_str());
    ASSERT_NE(a, nullptr);
    testing::internal::CaptureStderr();
    int rc;
    std::vector<uint8_t> got = Read(a, "early.bin", &rc);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(got.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1000, got.begin()));
    EXPECT_EQ(got[1999], 0);  // the tail of the first chunk is zeros
    EXPECT_TRUE(std::equal(data.begin() + 2000, data.end(), got.begin() + 2000));  // next chunk from its full length
    EXPECT_EQ(Read(a, "next.bin", &rc), Kit_Bytes("after"));
    VfsArchive_Close(a);
}

// A member whose data lies past the end of the file is still listed, with its
// date; only reading it fails, and nothing is allocated for its claimed size.
TEST_F(QarTest, MembersPastTheEndAreListedButDoNotRead) {
    struct Case {
        const char *what;
        int method;
        uint32_t size;  // the member's size once read, as its record claims
    } cases[] = {
        {"raw", KIT_QAR_RAW, 0},
        {"chunks", KIT_QAR_ZLIB, 0},
        {"raw, claiming 2 GB", KIT_QAR_RAW, 0x7FFFFFF0u},
        {"chunks, claiming 2 GB", KIT_QAR_LZ77, 0x7FFFFFF0u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<KitQarMember> members = {Member("gone.bin", Pattern(300, 7, true), c.method, false, 100, 4242),
                                             Member("here.txt", Kit_Bytes("here"))};
        KitQarOptions o;
        o.damage = KitQarDamage::DataOffsetOutside;
        std::vector<uint8_t> bytes = KitQar_Build(members, o);
        if (c.size) {
            // The size field follows the data offset, which now reads as the file's length.
            uint32_t end = uint32_t(bytes.size());
            uint8_t *record = nullptr;
            for (size_t at = 0; at + 8 <= bytes.size(); at++)
                if (Bytes_GetU32(&bytes[at]) == end && Bytes_GetU32(&bytes[at + 4]) == 300) record = &bytes[at];
            ASSERT_NE(record, nullptr);
            Bytes_PutU32(record + 4, c.size);
        }
        std::string path = dir_ + "/gone.qar";
        ASSERT_EQ(Kit_WriteFile(path, bytes), 0);
        VfsArchive *a = VfsArchive_Open(path.c_str());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(VfsArchive_Exists(a, "GONE.bin"), 1);
        uint32_t date = 0;
        EXPECT_EQ(VfsArchive_FileDate(a, "gone.bin", &date), 1);
        EXPECT_EQ(date, 4242u);
        char **names = nullptr;
        int count = 0;
        ASSERT_EQ(VfsArchive_List(a, "*.bin", &names, &count), 0);
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(names[0], "gone.bin");
        Mem_Free(names[0]);
        Mem_Free(names);
        MemStats before, after;
        Mem_GetStats(&before);
        int rc;
        Read(a, "gone.bin", &rc);
        Mem_GetStats(&after);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(after.peakLiveBytes, before.peakLiveBytes);
        EXPECT_EQ(Read(a, "here.txt", &rc), Kit_Bytes("here"));
        VfsArchive_Close(a);
    }
}

// Records whose paths differ only in letter case normalise to one path: the
// first record in directory order serves it, whatever the sort does with ties.
TEST_F(QarTest, DuplicatePathsFirstRecordServes) {
    const std::string base = "dupfile";
    std::vector<KitQarMember> members;
    for (uint32_t bits = 0; bits < 40; bits++) {
        std::string name = base;
        for (size_t k = 0; k < name.size(); k++)
            if (bits & (1u << k)) name[k] = char(name[k] - 32);
        members.push_back(Member(name, Kit_Bytes(name), KIT_QAR_RAW, false, 65536, bits));
    }
    for (int i = 0; i < 20; i++) members.push_back(Member("other" + std::to_string(i), {uint8_t(i)}));
    // The kit writes a folder's file records in byte order of their names.
    std::string lowest = base, highest = base;
    for (size_t i = 0; i < 40; i++) {
        lowest = std::min(lowest, members[i].path);
        highest = std::max(highest, members[i].path);
    }
    struct Case {
        bool reverse;
        std::string first;
    } cases[] = {{false, lowest}, {true, highest}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        KitQarOptions o;
        o.reverseRecords = c.reverse;
        VfsArchive *a = VfsArchive_Open(Write("dup.qar", members, o).c_str());
        ASSERT_NE(a, nullptr);
        int rc;
        EXPECT_EQ(Read(a, "DupFile", &rc), Kit_Bytes(c.first));
        EXPECT_EQ(rc, 0);
        VfsArchive_Close(a);
    }
}

// A packed directory or names block may not claim more bytes than its stored
// data could ever decode to; a claim within reach decodes short and reads as
// zeros past the end, as members do.
TEST_F(QarTest, PackedBlockClaimingTooMuchOpensEmpty) {
    std::vector<KitQarMember> members = {Member("a.txt", Kit_Bytes("a")), Member("sub/b.txt", Kit_Bytes("b"))};
    KitQarOptions o;
    o.packDirectory = o.packNames = true;
    const std::vector<uint8_t> good = KitQar_Build(members, o);
    struct Case {
        size_t headerField;  // 8: directory block, 16: names block
        int64_t extra;       // added to the declared size; -1: far past any chunk's reach
        uint32_t count;
    } cases[] = {{8, 0, 2}, {16, 0, 2}, {8, 100, 2}, {16, 100, 2}, {8, -1, 0}, {16, -1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.headerField);
        SCOPED_TRACE(c.extra);
        std::vector<uint8_t> bytes = good;
        uint32_t chunkAt = Bytes_GetU32(bytes.data() + c.headerField);
        uint32_t stored = Bytes_GetU32(bytes.data() + c.headerField + 4);
        ASSERT_EQ(memcmp(bytes.data() + chunkAt, "SQSH", 4), 0);
        uint8_t *declared = bytes.data() + chunkAt + 11;
        Bytes_PutU32(declared, c.extra < 0 ? stored * 1200u : Bytes_GetU32(declared) + uint32_t(c.extra));
        std::string path = dir_ + "/claim.qar";
        ASSERT_EQ(Kit_WriteFile(path, bytes), 0);
        VfsArchive *a = VfsArchive_Open(path.c_str());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->count, c.count);
        VfsArchive_Close(a);
    }
}

// Random single-byte changes anywhere in an archive: opening and reading
// every member must stay inside the buffers (the sanitizers watch).
TEST_F(QarTest, RandomCorruptionNeverReadsOutside) {
    std::vector<KitQarMember> members = {
        Member("x/a.bin", Pattern(3000, 1, true), KIT_QAR_LZ77, true, 1000),
        Member("x/y/b.bin", Pattern(2000, 2, true), KIT_QAR_ZLIB, false, 700),
        Member("c.bin", Pattern(500, 3, false)),
    };
    for (bool packed : {false, true}) {
        KitQarOptions o;
        o.packDirectory = o.packNames = packed;
        std::vector<uint8_t> good = KitQar_Build(members, o);
        uint32_t x = 12345;
        for (int iter = 0; iter < 300; iter++) {
            std::vector<uint8_t> bad = good;
            for (int k = 0; k < 3; k++) {
                x = x * 1103515245u + 12345u;
                size_t at = (x >> 8) % bad.size();
                x = x * 1103515245u + 12345u;
                bad[at] = uint8_t(x >> 16);
            }
            std::string path = dir_ + "/r.qar";
            ASSERT_EQ(Kit_WriteFile(path, bad), 0);
            VfsArchive *a = VfsArchive_Open(path.c_str());
            ASSERT_NE(a, nullptr);
            for (uint32_t i = 0; i < a->count; i++) {
                uint8_t *bytes = nullptr;
                uint32_t length = 0;
                testing::internal::CaptureStderr();
                if (VfsArchive_ReadFile(a, a->entries[i].path, &bytes, &length) == 0) Mem_Free(bytes);
                testing::internal::GetCapturedStderr();
            }
            VfsArchive_Close(a);
        }
    }
}

}  // namespace
