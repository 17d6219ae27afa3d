// The running phase totals the simulation adds its clock time to, and the
// performance probe's two detail switches. Only the probe reads the totals;
// they never feed a decision of the simulation.
#pragma once
#include <cstdint>

// Running totals in milliseconds (plans and walkCalls are counts), never
// reset; the probe reads them as differences.
struct PerfPhaseTimers {
    double ai, eng, eco, fog;
    double cmb, prj, qsb, misc;
    double path, plans;
    double upkeep, acquire, decide, act, tail;
    double walkCalls, wplan, wroute, waim, wstep;
    double maps, threat, plan, wave, brk, builders, fighters;
    int32_t detail_units;
    int32_t detail_ai;
};

extern PerfPhaseTimers g_PerfPhaseTimers;

// A monotonic clock in milliseconds for the totals above.
double PerfPhase_NowMs();

// Adds the time since the last lap (or since it was made) to a total.
struct PerfPhaseLap {
    double mark = PerfPhase_NowMs();
    void Into(double &total)
    {
        const double now = PerfPhase_NowMs();
        total += now - mark;
        mark = now;
    }
};
