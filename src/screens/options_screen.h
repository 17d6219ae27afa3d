// The options screen (screen 5).
#pragma once
#include "base/appcontext.h"

int Options_Init(AppContext *app);
ScreenId Options_Frame(AppContext *app, float seconds);  // 5 to stay
void Options_Close(void);
