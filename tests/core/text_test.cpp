/*
 * Pins down the edge behaviour of the text helpers: cutting to the buffer, null arguments,
 * ASCII-only case folding, the names allowed for data files, and UTF-8 checking. Each test calls
 * the functions directly with literals, and they share no state.
 */
#include "core/text.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(Text, FormatCutsAndTerminates) {
    char buf[8];
    memset(buf, 'x', sizeof buf);
    // The result is the length of the uncut text, "abcdef-42", so 9 against a buffer of 8 tells
    // the caller it was cut to 7 characters.
    EXPECT_EQ(Text_Format(buf, sizeof buf, "%s-%d", "abcdef", 42), 9);
    EXPECT_STREQ(buf, "abcdef-");
    EXPECT_EQ(Text_Format(nullptr, 10, "x"), -1);
    // With a size of 0 not even a terminator may be written, so the marker has to survive.
    buf[0] = 'q';
    EXPECT_EQ(Text_Format(buf, 0, "x"), -1);
    EXPECT_EQ(buf[0], 'q');
    Text_Format(buf, 1, "abc");
    EXPECT_STREQ(buf, "");
}

TEST(Text, CopyAndClear) {
    char buf[4];
    // Unlike Text_Format, this returns what was stored, not the length of the source.
    EXPECT_EQ(Text_Copy(buf, sizeof buf, "abcdef"), 3u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(Text_Copy(buf, sizeof buf, nullptr), 0u);
    EXPECT_STREQ(buf, "");
    Text_Copy(buf, sizeof buf, "zz");
    Text_Clear(buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    Text_Clear(nullptr, 5);
}

TEST(Text, NoCaseFoldsOnlyAsciiLetters) {
    EXPECT_TRUE(Text_EqualNoCase("SoundVolume", "SOUNDvolume"));
    EXPECT_FALSE(Text_EqualNoCase("a", "ab"));
    EXPECT_FALSE(Text_EqualNoCase("AB", "a"));
    EXPECT_TRUE(Text_EqualNoCase("", ""));
    EXPECT_TRUE(Text_EqualNoCase("walk", "walk"));
    EXPECT_FALSE(Text_EqualNoCase("\xC4", "\xE4"));  // not folded outside A-Z
    // These two differ by 0x20, as an upper and lower case letter do, and '[' comes right after
    // 'Z', so a range one too wide would match them.
    EXPECT_FALSE(Text_EqualNoCase("[", "{"));
    EXPECT_FALSE(Text_EqualNoCase(nullptr, "a"));
    // Compared without folding, 'a' is greater than 'A' and the sign would be wrong.
    EXPECT_LT(Text_CompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(Text_CompareNoCase("b", "A"), 0);
    EXPECT_EQ(Text_CompareNoCaseN("UNITSX", "unitsy", 5), 0);
    EXPECT_TRUE(Text_EndsWithNoCase("MAP.QAR", ".qar"));
    // The text is shorter than the suffix, so stepping back from its end would start before it.
    EXPECT_FALSE(Text_EndsWithNoCase("ar", ".qar"));
}

}  // namespace

TEST(Text, SafeDataNames) {
    // Dots are refused only when the whole name is "..": "..." and "..x" pass.
    for (const char *good : {"", "armsword", "a.b", "...", "..x", "Name With Spaces"}) EXPECT_TRUE(Text_IsSafeDataName(good)) << good;
    for (const char *bad : {"..", "a/b", "a\\b", "c:x", "x*", "?", "../up"}) EXPECT_FALSE(Text_IsSafeDataName(bad)) << bad;
    EXPECT_FALSE(Text_IsSafeDataName(nullptr));
}

// Well-formed UTF-8 and each way a sequence can be malformed.
TEST(Text, Utf8Validity) {
    const struct {
        const char *bytes;
        bool valid;
    } rows[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9t\xC3\xA9", true},           // U+00E9
        {"\xE2\x82\xAC", true},                // U+20AC
        {"\xF0\x9F\x98\x80", true},            // U+1F600
        {"\xF4\x8F\xBF\xBF", true},            // U+10FFFF
        {"\xC0\xAF", false},                   // overlong '/'
        {"\xE0\x80\xAF", false},               // overlong
        {"\xF0\x80\x80\xAF", false},           // overlong
        {"\xED\xA0\x80", false},               // a surrogate
        {"\xF4\x90\x80\x80", false},           // past U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},                       // a lone continuation
        {"\xC3", false},                       // cut short
        {"\xE2\x82", false},
        {"\xC3\x28", false},                   // no continuation
        {"\xFF", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.bytes);
        // No row holds a zero byte, so strlen gives the full length, also for the malformed ones.
        EXPECT_EQ(Text_IsUtf8(reinterpret_cast<const uint8_t *>(row.bytes), strlen(row.bytes)), row.valid);
    }
}
