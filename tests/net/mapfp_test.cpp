/*
 * Checks that a map's fingerprint follows what its parts mean and not how their text is laid out.
 * Parts are held in memory, changed one at a time and fingerprinted again, while the text rules
 * are tested directly on the canonicalizer whose output goes into the hash. A hand-written input
 * pins the exact bytes that are hashed, and the last test ties the in-memory route to the one that
 * reads a mounted file system.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/sha256.h"
#include "datakit/maps.h"
#include "net/mapfp.h"
#include "support/map_parts.h"
#include "support/mount_game.h"

namespace {

// Copies the result by its length and then releases it, since the caller owns the buffer in
// CanonText. The fallback to "" covers a result without a buffer.
std::string Canonical(const std::string &text)
{
    CanonText out;
    EXPECT_EQ(CanonKvt_Canonicalize((const uint8_t *)text.data(), text.size(), &out), 0);
    std::string s(out.bytes ? out.bytes : "", out.length);
    CanonText_Free(&out);
    return s;
}

// The map name is the same for each sample, so only the options can make two fingerprints differ.
std::vector<uint8_t> SampleFingerprint(const KitMapSampleOptions &o)
{
    HeldParts held(KitMap_Sample("Vale", o));
    return held.Fingerprint();
}

}  // namespace

TEST(MapFingerprint, LayoutsThatMeanTheSameGiveOneFingerprint)
{
    KitMapSampleOptions base;
    std::vector<uint8_t> expected = SampleFingerprint(base);
    struct Case {
        const char *what;
        void (*change)(KitMapSampleOptions &);
    } cases[] = {
        {"keys reordered", [](KitMapSampleOptions &o) { o.style.reverseKeys = true; }},
        {"keys in capitals", [](KitMapSampleOptions &o) { o.style.capitalKeys = true; }},
        {"blanks and blank lines", [](KitMapSampleOptions &o) { o.style.blanks = true; }},
        {"comment lines", [](KitMapSampleOptions &o) { o.style.comments = true; }},
        {"text after the semicolon", [](KitMapSampleOptions &o) { o.style.noteAfterSemicolon = true; }},
        {"sections before their parent's entries", [](KitMapSampleOptions &o) { o.style.sectionsFirst = true; }},
        {"CR LF line ends", [](KitMapSampleOptions &o) { o.style.crlf = true; }},
        {"mission name and description", [](KitMapSampleOptions &o) {
             o.missionName = "Another Name";
             o.description = "Another description.";
         }},
        {"another text file", [](KitMapSampleOptions &o) { o.txtSize = 700; }},
        {"no text file", [](KitMapSampleOptions &o) { o.txt = false; }},
        {"all of them", [](KitMapSampleOptions &o) {
             // Sets the seven style flags by position; a flag added to the struct later would stay
             // at its default here until this list grows.
             o.style = {true, true, true, true, true, true, true};
             o.missionName = "X";
         }},
    };
    for (const Case &c : cases) {
        // Starts from a fresh copy of the base, so one case's change never leaks into the next.
        KitMapSampleOptions o = base;
        c.change(o);
        EXPECT_EQ(SampleFingerprint(o), expected) << c.what;
    }

    // What the canonical form keeps: the case of a value, the terrain bytes,
    // the cmt and KVT parts being there at all.
    HeldParts held(KitMap_Sample("Vale"));
    std::string mqh = KitMap_Sample("Vale").mqh;
    size_t at = mqh.find("selvane");
    ASSERT_NE(at, std::string::npos);
    // The 7 is the length of "selvane"; only its first letter changes case. Keys are lower-cased
    // but values are not, so this has to count as another map.
    held.Set(MAP_PART_MQH, mqh.replace(at, 7, "Selvane"));
    EXPECT_NE(held.Fingerprint(), expected) << "a value's case";
    KitMapSampleOptions ground = base;
    // Has to differ from the default ground level of the sample, or the terrain would be
    // unchanged.
    ground.groundLevel = 41;
    EXPECT_NE(SampleFingerprint(ground), expected) << "terrain";
    KitMapSampleOptions noKvt = base;
    noKvt.kvt = false;
    EXPECT_NE(SampleFingerprint(noKvt), expected) << "no KVT part";
}

TEST(MapFingerprint, MovingASectionCountsOnlyAmongSections)
{
    HeldParts held(KitMap_Sample("Vale"));
    held.Set(MAP_PART_MQH, "[top]\n{\na=1;\n[first]\n{\nx=1;\n}\nb=2;\n[second]\n{\ny=2;\n}\n}\n");
    // Canonical text puts a section's own entries, sorted by key, ahead of its subsections, which
    // keep their file order. This layout and the next both become a=1, b=2, [first], [second]; the
    // third swaps the two subsections and so must differ.
    std::vector<uint8_t> base = held.Fingerprint();
    held.Set(MAP_PART_MQH, "[top]\n{\n[first]\n{\nx=1;\n}\n[second]\n{\ny=2;\n}\na=1;\nb=2;\n}\n");
    EXPECT_EQ(held.Fingerprint(), base);
    held.Set(MAP_PART_MQH, "[top]\n{\na=1;\nb=2;\n[second]\n{\ny=2;\n}\n[first]\n{\nx=1;\n}\n}\n");
    EXPECT_NE(held.Fingerprint(), base);
}

TEST(MapFingerprint, EmptyAndAbsentCmtDiffer)
{
    HeldParts held(KitMap_Sample("Vale"));
    held.Set(MAP_PART_CMT, std::vector<uint8_t>());
    // An absent part is hashed as "cmt -", as the golden text below shows, so a part that is there
    // with no bytes has to be written differently.
    std::vector<uint8_t> empty = held.Fingerprint();
    held.Drop(MAP_PART_CMT);
    EXPECT_NE(held.Fingerprint(), empty);
    // A KVT part without entries is a length of 0, not an absent part.
    held.Set(MAP_PART_KVT, "// nothing here\n\n");
    // Comments and blank lines vanish, leaving canonical text of length 0.
    std::vector<uint8_t> emptyKvt = held.Fingerprint();
    held.Drop(MAP_PART_KVT);
    EXPECT_NE(held.Fingerprint(), emptyKvt);
}

TEST(MapFingerprint, CanonicalText)
{
    struct Case {
        const char *what, *text, *canonical;
    } cases[] = {
        {"a header without braces is an empty section; what follows stays in its parent",
         "[Top]\n{\nz=1;\n[Bare]\na=2;\n}\n", "[top]\n{\na=2\nz=1\n[bare]\n{\n}\n}\n"},
        {"duplicate keys all kept in file order", "k=2;\nA=1;\nk=1;\nk=3;\n", "a=1\nk=2\nk=1\nk=3\n"},
        {"dropped keys, comments, blanks, text after ';' and ']'",
         "  // c\n\t[G] trailing\n{\n MissionName = x;\n missiondescription=y\n Key \t=  Value Kept ; note\n}\n",
         "[g]\n{\nkey=Value Kept\n}\n"},
        {"a second '{' reopens the current section", "{\na=1;\n{\nb=2;\n}\n}\nc=3;\n", "a=1\nb=2\nc=3\n"},
        {"a '}' never closes the root", "}\n}\na=1;\n", "a=1\n"},
        {"lines without '='", "no equals\nx=1;\n", "x=1\n"},
        {"an empty key and a value that is only blanks", "=v;\nk=   ;\n", "=v\nk=\n"},
        {"an unclosed section name runs to the end of the line", "[Open name\n{\na=1;\n}\n", "[open name]\n{\na=1\n}\n"},
    };
    // Sorting by key is stable: k=2, A=1, k=1, k=3 gives a=1 first and then the three k lines in
    // file order. That order is kept because repeated keys can carry different values.
    for (const Case &c : cases) EXPECT_EQ(Canonical(c.text), c.canonical) << c.what;

    // A NUL ends the text even when the length goes on.
    const char withNul[] = "x=1;\n\0y=2;\n";
    CanonText out;
    // Called directly because Canonical would build a std::string from the array and stop at the
    // NUL itself. Here 11 bytes are passed, without the literal's own terminator, and only the
    // first line comes out.
    ASSERT_EQ(CanonKvt_Canonicalize((const uint8_t *)withNul, sizeof withNul - 1, &out), 0);
    EXPECT_EQ(std::string(out.bytes, out.length), "x=1\n");
    CanonText_Free(&out);
}

TEST(MapFingerprint, NestingStopsAtSixtyThreeLevels)
{
    std::string text, expected;
    // Opens s0 to s69 and never closes them; the canonical text still has to come out with its
    // braces balanced.
    for (int i = 0; i < 70; ++i) text += "[s" + std::to_string(i) + "]\n{\n";
    text += "deep=1;\n";
    // Levels 1..63 open; the sections named deeper are appended to level 63.
    std::string canon = Canonical(text);
    // s0 is level 1, so s62 is level 63, the deepest that opens. The entry written inside s69
    // therefore lands in s62, followed by s63 to s69 as empty sections side by side.
    EXPECT_NE(canon.find("[s62]\n{\ndeep=1\n[s63]\n{\n}\n"), std::string::npos) << canon;
    // After the empty s69 the next brace closes s62, which shows that s69 was not nested any
    // deeper.
    EXPECT_NE(canon.find("[s69]\n{\n}\n}\n"), std::string::npos);
}

TEST(MapFingerprint, TrqAndMqhAreNeeded)
{
    HeldParts held(KitMap_Sample("Vale"));
    held.Drop(MAP_PART_MQH);
    // Starts at 0, so the -1 below must have been written by the call.
    int result = 0;
    held.Fingerprint(&result);
    EXPECT_EQ(result, -1);
    HeldParts noTrq(KitMap_Sample("Vale"));
    noTrq.Drop(MAP_PART_TRQ);
    noTrq.Fingerprint(&result);
    EXPECT_EQ(result, -1);

    KitFileList files;
    KitMapFiles onlyHeader = KitMap_Sample("Headless");
    // Leaves a map that has its header but no terrain. "Nowhere" has no files at all, and both
    // must fail the same way.
    onlyHeader.trq.clear();
    KitMap_AddFiles(files, "maps/", onlyHeader);
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    uint8_t fp[MAP_FINGERPRINT_SIZE];
    // A known pattern, so that a failing call that wrote to the buffer would show in the first
    // byte.
    std::memset(fp, 0xAB, sizeof fp);
    EXPECT_EQ(MapFingerprint_Compute("Headless", fp), -1);
    EXPECT_EQ(MapFingerprint_Compute("Nowhere", fp), -1);
    EXPECT_EQ(fp[0], 0xAB) << "the out bytes stay unwritten";
}

TEST(MapFingerprint, GoldenDigestOfAHandWrittenText)
{
    HeldParts held;
    // The length of 5 keeps the NUL inside the terrain bytes, which are hashed raw and not as
    // text.
    held.Set(MAP_PART_TRQ, std::string("TRQ\0x", 5));
    held.Set(MAP_PART_MQH, "[GlobalHeader]\r\n{\r\n\tSize=4 x 4;\r\n\tmissionname=Hi;\r\n\tAlpha = b ;\r\n}\r\n");
    held.Set(MAP_PART_KVT, "Z=1;\nY=2;\n");
    held.Set(MAP_PART_TXT, "never hashed");
    // A part is written as its name, its length and its bytes, with "-" for an absent one. The mqh
    // length counts canonical text: 15 + 2 + 8 + 11 + 2 = 38, with missionname dropped and the
    // keys sorted. Nothing separates the terrain bytes from "mqh", and the txt part does not
    // appear.
    std::string text = std::string("QVMAP1\ntrq 5\nTRQ\0x", 18) +
                       "mqh 38\n[globalheader]\n{\nalpha=b\nsize=4 x 4\n}\n"
                       "cmt -\n"
                       "kvt 8\ny=2\nz=1\n";
    uint8_t expected[32];
    Sha256_Digest(text.data(), text.size(), expected);
    int result = -1;
    std::vector<uint8_t> fp = held.Fingerprint(&result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(fp, std::vector<uint8_t>(expected, expected + 32));
    char hex[65];
    Sha256_ToHex(fp.data(), hex);
    // A fixed value as well, because the digest above comes from the same Sha256 code and would
    // move along with a change in it.
    EXPECT_STREQ(hex, "b2cd3378425e959443d62165a1cdc73b242ceeba3003f1c575b51fb104ebb834");
    // The key is the first eight bytes, highest first: for this digest 0xb2cd3378425e9594.
    EXPECT_EQ(MapFingerprint_Key(fp.data()), uint64_t(fp[0]) << 56 | uint64_t(fp[1]) << 48 | uint64_t(fp[2]) << 40 |
                                                  uint64_t(fp[3]) << 32 | uint64_t(fp[4]) << 24 | uint64_t(fp[5]) << 16 |
                                                  uint64_t(fp[6]) << 8 | fp[7]);
}

TEST(MapFingerprint, ComputedThroughTheFileSystemEqualsTheParts)
{
    KitMapFiles map = KitMap_Sample("Vale");
    KitFileList files;
    KitMap_AddFiles(files, "maps/", map);
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    uint8_t fp[MAP_FINGERPRINT_SIZE];
    ASSERT_EQ(MapFingerprint_Compute("Vale", fp), 0);
    HeldParts held(map);
    // Both routes have to agree, or a map held in memory would not match the same map read from
    // the file system.
    EXPECT_EQ(std::vector<uint8_t>(fp, fp + 32), held.Fingerprint());
}
