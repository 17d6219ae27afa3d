// The demo game folder's dialogs: a main menu, the OK box and the yes/no
// box, the art they are drawn with and the English texts of the menu.
#pragma once
#include <string>

#include "datakit/gui.h"
#include "datakit/kit_files.h"

// The main menu's buttons are named Skirmish, Campaign, Multiplayer, Options
// and Exit.
constexpr const char *KIT_DEMO_MAIN_MENU_GUI = "data/guis/mainmenu.gui";
constexpr const char *KIT_DIALOG_UP = "Up";
constexpr const char *KIT_DIALOG_DOWN = "Down";

KitGuiDialog Kit_DemoMainMenuDialog();
KitGuiDialog Kit_DemoOkDialog();
KitGuiDialog Kit_DemoYesNoDialog();

// The art file "data/anims/dialogs.pxa" (sequences "Panel", "MenuPanel",
// "Button", the small buttons' "Small" and its arrows KIT_DIALOG_UP and
// KIT_DIALOG_DOWN, the game information page's scroll bar, and a framed
// panel for each size of Kit_DialogPanel) and its palette.
void Kit_AddDialogArt(KitFileList &files);
// The sequence of that file holding a framed panel of this size (a root
// panel is drawn at its image's size, so each dialog size has its own).
std::string Kit_DialogPanel(int w, int h);

void KitDemo_AddDialogs(KitFileList &files, const std::string &gameDir);
