// The script machine's engines over ticks: golden traces of scheduling,
// sleeping, calling and waiting; set-up and release; host callbacks that
// stop, restart or free the engine that called them; and random code on
// many engines, twice, with equal state hash chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "support/long_proofs.h"
#include "support/qsb_rig.h"
#include "units/qsb_saved_thread.h"

namespace {


using Calls = std::vector<std::string>;

// One simulation tick of a unit engine: the clock, then pieces, then threads.
void UnitTick(QsbEngine *e, int32_t tick)
{
    Qsb_SetClock(tick);
    Qsb_StepPieces(e);
    Qsb_Tick(e);
}

// Writes every thread's sleep as the tick counts it into the thread and
// takes the threads in again: the engine's next tick visits every thread,
// as if no tick had ever been counted without them.
void CountEveryTick(QsbEngine *e)
{
    for (int s = 0; s < QSB_THREADS; ++s) e->threads[s].sleep = Qsb_ThreadSleep(e, s);
    Qsb_AdoptRestoredThreads(e);
}

TEST(QsbEngine, InitBindsPiecesByNameAndRefusesBadArguments)
{
    QsbProgram *p = KitQsb_MustBuild(".statics 3\n.piece Base TURRET barrel\nscript Create:\nreturn\n");
    const char *names[] = {"turret", "BASE", "base", "Barrel2"};
    QsbEngine e{};
    testing::internal::CaptureStderr();
    ASSERT_EQ(Qsb_EngineInit(&e, p, 4, names), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Qsb_EngineInit: 1/3 script pieces unbound\n");
    EXPECT_EQ(e.pieceMap[0], 1);  // first match wins
    EXPECT_EQ(e.pieceMap[1], 0);
    EXPECT_EQ(e.pieceMap[2], -1);
    EXPECT_EQ(e.nodeCount, 4);
    EXPECT_EQ(e.statics[2], 0);
    EXPECT_EQ(e.pieces[3].turnTarget[0], 0);

    // Set-up again over a bound engine releases the first binding.
    MemStats before;
    Mem_GetStats(&before);
    ASSERT_EQ(Qsb_EngineInit(&e, p, 0, nullptr), 0);
    MemStats after;
    Mem_GetStats(&after);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);

    EXPECT_EQ(Qsb_EngineInit(nullptr, p, 0, nullptr), -1);
    EXPECT_EQ(Qsb_EngineInit(&e, nullptr, 0, nullptr), -1);
    EXPECT_EQ(e.program, nullptr);
    EXPECT_EQ(Qsb_EngineInit(&e, p, -1, nullptr), -1);
    EXPECT_EQ(Qsb_EngineInit(&e, p, 2, nullptr), -1);
    EXPECT_EQ(Qsb_EngineInit(&e, p, 0x7fffffff, names), -1);  // no memory for the states
    EXPECT_EQ(e.pieces, nullptr);
    EXPECT_EQ(Qsb_StartScript(&e, "Create", nullptr, 0), -1);  // unbound
    Qsb_EngineFree(&e);
    Qsb_Free(p);
}

// A thread is in the script whose start is the last at or before its pc
// (scripts sharing a start are one): every pc of the code, every name,
// against that rule read off the program; the walk also as the engine keeps
// it for a thread it took in, asked twice.
TEST(QsbEngine, ThreadInScriptAtEveryPc)
{
    QsbRig rig(QsbRig_Source("script Create:|push #1|return|script walk:|sleep|script walk2:|return|script Empty:|script Last:|"
                             "push #2|push #3|add|return"));
    const QsbProgram *p = rig.program;
    ASSERT_EQ(p->scriptCount, 5);
    ASSERT_EQ(p->scriptStarts[3], p->scriptStarts[4]);  // Empty and Last share a start
    rig.Thread(0).active = 1;
    for (uint32_t pc = 0; pc <= p->codeLength + 1; ++pc) {
        rig.Thread(0).pc = pc;
        int inside = -1;
        for (int i = 0; i < p->scriptCount; ++i)
            if (p->scriptStarts[i] <= pc && (inside < 0 || p->scriptStarts[i] > p->scriptStarts[inside])) inside = i;
        for (int named = 0; named < p->scriptCount; ++named) {
            const int want = inside >= 0 && p->scriptStarts[inside] == p->scriptStarts[named] ? 1 : 0;
            EXPECT_EQ(Qsb_ThreadInScript(rig.engine, 0, p->scriptNames[named]), want) << pc << " " << named;
            if (strcmp(p->scriptNames[named], "walk") != 0) continue;
            Qsb_AdoptRestoredThreads(rig.engine);
            EXPECT_EQ(Qsb_ThreadInKnownScript(rig.engine, 0, QSB_KNOWN_WALK), want) << pc;
            EXPECT_EQ(Qsb_ThreadInKnownScript(rig.engine, 0, QSB_KNOWN_WALK), want) << pc << ", asked again";
        }
    }
}

// Engines and their bindings are made again from the memory of freed ones:
// a new engine, and each binding, starts as zeroed as the first did.
TEST(QsbEngine, EnginesMadeAfterOthersWereFreedStartClean)
{
    const char *source = ".statics 3|.piece arm leg|script Create:|push #5|pop static[1]|push #400|push #9000|"
                         "turn arm x|push #77|move-now leg y|start-script Nap, 0|return|script Nap:|push #900|sleep|return";
    const std::vector<std::string> nodes = {"arm", "leg", "foot"};
    for (int round = 0; round < 2; ++round) {
        std::vector<QsbRig *> rigs;
        for (int i = 0; i < 40; ++i) rigs.push_back(new QsbRig(QsbRig_Source(source), &nodes));
        for (QsbRig *rig : rigs) {
            QsbEngine *e = rig->engine;
            EXPECT_EQ(e->activeThreads, 0);
            EXPECT_EQ(e->quietTicks, 0);
            EXPECT_EQ(e->lazyTicks, 0);
            for (int s = 0; s < QSB_THREADS; ++s) {
                EXPECT_EQ(e->threads[s].active, 0);
                EXPECT_EQ(e->threads[s].sleep, 0);
                EXPECT_EQ(e->threadScript[s], 0);
            }
            for (int i = 0; i < 3; ++i) EXPECT_EQ(e->statics[i], 0);
            EXPECT_EQ(e->pieceMap[0], 0);
            EXPECT_EQ(e->pieceMap[1], 1);
            for (int n = 0; n < 3; ++n) {
                const QsbPieceState &p = e->pieces[n];
                EXPECT_EQ(p.angle[0] | p.speed[0] | p.turnTarget[0] | p.position[1] | p.hidden, 0) << "node " << n;
            }
            // Dirty it all for the next round's engines.
            Qsb_StartScript(e, "Create", nullptr, 0);
            UnitTick(e, 1);
            UnitTick(e, 2);
            EXPECT_EQ(e->statics[1], 5);
            EXPECT_EQ(e->pieces[1].position[1], 77);
            EXPECT_EQ(Qsb_ThreadSleep(e, 1), 53);  // the nap, started by Create in slot 0
        }
        for (QsbRig *rig : rigs) delete rig;
    }
}

TEST(QsbEngine, StartRefusalsAndQueries)
{
    QsbRig rig(QsbRig_Source("script Create:|push #1|return|script walk:|sleep|script walk2:|return"));
    int32_t args[41] = {};
    EXPECT_EQ(Qsb_StartThread(rig.engine, -1, nullptr, 0), -1);
    EXPECT_EQ(Qsb_StartThread(rig.engine, 3, nullptr, 0), -1);
    EXPECT_EQ(Qsb_StartThread(rig.engine, 0, args, 41), -1);
    EXPECT_EQ(Qsb_StartThread(rig.engine, 0, args, -1), -1);
    EXPECT_EQ(Qsb_StartScript(rig.engine, "nothing", nullptr, 0), -1);
    EXPECT_EQ(Qsb_StartThread(rig.engine, 0, args, 40), 0);
    EXPECT_EQ(Qsb_StartScript(rig.engine, "WALK", nullptr, 0), 1);
    EXPECT_EQ(Qsb_ActiveThreadCount(rig.engine), 2);
    EXPECT_EQ(Qsb_IsThreadActive(rig.engine, 1), 1);
    EXPECT_EQ(Qsb_IsThreadActive(rig.engine, 16), 0);
    EXPECT_EQ(Qsb_IsThreadActive(nullptr, 0), 0);
    EXPECT_EQ(Qsb_ThreadInScript(rig.engine, 1, "walk"), 1);
    EXPECT_EQ(Qsb_ThreadInScript(rig.engine, 1, "walk2"), 0);
    EXPECT_EQ(Qsb_ThreadInScript(rig.engine, 0, "walk"), 0);
    EXPECT_EQ(Qsb_ThreadInScript(rig.engine, 0, "Create"), 1);
    EXPECT_EQ(Qsb_ThreadInScript(rig.engine, 2, "Create"), 0);  // free slot
    Qsb_RunThreadNow(rig.engine, 1);  // sleeps with pc just past the script's last word
    EXPECT_EQ(Qsb_ThreadInScript(rig.engine, 1, "walk"), 0);
    EXPECT_EQ(Qsb_ThreadInScript(rig.engine, 1, "walk2"), 1);
    int32_t v = 0;
    EXPECT_EQ(Qsb_GetThreadLocal(rig.engine, 0, 39, &v), 1);
    EXPECT_EQ(Qsb_GetThreadLocal(rig.engine, 0, 40, &v), 0);
    EXPECT_EQ(Qsb_GetThreadLocal(rig.engine, 16, 0, &v), 0);
    EXPECT_EQ(Qsb_GetThreadLocal(rig.engine, 0, 0, nullptr), 0);
    Qsb_StopThread(rig.engine, 1);
    Qsb_StopThread(rig.engine, 1);  // already free: nothing
    EXPECT_EQ(rig.engine->activeThreads, 1);
    Qsb_StopAllThreads(rig.engine);
    EXPECT_EQ(Qsb_ActiveThreadCount(rig.engine), 0);
    EXPECT_EQ(rig.engine->activeThreads, 0);
}

// A thread that never sleeps gets exactly 16384 instructions a tick, and the
// thread beside it still runs in that tick.
TEST(QsbEngine, BudgetBesideASecondThread)
{
    QsbRig rig(QsbRig_Source(".statics 2|script Spin:|loop: push static[0]|push #1|add|pop static[0]|jump loop|"
                     "script Count:|again: push static[1]|push #1|add|pop static[1]|push #0|sleep|jump again"));
    Qsb_StartScript(rig.engine, "Spin", nullptr, 0);
    Qsb_StartScript(rig.engine, "Count", nullptr, 0);
    std::vector<std::pair<int32_t, int32_t>> trace;
    for (int t = 1; t <= 4; ++t) {
        UnitTick(rig.engine, t);
        trace.push_back({rig.engine->statics[0], rig.engine->statics[1]});
    }
    // 16384 = 3276 loops of five plus four: 3277 stores in the first tick,
    // then 3276 (the tick starts at the jump), 3277 (at the store), 3277.
    std::vector<std::pair<int32_t, int32_t>> want = {{3277, 1}, {6553, 1}, {9830, 2}, {13107, 2}};
    EXPECT_EQ(trace, want) << rig.Listing();
    EXPECT_EQ(Qsb_IsThreadActive(rig.engine, 0), 1);
}

enum class SleepFrom { Tick, ReadyBeforeTick, ReadyAfterTick };

// The simulation tick in which a thread sleeping ms resumes, started at 10.
Calls SleepTrace(int32_t ms, SleepFrom from)
{
    QsbRig rig(QsbRig_Source("script Nap:|push local[0]|sleep|push #1|get-unit-value|return"));
    rig.stampCalls = true;
    UnitTick(rig.engine, 9);
    Qsb_SetClock(10);
    if (from == SleepFrom::ReadyAfterTick) Qsb_Tick(rig.engine);
    Qsb_StartScript(rig.engine, "Nap", &ms, 1);
    if (from == SleepFrom::Tick) {
        Qsb_Tick(rig.engine);
    } else {
        Qsb_RunReady(rig.engine);
        rig.calls.push_back("sleep " + std::to_string(rig.Thread(0).sleep));
        if (from == SleepFrom::ReadyBeforeTick) Qsb_Tick(rig.engine);
    }
    for (int t = 11; t <= 20 && rig.calls.size() < 2; ++t) UnitTick(rig.engine, t);
    return rig.calls;
}

TEST(QsbEngine, SleepGoldenTraces)
{
    EXPECT_EQ(SleepTrace(0, SleepFrom::Tick), (Calls{"@12 call 1 (1) 1"}));
    EXPECT_EQ(SleepTrace(-5, SleepFrom::Tick), (Calls{"@12 call 1 (1) 1"}));
    EXPECT_EQ(SleepTrace(66, SleepFrom::Tick), (Calls{"@12 call 1 (1) 1"}));
    EXPECT_EQ(SleepTrace(100, SleepFrom::Tick), (Calls{"@16 call 1 (1) 1"}));
    // Between ticks, before the engine's tick of the same simulation tick:
    // one more, so that tick does not count; the thread resumes alike.
    EXPECT_EQ(SleepTrace(100, SleepFrom::ReadyBeforeTick), (Calls{"sleep 7", "@16 call 1 (1) 1"}));
    EXPECT_EQ(SleepTrace(0, SleepFrom::ReadyBeforeTick), (Calls{"sleep 3", "@12 call 1 (1) 1"}));
    // After the engine's tick of this simulation tick, nothing is added.
    EXPECT_EQ(SleepTrace(100, SleepFrom::ReadyAfterTick), (Calls{"sleep 6", "@16 call 1 (1) 1"}));
    EXPECT_EQ(SleepTrace(1000, SleepFrom::Tick), (Calls{}));  // 60 ticks: not within the trace
}

// Ticks in which every thread only sleeps or waits are counted by the
// engine, not by each thread: the threads wake at the same ticks, and what
// they sleep reads (and saves) the same, as on an engine whose every tick
// visits them, while threads are started, stopped and called between and
// within quiet ticks, and a piece turns.
TEST(QsbEngine, QuietTicksWakeAndReadAsEveryTickWould)
{
    const std::string source = QsbRig_Source(
        "script Nap:|push local[0]|sleep|push local[1]|get-unit-value|return|"
        "script Caller:|call-script Long, 0|push #5|get-unit-value|return|"
        "script Long:|push #2000|sleep|push #6|get-unit-value|return|"
        ".piece arm|script Turner:|push #30000|push #9000|turn arm x|wait-for-turn arm x|push #7|get-unit-value|return");
    QsbRig lazy(source), eager(source);
    bool wentQuiet = false;
    for (QsbRig *rig : {&lazy, &eager}) {
        rig->stampCalls = true;
        Qsb_SetClock(1);
        const int32_t naps[3][2] = {{500, 1}, {200, 2}, {1000, 3}};
        for (const auto &n : naps) Qsb_StartScript(rig->engine, "Nap", n, 2);  // slots 0..2
        Qsb_StartScript(rig->engine, "Caller", nullptr, 0);                    // slot 3
        Qsb_StartScript(rig->engine, "Turner", nullptr, 0);                    // slot 4, Long in 5
        for (int32_t t = 1; t <= 80; ++t) {
            if (t == 20) Qsb_StopThread(rig->engine, 2);  // stopped mid-sleep: its counter stays
            if (t == 25) {
                Qsb_SetClock(t);
                const int32_t nap[2] = {100, 4};
                Qsb_StartScript(rig->engine, "Nap", nap, 2);  // between ticks, into the free slot 2
                Qsb_RunReady(rig->engine);
            }
            if (t == 40) Qsb_StopThread(rig->engine, 5);  // the callee: its caller wakes
            UnitTick(rig->engine, t);
            if (rig == &eager) {
                CountEveryTick(rig->engine);
            } else if (rig->engine->lazyTicks > 0) {
                wentQuiet = true;
            }
            std::string line = "@" + std::to_string(t) + " sleeps";
            for (int s = 0; s < QSB_THREADS; ++s) {
                uint8_t saved[QSB_SAVED_THREAD_SIZE], plain[QSB_SAVED_THREAD_SIZE];
                // The save carries the thread as it is, with what it sleeps.
                Qsb_PutSavedEngineThread(saved, rig->engine, s);
                QsbThread asTicked = rig->Thread(s);
                asTicked.sleep = Qsb_ThreadSleep(rig->engine, s);
                Qsb_PutSavedThread(plain, &asTicked);
                EXPECT_EQ(memcmp(plain, saved, sizeof saved), 0) << "slot " << s << " at " << t;
                if (s < 6) line += " " + std::to_string(Qsb_ThreadSleep(rig->engine, s));
            }
            rig->calls.push_back(line);
        }
    }
    EXPECT_TRUE(wentQuiet) << "no tick was counted by the engine alone";
    EXPECT_EQ(lazy.calls, eager.calls);
    // The 200 ms nap wakes at tick 13, the 500 ms one at 31; the one stopped
    // before tick 20 keeps the 42 it had left; the turn ends in the step of
    // tick 19, and its waiter goes on in that tick; the nap started between
    // ticks before tick 25 (in slot 1, free again) sleeps one more (7) and
    // wakes at 31 too; the caller wakes in the tick its callee was stopped
    // before, and the callee keeps the 82 it had left.
    auto has = [&](const std::string &line) {
        return std::find(lazy.calls.begin(), lazy.calls.end(), line) != lazy.calls.end();
    };
    EXPECT_TRUE(has("@12 sleeps 19 1 49 0 0 109"));
    EXPECT_TRUE(has("@13 call 2 (1) 2"));
    EXPECT_TRUE(has("@19 call 7 (1) 7"));
    EXPECT_TRUE(has("@20 sleeps 11 0 42 0 0 101"));
    EXPECT_TRUE(has("@25 sleeps 6 6 42 0 0 96"));
    EXPECT_TRUE(has("@31 call 1 (1) 1"));
    EXPECT_TRUE(has("@31 call 4 (1) 4"));
    EXPECT_TRUE(has("@40 call 5 (1) 5"));
    EXPECT_TRUE(has("@80 sleeps 0 0 42 0 0 82"));
}

TEST(QsbEngine, SeventeenthThreadIsRefusedWithALineEachTime)
{
    QsbRig rig(QsbRig_Source("script Nap:|push #1000|sleep|return|script Flood:|again: start-script Nap, 0|jump again"));
    for (int i = 0; i < 16; ++i) ASSERT_EQ(Qsb_StartScript(rig.engine, "Nap", nullptr, 0), i);
    const std::string line = "Qsb: no free thread slots (script 'Nap')\n";
    testing::internal::CaptureStderr();
    EXPECT_EQ(Qsb_StartScript(rig.engine, "Nap", nullptr, 0), -1);
    EXPECT_EQ(Qsb_StartScript(rig.engine, "Nap", nullptr, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);
    // A looping thread that keeps starting has a line for each refusal until
    // the engine has printed its share, then one line saying so.
    Qsb_StopThread(rig.engine, 15);
    ASSERT_EQ(Qsb_StartScript(rig.engine, "Flood", nullptr, 0), 15);
    testing::internal::CaptureStderr();
    Qsb_RunThreadNow(rig.engine, 15);
    Qsb_RunThreadNow(rig.engine, 15);
    std::string want;
    for (int i = 2; i < QSB_FAULT_LINES; ++i) want += line;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), want + "Qsb: this script's further faults are not printed\n");
}

// Every fault of a run has its line, not just the first: a thread that
// underflows its stack three times prints three lines.
TEST(QsbEngine, EveryFaultOfARunHasItsLine)
{
    struct Row {
        const char *source;
        std::string lines;
    };
    const std::string under = "Qsb: stack underflow\n";
    const Row rows[] = {
        {"script Main:|pop-stack|pop-stack|pop-stack|return", under + under + under},
        {"script Main:|add|return", under + under},
        // One in the first run, two in the run after the sleep.
        {"script Main:|pop-stack|push #0|sleep|pop-stack|pop-stack|return", under + under + under},
        // A push whose operand lies beyond the code, then the fetch past it.
        {"script Main:|pop-stack|.word 0x10021000",
         under + "Qsb: PC out of range fetching operand (pc=2)\nQsb: thread 0 PC out of range (2 >= 2)\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.source);
        QsbRig rig(QsbRig_Source(r.source));
        Qsb_StartScript(rig.engine, "Main", nullptr, 0);
        testing::internal::CaptureStderr();
        for (int t = 1; t <= 4; ++t) UnitTick(rig.engine, t);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.lines);
        EXPECT_EQ(Qsb_ActiveThreadCount(rig.engine), 0);
    }
}

// A thread that runs off its code ends with one line; a script that keeps
// starting such threads prints the engine's share of lines and then one
// line saying so.
TEST(QsbEngine, FaultLinesStopAtTheEngineLimit)
{
    QsbRig rig(QsbRig_Source("script Create:|loop:|start-script Off, 0|push #0|sleep|jump loop|script Off:|push #1"));
    Qsb_StartScript(rig.engine, "Create", nullptr, 0);
    testing::internal::CaptureStderr();
    for (int t = 1; t <= 40; ++t) UnitTick(rig.engine, t);
    const std::string log = testing::internal::GetCapturedStderr();
    std::string want;
    for (int i = 0; i < QSB_FAULT_LINES; ++i) want += "Qsb: thread 1 PC out of range (10 >= 10)\n";
    EXPECT_EQ(log, want + "Qsb: this script's further faults are not printed\n");
    EXPECT_EQ(Qsb_ActiveThreadCount(rig.engine), 1) << "the starter goes on";
}

// Sixteen threads that never rest each run their whole budget in every
// tick and in every ready run, in slot order: none starves another.
TEST(QsbEngine, EndlessThreadsEachRunTheirBudgetEveryRun)
{
    QsbRig rig(QsbRig_Source("script Spin:|loop: push local[0]|push #1|add|pop local[0]|jump loop"));
    const int32_t zero = 0;  // local 0: the thread's count of loops
    for (int i = 0; i < QSB_THREADS; ++i) Qsb_StartScript(rig.engine, "Spin", &zero, 1);
    // Stores after n runs of 16384: 3277 in the first run, 3276 in the
    // second (it starts at the jump), 3277 in the third, as in
    // BudgetBesideASecondThread.
    const auto stores = [](int runs) { return (QSB_RUN_BUDGET * runs + 1) / 5; };
    const auto expectEvery = [&](int runs) {
        for (int slot = 0; slot < QSB_THREADS; ++slot) {
            int32_t n = -1;
            Qsb_GetThreadLocal(rig.engine, slot, 0, &n);
            EXPECT_EQ(n, stores(runs)) << "slot " << slot << " after " << runs << " runs";
            EXPECT_EQ(Qsb_IsThreadActive(rig.engine, slot), 1);
        }
    };
    UnitTick(rig.engine, 1);
    expectEvery(1);
    UnitTick(rig.engine, 2);
    expectEvery(2);
    // A ready run at the same clock runs each again, and so does a thread
    // run at once.
    Qsb_RunReady(rig.engine);
    expectEvery(3);
    Qsb_RunThreadNow(rig.engine, 5);
    int32_t fifth = 0;
    Qsb_GetThreadLocal(rig.engine, 5, 0, &fifth);
    EXPECT_EQ(fifth, stores(4));
    // A second tick at the same clock (a build preview settling) runs them all.
    Qsb_Tick(rig.engine);
    int32_t first = 0;
    Qsb_GetThreadLocal(rig.engine, 0, 0, &first);
    EXPECT_EQ(first, stores(4));
}

// A synchronous call has the budget of any run: one of 10,000 instructions
// hands its answer back, and one that never returns ends after 16384.
TEST(QsbEngine, CallSyncRunsTheWholeBudget)
{
    // alloc-local, then nine instructions a loop until local 0 is 1111 (the
    // last loop skips its jump), then return: 1 + 9 x 1111 = 10,000.
    QsbRig rig(QsbRig_Source("script Long:|alloc-local|loop: push local[0]|push #1|add|pop local[0]|"
                             "push local[0]|push #1111|lt|jump-if-false done|jump loop|done: return|"
                             "script Count:|again: push local[0]|push #1|add|pop local[0]|jump again"));
    Qsb_SetClock(5);
    int32_t n = 0;
    for (int call = 0; call < 3; ++call) {
        n = 0;
        EXPECT_EQ(Qsb_CallSync(rig.engine, "Long", &n, 1), 0);
        EXPECT_EQ(n, 1111) << "call " << call << " at one clock";
    }
    n = 0;
    EXPECT_EQ(Qsb_CallSync(rig.engine, "Count", &n, 1), 0);
    EXPECT_EQ(n, (QSB_RUN_BUDGET + 1) / 5);
    EXPECT_EQ(Qsb_ActiveThreadCount(rig.engine), 0);
}

// Runs that host callbacks nest inside a run of the same engine share one
// allowance: a script whose every instruction pair asks the host, which
// calls an endless script each time, still stops within the bound, and the
// next tick starts a new allowance.
TEST(QsbEngine, RunsNestedThroughCallbacksStayWithinTheEngineBound)
{
    QsbRig rig(QsbRig_Source(".statics 1|script Ask:|loop: push #1|get-unit-value|pop-stack|jump loop|"
                             "script Count:|again: push static[0]|push #1|add|pop static[0]|jump again"));
    int nested = 0;
    rig.onCall = [&nested](QsbRig &r, const char *) {
        ++nested;
        Qsb_CallSync(r.engine, "Count", nullptr, 0);
    };
    Qsb_StartScript(rig.engine, "Ask", nullptr, 0);
    UnitTick(rig.engine, 1);
    // Up to four instructions of Ask, then 16384 of Count, for each call:
    // the bound lets sixteen calls begin, and the last one's run ends where
    // the bound does.
    const int64_t total = int64_t(rig.engine->statics[0]) * 5;
    EXPECT_LE(total, QSB_ENGINE_RUN_BOUND);
    EXPECT_GE(total, QSB_ENGINE_RUN_BOUND - 16 * 4 - 5);
    EXPECT_EQ(nested, 16);
    EXPECT_EQ(Qsb_IsThreadActive(rig.engine, 0), 1);
    const int32_t first = rig.engine->statics[0];
    UnitTick(rig.engine, 2);
    EXPECT_GT(rig.engine->statics[0], first + first / 2) << "a new tick, a new allowance";
}

const char *kCallSource = "script Caller:|push #1|get-unit-value|call-script Callee, 0|push #3|get-unit-value|return|"
                          "script Callee:|push #2|get-unit-value|return|"
                          "script Quick:|return";

// The caller goes on in the callee's tick only when its slot comes later.
TEST(QsbEngine, CallScriptWakeOrder)
{
    {
        QsbRig rig(QsbRig_Source(kCallSource));
        rig.stampCalls = true;
        Qsb_StartScript(rig.engine, "Caller", nullptr, 0);  // slot 0, callee gets 1
        for (int t = 1; t <= 3; ++t) UnitTick(rig.engine, t);
        EXPECT_EQ(rig.calls, (Calls{"@1 call 1 (1) 1", "@1 call 2 (1) 2", "@2 call 3 (1) 3"}));
    }
    {
        QsbRig rig(QsbRig_Source(kCallSource));
        rig.stampCalls = true;
        Qsb_StartScript(rig.engine, "Quick", nullptr, 0);   // slot 0, free again in tick 1
        Qsb_StartScript(rig.engine, "Caller", nullptr, 0);  // slot 1, callee gets 0
        for (int t = 1; t <= 3; ++t) UnitTick(rig.engine, t);
        EXPECT_EQ(rig.calls, (Calls{"@1 call 1 (1) 1", "@2 call 2 (1) 2", "@2 call 3 (1) 3"}));
    }
}

// A callee that ends any way wakes its caller: here an undefined opcode.
TEST(QsbEngine, CalleeEndingBadlyStillWakesCaller)
{
    QsbRig rig(QsbRig_Source("script Caller:|call-script Bad, 0|push #3|get-unit-value|return|script Bad:|.word 0x10098000"));
    Qsb_StartScript(rig.engine, "Caller", nullptr, 0);
    testing::internal::CaptureStderr();
    UnitTick(rig.engine, 1);
    UnitTick(rig.engine, 2);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig.calls, (Calls{"call 3 (1) 3"}));
}

TEST(QsbEngine, CallSyncRestoresItsSlot)
{
    QsbRig rig(QsbRig_Source("script Stale:|push #11|push #22|push #33|return|"
                     "script Ask:|push local[0]|push #5|add|pop local[0]|push #50|sleep|push #99|pop local[1]|return|"
                     "script Nap:|push #1000|sleep|return"));
    Qsb_StartScript(rig.engine, "Stale", nullptr, 0);
    Qsb_StartScript(rig.engine, "Nap", nullptr, 0);
    Qsb_RunReady(rig.engine);  // slot 0 ends with stale contents, slot 1 sleeps
    ASSERT_EQ(Qsb_ActiveThreadCount(rig.engine), 1);
    QsbThread before = rig.Thread(0);

    int32_t args[2] = {1, 2};
    EXPECT_EQ(Qsb_CallSync(rig.engine, "Ask", args, 2), 0);
    EXPECT_EQ(args[0], 6);  // ran to the SLEEP, handed its first slots back
    EXPECT_EQ(args[1], 2);
    EXPECT_EQ(memcmp(&rig.Thread(0), &before, sizeof(before)), 0);
    EXPECT_EQ(rig.engine->activeThreads, 1);
    EXPECT_EQ(Qsb_ActiveThreadCount(rig.engine), 1);
    for (int t = 1; t <= 10; ++t) UnitTick(rig.engine, t);  // the ended Ask never resumes
    EXPECT_EQ(memcmp(&rig.Thread(0), &before, sizeof(before)), 0);

    EXPECT_EQ(Qsb_CallSync(rig.engine, "Ask", nullptr, 1), -1);
    EXPECT_EQ(Qsb_CallSync(rig.engine, "Ask", args, 41), -1);
    EXPECT_EQ(Qsb_CallSync(rig.engine, "Nobody", args, 2), -1);
    EXPECT_EQ(Qsb_CallSync(rig.engine, nullptr, args, 2), -1);
    for (int i = 0; i < 15; ++i) Qsb_StartScript(rig.engine, "Nap", nullptr, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Qsb_CallSync(rig.engine, "Ask", args, 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Waits on turns and spins over ticks: the direction a TURN picks decides
// how long its wait lasts; a turn wait on a spin lasts until the spin stops.
TEST(QsbEngine, WaitGoldenTraces)
{
    QsbRig rig(QsbRig_Source(".piece arm|script Turner:|push #600|push #60000|turn arm y|wait-for-turn arm y|push #1|"
                     "get-unit-value|return|"
                     "script Spinner:|push #0|push #600|spin arm x|wait-for-turn arm x|push #2|get-unit-value|return|"
                     "script Stopper:|push #120|stop-spin arm x|return|"
                     "script Mover:|push #600|push #25|move arm z|wait-for-move arm z|push #3|get-unit-value|return"));
    rig.stampCalls = true;
    Qsb_StartScript(rig.engine, "Turner", nullptr, 0);
    Qsb_StartScript(rig.engine, "Spinner", nullptr, 0);
    Qsb_StartScript(rig.engine, "Mover", nullptr, 0);
    for (int t = 1; t <= 600; ++t) {
        Qsb_SetClock(t);
        Qsb_StepPieces(rig.engine);
        if (t == 5) Qsb_StartScript(rig.engine, "Stopper", nullptr, 0);
        Qsb_Tick(rig.engine);
    }
    // Turner: 5536 units down from 0 at 10 a tick, set going in tick 1, at
    // rest after the 554th step (tick 555). Spinner: 10 a tick, slowed by 2
    // from tick 6, still in tick 10. Mover: 25 units at 10 a tick.
    EXPECT_EQ(rig.calls, (Calls{"@4 call 3 (1) 3", "@10 call 2 (1) 2", "@555 call 1 (1) 1"}));
    EXPECT_EQ(rig.Node(0).angle[1], 60000);
}

// Pieces animate the same whether a step looks at every piece or only at
// those set moving: nodes below and past 64, turns, spins, slowing spins and
// moves started and stopped at odd ticks, pieces below 64 set moving on a
// model at rest, and pieces set moving from outside (as a save is read).
TEST(QsbEngine, StepsOnlyMovingPiecesAsIfAllWereLookedAt)
{
    const std::string source = QsbRig_Source(
        ".statics 1|.piece p1 p5 p63 p64 p69|script Main:|loop:|push #12000|push #20000|turn p1 y|"
        "push #0|push #900|spin p63 x|push #300|push #-40|move p64 z|push #250|sleep|push #200|stop-spin p63 x|"
        "push #70000|push #9000|turn p69 z|push #50|push #77|move p5 x|wait-for-turn p1 y|push #0|push #3000|"
        "spin p69 y|push #400|sleep|push #0|stop-spin p69 y|push #-65536|move-now p64 z|push static[0]|push #1|add|"
        "pop static[0]|push static[0]|push #4|lt|jump-if-false done|jump loop|done:|return|"
        "script Low:|push #6000|push #40000|turn p1 x|push #30|push #-9|move p5 y|push #0|push #600|spin p63 z|"
        "push #500|sleep|push #60|stop-spin p63 z|return");
    std::vector<std::string> nodes;
    for (int n = 0; n < 70; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "p%d", n);
        nodes.push_back(name);
    }
    QsbRig tracked(source, &nodes), scanned(source, &nodes);
    ASSERT_EQ(Qsb_StartScript(tracked.engine, "Main", nullptr, 0), 0);
    ASSERT_EQ(Qsb_StartScript(scanned.engine, "Main", nullptr, 0), 0);
    int moving = 0;
    for (int t = 1; t <= 900; ++t) {
        if (t == 400) {
            // Only nodes below 64, on a model at rest.
            ASSERT_EQ(Qsb_StartScript(tracked.engine, "Low", nullptr, 0), 0);
            ASSERT_EQ(Qsb_StartScript(scanned.engine, "Low", nullptr, 0), 0);
        }
        if (t == 700) {
            // From outside, on a model long at rest: one node below 64 and
            // one past it.
            for (QsbRig *rig : {&tracked, &scanned}) {
                rig->Node(7).speed[2] = 33;
                rig->Node(7).turnTarget[2] = 1000;
                rig->Node(66).moveSpeed[0] = -3;
                rig->Node(66).moveTarget[0] = -200;
                rig->engine->piecesAtRest = 0;
            }
        }
        scanned.engine->piecesAtRest = 0;  // every piece looked at
        UnitTick(tracked.engine, t);
        UnitTick(scanned.engine, t);
        for (int n = 0; n < 70; ++n) {
            ASSERT_EQ(std::memcmp(&tracked.Node(n), &scanned.Node(n), sizeof(QsbPieceState)), 0) << t << " " << n;
            moving += tracked.Node(n).speed[1] != 0 ? 1 : 0;
        }
        ASSERT_EQ(tracked.engine->threads[0].pc, scanned.engine->threads[0].pc) << t;
    }
    EXPECT_GT(moving, 100);  // p1's turns took many ticks
    EXPECT_EQ(Qsb_ActiveThreadCount(tracked.engine), 0);  // both scripts ended
    EXPECT_EQ(tracked.Node(1).angle[0], 40000);
    EXPECT_EQ(tracked.Node(5).position[1], -9);
    EXPECT_EQ(tracked.Node(7).angle[2], 1000);
    EXPECT_EQ(tracked.Node(66).position[0], -200);
    EXPECT_EQ(tracked.engine->movingNodes, 0u);
}

// Host callbacks that free the engine, or end and refill the running slot.
struct Reentry {
    const char *label;
    const char *entry;  // how the script is run
    void (*onCall)(QsbRig &, const char *);
};

TEST(QsbEngine, CallbackFreesItsOwnEngine)
{
    const char *source = ".statics 2|.piece arm|script Main:|push #7|get-unit-value|push #1|pop static[0]|"
                         "push #9|push #9|move arm x|return|script Other:|push #8|get-unit-value|return";
    auto deleteOnSeven = [](QsbRig &r, const char *what) {
        if (strcmp(what, "call 7 (1) 7") != 0) return;
        Qsb_EngineDelete(r.engine);
        r.engine = nullptr;
    };
    const Reentry cases[] = {
        {"delete from a tick", "tick", deleteOnSeven},
        {"delete from a ready run", "ready", deleteOnSeven},
        {"delete from a synchronous call", "sync", deleteOnSeven},
        {"delete from a call nested in a call", "nested",
         [](QsbRig &r, const char *what) {
             if (strcmp(what, "call 8 (1) 8") == 0) {
                 int32_t none = 0;
                 Qsb_CallSync(r.engine, "Main", &none, 0);
             } else if (strcmp(what, "call 7 (1) 7") == 0) {
                 Qsb_EngineDelete(r.engine);
                 r.engine = nullptr;
             }
         }},
    };
    for (const Reentry &c : cases) {
        SCOPED_TRACE(c.label);
        QsbRig rig(QsbRig_Source(source));
        rig.onCall = c.onCall;
        Qsb_StartScript(rig.engine, "Main", nullptr, 0);
        Qsb_StartScript(rig.engine, "Other", nullptr, 0);
        std::string entry = c.entry;
        if (entry == "tick") {
            UnitTick(rig.engine, 1);
        } else if (entry == "ready") {
            Qsb_RunReady(rig.engine);
        } else if (entry == "sync") {
            Qsb_StopAllThreads(rig.engine);
            Qsb_CallSync(rig.engine, "Main", nullptr, 0);
        } else {
            Qsb_StopAllThreads(rig.engine);
            Qsb_CallSync(rig.engine, "Other", nullptr, 0);
        }
        // Nothing ran after the deletion: no other call, and AddressSanitizer
        // saw no use of the released engine.
        EXPECT_EQ(rig.engine, nullptr);
        EXPECT_EQ(rig.calls.back(), "call 7 (1) 7");
        EXPECT_LE(rig.calls.size(), 2u);
    }
}

// Freed and set up again from inside its own callback: the old thread stops,
// the new binding runs its own threads.
TEST(QsbEngine, CallbackFreesAndRebindsItsEngine)
{
    QsbRig rig(QsbRig_Source(".statics 1|script Main:|push #7|get-unit-value|push #1|pop static[0]|return|"
                     "script Other:|push #8|get-unit-value|return"));
    rig.onCall = [](QsbRig &r, const char *what) {
        if (strcmp(what, "call 7 (1) 7") != 0) return;
        Qsb_EngineFree(r.engine);
        Qsb_EngineInit(r.engine, r.program, 0, nullptr);
        Qsb_SetHost(r.engine, &r, QsbRig::GetUnitValue, QsbRig::CallFunction);
        Qsb_StartScript(r.engine, "Other", nullptr, 0);
    };
    Qsb_StartScript(rig.engine, "Main", nullptr, 0);
    UnitTick(rig.engine, 1);
    UnitTick(rig.engine, 2);
    EXPECT_EQ(rig.calls, (Calls{"call 7 (1) 7", "call 8 (1) 8"}));
    EXPECT_EQ(rig.engine->statics[0], 0);
}

TEST(QsbEngine, CallbackEndsAndRestartsTheRunningSlot)
{
    QsbRig rig(QsbRig_Source(".statics 1|script Main:|push #7|get-unit-value|push #1|pop static[0]|return|"
                     "script Other:|push #8|get-unit-value|push #2|pop static[0]|return"));
    rig.onCall = [](QsbRig &r, const char *what) {
        if (strcmp(what, "call 7 (1) 7") != 0) return;
        Qsb_KillThread(r.engine, 0);
        EXPECT_EQ(Qsb_StartScript(r.engine, "Other", nullptr, 0), 0);
    };
    Qsb_StartScript(rig.engine, "Main", nullptr, 0);
    UnitTick(rig.engine, 1);
    // Main stopped at the callback; Other (the same slot, behind in the
    // pass) has not run yet.
    EXPECT_EQ(rig.calls, (Calls{"call 7 (1) 7"}));
    EXPECT_EQ(rig.engine->statics[0], 0);
    EXPECT_EQ(rig.Stack(0), (std::vector<int32_t>{}));
    UnitTick(rig.engine, 2);
    EXPECT_EQ(rig.calls, (Calls{"call 7 (1) 7", "call 8 (1) 8"}));
    EXPECT_EQ(rig.engine->statics[0], 2);
}

// A callback that runs the thread that called it gets nothing done.
TEST(QsbEngine, CallbackCannotRunItsOwnThreadAgain)
{
    QsbRig rig(QsbRig_Source("script Main:|again: push #7|get-unit-value|pop-stack|push #0|sleep|jump again"));
    rig.onCall = [](QsbRig &r, const char *) { Qsb_RunThreadNow(r.engine, 0); };
    Qsb_StartScript(rig.engine, "Main", nullptr, 0);
    UnitTick(rig.engine, 1);
    EXPECT_EQ(rig.calls, (Calls{"call 7 (1) 7"}));
    EXPECT_EQ(rig.Thread(0).sleep, 2);
}

TEST(QsbEngine, PiecesAndFreeWithoutEngine)
{
    Qsb_StepPieces(nullptr);
    Qsb_Tick(nullptr);
    Qsb_RunReady(nullptr);
    Qsb_RunThreadNow(nullptr, 0);
    Qsb_EngineFree(nullptr);
    Qsb_EngineDelete(nullptr);
    EXPECT_EQ(Qsb_ActiveThreadCount(nullptr), 0);
    QsbEngine unbound{};
    Qsb_Tick(&unbound);
    Qsb_StepPieces(&unbound);
    EXPECT_EQ(Qsb_StartScript(&unbound, "Create", nullptr, 0), -1);
}

// --- Random code on many engines ---------------------------------------------

struct FuzzHost {
    QsbEngine *engine;
    uint32_t random;
    int depth;
    int reentries;  // left in this tick
    int walkMismatches;
};

// Counts the slots whose walk the engine tells otherwise than the thread.
void CheckWalks(FuzzHost *host)
{
    QsbEngine *e = host->engine;
    if (!e->program) return;
    for (int s = 0; s < QSB_THREADS; ++s) {
        const int slow = Qsb_IsThreadActive(e, s) && Qsb_ThreadInScript(e, s, "walk");
        if (Qsb_ThreadInKnownScript(e, s, QSB_KNOWN_WALK) != slow) ++host->walkMismatches;
    }
}

uint32_t Next(uint32_t &s)
{
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

int32_t FuzzValue(void *h, int32_t p) { return p * 3 + int32_t(Next(static_cast<FuzzHost *>(h)->random) & 15); }

// Numbered functions also reach back into the engine, as unit hosts do.
int32_t FuzzCall(void *h, int32_t f, int32_t argc, const int32_t *args)
{
    FuzzHost *host = static_cast<FuzzHost *>(h);
    QsbEngine *e = host->engine;
    CheckWalks(host);  // the calling thread is in the middle of its run
    uint32_t roll = Next(host->random) % 16;
    if (host->depth < 2 && host->reentries > 0 && roll < 5 && e->program && e->program->scriptCount > 0) {
        ++host->depth;
        --host->reentries;
        int script = int(uint32_t(f) % e->program->scriptCount);
        int32_t local[2] = {f, argc};
        switch (roll) {
        case 0: Qsb_StartThread(e, script, args, argc > 2 ? 2 : argc); break;
        case 1: Qsb_StopThread(e, f & 15); break;
        case 2: Qsb_CallSync(e, e->program->scriptNames[script], local, 2); break;
        case 3: Qsb_RunThreadNow(e, f & 15); break;
        case 4: Qsb_RunReady(e); break;
        default: break;
        }
        --host->depth;
    }
    return f ^ int32_t(roll);
}

int32_t FuzzRandom(void *h, int32_t n) { return n > 0 ? int32_t(Next(static_cast<FuzzHost *>(h)->random) % uint32_t(n)) : 0; }
void FuzzSet(void *, int32_t, int32_t) {}
int32_t FuzzSound(void *, const char *name, int32_t a) { return int32_t(strlen(name)) + a; }
void FuzzSfx(void *, int32_t, int32_t) {}
int32_t FuzzCommand(void *h, const char *, int32_t argc, const int32_t *args) { return argc ? args[argc - 1] : 0; }
int32_t FuzzExplode(void *, int32_t, int32_t) { return 0; }

KitQsbProgram RandomProgram(uint32_t &seed)
{
    // Every defined opcode, found through the operand counts.
    static std::vector<uint32_t> opcodes;
    if (opcodes.empty())
        for (uint32_t op = 0; op < 256; ++op)
            if (Qsb_OperandCount(0x10000000u | (op << 12)) >= 0) opcodes.push_back(0x10000000u | (op << 12));
    KitQsbProgram k;
    k.statics = 4;
    k.pieces = {"a", "b", "c", "d", "e", "ghost"};
    k.hosts = {"boom", "quake"};
    uint32_t length = 120 + Next(seed) % 120;
    while (k.code.size() < length) {
        uint32_t roll = Next(seed) % 100;
        if (roll < 4) {
            k.code.push_back(Next(seed) | (Next(seed) << 24));  // any word
            continue;
        }
        uint32_t op = opcodes[Next(seed) % opcodes.size()] | (Next(seed) & 7);
        uint32_t at = uint32_t(k.code.size());
        k.code.push_back(op);
        bool jump = (op & 0x100ff000u) == 0x10064000u || (op & 0x100ff000u) == 0x10066000u;
        for (int i = 0; i < Qsb_OperandCount(op); ++i) {
            uint32_t r = Next(seed);
            if (jump) {
                // Mostly forward, so that few threads loop for their whole budget.
                k.code.push_back(r % 6 != 0 ? at + 2 + r % 16 : r % 9 == 0 ? r : r % length);
                continue;
            }
            // Mostly small operands (pieces, axes, slots).
            k.code.push_back(r % 8 == 0 ? (r | (Next(seed) << 24)) : r % 6 == 0 ? r % length : r % 12);
        }
    }
    for (int s = 0; s < 8; ++s) k.scripts.push_back({s == 3 ? "walk" : "s" + std::to_string(s), Next(seed) % length});
    return k;
}

uint64_t HashEngine(uint64_t h, const QsbEngine *e)
{
    auto mix = [&h](const void *p, size_t n) {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    for (int s = 0; s < QSB_THREADS; ++s) {
        const QsbThread &t = e->threads[s];
        // What a thread sleeps is read (and hashed by the world) active or not.
        const int32_t sleep = Qsb_ThreadSleep(e, s);
        mix(&sleep, 4);
        mix(&t.active, 1);
        if (!t.active) continue;
        mix(&t.pc, 4);
        mix(&t.sp, 1);
        mix(t.stack, 4u * t.sp);
        mix(&t.waitKind, 1);
        mix(&t.signalMask, 4);
    }
    if (e->pieces) mix(e->pieces, sizeof(QsbPieceState) * size_t(e->nodeCount));
    if (e->statics && e->program) mix(e->statics, 4u * e->program->staticCount);
    return h;
}

// With countEveryTick, every engine's every tick visits its threads; quiet
// counts the ticks an engine counted alone, walkMismatches the slots whose
// walk the engine told otherwise than their threads, at any time.
std::vector<uint64_t> FuzzRun(uint32_t seed, bool countEveryTick = false, int *quiet = nullptr,
                              int *walkMismatches = nullptr)
{
    constexpr int ENGINES = 64;
    // Endless threads run their whole budget in every run: the sanitizer
    // suite plays the short form.
    const int TICKS = Qv_ProofLength(300, 1000);
    const char *nodes[] = {"A", "b", "C", "d", "e"};
    std::vector<QsbProgram *> programs;
    std::vector<QsbEngine *> engines;
    std::vector<FuzzHost> hosts(ENGINES);
    Qsb_SetExplodeFn(FuzzExplode);
    for (int i = 0; i < ENGINES; ++i) {
        programs.push_back(KitQsb_NewProgram(RandomProgram(seed)));
        engines.push_back(Qsb_EngineNew());
        hosts[i] = {engines[i], seed + uint32_t(i), 0, 0, 0};
        Qsb_EngineInit(engines[i], programs[i], 5, nodes);
        Qsb_SetHost(engines[i], &hosts[i], FuzzValue, FuzzCall);
        Qsb_SetSetValueFn(engines[i], FuzzSet);
        Qsb_SetSoundFn(engines[i], FuzzSound);
        Qsb_SetEmitSfxFn(engines[i], FuzzSfx);
        Qsb_SetRandomFn(engines[i], FuzzRandom);
        Qsb_SetCommandFn(engines[i], i % 2 ? FuzzCommand : nullptr);
    }
    std::vector<uint64_t> chain;
    uint64_t h = 1469598103934665603ull;
    for (int t = 1; t <= TICKS; ++t) {
        Qsb_SetClock(t);
        for (int i = 0; i < ENGINES; ++i) {
            QsbEngine *e = engines[i];
            hosts[i].reentries = 4;
            if (Qsb_ActiveThreadCount(e) < 3) {
                int32_t args[3] = {t, i, -t};
                Qsb_StartThread(e, (t + i) % 8, args, (t + i) % 4);
                if (t % 7 == 0) Qsb_RunReady(e);
            }
            Qsb_StepPieces(e);
            Qsb_Tick(e);
            if (countEveryTick) CountEveryTick(e);
            if (quiet && e->lazyTicks > 0) ++*quiet;
            CheckWalks(&hosts[i]);
            h = HashEngine(h, e);
        }
        chain.push_back(h);
    }
    for (int i = 0; i < ENGINES; ++i) {
        Qsb_EngineDelete(engines[i]);
        Qsb_Free(programs[i]);
    }
    Qsb_SetExplodeFn(nullptr);
    for (const FuzzHost &host : hosts)
        if (walkMismatches) *walkMismatches += host.walkMismatches;
    return chain;
}

TEST(QsbEngine, RandomCodeOnManyEnginesIsSafeAndRepeatable)
{
    testing::internal::CaptureStderr();
    std::vector<uint64_t> first = FuzzRun(0x51B0u);
    std::vector<uint64_t> second = FuzzRun(0x51B0u);
    int quiet = 0;
    std::vector<uint64_t> everyTick = FuzzRun(0x51B0u, true, &quiet);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(first.size(), size_t(Qv_ProofLength(300, 1000)));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, everyTick) << "ticks counted by the engine alone changed the scripts";
    EXPECT_EQ(quiet, 0);
    int walkMismatches = 0;
    FuzzRun(0x51B0u, false, &quiet, &walkMismatches);
    EXPECT_GT(quiet, 0) << "no engine went quiet";
    EXPECT_EQ(walkMismatches, 0);
    EXPECT_NE(log.find("Qsb: unknown opcode"), std::string::npos);  // the junk words were met
}

}  // namespace
