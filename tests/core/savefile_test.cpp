/*
 * Builds saves in memory, damages chosen bytes and checks which error sentence the reader answers
 * with; further tests cover files on disk and the string table. The offsets used throughout follow
 * the layout: a 240-byte header with the format at 8, header size at 12, file size at 16, flags at
 * 28, hash at 32 and section count at 64, then the sections. Each section has a 16-byte head
 * (flags at 6, stored size at 8, raw size at 12) followed by its payload. A writer collects
 * sections until it is finished, and a reader checks the file first and unpacks a section when it
 * is asked for.
 */
#include "core/savefile.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

#include "core/bytes.h"
#include "core/mem.h"
#include "support/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Get32(const Bytes &b, size_t at) { return Bytes_GetU32(b.data() + at); }
void Put32(Bytes &b, size_t at, uint32_t v) { Bytes_PutU32(b.data() + at, v); }
// Writes a fresh hash into bytes 32 onwards after a test has edited the file. Without it the
// reader would stop at the hash and report damage, and the check the test is aimed at would not be
// reached.
void Reseal(Bytes &b) { SaveFile_ComputeHash(b.data(), b.size(), b.data() + 32); }

// Records go into the table as they lie in memory, so sizeof(Rec) is both the stored record size
// and the step from one record to the next when reading.
struct Rec {
    int32_t a;
    float b;
};

// Copies the finished bytes out, so a test can free the writer and still compare or damage them. A
// failed finish gives an empty vector and a recorded failure; ASSERT macros cannot be used here
// because they need a function returning void.
Bytes Finish(SaveWriter *w) {
    size_t n = 0;
    const uint8_t *p = SaveFile_FinishToMemory(w, &n);
    EXPECT_NE(p, nullptr);
    return p ? Bytes(p, p + n) : Bytes();
}

// A save with one section of each kind.
Bytes SampleSave() {
    // The header values are distinctive so that RoundTrip can recognise each field. Other tests
    // also rely on the sections: VersionGate needs UNIT to be version 3 and must-understand, and
    // SectionWalkChecks needs STRT first and five sections in total.
    SaveFileHeaderRecord h;
    SaveFile_DefaultHeader(&h);
    h.contentVersion = 7;
    h.tick = 1234;
    h.worldHash = 0xCAFEBABE;
    h.saveTime = 0x123456789ull;
    memset(h.fingerprint, 0x5A, sizeof h.fingerprint);
    SaveWriter *w = SaveFile_NewWriter(&h);
    std::string zeros(1000, '\0');
    Rec recs[3] = {{1, 1.5f}, {2, 2.5f}, {3, 3.5f}};
    EXPECT_EQ(SaveFile_AddBlob(w, "STRT", 2, 0, "hello", 5), 0);
    EXPECT_EQ(SaveFile_AddBlob(w, "UNIT", 3, SAVESECTION_MUST_UNDERSTAND, zeros.data(), zeros.size()), 0);
    EXPECT_EQ(SaveFile_AddBlob(w, "SUMM", 1, 0, zeros.data(), zeros.size()), 0);
    EXPECT_EQ(SaveFile_AddTable(w, "RECS", 1, 0, 3, sizeof(Rec), recs), 0);
    // With no records a null pointer is accepted, and the record size of 12 is still stored.
    EXPECT_EQ(SaveFile_AddTable(w, "NONE", 1, 0, 0, 12, nullptr), 0);
    Bytes b = Finish(w);
    SaveFile_FreeWriter(w);
    return b;
}

SaveReader *Parse(const Bytes &b, std::string *err) {
    // Starting from "junk" shows that a successful parse clears the message instead of leaving the
    // buffer as it was.
    char buf[256] = "junk";
    SaveReader *r = SaveFile_Parse(b.data(), b.size(), buf, sizeof buf);
    *err = buf;
    return r;
}

// For input that must be refused. If a reader comes back after all, the test fails and the reader
// is still freed; in the expected case SaveFile_FreeReader gets null and does nothing.
std::string ParseError(const Bytes &b) {
    std::string err;
    SaveReader *r = Parse(b, &err);
    EXPECT_EQ(r, nullptr);
    SaveFile_FreeReader(r);
    return err;
}

TEST(SaveFile, RoundTrip) {
    Bytes b = SampleSave();
    ASSERT_GE(b.size(), 240u);
    EXPECT_EQ(memcmp(b.data(), "QVSAVE\x1A\n", 8), 0);
    EXPECT_EQ(Get32(b, 12), 240u);
    EXPECT_EQ(Get32(b, 16), b.size());

    std::string err;
    SaveReader *r = Parse(b, &err);
    ASSERT_NE(r, nullptr) << err;
    EXPECT_EQ(err, "");
    const SaveFileHeaderRecord *h = SaveFile_GetHeader(r);
    EXPECT_EQ(h->format, 1u);
    EXPECT_EQ(h->contentVersion, 7u);
    // SampleSave does not set this flag. The writer sets it because the zeros of UNIT were worth
    // packing.
    EXPECT_EQ(h->flags & SAVEFILE_FLAG_COMPRESSED, SAVEFILE_FLAG_COMPRESSED);
    EXPECT_EQ(h->sectionCount, 5u);
    EXPECT_EQ(h->tick, 1234u);
    EXPECT_EQ(h->worldHash, 0xCAFEBABEu);
    // The value needs 33 bits, so a time cut to 32 bits anywhere on the way would show here.
    EXPECT_EQ(h->saveTime, 0x123456789ull);
    // This and the next two values are not set by SampleSave; they are what SaveFile_DefaultHeader
    // fills in.
    EXPECT_EQ(h->ticksPerSecond, 60);
    EXPECT_EQ(h->battleKind, 1);
    EXPECT_STREQ(h->buildText, "0.7.1+v0.7.1");
    EXPECT_EQ(h->fingerprint[31], 0x5A);
    EXPECT_EQ(h->fileSize, b.size());

    uint16_t ver = 0;
    uint32_t len = 0;
    const char *strt = static_cast<const char *>(SaveFile_GetSection(r, "STRT", &ver, &len));
    ASSERT_NE(strt, nullptr);
    EXPECT_EQ(std::string(strt, len), "hello");
    EXPECT_EQ(ver, 2);

    const uint8_t *unit = static_cast<const uint8_t *>(SaveFile_GetSection(r, "UNIT", &ver, &len));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(len, 1000u);
    EXPECT_EQ(ver, 3);
    for (uint32_t i = 0; i < len; ++i) ASSERT_EQ(unit[i], 0);
    EXPECT_EQ(SaveFile_GetSection(r, "UNIT", nullptr, nullptr), unit);  // inflated once, kept

    EXPECT_NE(SaveFile_GetSection(r, "SUMM", &ver, &len), nullptr);
    EXPECT_EQ(len, 1000u);

    uint32_t count = 0;
    uint16_t recSize = 0;
    // Records follow a 6-byte count and size, so they are copied out, not cast.
    const uint8_t *recs = static_cast<const uint8_t *>(SaveFile_GetTable(r, "RECS", &ver, &count, &recSize));
    ASSERT_NE(recs, nullptr);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(recSize, sizeof(Rec));
    Rec third;
    // The returned pointer is already past the count and record size, so record 2 lies 2 x
    // sizeof(Rec) bytes on.
    memcpy(&third, recs + 2 * sizeof(Rec), sizeof third);
    EXPECT_EQ(third.a, 3);
    EXPECT_EQ(third.b, 3.5f);

    const uint8_t *none = static_cast<const uint8_t *>(SaveFile_GetTable(r, "NONE", &ver, &count, &recSize));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(recSize, 12);

    // ver and len still hold 1 and 1000 from the calls above, so the zeros prove that a missing
    // section clears both outputs.
    EXPECT_EQ(SaveFile_GetSection(r, "NOPE", &ver, &len), nullptr);
    EXPECT_EQ(ver, 0);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(SaveFile_GetTable(r, "STRT", nullptr, &count, &recSize), nullptr);  // too short for a table
    SaveFile_FreeReader(r);
}

TEST(SaveFile, CompressionRules) {
    struct Case {
        const char *tag;
        size_t size;
        bool compressed;
    } cases[] = {{"ABCD", 64, false}, {"ABCD", 65, false}, {"ABCD", 1000, true}, {"SUMM", 100000, false}};
    for (const Case &c : cases) {
        SaveWriter *w = SaveFile_NewWriter(nullptr);
        std::string zeros(c.size, '\0');
        // Every case asks for compression, but the flag is no more than a wish: the writer packs
        // when that saves more than 64 bytes and clears the flag otherwise. 65 zeros would have to
        // shrink to nothing to qualify. SUMM stays unpacked at any of the sizes tried, even with
        // 100000 zeros.
        ASSERT_EQ(SaveFile_AddBlob(w, c.tag, 1, SAVESECTION_COMPRESSED, zeros.data(), zeros.size()), 0);
        Bytes b = Finish(w);
        SaveFile_FreeWriter(w);
        uint16_t flags = uint16_t(b[240 + 6] | b[240 + 7] << 8);
        uint32_t stored = Get32(b, 240 + 8), raw = Get32(b, 240 + 12);
        EXPECT_EQ(bool(flags & SAVESECTION_COMPRESSED), c.compressed) << c.tag << " " << c.size;
        // The file-wide flag in the header has to agree with the single section's own flag.
        EXPECT_EQ(bool(Get32(b, 28) & SAVEFILE_FLAG_COMPRESSED), c.compressed);
        EXPECT_EQ(raw, c.size);
        if (c.compressed)
            EXPECT_LT(stored + 64, raw);
        else
            EXPECT_EQ(stored, raw);
    }
}

// Saves stay readable by every build: each packed section holds exactly
// what compress2 at level 1 makes of its raw bytes (a table's count and
// record size, then its records), however the writer feeds the packer and
// whatever it packed before.
TEST(SaveFile, PackedSectionsAreCompress2OfTheRawBytes) {
    Bytes records(300000), blob(200000);
    uint32_t seed = 99;
    // A fixed seed and wrapping unsigned arithmetic give the same bytes on every run. Each 40-byte
    // record gets 30 zeros and then 10 scattered bytes.
    for (size_t i = 0; i < records.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        records[i] = i % 40 < 30 ? 0 : uint8_t(seed >> 24);  // mostly zeros, as unit records are
    }
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i * i / 7);
    // Blob lengths around the check sum's 5552-byte runs and its 16-byte steps.
    const size_t lengths[] = {200000, 65, 5551, 5552, 5553, 11105, 77777};
    SaveWriter *w = SaveFile_NewWriter(nullptr);
    // The order matters: a large table goes first, then blobs of changing length, then a small
    // table, so anything left over in the packer from an earlier section would spoil a later one.
    ASSERT_EQ(SaveFile_AddTable(w, "RECS", 1, 0, 7500, 40, records.data()), 0);
    for (size_t n : lengths) ASSERT_EQ(SaveFile_AddBlob(w, "BLOB", 1, 0, blob.data(), n), 0);
    ASSERT_EQ(SaveFile_AddTable(w, "SMAL", 1, 0, 30, 10, records.data()), 0);
    Bytes b = Finish(w);
    SaveFile_FreeWriter(w);
    std::vector<Bytes> raws;
    Bytes table(6);
    Bytes_PutU32(table.data(), 7500);
    Bytes_PutU16(table.data() + 4, 40);
    // Copied while table holds just its 6-byte prefix; after the records are appended below it
    // would be too late.
    Bytes small = table;
    Bytes_PutU32(small.data(), 30);
    Bytes_PutU16(small.data() + 4, 10);
    table.insert(table.end(), records.begin(), records.end());
    // 30 records of 10 bytes are the first 300 bytes of the same data.
    small.insert(small.end(), records.begin(), records.begin() + 300);
    raws.push_back(table);
    // raws must list the sections in the order they were added, since the loop below walks the
    // file and this list side by side.
    for (size_t n : lengths) raws.push_back(Bytes(blob.begin(), blob.begin() + n));
    raws.push_back(small);
    size_t at = 240;
    for (const Bytes &raw : raws) {
        ASSERT_LE(at + 16, b.size());
        // compressBound gives the worst-case room. compress2 then puts the real length into size,
        // and the buffer is cut down to it.
        uLongf size = compressBound(raw.size());
        Bytes expected(size);
        ASSERT_EQ(compress2(expected.data(), &size, raw.data(), raw.size(), 1), Z_OK);
        expected.resize(size);
        // The counterpart of the writer's rule that stored + 64 must be below raw. The 65-byte
        // blob always ends up here, as no stream is shorter than one byte.
        if (expected.size() + 64 >= raw.size()) expected = raw;  // not worth packing: stored as it is
        const uint32_t stored = Get32(b, at + 8);
        EXPECT_EQ(Get32(b, at + 12), raw.size());
        EXPECT_EQ(bool(b[at + 6] & SAVESECTION_COMPRESSED), expected != raw) << raw.size();
        // This has to stop the test on a mismatch: the comparison below reads that many bytes from
        // the file, and the step to the next section depends on it.
        ASSERT_EQ(stored, expected.size()) << raw.size();
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), b.begin() + at + 16)) << raw.size();
        at += 16 + stored;
    }
    // Sections follow each other without padding, and nothing comes after the last one.
    EXPECT_EQ(at, b.size());
}

// A section packed apart and added later gives the file the writer makes
// itself; a bad one fails the writer.
TEST(SaveFile, SectionsPackedApartGiveTheSameFile) {
    Bytes records(90000), blob(70000, 7);
    for (size_t i = 0; i < records.size(); ++i) records[i] = uint8_t(i % 9 == 0 ? i / 9 : 0);
    SaveWriter *direct = SaveFile_NewWriter(nullptr);
    ASSERT_EQ(SaveFile_AddTable(direct, "RECS", 2, SAVESECTION_MUST_UNDERSTAND, 3000, 30, records.data()), 0);
    ASSERT_EQ(SaveFile_AddBlob(direct, "BLOB", 1, 0, blob.data(), blob.size()), 0);
    ASSERT_EQ(SaveFile_AddBlob(direct, "TINY", 1, 0, "abc", 3), 0);
    const Bytes expected = Finish(direct);
    SaveFile_FreeWriter(direct);
    SaveWriter *apart = SaveFile_NewWriter(nullptr);
    SavePackedSection *table = SaveFile_PackTable("RECS", 2, SAVESECTION_MUST_UNDERSTAND, 3000, 30, records.data());
    // TINY is packed before BLOB but added after it, which shows that the order of adding decides
    // the layout, not the order of packing.
    SavePackedSection *tiny = SaveFile_PackBlob("TINY", 1, 0, "abc", 3);
    // SaveFile_AddPacked takes the section over, so the test neither frees it nor uses the pointer
    // again.
    ASSERT_EQ(SaveFile_AddPacked(apart, table), 0);
    ASSERT_EQ(SaveFile_AddPacked(apart, SaveFile_PackBlob("BLOB", 1, 0, blob.data(), blob.size())), 0);
    ASSERT_EQ(SaveFile_AddPacked(apart, tiny), 0);
    EXPECT_EQ(Finish(apart), expected);
    SaveFile_FreeWriter(apart);

    // A tag needs four characters, and a table that claims records needs their data. Packing
    // reports both by returning null.
    EXPECT_EQ(SaveFile_PackBlob("AB", 1, 0, "abc", 3), nullptr);
    EXPECT_EQ(SaveFile_PackTable("RECS", 1, 0, 2, 4, nullptr), nullptr);
    SaveWriter *failing = SaveFile_NewWriter(nullptr);
    // Null is what a failed pack returns, so passing it straight on fails the writer, and the good
    // section after it is refused too.
    EXPECT_EQ(SaveFile_AddPacked(failing, nullptr), -1);
    EXPECT_EQ(SaveFile_AddPacked(failing, SaveFile_PackBlob("TINY", 1, 0, "abc", 3)), -1);  // freed all the same
    size_t n = 0;
    EXPECT_EQ(SaveFile_FinishToMemory(failing, &n), nullptr);
    SaveFile_FreeWriter(failing);
}

TEST(SaveFile, AnyChangedByteIsDamage) {
    Bytes good = SampleSave();
    // Bytes 0-23 hold the magic, format, header size and file size, which
    // have their own sentences; from there on every change is damage.
    for (size_t at = 24; at < good.size(); ++at) {
        Bytes b = good;
        // Flipping one bit is certain to change the byte. The file is not resealed, so the stored
        // hash no longer fits; the loop also runs over the hash itself.
        b[at] ^= 0x01;
        ASSERT_EQ(ParseError(b), "This save is damaged and cannot be loaded.") << "byte " << at;
    }
    Bytes f = good;
    f[8] = 0;  // an older format number is read, the hash then refuses it
    EXPECT_EQ(ParseError(f), "This save is damaged and cannot be loaded.");
}

TEST(SaveFile, HeaderChecksInOrder) {
    Bytes good = SampleSave();
    // One byte less than the 240-byte header.
    EXPECT_EQ(ParseError(Bytes(good.begin(), good.begin() + 239)), "This file is too short to be a saved game.");
    char err[64] = "junk";
    // The length of 500 would be enough, so it is the null pointer that is refused here.
    EXPECT_EQ(SaveFile_Parse(nullptr, 500, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "This file is too short to be a saved game.");

    Bytes b = good;
    // Not resealed, and still the answer is not "damaged": the magic is checked before the hash.
    // The same holds for the header size below.
    b[3] = 'X';
    EXPECT_EQ(ParseError(b), "This is not a saved game.");

    b = good;
    Put32(b, 8, 2);
    Reseal(b);
    EXPECT_EQ(ParseError(b), "This save was written by a newer version of the game (format 2, this build reads 1).");

    b = good;
    Put32(b, 12, 192);
    EXPECT_EQ(ParseError(b), "This save has an unreadable header.");

    // Cut short: the size sentence comes before the hash check.
    b = Bytes(good.begin(), good.end() - 10);
    EXPECT_EQ(ParseError(b), "This save is incomplete: it says " + std::to_string(good.size()) + " bytes and holds " +
                                 std::to_string(good.size() - 10) + ".");
}

TEST(SaveFile, SectionWalkChecks) {
    Bytes good = SampleSave();
    Bytes b = good;
    // 0x10000001 x 16 is 0x100000010, of which 32 bits keep 16. The file has room for that, so the
    // check must calculate in more than 32 bits.
    Put32(b, 64, 0x10000001);  // count x 16 wraps in 32 bits
    Reseal(b);
    EXPECT_EQ(ParseError(b), "This save is incomplete.");

    b = good;
    Put32(b, 64, 6);  // one more section than the file holds
    Reseal(b);
    EXPECT_EQ(ParseError(b), "This save is incomplete.");

    b = good;
    // Adding the 16-byte head to 0xFFFFFFF8 in 32 bits would give 8 and seem to fit.
    Put32(b, 240 + 8, 0xFFFFFFF8u);  // the first section's stored size runs past the end
    // Makes the first letter of STRT unprintable, so the message has to show it as a question
    // mark.
    b[240] = 0x01;
    Reseal(b);
    EXPECT_EQ(ParseError(b), "This save is incomplete: section ?TRT runs past the end of the file.");

    // No sections at all is a valid (empty) save.
    SaveWriter *w = SaveFile_NewWriter(nullptr);
    Bytes empty = Finish(w);
    SaveFile_FreeWriter(w);
    EXPECT_EQ(empty.size(), 240u);
    std::string err;
    SaveReader *r = Parse(empty, &err);
    EXPECT_NE(r, nullptr) << err;
    SaveFile_FreeReader(r);
}

TEST(SaveFile, CraftedTablesAndSectionsAreRefused) {
    // A table whose count x record size wraps in 32 bits to fit its payload.
    uint8_t raw[8] = {0x01, 0x00, 0x00, 0x80, 0x02, 0x00, 0xAA, 0xBB};  // count 0x80000001, size 2
    SaveWriter *w = SaveFile_NewWriter(nullptr);
    ASSERT_EQ(SaveFile_AddBlob(w, "TABL", 1, 0, raw, sizeof raw), 0);
    std::string big(5000, 'z');
    ASSERT_EQ(SaveFile_AddBlob(w, "ZZZZ", 1, 0, big.data(), big.size()), 0);
    Bytes b = Finish(w);
    SaveFile_FreeWriter(w);
    std::string err;
    SaveReader *r = Parse(b, &err);
    ASSERT_NE(r, nullptr) << err;
    uint32_t count = 7;
    // 0x80000001 x 2 is 0x100000002, cut to 2 in 32 bits, and exactly 2 payload bytes follow the
    // 6-byte prefix. The count starts at 7 to show that a refusal resets it.
    EXPECT_EQ(SaveFile_GetTable(r, "TABL", nullptr, &count, nullptr), nullptr);
    EXPECT_EQ(count, 0u);
    SaveFile_FreeReader(r);

    // Damaged compressed sections, resealed so that only the section reader can tell.
    size_t second = 240 + 16 + sizeof raw;
    // 240 for the header, 16 for the first section's head and 8 for its payload, which is too
    // small to be packed, put ZZZZ at 264.
    ASSERT_EQ(memcmp(&b[second], "ZZZZ", 4), 0);
    struct Damage {
        const char *what;
        size_t at;
        uint32_t rawSize;  // 0: flip a byte instead
    } damages[] = {
        {"raw size far beyond what zlib can make", second + 12, 0x7FFFFFF0u},
        {"raw size differing from the stream", second + 12, 4999},
        {"broken stream", second + 16 + 4, 0},
    };
    for (const Damage &d : damages) {
        Bytes c = b;
        if (d.rawSize)
            Put32(c, d.at, d.rawSize);
        else
            c[d.at] ^= 0xFF;
        // Parsing succeeds after this because it checks the hash and the section bounds but does
        // not inflate anything; the damage comes out when SaveFile_GetSection unpacks ZZZZ.
        Reseal(c);
        r = Parse(c, &err);
        ASSERT_NE(r, nullptr) << err;
        EXPECT_EQ(SaveFile_GetSection(r, "ZZZZ", nullptr, nullptr), nullptr) << d.what;
        SaveFile_FreeReader(r);
    }
}

TEST(SaveFile, VersionGate) {
    Bytes b = SampleSave();
    std::string err;
    SaveReader *r = Parse(b, &err);
    ASSERT_NE(r, nullptr);
    char buf[256] = "junk";
    // Only UNIT is marked must-understand; unknown plain sections pass.
    EXPECT_EQ(SaveFile_CheckVersions(r, buf, sizeof buf), -1);
    EXPECT_STREQ(buf,
                 "This save needs a newer version of the game: it carries a section this build does not know (UNIT).");
    // Tells the reader that this build knows UNIT up to version 2. The save has version 3, so the
    // complaint changes from an unknown section to one that is too new.
    ASSERT_EQ(SaveFile_RequireSection(r, "UNIT", 2), 0);
    EXPECT_EQ(SaveFile_CheckVersions(r, buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "This save needs a newer version of the game: section UNIT is version 3 and this build reads up to 2.");
    SaveFile_FreeReader(r);

    // A fresh reader, because the old one already has UNIT registered with version 2.
    r = Parse(b, &err);
    // The save has no XXXX section and the check below still passes: registering a tag says what
    // this build can read, not that the save must contain it.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(SaveFile_RequireSection(r, "XXXX", 1), 0);  // the list grows
    ASSERT_EQ(SaveFile_RequireSection(r, "UNIT", 3), 0);
    EXPECT_EQ(SaveFile_CheckVersions(r, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(SaveFile_CheckVersions(r, nullptr, 0), 0);
    SaveFile_FreeReader(r);
    EXPECT_EQ(SaveFile_CheckVersions(nullptr, buf, sizeof buf), -1);

    // An unprintable tag is shown with question marks.
    SaveWriter *w = SaveFile_NewWriter(nullptr);
    // The literal is split because a hex escape takes every hex digit that follows, and B is one.
    SaveFile_AddBlob(w, "A\x01\x7F" "B", 1, SAVESECTION_MUST_UNDERSTAND, "x", 1);
    Bytes t = Finish(w);
    SaveFile_FreeWriter(w);
    r = Parse(t, &err);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SaveFile_CheckVersions(r, buf, sizeof buf), -1);
    EXPECT_NE(strstr(buf, "(A??B)"), nullptr) << buf;
    SaveFile_FreeReader(r);
}

TEST(SaveFile, WriterFailuresStick) {
    SaveWriter *w = SaveFile_NewWriter(nullptr);
    EXPECT_EQ(SaveFile_AddBlob(w, "ABCD", 1, 0, nullptr, 5), -1);
    // This call is fine in itself; it fails because the call before it has already failed the
    // writer.
    EXPECT_EQ(SaveFile_AddBlob(w, "ABCD", 1, 0, "ok", 2), -1);
    // Starts at 99 so that the 0 below must have been written by the failing call.
    size_t n = 99;
    EXPECT_EQ(SaveFile_FinishToMemory(w, &n), nullptr);
    EXPECT_EQ(n, 0u);
    char err[128];
    TempDir dir;
    EXPECT_EQ(SaveFile_WriteFile(w, dir.Path("a.qvsave").c_str(), err, sizeof err), -1);
    EXPECT_STREQ(err, "The save could not be built.");
    SaveFile_FreeWriter(w);
    EXPECT_EQ(SaveFile_AddBlob(nullptr, "ABCD", 1, 0, "x", 1), -1);
    EXPECT_EQ(SaveFile_WriteFile(nullptr, "x", err, sizeof err), -1);
    SaveFile_FreeWriter(nullptr);
    SaveFile_FreeReader(nullptr);
    EXPECT_EQ(SaveFile_GetHeader(nullptr), nullptr);

    // Sections added after finishing do not reach the file.
    w = SaveFile_NewWriter(nullptr);
    SaveFile_AddBlob(w, "ABCD", 1, 0, "x", 1);
    Bytes first = Finish(w);
    SaveFile_AddBlob(w, "EFGH", 1, 0, "y", 1);
    // The first finish fixes the contents, so EFGH was accepted but finishing again gives the same
    // bytes.
    EXPECT_EQ(Finish(w), first);
    // A failure after finishing still fails the writer: nothing more is handed out or written.
    EXPECT_EQ(SaveFile_AddBlob(w, "IJKL", 1, 0, nullptr, 3), -1);
    EXPECT_EQ(SaveFile_FinishToMemory(w, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(SaveFile_WriteFile(w, dir.Path("b.qvsave").c_str(), err, sizeof err), -1);
    EXPECT_STREQ(err, "The save could not be built.");
    EXPECT_FALSE(dir.Exists("b.qvsave"));
    SaveFile_FreeWriter(w);
}

TEST(SaveFile, WriteAndLoadFiles) {
    TempDir dir;
    std::string path = dir.Path("slot1.qvsave");
    // Something to overwrite: the save must replace an existing file completely.
    ASSERT_TRUE(dir.Write("slot1.qvsave", "old contents"));
    Bytes good = SampleSave();
    SaveFileHeaderRecord h;
    SaveFile_DefaultHeader(&h);
    SaveWriter *w = SaveFile_NewWriter(&h);
    SaveFile_AddBlob(w, "STRT", 1, 0, "abc", 3);
    char err[1400] = "junk";
    // The bytes go to a ".tmp" file beside the target, which then takes over the final name. After
    // success that temporary name must be gone.
    ASSERT_EQ(SaveFile_WriteFile(w, path.c_str(), err, sizeof err), 0);
    EXPECT_STREQ(err, "");
    EXPECT_FALSE(dir.Exists("slot1.qvsave.tmp"));
    Bytes written = Finish(w);
    std::string onDisk = dir.Read("slot1.qvsave");
    EXPECT_EQ(Bytes(onDisk.begin(), onDisk.end()), written);

    SaveReader *r = SaveFile_Load(path.c_str(), err, sizeof err);
    ASSERT_NE(r, nullptr) << err;
    uint32_t len = 0;
    EXPECT_NE(SaveFile_GetSection(r, "STRT", nullptr, &len), nullptr);
    EXPECT_EQ(len, 3u);
    SaveFile_FreeReader(r);

    std::string missingDir = dir.Path("nofolder/x.qvsave");
    // The same writer is used for all the failing writes from here on. A disk error does not stick
    // to it, otherwise the later calls would answer "The save could not be built." instead of
    // their own sentence.
    EXPECT_EQ(SaveFile_WriteFile(w, missingDir.c_str(), err, sizeof err), -1);
    EXPECT_EQ(std::string(err), "Could not open " + missingDir + ".tmp for writing.");

    // A final name that cannot be replaced (a folder holding a file): the old
    // one stays and no temporary file is left behind.
    ASSERT_TRUE(dir.Write("taken.qvsave/keep.txt", "kept"));
    std::string taken = dir.Path("taken.qvsave");
    EXPECT_EQ(SaveFile_WriteFile(w, taken.c_str(), err, sizeof err), -1);
    EXPECT_EQ(std::string(err), "Could not replace " + taken + ".");
    EXPECT_FALSE(dir.Exists("taken.qvsave.tmp"));
    EXPECT_EQ(dir.Read("taken.qvsave/keep.txt"), "kept");

    std::string longPath(1196, 'a');  // with ".tmp" and its NUL: 1201 bytes
    EXPECT_EQ(SaveFile_WriteFile(w, longPath.c_str(), err, sizeof err), -1);
    EXPECT_STREQ(err, "That save path is too long.");
    SaveFile_FreeWriter(w);

    EXPECT_EQ(SaveFile_Load(dir.Path("none.qvsave").c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), "There is no saved game at " + dir.Path("none.qvsave") + ".");
    EXPECT_EQ(SaveFile_Load(nullptr, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "There is no saved game at (null).");
    // Only plain files are read: a folder or a named pipe is no save (and a
    // pipe without a writer must not block the load).
    std::string pipe = dir.Path("pipe.qvsave");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string &notFile : {dir.path(), pipe}) {
        EXPECT_EQ(SaveFile_Load(notFile.c_str(), err, sizeof err), nullptr);
        EXPECT_EQ(std::string(err), "There is no saved game at " + notFile + ".");
    }

    // One byte short, with no buffer for the message: the load must still fail without writing an
    // error text.
    ASSERT_TRUE(dir.Write("bad.qvsave", std::string(good.begin(), good.end() - 1)));
    EXPECT_EQ(SaveFile_Load(dir.Path("bad.qvsave").c_str(), nullptr, 0), nullptr);
}

TEST(StrTable, InternEncodeDecode) {
    StrTable *t = StrTable_New();
    // Indexes are handed out in order of first appearance, and a repeated string gets its old
    // index back.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(StrTable_Intern(t, "knight"), 0);
    EXPECT_EQ(StrTable_Intern(t, "archer"), 1);
    EXPECT_EQ(StrTable_Intern(t, "knight"), 0);
    EXPECT_EQ(StrTable_Intern(t, "Knight"), 2);  // byte-exact
    EXPECT_EQ(StrTable_Intern(t, ""), 3);
    EXPECT_EQ(StrTable_Intern(t, nullptr), -1);
    EXPECT_EQ(StrTable_Intern(nullptr, "x"), -1);
    // 65535 bytes is the longest string accepted. The refused one uses up no index, so the next
    // string gets 4.
    EXPECT_EQ(StrTable_Intern(t, std::string(65536, 'a').c_str()), -1);
    EXPECT_EQ(StrTable_Intern(t, std::string(65535, 'a').c_str()), 4);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(StrTable_Intern(t, ("n" + std::to_string(i)).c_str()), 5 + i);
    EXPECT_STREQ(StrTable_Get(t, 1), "archer");
    EXPECT_EQ(StrTable_Get(t, -1), nullptr);
    // Five strings and then a hundred more fill the indexes 0 to 104, so 105 is the first one past
    // the end.
    EXPECT_EQ(StrTable_Get(t, 105), nullptr);

    size_t n = 0;
    uint8_t *enc = StrTable_Encode(t, &n);
    ASSERT_NE(enc, nullptr);
    StrTable *back = StrTable_Decode(enc, n);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->count, t->count);
    // Decoding has to keep every string at its index, not merely the same set of strings.
    for (uint32_t i = 0; i < t->count; ++i) EXPECT_STREQ(StrTable_Get(back, int(i)), StrTable_Get(t, int(i)));
    StrTable_Free(back);

    Bytes extra(enc, enc + n);
    // The length must fit exactly: one byte too many is refused just like one too few.
    extra.push_back(0);
    EXPECT_EQ(StrTable_Decode(extra.data(), extra.size()), nullptr);
    EXPECT_EQ(StrTable_Decode(enc, n - 1), nullptr);
    EXPECT_EQ(StrTable_Decode(enc, 3), nullptr);
    EXPECT_EQ(StrTable_Decode(nullptr, 10), nullptr);
    // Six bytes claiming 0xFFFFFFFF strings: the count has to be held against the bytes that are
    // really there.
    uint8_t hugeCount[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(StrTable_Decode(hugeCount, sizeof hugeCount), nullptr);
    // The encoded bytes belong to the caller, separately from the table.
    Mem_Free(enc);
    StrTable_Free(t);
    StrTable_Free(nullptr);
    EXPECT_EQ(StrTable_Encode(nullptr, &n), nullptr);
    EXPECT_EQ(n, 0u);
}

}  // namespace
