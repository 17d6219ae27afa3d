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
        out->released = cameUp && hold->pressedHere;
        if (out->pressed) hold->pressedHere = 1;
        else if (!out->down) hold->pressedHere = 0;
    } else {
        out->released = cameUp;
    }
    // The event's own point on the frame of an edge; the pointer otherwise.
    const bool edge = out->down != (in.previousButtons[button] != 0);
    const int x = edge ? in.edgeX[button] : in.windowX, y = edge ? in.edgeY[button] : in.windowY;
    const bool inside = edge ? in.edgeInWindow[button] != 0 : in.inWindow != 0;
    if (in.abandoned[button] || !inside || !Platform_WindowToCanvas(app, x, y, &out->x, &out->y)) out->x = out->y = -1;
}

void Pointer_Forget(PointerHold *hold)
{
    if (hold) hold->pressedHere = 0;
}
