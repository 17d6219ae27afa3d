// Feeds one frame's input the way the platform fills the application record:
// the pointer, the left button and Escape for this frame only.
#pragma once
#include <SDL.h>

#include "base/appcontext.h"
#include "base/platform.h"

inline void TestInput_SetFrame(AppContext *app, SDL_Window *window, int x, int y, bool press, bool escape)
{
    (void)window;
    FrameInputRecord &in = app->input;
    in.previousButtons[INPUT_LEFT] = in.buttons[INPUT_LEFT];
    in.previousKeys[SDL_SCANCODE_ESCAPE] = in.keys[SDL_SCANCODE_ESCAPE];
    in.windowX = x;
    in.windowY = y;
    in.inWindow = 1;
    in.buttons[INPUT_LEFT] = press;
    // The button's press or release is made at the pointer.
    in.edgeX[INPUT_LEFT] = x;
    in.edgeY[INPUT_LEFT] = y;
    in.edgeInWindow[INPUT_LEFT] = 1;
    in.abandoned[INPUT_LEFT] = 0;
    in.keys[SDL_SCANCODE_ESCAPE] = escape;
    if (!Platform_WindowToCanvas(app, x, y, &in.pointerX, &in.pointerY)) in.pointerX = in.pointerY = -1;
    app->clickPending = press;
    app->clickX = x;
    app->clickY = y;
    app->escapePressed = escape;
}
