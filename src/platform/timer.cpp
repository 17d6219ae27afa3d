/*
 * Turns the monotonic clock into a single nanosecond count and reads the calling thread's
 * involuntary context switches from getrusage where RUSAGE_THREAD exists.
 */
#include "platform/timer.h"

#include <sys/resource.h>

#include <ctime>

uint64_t Timer_Counter(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t Timer_Frequency(void) { return 1000000000ull; }

uint64_t Timer_ThreadPreemptions(void)
{
#ifdef RUSAGE_THREAD
    struct rusage usage;
    if (getrusage(RUSAGE_THREAD, &usage) == 0) return uint64_t(usage.ru_nivcsw);
#endif
    return 0;
}
