// Stand-in until the save browser is built: it cannot open.
#include "screens/save_browser.h"

int SaveBrowser_Open(int) { return -1; }
int SaveBrowser_Frame(AppContext *) { return 1; }
void SaveBrowser_Close(void) {}
BattleSave *SaveBrowser_TakeLoadedSave(void) { return nullptr; }
int SaveBrowser_IsOpen(void) { return 0; }
