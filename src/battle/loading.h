// The loading screen (screen 2) that builds a battle step by step.
#pragma once
#include "base/appcontext.h"

int Loading_Init(AppContext *app);
ScreenId Loading_Frame(AppContext *app, float seconds);  // 2 to stay
void Loading_Shutdown(void);
int Loading_HasPendingSave(void);
