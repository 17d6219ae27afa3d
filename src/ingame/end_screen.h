// The end screen that replaces a finished battle.
#pragma once
#include "base/appcontext.h"

struct GameWorld;

int EndScreen_Open(AppContext *app, GameWorld *world);  // 0, or -1 when it cannot load
int EndScreen_IsOpen(void);
// The next screen: 3 to stay.
ScreenId EndScreen_Frame(AppContext *app, GameWorld *world);
void EndScreen_Close(void);
