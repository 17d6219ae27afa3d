// One reader's view of a mouse button in a frame, taken from the frame's
// input record (base/appcontext.h).
//
// The press and the release are the record's own edges, never the reader's
// memory of the frames it ran: a dialog that sat out frames under another,
// or opened with the button held, would otherwise find an edge the record
// has not and take it at the pointer instead of where the button moved. A
// release counts only after a press this reader saw go down, so the click
// that opened a dialog does nothing inside it, and a press dropped when the
// window lost the focus is released nowhere.
#pragma once
#include <cstdint>

#include "base/appcontext.h"

struct PointerHold {
    uint8_t pressedHere;  // the button went down while this reader watched
};

struct PointerButton {
    int down;      // held this frame (a press inside the frame counts)
    int pressed;   // went down this frame
    int released;  // came up this frame, after a press seen here
    // Canvas point of this frame's press or release, else of the pointer;
    // -1, -1 outside the canvas (and for a dropped press).
    int x, y;
};

// Reads `button` (INPUT_LEFT, INPUT_RIGHT, INPUT_MIDDLE) for the reader
// `hold`. Without an app nothing is down and the point is -1, -1.
void Pointer_Read(AppContext *app, int button, PointerHold *hold, PointerButton *out);
// Starts a reader anew: no press it saw is under way.
void Pointer_Forget(PointerHold *hold);
// The left button as a dialog of the GUI runtime takes it (the button down
// for GUIRuntime_ClickEx, whose click is a release after a down): down only
// while a press this reader saw is held, so a dialog opened with the button
// already down lets that release go by. The canvas point is the press's or
// the release's, -1, -1 for a dropped press. Without a hold the button is
// taken as it is; without an app it is up and the hold forgotten.
int Pointer_DialogButton(AppContext *app, PointerHold *hold, int *outX, int *outY);
