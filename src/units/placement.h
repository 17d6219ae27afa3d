// Where a unit of a def may stand or be built: build-grid snapping, the
// placement test with its options fixed for each caller, the terrain and
// water test of one unit at one point, the height a def's model stands at,
// and the search for the nearest free build spot around a point.
#pragma once

struct GameWorld;

// Moves the centre so that the footprint's corner lies on the 16-unit grid.
void Units_SnapBuildPosition(int def, int rotation, int *x, int *z);
// From a corner, adds half the footprint first; a building is then snapped.
void Units_AlignDefPosition(int def, int fromCorner, int *x, int *z);
// Placement at rotation 0 for player 0; units count for buildings (and a
// bad def) only.
int Units_CanPlaceDef(int def, int x, int z);
// The same with a rotation and player (the build cursor and the build
// order); a mobile unit also needs water its depths allow.
int Units_CanPlaceDefRotated(int def, int x, int z, int rotation, int player);
// Placement at rotation 0 for player 0, always checking units (the computer's
// site search); a mobile unit also needs water its depths allow.
int Units_CanPlaceDefStrict(int def, int x, int z);
// The def can stand with its centre at the point, no unit in the way.
int Units_CanPlaceDefAt(int def, int x, int z);
// The unit could stand at the point: slope, and water within its depths.
int Units_CanStandAt(int unit, int x, int z);
// The height the def's model stands at: water level minus waterline for a
// floating building over deep water, else the ground.
float Units_GetDefGroundHeight(GameWorld *world, int def, int x, int z);
// The nearest free spot for the def within radius of the point, searched
// ring by ring around the (snapped) centre: 1 and the spot, or 0 (outputs
// untouched).
int Units_FindBuildSpotNear(int def, int x, int z, int radius, int *outX, int *outZ);

// The obstacle index the last search built, for the spot test: 1 when a
// collected unit's rectangle strictly overlaps the rectangle.
int Units_PlacementIndexHits(int x0, int z0, int x1, int z1);
// The collected units with a collision volume (at most 4096).
int Units_PlacementCollisionCount();
const int *Units_PlacementCollisionSlots();
