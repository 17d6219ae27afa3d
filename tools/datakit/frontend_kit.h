// The front end's dialogs around the menu: the options dialog and its four
// tab dialogs (volume and screen-size sliders of kind 12), the key bindings
// dialog ("diplomacy.gui": wide kind-9 rows), the save and load dialogs of
// the browser (with their Enter and Escape key pairs on the root), and the
// scroll bar and reset button art.
#pragma once
#include <string>

#include "datakit/gui.h"
#include "datakit/kit_files.h"

KitGuiDialog KitFront_OptionsDialog();
// tab 0 interface, 1 music, 2 sound, 3 visual.
KitGuiDialog KitFront_TabDialog(int tab);
// The key bindings dialog with that many list rows (7 in the demo).
KitGuiDialog KitFront_KeysDialog(int rows);
// save 1: savegame.gui, 0: loadgame.gui.
KitGuiDialog KitFront_BrowserDialog(bool save);

// Everything into the archive.
void KitDemo_AddFrontEnd(KitFileList &files, const std::string &gameDir);
// The same with the key dialog's row count chosen (tests of a short list).
void KitFront_Add(KitFileList &files, int keyRows);
