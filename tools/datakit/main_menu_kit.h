// The main menu's art: the painted main screen with its Options and Exit
// buttons ("data/anims/mainscreen.pxa" with sequences "MainBG",
// "OptionsButton", "ExitButton", and its palette), the three picture buttons'
// art, and tiny clips for the buttons, the intro and the credits.
#pragma once
#include <string>

#include "datakit/kit_files.h"

// Where the painted background shows its plain colours, for probes.
constexpr int KIT_MENU_SKY_X = 320, KIT_MENU_SKY_Y = 100;      // sky
constexpr int KIT_MENU_GROUND_X = 320, KIT_MENU_GROUND_Y = 300;  // ground

// The clips of the demo folder: "Movies/Gui/<clip>4..7.bik" (the knight
// lacks clip 5), "Movies/intro.bik" and "Movies/Credits.bik". The art goes
// in with the dialogs (KitDemo_AddDialogs), so every kit game folder opens
// its menu.
void KitDemo_AddMenuClips(KitFileList &files, const std::string &gameDir);
// The art alone (into the archive): without clips the buttons show it.
void KitMenu_AddArt(KitFileList &files);
// The clips alone into a game folder; withCredits 0 writes only
// "Movies/PostVgrCredits.bik" in place of the credits.
int KitMenu_WriteClips(const std::string &gameDir, bool withCredits, std::string *err);
