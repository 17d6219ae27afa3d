/*
 * Keeps one shake: an impact sets its width and length, and each step gives a random offset that
 * weakens with the frames left. Step belongs once in each drawn frame, since every call during a
 * shake uses up a frame and two random numbers.
 */
#include "units/screen_shake.h"

namespace {

constexpr uint32_t SHAKE_SEED = 0x5eed1234u;

ScreenShakeState g_Shake = {0, 0, 0, SHAKE_SEED, 0};

int32_t NextOffset(int64_t strength)
{
    // Strength 10 gives offsets from -5 (r = 0) to 4 (r = 32767).
    g_Shake.generator = g_Shake.generator * 0x41c64e6du + 12345u;
    int64_t r = (g_Shake.generator >> 16) & 0x7fff;
    return int32_t(strength * r / 32768 - strength / 2);
}

}  // namespace

void ScreenShake_Reset()
{
    g_Shake.amplitude = g_Shake.duration = g_Shake.framesLeft = 0;
    g_Shake.generator = SHAKE_SEED;
}

void ScreenShake_SetDisabled(int flag) { g_Shake.disabled = flag != 0; }

int ScreenShake_IsDisabled() { return g_Shake.disabled; }

void ScreenShake_Add(int32_t amplitude, int32_t frames)
{
    if (g_Shake.disabled || amplitude <= 0 || frames <= 0) return;
    if (g_Shake.framesLeft > 0) {
        // A running shake grows only to the largest single impact in it:
        // adding them up made steady fire shake the view without limit.
        if (amplitude > g_Shake.amplitude) g_Shake.amplitude = amplitude;
        // Averages with the full length, not the frames left, and starts the fade again: 20 and 10
        // give 15 frames.
        g_Shake.duration = g_Shake.framesLeft = int32_t((int64_t(g_Shake.duration) + frames) / 2);
    } else {
        g_Shake.amplitude = amplitude;
        g_Shake.duration = g_Shake.framesLeft = frames;
    }
}

int32_t ScreenShake_Step(int32_t *dx, int32_t *dy)
{
    int32_t x = 0, y = 0;
    if (g_Shake.framesLeft > 0 && g_Shake.duration > 0) {
        // Full on the first frame; amplitude 10 with 5 of 20 frames left gives 2.
        int64_t strength = int64_t(g_Shake.amplitude) * g_Shake.framesLeft / g_Shake.duration;
        x = NextOffset(strength);
        y = NextOffset(strength);
        --g_Shake.framesLeft;
    }
    if (dx) *dx = x;
    if (dy) *dy = y;
    return y;
}

const ScreenShakeState *ScreenShake_Get() { return &g_Shake; }
