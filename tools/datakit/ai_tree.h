// The computer player's tech tree for tests and the demo: a monarch that
// builds, a worker, an economy building ("LODE"), one bound to sacred sites
// (an "S" yard cell) with its sacred-site feature, a fighter factory with two
// fighters, a tower; and the naval branch: a yard builder, the yard (a
// factory of boats), a boat transport and a warship. Land classes leave
// MinWaterDepth unset; the naval class sets it.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "datakit/kit_files.h"
#include "datakit/uvd.h"

struct KitAITreeUnit {
    std::string unitname;
    KitUvd uvd;
    bool naval;  // the naval branch (the demo takes only the land units)
};

// Every unit of the tree, in a fixed order.
std::vector<KitAITreeUnit> KitAITree_Units();
// Who builds what: {builder, buildable} unit names, each builder's entries in
// menu order.
std::vector<std::pair<std::string, std::string>> KitAITree_CanBuild();
// "gamedata/moveinfo.kvt": KBOT1 for the land, BOAT3 for the boats.
std::string KitAITree_MoveInfo();
// The sacred-site feature ("SHRINESITE", sacredsite 0.5) as a features file.
std::string KitAITree_SacredFeatures();
// The unit files, their canbuild entries ("canbuild/<builder>/<unit>.kvt",
// [MENU] Priority in list order), the movement classes and the feature file.
// Without naval, only the land units and their entries.
void KitAITree_AddFiles(KitFileList &files, bool naval);
