// What a builder may make and where a new unit may stand: the builders'
// lists read from the canbuild folders (cached per def), the footprint test
// of a build site, the search for a free spot around a point, where a
// builder stands to work, where a factory's script builds, and spawning a
// structure turned by its build rotation.
#pragma once
#include <cstdint>

struct Unit;

constexpr int BUILDABLE_DEFS = 512;    // builders below this index are cached
constexpr int BUILDABLE_MAX = 64;      // entries kept a builder
constexpr int BUILDABLE_NAME_MAX = 39; // characters of a folder or file base name

// The defs the builder can make, sorted by menu priority then def index:
// the number written (0 on any bad argument). With applyBans the defs the
// mission bars are left out of the output (never out of the cache).
int Units_GetBuildables(int builder, int32_t *out, int capacity, int applyBans);
// 1 when the builder's list (bans applied) holds the def.
int Units_CanBuild(int builder, int def);
// Empties the cache (the defs were freed or loaded again).
void Units_ForgetBuildables();
// After every builder's list was read: later questions come from the cache.
void Units_MarkBuildablesAllRead();

// The def's footprint (its movement class's when it names one) fits at the
// point: 16 units inside the map, the terrain accepts it, and no alive unit
// other than ignoredSlot overlaps it (fliers in the air aside; with
// ignoreMobile, units of moving defs aside). Edges that only touch are clear.
int Build_SiteClear(int def, int x, int z, int ignoreMobile, int ignoredSlot);
// The first clear point on rings r0, r0 + 16, ... r1 around (cx, cz),
// starting toward (tx, tz) and alternating left and right of it, that the
// def may stand on and that no moving unit is headed for: 1 and the point,
// or 0 (outputs untouched).
int Build_FindFreeSpot(int def, int ignoredSlot, int cx, int cz, int r0, int r1, int tx, int tz, int *outX, int *outZ);
// Sets the builder's approach point: the first of nine points beside the
// site (on the builder's side) it may stand on, else the nearest of them.
void Build_ApproachPoint(Unit *builder, int def, int x, int z);
// Where the factory's script builds ("QueryBuildInfo" names a piece): 1 and
// the world point, or 0.
int Units_QueryBuildInfo(const Unit *factory, int *outX, int *outZ);
// Spawns with the rotation kept only for a structure that may turn: the slot
// or -1.
int Units_SpawnRotated(int def, int player, unsigned colour, int x, int z, int rotation);
