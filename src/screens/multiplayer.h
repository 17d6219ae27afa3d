// The multiplayer battle room (screen 7).
#pragma once
#include "base/appcontext.h"

int Multiplayer_Init(AppContext *app);
ScreenId Multiplayer_Frame(AppContext *app, float seconds);  // 7 to stay
void Multiplayer_Close(void);
