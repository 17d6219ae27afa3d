// Kit data for unit movement: a 64 x 64 map with a wall and a water basin,
// walker and ship movement classes, soldiers, a ship with a long hull, a
// factory with a 4 x 4 yardmap whose script answers "QueryBuildInfo", and
// the builders' lists.
#pragma once
#include "datakit/kit_files.h"
#include "datakit/trq.h"

// Land at height 40 (sea level 20); the wall: cells x = 20, z 8..55 at height
// 255; the basin: cells x 36..61, z 2..61 at height 0 (water 20 deep).
constexpr int KIT_MOVE_LAND = 40, KIT_MOVE_SEA = 20;
constexpr int KIT_MOVE_WALL_X = 20, KIT_MOVE_WALL_Z0 = 8, KIT_MOVE_WALL_Z1 = 55;
constexpr int KIT_MOVE_BASIN_X0 = 36, KIT_MOVE_BASIN_X1 = 61, KIT_MOVE_BASIN_Z0 = 2, KIT_MOVE_BASIN_Z1 = 61;
// The ship's hull: 6 to the side, 24 ahead and 24 behind.
constexpr int KIT_MOVE_HULL_HALF_WIDTH = 6, KIT_MOVE_HULL_HALF_LENGTH = 24;

KitTrqDesc KitMove_Map();
// Units SOLDIER (class WALKER, footprint 1), SLOWPOKE (maxvelocity 0),
// SHIP (class SHIP, long hull), SHIPYARD (4 x 4 factory at the water's
// edge, builds SHIP; "QueryBuildInfo" names the piece "light"), BUILDER
// (builds SHIPYARD and SOLDIER); gamedata/moveinfo.kvt.
KitFileList KitMove_GameFiles();
