// The save and replay browser: one dialog over the screen that opened it,
// for saving the running battle, loading a saved one and choosing a replay.
#pragma once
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
int SaveBrowser_PressKey(const char *keyName);
