// The script machine under a battle's load: 2,000 unit engines over a
// 12-piece model, each running a walk cycle, a turret that follows a heading
// and a smoke emitter, against stub hosts. Reports the interpreter's
// instructions per second and what one simulation tick of all engines
// (pieces, then threads) costs, as a share of the 16.7 ms tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "datakit/fuzz_seeds.h"
#include "datakit/qsb_program.h"
#include "units/qsb.h"
#include "units/qsb_vm.h"

namespace {

const char *kUnitScript = R"(
.piece base body turret barrel leg1 leg2 leg3 leg4 foot1 foot2 foot3 foot4
script Create:
	start-script Walk, 0
	start-script Turret, 0
	start-script Smoke, 0
	return
script Walk:
step:
	push #36000
	push #8000
	turn leg1 x
	push #36000
	push #-8000
	turn leg2 x
	push #36000
	push #-8000
	turn leg3 x
	push #36000
	push #8000
	turn leg4 x
	push #18000
	push #4000
	turn foot1 x
	push #18000
	push #-4000
	turn foot2 x
	wait-for-turn leg1 x
	push #36000
	push #-8000
	turn leg1 x
	push #36000
	push #8000
	turn leg2 x
	push #36000
	push #8000
	turn leg3 x
	push #36000
	push #-8000
	turn leg4 x
	push #18000
	push #-4000
	turn foot3 x
	push #18000
	push #4000
	turn foot4 x
	wait-for-turn leg1 x
	push #66
	sleep
	jump step
script Turret:
aim:
	push #20000
	push #27
	push #0
	push #0
	push #0
	push #0
	get
	turn turret y
	wait-for-turn turret y
	push #200
	sleep
	jump aim
script Smoke:
puff:
	push #257
	emit-sfx barrel
	push #500
	sleep
	jump puff
)";

const char *kNodes[] = {"base", "body", "turret", "barrel", "leg1", "leg2",
                        "leg3", "leg4", "foot1", "foot2", "foot3", "foot4"};

int32_t g_Tick = 0;

// The heading query answers a heading that drifts per unit and tick.
int32_t StubCall(void *host, int32_t f, int32_t, const int32_t *)
{
    return f == 27 ? int32_t((reinterpret_cast<intptr_t>(host) * 977 + g_Tick * 131) & 0xffff) : 0;
}
int32_t StubValue(void *, int32_t) { return 0; }
int g_Puffs = 0;
void StubSfx(void *, int32_t, int32_t) { ++g_Puffs; }

struct Battle {
    QsbProgram *program;
    std::vector<QsbEngine *> engines;

    explicit Battle(int units)
    {
        program = KitQsb_MustBuild(kUnitScript);
        for (int i = 0; i < units; ++i) {
            QsbEngine *e = Qsb_EngineNew();
            Qsb_EngineInit(e, program, 12, kNodes);
            Qsb_SetHost(e, reinterpret_cast<void *>(intptr_t(i + 1)), StubValue, StubCall);
            Qsb_SetEmitSfxFn(e, StubSfx);
            Qsb_StartScript(e, "Create", nullptr, 0);
            Qsb_RunReady(e);
            engines.push_back(e);
        }
    }
    ~Battle()
    {
        for (QsbEngine *e : engines) Qsb_EngineDelete(e);
        Qsb_Free(program);
    }
    void Tick()
    {
        Qsb_SetClock(++g_Tick);
        for (QsbEngine *e : engines) {
            Qsb_StepPieces(e);
            Qsb_Tick(e);
        }
    }
};

// The interpreter alone: a thread that never sleeps runs exactly its budget
// of instructions a run.
void BM_QsbInstructions(benchmark::State &state)
{
    QsbProgram *p = KitQsb_MustBuild(R"(
.statics 1
.piece base
script Count:
loop:
	push static[0]
	push #3
	mul
	push #1
	add
	pop static[0]
	push local[0]
	push #1
	add
	pop local[0]
	jump loop
)");
    QsbEngine *e = Qsb_EngineNew();
    Qsb_EngineInit(e, p, 1, kNodes);
    int32_t zero = 0;
    Qsb_StartScript(e, "Count", &zero, 1);
    // A new clock each run: an engine's budget is per clock.
    int32_t clock = Qsb_GetClock();
    for (auto _ : state) {
        Qsb_SetClock(++clock);
        Qsb_RunThreadNow(e, 0);
    }
    state.counters["instructions/s"] =
        benchmark::Counter(double(state.iterations()) * QSB_RUN_BUDGET, benchmark::Counter::kIsRate);
    Qsb_EngineDelete(e);
    Qsb_Free(p);
}
BENCHMARK(BM_QsbInstructions);

// One tick of an engine whose "Create" restarts itself forever: every
// thread slot runs endlessly, each for its budget of a run.
void BM_QsbEndlessScriptTick(benchmark::State &state)
{
    QsbProgram *p = KitQsb_MustBuild(KitFuzz_SelfRestartingScript());
    QsbEngine *e = Qsb_EngineNew();
    Qsb_EngineInit(e, p, 1, kNodes);
    Qsb_StartScript(e, "Create", nullptr, 0);
    int32_t clock = Qsb_GetClock();
    for (auto _ : state) {
        Qsb_SetClock(++clock);
        Qsb_Tick(e);
    }
    state.counters["threads"] = Qsb_ActiveThreadCount(e);
    Qsb_EngineDelete(e);
    Qsb_Free(p);
}
BENCHMARK(BM_QsbEndlessScriptTick)->Unit(benchmark::kMicrosecond);

// One simulation tick of 2,000 unit engines.
void BM_QsbUnitTick(benchmark::State &state)
{
    Battle battle(int(state.range(0)));
    for (int i = 0; i < 120; ++i) battle.Tick();  // past the start-up of every thread
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        battle.Tick();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double perTick = seconds / double(state.iterations());
    state.counters["ms/tick"] = perTick * 1e3;
    state.counters["share_of_16.7ms_%"] = perTick / (1.0 / 60.0) * 100.0;
    benchmark::DoNotOptimize(g_Puffs);
}
BENCHMARK(BM_QsbUnitTick)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
