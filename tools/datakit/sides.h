// Writer of side data (a KVT file of SIDE0, SIDE1, ... sections).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "datakit/kit_files.h"
#include "datakit/pcx.h"

struct KitSide {
    int section = -1;  // the N of "SIDEN"; -1: its place in the list
    // Keys in file order; a value is written as given, so tests can put odd texts.
    std::vector<std::pair<std::string, std::string>> keys;
};

// A playable side with every key the engine uses (no sparkle keys: the
// construction code picks its sparkles by the side prefix alone).
KitSide KitSide_Make(const std::string &name, const std::string &prefix, const std::string &commander);
std::string KitSides_Text(const std::vector<KitSide> &sides);

// A side's model palette (the colours of its models' untextured faces): the
// default palette with every colour but the transparent and key ones drawn
// halfway toward the side's own tint, so it differs from any terrain
// palette. The same prefix always gives the same palette.
KitPalette KitSide_ModelPalette(const std::string &prefix);
// "data/palettes/<prefix>.pcx" for each prefix: the picture form the engine
// reads for the side data's "<prefix>.pal", and its shade ramp beside it.
void KitSides_AddModelPalettes(KitFileList &files, const std::vector<std::string> &prefixes);
// "data/palettes/<prefix>.shd" for each prefix: the shade ramp of the side's
// model palette, which lights its models' untextured faces.
void KitSides_AddModelRamps(KitFileList &files, const std::vector<std::string> &prefixes);
