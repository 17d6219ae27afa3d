/*
 * Steps one shared 32-bit state and reduces it to a bound; seeding, saving and restoring all act
 * on that same word.
 */
#include "core/rng.h"

uint32_t g_SimRandom;

namespace {
constexpr uint32_t kModulus = 2147483647u;  // 2^31 - 1
RngDrawObserver g_Observer = nullptr;
}

void Rng_Seed(uint32_t seed) {
    uint32_t state = (seed ^ 0x66E29572u) | 1u;
    // A state that is a multiple of the modulus would repeat one number forever.
    if (state % kModulus == 0) state = 1;
    g_SimRandom = state;
}

int Rng_Below(int n) {
    if (n < 2) return 0;
    uint32_t s = g_SimRandom;
    uint32_t q = s / 127773u;
    // This equals 16807 * (s mod 127773) - 2836 * q, which fits in 32 signed bits, so the unsigned
    // wrapping loses nothing. Zero or less gets the modulus added.
    int32_t t = int32_t(s * 16807u - q * kModulus);
    if (t < 1) t = int32_t(int64_t(t) + kModulus);
    g_SimRandom = uint32_t(t);
    const int value = int(uint32_t(t) % uint32_t(n));
    if (g_Observer) g_Observer(n, value);
    return value;
}

int Rng_BelowCallback(void *context, int n) {
    (void)context;
    return Rng_Below(n);
}

uint32_t Rng_GetState(void) { return g_SimRandom; }

void Rng_SetDrawObserver(RngDrawObserver fn) { g_Observer = fn; }

void Rng_SetState(uint32_t state) { g_SimRandom = state; }
