// The battle view's shake after heavy impacts and map-script requests.
// Presentation only: it moves the drawn picture for a number of drawn frames
// and never touches the simulation or its random generator. Main thread only.
#pragma once
#include <cstdint>

struct ScreenShakeState {
    int32_t amplitude;   // full width of the shake in pixels
    int32_t duration;    // length in drawn frames
    int32_t framesLeft;  // the shake runs while this is above 0
    uint32_t generator;  // its own random generator; 0x5eed1234 after a reset
    uint8_t disabled;    // the "NoShake" option
};

// Stops any shake and restarts the generator; the disabled flag stays.
void ScreenShake_Reset();
void ScreenShake_SetDisabled(int flag);
// For tests.
int ScreenShake_IsDisabled();
// Starts a shake, or strengthens the running one (up to the larger of the
// two amplitudes) over the averaged length. Nothing while disabled or for a
// value that is not positive.
void ScreenShake_Add(int32_t amplitude, int32_t frames);
// A shake from an impact at a world point (magnitude, seconds).
void ScreenShake_AddAt(int x, int z, int magnitude, float seconds);
// The offset for the frame about to be drawn, fading linearly; either out
// place may be NULL. Returns dy.
int32_t ScreenShake_Step(int32_t *dx, int32_t *dy);
// The state, for tests and the in-game screen's reports.
const ScreenShakeState *ScreenShake_Get();
