// What the engine code and the interpreter share, and nothing else uses.
#pragma once
#include "units/qsb_vm.h"

// Every run of an engine (tick, ready run, thread run, synchronous call)
// brackets itself with these, so that a deletion from inside a host callback
// waits for the outermost run. LeaveRun answers true when it released the
// engine: the caller must not touch it again.
void QsbVm_EnterRun(QsbEngine *engine);
bool QsbVm_LeaveRun(QsbEngine *engine);
QsbExplodeFn QsbVm_ExplodeFn();

// Whether the engine may print one more fault line: QSB_FAULT_LINES while it
// is bound, then one line saying that the rest go unprinted.
bool QsbVm_CountFaultLine(QsbEngine *engine);

// Fault lines print at most once per thread run, so a looping broken script
// cannot flood standard error, and within the engine's count.
inline bool QsbVm_MayLogFault(QsbEngine *engine)
{
    if (engine->guard.depth > 0) {
        if (engine->guard.faultLogged) return false;
        engine->guard.faultLogged = 1;
    }
    return QsbVm_CountFaultLine(engine);
}

// Writes the ticks counted in lazyTicks into the sleeping threads (those the
// tick visits: active, with their slot bit) and ends the quiet: called
// before anything starts, stops or runs a thread.
void QsbVm_WriteLazyTicks(QsbEngine *engine);
inline void QsbVm_Settle(QsbEngine *engine)
{
    engine->quietTicks = 0;
    if (engine->lazyTicks) QsbVm_WriteLazyTicks(engine);
}

// Starts a new budget when the clock moved on since the engine's last run;
// a run calls it once, then counts its instructions down in budgetLeft (the
// clock does not move during a run).
void QsbVm_RefreshBudget(QsbEngine *engine);
