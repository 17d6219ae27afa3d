/*
 * Hashes a message with SHA-256, either in pieces or in one call. Sha256_Init must come first;
 * Sha256_Update then gathers input in the context's 64-byte buffer and passes each full block to
 * Sha256_Transform, which mixes it into the eight state words. Sha256_Final pads what remains and
 * writes the state out big-endian. Sha256_Digest runs the whole sequence on a local context.
 */
#include "core/sha256.h"

#include <cstring>

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

void Sha256_Init(Sha256Context *ctx) {
    if (!ctx) return;
    static constexpr uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(ctx->state, kInit, sizeof kInit);
    ctx->bitLength = 0;
    ctx->bufferLength = 0;
    memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void Sha256_Transform(Sha256Context *ctx, const uint8_t block[64]) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[i * 4]) << 24 | uint32_t(block[i * 4 + 1]) << 16 | uint32_t(block[i * 4 + 2]) << 8 |
               uint32_t(block[i * 4 + 3]);
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
    uint32_t e = ctx->state[4], f = ctx->state[5], g = ctx->state[6], h = ctx->state[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        uint32_t t1 = h + s1 + ch + kRound[i] + w[i];
        uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
        uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + maj;
        // The shift runs from h down so that each word takes its neighbour's old value; e must
        // read d before d is replaced.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
    ctx->state[4] += e;
    ctx->state[5] += f;
    ctx->state[6] += g;
    ctx->state[7] += h;
}

void Sha256_Update(Sha256Context *ctx, const void *bytes, size_t length) {
    if (!ctx || (!bytes && length)) return;
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    // Counts message bits only, since Sha256_Final writes its padding directly into the buffer.
    ctx->bitLength += uint64_t(length) * 8;
    while (length > 0) {
        // Tops up a partly filled buffer first: with 60 bytes held and 10 arriving, 4 complete the
        // block and 6 start the next.
        size_t take = 64 - ctx->bufferLength;
        if (take > length) take = length;
        memcpy(ctx->buffer + ctx->bufferLength, p, take);
        ctx->bufferLength += uint32_t(take);
        p += take;
        length -= take;
        // A full block is consumed at once, so bufferLength is below 64 between calls and
        // Sha256_Final has room for its marker.
        if (ctx->bufferLength == 64) {
            Sha256_Transform(ctx, ctx->buffer);
            ctx->bufferLength = 0;
        }
    }
}

void Sha256_Final(Sha256Context *ctx, uint8_t out[32]) {
    if (!ctx || !out) return;
    uint64_t bits = ctx->bitLength;
    uint32_t n = ctx->bufferLength;
    ctx->buffer[n++] = 0x80;
    // The length needs bytes 56 to 63. With 55 bytes held, n is now 56 and it fits; with 56 held,
    // n is 57, so this block is zero-filled and processed, and the length goes into another.
    if (n > 56) {
        memset(ctx->buffer + n, 0, 64 - n);
        Sha256_Transform(ctx, ctx->buffer);
        n = 0;
    }
    memset(ctx->buffer + n, 0, 56 - n);
    for (int i = 0; i < 8; ++i) ctx->buffer[56 + i] = uint8_t(bits >> (56 - 8 * i));
    Sha256_Transform(ctx, ctx->buffer);
    // The state words and bitLength keep their final values, so a new message needs Sha256_Init
    // first.
    ctx->bufferLength = 0;
    for (int i = 0; i < 8; ++i) {
        out[i * 4] = uint8_t(ctx->state[i] >> 24);
        out[i * 4 + 1] = uint8_t(ctx->state[i] >> 16);
        out[i * 4 + 2] = uint8_t(ctx->state[i] >> 8);
        out[i * 4 + 3] = uint8_t(ctx->state[i]);
    }
}

void Sha256_Digest(const void *bytes, size_t length, uint8_t out[32]) {
    if (!out) return;
    Sha256Context ctx;
    Sha256_Init(&ctx);
    // NULL bytes give the digest of the empty message, whatever the length.
    if (bytes) Sha256_Update(&ctx, bytes, length);
    Sha256_Final(&ctx, out);
}

void Sha256_ToHex(const uint8_t digest[32], char out[65]) {
    if (!digest || !out) return;
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        // High four bits first, so 0xA5 becomes "a5".
        out[i * 2] = kHex[digest[i] >> 4];
        out[i * 2 + 1] = kHex[digest[i] & 15];
    }
    out[64] = 0;
}
