// Hull capsules of water-going units: a segment along the heading with a
// radius. They keep ships apart as they move, decide whether a factory's
// next unit can appear, send idle ships out of a factory's exit and keep
// build spots clear. Defs without a hull (Units_GetCollisionDef) are left
// out of everything here.
#pragma once
#include <cstdint>

struct GameWorld;
struct Unit;
struct UnitDef;

struct Capsule {
    float ax, az, bx, bz;  // the segment's ends
    float radius;
    float bound;           // a circle around the position that holds it all
};

constexpr int CAPSULE_NEARBY_MAX = 32;
struct NearbyCapsules {
    const UnitDef *def;    // the reference capsule: def at (x, z), heading pi
    int32_t x, z;
    int32_t count;
    int32_t slots[CAPSULE_NEARBY_MAX];
};

// The hull's lengths ahead of and behind the position and its radius; 0
// without a hull.
int Units_CapsuleDims(const UnitDef *def, int *outFront, int *outBack, int *outRadius);
void Units_CapsuleAt(const UnitDef *def, float x, float z, float heading, Capsule *out);
// Squared distance between the two segments.
float Capsule_DistSq(const Capsule *a, const Capsule *b);
// How far the hull at that heading reaches along the direction (dx, dz).
// For tests.
float Units_CapsuleReach(const UnitDef *def, float angle, float dx, float dz);
// The same with Math_SinCos of the heading given.
float Units_CapsuleReachSinCos(const UnitDef *def, float sinAngle, float cosAngle, float dx, float dz);
// The first hull that the def's capsule at (x, z, heading) comes within
// margin of: its slot + 1, or 0. With the moving test, a hull the move does
// not bring closer than at (oh, ox, oz), and hulls that make way for each
// other, are let through.
int Units_CapsuleBlocked(const UnitDef *def, int self, float margin, float heading, int x, int z, int moving,
                         float oldHeading, int oldX, int oldZ);
void Units_CollectNearbyCapsules(const Unit *factory, int x, int z, const UnitDef *def, NearbyCapsules *out);
int Units_CapsuleBlockedBy(const NearbyCapsules *list, const UnitDef *def, int self, int x, int z, float heading,
                           float margin);
// The unit stands where a waiting factory's next unit must appear.
int Units_BlocksFactoryExit(const Unit *unit, const UnitDef *def);
// 1 when a unit of the def can appear at the point; idle friendly hulls in
// the way are sent aside first.
int Units_SpawnSpotClear(const Unit *factory, int x, int z, const UnitDef *def);
// Sends the mover to the first free spot around the factory: 1, or 0.
int Units_FindAsideSpot(GameWorld *world, const Unit *factory, int sizeX, int sizeZ, Unit *mover, const UnitDef *def,
                        const UnitDef *capsule, NearbyCapsules *list);
// The same with the factory's surroundings' feature mask built around it.
int Units_MoveAside(const Unit *factory, int sizeX, int sizeZ, Unit *mover, const UnitDef *def, const UnitDef *capsule,
                    NearbyCapsules *list);
// The straight line to the point is walkable for the mover (256 units).
int Units_StraightPathClear(GameWorld *world, const Unit *mover, const UnitDef *def, int x, int z);
// A route search to the point finds a first step (within the tick's budget).
int Units_RouteClear(GameWorld *world, Unit *mover, const UnitDef *def, int x, int z);
// The spot test of the build-spot search (after its index is built).
int Units_BuildSpotClear(GameWorld *world, int def, const UnitDef *capsule, int fx, int fz, int slope, int x, int z);

// Slots of every alive, uncarried unit with a hull, in slot order.
void Units_RebuildCollisionList();
int Units_CollisionListCount();  // for tests
