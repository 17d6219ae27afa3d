// Stand-in until the in-game menu is built: it never asks for a load.
#include "screens/ingame_menu.h"

int InGameMenu_TakePendingLoad(BattleLineup *lineup, char *mapName, size_t mapNameSize, char *worldName,
                               size_t worldNameSize)
{
    return 0;
}
