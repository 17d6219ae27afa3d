// The performance probe: scripted battles that print timing lines.
#pragma once
#include "base/appcontext.h"

struct GameWorld;

int PerfProbe_SetScenario(const char *name);  // 0 when known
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
