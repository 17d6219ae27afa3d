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

// Fault lines print at most once per thread run, so a looping broken script
// cannot flood standard error; outside runs they always print.
inline bool QsbVm_MayLogFault(QsbEngine *engine)
{
    if (engine->guard.depth == 0) return true;
    if (engine->guard.faultLogged) return false;
    engine->guard.faultLogged = 1;
    return true;
}
