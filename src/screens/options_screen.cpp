// Stand-in until the options screen is built: it cannot open yet.
#include "screens/options_screen.h"

int Options_Init(AppContext *app) { return -1; }
ScreenId Options_Frame(AppContext *app, float seconds) { return SCREEN_MAIN_MENU; }
void Options_Close(void) {}
