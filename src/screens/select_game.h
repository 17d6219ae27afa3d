// The Select Game lobby (screen 8): the relay server's address, its list of
// games, and hosting, joining or watching one; also where a cut-off match is
// rejoined and a join code from the command line is used. The connection
// itself (the one match session) outlives the screen.
#pragma once
#include <cstddef>
#include "base/appcontext.h"

struct GameListEntry;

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
int SelectGame_GetWatchFlag(void);  // for tests
const char *SelectGame_GetServerAddress(void);
// The Host action: a game on the first installed map, with the stored rules.
void SelectGame_HostGame(void);
// The sentence the next Select Game shows on entry, held against the
// connection's and the list's own texts (the battle room's reason for
// coming back).
void SelectGame_HoldStatus(const char *text);

// What tests drive and look at.
const char *SelectGame_StatusText(void);
void SelectGame_HandleClick(const char *widgetName);
// A left press at a canvas point of the game list (select, join or watch).
void SelectGame_PressList(int x, int y);
int SelectGame_Selected(void);  // for tests
int SelectGame_IsWatchable(const GameListEntry *entry);
// The watch advice for a game; empty when it can be watched.
void SelectGame_WatchAdvice(const GameListEntry *entry, char *out, size_t size);
// A row's text cut to fit 150 pixels in the list font ("..." appended).
void SelectGame_RowText(const GameListEntry *entry, char *out, size_t size);
// The text of an info-panel widget ("" when the dialog lacks it).
const char *SelectGame_InfoText(const char *widgetName);  // for tests
int SelectGame_EditingAddress(void);  // for tests
int SelectGame_EditingName(void);  // for tests
const char *SelectGame_PlayerName(void);  // for tests
