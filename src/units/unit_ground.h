// Where a unit stands: the gap between two units' footprints and the height
// of the surface it stands on. The movement code is the main user; the
// weapon reach test and the small queries need them too.
#pragma once
#include <cstdint>

struct GameWorld;
struct Unit;

// Toward a mobile unit b: the squared gap in cells between the two claimed
// footprint rectangles, times 256 (0 when they touch or overlap). Toward
// anything else: the distance to b's footprint edge (Units_TargetDistanceSq).
int64_t Units_FootprintGapSq(const Unit *a, const Unit *b);
// Ground height under the unit (0 without a world), raised to the sea level
// for floaters, floating buildings, fliers and hovering units that are not
// upright, plus the unit's lift.
float Units_SurfaceHeight(GameWorld *world, const Unit *unit);

struct MoveClass;
struct UnitDef;

// The movement class the def names, when the world knows it; else NULL.
const MoveClass *Units_DefMoveClass(GameWorld *world, const UnitDef *def);
// The class's maximum slope when positive, else the def's maxslope.
int Units_DefSlopeLimit(GameWorld *world, const UnitDef *def);
// Water depth limits: the class's when the def names a known one, else the
// def's own; both 0 without a def.
void Units_DefWaterDepths(GameWorld *world, const UnitDef *def, int *outMin, int *outMax);
// Whether a unit of the def may stand at the point as far as water depth
// goes: always for fliers, without a world or on a map without water; else
// the depth (sea level - ground, at least 0) must not exceed the maximum and,
// when the minimum is positive, must reach it.
int Units_WaterDepthAllows(GameWorld *world, const UnitDef *def, int x, int z);
// The sea level stands above the ground under the unit plus its lift.
int Units_IsInWater(GameWorld *world, const Unit *unit);
// Every terrain cell under the footprint holds a road (never in flight).
int Units_IsOnRoad(GameWorld *world, const Unit *unit);
// Lift, plus the water depth for flying defs.
float Units_HeightAboveGround(GameWorld *world, const Unit *unit);
// Floor of the square root, exact over the whole 64-bit range.
uint64_t Units_ISqrt(uint64_t v);
// Floor of the distance between two points.
int64_t Units_IntDistance(int64_t x1, int64_t z1, int64_t x2, int64_t z2);
