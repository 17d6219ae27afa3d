// The demo game folder's sounds, sound classes, music and logo movie.
#pragma once
#include <string>

#include "datakit/kit_files.h"

// Sounds, sound classes and the menu playlist go into the archive list;
// music tracks and the logo movie are written straight into the game folder,
// since the engine reads those from disk.
void KitDemo_AddMedia(KitFileList &files, const std::string &gameDir);
