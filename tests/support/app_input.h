// Feeds one frame's input the way the platform fills the application record:
// the pointer is warped in the window (screens read it from SDL) and the
// click and Escape fields are set for this frame only.
#pragma once
#include <SDL.h>

#include "base/appcontext.h"

inline void TestInput_SetFrame(AppContext *app, SDL_Window *window, int x, int y, bool press, bool escape)
{
    SDL_WarpMouseInWindow(window, x, y);
    SDL_PumpEvents();
    app->clickPending = press;
    app->clickX = x;
    app->clickY = y;
    app->escapePressed = escape;
}
