// The performance probe: one of five scripted battles built without a menu
// and played with nobody at the controls, measured tick by tick and frame by
// frame, with a line of figures on standard output every 600 ticks and a
// final line; then the program ends. The probe only observes: the
// simulation never reads its clock or its figures.
#pragma once
#include <cstdint>
#include "base/appcontext.h"

struct GameWorld;
struct Unit;
struct UnitDef;

int PerfProbe_SetScenario(const char *name);  // 0 when one of the five names
void PerfProbe_SetTicks(int ticks);
void PerfProbe_SetMapScale(int k);
void PerfProbe_SetReveal(int flag);
int PerfProbe_IsRunning(void);
int PerfProbe_IsDone(void);
void PerfProbe_RecordFrame(double milliseconds);
int PerfProbe_StartBattle(AppContext *app);  // 0 when set up for loading
// The terrain repeat of the probe's map: the scale while running, else 1.
int PerfProbe_GetMapScale(void);
// Around every tick, and once a battle frame with its ticks and the cap.
void PerfProbe_TickStart(GameWorld *world);
void PerfProbe_TickEnd(GameWorld *world, double tickMs);
void PerfProbe_CountCappedFrame(int ticksRun, int tickCap);
// Forgets the scenario (tests; the program runs one probe at most).
void PerfProbe_Reset(void);

// ---- Parts the tests reach ----
constexpr int PERF_HISTOGRAM_BUCKETS = 1901;
int PerfProbe_Bucket(double milliseconds);
// The p-th fraction of a histogram of n frames, in ms (0 with no frames).
double PerfProbe_Percentile(const uint32_t histogram[PERF_HISTOGRAM_BUCKETS], uint32_t n, double p);
// The seat count of big8 from VGR_PERF_SEATS's text (NULL: unset).
int PerfProbe_SeatsFrom(const char *text);
// The stall count over a unit table at that tick; defs answers definitions.
int PerfProbe_CountStallsIn(const Unit *units, int32_t count, int32_t tick, const UnitDef *(*defs)(int));
void PerfProbe_ClearStalls(void);
// The fold of the world hashes so far.
uint32_t PerfProbe_Fold(void);  // for tests
