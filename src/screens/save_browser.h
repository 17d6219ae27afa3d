// The save and replay browser: one dialog over the screen that opened it,
// for saving the running battle, loading a saved one and choosing a replay.
#pragma once
#include <cstdint>

#include "base/appcontext.h"

struct BattleSave;

enum { SAVE_BROWSER_SAVE = 0, SAVE_BROWSER_LOAD = 1, SAVE_BROWSER_REPLAYS = 2 };

// What SaveBrowser_Frame answers.
enum {
    SAVE_BROWSER_STAY = 0,
    SAVE_BROWSER_CLOSE = 1,
    SAVE_BROWSER_SAVED = 2,
    SAVE_BROWSER_LOADED = 3,   // take it with SaveBrowser_TakeLoadedSave
    SAVE_BROWSER_REPLAY = 4,   // Replay_Open succeeded
};

int SaveBrowser_Open(int mode);  // 0 / -1
int SaveBrowser_Frame(AppContext *app);
void SaveBrowser_Close(void);
BattleSave *SaveBrowser_TakeLoadedSave(void);  // once; the caller owns it
int SaveBrowser_IsOpen(void);
// Presses the button named for "Enter" or "Esc" (or closes an open message);
// answers as SaveBrowser_Frame.
int SaveBrowser_PressKey(const char *keyName);  // for tests

// What tests look at and drive.
int SaveBrowser_Selected(void);
int SaveBrowser_Count(void);  // for tests
int SaveBrowser_FirstRow(void);  // for tests
int SaveBrowser_VisibleRows(void);  // for tests
const char *SaveBrowser_TypedName(void);  // for tests
int SaveBrowser_HasThumbnail(void);  // for tests
// The list area in canvas pixels; answers the row height (0 when closed).
int SaveBrowser_ListRect(int *x, int *y, int *w, int *h);  // for tests
// The double-click clock in milliseconds (NULL restores SDL's).
void SaveBrowser_SetClock(uint32_t (*clock)(void));  // for tests
