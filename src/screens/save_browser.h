// The save and replay browser: an overlay that saves the running battle,
// picks a saved battle to load, or a replay to watch.
#pragma once
#include "base/appcontext.h"

struct BattleSave;

enum : int { SAVE_BROWSER_SAVE = 0, SAVE_BROWSER_LOAD = 1, SAVE_BROWSER_REPLAYS = 2 };

int SaveBrowser_Open(int mode);  // 0 or -1
// 0 to stay open, 1 close, 2 saved, 3 a save was opened (take it), 4 a
// replay was opened.
int SaveBrowser_Frame(AppContext *app);
void SaveBrowser_Close(void);
// The opened save, once; the caller owns it.
BattleSave *SaveBrowser_TakeLoadedSave(void);
int SaveBrowser_IsOpen(void);
