// The battle's own menu (F2, or the save and load keys): resume, the exit
// menu, options, restart, save and load through the save browser, and the
// game information dialog. Outside a match the battle pauses while it is
// open and gets its earlier pause state back when it closes.
#pragma once
#include <cstddef>

#include "base/appcontext.h"

struct BattleLineup;

enum : int { INGAME_MENU_MISSION = 0, INGAME_MENU_SKIRMISH = 1, INGAME_MENU_MATCH = 2 };

// 2 in a lockstep match, 1 a skirmish (no world, or a mission with neither
// conditions nor placements), else 0.
int InGameMenu_Kind(void);
const char *InGameMenu_MenuFile(int kind);

int InGameMenu_Open(AppContext *app);  // 0, or -1 when it cannot load
// Opens the menu (when it is not open) and its save (load 0) or load page;
// 0 when the save browser is open afterwards.
int InGameMenu_OpenSaveLoad(int load);
int InGameMenu_IsOpen(void);
// 3 to stay in the battle, 2 a restart or load follows, 0 the main menu,
// -1 out of the program.
ScreenId InGameMenu_Frame(AppContext *app);
ScreenId InGameMenu_Press(const char *buttonName);
// Replaces the dialog by the one at path; the old one stays when the new one
// will not load (-1).
int InGameMenu_Load(const char *path);
void InGameMenu_Close(void);
void InGameMenu_Centre(void);
// 1 and the outputs filled when the in-game menu asked for a load or restart.
int InGameMenu_TakePendingLoad(BattleLineup *lineup, char *mapName, size_t mapNameSize, char *worldName,
                               size_t worldNameSize);

// For the tests: the dialog shown, the key buttons, the open sub-screen, and
// where the Enter and Escape keys are read (NULL: the frame's input record).
const char *InGameMenu_CurrentPath(void);
const char *InGameMenu_EscapeButton(void);  // for tests
int InGameMenu_SubScreenOpen(void);  // 0 none, 1 options, 2 game information, 3 save browser (for tests)
void InGameMenu_SetKeyReader(int (*isDown)(int scancode));  // for tests
