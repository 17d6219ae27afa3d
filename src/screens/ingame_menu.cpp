// Stand-in until the in-game menu is built: a yes/no box "Leave the battle?"
// (pausing the battle outside a match) whose yes goes to the main menu; it
// never asks for a load.
#include "screens/ingame_menu.h"

#include "base/platform.h"
#include "gui/msgbox.h"
#include "ingame/ingame.h"
#include "ingame/ingame_links.h"

static int s_open;
static int s_pausedBefore;
static int s_latch;  // the key that opened the box must not answer it

int InGameMenu_Open(AppContext *app)
{
    if (s_open) return 0;
    if (MsgBox_ShowYesNo("Leave the battle?") != 0) return -1;
    s_open = 1;
    s_latch = 1;
    if (!InGame_Links().lockstepActive()) {
        s_pausedBefore = InGame_IsPaused();
        InGame_SetPaused(1);
    }
    return 0;
}

int InGameMenu_IsOpen(void) { return s_open; }

ScreenId InGameMenu_Frame(AppContext *app)
{
    if (!s_open) return SCREEN_IN_GAME;
    if (s_latch) {
        s_latch = 0;
        MsgBox_Draw();
        return SCREEN_IN_GAME;
    }
    int x = 0, y = 0;
    const int down = Platform_GetMouse(app, &x, &y);
    const int answer = MsgBox_Update(x, y, down, app ? app->enterPressed : 0, app ? app->escapePressed : 0);
    if (answer == MSGBOX_OPEN) return SCREEN_IN_GAME;
    InGameMenu_Close();
    return answer == MSGBOX_CONFIRMED ? SCREEN_MAIN_MENU : SCREEN_IN_GAME;
}

void InGameMenu_Close(void)
{
    if (!s_open) return;
    s_open = 0;
    MsgBox_Close();
    if (!InGame_Links().lockstepActive()) InGame_SetPaused(s_pausedBefore);
}

int InGameMenu_TakePendingLoad(BattleLineup *lineup, char *mapName, size_t mapNameSize, char *worldName,
                               size_t worldNameSize)
{
    return 0;
}
