// Stand-in until the multiplayer battle room is built: it cannot open yet.
#include "screens/multiplayer.h"

int Multiplayer_Init(AppContext *app) { return -1; }
ScreenId Multiplayer_Frame(AppContext *app, float seconds) { return SCREEN_MAIN_MENU; }
void Multiplayer_Close(void) {}
