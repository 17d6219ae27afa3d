// The in-game menu's hand-over of a load or restart to the screen machine.
#pragma once
#include <cstddef>

struct BattleLineup;

// 1 and the outputs filled when the in-game menu asked for a load or restart.
int InGameMenu_TakePendingLoad(BattleLineup *lineup, char *mapName, size_t mapNameSize, char *worldName,
                               size_t worldNameSize);
