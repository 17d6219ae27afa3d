/*
 * Checks the SHA-256 code against known digests, both in one call and as an Init, Update, Final
 * sequence on a context. The local Hex joins Sha256_Digest and Sha256_ToHex, so the vectors test
 * both at once. The last test passes null pointers to the functions and expects them to be
 * ignored.
 */
#include "core/sha256.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string Hex(const void *bytes, size_t length) {
    uint8_t d[32];
    char hex[65];
    Sha256_Digest(bytes, length, d);
    Sha256_ToHex(d, hex);
    return hex;
}

TEST(Sha256, StandardVectors) {
    EXPECT_EQ(Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const char *m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Hex(m448, strlen(m448)), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    const char *m896 =
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
    EXPECT_EQ(Hex(m896, strlen(m896)), "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    std::string million(1000000, 'a');
    EXPECT_EQ(Hex(million.data(), million.size()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PiecesGiveTheSameDigest) {
    std::string text;
    // The letters run a, h, o, v, c and repeat after 26, which does not divide 64, so neighbouring
    // blocks differ and a swapped or repeated block changes the digest.
    for (int i = 0; i < 1000; ++i) text += char('a' + (i * 7) % 26);
    uint8_t whole[32];
    Sha256_Digest(text.data(), text.size(), whole);
    // 64 fills a block exactly, while 63 and 65 move the cut through the blocks. The last piece is
    // shorter: 40 bytes for pieces of 64.
    for (size_t piece : {1, 63, 64, 65}) {
        Sha256Context ctx;
        Sha256_Init(&ctx);
        for (size_t at = 0; at < text.size(); at += piece)
            Sha256_Update(&ctx, text.data() + at, std::min(piece, text.size() - at));
        uint8_t d[32];
        Sha256_Final(&ctx, d);
        EXPECT_EQ(memcmp(d, whole, 32), 0) << "pieces of " << piece;
    }
}

TEST(Sha256, MissingArguments) {
    // A null pointer hashes as empty input, whatever length is given.
    EXPECT_EQ(Hex(nullptr, 5), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256Context ctx;
    Sha256_Init(&ctx);
    Sha256_Update(&ctx, nullptr, 10);  // ignored
    Sha256_Update(nullptr, "abc", 3);
    Sha256_Update(&ctx, "abc", 3);
    uint8_t d[32];
    char hex[65];
    Sha256_Final(&ctx, d);
    Sha256_ToHex(d, hex);
    EXPECT_STREQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These calls have no result to compare; they must simply return.
    Sha256_Init(nullptr);
    Sha256_Final(nullptr, d);
    Sha256_Final(&ctx, nullptr);
    Sha256_ToHex(nullptr, hex);
    Sha256_ToHex(d, nullptr);
}

}  // namespace
