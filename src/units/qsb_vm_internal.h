// What the engine code and the interpreter share, and nothing else uses.
#pragma once
#include "units/qsb_vm.h"

// Every run of an engine (tick, ready run, thread run, synchronous call)
// brackets itself with these, so that a deletion from inside a host callback
// waits for the outermost run. The outermost run also starts the engine's
// allowance of QSB_ENGINE_RUN_BOUND instructions. LeaveRun answers true when
// it released the engine: the caller must not touch it again.
void QsbVm_EnterRun(QsbEngine *engine);
bool QsbVm_LeaveRun(QsbEngine *engine);
QsbExplodeFn QsbVm_ExplodeFn();

// Whether the engine may print one more fault line: every fault has its
// line while fewer than QSB_FAULT_LINES were printed since set-up, then one
// line says that the rest go unprinted, so that a looping broken script
// cannot flood standard error.
bool QsbVm_CountFaultLine(QsbEngine *engine);

// Writes the ticks counted in lazyTicks into the sleeping threads (those the
// tick visits: active, with their slot bit) and ends the quiet: called
// before anything starts, stops or runs a thread.
void QsbVm_WriteLazyTicks(QsbEngine *engine);
inline void QsbVm_Settle(QsbEngine *engine)
{
    engine->quietTicks = 0;
    if (engine->lazyTicks) QsbVm_WriteLazyTicks(engine);
}
