// SHA-256 (FIPS 180-4): save integrity hashes, data and map fingerprints,
// downloaded mod checks.
#pragma once
#include <cstddef>
#include <cstdint>

struct Sha256Context {
    uint32_t state[8];
    uint64_t bitLength;
    uint8_t buffer[64];
    uint32_t bufferLength;
};

void Sha256_Init(Sha256Context *ctx);
void Sha256_Update(Sha256Context *ctx, const void *bytes, size_t length);
void Sha256_Final(Sha256Context *ctx, uint8_t out[32]);
void Sha256_Digest(const void *bytes, size_t length, uint8_t out[32]);
void Sha256_ToHex(const uint8_t digest[32], char out[65]);
void Sha256_Transform(Sha256Context *ctx, const uint8_t block[64]);
