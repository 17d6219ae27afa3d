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

// Takes one instruction from the engine's budget of the current clock:
// false when it is spent.
bool QsbVm_TakeInstruction(QsbEngine *engine);
