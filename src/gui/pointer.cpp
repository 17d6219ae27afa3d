/*
 * Turns one button of a frame's input record into held, pressed and released flags and a canvas
 * point. The caller keeps a PointerHold from frame to frame, and Pointer_DialogButton reduces the
 * result to the single held flag that a dialog wants.
 */
#include "gui/pointer.h"

#include "base/platform.h"

void Pointer_Read(AppContext *app, int button, PointerHold *hold, PointerButton *out)
{
    if (!out) return;
    *out = PointerButton{0, 0, 0, -1, -1};
    if (!app || button < 0 || button > 2) return;
    const FrameInputRecord &in = app->input;
    out->down = in.buttons[button] != 0;
    out->pressed = out->down && !in.previousButtons[button];
    const int cameUp = !out->down && in.previousButtons[button] && !in.abandoned[button];
    if (hold) {
        // The hold is read here before the lines below clear it: on the frame of the release the
        // button is already up, so clearing first would lose that release.
        out->released = cameUp && hold->pressedHere;
        if (out->pressed) hold->pressedHere = 1;
        else if (!out->down) hold->pressedHere = 0;
    } else {
        out->released = cameUp;
    }
    int x = 0, y = 0;
    if (!Platform_ButtonPoint(app, button, &x, &y) || !Platform_WindowToCanvas(app, x, y, &out->x, &out->y))
        out->x = out->y = -1;
}

void Pointer_Forget(PointerHold *hold)
{
    if (hold) hold->pressedHere = 0;
}

int Pointer_DialogButton(AppContext *app, PointerHold *hold, int *outX, int *outY)
{
    PointerButton mouse;
    Pointer_Read(app, INPUT_LEFT, hold, &mouse);
    if (outX) *outX = mouse.x;
    if (outY) *outY = mouse.y;
    // A reader given no frame (the window without the focus) sees no press.
    if (!app) Pointer_Forget(hold);
    return hold ? hold->pressedHere : mouse.down;
}
