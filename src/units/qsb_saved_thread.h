// The check every saved script thread passes before an engine takes it: a
// thread read from a save or snapshot must not send the interpreter outside
// its program, its stack or its pieces.
#pragma once
#include <cstddef>
#include <cstdint>

#include "units/qsb_vm.h"

// 0 when the thread may be run by an engine over codeLength words and
// nodeCount pieces; -1 when it must be refused. A free thread only needs a
// stack depth of at most 40.
int Qsb_CheckSavedThread(const QsbThread *thread, uint32_t codeLength, int32_t nodeCount);

// A thread as saves carry it, 184 bytes: pc, sleep, signal mask and return
// value (32-bit each), the wait node (16-bit), then callee, wait axis, wait
// kind, stack depth, active and has-return-value bytes, then the 40 stack
// words. Reading does not check; Qsb_CheckSavedThread does.
constexpr size_t QSB_SAVED_THREAD_SIZE = 184;
void Qsb_PutSavedThread(uint8_t *out, const QsbThread *thread);
// The engine's thread in a slot 0..15 as saves carry it, its sleep as the
// tick counts it (Qsb_ThreadSleep).
void Qsb_PutSavedEngineThread(uint8_t *out, const QsbEngine *engine, int slot);
void Qsb_GetSavedThread(const uint8_t *in, QsbThread *thread);
