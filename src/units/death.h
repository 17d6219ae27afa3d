// Death: a unit stops, leaves the selection and the occupancy grid, its
// owner's tallies count it, and then its slot is freed at once (a unit
// without a script) or it plays its "Killed" script as a dying unit until
// the engines tick sets off its death weapon and leaves its corpse.
#pragma once

struct Unit;

// Kills a live unit (other states are ignored, so nobody dies twice). A
// nonzero causeFlag means killed by damage: its EXPLODEAS weapon fires.
// The caller re-checks its own unit afterwards: the slot may be free.
void Units_Kill(Unit *unit, int slot, int causeFlag);

// A dying unit ends after this many ticks even when its script never
// finishes its threads (counted in its missionTimer while it dies).
constexpr int UNIT_DYING_LIMIT_TICKS = 1800;

// The end of a dying unit's whiteout: counts it down and, at its end, fires
// the death weapon, frees the script, tallies the death and frees the slot.
void Units_FinishWhiteout(Unit *unit, int slot);
