/*
 * Feeds JSON text to the registry's reader and checks what it keeps. Entry, Doc and Parse build a
 * document and read it into an index; the result is the number of entries kept, or -1 when the
 * whole document is refused. Broken JSON or a wrong registry number costs the whole list, while a
 * bad value costs the entry that holds it. The last test checks downloaded bytes against an entry.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/sha256.h"
#include "net/modregistry.h"

namespace {

// 64 digits for 32 bytes, with small letters in the first half and capitals in the second, so the
// reader has to take both.
const char *kSha = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

// A one-click entry with every field good, then the given members added
// (a later key replaces an earlier one's value as the reader meets it).
std::string Entry(const std::string &more = "", const std::string &id = "fine-pack")
{
    // more has to begin with a comma, since it goes in right after the last member.
    return "{\"id\":\"" + id +
           "\",\"name\":\"Fine Pack\",\"version\":\"1.0\",\"author\":\"Ann\",\"page\":\"https://example.org/fine\","
           "\"modset\":\"fine-pack\",\"url\":\"https://example.org/fine.zip\",\"size\":1234,\"sha256\":\"" +
           std::string(kSha) + "\",\"fingerprint\":\"00000000c0ffee01\"" + more + "}";
}

int Parse(const std::string &text, ModRegistryIndex *index)
{
    return ModRegistry_ParseIndex(text.data(), text.size(), index);
}

std::string Doc(const std::string &mods) { return "{\"registry\":1,\"mods\":[" + mods + "]}"; }

}  // namespace

TEST(ModsRegistry, Documents)
{
    std::string deep = "0";
    // Nested arrays are valid JSON, and x is a member that would be skipped, so depth alone gets
    // this document refused.
    for (int i = 0; i < 20; ++i) deep = "[" + deep + "]";
    struct Case {
        const char *what;
        // The C++ escapes are resolved first: \n puts a real line feed inside a JSON string, which
        // JSON forbids, while \\q reaches the reader as a backslash and a q.
        std::string text;
        int want;
    } cases[] = {
        {"empty list", "{\"registry\":1,\"mods\":[]}", 0},
        {"one entry", Doc(Entry()), 1},
        {"no mods", "{\"registry\":1}", -1},
        {"registry 2", "{\"registry\":2,\"mods\":[]}", -1},
        {"registry 1.0", "{\"registry\":1.0,\"mods\":[]}", -1},
        {"empty object", "{}", -1},
        {"other members skipped", "{\"x\":{\"a\":[1,2.5e3,{\"b\":null}],\"c\":true},\"registry\":1,\"mods\":[]}", 0},
        {"20 levels", "{\"x\":" + deep + ",\"registry\":1,\"mods\":[]}", -1},
        {"trailing text", "{\"registry\":1,\"mods\":[]} x", -1},
        {"raw line feed", Doc(Entry(",\"author\":\"a\nb\"")), -1},
        {"undefined escape", Doc(Entry(",\"author\":\"a\\qb\"")), -1},
        {"NUL escape", Doc(Entry(",\"author\":\"a\\u0000b\"")), -1},
        {"lone low surrogate", Doc(Entry(",\"author\":\"\\udc00\"")), -1},
        {"high surrogate alone", Doc(Entry(",\"author\":\"\\ud800x\"")), -1},
        {"unclosed string", "{\"registry\":1,\"mods\":[{\"id\":\"ab", -1},
        {"size as text refuses the entry only", Doc(Entry(",\"size\":\"12\"")), 0},
        {"size 10.5 refuses the entry only", Doc(Entry(",\"size\":10.5")), 0},
    };
    for (const Case &c : cases) {
        ModRegistryIndex index;
        EXPECT_EQ(Parse(c.text, &index), c.want) << c.what;
    }
}

TEST(ModsRegistry, Entries)
{
    struct Case {
        const char *what;
        std::string entry;
        // A refused entry leaves a readable document, so the count is 0 and not -1. 67108865 is
        // one byte over 64 MiB. The tab in the name arrives as a valid JSON escape, so it costs
        // the entry alone, unlike the raw line feed in Documents.
        bool kept;
    } cases[] = {
        {"good", Entry(), true},
        {"capital in id", Entry("", "Fine"), false},
        {"leading dash", Entry("", "-fine"), false},
        {"trailing dash", Entry("", "fine-"), true},
        {"both url and manual", Entry(",\"manual\":\"Unpack it.\""), false},
        {"manual only",
         "{\"id\":\"m\",\"name\":\"M\",\"version\":\"1\",\"author\":\"A\",\"page\":\"https://x\",\"manual\":\"Unpack.\"}",
         true},
        {"http page", Entry(",\"page\":\"http://example.org\""), false},
        {"page with a blank", Entry(",\"page\":\"https://a b\""), false},
        {"page with no host", Entry(",\"page\":\"https:///x\""), false},
        {"no size", Entry(",\"size\":0"), false},
        {"over 64 MiB", Entry(",\"size\":67108865"), false},
        {"short sha", Entry(",\"sha256\":\"0011\""), false},
        {"zero fingerprint", Entry(",\"fingerprint\":\"0000000000000000\""), false},
        {"bad modset", Entry(",\"modset\":\"Fine\""), false},
        {"name too long", Entry(",\"name\":\"" + std::string(32, 'n') + "\""), false},
        {"control in name", Entry(",\"name\":\"a\\tb\""), false},
    };
    for (const Case &c : cases) {
        ModRegistryIndex index;
        EXPECT_EQ(Parse(Doc(c.entry), &index), c.kept ? 1 : 0) << c.what;
    }
    ModRegistryIndex index;
    ASSERT_EQ(Parse(Doc(Entry() + "," + Entry()), &index), 1);  // an id listed twice
    // e refers into index, so the checks on it have to come before index is filled again below.
    const ModRegistryEntry &e = index.entries[0];
    EXPECT_EQ(e.size, 1234u);
    EXPECT_EQ(e.fingerprint, 0xc0ffee01u);
    EXPECT_EQ(e.sha256[0], 0x00);
    EXPECT_EQ(e.sha256[31], 0xff);
    EXPECT_TRUE(ModRegistry_IsOneClick(&e));
    EXPECT_EQ(ModRegistry_FindById(&index, "fine-pack"), &e);
    EXPECT_EQ(ModRegistry_FindById(&index, "Fine-Pack"), nullptr);
    // A fingerprint finds the entry without name or version. With 0 those two decide: the name in
    // any letter case, the version as written.
    EXPECT_EQ(ModRegistry_FindForGame(&index, "", "", 0xc0ffee01u), &e);
    EXPECT_EQ(ModRegistry_FindForGame(&index, "FINE PACK", "1.0", 0), &e);
    EXPECT_EQ(ModRegistry_FindForGame(&index, "Fine Pack", "2.0", 0), nullptr);

    std::string many;
    // 33 different ids, m0 to m32, for 32 places: the surplus is dropped and the document still
    // counts, with m31 as the last one kept.
    for (int i = 0; i < 33; ++i) many += (i ? "," : "") + Entry("", "m" + std::to_string(i));
    ASSERT_EQ(Parse(Doc(many), &index), 32);
    EXPECT_STREQ(index.entries[31].id, "m31");
}

TEST(ModsRegistry, UnicodeEscapesBecomeUtf8)
{
    ModRegistryIndex index;
    // The pair d83d de00 is one code point: 0x10000 + (0x3d << 10) + 0x200 = 0x1F600, which takes
    // four bytes in UTF-8.
    ASSERT_EQ(Parse(Doc(Entry(",\"author\":\"Ren\\u00E9 \\ud83d\\ude00\"")), &index), 1);
    EXPECT_STREQ(index.entries[0].author, "Ren\xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(ModsRegistry, DownloadChecks)
{
    ModRegistryEntry e{};
    std::snprintf(e.name, sizeof e.name, "Fine Pack");
    std::snprintf(e.version, sizeof e.version, "1.0");
    std::string bytes = "the mod's zip bytes";
    e.size = bytes.size();
    // The calls below pass the fingerprint of the game to be joined; 0 leaves that comparison out.
    e.fingerprint = 7;
    Sha256_Digest(bytes.data(), bytes.size(), e.sha256);
    char out[300];
    EXPECT_EQ(ModRegistry_CheckDownload(&e, bytes.data(), bytes.size(), 0, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    // A missing byte breaks the checksum too, yet the message is about size, so size is compared
    // first.
    EXPECT_EQ(ModRegistry_CheckDownload(&e, bytes.data(), bytes.size() - 1, 0, out, sizeof out), -1);
    EXPECT_STREQ(out, "The download of Fine Pack 1.0 is 18 bytes and the registry says 19. It was not installed.");
    std::string changed = bytes;
    // The length is unchanged and 7 is the right fingerprint, so the checksum is what refuses
    // this.
    changed[3] ^= 1;
    EXPECT_EQ(ModRegistry_CheckDownload(&e, changed.data(), changed.size(), 7, out, sizeof out), -1);
    // Named as the checksum it is: "fingerprint" is another field of the entry.
    EXPECT_STREQ(out, "The download of Fine Pack 1.0 does not match the registry's SHA-256 checksum, so it was "
                      "changed or damaged on the way. It was not installed.");
    EXPECT_EQ(ModRegistry_CheckDownload(&e, bytes.data(), bytes.size(), 8, out, sizeof out), -1);
    EXPECT_STREQ(out, "The registry's Fine Pack 1.0 plays other data than that game, so it would not let you join.");
    EXPECT_EQ(ModRegistry_CheckDownload(nullptr, bytes.data(), bytes.size(), 0, out, sizeof out), -1);
}
