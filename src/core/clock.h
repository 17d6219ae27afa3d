// Measurement time and the fixed-step simulation clock (ticks of 1/60 s).
#pragma once
#include <cstdint>

struct SimClock {
    uint64_t frequency;     // counter ticks per second
    uint64_t lastCounter;   // counter at the last advance
    double lastDelta;       // last frame's step in seconds, clamped to [0, 0.1]
    double accumulator;     // simulation seconds owed
    double tickLength;      // 1/60 s
    double speed;           // multiplier of real time, never negative
    int32_t baseCatchUp;    // 4 ticks
    int32_t catchUpLimit;   // most ticks the accumulator may hold
};

// Milliseconds since an arbitrary origin; for measurements only, never the simulation.
double Time_NowMs(void);

void SimClock_Init(SimClock *clock);
void SimClock_SetSpeed(SimClock *clock, double speed);
void SimClock_Advance(SimClock *clock);
// The same step as SimClock_Advance with the counter value given (tests feed it).
void SimClock_AdvanceAt(SimClock *clock, uint64_t counterNow);
int SimClock_TakeTick(SimClock *clock);
double SimClock_LastDelta(const SimClock *clock);
