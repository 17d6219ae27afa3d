// Stand-in until the performance probe is built: the totals and the clock
// only; the probe will set the detail switches and print the totals.
#include "core/perf_timers.h"

#include "platform/timer.h"

PerfPhaseTimers g_PerfPhaseTimers;

double PerfPhase_NowMs()
{
    return double(Timer_Counter()) * 1000.0 / double(Timer_Frequency());
}
