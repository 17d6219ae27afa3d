// Unit footprints in the occupancy grid: structures stamp their yardmap,
// every other unit claims the block of cells it stands on as it moves; and
// the terrain, sacred-site and fog tests a build site must pass.
#pragma once
#include <cstdint>

struct GameWorld;
struct Unit;
struct UnitDef;
struct YardMap;

// Stand masks cover at most this many cells a side; a wider yardmap is
// stamped without one.
constexpr int FOOTPRINT_MASK_MAX = 64;
// Structures stamp again every 20 + (slot mod 8) ticks.
constexpr int FOOTPRINT_REFRESH_TICKS = 20;

// 1 and the record for a structure (a def with a yardmap, bmcode 0 and a
// footprint on both sides), else 0.
int Units_GetYardMap(int slot, YardMap *out);
// Stamps a structure's yardmap; cells where another unit stands stay free
// and leave the structure blocked until a later stamp claims them.
void Units_MarkFootprint(int slot);
// Opens (1) or closes (0) a structure's yard and stamps its cells anew;
// 0 when a cell of the new state holds another unit (nothing changes).
// Without a world or yardmap only the state changes.
int Units_SetYardOpen(int slot, int open);
// Erases a structure's yardmap or a mobile unit's claimed block.
void Units_UnmarkFootprint(int slot);
// Keeps a mobile unit's claimed block in step with its position; a unit
// that stands long enough gets the parked bit on its cells.
void Units_UpdateMobileOccupancy(int slot);
// What the unit's footprint meets placed at (x, z): 0 nothing, 1 only
// other units' cells, 2 a blocking cell.
int Units_FootprintBlockedAt(GameWorld *world, const Unit *unit, int slot, int x, int z);
// 1 when a friendly mobile unit moves (or stands on a blocking cell) within
// one cell around the gate's footprint.
int Units_GateHasFriend(const Unit *unit, const UnitDef *def, int slot);

// The map of sacred-site cells (feature index + 1), rebuilt when the world,
// its feature list or the feature generation changed. 1, or 0 for a world
// without a map size.
int Units_BuildSacredSiteGrid(GameWorld *world);
// Drops the map of sacred sites (a new battle may reuse the old world's
// addresses); part of Units_Reset.
void Units_FreeSacredSiteGrid();
// Forgets the standing limits worked out per definition (battle reset).
void Units_FreeParkLimits();
// The sacred-site feature under a world point (through the map of sites
// while the unit grid is on), or -1.
int Units_SacredSiteAt(GameWorld *world, int x, int z);
// 1 when the footprint's sacred cells (bit 7 of the yard bytes, or every
// cell without yard bytes) cover at least a whole site.
int Units_CoversSacredSite(GameWorld *world, const uint8_t *yard, int count, int w, int h, int x0, int z0);
// 1 when the terrain under the footprint (corner at world x0, z0) suits the
// def: walkable cells, flat enough land footings, water depths.
int Units_CanPlaceOnTerrain(GameWorld *world, const UnitDef *def, const uint8_t *yard, int count, int w, int h,
                            int slope, int x0, int z0);
// 0 never seen by the player, 1 in sight, 2 seen before but not now; 1
// without a world or for player 0.
int Units_BuildSiteFogState(int player, int x, int z);

// The structure upkeep of one tick: gate holds count down, footprints are
// stamped again at staggered intervals while blocked or unmarked, and
// finished gates open or close for friends; other units keep their claims.
void Units_TickFootprints();
