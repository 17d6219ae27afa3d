// The main menu (screen 0).
#pragma once
#include "base/appcontext.h"

int MainMenu_Init(AppContext *app);
ScreenId MainMenu_Frame(AppContext *app, float seconds);  // 0 to stay, -1 to quit
void MainMenu_Close(void);
