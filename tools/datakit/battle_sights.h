// The kit battle map with what the 3D view draws besides units and trees:
// a hill, a lake under the sea level, a lone tree, a pyre that burns with
// both flames, a "mana" well, a statue with an `object` model, and three
// more units for each side's first prefix: a lightning thrower (a beam
// weapon), a jammer and a cloaker; the sides get build palettes for the
// nanoframe glow. It is a map of its own name beside the kit battle map, so
// that the scenarios' world hashes of that map stay as they are.
#pragma once
#include <string>
#include <vector>

#include "datakit/kit_files.h"
#include "datakit/trq.h"

constexpr const char *KIT_SIGHTS_MAP = "Ironmarch Rise";
// The hill's top and the lake's middle (cells); the hill rises to 120, the
// lake lies at 4 under a sea level of 12.
constexpr int KIT_SIGHTS_HILL_X = 30, KIT_SIGHTS_HILL_Z = 62, KIT_SIGHTS_HILL_TOP = 120;
constexpr int KIT_SIGHTS_LAKE_X = 72, KIT_SIGHTS_LAKE_Z = 18;

// One placed feature of the map: its name and cell.
struct KitSight {
    const char *name;
    int cellX, cellZ;
};
// The tree, the pyre, the mana well and the statue, in that order.
std::vector<KitSight> KitSights_Features();
// Unit names: "SELLANCER" (lightning, 300 range), "SELJAMMER" (sight jammed
// within 200), "SELSHADE" (cloaks, uncovered within 90).
std::vector<std::string> KitSights_UnitNames();
KitTrqDesc KitSights_Terrain();
// Everything of the kit battle (KitBattle_Files) and this map with its
// definitions, art and units.
KitFileList KitSights_Files();
