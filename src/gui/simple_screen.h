// A whole screen made from one .gui dialog and a table: each clickable
// widget's name maps to the screen it leads to; Escape and the back buttons
// ("Cancel", "Previous", "Return") lead to the back screen. Optional hooks let
// the owning screen add its own setup, clicks and drawing.
#pragma once
#include <cstdint>

#include "base/appcontext.h"
#include "gui/dialog.h"
#include "gui/runtime.h"

struct Font;

struct SimpleScreenResult {
    const char *name;  // NULL ends the table
    ScreenId screen;
};

struct SimpleScreen {
    const char *guiPath;
    ScreenId stayScreen;
    ScreenId backScreen;
    const SimpleScreenResult *results;  // may be NULL
    void (*drawHook)(SimpleScreen *screen);
    int (*clickHook)(SimpleScreen *screen, const char *widgetName, int widgetIndex);  // nonzero: handled
    void (*setupHook)(SimpleScreen *screen);  // after loading, before the runtime is made
    int32_t initialised;
    GUIDialog dialog;
    GUIRuntime *runtime;
    Font *helpFont;
    ScreenId pending;  // chosen this frame, -1 for none
};

// Help line font and the box used when the dialog has no "HelpText" widget.
constexpr const char *SIMPLE_SCREEN_HELP_FONT = "data/fonts/b_times new roman (100b)";
constexpr GUIRect SIMPLE_SCREEN_HELP_BOX = {208, 452, 224, 30};

int SimpleScreen_Init(SimpleScreen *screen, AppContext *app);
// Reads the frame's mouse and Escape press from the app's input record,
// draws and presents the canvas, and returns the next screen.
ScreenId SimpleScreen_Update(SimpleScreen *screen, AppContext *app);
void SimpleScreen_Close(SimpleScreen *screen);
ScreenId SimpleScreen_ResultFor(const SimpleScreen *screen, const char *widgetName);
