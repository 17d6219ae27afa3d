// The campaign screen (screen 6).
#pragma once
#include "base/appcontext.h"

int Story_Init(AppContext *app);
ScreenId Story_Frame(AppContext *app, float seconds);  // 6 to stay
void Story_Close(void);
// Launches a mission named on the command line; the screen to start on
// (4 when a briefing movie plays first; 6 for an empty path).
ScreenId Story_LaunchFromCommandLine(AppContext *app, const char *missionPath);
