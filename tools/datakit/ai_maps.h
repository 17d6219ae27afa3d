// The computer player's two maps, from the route maps' generator: a land
// map of 192 x 192 cells for two seats (woods, rocks and sacred sites, each
// start in a clearing) and a map of two islands in a deep sea, one start on
// each. Both use the kit battle's terrain world and the generator's tree and
// rock features, plus a sacred-site feature of their own.
#pragma once
#include <string>

#include "datakit/kit_files.h"
#include "datakit/maps.h"
#include "datakit/trq.h"

constexpr const char *KIT_AI_LAND_MAP = "Thornmoor";
constexpr const char *KIT_AI_ISLAND_MAP = "TwinIsles";
constexpr int KIT_AI_LAND_SIDE = 192, KIT_AI_ISLAND_SIDE = 96;
// The sacred-site feature the land map names ("sacredsite" 0.5, 2 x 2).
constexpr const char *KIT_AI_SACRED_SITE = "kit_shrine";

KitMapHeader KitAIMaps_LandHeader();
KitTrqDesc KitAIMaps_LandTerrain();
KitMapHeader KitAIMaps_IslandHeader();
KitTrqDesc KitAIMaps_IslandTerrain();
// Both maps under "maps/", their features file and the features' pictures.
void KitAIMaps_AddFiles(KitFileList &files);
// The demo folder's part: the land map, its features file and pictures.
void KitAIMaps_AddDemo(KitFileList &files, const std::string &gameDir);
