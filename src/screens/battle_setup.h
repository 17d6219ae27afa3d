// The skirmish lobby (screen 1) and its command-line autostart.
#pragma once
#include <cstdint>
#include "base/appcontext.h"

int BattleSetup_Init(AppContext *app);
ScreenId BattleSetup_Frame(AppContext *app, float seconds);  // 1 to stay
void BattleSetup_Close(void);
void BattleSetup_SetAutostart(const char *mapName, int seedGiven, uint32_t seed, int los);
void BattleSetup_ArmAutostart(void);
int BattleSetup_AutostartFailed(void);
