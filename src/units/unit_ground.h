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
