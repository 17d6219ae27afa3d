// Stand-in until the loading screen is built: no battle can load yet.
#include "screens/loading_screen.h"

int Loading_Init(AppContext *app) { return -1; }
ScreenId Loading_Frame(AppContext *app, float seconds) { return SCREEN_MAIN_MENU; }
void Loading_Shutdown(void) {}
void Loading_SetPendingSave(BattleSave *save) {}
int Loading_HasPendingSave(void) { return 0; }
