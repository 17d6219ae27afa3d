// Stand-in until the world-loading sequence is built: no battle can load yet.
#include "battle/loading.h"

int Loading_Init(AppContext *app) { return -1; }
ScreenId Loading_Frame(AppContext *app, float seconds) { return SCREEN_MAIN_MENU; }
void Loading_Shutdown(void) {}
int Loading_HasPendingSave(void) { return 0; }
