#include "units/qsb_saved_thread.h"

int Qsb_CheckSavedThread(const QsbThread *t, uint32_t codeLength, int32_t nodeCount)
{
    if (!t || t->sp > QSB_STACK_SLOTS) return -1;
    if (!t->active) return 0;
    if (t->pc >= codeLength) return -1;
    if (t->callee != QSB_NO_CALLEE && t->callee >= QSB_THREADS) return -1;
    if (t->waitAxis > 2 || t->waitKind > QSB_WAIT_CALL) return -1;
    // A turn or move wait names a piece the engine must have.
    if ((t->waitKind == QSB_WAIT_TURN || t->waitKind == QSB_WAIT_MOVE) && (t->waitNode < 0 || t->waitNode >= nodeCount))
        return -1;
    return 0;
}
