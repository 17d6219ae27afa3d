// The movie screen (screen 4): the logo, intro, campaign and credits movies,
// one or two in a row, then the screen queued with them. A key skips the
// rest; a click never does.
#pragma once
#include "base/appcontext.h"

struct BinkPlayerState;

int Credits_Init(AppContext *app);
ScreenId Credits_Frame(AppContext *app, float seconds);  // 4 to stay
void Credits_Close(void);
// Queues one movie (NULL or "" queues the credits) and the screen after it.
void Credits_SetMovie(const char *moviePath, ScreenId next);
// Queues two movies in a row (a NULL second queues one).
void Credits_SetMovies(const char *moviePath, const char *secondPath, ScreenId next);
// The screen the last opening goes to (its queue taken); where the machine
// goes when the init fails.
ScreenId Credits_GetNextScreen(void);
// 1 while a key that skips is held (letters, digits, Return, Escape,
// Backspace, Tab, Space, punctuation, the keypad, both Alt keys, F10).
int Credits_AnyKeyDown(void);
// Opens a movie of the game's files and logs its size and speed.
BinkPlayerState *Credits_OpenMovie(const char *path);
