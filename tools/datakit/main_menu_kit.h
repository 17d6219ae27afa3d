// The main menu's art: the painted main screen with its Options and Exit
// buttons ("data/anims/mainscreen.pxa" with sequences "MainBG",
// "OptionsButton", "ExitButton", and its palette), the three picture buttons'
// art, and tiny clips for the buttons, the intro and the credits.
#pragma once
#include <string>

#include "datakit/kit_files.h"
#include "datakit/pcx.h"

// Where the painted background shows its plain colours, for probes.
constexpr int KIT_MENU_SKY_X = 320, KIT_MENU_SKY_Y = 100;      // sky
constexpr int KIT_MENU_GROUND_X = 400, KIT_MENU_GROUND_Y = 300;  // ground, between the buttons

// The six pictured choices (0 Skirmish, 1 Campaign, 2 Multiplayer, 3
// Credits, 4 Options, 5 Exit): the region each button is painted on, in the
// 640x480 main screen, and its caption, painted in KIT_MENU_CAPTION_INK
// ("\n" between lines). "Replays" is the menu's own text.
constexpr int KIT_MENU_CHOICES = 6;
constexpr uint8_t KIT_MENU_CAPTION_INK = KIT_PAL_DARK;
struct KitMenuPlace {
    int x, y, w, h;
    const char *caption;
};
KitMenuPlace KitMenu_Place(int choice);

// The clips of the demo folder: "Movies/Gui/<clip>4..7.bik" (the knight
// lacks clip 5), each the main screen from the clip's place to its button's
// far corner with the button on it (hovered in clips 5 and 6);
// "Movies/intro.bik" and "Movies/Credits.bik". The art goes in with the
// dialogs (KitDemo_AddDialogs), so every kit game folder opens its menu.
void KitDemo_AddMenuClips(KitFileList &files, const std::string &gameDir);
// The art alone (into the archive): without clips the buttons show it.
void KitMenu_AddArt(KitFileList &files);
// The clips alone into a game folder; withCredits 0 writes only
// "Movies/PostVgrCredits.bik" in place of the credits.
int KitMenu_WriteClips(const std::string &gameDir, bool withCredits, std::string *err);
