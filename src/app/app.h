// The per-frame screen machine and the program-wide application record.
#pragma once
#include "base/appcontext.h"

extern AppContext g_App;

// One frame: clock, sound and music service, clear, one screen step, present,
// window title.
void App_RunFrame(AppContext *app);

// The title word of a screen ("Main Menu", ..., "Exiting", "Unknown").
const char *App_ScreenTitle(ScreenId screen);
// The init flag of a screen inside app, or NULL for ids outside 0..8.
int32_t *App_ScreenInitFlag(AppContext *app, ScreenId screen);

// Closes every screen still open, in the shutdown order.
void App_CloseOpenScreens(AppContext *app);

// The battle went out of step: keep the catch-up tick and camera, tear the
// battle down and ask the match to rebuild it (the loading screen follows,
// or the main menu when no rebuild can start).
void App_RebuildAfterDesync(AppContext *app);

// The --cam3d hook: reads "x,z,yaw,pitch,dist" (degrees) into the 3D view's
// orbit camera; fewer than five numbers change nothing, a negative x keeps the
// target.
void App_ApplyCam3d(const char *text);

// Emits the battle report's end event; called whenever the battle screen is
// left.
void App_ReportBattleEnd(int restart);

// Test seams: replace one screen's operations (NULL restores the built-in
// ones), and forget the frame machine's state between frames.
void App_SetScreenOps(ScreenId screen, const ScreenOps *ops);
void App_ResetFrameState(void);  // for tests
