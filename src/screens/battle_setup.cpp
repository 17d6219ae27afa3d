// Stand-in until the skirmish lobby is built: it cannot open yet.
#include "screens/battle_setup.h"

static int s_armed;

int BattleSetup_Init(AppContext *app) { return -1; }
ScreenId BattleSetup_Frame(AppContext *app, float seconds) { return SCREEN_MAIN_MENU; }
void BattleSetup_Close(void) {}
void BattleSetup_SetAutostart(const char *mapName, int seedGiven, uint32_t seed, int los) {}
void BattleSetup_ArmAutostart(void) { s_armed = 1; }
// An armed autostart never begins without the lobby.
int BattleSetup_AutostartFailed(void) { return s_armed; }
