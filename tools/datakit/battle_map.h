// The kit battle map as the world-loading sequence reads it: a map header
// with start positions, a TRQ of 100 x 80 cells with features and its
// feature name table, the terrain palettes, twelve JPEG chunk pictures, the
// movement classes, two sides, units with a monarch for each side, the
// loading screen's dialog and backdrop and a copy of the header in the
// missions folder.
#pragma once
#include <string>
#include <vector>

#include "datakit/kit_files.h"
#include "datakit/maps.h"
#include "datakit/trq.h"

constexpr const char *KIT_BATTLE_MAP = "Ironmarch";
constexpr const char *KIT_BATTLE_WORLD = "selvane";  // the terrain world (palette names)
constexpr const char *KIT_BATTLE_MISSION = "ironmission";  // missions/missions/<name>.mqh
constexpr int KIT_BATTLE_WIDTH = 100, KIT_BATTLE_HEIGHT = 80;
constexpr int KIT_BATTLE_CHUNKS = 12;  // distinct chunk pictures

// The header: four start positions (numbers 1 to 4, near the corners).
KitMapHeader KitBattle_Header();
// The terrain: rolling ground, a wood, rocks and a wall; the feature name
// table ends with a name no definition has ("lodestone_x"), used by one cell.
KitTrqDesc KitBattle_Terrain();
// The demo folder's terrain: the same without that name and its cell.
KitTrqDesc KitBattle_DemoTerrain();
// Unit names: "<P>MONARCH", "<P>BUILDER", "<P>SWORD", "<P>ARCHER" for the
// prefixes SEL and VRN (the second side's data prefix is GVD).
std::vector<std::string> KitBattle_UnitNames();
// Every file of the kit battle (the map under maps/, its mission copy under
// missions/missions/, and all the data it needs).
KitFileList KitBattle_Files();
// The demo folder's part: the map (on the demo's terrain) and its mission
// copy, the second side's units and the loading screen dialog (the rest the
// demo has already).
void KitBattle_AddDemo(KitFileList &files, const std::string &gameDir);
