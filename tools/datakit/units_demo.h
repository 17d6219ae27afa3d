// The demo folder's units: a monarch (the commander of the first demo side),
// a builder, a swordsman, an archer and a barracks, each with its UVD
// definition, an assembled script and a model of base, turret, barrel and
// light pieces; and a radar tower per side.
#pragma once
#include <string>
#include <vector>

#include "datakit/kit_files.h"
#include "datakit/uvd.h"

struct KitDemoUnit {
    const char *unitname;
    KitUvdKind kind;
};

// The five units in a fixed order.
const std::vector<KitDemoUnit> &KitDemo_Units();
// The radar tower of each demo side (KitTarget_RadarTower).
struct KitDemoRadar {
    const char *unitname;
    const char *side;
};
const std::vector<KitDemoRadar> &KitDemo_Radars();
// The script source of a demo unit (a factory also answers "QueryBuildInfo";
// soldiers show their deaths; a factory burns below half its health).
std::string KitDemo_UnitScript(KitUvdKind kind);
// The script of a demo building that trains nothing (the mana well): it
// burns below half its health as a factory does.
std::string KitDemo_StructureScript();

void KitDemo_AddUnits(KitFileList &files, const std::string &gameDir);

// The demo's economy on a preset of that kind: the monarch brings the seat's
// starting store and a trickle of vethrite, and the costs and build times
// give a mana well, a barracks and a first squad in about two game minutes.
void KitDemo_Economy(KitUvd &uvd, KitUvdKind kind);
// How deep in water a land building of the demo may stand: the shallow
// shelf along Twin Fords' banks, which the ground pictures paint pale. The
// river's channel (8 and 12 deep) and the middle of a mere (down to 10) are
// open water, though the foot classes wade them.
constexpr int KIT_DEMO_FORD_DEPTH = 4;
// Keeps a land building of the demo out of water deeper than that.
void KitDemo_Ashore(KitUvd &uvd);
// The demo's mana well of a side (storage and income, cheap and quick).
KitUvd KitDemo_ManaWell(const std::string &unitname, const std::string &side);
// A corpse feature for every named unit ("<unitname>_dead", lower case, as
// the presets name them), reclaimable for a little vethrite.
KitFile KitDemo_Corpses(const std::string &path, const std::vector<std::string> &unitnames);
