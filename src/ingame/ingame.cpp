// Stand-in until the battle screen is built: it cannot open without a loaded
// world, which nothing builds yet.
#include "ingame/ingame.h"

static int s_startIn3D;

int InGame_Init(AppContext *app) { return -1; }
ScreenId InGame(AppContext *app, SimClock *clock) { return SCREEN_MAIN_MENU; }
void InGame_Shutdown(void) {}
void InGame_BeginCatchUp(uint32_t tick) {}

int InGame_Is3DView(void) { return 0; }
void InGame_SetStartIn3D(int flag) { s_startIn3D = flag ? 1 : 0; }
int InGame_TakeRejoinRequest(void) { return 0; }
int InGame_TakeResyncRequest(void) { return 0; }
