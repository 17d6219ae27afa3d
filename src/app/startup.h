// Program start-up, the main loop and the shutdown order.
#pragma once
#include "app/app.h"

struct DisplayConfig;
struct LaunchOptions;

// The whole program: returns the process exit code.
int App_Main(int argc, char **argv);

// What decides the first screen, gathered so the rule can be tested alone.
struct FirstScreenInputs {
    int skirmish;
    int multiplayer;  // --multiplayer, --join, --watch, or a pending rejoin
    int campaign;
    int mission;      // a --mission text was given
    int skipLogo;
    int probeRunning;
    int logoExists;
};

// The screen start-up opens before the platform starts; each later rule
// overrides the earlier ones.
ScreenId App_ChooseFirstScreen(const FirstScreenInputs &in);

// The settings step after the settings file is loaded: the battle scale
// (stored at once when the setting was empty; --scale overrides it), the pixel
// size, and in the "original" mode without --width/--height the remembered
// window size when it is at least 640x480.
void App_ApplyDisplaySettings(DisplayConfig *config, int settingsExisted);

// The first-screen step: applies the command line's skirmish, the pending
// rejoin and "JoinAfterRestart" (cleared and saved), queues the logo clip when
// it plays, and returns the first screen.
ScreenId App_PrepareFirstScreen(void);

// Runs the mod-registry commands (never returns then) and chooses the mod
// set. 0 to go on; nonzero when the program must end with exit code 0.
int App_SetupMods(const char *gameDir);

// A 0..100 volume setting in the engine's 0..127 range.
int App_ScaleVolume(int setting);

// Test seam: called with each shutdown step's name ("World_Destroy",
// "Cursor_Shutdown", ... "VFS_Shutdown") just before it runs; NULL for none.
void App_SetShutdownTrace(void (*trace)(const char *step));

// Test seam: called at the top of every pass of the frame loop, before the
// platform pumps that frame's events (a script posts its events here and
// looks at what the frame before drew); NULL for none.
void App_SetFrameHook(void (*hook)(AppContext *app, void *user), void *user);
