// Stand-in until the end screen is built: it announces itself once on
// standard error and leaves for the main menu when any key or button goes
// down.
#include "ingame/end_screen.h"

#include <SDL.h>

#include <cstdio>

static int s_open;
static int s_seenInputUp;

int EndScreen_Open(AppContext *, GameWorld *)
{
    s_open = 1;
    s_seenInputUp = 0;
    std::fprintf(stderr, "EndScreen: opened\n");
    return 0;
}

int EndScreen_IsOpen(void) { return s_open; }

ScreenId EndScreen_Frame(AppContext *, GameWorld *)
{
    int keys = 0;
    const uint8_t *state = SDL_GetKeyboardState(&keys);
    bool down = SDL_GetMouseState(nullptr, nullptr) != 0;
    for (int i = 0; state && i < keys && !down; ++i) down = state[i] != 0;
    // The press that ended the battle must be let go first.
    if (!down) s_seenInputUp = 1;
    return s_seenInputUp && down ? SCREEN_MAIN_MENU : SCREEN_IN_GAME;
}

void EndScreen_Close(void)
{
    s_open = 0;
    s_seenInputUp = 0;
}
