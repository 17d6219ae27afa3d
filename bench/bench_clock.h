// The calling thread's CPU time, for benchmarks on a shared machine: wall
// time counts whatever else the machine runs, CPU time only our own work.
#pragma once
#include <ctime>

inline double Bench_ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}
