/*
 * Checks the path helpers by their results: the remembered game folder, a wildcard matcher that
 * ignores ASCII case and takes both kinds of slash as the same character, and a normaliser that
 * turns a path into lower case with forward slashes.
 */
#include "core/paths.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "core/mem.h"

namespace {

TEST(Paths, GameDirIsRemembered) {
    Paths_SetGameDir("/games/vr");
    EXPECT_STREQ(Paths_GetGameDir(), "/games/vr");
    Paths_SetGameDir(nullptr);
    EXPECT_STREQ(Paths_GetGameDir(), "");
    // Overlong text is cut, not refused: of 1500 characters, 1099 come back.
    std::string longText(1500, 'g');
    Paths_SetGameDir(longText.c_str());
    EXPECT_EQ(strlen(Paths_GetGameDir()), 1099u);
}

TEST(Wildcard, MatchTable) {
    struct Case {
        const char *pattern, *name;
        int want;
    } cases[] = {
        {"units/*.UVD", "UNITS/KNIGHT.uvd", 1}, {"*.uvd", "units/knight.uvd", 0}, {"a?c", "a/c", 0},
        {"a?c", "abc", 1},                      {"*", "", 1},                      {"", "x", 0},
        {"", "", 1},                            {"*.*", "a.b", 1},                 {"units\\*", "units/x", 1},
        {"units/*", "units\\x", 1},             {"*x", "abx", 1},                  {"*x", "abxy", 0},
        {"a*b*c", "aXXbYYc", 1},                {"a*b", "a/b", 0},                 {"**", "abc", 1},
        {"?", "", 0},                           {"anims/*.pxa", "anims/sub/a.pxa", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(Wildcard_Match(c.pattern, c.name), c.want) << c.pattern << " vs " << c.name;
    EXPECT_EQ(Wildcard_Match(nullptr, "x"), 0);
    EXPECT_EQ(Wildcard_Match("x", nullptr), 0);
    EXPECT_EQ(Wildcard_CharMatch('?', '\\'), 0);
    EXPECT_EQ(Wildcard_CharMatch('\\', '/'), 1);
    // 0xC4 and 0xE4 are the two cases of one letter in Latin-1. They must not match, because case
    // is ignored for ASCII letters alone.
    EXPECT_EQ(Wildcard_CharMatch('\xC4', '\xE4'), 0);
}

TEST(Paths, Normalize) {
    // The caller owns the result and releases it with Mem_Free; a null path gives null back.
    char *n = Paths_Normalize("Units\\KNIGHT.UVD");
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "units/knight.uvd");
    Mem_Free(n);
    EXPECT_EQ(Paths_Normalize(nullptr), nullptr);
}

}  // namespace
