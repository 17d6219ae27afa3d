// The check every saved script thread passes before an engine takes it: a
// thread read from a save or snapshot must not send the interpreter outside
// its program, its stack or its pieces.
#pragma once
#include <cstdint>

#include "units/qsb_vm.h"

// 0 when the thread may be run by an engine over codeLength words and
// nodeCount pieces; -1 when it must be refused. A free thread only needs a
// stack depth of at most 40.
int Qsb_CheckSavedThread(const QsbThread *thread, uint32_t codeLength, int32_t nodeCount);
