// Stand-in until the campaign screen is built: it cannot open yet, and a
// mission named on the command line goes to it (and so back to the menu).
#include "screens/story.h"

int Story_Init(AppContext *app) { return -1; }
ScreenId Story_Frame(AppContext *app, float seconds) { return SCREEN_MAIN_MENU; }
void Story_Close(void) {}
ScreenId Story_LaunchFromCommandLine(AppContext *app, const char *missionPath) { return SCREEN_CAMPAIGN; }
