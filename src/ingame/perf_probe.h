// The performance probe: scripted battles that print timing lines.
#pragma once
#include "base/appcontext.h"

int PerfProbe_SetScenario(const char *name);  // 0 when known
void PerfProbe_SetTicks(int ticks);
void PerfProbe_SetMapScale(int k);
void PerfProbe_SetReveal(int flag);
int PerfProbe_IsRunning(void);
int PerfProbe_IsDone(void);
void PerfProbe_RecordFrame(double milliseconds);
int PerfProbe_StartBattle(AppContext *app);  // 0 when set up for loading
