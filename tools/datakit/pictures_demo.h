// The demo game folder's pictures: palettes, the screens' fonts and the
// cursor set.
#pragma once
#include <string>

#include "datakit/kit_files.h"

void KitDemo_AddPictures(KitFileList &files, const std::string &gameDir);
