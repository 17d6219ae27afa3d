// The calendar clock, for names and dates people read (never for the
// simulation, which counts ticks).
#pragma once
#include <cstddef>
#include <cstdint>

// Seconds since 1970, UTC.
int64_t Wallclock_Now(void);
// strftime of the time in the local time zone; 0, or -1 with out emptied
// when the time cannot be converted or does not fit.
int Wallclock_FormatLocal(int64_t seconds, const char *format, char *out, size_t size);
