// The options screen (screen 5): music and sound, damage bars and shadows,
// the size of the battle screen, and the key bindings screen. It runs as a
// screen of its own (from the main menu) or as an overlay inside another
// screen's frame (the lobby, the battle room, the in-game menu). Every change
// takes effect at once; Ok or Enter saves options.cfg, Cancel, Previous or
// Escape puts back what the screen found.
#pragma once
#include "base/appcontext.h"

struct DisplayModeEntry;

enum { OPTIONS_TAB_INTERFACE = 0, OPTIONS_TAB_MUSIC = 1, OPTIONS_TAB_SOUND = 2, OPTIONS_TAB_VISUAL = 3 };

int Options_Init(AppContext *app);
ScreenId Options_Frame(AppContext *app, float seconds);  // 5 to stay
void Options_Close(void);
// Where Ok and Cancel lead (the main menu, or the screen that opened it).
void Options_SetReturnScreen(ScreenId screen);
int Options_OpenTab(int tab);  // 0 / -1
// Presses a widget by name as a released click would: 1 when handled.
int Options_PressByName(const char *name);
int Options_PressTabControl(const char *name);
// Sets the current volume tab's volume (0..100, clamped).
void Options_SetVolume(int percent);
// Applies a screen-size position (0 "Fit", 1..count a display mode).
void Options_ApplyScreenSize(int position);
// Puts back every value found at opening.
void Options_Revert(void);

// Percent (0..100) and the engine's 0..127 volume.
int Options_PercentToVolume(int percent);
int Options_VolumeToPercent(int volume);

// What tests look at.
int Options_IsOpen(void);
int Options_CurrentTab(void);  // for tests
int Options_ScreenSizePosition(void);  // for tests
int Options_ScreenSizeCount(void);  // for tests
const char *Options_ScreenSizeText(void);  // for tests
const char *Options_RestartNote(void);  // NULL when none shows (for tests)
int Options_KeyScreenOpen(void);  // for tests
// The Key Binds button's canvas rectangle; 0 when it is not shown.
int Options_KeyBindsRect(int *x, int *y, int *w, int *h);  // for tests

// Test seams: the display modes of the window's display and the window
// resize (NULL restores the platform's).
void Options_SetDisplayModeSource(int (*list)(AppContext *app, DisplayModeEntry *out, int capacity));
void Options_SetResizer(int (*resize)(AppContext *app, int w, int h));  // for tests
