// Unit queries other subsystems use: veteran level and visibility.
// Stand-in until the unit queries are built.
#pragma once

struct GameWorld;
struct Unit;

// experience / the def's experiencepoints, 0..10.
int Units_GetVeteranLevel(const Unit *unit);
// 1 when the seat sees the unit.
int Units_IsSeenBy(GameWorld *world, int seat, const Unit *unit);
