#include "core/text.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(Text, FormatCutsAndTerminates) {
    char buf[8];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(Text_Format(buf, sizeof buf, "%s-%d", "abcdef", 42), 9);
    EXPECT_STREQ(buf, "abcdef-");
    EXPECT_EQ(Text_Format(nullptr, 10, "x"), -1);
    buf[0] = 'q';
    EXPECT_EQ(Text_Format(buf, 0, "x"), -1);
    EXPECT_EQ(buf[0], 'q');
    Text_Format(buf, 1, "abc");
    EXPECT_STREQ(buf, "");
}

TEST(Text, CopyAndClear) {
    char buf[4];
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
    EXPECT_FALSE(Text_EqualNoCase("\xC4", "\xE4"));  // not folded outside A-Z
    EXPECT_FALSE(Text_EqualNoCase("[", "{"));
    EXPECT_FALSE(Text_EqualNoCase(nullptr, "a"));
    EXPECT_LT(Text_CompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(Text_CompareNoCase("b", "A"), 0);
    EXPECT_EQ(Text_CompareNoCaseN("UNITSX", "unitsy", 5), 0);
    EXPECT_TRUE(Text_EndsWithNoCase("MAP.QAR", ".qar"));
    EXPECT_FALSE(Text_EndsWithNoCase("ar", ".qar"));
}

}  // namespace

TEST(Text, SafeDataNames) {
    for (const char *good : {"", "armsword", "a.b", "...", "..x", "Name With Spaces"}) EXPECT_TRUE(Text_IsSafeDataName(good)) << good;
    for (const char *bad : {"..", "a/b", "a\\b", "c:x", "x*", "?", "../up"}) EXPECT_FALSE(Text_IsSafeDataName(bad)) << bad;
    EXPECT_FALSE(Text_IsSafeDataName(nullptr));
}
