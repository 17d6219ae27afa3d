// Yard bytes from yardmap texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "world/occupancy.h"

TEST(YardMap, ParseTable)
{
    struct Case {
        const char *text;
        int mobile, w, h;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"oc", 0, 2, 2, {0x2F, 0x2D, 0x2D, 0x2D}},
        {"o c ", 0, 2, 2, {0x2F, 0x2D, 0x2F, 0x2F}},
        {". y Y o w f S O c C", 0, 5, 2, {0x00, 0x29, 0x31, 0x2F, 0x37, 0x6F, 0x8F, 0x2B, 0x2D, 0x35}},
        {"", 0, 1, 3, {0x2F, 0x2F, 0x2F}},
        {nullptr, 0, 2, 1, {0x2F, 0x2F}},
        {"ocOC", 1, 2, 1, {0x29, 0x29}},
        {"OOOOOO", 0, 2, 2, {0x2B, 0x2B, 0x2B, 0x2B}},
        {"xyz!", 0, 3, 1, {0x29, 0x2F, 0x2F}},
    };
    // Spaces between codes and unknown characters take no cell, and surplus text is ignored.
    // Leftover cells repeat the last character's byte, so "oc" on 2 x 2 gives o, c, c, c; after an
    // empty text, a final space or an unknown character they get 0x2F. In the mobile row the text
    // has no effect.
    for (const Case &c : cases) {
        uint8_t *bytes = YardMap_Parse(c.text, c.mobile, c.w, c.h);
        ASSERT_NE(bytes, nullptr) << (c.text ? c.text : "(null)");
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.w * c.h), c.bytes) << (c.text ? c.text : "(null)");
        // The caller owns the returned array.
        Mem_Free(bytes);
    }
    EXPECT_EQ(YardMap_Parse("o", 0, 0, 4), nullptr);
    EXPECT_EQ(YardMap_Parse("o", 0, 3, -1), nullptr);
}
