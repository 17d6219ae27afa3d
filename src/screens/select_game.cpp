// Stand-in until the Select Game lobby is built: it cannot open yet, but it
// keeps the join code the command line hands it.
#include "screens/select_game.h"

static char s_joinCode[7];
static int s_watch;

int SelectGame_Init(AppContext *app) { return -1; }
ScreenId SelectGame_Frame(AppContext *app, float seconds) { return SCREEN_MAIN_MENU; }
void SelectGame_Close(void) {}
const char *SelectGame_GetJoinCode(void) { return s_joinCode; }

void SelectGame_SetJoinCode(const char *code)
{
    int n = 0;
    for (const char *p = code ? code : ""; *p && n < 6; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) s_joinCode[n++] = c;
    }
    s_joinCode[n] = '\0';
    s_watch = 0;
}

void SelectGame_SetWatchCode(const char *code)
{
    SelectGame_SetJoinCode(code);
    s_watch = s_joinCode[0] != '\0';
}
