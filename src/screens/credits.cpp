// Stand-in until the movie screen is built: it cannot open, and the screen
// machine moves on to the screen that follows the movie.
#include "screens/credits.h"

static ScreenId s_next = SCREEN_MAIN_MENU;

int Credits_Init(AppContext *app) { return -1; }
ScreenId Credits_Frame(AppContext *app, float seconds) { return s_next; }
void Credits_Close(void) {}
void Credits_SetMovie(const char *moviePath, ScreenId next) { s_next = moviePath ? next : SCREEN_MAIN_MENU; }
ScreenId Credits_GetNextScreen(void) { return s_next; }
