// The battle screen (screen 3) as the screen machine drives it.
#pragma once
#include <cstdint>
#include "base/appcontext.h"

int InGame_Init(AppContext *app);                 // 0 when the battle screen opened
ScreenId InGame(AppContext *app, SimClock *clock);  // 3 to stay
void InGame_Shutdown(void);
void InGame_BeginCatchUp(uint32_t tick);
int InGame_Is3DView(void);
void InGame_SetStartIn3D(int flag);
int InGame_TakeRejoinRequest(void);  // one-shot
int InGame_TakeResyncRequest(void);  // one-shot
