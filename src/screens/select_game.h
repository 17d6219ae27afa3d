// The Select Game lobby (screen 8) and its invite codes.
#pragma once
#include "app/app.h"

int SelectGame_Init(AppContext *app);
ScreenId SelectGame_Frame(AppContext *app, float seconds);  // 8 to stay
void SelectGame_Close(void);
const char *SelectGame_GetJoinCode(void);  // "" when none
// Keeps an invite code: letters upper-cased, only A-Z and 0-9, at most 6.
void SelectGame_SetJoinCode(const char *code);
// As SelectGame_SetJoinCode, and joins as soon as the server answers.
void SelectGame_SetAutoJoin(const char *code);
