// Stand-in until the front-end screens are built: an empty menu that Escape leaves.
#include "screens/main_menu.h"

int MainMenu_Init(AppContext *app) { return 0; }

ScreenId MainMenu_Frame(AppContext *app, float seconds)
{
    return app->escapePressed ? SCREEN_EXIT : SCREEN_MAIN_MENU;
}

void MainMenu_Close(void) {}
