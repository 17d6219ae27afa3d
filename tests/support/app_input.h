// Feeds one frame's input the way the platform fills the application record:
// the pointer, the left button and Escape for this frame only.
#pragma once
#include <SDL.h>

#include "base/appcontext.h"
#include "base/platform.h"

// The pointer resting at (x, y) in the window with the left button as given:
// every button's edge point is the pointer, as the platform records it when
// the pointer did not move between a press and the frame.
inline void TestInput_PointerAt(AppContext *app, int x, int y, bool leftDown)
{
    FrameInputRecord &in = app->input;
    in.windowX = x;
    in.windowY = y;
    in.inWindow = 1;
    in.buttons[INPUT_LEFT] = leftDown;
    for (int i = 0; i < 3; ++i) {
        in.edgeX[i] = x;
        in.edgeY[i] = y;
        in.edgeInWindow[i] = 1;
        in.abandoned[i] = 0;
    }
}

// A new frame with the pointer resting at (x, y) and the buttons as given:
// the last frame's buttons become the previous ones first, as every pump
// makes them, so a screen sees its presses and releases as edges.
inline void TestInput_Pointer(AppContext *app, int x, int y, bool left, bool right = false)
{
    FrameInputRecord &in = app->input;
    for (int i = 0; i < 3; ++i) in.previousButtons[i] = in.buttons[i];
    TestInput_PointerAt(app, x, y, left);
    in.buttons[INPUT_RIGHT] = right;
    if (!Platform_WindowToCanvas(app, x, y, &in.pointerX, &in.pointerY)) in.pointerX = in.pointerY = -1;
}

inline void TestInput_SetFrame(AppContext *app, SDL_Window *window, int x, int y, bool press, bool escape)
{
    (void)window;
    FrameInputRecord &in = app->input;
    in.previousButtons[INPUT_LEFT] = in.buttons[INPUT_LEFT];
    in.previousKeys[SDL_SCANCODE_ESCAPE] = in.keys[SDL_SCANCODE_ESCAPE];
    TestInput_PointerAt(app, x, y, press);
    in.keys[SDL_SCANCODE_ESCAPE] = escape;
    if (!Platform_WindowToCanvas(app, x, y, &in.pointerX, &in.pointerY)) in.pointerX = in.pointerY = -1;
    app->escapePressed = escape;
}
