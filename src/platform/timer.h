// The monotonic high-resolution counter.
#pragma once
#include <cstdint>

uint64_t Timer_Counter(void);     // nanoseconds since an arbitrary origin
uint64_t Timer_Frequency(void);   // counter ticks per second
