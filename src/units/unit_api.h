// Unit queries other subsystems use: veteran level and visibility.
// Stand-in until the unit queries are built.
#pragma once

#include "units/hostility.h"

struct GameWorld;
struct Unit;

// experience / the def's experiencepoints, 0..10.
int Units_GetVeteranLevel(const Unit *unit);
