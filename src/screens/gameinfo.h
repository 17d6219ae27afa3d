// The game information dialog of the in-game menu: two pages on tabs, the
// mission briefing as a scrollable text and the battle's settings as a
// two-column list.
#pragma once
#include "base/appcontext.h"

struct GameWorld;

constexpr int GAMEINFO_MAX_LINES = 64;

// 0 or -1 (nothing stays open then). Opens on the briefing page for a
// mission, on the settings page otherwise.
int GameInfo_Open(const GameWorld *world);
// One frame; 1 when the dialog closed in it.
int GameInfo_Frame(AppContext *app);
// "Briefing" (any case) or, for any other name, the settings page.
int GameInfo_ShowPage(const char *pageName);
int GameInfo_IsOpen(void);
void GameInfo_Close(void);

// What the page shows, for the tests.
const char *GameInfo_PageName(void);
int GameInfo_LineCount(void);  // for tests
int GameInfo_VisibleLines(void);  // for tests
int GameInfo_FirstLine(void);  // for tests
const char *GameInfo_LineLeft(int index);  // for tests
const char *GameInfo_LineRight(int index);  // for tests
// Presses a widget by name as a click would; 1 when the dialog closed.
int GameInfo_Press(const char *name);
