/*
 * Wraps the C library clock as 64-bit seconds and turns them into local text, reporting failure as
 * -1.
 */
#include "platform/wallclock.h"

#include <ctime>

int64_t Wallclock_Now(void) { return int64_t(std::time(nullptr)); }

int Wallclock_FormatLocal(int64_t seconds, const char *format, char *out, size_t size)
{
    if (!out || size == 0) return -1;
    out[0] = 0;
    const time_t t = time_t(seconds);
    struct tm parts {};
    if (!format || !localtime_r(&t, &parts)) return -1;
    // strftime returns 0 both for an overflow and for an empty result, so an empty format is let
    // through as success.
    if (std::strftime(out, size, format, &parts) == 0 && format[0]) {
        out[0] = 0;
        return -1;
    }
    return 0;
}

