// Stand-in until the browser is built: it cannot open yet.
#include "screens/save_browser.h"

int SaveBrowser_Open(int) { return -1; }
int SaveBrowser_Frame(AppContext *) { return SAVE_BROWSER_CLOSE; }
void SaveBrowser_Close(void) {}
BattleSave *SaveBrowser_TakeLoadedSave(void) { return nullptr; }
int SaveBrowser_IsOpen(void) { return 0; }
int SaveBrowser_PressKey(const char *) { return 0; }
