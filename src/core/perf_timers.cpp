/*
 * Holds the phase totals and turns timer counts into milliseconds.
 */
#include "core/perf_timers.h"

#include "platform/timer.h"

PerfPhaseTimers g_PerfPhaseTimers;

double PerfPhase_NowMs()
{
    return double(Timer_Counter()) * 1000.0 / double(Timer_Frequency());
}
