// The loading screen's look: its dialog ("data/guis/loadscreen.gui") on a
// painted backdrop of its own that fills the canvas ("data/anims/
// loadscreen.pxa", sequence "Backdrop"), so nothing of the screen before
// shows through and each frame's texts stand on clean ground, and the clip
// "Movies/Gui/Loadscreen.bik" the screen steps through with the progress:
// a keep going up course by course until its banner flies.
#pragma once
#include <string>

#include "datakit/gui.h"
#include "datakit/kit_files.h"

// Where the clip is drawn ("AnimatedControl") and its size.
constexpr int KIT_LOAD_CLIP_X = 170, KIT_LOAD_CLIP_Y = 50, KIT_LOAD_CLIP_W = 300, KIT_LOAD_CLIP_H = 225;
constexpr int KIT_LOAD_CLIP_FRAMES = 12;

// The dialog with the widgets the screen names: the map's name, the status
// line, the percentage and the bar on dark plaques below the clip's frame.
KitGuiDialog KitLoadScreen_Dialog();
// The dialog, its backdrop and the backdrop's palette (into the archive).
void KitLoadScreen_Add(KitFileList &files);
// The clip alone into a game folder; 0, or -1 with a sentence in err.
int KitLoadScreen_WriteClip(const std::string &gameDir, std::string *err);
// The clip, when there is a game folder (a loose file beside the archive).
void KitDemo_AddLoadScreenClip(KitFileList &files, const std::string &gameDir);
