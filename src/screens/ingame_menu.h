// The in-game menu, and its hand-over of a load or restart to the screen
// machine.
#pragma once
#include <cstddef>

#include "base/appcontext.h"

struct BattleLineup;

int InGameMenu_Open(AppContext *app);  // 0, or -1 when it cannot load
int InGameMenu_IsOpen(void);
// 3 to stay in the battle, 2 a restart or load follows, 0 the main menu.
ScreenId InGameMenu_Frame(AppContext *app);
void InGameMenu_Close(void);
// 1 and the outputs filled when the in-game menu asked for a load or restart.
int InGameMenu_TakePendingLoad(BattleLineup *lineup, char *mapName, size_t mapNameSize, char *worldName,
                               size_t worldNameSize);
