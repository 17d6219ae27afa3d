/*
 * Turns a running timer counter into fixed simulation steps. Each advance adds the clamped,
 * speed-scaled time since the last one to an accumulator, and the caller then takes ticks out of
 * it one at a time until none is owed. Initialisation must come first, since it sets the counter
 * value that the first advance measures from.
 */
#include "core/clock.h"

#include <cmath>

#include "platform/timer.h"

double Time_NowMs(void) { return double(Timer_Counter()) * 1000.0 / double(Timer_Frequency()); }

void SimClock_Init(SimClock *clock) {
    if (!clock) return;
    clock->frequency = Timer_Frequency();
    clock->tickLength = 1.0 / 60.0;
    clock->speed = 1.0;
    clock->baseCatchUp = 4;
    clock->catchUpLimit = 4;
    clock->accumulator = 0.0;
    clock->lastDelta = 0.0;
    clock->lastCounter = Timer_Counter();
}

void SimClock_SetSpeed(SimClock *clock, double speed) {
    if (!clock) return;
    if (!(speed > 0.0)) speed = 0.0;  // also NaN
    clock->speed = speed;
    // Speed 2.5 allows ceil(10.0) = 10 owed ticks; speed 0.5 wants 2 but keeps the base of 4.
    double want = std::ceil(double(clock->baseCatchUp) * speed);
    int limit = want >= 2147483647.0 ? 2147483647 : int(want);
    clock->catchUpLimit = limit > clock->baseCatchUp ? limit : clock->baseCatchUp;
}

void SimClock_AdvanceAt(SimClock *clock, uint64_t counterNow) {
    if (!clock) return;
    uint64_t diff = counterNow - clock->lastCounter;
    double dt = clock->frequency ? double(diff) / double(clock->frequency) : 0.0;
    clock->lastCounter = counterNow;
    if (!(dt > 0.0)) dt = 0.0;
    if (dt > 0.1) dt = 0.1;
    clock->lastDelta = dt;
    clock->accumulator = clock->accumulator + dt * clock->speed;
    // Time beyond the cap is dropped: at speed 1, a step of 0.1 s is worth 6 ticks but only 4
    // stay.
    double cap = double(clock->catchUpLimit) * clock->tickLength;
    if (clock->accumulator > cap) clock->accumulator = cap;
}

void SimClock_Advance(SimClock *clock) {
    if (!clock) return;
    SimClock_AdvanceAt(clock, Timer_Counter());
}

int SimClock_TakeTick(SimClock *clock) {
    if (!clock || !(clock->accumulator >= clock->tickLength)) return 0;
    clock->accumulator -= clock->tickLength;
    return 1;
}

double SimClock_LastDelta(const SimClock *clock) { return clock ? clock->lastDelta : 0.0; }
