// The world's part of the demo game folder: two small maps, the side data
// with two sides and the movement classes.
#pragma once
#include <string>

#include "datakit/kit_files.h"

void KitDemo_AddWorld(KitFileList &files, const std::string &gameDir);
// The feature definitions (trees, rocks, a wall), their animations and
// the four terrain chunk pictures.
void KitDemo_AddFeatures(KitFileList &files);
