// The script machine's instructions, group by group: each row an assembled
// program, run once, with the stack, host calls and log lines it must leave.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/qsb_rig.h"

namespace {


// Assembles small scripts, runs them on a fresh engine and compares what is left behind. RunCase
// handles instruction rows: it clears host slots if asked, starts "Main" as thread 0, runs that
// thread once and checks stack, host calls and stderr lines, then the row's extra check.
// RunPieceCase does the same for moving pieces, but steps the pieces after the run and leaves the
// checking to the row. Single tests build a rig by hand where several threads, restarts or other
// nodes matter. This header goes before most bodies: statics 0 and 1, pieces base (0) and arm (1),
// host names boom (0) and quake (1).
const char *kHeader = ".statics 2\n.piece base arm\n.host \"boom\"\n.host \"quake\"\nscript Main:\n";

// Bits that take host callbacks away, so 0 leaves the rig's full set in place. They combine with
// |: NO_COMMAND | NO_QUERIES leaves mission-command nothing to ask, and it answers 0.
enum Slots : unsigned { ALL = 0, NO_QUERIES = 1, NO_COMMAND = 2, NO_RANDOM = 4 };

struct OpCase {
    const char *label;
    std::string body;  // the code of "Main" and anything after it
    // Bottom of the stack first, so "push #1|push #2" is {1, 2}. It is read after the thread has
    // ended too, since a return leaves the values in place.
    std::vector<int32_t> stack;
    std::vector<std::string> calls;
    std::vector<std::string> log;
    unsigned slots = ALL;
    // Runs last, for thread state that the three lists don't show; a row without one skips it.
    std::function<void(QsbRig &)> check = nullptr;
};

void RunCase(const OpCase &c)
{
    SCOPED_TRACE(c.label);
    QsbRig rig(kHeader + QsbRig_Source(c.body));
    // The rig stays the host unit and the two query callbacks go. That differs from passing a null
    // unit, which ExplodeWithoutHostUnitCallsNothing covers.
    if (c.slots & NO_QUERIES) Qsb_SetHost(rig.engine, &rig, nullptr, nullptr);
    if (c.slots & NO_COMMAND) Qsb_SetCommandFn(rig.engine, nullptr);
    if (c.slots & NO_RANDOM) Qsb_SetRandomFn(rig.engine, nullptr);
    // The result is the thread number, and the reads below rely on it being 0. The assertion
    // stands before the capture because a failed ASSERT leaves the function at once, which would
    // leave stderr captured for the tests that follow.
    ASSERT_EQ(Qsb_StartScript(rig.engine, "Main", nullptr, 0), 0);
    testing::internal::CaptureStderr();
    Qsb_RunThreadNow(rig.engine, 0);
    std::vector<std::string> log = QsbRig_Lines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(rig.Stack(0), c.stack) << rig.Listing();
    EXPECT_EQ(rig.calls, c.calls) << rig.Listing();
    EXPECT_EQ(log, c.log) << rig.Listing();
    if (c.check) c.check(rig);
}

// Each copy ends in the statement separator, so the next statement can be appended directly.
std::string Repeat(const std::string &statement, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += statement + "|";
    return s;
}

// Both ends are included: Pushes(1, 3) gives "push #1|push #2|push #3|", which leaves Range(1, 3)
// on the stack.
std::string Pushes(int from, int to)
{
    std::string s;
    for (int i = from; i <= to; ++i) s += "push #" + std::to_string(i) + "|";
    return s;
}

// The lines of n faults of one kind: an engine prints its share, then says
// that it prints no more.
std::vector<std::string> FaultLines(const std::string &line, int n)
{
    std::vector<std::string> lines(size_t(n < QSB_FAULT_LINES ? n : QSB_FAULT_LINES), line);
    if (n > QSB_FAULT_LINES) lines.push_back("Qsb: this script's further faults are not printed");
    return lines;
}

std::vector<int32_t> Range(int from, int to)
{
    std::vector<int32_t> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

TEST(QsbOps, StackAndVariables)
{
    // The local slot row shows that popping does not clear a slot and alloc-local does not zero
    // it. The 7 is pushed into slot 0 and stored in slot 5 while sp is 0; six alloc-locals then
    // uncover {7, 0, 0, 0, 0, 7}. With sp at 6, local[6] reads 0 and local[5] reads 7. In the
    // underflow row the two pop-stacks and the two operands of add make four faults, yet add still
    // pushes its 0. In the last row the code is three words long, so the missing operand would be
    // at pc 3.
    const OpCase cases[] = {
        {"immediate 0xffffffff is -1", "push #0xffffffff|return", {-1}, {}, {}},
        {"mode 3 pushes 0", ".word 0x10021003, 5|return", {0}, {}, {}},
        {"mode 0 pushes 0", ".word 0x10021000, 5|return", {0}, {}, {}},
        {"static round trip, beyond the count reads 0",
         "push #9|pop static[1]|push static[1]|push static[7]|return", {9, 0}, {}, {}},
        {"pop in another mode stores a static", "push #9|.word 0x10023001, 0|push static[0]|return", {9}, {}, {}},
        {"pop beyond the statics is dropped", "push #9|pop static[2]|push static[2]|return", {0}, {}, {}},
        {"local slot at or above sp reads 0, a store there sticks",
         "push #7|pop local[5]|" + Repeat("alloc-local", 6) + "push local[6]|push local[5]|return",
         {7, 0, 0, 0, 0, 7, 0, 7}, {}, {}},
        {"local store at 40 is dropped", "push #1|pop local[40]|return", {}, {}, {}},
        {"push local below sp", "push #11|push #22|push local[0]|return", {11, 22, 11}, {}, {}},
        {"alloc-local up to 40", Repeat("alloc-local", 40) + "return", std::vector<int32_t>(40, 0), {}, {}},
        {"an overflow line for each lost value", Pushes(1, 45) + "return", Range(1, 40), {},
         FaultLines("Qsb: stack overflow (sp=40)", 5)},
        {"an underflow line for each pop, pops give 0", "pop-stack|pop-stack|add|return", {0}, {},
         FaultLines("Qsb: stack underflow", 4)},
        {"pop-stack drops one", "push #1|push #2|pop-stack|return", {1}, {}, {}},
        {"operand past the end reads 0, then the thread ends", "push #1|.word 0x10021001", {1, 0}, {},
         {"Qsb: PC out of range fetching operand (pc=3)", "Qsb: thread 0 PC out of range (3 >= 3)"}},
    };
    for (const OpCase &c : cases) RunCase(c);
    // The overflow line of ALLOC-LOCAL is a fault line like the others: one a fault.
    RunCase({"alloc-local stops at 40", Repeat("alloc-local", 43) + "return", std::vector<int32_t>(40, 0), {},
             FaultLines("Qsb: ALLOC-LOCAL overflow", 3)});
}

TEST(QsbOps, Arithmetic)
{
    struct Row {
        // a is pushed first and is the left operand; b is taken from the top.
        int32_t a, b;
        const char *op;
        int32_t result;
    };
    // Results wrap to 32 bits: 65536 * 65536 is 2^32 and leaves 0. Division rounds toward zero and
    // the remainder takes the sign of the dividend, so -7 and 2 give -3 and -1. Dividing by 0
    // gives 0, and INT_MIN by -1 gives INT_MIN, a quotient that C++ itself leaves undefined. Shift
    // counts use their low five bits: 33 shifts by 1, and -1 and 63 shift by 31. shr keeps the
    // sign. Comparisons and logical operators give exactly 1 or 0.
    const Row rows[] = {
        {INT_MAX, 1, "add", INT_MIN},  {INT_MIN, 1, "sub", INT_MAX},   {65536, 65536, "mul", 0},
        {-3, 5, "mul", -15},           {0x12345, 0x10001, "mul", int32_t(0x12345u * 0x10001u)},
        {7, -2, "div", -3},            {-7, 2, "div", -3},             {5, 0, "div", 0},
        {INT_MIN, -1, "div", INT_MIN}, {-7, 2, "mod", -1},             {7, -2, "mod", 1},
        {5, 0, "mod", 0},              {INT_MIN, -1, "mod", 0},        {0xf0, 0x3c, "and", 0x30},
        {0xf0, 0x3c, "or", 0xfc},      {0xf0, 0x3c, "xor", 0xcc},      {1, 33, "shl", 2},
        {1, 31, "shl", INT_MIN},       {3, -1, "shl", INT_MIN},        {-8, 1, "shr", -4},
        {-1, 63, "shr", -1},           {INT_MIN, 31, "shr", -1},       {0x40000000, 30, "shr", 1},
        {-1, 0, "lt", 1},              {0, 0, "lt", 0},                {0, 0, "le", 1},
        {1, 0, "gt", 1},               {0, 1, "ge", 0},                {5, 5, "eq", 1},
        {5, 5, "ne", 0},               {2, -1, "land", 1},             {2, 0, "land", 0},
        {0, 0, "lor", 0},              {0, -3, "lor", 1},              {4, 4, "lxor", 0},
        {4, 0, "lxor", 1},
    };
    for (const Row &r : rows) {
        // OpCase keeps just the pointer to its label, so this string has to live until RunCase
        // returns.
        std::string label = std::to_string(r.a) + " " + r.op + " " + std::to_string(r.b);
        RunCase({label.c_str(),
                 "push #" + std::to_string(r.a) + "|push #" + std::to_string(r.b) + "|" + r.op + "|return",
                 {r.result}, {}, {}});
    }
    RunCase({"not", "push #0|not|push #-1|not|push #0x0f0f0f0f|not|return", {-1, 0, int32_t(0xf0f0f0f0u)}, {}, {}});
    RunCase({"lnot", "push #0|lnot|push #5|lnot|return", {1, 0}, {}, {}});
}

TEST(QsbOps, HostQueriesAndCommands)
{
    // The rig's answers are recognisable: a value query gives 1000 plus its id, a host query ten
    // times its argument, a sound 7 and a command 9. rand asks for high - low + 1 numbers, so 10
    // to 1 asks for -8 and 0 to -1 for 0. mission-command pops its whole count but passes on the
    // last eight at most. With 0xffffffff it pops 40 values, of which three exist, hence 37
    // underflows and five zeros before 1 2 3. Without a command slot it asks the value query
    // instead, with the name's index as the id: quake is 1, so the answer is 1001.
    const OpCase cases[] = {
        {"get-unit-value", "push #4|get-unit-value|return", {1004}, {"call 4 (1) 4"}, {}},
        {"get hands the five values in push order", "push #1|push #2|push #3|push #4|push #5|get|return", {1001},
         {"call 1 (5) 1 2 3 4 5"}, {}},
        {"get-host-query", "push #3|get-host-query|get-host-query0|return", {30, -10}, {"query 3", "query -1"}, {}},
        {"empty query slots answer 1 and 0", "push #4|get-unit-value|push #1|push #2|push #3|push #4|push #5|get|"
                                              "push #3|get-host-query|get-host-query0|return",
         {1, 1, 0, 0}, {}, {}, NO_QUERIES},
        {"random hands n unchanged, even negative", "push #10|push #1|rand|push #0|push #-1|rand|return", {1, -1},
         {"random -8", "random 0"}, {}},
        {"play-sound", "push #3|play-sound \"boom\"|return", {7}, {"sound boom 3"}, {}},
        {"play-sound outside the names", "push #3|.word 0x10072000, 2|return", {0}, {}, {}},
        {"mission-command keeps the last eight", Pushes(1, 10) + "mission-command \"quake\", 10|return", {9},
         {"command quake (8) 3 4 5 6 7 8 9 10"}, {}},
        {"mission-command with fewer", "push #1|push #2|mission-command \"boom\", 2|return", {9},
         {"command boom (2) 1 2"}, {}},
        {"mission-command of 0xffffffff pops at most a stack", "push #1|push #2|push #3|"
                                                               "mission-command \"quake\", 0xffffffff|return",
         {9}, {"command quake (8) 0 0 0 0 0 1 2 3"}, FaultLines("Qsb: stack underflow", 37)},
        {"mission-command outside the names", "push #1|.word 0x10073000, 2, 1|return", {0}, {}, {}},
        {"mission-command without a command slot", "push #5|push #6|mission-command \"quake\", 2|return", {1001},
         {"call 1 (2) 5 6"}, {}, NO_COMMAND},
        {"mission-command without any slot", "push #5|mission-command \"quake\", 1|return", {0}, {}, {},
         NO_COMMAND | NO_QUERIES},
        {"set-unit-value takes the value from the top", "push #21|push #5|set-unit-value|return", {}, {"set 21 5"},
         {}},
        {"host-args-63 drops n values", "push #1|push #2|push #3|host-args-63 7, 2|return", {1}, {}, {}},
        {"words without effect", "sound-cmd-74 1, 2|host-mark-75 3|push #4|return", {4}, {}, {}},
        {"attach-unit drops three, drop-unit one", Pushes(1, 5) + "attach-unit|drop-unit|return", {1}, {}, {}},
    };
    for (const OpCase &c : cases) RunCase(c);
}

// The fallback generator's state shows through a draw over 0..2^31-2.
TEST(QsbOps, FallbackRandomWithoutSlot)
{
    // The span 0..0x7ffffffe holds 2^31-1 numbers, the generator's own modulus, so the remainder
    // leaves the state unchanged and s[0] is the state itself. The later draws can then be
    // predicted without knowing the seed.
    std::string body = "push #0|push #0x7ffffffe|rand|push #5|push #5|rand|push #10|push #1|rand|"
                       "push #0|push #0x7ffffffe|rand|push #3|push #9|rand|return";
    QsbRig rig(kHeader + QsbRig_Source(body));
    Qsb_SetRandomFn(rig.engine, nullptr);
    Qsb_StartScript(rig.engine, "Main", nullptr, 0);
    Qsb_RunThreadNow(rig.engine, 0);
    std::vector<int32_t> s = rig.Stack(0);
    // The indexing below needs all five results, so a shorter stack must stop the test here.
    ASSERT_EQ(s.size(), 5u);
    auto step = [](int64_t v) {
        // Computes 16807 * v modulo 2^31-1 by Schrage's split, with 127773 and 2836 the quotient
        // and remainder of 2^31-1 by 16807. A result below 1 is lifted by the modulus: v = 127773
        // gives -2836, which becomes 2147480811.
        v = 16807 * (v % 127773) - 2836 * (v / 127773);
        return v < 1 ? v + 2147483647 : v;
    };
    // 5..5 and 10..1 draw nothing: the next full draw is one step on.
    EXPECT_EQ(s[1], 5);
    EXPECT_EQ(s[2], 10);
    EXPECT_EQ(s[3], step(s[0]));
    // 3..9 holds seven numbers, so the draw is the next state modulo 7, added to the low end.
    EXPECT_EQ(s[4], 3 + step(s[3]) % 7);
}

TEST(QsbOps, ThreadControl)
{
    // Row order matters for the undefined opcode: the first row with 0x10099 gets the log line,
    // and the next expects none although it runs on a new engine, so the record of reported
    // opcodes outlives an engine. The low 12 bits do not count towards the opcode, so 0x10099123
    // and 0x10099fff are the same one. Spare high bits are ignored as well: 0xfff21ff1 runs as
    // 0x10021001, a push of an immediate, and 0xeff00fff as opcode 0. The self-signal row ends its
    // thread because mask 6 and signal 2 share a bit.
    const OpCase cases[] = {
        {"jump-if-false on 0 jumps", "push #0|jump-if-false skip|push #1|skip: push #2|return", {2}, {}, {}},
        {"jump-if-false on -1 goes on", "push #-1|jump-if-false skip|push #1|skip: push #2|return", {1, 2}, {}, {}},
        {"jump", "jump there|push #1|there: push #2|return", {2}, {}, {}},
        {"start-script hands its values in push order and the signal mask",
         "push #5|set-signal-mask|push #1|push #2|push #3|start-script Other, 2|return|script Other:|return",
         {1}, {}, {},
         ALL,
         [](QsbRig &r) {
             // The child is still active because the run covers thread 0 alone: it has its values
             // and mask but has not executed a word. Of 1, 2, 3 it took the top two and left 1 to
             // Main.
             EXPECT_EQ(r.Thread(1).active, 1);
             EXPECT_EQ(r.Stack(1), (std::vector<int32_t>{2, 3}));
             EXPECT_EQ(r.Thread(1).signalMask, 5u);
             EXPECT_EQ(r.Thread(0).active, 0);
         }},
        {"start-script hands at most 16", Pushes(1, 20) + "start-script Other, 20|return|script Other:|return",
         Range(1, 4), {}, {}, ALL, [](QsbRig &r) { EXPECT_EQ(r.Stack(1), Range(5, 20)); }},
        {"call-script of a missing script goes on at once", "call-script 9, 0|push #1|return", {1}, {}, {}, ALL,
         [](QsbRig &r) { EXPECT_EQ(r.Thread(0).waitKind, QSB_WAIT_NONE); }},
        {"call-script waits", "call-script Other, 0|push #1|return|script Other:|return", {}, {}, {}, ALL,
         [](QsbRig &r) {
             // Main stays active but stops before its "push #1", which is why the expected stack
             // is empty.
             EXPECT_EQ(r.Thread(0).waitKind, QSB_WAIT_CALL);
             EXPECT_EQ(r.Thread(0).callee, 1);
             EXPECT_EQ(r.Thread(0).active, 1);
         }},
        {"signal 0 ends nothing", "push #-1|set-signal-mask|push #0|signal|push #1|return", {1}, {}, {}},
        {"a thread signalling itself stops at once", "push #6|set-signal-mask|push #2|signal|push #99|return", {},
         {}, {}, ALL, [](QsbRig &r) { EXPECT_EQ(r.Thread(0).active, 0); }},
        {"signal ends the others that match",
         "push #1|push #2|start-script Other, 1|push #4|start-script Other, 1|push #2|signal|return|"
         "script Other:|return",
         {1}, {}, {}, ALL,
         [](QsbRig &r) {
             // Both children inherit mask 0 from Main: nothing matches.
             EXPECT_EQ(Qsb_ActiveThreadCount(r.engine), 2);
         }},
        {"return keeps its value", "push #3|push #4|return", {3, 4}, {}, {}, ALL,
         [](QsbRig &r) {
             EXPECT_EQ(r.Thread(0).hasReturnValue, 1);
             // The top value is the one returned, and it is copied rather than popped: the stack
             // still holds 3 and 4.
             EXPECT_EQ(r.Thread(0).returnValue, 4);
             EXPECT_EQ(Qsb_ActiveThreadCount(r.engine), 0);
         }},
        {"return on an empty stack", "return", {}, {}, {}, ALL,
         [](QsbRig &r) { EXPECT_EQ(r.Thread(0).hasReturnValue, 0); }},
        {"word 0 ends the thread silently", "push #1|.word 0|push #2|return", {1}, {}, {}, ALL,
         [](QsbRig &r) { EXPECT_EQ(r.Thread(0).active, 0); }},
        {"an undefined opcode ends the thread with one line", "push #1|.word 0x10099123|push #2|return", {1}, {},
         {"Qsb: unknown opcode 0x10099000 at pc=2 (thread 0)"}},
        {"the same opcode again has no line", "push #1|.word 0x10099fff|return", {1}, {}, {}},
        {"opcode 0 under spare bits ends the thread silently", "push #1|.word 0xeff00fff|return", {1}, {}, {}},
        {"spare bits leave a defined opcode alone", ".word 0xfff21ff1, 5|return", {5}, {}, {}},
    };
    for (const OpCase &c : cases) RunCase(c);
}

TEST(QsbOps, SignalEndsMatchingThreadsAndWakesCallers)
{
    QsbRig rig(QsbRig_Source("script Main:|start-script Child, 0|call-script Child, 0|push #1|return|"
                     "script Child:|push #3|set-signal-mask|push #7|sleep|return|"
                     "script Killer:|push #2|signal|return"));
    Qsb_StartScript(rig.engine, "Main", nullptr, 0);
    // This pass must also carry the children as far as their sleep. Until they have run
    // set-signal-mask they hold Main's mask 0, and no signal would match them.
    Qsb_RunReady(rig.engine);  // Main (0) starts two children (1, 2) and waits for 2
    ASSERT_EQ(rig.Thread(0).waitKind, QSB_WAIT_CALL);
    ASSERT_EQ(Qsb_ActiveThreadCount(rig.engine), 3);
    int killer = Qsb_StartScript(rig.engine, "Killer", nullptr, 0);
    ASSERT_EQ(killer, 3);
    // Signal 2 shares a bit with mask 3, so both children match. Killer was started from outside
    // with mask 0 and does not end itself.
    Qsb_RunThreadNow(rig.engine, killer);
    // Both children carry mask 3 and end; the end of the called one wakes
    // Main; Killer (mask 0) goes on to its return.
    EXPECT_EQ(Qsb_ActiveThreadCount(rig.engine), 1);
    EXPECT_EQ(rig.Thread(0).waitKind, QSB_WAIT_NONE);
    EXPECT_EQ(rig.Thread(0).callee, QSB_NO_CALLEE);
    // Waking only clears the wait; Main needs another tick to reach its "push #1" and return.
    Qsb_Tick(rig.engine);
    EXPECT_EQ(rig.Stack(0), (std::vector<int32_t>{1}));
    EXPECT_EQ(Qsb_ActiveThreadCount(rig.engine), 0);
}

TEST(QsbOps, OperandCounts)
{
    struct Row {
        uint32_t word;
        int count;
    };
    // The count excludes the instruction word itself, and -1 marks a word that is no instruction,
    // 0 included. Bits outside the opcode are ignored: 0x10002abc counts as 0x10002000 and
    // 0xfff01fff as 0x10001000, two operands each. 0x00001000 lacks the high bit that the defined
    // ones share and gives -1.
    const Row rows[] = {
        {0x10001000, 2}, {0x10002abc, 2}, {0x10005000, 1}, {0x10013000, 0}, {0x10021001, 1}, {0x10023002, 1},
        {0x10061000, 2}, {0x10063000, 2}, {0x10064000, 1}, {0x10065000, 0}, {0x10073000, 2}, {0x10074000, 2},
        {0x10075000, 1}, {0x10084000, 0}, {0, -1},         {0x10010000, -1}, {0x00001000, -1}, {0x10099000, -1},
        {0xfff01fff, 2},
    };
    for (const Row &r : rows) EXPECT_EQ(Qsb_OperandCount(r.word), r.count) << std::hex << r.word;
}

// --- Pieces -----------------------------------------------------------------

struct PieceCase {
    const char *label;
    std::string body;
    int steps;  // Qsb_StepPieces after the run
    // Must be set: RunPieceCase calls it without a test, and an empty std::function throws when
    // called.
    std::function<void(QsbRig &)> check;
};

void RunPieceCase(const PieceCase &c)
{
    SCOPED_TRACE(c.label);
    // The order and the case differ from the script's piece list on purpose. Pieces are matched to
    // nodes by name regardless of case, so piece 0 (base) lands on node 2, and a mix-up of piece
    // and node numbers shows.
    std::vector<std::string> nodes = {"root", "ARM", "base"};  // base is node 2, arm node 1
    QsbRig rig(kHeader + QsbRig_Source(c.body), &nodes);
    // The explode callback is set without naming an engine, so it is shared by all of them and has
    // to be cleared again before the next test.
    Qsb_SetExplodeFn(QsbRig::Explode);
    Qsb_StartScript(rig.engine, "Main", nullptr, 0);
    Qsb_RunThreadNow(rig.engine, 0);
    for (int i = 0; i < c.steps; ++i) Qsb_StepPieces(rig.engine);
    c.check(rig);
    Qsb_SetExplodeFn(nullptr);
}

TEST(QsbOps, Pieces)
{
    // Speeds are given per second at 60 ticks: 600 becomes 10 a tick, and 30 still moves 1. turn
    // and move take the speed first and the target on top; spin takes the acceleration first and
    // the speed on top. Angles wrap at 65536, so 70000 becomes 4464, and a turn takes the shorter
    // way, downward when both are equal. Acceleration 120 adds 2 a tick, giving speeds 2, 4, 6;
    // deceleration 240 takes off 4, giving 6, 2, 0.
    const PieceCase cases[] = {
        {"turn at 30 a second moves 1 a tick", "push #30|push #100|turn base y|return", 3,
         [](QsbRig &r) {
             EXPECT_EQ(r.Node(2).angle[1], 3);
             EXPECT_EQ(r.Node(2).speed[1], 1);
             EXPECT_EQ(r.Node(2).turnTarget[1], 100);
         }},
        {"turn-now to 70000 lands on 4464", "push #70000|turn-now base x|return", 0,
         [](QsbRig &r) {
             EXPECT_EQ(r.Node(2).angle[0], 4464);
             EXPECT_EQ(r.Node(2).turnTarget[0], 4464);
         }},
        {"turn from 100 to 60000 goes down through 0", "push #100|turn-now arm z|push #6000|push #60000|turn arm z|"
                                                       "return",
         56,
         [](QsbRig &r) {
             // Upward the way would be 59900, downward it is 100 + 65536 - 60000 = 5636, so the
             // speed is negative. After 5600 units the angle is 100 - 5600 = -5500, which wraps to
             // 60036.
             EXPECT_EQ(r.Node(1).speed[2], -100);
             // 5636 units at 100 a tick: 56 steps leave 36 to go.
             EXPECT_EQ(r.Node(1).angle[2], 60036);
         }},
        {"a half turn goes negative", "push #600|push #32768|turn arm x|return", 1,
         [](QsbRig &r) { EXPECT_EQ(r.Node(1).angle[0], 65526); }},
        {"turn with speed 0 stands", "push #0|push #500|turn arm x|return", 5,
         [](QsbRig &r) {
             EXPECT_EQ(r.Node(1).angle[0], 0);
             EXPECT_EQ(r.Node(1).turnTarget[0], 500);
         }},
        {"turn stops on its target", "push #6000|push #250|turn arm x|return", 5,
         [](QsbRig &r) {
             EXPECT_EQ(r.Node(1).angle[0], 250);
             EXPECT_EQ(r.Node(1).speed[0], 0);
         }},
        {"spin with accel below 60 is at speed at once", "push #59|push #600|spin arm y|return", 2,
         [](QsbRig &r) {
             EXPECT_EQ(r.Node(1).speed[1], 10);
             EXPECT_EQ(r.Node(1).angle[1], 20);
             // A spin has no angle to stop on; -1 lies outside 0..65535, so no angle can equal it.
             EXPECT_EQ(r.Node(1).turnTarget[1], -1);
         }},
        {"spin accelerates", "push #120|push #600|spin arm y|return", 3,
         [](QsbRig &r) {
             EXPECT_EQ(r.Node(1).speed[1], 6);
             EXPECT_EQ(r.Node(1).angle[1], 2 + 4 + 6);
         }},
        {"stop-spin with decel below 60 stops at once", "push #59|push #600|spin arm y|push #30|stop-spin arm y|"
                                                        "return",
         2, [](QsbRig &r) { EXPECT_EQ(r.Node(1).angle[1], 0); }},
        {"stop-spin slows down", "push #0|push #600|spin arm y|push #240|stop-spin arm y|return", 4,
         [](QsbRig &r) {
             EXPECT_EQ(r.Node(1).speed[1], 0);
             EXPECT_EQ(r.Node(1).angle[1], 6 + 2);
         }},
        {"move at 30 a second moves 1 a tick toward a lower target", "push #30|push #-10|move base z|return", 4,
         [](QsbRig &r) {
             EXPECT_EQ(r.Node(2).position[2], -4);
             EXPECT_EQ(r.Node(2).moveSpeed[2], -1);
         }},
        {"move near the int32 limit stops on its target",
         "push #2147483000|move-now base x|push #2147483647|push #2147483647|move base x|return", 2,
         [](QsbRig &r) {
             // 647 units are left while a tick's step is over 35 million, so adding the step
             // before comparing with the target would overflow int32.
             EXPECT_EQ(r.Node(2).position[0], INT_MAX);
             EXPECT_EQ(r.Node(2).moveSpeed[0], 0);
         }},
        {"move to where it is stands", "push #600|push #0|move base x|return", 1,
         [](QsbRig &r) { EXPECT_EQ(r.Node(2).moveSpeed[0], 0); }},
        {"flags", "hide base|dont-shadow arm|dont-shade arm|hide arm|show arm|cache-piece arm|return", 0,
         [](QsbRig &r) {
             EXPECT_EQ(r.Node(2).hidden, 1);
             EXPECT_EQ(r.Node(1).hidden, 0);
             EXPECT_EQ(r.Node(1).noShadow, 1);
             EXPECT_EQ(r.Node(1).noShade, 1);
             // No script piece is called root, so its node must stay untouched by all of these
             // instructions.
             EXPECT_EQ(r.Node(0).hidden + r.Node(0).noShadow + r.Node(0).noShade, 0);
         }},
        {"explode marks the node and calls the host", "push #4|explode arm|return", 0,
         [](QsbRig &r) {
             EXPECT_EQ(r.Node(1).exploded, 1);
             EXPECT_EQ(r.calls, (std::vector<std::string>{"explode 1 4"}));
         }},
        {"emit-sfx", "push #3|emit-sfx base|return", 0,
         [](QsbRig &r) { EXPECT_EQ(r.calls, (std::vector<std::string>{"sfx 2 3"})); }},
        {"axes above 2 only take their values", "push #1|push #30|push #100|turn base 3|push #5|move-now base 7|"
                                                "return",
         1,
         [](QsbRig &r) {
             // turn took its two values and move-now its one, leaving the 1 pushed first. An
             // instruction that skipped its pops on a bad axis would shift everything the script
             // does afterwards.
             EXPECT_EQ(r.Stack(0), (std::vector<int32_t>{1}));
             for (int a = 0; a < 3; ++a) EXPECT_EQ(r.Node(2).angle[a] + r.Node(2).position[a], 0);
         }},
    };
    for (const PieceCase &c : cases) RunPieceCase(c);
}

// A model whose pieces all stood at the last step is skipped until a script
// sets a piece moving; then the piece moves as in a model never at rest.
TEST(QsbOps, PiecesAtRestMoveAgainWhenTurned)
{
    std::vector<std::string> nodes = {"root", "ARM", "base"};
    QsbRig rig(kHeader + QsbRig_Source("push #30|push #100|turn base y|push #30|push #5|move arm x|return"), &nodes);
    // These steps run before any script has started, so the model is already at rest when Main
    // sets its pieces moving.
    for (int i = 0; i < 4; ++i) Qsb_StepPieces(rig.engine);
    EXPECT_EQ(rig.Node(2).angle[1], 0);
    Qsb_StartScript(rig.engine, "Main", nullptr, 0);
    Qsb_RunThreadNow(rig.engine, 0);
    for (int i = 0; i < 3; ++i) Qsb_StepPieces(rig.engine);
    EXPECT_EQ(rig.Node(2).angle[1], 3);
    EXPECT_EQ(rig.Node(1).position[0], 3);
    // The turn and the move end; the model stands again, and turns again.
    for (int i = 0; i < 200; ++i) Qsb_StepPieces(rig.engine);
    EXPECT_EQ(rig.Node(2).angle[1], 100);
    EXPECT_EQ(rig.Node(1).position[0], 5);
    Qsb_StartScript(rig.engine, "Main", nullptr, 0);
    Qsb_RunThreadNow(rig.engine, 0);
    EXPECT_EQ(rig.Node(2).speed[1], 0);  // already on its target
}

TEST(QsbOps, EmitSfxOnAnEmptyStackOnlyLogs)
{
    QsbRig rig(kHeader + QsbRig_Source("emit-sfx base|return"));
    Qsb_StartScript(rig.engine, "Main", nullptr, 0);
    testing::internal::CaptureStderr();
    Qsb_RunThreadNow(rig.engine, 0);
    // The whole text is compared, so exactly one fault line is allowed. Unlike add, which goes on
    // with zeros, emit-sfx does not call the host with a made-up value.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Qsb: stack underflow\n");
    EXPECT_TRUE(rig.calls.empty());
}

TEST(QsbOps, ExplodeWithoutHostUnitCallsNothing)
{
    QsbRig rig(kHeader + QsbRig_Source("push #4|explode arm|return"));
    // The explode callback is installed below, so the missing unit alone has to keep the call from
    // happening; the node is marked all the same.
    Qsb_SetHost(rig.engine, nullptr, nullptr, nullptr);
    Qsb_SetExplodeFn(QsbRig::Explode);
    Qsb_StartScript(rig.engine, "Main", nullptr, 0);
    Qsb_RunThreadNow(rig.engine, 0);
    Qsb_SetExplodeFn(nullptr);
    EXPECT_EQ(rig.Node(1).exploded, 1);
    EXPECT_TRUE(rig.calls.empty());
}

// A piece no node bears: every instruction takes its operands and values and
// does nothing else; a wait on it does not wait.
TEST(QsbOps, UnboundPieces)
{
    std::vector<std::string> nodes = {"base"};
    // The capture has to start before the rig is built, because the unbound pieces are reported
    // while the engine is being set up.
    testing::internal::CaptureStderr();
    QsbRig rig(kHeader + QsbRig_Source("push #1|push #30|push #100|turn arm y|wait-for-turn arm y|push #60|push #9|"
                               "move arm x|wait-for-move arm x|hide arm|push #3|emit-sfx arm|push #2|explode arm|"
                               "push #2|push #3|spin arm z|push #5|turn-now arm x|push #6|move-now arm x|"
                               "push #4|stop-spin arm x|return"),
               &nodes);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Qsb_EngineInit: 1/2 script pieces unbound\n");
    // Installed although no call is expected: without it the empty call list would prove nothing
    // about explode.
    Qsb_SetExplodeFn(QsbRig::Explode);
    Qsb_StartScript(rig.engine, "Main", nullptr, 0);
    Qsb_RunThreadNow(rig.engine, 0);
    Qsb_SetExplodeFn(nullptr);
    EXPECT_EQ(rig.Stack(0), (std::vector<int32_t>{1}));
    EXPECT_EQ(rig.Thread(0).active, 0);  // ran to its return without waiting
    EXPECT_TRUE(rig.calls.empty());
    EXPECT_EQ(rig.engine->pieceMap[1], -1);
    const QsbPieceState zero{};
    // Node 0 is the one an unbound index would most easily hit by mistake, so its whole state is
    // compared with a zeroed one.
    EXPECT_EQ(memcmp(&rig.Node(0), &zero, sizeof(zero)), 0);
}

}  // namespace
