// The Select Game lobby (screen 8) and its invite codes.
#pragma once
#include "base/appcontext.h"

int SelectGame_Init(AppContext *app);
ScreenId SelectGame_Frame(AppContext *app, float seconds);  // 8 to stay
void SelectGame_Close(void);
const char *SelectGame_GetJoinCode(void);  // "" when none
// Keeps a join code (watch flag off): letters upper-cased, only A-Z and 0-9,
// at most 6.
void SelectGame_SetJoinCode(const char *code);
// As SelectGame_SetJoinCode, to watch the game: the watch flag is set when a
// non-empty code was kept.
void SelectGame_SetWatchCode(const char *code);
