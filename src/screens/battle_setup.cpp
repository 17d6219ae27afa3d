// Stand-in until the skirmish lobby is built: a lobby that says so and that
// Escape leaves. No battle can be set up from it yet, so an armed
// command-line autostart fails on the lobby's first frame.
#include "screens/battle_setup.h"
#include <cstdio>

#include "screens/stand_in.h"

static int s_armed;
static int s_failed;

int BattleSetup_Init(AppContext *app) { return 0; }

ScreenId BattleSetup_Frame(AppContext *app, float seconds)
{
    if (s_armed) {
        s_armed = 0;
        s_failed = 1;
        std::fprintf(stderr, "Skirmish: the battle cannot be set up in this build\n");
    }
    StandIn_DrawNotice(app, "The skirmish lobby is not built yet.", "Press Escape to go back.");
    return app && app->escapePressed ? SCREEN_MAIN_MENU : SCREEN_SKIRMISH_LOBBY;
}

void BattleSetup_Close(void) { StandIn_Release(); }
void BattleSetup_SetAutostart(const char *mapName, int seedGiven, uint32_t seed, int los) {}

void BattleSetup_ArmAutostart(void)
{
    s_armed = 1;
    s_failed = 0;
}

int BattleSetup_AutostartFailed(void) { return s_failed; }
