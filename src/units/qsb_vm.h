// The script machine that runs QSB programs: one engine per unit script (and
// one for a map script), each a small cooperative multitasker of up to 16
// threads with 40-slot stacks, plus the animation state of every model node
// that the scripts move and turn. Integer-only and budgeted, so that every
// machine of a match runs the same scripts the same way; it reaches the game
// only through the host callbacks below.
//
// Main thread only. Host callbacks may start, stop and run threads of the
// engine that called them, and may even free it: the running interpreter
// notices that its thread ended and stops.
#pragma once
#include <cstdint>

#include "units/qsb.h"

constexpr int QSB_THREADS = 16;
constexpr int QSB_STACK_SLOTS = 40;
// Instructions of every run of a thread: in a tick, a ready run, a thread
// run at once and a synchronous call alike.
constexpr int QSB_RUN_BUDGET = 16384;
// What one run from outside the engine (a tick, a ready run, a thread run at
// once, a synchronous call) may execute together with every run of the same
// engine that host callbacks start inside it. A tick or a ready run visits
// each slot once, so on its own it never reaches this: only runs nested
// through callbacks can, and the bound keeps them from multiplying.
constexpr int QSB_ENGINE_RUN_BOUND = QSB_THREADS * QSB_RUN_BUDGET;
constexpr int QSB_FAULT_LINES = 16;        // fault lines one bound engine prints, then one closing line
constexpr int QSB_MAX_CALL_ARGS = 16;      // values START-SCRIPT / CALL-SCRIPT hand on
constexpr int QSB_COMMAND_ARGS = 8;
constexpr uint8_t QSB_NO_CALLEE = 255;

enum QsbWaitKind : uint8_t { QSB_WAIT_NONE = 0, QSB_WAIT_TURN = 1, QSB_WAIT_MOVE = 2, QSB_WAIT_CALL = 3 };

// The fields the scheduler reads every tick come first, so that a sleeping
// thread costs one cache line.
struct QsbThread {
    uint8_t active;
    uint8_t waitKind;                  // QsbWaitKind
    uint8_t waitAxis;                  // 0..2
    uint8_t callee;                    // slot a CALL-SCRIPT waits for, 255 none
    uint8_t sp;                        // slots in use, 0..40
    uint8_t hasReturnValue;
    int16_t waitNode;                  // node of a turn or move wait, -1 none
    int32_t sleep;                     // ticks still to sleep
    uint32_t pc;                       // word index of the next instruction
    uint32_t signalMask;
    int32_t returnValue;
    int32_t stack[QSB_STACK_SLOTS];    // arguments, then locals, then work values
};

// Animation of one model node, one value per axis x, y, z. Angles are
// 16-bit turns (65536 to a full turn); positions are in the script's linear
// units. All zero at set-up: visible, at rest, angle and offset 0.
struct QsbPieceState {
    int32_t angle[3];
    int32_t turnTarget[3];   // 0..65535, or -1 while the axis spins
    int32_t speed[3];        // angle units a tick, for turns and spins
    int32_t spinTarget[3];   // the speed a spin heads for
    int32_t spinAccel[3];    // speed change a tick; only its magnitude counts
    int32_t position[3];
    int32_t moveTarget[3];
    int32_t moveSpeed[3];    // linear units a tick, signed
    uint8_t hidden, exploded, noShadow, noShade;
};

typedef int32_t (*QsbGetUnitValueFn)(void *host, int32_t param);
typedef int32_t (*QsbCallFunctionFn)(void *host, int32_t function, int32_t argc, const int32_t *args);
typedef void (*QsbSetValueFn)(void *host, int32_t port, int32_t value);
typedef int32_t (*QsbPlaySoundFn)(void *host, const char *name, int32_t argument);
typedef void (*QsbEmitSfxFn)(void *host, int32_t node, int32_t type);
// Answers 0..n-1.
typedef int32_t (*QsbRandomFn)(void *host, int32_t n);
typedef int32_t (*QsbCommandFn)(void *host, const char *name, int32_t argc, const int32_t *args);
typedef int32_t (*QsbExplodeFn)(void *host, int32_t node, int32_t how);

// Any slot may be empty; an empty slot is never called.
struct QsbHostCallbacks {
    void *host;  // handed back as the first argument; the machine never looks inside
    QsbGetUnitValueFn getUnitValue;
    QsbCallFunctionFn callFunction;
    QsbSetValueFn setValue;
    QsbPlaySoundFn playSound;
    QsbEmitSfxFn emitSfx;
    QsbRandomFn random;
    QsbCommandFn command;
};

// Bookkeeping of runs in progress; Qsb_EngineInit leaves it alone so that an
// interpreter further up the call stack can still tell that its thread is
// gone.
struct QsbRunGuard {
    int32_t depth;                      // runs of this engine on the call stack
    uint8_t deletePending;              // Qsb_EngineDelete came during a run
    uint32_t starts[QSB_THREADS];       // per slot: number of the thread last started there
    uint32_t running[QSB_THREADS];      // per slot: number of the thread being run, 0 none
    uint32_t startCounter;
};

// Start zeroed (value-initialised, Mem_Calloc or Qsb_EngineNew). What every
// tick and piece step reads of an engine lies in its first 64 bytes (the
// guard's depth included), and so does what tells whether a thread is in a
// known script, so that an idle engine costs one cache line.
struct QsbEngine {
    const QsbProgram *program;         // borrowed; NULL while unbound
    QsbPieceState *pieces;             // owned, nodeCount records, by node; then statics and piece map
    // Nodes 0..63 that may be moving; nodes from 64 on have no bit and are
    // looked at on every step while the model is not at rest.
    uint64_t movingNodes;
    int32_t nodeCount;
    uint16_t activeThreads;
    // Slots that may hold an active thread: every active thread's bit is set
    // (Qsb_StartThread and Qsb_AdoptRestoredThreads set them), so a clear bit
    // is a free slot that need not be read.
    uint16_t threadSlots;
    int32_t tickStamp;                 // VM clock at the start of the last Qsb_Tick
    // Most threads sleep most ticks. After a full tick the engine knows how
    // many ticks to come would do nothing but count sleeps down (no thread
    // wakes, no wait ends): those ticks count in lazyTicks instead of in every
    // sleeping thread. An active thread's sleep is its counter less lazyTicks
    // while the counter is above 0 (Qsb_ThreadSleep); whatever starts, stops
    // or runs a thread writes them out first and ends the quiet.
    uint16_t quietTicks;
    uint16_t lazyTicks;
    // Per slot: 1 + the index of the script the thread is in (the last with
    // the greatest start not above its pc), 0 not known. Set when a thread
    // starts or is asked about at rest, cleared when it runs or is taken in.
    uint8_t threadScript[QSB_THREADS];
    uint8_t inTick;
    // 1: no piece moves but those in movingNodes. 0 (set up, or set by whoever
    // writes piece states from outside): the next step looks at every piece.
    uint8_t piecesAtRest;
    QsbRunGuard guard;
    int32_t budgetLeft;                // instructions the outermost run on the call stack has left
    uint16_t faultLines;               // fault lines printed since set-up
    int16_t *pieceMap;                 // by script piece: node or -1, in the block of pieces
    int32_t *statics;                  // program->staticCount values, in the block of pieces
    uint32_t bindingSize;              // bytes of the block of pieces
    QsbHostCallbacks callbacks;
    QsbThread threads[QSB_THREADS];
};

// Set-up and release. Init clears the engine (every thread free, every
// callback empty), releases what an earlier binding held, and binds it to
// the program with zeroed piece states for nodeCount nodes and the script
// pieces bound to nodes by name (first match, A-Z folded). -1 for a missing
// engine or program, a negative node count, missing names for a positive
// count, or no memory (the engine is then unbound).
int Qsb_EngineInit(QsbEngine *engine, const QsbProgram *program, int32_t nodeCount, const char *const *nodeNames);
// Releases the piece states, piece map and statics, unbinds the program and
// ends every thread. Safe from inside the engine's own host callbacks.
void Qsb_EngineFree(QsbEngine *engine);
// A zeroed engine, or NULL. Engines and their bindings come from 2 MiB
// pages kept for engines (from the heap under the address checker).
QsbEngine *Qsb_EngineNew();
// Qsb_EngineFree, then the memory. From inside one of the engine's own host
// callbacks the memory is released once the outermost run returns.
void Qsb_EngineDelete(QsbEngine *engine);

void Qsb_SetHost(QsbEngine *engine, void *host, QsbGetUnitValueFn getUnitValue, QsbCallFunctionFn callFunction);
void Qsb_SetSetValueFn(QsbEngine *engine, QsbSetValueFn fn);
void Qsb_SetSoundFn(QsbEngine *engine, QsbPlaySoundFn fn);
void Qsb_SetEmitSfxFn(QsbEngine *engine, QsbEmitSfxFn fn);
void Qsb_SetRandomFn(QsbEngine *engine, QsbRandomFn fn);
void Qsb_SetCommandFn(QsbEngine *engine, QsbCommandFn fn);
// The one EXPLODE callback of every engine. It is not called for engines
// without a host unit (map scripts, build previews).
void Qsb_SetExplodeFn(QsbExplodeFn fn);
// The simulation tick as the host last set it.
void Qsb_SetClock(int32_t tick);
int32_t Qsb_GetClock();

// Threads. A started thread runs only when a run function reaches it.
// Slot 0..15, or -1 (bad script index, more than 40 arguments, no free slot).
int Qsb_StartThread(QsbEngine *engine, int scriptIndex, const int32_t *args, int32_t argc);
int Qsb_StartScript(QsbEngine *engine, const char *name, const int32_t *args, int32_t argc);
// Qsb_StartScript of a known script (QsbKnownScript) by its kept index.
int Qsb_StartKnownScript(QsbEngine *engine, int known, const int32_t *args, int32_t argc);
// Ends an active thread and wakes the callers waiting for it.
void Qsb_StopThread(QsbEngine *engine, int slot);
void Qsb_KillThread(QsbEngine *engine, int slot);
// Frees all 16 slots; no caller is woken.
void Qsb_StopAllThreads(QsbEngine *engine);
// After threads were copied in from a save: recounts the running threads
// and numbers each as freshly started (a thread without a number never runs).
void Qsb_AdoptRestoredThreads(QsbEngine *engine);
int Qsb_IsThreadActive(const QsbEngine *engine, int slot);
// The ticks the slot's thread still sleeps, as the tick counts them, active
// or not (what saves and the world hash read; the thread's own counter may
// lag behind). 0 for a bad slot.
int32_t Qsb_ThreadSleep(const QsbEngine *engine, int slot);
int Qsb_ActiveThreadCount(const QsbEngine *engine);
// One stack slot of a thread, active or not: 1, or 0 for a bad index.
int Qsb_GetThreadLocal(const QsbEngine *engine, int slot, int stackSlot, int32_t *out);
// 1 when the slot's thread is inside the named script: the script whose
// start is the greatest start not above the thread's pc has the same start.
int Qsb_ThreadInScript(const QsbEngine *engine, int slot, const char *name);
// Qsb_IsThreadActive and Qsb_ThreadInScript of a known script's name
// together, for a thread the engine started or took in
// (Qsb_AdoptRestoredThreads), without reading the thread at all while the
// engine knows its script.
int Qsb_ThreadInKnownScript(QsbEngine *engine, int slot, int known);

// Running.
// One simulation tick of every thread: sleeps count down, waits end, ready
// threads run in slot order with the budget.
void Qsb_Tick(QsbEngine *engine);
// Runs the ready threads at once (freshly started ones), outside the tick:
// counts no sleep down.
void Qsb_RunReady(QsbEngine *engine);
void Qsb_RunThreadNow(QsbEngine *engine, int slot);
// The interpreter: runs the slot's thread for at most budget instructions
// (and within what the outermost run has left of QSB_ENGINE_RUN_BOUND),
// until it sleeps, waits, calls or ends.
void Qsb_RunThread(QsbEngine *engine, int slot, int budget);
// Runs the named script to completion (at most QSB_RUN_BUDGET instructions)
// on a borrowed free slot and copies its first argc stack slots back into
// args; the slot is left exactly as it was. 0, or -1 (refused, no such
// script, no free slot).
int Qsb_CallSync(QsbEngine *engine, const char *name, int32_t *args, int32_t argc);
// Advances every node's turns, spins and moves by one tick. The unit tick
// calls it before Qsb_Tick, so that threads see this tick's motion.
void Qsb_StepPieces(QsbEngine *engine);
// Asks the caches for what the engine's next piece step and tick read first
// (its first moving piece and first thread), for a caller that will step it
// soon; changes nothing. Its first 64 bytes are read: a caller fetches them
// some engines earlier.
inline void Qsb_Prefetch(const QsbEngine *engine)
{
    if (!engine) return;
    if (engine->piecesAtRest && engine->movingNodes && engine->pieces) {
        // A piece's record spans two or three lines, and the step reads them all.
        const char *p = reinterpret_cast<const char *>(&engine->pieces[__builtin_ctzll(engine->movingNodes)]);
        __builtin_prefetch(p);
        __builtin_prefetch(p + 64);
        __builtin_prefetch(p + sizeof(QsbPieceState) - 1);
    }
    // A quiet engine's tick reads no thread.
    if (engine->threadSlots && !engine->quietTicks)
        __builtin_prefetch(&engine->threads[__builtin_ctz(engine->threadSlots)]);
}

// Inline operand words of an instruction word's opcode (0, 1 or 2), or -1
// for an undefined opcode.
int Qsb_OperandCount(uint32_t word);
