// Stand-in until the front-end screens are built: the game's menu dialog as a
// table-driven screen. Its buttons lead to their screens; Exit and Escape end
// the program. Without the dialog the init fails, and the program ends.
#include "screens/main_menu.h"

#include "core/text.h"
#include "gui/simple_screen.h"

namespace {

constexpr const char *kMenuGui = "data/guis/mainmenu.gui";

const SimpleScreenResult kMenuResults[] = {
    {"Skirmish", SCREEN_SKIRMISH_LOBBY},
    {"Campaign", SCREEN_CAMPAIGN},
    {"Multiplayer", SCREEN_SELECT_GAME},
    {"Options", SCREEN_OPTIONS},
    {nullptr, 0},
};

SimpleScreen s_menu;
int s_exitChosen;

// The result table cannot name the end of the program (-1 means "no result"
// there), so the Exit button is taken here.
int MenuClick(SimpleScreen *, const char *widgetName, int)
{
    if (!Text_EqualNoCase(widgetName, "Exit"))
        return 0;
    s_exitChosen = 1;
    return 1;
}

}  // namespace

int MainMenu_Init(AppContext *app)
{
    SimpleScreen_Close(&s_menu);
    s_menu = {};
    s_menu.guiPath = kMenuGui;
    s_menu.stayScreen = SCREEN_MAIN_MENU;
    s_menu.backScreen = SCREEN_MAIN_MENU;  // Escape is taken in the frame
    s_menu.results = kMenuResults;
    s_menu.clickHook = MenuClick;
    s_exitChosen = 0;
    return SimpleScreen_Init(&s_menu, app) == 0 ? 0 : -1;
}

ScreenId MainMenu_Frame(AppContext *app, float seconds)
{
    (void)seconds;
    ScreenId next = SimpleScreen_Update(&s_menu, app);
    if (s_exitChosen || (app && app->escapePressed))
        return SCREEN_EXIT;
    return next;
}

void MainMenu_Close(void)
{
    SimpleScreen_Close(&s_menu);
    s_exitChosen = 0;
}
