/*
 * Checks Sha1_Digest and Base64_Encode against known answers, the digests being compared as
 * lowercase hex text made by Hex. The WebSocket case chains the two, handing a 20-byte digest to
 * the encoder. The Base64 table then covers padding, buffer room and the two punctuation
 * characters of the alphabet.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/sha1.h"

namespace {

std::string Hex(const uint8_t *d, size_t n)
{
    static const char *x = "0123456789abcdef";
    std::string s;
    // High nibble first: the byte 0xa9 becomes "a9".
    for (size_t i = 0; i < n; i++) s += x[d[i] >> 4], s += x[d[i] & 15];
    return s;
}

TEST(Sha1, KnownDigests)
{
    // The 56-byte row fills its block too far for the padding byte and the 8-byte length, so a
    // second block is needed.
    const struct {
        std::string input;
        const char *digest;
    } rows[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto &row : rows) {
        uint8_t d[20];
        Sha1_Digest(row.input.data(), row.input.size(), d);
        EXPECT_EQ(Hex(d, 20), row.digest) << row.input.size();
    }
}

// The handshake example of RFC 6455.
TEST(Sha1, WebSocketAcceptOfTheRfcExample)
{
    std::string text = std::string("dGhlIHNhbXBsZSBub25jZQ==") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    uint8_t d[20];
    Sha1_Digest(text.data(), text.size(), d);
    // 20 bytes make seven groups of four characters, 28, plus the terminator.
    char out[29];
    ASSERT_EQ(Base64_Encode(d, 20, out, sizeof out), 28u);
    EXPECT_STREQ(out, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(Base64, PaddingAndRoom)
{
    const struct {
        const char *in, *out;
    } rows[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    char out[16];
    for (auto row : rows) {
        ASSERT_EQ(Base64_Encode(row.in, strlen(row.in), out, sizeof out), strlen(row.out));
        EXPECT_STREQ(out, row.out);
    }
    EXPECT_EQ(Base64_Encode("foobar", 6, out, 8), 0u) << "no room for the terminator";
    // Split into six-bit groups these bytes are 62, 63, 62, 63.
    uint8_t high[3] = {0xFB, 0xFF, 0xBF};
    Base64_Encode(high, 3, out, sizeof out);
    EXPECT_STREQ(out, "+/+/");
}

}  // namespace
