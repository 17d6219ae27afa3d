// The loading screen (screen 2): runs the world-loading sequence one step a
// frame, draws its progress, then applies a pending save and hands a match
// over to the lockstep before the battle starts.
#pragma once
#include "base/appcontext.h"

struct BattleSave;

int Loading_Init(AppContext *app);
ScreenId Loading_Frame(AppContext *app, float seconds);  // 2 to stay
void Loading_Shutdown(void);
// The save or match snapshot to apply once the world is loaded; a different
// earlier one is freed.
void Loading_SetPendingSave(BattleSave *save);
int Loading_HasPendingSave(void);
