// The script machine's engines: set-up, threads, scheduling, synchronous
// calls and piece animation. The instructions themselves are in qsb_ops.cpp.
#include "units/qsb_vm.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include <pthread.h>

#include "core/mem.h"
#include "core/text.h"
#include "platform/vmem.h"
#include "units/qsb_vm_internal.h"

namespace {

// Engines and what each binding holds (piece states, statics, piece map)
// come from 2 MiB pages of their own, each block at the start of a cache
// line: the tick visits every unit's engine, and engines spread over small
// pages cost a page walk each. Freed blocks are kept for later engines of
// their size. Under the address checker they stay on its heap, where it
// watches their ends and their frees.
constexpr bool kPooled = !PLATFORM_ADDRESS_CHECKED;
constexpr size_t kEngineStride = (sizeof(QsbEngine) + 63) & ~size_t(63);
// Binding blocks of 64 << c bytes for c below this; larger ones come from
// the heap. The last pool holds engines.
constexpr int kBindingPools = 7;
constexpr int kEnginePool = kBindingPools;

struct FreeBlock {
    FreeBlock *next;
};
FreeBlock *g_FreeBlocks[kBindingPools + 1] = {};
char *g_Fresh = nullptr;  // the unused rest of the last page
size_t g_FreshLeft = 0;
pthread_mutex_t g_PoolLock = PTHREAD_MUTEX_INITIALIZER;

size_t PoolSize(int pool) { return pool == kEnginePool ? kEngineStride : size_t(64) << pool; }

// The binding pool that holds size bytes, or -1 for the heap.
int BindingPool(size_t size)
{
    if (!kPooled) return -1;
    for (int c = 0; c < kBindingPools; ++c)
        if (size <= PoolSize(c)) return c;
    return -1;
}

// A zeroed block of the pool, or NULL.
void *PoolTake(int pool)
{
    const size_t size = PoolSize(pool);
    pthread_mutex_lock(&g_PoolLock);
    void *block = g_FreeBlocks[pool];
    if (block) {
        g_FreeBlocks[pool] = g_FreeBlocks[pool]->next;
    } else {
        if (g_FreshLeft < size) {
            // The rest of the old page (less than an engine) is left unused.
            g_Fresh = static_cast<char *>(Platform_MapLarge(PLATFORM_LARGE_PAGE));
            g_FreshLeft = g_Fresh ? PLATFORM_LARGE_PAGE : 0;
        }
        if (g_FreshLeft >= size) {
            block = g_Fresh;
            g_Fresh += size;
            g_FreshLeft -= size;
        }
    }
    pthread_mutex_unlock(&g_PoolLock);
    if (block) memset(block, 0, size);
    return block;
}

void PoolGive(int pool, void *block)
{
    FreeBlock *f = static_cast<FreeBlock *>(block);
    pthread_mutex_lock(&g_PoolLock);
    f->next = g_FreeBlocks[pool];
    g_FreeBlocks[pool] = f;
    pthread_mutex_unlock(&g_PoolLock);
}

QsbEngine *NewEngineRecord()
{
    if (!kPooled) return static_cast<QsbEngine *>(Mem_Calloc(1, sizeof(QsbEngine)));
    return static_cast<QsbEngine *>(PoolTake(kEnginePool));
}

void FreeEngineRecord(QsbEngine *e)
{
    if (kPooled)
        PoolGive(kEnginePool, e);
    else
        Mem_Free(e);
}

void *NewBindingBlock(size_t size)
{
    const int pool = BindingPool(size);
    return pool < 0 ? Mem_Calloc(1, size) : PoolTake(pool);
}

void FreeBindingBlock(void *block, size_t size)
{
    const int pool = BindingPool(size);
    if (pool < 0)
        Mem_Free(block);
    else
        PoolGive(pool, block);
}

int32_t g_Clock = 0;
QsbExplodeFn g_Explode = nullptr;

static_assert(offsetof(QsbEngine, guard) + sizeof(int32_t) <= 64 && offsetof(QsbEngine, piecesAtRest) < 64,
              "an idle engine's tick and step read one cache line");

bool ValidSlot(int slot) { return slot >= 0 && slot < QSB_THREADS; }

// The lowest free slot, or QSB_THREADS: slots without a bit are free unread.
int FirstFreeSlot(const QsbEngine *e)
{
    int slot = 0;
    while (slot < QSB_THREADS && (e->threadSlots >> slot & 1u) && e->threads[slot].active) ++slot;
    return slot;
}

// The next slot from slot on whose bit is set, or QSB_THREADS.
int NextSlot(const QsbEngine *e, int slot)
{
    const uint32_t rest = slot < QSB_THREADS ? uint32_t(e->threadSlots) >> slot : 0;
    return rest ? slot + __builtin_ctz(rest) : QSB_THREADS;
}

// Whether the thread waits for a piece whose awaited speed is not 0 yet: it
// waits on until a piece step (or a run) brings the speed to 0.
bool StillWaitsForPiece(const QsbEngine *e, const QsbThread &t)
{
    if (t.waitKind != QSB_WAIT_TURN && t.waitKind != QSB_WAIT_MOVE) return false;
    if (t.waitNode < 0 || t.waitNode >= e->nodeCount || t.waitAxis >= 3) return false;
    const QsbPieceState &p = e->pieces[t.waitNode];
    return (t.waitKind == QSB_WAIT_TURN ? p.speed[t.waitAxis] : p.moveSpeed[t.waitAxis]) != 0;
}

// The ticks to come that would only count sleeps down: a thread sleeping n
// wakes in the n-th, a thread with nothing to sleep runs in the next. A
// thread waiting for a call waits until a stop (which ends the quiet) wakes
// it, one waiting for a piece until a piece step that stops a piece ends the
// quiet.
uint16_t QuietTicks(const QsbEngine *e)
{
    int32_t quiet = UINT16_MAX;
    for (int s = NextSlot(e, 0); s < QSB_THREADS; s = NextSlot(e, s + 1)) {
        const QsbThread &t = e->threads[s];
        if (!t.active) continue;
        if (t.sleep > 0) {
            if (t.sleep - 1 < quiet) quiet = t.sleep - 1;
        } else if (t.waitKind != QSB_WAIT_CALL && !StillWaitsForPiece(e, t)) {
            return 0;
        }
    }
    return uint16_t(quiet);
}

void ReleaseBinding(QsbEngine *e)
{
    // One block holds all three, from the piece states on.
    if (e->pieces) FreeBindingBlock(e->pieces, e->bindingSize);
    e->bindingSize = 0;
    e->pieces = nullptr;
    e->pieceMap = nullptr;
    e->statics = nullptr;
    e->nodeCount = 0;
    e->program = nullptr;
}

// Turn and move waits end once the awaited speed is 0; a wait on a node
// that does not exist ends at once. True when the thread may run.
bool WakeFromPieceWait(QsbEngine *e, QsbThread *t)
{
    if (t->waitKind != QSB_WAIT_TURN && t->waitKind != QSB_WAIT_MOVE) return true;
    if (t->waitNode >= 0 && t->waitNode < e->nodeCount && t->waitAxis < 3) {
        const QsbPieceState &p = e->pieces[t->waitNode];
        int32_t speed = t->waitKind == QSB_WAIT_TURN ? p.speed[t->waitAxis] : p.moveSpeed[t->waitAxis];
        if (speed != 0) return false;
    }
    t->waitKind = QSB_WAIT_NONE;
    return true;
}

bool Still(const QsbPieceState &p)
{
    return (p.speed[0] | p.speed[1] | p.speed[2] | p.spinTarget[0] | p.spinTarget[1] | p.spinTarget[2] | p.moveSpeed[0] |
            p.moveSpeed[1] | p.moveSpeed[2]) == 0;
}

// Advances one piece's turns, spins and moves by one tick; false when it
// is still afterwards. stopped is set when an axis's turn, spin or move
// speed came to 0. No speed, no spin to head for and no move: the piece
// stays as it is, and most pieces of most units are so.
bool StepPiece(QsbPieceState &p, bool &stopped)
{
    if (Still(p)) return false;
    for (int a = 0; a < 3; ++a) {
        int64_t speed = p.speed[a];
        if (p.turnTarget[a] == -1) {
            int64_t target = p.spinTarget[a];
            if (speed != target) {
                int64_t accel = p.spinAccel[a] < 0 ? -int64_t(p.spinAccel[a]) : int64_t(p.spinAccel[a]);
                if (accel == 0)
                    speed = target;
                else if (speed < target)
                    speed = speed + accel < target ? speed + accel : target;
                else
                    speed = speed - accel > target ? speed - accel : target;
                p.speed[a] = int32_t(speed);
                stopped |= speed == 0;
            }
            if (speed != 0) p.angle[a] = int32_t((p.angle[a] + speed) & 0xffff);
        } else if (speed != 0) {
            int64_t left = speed > 0 ? (p.turnTarget[a] - int64_t(p.angle[a])) & 0xffff
                                     : (int64_t(p.angle[a]) - p.turnTarget[a]) & 0xffff;
            if ((speed < 0 ? -speed : speed) < left) {
                p.angle[a] = int32_t((p.angle[a] + speed) & 0xffff);
            } else {
                p.angle[a] = p.turnTarget[a];
                p.speed[a] = 0;
                stopped = true;
            }
        }
        if (p.moveSpeed[a] != 0) {
            int64_t pos = int64_t(p.position[a]) + p.moveSpeed[a];
            if ((p.moveSpeed[a] > 0 && pos >= p.moveTarget[a]) || (p.moveSpeed[a] < 0 && pos <= p.moveTarget[a])) {
                pos = p.moveTarget[a];
                p.moveSpeed[a] = 0;
                stopped = true;
            }
            p.position[a] = int32_t(pos);
        }
    }
    return !Still(p);
}

}  // namespace

// --- Runs on the call stack -------------------------------------------------

void QsbVm_EnterRun(QsbEngine *e)
{
    if (e->guard.depth++ == 0) e->budgetLeft = QSB_ENGINE_RUN_BOUND;
}

bool QsbVm_LeaveRun(QsbEngine *e)
{
    if (--e->guard.depth > 0 || !e->guard.deletePending) return false;
    FreeEngineRecord(e);
    return true;
}

QsbExplodeFn QsbVm_ExplodeFn() { return g_Explode; }

bool QsbVm_CountFaultLine(QsbEngine *e)
{
    if (e->faultLines > QSB_FAULT_LINES) return false;
    if (e->faultLines++ < QSB_FAULT_LINES) return true;
    fprintf(stderr, "Qsb: this script's further faults are not printed\n");
    return false;
}

void QsbVm_WriteLazyTicks(QsbEngine *e)
{
    const int32_t lazy = e->lazyTicks;
    e->lazyTicks = 0;
    for (int s = NextSlot(e, 0); s < QSB_THREADS; s = NextSlot(e, s + 1)) {
        QsbThread &t = e->threads[s];
        if (t.active && t.sleep > 0) t.sleep -= lazy;
    }
}

// --- Set-up and release -----------------------------------------------------

int Qsb_EngineInit(QsbEngine *e, const QsbProgram *program, int32_t nodeCount, const char *const *nodeNames)
{
    if (!e) return -1;
    ReleaseBinding(e);
    // A run further up the call stack keeps its bookkeeping and allowance.
    const QsbRunGuard guard = e->guard;
    const int32_t budgetLeft = e->budgetLeft;
    memset(static_cast<void *>(e), 0, sizeof(*e));
    e->guard = guard;
    e->budgetLeft = budgetLeft;
    if (!program || nodeCount < 0 || (nodeCount > 0 && !nodeNames)) return -1;

    // Piece states, then statics, then the piece map, each with one spare
    // entry, in one block.
    const size_t piecesSize = (size_t(nodeCount) + 1) * sizeof(QsbPieceState);
    const size_t staticsSize = (size_t(program->staticCount) + 1) * sizeof(int32_t);
    const size_t size = piecesSize + staticsSize + (size_t(program->pieceCount) + 1) * sizeof(int16_t);
    char *block = size <= MEM_MAX_SIZE ? static_cast<char *>(NewBindingBlock(size)) : nullptr;
    if (!block) return -1;
    static_assert(sizeof(QsbPieceState) % alignof(int32_t) == 0);
    e->pieces = reinterpret_cast<QsbPieceState *>(block);
    e->statics = reinterpret_cast<int32_t *>(block + piecesSize);
    e->pieceMap = reinterpret_cast<int16_t *>(block + piecesSize + staticsSize);
    e->bindingSize = uint32_t(size);
    e->nodeCount = nodeCount;
    int unbound = 0;
    for (int k = 0; k < program->pieceCount; ++k) {
        e->pieceMap[k] = -1;
        const char *name = program->pieceNames ? program->pieceNames[k] : nullptr;
        // Nodes past the map's 16-bit range cannot be named by it.
        for (int32_t n = 0; name && n < nodeCount && n <= INT16_MAX; ++n)
            if (nodeNames[n] && Text_EqualNoCase(nodeNames[n], name)) {
                e->pieceMap[k] = int16_t(n);
                break;
            }
        if (e->pieceMap[k] < 0) ++unbound;
    }
    if (unbound > 0)
        fprintf(stderr, "Qsb_EngineInit: %d/%u script pieces unbound\n", unbound, unsigned(program->pieceCount));
    e->program = program;
    return 0;
}

void Qsb_EngineFree(QsbEngine *e)
{
    if (!e) return;
    // The arrays are never touched after a host callback returns (the
    // interpreter checks its thread first), so they can go at once, even
    // from inside a run.
    ReleaseBinding(e);
    QsbVm_Settle(e);
    for (QsbThread &t : e->threads) {
        t.active = 0;
        t.waitKind = QSB_WAIT_NONE;
    }
    e->activeThreads = 0;
    e->threadSlots = 0;
}

QsbEngine *Qsb_EngineNew() { return NewEngineRecord(); }

void Qsb_EngineDelete(QsbEngine *e)
{
    if (!e) return;
    Qsb_EngineFree(e);
    if (e->guard.depth > 0)
        e->guard.deletePending = 1;
    else
        FreeEngineRecord(e);
}

void Qsb_SetHost(QsbEngine *e, void *host, QsbGetUnitValueFn getUnitValue, QsbCallFunctionFn callFunction)
{
    if (!e) return;
    e->callbacks.host = host;
    e->callbacks.getUnitValue = getUnitValue;
    e->callbacks.callFunction = callFunction;
}

void Qsb_SetSetValueFn(QsbEngine *e, QsbSetValueFn fn)
{
    if (e) e->callbacks.setValue = fn;
}

void Qsb_SetSoundFn(QsbEngine *e, QsbPlaySoundFn fn)
{
    if (e) e->callbacks.playSound = fn;
}

void Qsb_SetEmitSfxFn(QsbEngine *e, QsbEmitSfxFn fn)
{
    if (e) e->callbacks.emitSfx = fn;
}

void Qsb_SetRandomFn(QsbEngine *e, QsbRandomFn fn)
{
    if (e) e->callbacks.random = fn;
}

void Qsb_SetCommandFn(QsbEngine *e, QsbCommandFn fn)
{
    if (e) e->callbacks.command = fn;
}

void Qsb_SetExplodeFn(QsbExplodeFn fn) { g_Explode = fn; }

void Qsb_SetClock(int32_t tick) { g_Clock = tick; }

int32_t Qsb_GetClock() { return g_Clock; }

// --- Threads ----------------------------------------------------------------

int Qsb_StartThread(QsbEngine *e, int scriptIndex, const int32_t *args, int32_t argc)
{
    if (!e || !e->program || scriptIndex < 0 || scriptIndex >= e->program->scriptCount) return -1;
    if (uint32_t(argc) > uint32_t(QSB_STACK_SLOTS) || (argc > 0 && !args)) return -1;
    const int slot = FirstFreeSlot(e);
    if (slot == QSB_THREADS) {
        if (QsbVm_CountFaultLine(e))
            fprintf(stderr, "Qsb: no free thread slots (script '%s')\n",
                    e->program->scriptNames ? e->program->scriptNames[scriptIndex] : "");
        return -1;
    }
    QsbVm_Settle(e);
    QsbThread &t = e->threads[slot];
    memset(&t, 0, sizeof(t));
    t.active = 1;
    t.waitNode = -1;
    t.callee = QSB_NO_CALLEE;
    t.pc = e->program->scriptStarts[scriptIndex];
    e->threadScript[slot] = scriptIndex < UINT8_MAX ? uint8_t(scriptIndex + 1) : 0;
    for (int32_t i = 0; i < argc; ++i) t.stack[i] = args[i];
    t.sp = uint8_t(argc);
    ++e->activeThreads;
    e->threadSlots = uint16_t(e->threadSlots | 1u << slot);
    // Thread numbers tell an interpreter whether its slot still holds the
    // thread it runs; 0 means "none" and is skipped.
    if (++e->guard.startCounter == 0) ++e->guard.startCounter;
    e->guard.starts[slot] = e->guard.startCounter;
    return slot;
}

int Qsb_StartScript(QsbEngine *e, const char *name, const int32_t *args, int32_t argc)
{
    if (!e || !e->program) return -1;
    int index = Qsb_FindScript(e->program, name);
    return index < 0 ? -1 : Qsb_StartThread(e, index, args, argc);
}

int Qsb_StartKnownScript(QsbEngine *e, int known, const int32_t *args, int32_t argc)
{
    if (!e || !e->program) return -1;
    int index = Qsb_FindKnownScript(e->program, known);
    return index < 0 ? -1 : Qsb_StartThread(e, index, args, argc);
}

void Qsb_KillThread(QsbEngine *e, int slot)
{
    if (!e || !ValidSlot(slot) || !e->threads[slot].active) return;
    QsbVm_Settle(e);
    e->threads[slot].active = 0;
    if (e->activeThreads > 0) --e->activeThreads;
    e->threadSlots = uint16_t(e->threadSlots & ~(1u << slot));
    for (int s = NextSlot(e, 0); s < QSB_THREADS; s = NextSlot(e, s + 1)) {
        QsbThread &t = e->threads[s];
        if (t.active && t.waitKind == QSB_WAIT_CALL && t.callee == slot) {
            t.waitKind = QSB_WAIT_NONE;
            t.callee = QSB_NO_CALLEE;
        }
    }
}

void Qsb_StopThread(QsbEngine *e, int slot) { Qsb_KillThread(e, slot); }

void Qsb_AdoptRestoredThreads(QsbEngine *e)
{
    if (!e) return;
    // The threads were written whole: their counters are what they sleep.
    e->lazyTicks = 0;
    e->quietTicks = 0;
    memset(e->threadScript, 0, sizeof(e->threadScript));
    uint16_t active = 0;
    e->threadSlots = 0;
    for (int slot = 0; slot < QSB_THREADS; ++slot) {
        if (!e->threads[slot].active) continue;
        ++active;
        e->threadSlots = uint16_t(e->threadSlots | 1u << slot);
        if (++e->guard.startCounter == 0) ++e->guard.startCounter;
        e->guard.starts[slot] = e->guard.startCounter;
    }
    e->activeThreads = active;
}

void Qsb_StopAllThreads(QsbEngine *e)
{
    if (!e) return;
    QsbVm_Settle(e);
    for (QsbThread &t : e->threads) {
        t.active = 0;
        t.waitKind = QSB_WAIT_NONE;
    }
    e->activeThreads = 0;
    e->threadSlots = 0;
}

int Qsb_IsThreadActive(const QsbEngine *e, int slot) { return e && ValidSlot(slot) && e->threads[slot].active ? 1 : 0; }

int32_t Qsb_ThreadSleep(const QsbEngine *e, int slot)
{
    if (!e || !ValidSlot(slot)) return 0;
    const QsbThread &t = e->threads[slot];
    const bool counted = t.active && t.sleep > 0 && (e->threadSlots >> slot & 1u);
    return counted ? t.sleep - e->lazyTicks : t.sleep;
}

int Qsb_ActiveThreadCount(const QsbEngine *e)
{
    if (!e) return 0;
    int n = 0;
    for (int slot = NextSlot(e, 0); slot < QSB_THREADS; slot = NextSlot(e, slot + 1)) n += e->threads[slot].active ? 1 : 0;
    return n;
}

int Qsb_GetThreadLocal(const QsbEngine *e, int slot, int stackSlot, int32_t *out)
{
    if (!e || !out || !ValidSlot(slot) || stackSlot < 0 || stackSlot >= QSB_STACK_SLOTS) return 0;
    *out = e->threads[slot].stack[stackSlot];
    return 1;
}

int Qsb_ThreadInKnownScript(QsbEngine *e, int slot, int known)
{
    if (!e || !e->program || !ValidSlot(slot) || !(e->threadSlots >> slot & 1u)) return 0;
    const int named = Qsb_FindKnownScript(e->program, known);
    if (named < 0) return 0;
    const uint32_t *starts = e->program->scriptStarts;
    int in = e->threadScript[slot] - 1;
    if (in < 0) {
        const QsbThread &t = e->threads[slot];
        if (!t.active) return 0;
        for (int i = 0; i < e->program->scriptCount; ++i)
            if (starts[i] <= t.pc && (in < 0 || starts[i] > starts[in])) in = i;
        if (in < 0) return 0;
        // A thread being run moves on: only one at rest keeps the answer.
        if (in < UINT8_MAX && e->guard.running[slot] == 0) e->threadScript[slot] = uint8_t(in + 1);
    }
    return starts[in] == starts[named] ? 1 : 0;
}

int Qsb_ThreadInScript(const QsbEngine *e, int slot, const char *name)
{
    if (!e || !e->program || !ValidSlot(slot) || !e->threads[slot].active) return 0;
    int named = Qsb_FindScript(e->program, name);
    if (named < 0) return 0;
    // The thread is in the script whose start is the last at or before its
    // pc: in the named one when that start is and no other start lies
    // after it up to the pc.
    const uint32_t pc = e->threads[slot].pc, from = e->program->scriptStarts[named];
    if (from > pc) return 0;
    for (int i = 0; i < e->program->scriptCount; ++i) {
        const uint32_t start = e->program->scriptStarts[i];
        if (start > from && start <= pc) return 0;
    }
    return 1;
}

// --- Running ----------------------------------------------------------------

void Qsb_Tick(QsbEngine *e)
{
    if (!e || !e->program) return;
    e->tickStamp = g_Clock;
    if (e->quietTicks > 0) {
        // Nothing wakes: the tick is only counted.
        --e->quietTicks;
        ++e->lazyTicks;
        return;
    }
    QsbVm_EnterRun(e);
    QsbVm_Settle(e);
    uint8_t outerInTick = e->inTick;
    e->inTick = 1;
    // The slot bits are read afresh after every run: a run may start threads
    // in later slots, which run in this tick too.
    for (int slot = NextSlot(e, 0); slot < QSB_THREADS && e->program; slot = NextSlot(e, slot + 1)) {
        QsbThread *t = &e->threads[slot];
        if (!t->active) continue;
        if (t->sleep > 0 && --t->sleep > 0) continue;
        if (t->waitKind == QSB_WAIT_CALL) continue;
        if (!WakeFromPieceWait(e, t)) continue;
        Qsb_RunThread(e, slot, QSB_RUN_BUDGET);
    }
    e->inTick = outerInTick;
    // Only with no other run of the engine on the call stack: an outer run
    // may still change its thread without a word to the engine.
    if (e->program && e->guard.depth == 1) e->quietTicks = QuietTicks(e);
    QsbVm_LeaveRun(e);
}

void Qsb_RunReady(QsbEngine *e)
{
    if (!e || !e->program) return;
    QsbVm_EnterRun(e);
    for (int slot = NextSlot(e, 0); slot < QSB_THREADS && e->program; slot = NextSlot(e, slot + 1)) {
        QsbThread *t = &e->threads[slot];
        if (!t->active || t->sleep > 0 || t->waitKind == QSB_WAIT_CALL) continue;
        if (!WakeFromPieceWait(e, t)) continue;
        Qsb_RunThread(e, slot, QSB_RUN_BUDGET);
    }
    QsbVm_LeaveRun(e);
}

void Qsb_RunThreadNow(QsbEngine *e, int slot)
{
    if (e && ValidSlot(slot) && e->threads[slot].active) Qsb_RunThread(e, slot, QSB_RUN_BUDGET);
}

int Qsb_CallSync(QsbEngine *e, const char *name, int32_t *args, int32_t argc)
{
    if (!e || !e->program || !name || uint32_t(argc) > uint32_t(QSB_STACK_SLOTS) || (argc > 0 && !args)) return -1;
    int script = Qsb_FindScript(e->program, name);
    if (script < 0) return -1;
    const int slot = FirstFreeSlot(e);
    if (slot == QSB_THREADS) return -1;

    QsbVm_EnterRun(e);
    QsbThread saved = e->threads[slot];
    Qsb_StartThread(e, script, args, argc);
    uint32_t number = e->guard.starts[slot];
    Qsb_RunThread(e, slot, QSB_RUN_BUDGET);
    // A host callback may have ended the thread and put another one into the
    // slot: that one is left alone, and there is nothing to hand back.
    if (e->guard.starts[slot] == number) {
        Qsb_KillThread(e, slot);
        for (int32_t i = 0; i < argc; ++i) args[i] = e->threads[slot].stack[i];
        e->threads[slot] = saved;
    }
    QsbVm_LeaveRun(e);
    return 0;
}

void Qsb_StepPieces(QsbEngine *e)
{
    if (!e || !e->pieces) return;
    if (e->piecesAtRest) {
        // Only the pieces a script set moving since they were last still.
        uint64_t moving = e->movingNodes;
        bool stopped = false;
        for (uint64_t rest = moving; rest; rest &= rest - 1) {
            const int n = __builtin_ctzll(rest);
            if (n < e->nodeCount && StepPiece(e->pieces[n], stopped)) continue;
            moving &= ~(uint64_t(1) << n);
        }
        e->movingNodes = moving;
        // A wait on the piece may end: the next tick looks at the threads.
        if (stopped) e->quietTicks = 0;
        return;
    }
    // Pieces written from outside, or a node past the bits: every piece is
    // looked at, and the bits say again which ones move.
    uint64_t moving = 0;
    bool beyond = false, stopped = false;
    for (int32_t n = 0; n < e->nodeCount; ++n) {
        if (!StepPiece(e->pieces[n], stopped)) continue;
        if (n < 64)
            moving |= uint64_t(1) << n;
        else
            beyond = true;
    }
    e->movingNodes = moving;
    e->piecesAtRest = beyond ? 0 : 1;
    if (stopped) e->quietTicks = 0;
}
