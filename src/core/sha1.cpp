/*
 * Turns bytes into a SHA-1 digest or into base64 text; the two jobs share no state. Sha1_Digest
 * runs whole 64-byte blocks straight from the input through Block, which updates five running
 * words in place, then pads the remainder in a local buffer and runs that through Block too.
 */
#include "core/sha1.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Block(uint32_t h[5], const uint8_t *p)
{
    uint32_t w[80];
    for (int i = 0; i < 16; i++) w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 80; i++) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
        else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
        else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        else f = b ^ c ^ d, k = 0xCA62C1D6;
        uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

}  // namespace

void Sha1_Digest(const void *bytes, size_t length, uint8_t out[20])
{
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    size_t left = length;
    for (; left >= 64; left -= 64, p += 64) Block(h, p);
    uint8_t tail[128] = {};
    if (left) memcpy(tail, p, left);
    tail[left] = 0x80;
    // The 0x80 marker and the eight length bytes need nine bytes after the data, so 55 left over
    // still fit one block, while 56 need two.
    size_t tailSize = left < 56 ? 64 : 128;
    uint64_t bits = uint64_t(length) * 8;
    for (int i = 0; i < 8; i++) tail[tailSize - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t off = 0; off < tailSize; off += 64) Block(h, tail + off);
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 4; j++) out[4 * i + j] = uint8_t(h[i] >> (24 - 8 * j));
}

size_t Base64_Encode(const void *bytes, size_t length, char *out, size_t capacity)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8, and the
    // check adds one for the terminating zero.
    size_t need = (length + 2) / 3 * 4;
    if (!out || capacity < need + 1) return 0;
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    size_t o = 0;
    for (size_t i = 0; i < length; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16;
        if (i + 1 < length) v |= uint32_t(p[i + 1]) << 8;
        if (i + 2 < length) v |= p[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        // Absent bytes stay zero in v, so the single byte 0x4D gives "TQ==".
        out[o++] = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = i + 2 < length ? kAlphabet[v & 63] : '=';
    }
    out[o] = 0;
    return o;
}
