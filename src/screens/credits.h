// The movie screen (screen 4): logo, credits and briefing movies.
#pragma once
#include "base/appcontext.h"

int Credits_Init(AppContext *app);
ScreenId Credits_Frame(AppContext *app, float seconds);  // 4 to stay
void Credits_Close(void);
// The movie the screen plays next (NULL clears it) and the screen after it.
void Credits_SetMovie(const char *moviePath, ScreenId next);
ScreenId Credits_GetNextScreen(void);
// Two movies in a row (second NULL or empty for none), then the screen.
void Credits_SetMovies(const char *moviePath, const char *secondPath, ScreenId next);
