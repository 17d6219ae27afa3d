// The monotonic high-resolution counter.
#pragma once
#include <cstdint>

uint64_t Timer_Counter(void);     // nanoseconds since an arbitrary origin
uint64_t Timer_Frequency(void);   // counter ticks per second
// Times the calling thread was taken off its core against its will so far
// (0 where the system does not say): benchmarks on a shared machine tell
// their own slow spans from the scheduler's with it.
uint64_t Timer_ThreadPreemptions(void);
