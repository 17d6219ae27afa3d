/*
 * Converts script threads to and from the fixed layout used in saves, and decides whether one that
 * was read may run. Qsb_GetSavedThread copies fields unchecked, so Qsb_CheckSavedThread must pass
 * before an engine uses the result. The put and get functions must keep the same offsets.
 */
#include "units/qsb_saved_thread.h"

#include "core/bytes.h"

int Qsb_CheckSavedThread(const QsbThread *t, uint32_t codeLength, int32_t nodeCount)
{
    if (!t || t->sp > QSB_STACK_SLOTS) return -1;
    // The stack depth is checked even for a free thread, but its other fields are not.
    if (!t->active) return 0;
    if (t->pc >= codeLength) return -1;
    if (t->callee != QSB_NO_CALLEE && t->callee >= QSB_THREADS) return -1;
    if (t->waitAxis > 2 || t->waitKind > QSB_WAIT_CALL) return -1;
    // A turn or move wait names a piece the engine must have.
    if ((t->waitKind == QSB_WAIT_TURN || t->waitKind == QSB_WAIT_MOVE) && (t->waitNode < 0 || t->waitNode >= nodeCount))
        return -1;
    return 0;
}

void Qsb_PutSavedThread(uint8_t *out, const QsbThread *t)
{
    Bytes_PutU32(out, t->pc);
    Bytes_PutU32(out + 4, uint32_t(t->sleep));
    Bytes_PutU32(out + 8, t->signalMask);
    Bytes_PutU32(out + 12, uint32_t(t->returnValue));
    // Casting to unsigned and back keeps negative values: -1 is stored as 65535 and read as -1.
    Bytes_PutU16(out + 16, uint16_t(t->waitNode));
    out[18] = t->callee;
    out[19] = t->waitAxis;
    out[20] = t->waitKind;
    out[21] = t->sp;
    out[22] = t->active;
    out[23] = t->hasReturnValue;
    for (int i = 0; i < QSB_STACK_SLOTS; ++i) Bytes_PutU32(out + 24 + 4 * i, uint32_t(t->stack[i]));
}

void Qsb_PutSavedEngineThread(uint8_t *out, const QsbEngine *e, int slot)
{
    Qsb_PutSavedThread(out, &e->threads[slot]);
    // Overwrites the raw sleep just written at offset 4, so it must come second.
    Bytes_PutU32(out + 4, uint32_t(Qsb_ThreadSleep(e, slot)));
}

void Qsb_GetSavedThread(const uint8_t *in, QsbThread *t)
{
    t->pc = Bytes_GetU32(in);
    t->sleep = int32_t(Bytes_GetU32(in + 4));
    t->signalMask = Bytes_GetU32(in + 8);
    t->returnValue = int32_t(Bytes_GetU32(in + 12));
    t->waitNode = int16_t(Bytes_GetU16(in + 16));
    t->callee = in[18];
    t->waitAxis = in[19];
    t->waitKind = in[20];
    t->sp = in[21];
    t->active = in[22];
    t->hasReturnValue = in[23];
    for (int i = 0; i < QSB_STACK_SLOTS; ++i) t->stack[i] = int32_t(Bytes_GetU32(in + 24 + 4 * i));
}
