// The unit calls that player orders make: the owner query, the
// build-capability test, rally points, self-destruct, and the factory queue
// operations (units/factory.h).
#pragma once
#include <cstdint>

#include "units/factory.h"

// The owning seat 1..8 of an alive unit, else 0.
int Units_GetOwner(int unit);
// 0 no; 1 as a mobile builder; 2 as a factory. With checkList 0 a builder
// whose def is not builderlimited may build any def with a unitname.
int Units_CanBuildDef(int unit, int def, int checkList);
// The rally point of an alive, finished unit; a factory's waypoints go.
void Units_SetRally(int unit, int x, int z);
// Cancels the countdowns when any listed unit counts down, else starts one
// for every listed unit; the number of units changed.
int Units_ToggleSelfDestruct(const int32_t *slots, int count);
