// Stand-in until the performance probe is built: it knows the scenario names
// but cannot set up their battles yet.
#include "ingame/perf_probe.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

static const char *s_scenario;
static int s_ticks;
static int s_mapScale = 1;
static int s_reveal;

int PerfProbe_SetScenario(const char *name)
{
    static const char *const known[] = {"ffa", "crowd", "build8", "build1", "big8"};
    for (const char *k : known) {
        if (name && std::strcmp(name, k) == 0) {
            s_scenario = k;
            return 0;
        }
    }
    return -1;
}

void PerfProbe_SetTicks(int ticks)
{
    if (ticks > 0) s_ticks = ticks;
}

void PerfProbe_SetMapScale(int k) { s_mapScale = std::clamp(k, 1, 2); }
void PerfProbe_SetReveal(int flag) { s_reveal = flag ? 1 : 0; }
int PerfProbe_IsRunning(void) { return s_scenario != nullptr; }
int PerfProbe_IsDone(void) { return 0; }
void PerfProbe_RecordFrame(double milliseconds) {}

int PerfProbe_StartBattle(AppContext *app)
{
    std::fprintf(stderr, "perf-probe: the %s battle cannot be set up in this build\n", s_scenario ? s_scenario : "?");
    return -1;
}

int PerfProbe_GetMapScale(void) { return PerfProbe_IsRunning() ? s_mapScale : 1; }
void PerfProbe_TickStart(GameWorld *) {}
void PerfProbe_TickEnd(GameWorld *, double) {}
void PerfProbe_CountCappedFrame(int, int) {}
