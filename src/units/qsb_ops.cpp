// The instruction set of the script machine and its interpreter.
//
// An instruction is one word, its opcode being word AND 0x100ff000, followed
// by its inline operand words. Stack values are signed 32-bit; arithmetic
// wraps modulo 2^32 and nothing an instruction does can trap.
#include <cstdio>
#include <cstring>

#include "units/qsb_vm.h"
#include "units/qsb_vm_internal.h"

namespace {

// Bits outside the mask do not affect which instruction runs: 0x10021001 is PUSH_CONSTANT, and its
// low bits, 1, are left for that instruction to read.
constexpr uint32_t OPCODE_MASK = 0x100ff000u;

// Values are already masked, so Execute and Qsb_OperandCount can switch on them directly. A new
// entry needs a case in both, with the same number of operand words.
enum Op : uint32_t {
    MOVE = 0x10001000, TURN = 0x10002000, SPIN = 0x10003000, STOP_SPIN = 0x10004000,
    SHOW = 0x10005000, HIDE = 0x10006000, CACHE = 0x10007000, DONT_CACHE = 0x10008000,
    SHADOW = 0x10009000, DONT_SHADOW = 0x1000a000, MOVE_NOW = 0x1000b000, TURN_NOW = 0x1000c000,
    SHADE = 0x1000d000, DONT_SHADE = 0x1000e000, EMIT_SFX = 0x1000f000,
    WAIT_FOR_TURN = 0x10011000, WAIT_FOR_MOVE = 0x10012000, SLEEP = 0x10013000,
    PUSH_CONSTANT = 0x10021000, ALLOC_LOCAL = 0x10022000, POP_VAR = 0x10023000, POP_STACK = 0x10024000,
    ADD = 0x10031000, SUB = 0x10032000, MUL = 0x10033000, DIV = 0x10034000, AND = 0x10035000,
    OR = 0x10036000, XOR = 0x10037000, NOT = 0x10038000, SHL = 0x10039000, SHR = 0x1003a000,
    MOD = 0x1003b000,
    RAND = 0x10041000, GET_UNIT_VALUE = 0x10042000, GET = 0x10043000, GET_HOST_QUERY = 0x10044000,
    GET_HOST_QUERY0 = 0x10045000,
    LT = 0x10051000, LE = 0x10052000, GT = 0x10053000, GE = 0x10054000, EQ = 0x10055000,
    NE = 0x10056000, LAND = 0x10057000, LOR = 0x10058000, LXOR = 0x10059000, LNOT = 0x1005a000,
    START_SCRIPT = 0x10061000, CALL_SCRIPT = 0x10062000, HOST_ARGS_63 = 0x10063000, JUMP = 0x10064000,
    RETURN = 0x10065000, JUMP_IF_FALSE = 0x10066000, SIGNAL = 0x10067000, SET_SIGNAL_MASK = 0x10068000,
    EXPLODE = 0x10071000, PLAY_SOUND = 0x10072000, MISSION_COMMAND = 0x10073000, SOUND_CMD_74 = 0x10074000,
    HOST_MARK_75 = 0x10075000,
    SET_UNIT_VALUE = 0x10082000, ATTACH_UNIT = 0x10083000, DROP_UNIT = 0x10084000,
};

// The process-wide generator of engines without a Random slot (posed build
// previews): the minimal standard generator, s x 16807 mod (2^31 - 1).
uint32_t g_FallbackRandom = 0x2545F491u;

// Undefined opcodes are reported once each, up to this many values.
constexpr int REPORTED_MAX = 256;
uint32_t g_Reported[REPORTED_MAX];
int g_ReportedCount = 0;

void ReportUnknown(uint32_t opcode, uint32_t pc, int slot)
{
    for (int i = 0; i < g_ReportedCount; ++i)
        if (g_Reported[i] == opcode) return;
    // With the table full, a further value is printed each time it is met, as it cannot be
    // remembered.
    if (g_ReportedCount < REPORTED_MAX) g_Reported[g_ReportedCount++] = opcode;
    fprintf(stderr, "Qsb: unknown opcode 0x%08x at pc=%u (thread %d)\n", opcode, pc, slot);
}

// Keeps the low 32 bits as a signed number: 2147483648 becomes -2147483648.
int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Units a tick of a script speed given a second.
int32_t PerTick(int32_t perSecond) { return perSecond / 60; }

// MOVE and TURN never stand still for a speed that is not 0.
int32_t AtLeastOne(int32_t perSecond)
{
    // PerTick truncates, so a speed of 30 gives 0 and is raised to 1, while -120 gives 2. The sign
    // is dropped because MOVE and TURN take their direction from the target.
    int32_t t = PerTick(perSecond);
    if (t < 0) t = -t;
    return t == 0 && perSecond != 0 ? 1 : t;
}

// The state of one Qsb_RunThread call. Instructions reach the thread's pc and stack through its
// helpers, which absorb bad depths and offsets: a missing operand or value reads as 0 and a push
// onto a full stack is dropped.
struct Run {
    QsbEngine *e;
    QsbThread *t;
    int slot;
    uint32_t number;  // the thread's start number: the slot may be reused under us
    const uint32_t *code;
    uint32_t length;
    bool stop;        // the instruction slept, waited, called or ended the thread

    uint32_t Operand()
    {
        // The pc stays past the end here, so unless the instruction jumps, the run loop ends the
        // thread at its next step.
        if (t->pc >= length) {
            if (QsbVm_CountFaultLine(e)) fprintf(stderr, "Qsb: PC out of range fetching operand (pc=%u)\n", t->pc);
            return 0;
        }
        return code[t->pc++];
    }

    // The thread may be gone after a host callback, its slot even holding
    // another thread: a result is only pushed onto the thread that asked.
    void PushResult(int32_t v)
    {
        // Instructions that call the host must use this rather than Push, or the result could land
        // on the stack of a new thread in the same slot.
        if (t->active && e->guard.starts[slot] == number) Push(v);
    }

    void Push(int32_t v)
    {
        if (t->sp >= QSB_STACK_SLOTS) {
            if (QsbVm_CountFaultLine(e)) fprintf(stderr, "Qsb: stack overflow (sp=%u)\n", unsigned(t->sp));
            return;
        }
        t->stack[t->sp++] = v;
    }

    int32_t Pop()
    {
        if (t->sp == 0) {
            if (QsbVm_CountFaultLine(e)) fprintf(stderr, "Qsb: stack underflow\n");
            return 0;
        }
        return t->stack[--t->sp];
    }

    // The node of a bound piece, or -1.
    int Node(uint32_t piece) const
    {
        // Maps the program's piece number to an engine node. A negative map entry is passed on as
        // it is, which is why callers test for node < 0 and not just for -1.
        if (!e->pieceMap || piece >= e->program->pieceCount) return -1;
        int node = e->pieceMap[piece];
        return node < e->nodeCount ? node : -1;
    }

    // For an instruction that changes the piece: the piece may move again.
    QsbPieceState *Piece(uint32_t piece) const
    {
        int node = Node(piece);
        if (node < 0) return nullptr;
        // movingNodes has one bit for each of the first 64 nodes. Higher nodes have none, so
        // changing one clears piecesAtRest for the engine as a whole.
        if (node < 64)
            e->movingNodes |= uint64_t(1) << node;
        else
            e->piecesAtRest = 0;
        return &e->pieces[node];
    }

    // Pops count values into out[0..count-1] in the order they were pushed.
    void PopArgs(int32_t *out, uint32_t count)
    {
        for (uint32_t i = count; i > 0; --i) out[i - 1] = Pop();
    }

    void Sleep(int32_t ms)
    {
        int64_t m = ms < 0 ? 0 : ms;
        // Rounds down to 30ths of a second, with one as the least: 100 ms gives 3 and 10 ms gives
        // 1. The product is taken in 64 bits because a long sleep times 30 would overflow 32.
        int64_t ticks = m * 30 / 1000;
        if (ticks == 0) ticks = 1;
        // A sleep begun between ticks, before this engine's tick of the
        // current simulation tick, must not count that tick.
        bool early = !e->inTick && e->tickStamp != Qsb_GetClock();
        // The count is doubled to leave the low bit for the early mark: 100 ms is stored as 6, or
        // as 7 when begun before this engine's tick.
        t->sleep = int32_t(2 * ticks + (early ? 1 : 0));
        stop = true;
    }

    void StartThread(uint32_t script, uint32_t n, bool call)
    {
        int32_t args[QSB_MAX_CALL_ARGS];
        // Caps the count at the size of args, since n comes straight from the code.
        uint32_t count = n < QSB_MAX_CALL_ARGS ? n : QSB_MAX_CALL_ARGS;
        PopArgs(args, count);
        // A script number above INT32_MAX would turn negative in some arbitrary way; it is passed
        // as -1 instead.
        int index = script > uint32_t(INT32_MAX) ? -1 : int(script);
        int started = Qsb_StartThread(e, index, args, int32_t(count));
        // If no thread started, a call does not wait either: the caller goes on with its next
        // instruction.
        if (started < 0) return;
        // The new thread takes its starter's mask, so a signal that ends one also matches the
        // other until either changes its mask.
        e->threads[started].signalMask = t->signalMask;
        // The caller records the slot it waits on and ends its run here; a plain start lets both
        // go on.
        if (call) {
            t->waitKind = QSB_WAIT_CALL;
            t->callee = uint8_t(started);
            stop = true;
        }
    }

    void Signal(uint32_t mask)
    {
        // The running thread is not spared: if its own mask matches it is killed too, and the run
        // loop notices after this instruction. A mask of 0 matches no thread.
        for (int s = 0; s < QSB_THREADS; ++s)
            if (e->threads[s].active && (e->threads[s].signalMask & mask) != 0) Qsb_KillThread(e, s);
    }

    int32_t Random(int32_t lo, int32_t hi)
    {
        // The number of values from lo to hi, both included: 1 and 6 give 6, so r is 0 to 5 and
        // the result 1 to 6.
        int32_t n = Wrap(int64_t(uint32_t(hi)) - uint32_t(lo) + 1);
        const QsbHostCallbacks &cb = e->callbacks;
        int32_t r = 0;
        if (cb.random) {
            // With fewer than two values to choose from, the result is lo and the generator does
            // not advance.
            r = cb.random(cb.host, n);
        } else if (n >= 2) {
            int64_t s = g_FallbackRandom;
            // Schrage's split of the multiplication, which keeps both products below 2^31. The
            // difference may be negative, and adding the modulus once corrects it: 127773 gives
            // -2836, then 2147480811. A state that is not 0 never becomes 0.
            s = 16807 * (s % 127773) - 2836 * (s / 127773);
            if (s < 1) s += 2147483647;
            g_FallbackRandom = uint32_t(s);
            r = int32_t(g_FallbackRandom % uint32_t(n));
        }
        return Wrap(int64_t(lo) + r);
    }

    void MissionCommand(uint32_t nameIndex, uint32_t n)
    {
        // More than a full stack cannot hold values: popping further would
        // only print underflow lines.
        uint32_t pops = n < QSB_STACK_SLOTS ? n : QSB_STACK_SLOTS;
        uint32_t argc = n < QSB_COMMAND_ARGS ? n : QSB_COMMAND_ARGS;
        int32_t args[QSB_COMMAND_ARGS] = {};
        // The first values popped are the last pushed: they fill slots
        // argc-1 down to 0.
        for (uint32_t i = 0; i < pops; ++i) {
            int32_t v = Pop();
            // If n exceeds QSB_COMMAND_ARGS, the values pushed last are kept and the earlier ones
            // are popped and dropped.
            if (i < argc) args[argc - 1 - i] = v;
        }
        const QsbHostCallbacks &cb = e->callbacks;
        const QsbProgram *p = e->program;
        int32_t result = 0;
        // A host with a command callback is called by name only, so an index without a name calls
        // nothing and yields 0. Other hosts get the bare index through callFunction.
        if (cb.command) {
            if (p->hostNames && nameIndex < p->hostNameCount)
                result = cb.command(cb.host, p->hostNames[nameIndex], int32_t(argc), args);
        } else if (cb.callFunction) {
            result = cb.callFunction(cb.host, Wrap(nameIndex), int32_t(argc), args);
        }
        // Pushed even when nothing was called, so the stack depth after the instruction does not
        // depend on the host.
        PushResult(result);
    }

    void Execute(uint32_t word);
};

// Carries out one instruction, with the pc already past its word. Piece instructions read their
// operands and pop their values before they test piece and axis, so a refused one leaves the pc
// and stack just as a successful one would. Keep that order, or the following words would be run
// as the wrong instructions.
void Run::Execute(uint32_t word)
{
    const QsbHostCallbacks &cb = e->callbacks;
    uint32_t opcode = word & OPCODE_MASK;
    switch (opcode) {
    case MOVE: {
        uint32_t piece = Operand(), axis = Operand();
        // The target is on top of the stack and the speed below it; declarators are evaluated left
        // to right, so their order here is the pop order.
        int32_t target = Pop(), speed = Pop();
        QsbPieceState *p = Piece(piece);
        if (!p || axis > 2) break;
        p->moveTarget[axis] = target;
        int32_t step = AtLeastOne(speed);
        // The speed's sign comes from where the target lies. It is 0 when the piece is already
        // there, so a WAIT_FOR_MOVE that follows does not wait.
        p->moveSpeed[axis] = target > p->position[axis] ? step : target < p->position[axis] ? -step : 0;
        break;
    }
    case TURN: {
        uint32_t piece = Operand(), axis = Operand();
        // Angles are 16-bit, 65536 to the full turn, so the target is reduced to 0..65535.
        int32_t target = Pop() & 0xffff, speed = Pop();
        QsbPieceState *p = Piece(piece);
        if (!p || axis > 2) break;
        p->angle[axis] &= 0xffff;
        // Cancels a spin in progress, since TURN and SPIN share the axis speed.
        p->spinTarget[axis] = 0;
        p->spinAccel[axis] = 0;
        p->turnTarget[axis] = target;
        int32_t step = AtLeastOne(speed);
        int32_t angle = p->angle[axis];
        // Takes the shorter way round. From 65000 to 1000 the masked difference is 1536, so the
        // step is positive; from 1000 to 65000 it is 64000, so it is negative. Exactly half a turn
        // goes negative.
        p->speed[axis] = target == angle ? 0 : ((target - angle) & 0xffff) < 32768 ? step : -step;
        break;
    }
    case SPIN: {
        uint32_t piece = Operand(), axis = Operand();
        int32_t speed = Pop(), accel = Pop();
        QsbPieceState *p = Piece(piece);
        if (!p || axis > 2) break;
        // Turn targets are 0..65535, so -1 cannot be mistaken for one: the axis has no angle to
        // stop at.
        p->turnTarget[axis] = -1;
        p->spinTarget[axis] = PerTick(speed);
        p->spinAccel[axis] = PerTick(accel);
        // An acceleration below 60 a second truncates to 0 and could never reach the speed, so the
        // full speed is set at once.
        if (PerTick(accel) == 0) p->speed[axis] = PerTick(speed);
        break;
    }
    case STOP_SPIN: {
        uint32_t piece = Operand(), axis = Operand();
        int32_t decel = Pop();
        QsbPieceState *p = Piece(piece);
        if (!p || axis > 2) break;
        p->turnTarget[axis] = -1;
        p->spinTarget[axis] = 0;
        // Stored negative to mark slowing down: 120 a second becomes -2. One that truncates to 0
        // stops the axis at once.
        p->spinAccel[axis] = -PerTick(decel);
        if (PerTick(decel) == 0) p->speed[axis] = 0;
        break;
    }
    case SHOW: case HIDE: case SHADOW: case DONT_SHADOW: case SHADE: case DONT_SHADE: {
        QsbPieceState *p = Piece(Operand());
        if (!p) break;
        if (opcode == SHOW || opcode == HIDE) p->hidden = opcode == HIDE;
        else if (opcode == SHADOW || opcode == DONT_SHADOW) p->noShadow = opcode == DONT_SHADOW;
        else p->noShade = opcode == DONT_SHADE;
        break;
    }
    case CACHE: case DONT_CACHE:
        // Has no effect, but the operand must still be read or it would run as the next
        // instruction.
        Operand();
        break;
    case MOVE_NOW: {
        uint32_t piece = Operand(), axis = Operand();
        int32_t v = Pop();
        QsbPieceState *p = Piece(piece);
        if (!p || axis > 2) break;
        // The target moves along with the position, and the speed is cleared, so an earlier MOVE
        // does not carry on from here.
        p->position[axis] = p->moveTarget[axis] = v;
        p->moveSpeed[axis] = 0;
        break;
    }
    case TURN_NOW: {
        uint32_t piece = Operand(), axis = Operand();
        int32_t v = Pop() & 0xffff;
        QsbPieceState *p = Piece(piece);
        if (!p || axis > 2) break;
        p->angle[axis] = p->turnTarget[axis] = v;
        p->speed[axis] = p->spinTarget[axis] = p->spinAccel[axis] = 0;
        break;
    }
    case EMIT_SFX: {
        // Uses Node rather than Piece because emitting an effect does not set the piece moving.
        int node = Node(Operand());
        if (t->sp == 0) {
            Pop();  // only the underflow line
            break;
        }
        int32_t type = Pop();
        if (node >= 0 && cb.emitSfx) cb.emitSfx(cb.host, node, type);
        break;
    }
    case WAIT_FOR_TURN: case WAIT_FOR_MOVE: {
        uint32_t piece = Operand(), axis = Operand();
        int node = Node(piece);
        if (node < 0 || axis > 2) break;
        const QsbPieceState &p = e->pieces[node];
        bool turn = opcode == WAIT_FOR_TURN;
        // Waits only while the axis has a speed. SPIN sets the same speed as TURN, so
        // WAIT_FOR_TURN also waits on a spinning piece.
        if ((turn ? p.speed[axis] : p.moveSpeed[axis]) == 0) break;
        t->waitNode = int16_t(node);
        t->waitAxis = uint8_t(axis);
        t->waitKind = turn ? QSB_WAIT_TURN : QSB_WAIT_MOVE;
        stop = true;
        break;
    }
    case SLEEP:
        Sleep(Pop());
        break;
    case PUSH_CONSTANT: {
        uint32_t v = Operand();
        int32_t value = 0;
        // The low three bits choose the source: 1 the operand itself, 2 a stack slot counted from
        // the bottom, 4 a static. Another choice, a slot at or above the depth, or a static out of
        // range pushes 0.
        switch (word & 7) {
        case 1: value = Wrap(v); break;
        case 2: value = v < t->sp ? t->stack[v] : 0; break;
        case 4: value = v < e->program->staticCount ? e->statics[v] : 0; break;
        default: break;
        }
        Push(value);
        break;
    }
    case ALLOC_LOCAL:
        // Only the depth grows; the slot is not written and keeps what was last stored there.
        if (t->sp < QSB_STACK_SLOTS)
            ++t->sp;
        else if (QsbVm_CountFaultLine(e))
            fprintf(stderr, "Qsb: ALLOC-LOCAL overflow\n");
        break;
    case POP_VAR: {
        uint32_t v = Operand();
        int32_t value = Pop();
        // Here 2 means a stack slot and anything else a static. The value is popped before the
        // range is checked, so a store out of range still uses it up.
        if ((word & 7) == 2) {
            if (v < QSB_STACK_SLOTS) t->stack[v] = value;
        } else if (v < e->program->staticCount) {
            e->statics[v] = value;
        }
        break;
    }
    case POP_STACK:
        Pop();
        break;
    case ADD: case SUB: case MUL: case DIV: case AND: case OR: case XOR: case SHL: case SHR: case MOD:
    case LT: case LE: case GT: case GE: case EQ: case NE: case LAND: case LOR: case LXOR: {
        // The right operand was pushed last and comes off first: pushing 7 and then 2 makes SUB
        // give 5.
        int32_t b = Pop(), a = Pop();
        uint32_t ua = uint32_t(a), ub = uint32_t(b);
        int32_t r = 0;
        switch (opcode) {
        // Done on unsigned values because signed overflow is undefined in C++; the cast back gives
        // the wrapped result.
        case ADD: r = int32_t(ua + ub); break;
        case SUB: r = int32_t(ua - ub); break;
        case MUL: r = int32_t(ua * ub); break;
        // The quotient of -2^31 by -1 does not fit: it wraps to -2^31, and
        // the remainder is 0.
        case DIV: r = b == 0 ? 0 : (a == INT32_MIN && b == -1) ? INT32_MIN : a / b; break;
        case MOD: r = b == 0 || b == -1 ? 0 : a % b; break;
        case AND: r = int32_t(ua & ub); break;
        case OR: r = int32_t(ua | ub); break;
        case XOR: r = int32_t(ua ^ ub); break;
        // A shift of 32 or more is undefined, so only the low five bits of the count are used: 33
        // shifts by 1.
        case SHL: r = int32_t(ua << (ub & 31)); break;
        case SHR: r = a >> (ub & 31); break;
        case LT: r = a < b; break;
        case LE: r = a <= b; break;
        case GT: r = a > b; break;
        case GE: r = a >= b; break;
        case EQ: r = a == b; break;
        case NE: r = a != b; break;
        case LAND: r = a != 0 && b != 0; break;
        case LOR: r = a != 0 || b != 0; break;
        case LXOR: r = (a != 0) != (b != 0); break;
        default: break;
        }
        Push(r);
        break;
    }
    case NOT:
        Push(int32_t(~uint32_t(Pop())));
        break;
    case LNOT:
        Push(Pop() == 0);
        break;
    case RAND: {
        int32_t hi = Pop(), lo = Pop();
        PushResult(Random(lo, hi));
        break;
    }
    case GET_UNIT_VALUE: {
        // The one popped value serves both as function number and as first argument. Without a
        // callback the answer is 1.
        int32_t args[5] = {Pop(), 0, 0, 0, 0};
        PushResult(cb.callFunction ? cb.callFunction(cb.host, args[0], 1, args) : 1);
        break;
    }
    case GET: {
        int32_t args[5];
        // Five values are always popped; the first one pushed ends up in args[0] and names the
        // function.
        PopArgs(args, 5);
        PushResult(cb.callFunction ? cb.callFunction(cb.host, args[0], 5, args) : 1);
        break;
    }
    case GET_HOST_QUERY: {
        int32_t param = Pop();
        PushResult(cb.getUnitValue ? cb.getUnitValue(cb.host, param) : 0);
        break;
    }
    case GET_HOST_QUERY0:
        PushResult(cb.getUnitValue ? cb.getUnitValue(cb.host, -1) : 0);
        break;
    case START_SCRIPT: case CALL_SCRIPT: {
        uint32_t script = Operand(), n = Operand();
        StartThread(script, n, opcode == CALL_SCRIPT);
        break;
    }
    case HOST_ARGS_63: {
        Operand();
        uint32_t n = Operand();
        // The values are discarded without a host call. The second bound stops a huge count from
        // looping on an empty stack.
        for (uint32_t i = 0; i < n && i < QSB_STACK_SLOTS; ++i) Pop();
        break;
    }
    case JUMP:
        // Targets are word indices from the start of the code. They are not checked here; the run
        // loop checks the pc before it fetches.
        t->pc = Operand();
        break;
    case RETURN:
        // The result is the top of the stack, or none if the stack is empty, and is stored before
        // the thread is killed.
        t->hasReturnValue = t->sp > 0;
        if (t->sp > 0) t->returnValue = t->stack[t->sp - 1];
        Qsb_KillThread(e, slot);
        stop = true;
        break;
    case JUMP_IF_FALSE: {
        // Read before the test, so that the pc is past the operand when the jump is not taken.
        uint32_t target = Operand();
        if (Pop() == 0) t->pc = target;
        break;
    }
    case SIGNAL:
        Signal(uint32_t(Pop()));
        break;
    case SET_SIGNAL_MASK:
        t->signalMask = uint32_t(Pop());
        break;
    case EXPLODE: {
        uint32_t piece = Operand();
        int32_t how = Pop();
        int node = Node(piece);
        if (node < 0) break;
        // The mark is set even if no explode function is installed or there is no host to tell.
        e->pieces[node].exploded = 1;
        QsbExplodeFn explode = QsbVm_ExplodeFn();
        if (explode && cb.host) explode(cb.host, node, how);
        break;
    }
    case PLAY_SOUND: {
        uint32_t name = Operand();
        int32_t argument = Pop();
        const QsbProgram *p = e->program;
        bool known = p->hostNames && name < p->hostNameCount;
        PushResult(known && cb.playSound ? cb.playSound(cb.host, p->hostNames[name], argument) : 0);
        break;
    }
    case MISSION_COMMAND: {
        uint32_t name = Operand(), n = Operand();
        MissionCommand(name, n);
        break;
    }
    case SOUND_CMD_74:
        Operand();
        Operand();
        break;
    case HOST_MARK_75:
        Operand();
        break;
    case SET_UNIT_VALUE: {
        int32_t value = Pop(), port = Pop();
        if (cb.setValue) cb.setValue(cb.host, port, value);
        break;
    }
    case ATTACH_UNIT:
        Pop();
        Pop();
        Pop();
        break;
    case DROP_UNIT:
        Pop();
        break;
    default:
        // A word whose opcode bits are all 0 ends the thread without a line. The pc has already
        // moved on, hence pc - 1 in the report.
        if (opcode != 0) ReportUnknown(opcode, t->pc - 1, slot);
        Qsb_KillThread(e, slot);
        stop = true;
        break;
    }
}

}  // namespace

// Must agree with the number of Operand calls Execute makes for each opcode; -1 means the word is
// no known instruction.
int Qsb_OperandCount(uint32_t word)
{
    switch (word & OPCODE_MASK) {
    case MOVE: case TURN: case SPIN: case STOP_SPIN: case MOVE_NOW: case TURN_NOW: case WAIT_FOR_TURN:
    case WAIT_FOR_MOVE: case START_SCRIPT: case CALL_SCRIPT: case HOST_ARGS_63: case MISSION_COMMAND:
    case SOUND_CMD_74:
        return 2;
    case SHOW: case HIDE: case CACHE: case DONT_CACHE: case SHADOW: case DONT_SHADOW: case SHADE: case DONT_SHADE:
    case EMIT_SFX: case PUSH_CONSTANT: case POP_VAR: case JUMP: case JUMP_IF_FALSE: case EXPLODE: case PLAY_SOUND:
    case HOST_MARK_75:
        return 1;
    case SLEEP: case ALLOC_LOCAL: case POP_STACK: case ADD: case SUB: case MUL: case DIV: case AND: case OR:
    case XOR: case NOT: case SHL: case SHR: case MOD: case RAND: case GET_UNIT_VALUE: case GET: case GET_HOST_QUERY:
    case GET_HOST_QUERY0: case LT: case LE: case GT: case GE: case EQ: case NE: case LAND: case LOR: case LXOR:
    case LNOT: case RETURN: case SIGNAL: case SET_SIGNAL_MASK: case SET_UNIT_VALUE: case ATTACH_UNIT:
    case DROP_UNIT:
        return 0;
    default:
        return -1;
    }
}

// Runs a thread until it stops, its slot changes hands, or either this call's budget or the
// engine's budgetLeft is used up. Nested runs draw on the same budgetLeft, so host callbacks
// cannot multiply the work.
void Qsb_RunThread(QsbEngine *e, int slot, int budget)
{
    if (!e || slot < 0 || slot >= QSB_THREADS || !e->program || !e->threads[slot].active) return;
    QsbRunGuard &g = e->guard;
    // A thread is never run twice at once: a host callback that runs the
    // thread that called it gets nothing done.
    if (g.running[slot] == g.starts[slot]) return;

    QsbVm_EnterRun(e);
    QsbVm_Settle(e);
    // A callback may end this thread and run a new one in the same slot. The nested run then
    // overwrites the mark, so each run saves the outer one and puts it back.
    uint32_t outerRunning = g.running[slot];
    g.running[slot] = g.starts[slot];
    e->threadScript[slot] = 0;  // the pc moves from here on
    Run r{e, &e->threads[slot], slot, g.starts[slot], e->program->code, e->program->codeLength, false};
    for (int n = 0; n < budget && e->budgetLeft > 0; ++n) {
        --e->budgetLeft;
        QsbThread *t = r.t;
        // Checked before each fetch, which catches bad jumps as well as code that runs off its
        // end.
        if (t->pc >= r.length) {
            if (QsbVm_CountFaultLine(e))
                fprintf(stderr, "Qsb: thread %d PC out of range (%u >= %u)\n", slot, t->pc, r.length);
            Qsb_KillThread(e, slot);
            break;
        }
        r.Execute(r.code[t->pc++]);
        // Ended by itself, a SIGNAL or a host callback, or the slot now
        // holds another thread: this run is over.
        if (r.stop || !t->active || g.starts[slot] != r.number) break;
    }
    g.running[slot] = outerRunning;
    // Pairs with QsbVm_EnterRun, so the loop may only be left by break and never by return.
    QsbVm_LeaveRun(e);
}
