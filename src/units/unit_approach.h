// Where a unit has to be this tick: the approach of its mission (result
// and point, UnitApproach of units/combat_upkeep.h), the movement hand-off
// with its arrival rules, and the crowding level of aircraft.
#pragma once
#include <cstdint>

struct Unit;
struct UnitDef;
struct UnitApproach;

// Fills the approach of the unit's mission; then, for fliers, the air
// steering may take it over.
void Units_ComputeApproach(Unit *unit, int slot, const UnitDef *def, UnitApproach *out);
// The moving activity: the walk, aim while moving, one movement step and
// the arrival rules of the mission.
void Units_StepMoving(Unit *unit, int slot, const UnitDef *def, const UnitApproach *approach);
// Maps an air steering goal (0 keep, 1 fly to the point, 2 hold and face
// it) onto the approach.
void Units_ApplyAirGoal(Unit *unit, const UnitDef *def, int goal, int32_t gx, int32_t gz, UnitApproach *out);
// A flier's attack steering toward (x, z): hovering attackers hover, others
// with a ranged weapon make attack runs when runs is set. 1 when it steered
// (the approach is then complete), 0 when the caller approaches as usual.
int Units_SteerAirAttack(Unit *unit, int slot, const UnitDef *def, int targetSlot, int32_t x, int32_t z, bool runs,
                         UnitApproach *out);

// ---- Aircraft ----
// Rates every flier's crowding (0..24) from the fliers whose footprints
// overlap it; run on even ticks.
void Units_RateAirCrowding();
struct AirCellEntry {
    int16_t slot;
    int16_t cellX, cellZ;
    int16_t w, h;
    int16_t count;
};
// Sort order of crowding entries: cell x, then slot.
int Units_CompareAirCells(const void *a, const void *b);
// Alive, finished fliers in the air (not `except`) whose footprint cells
// meet [x, x + w) x [z, z + h): the first max slots are written, the count
// is of all.
int Units_ListAircraftInRect(int except, int cellX, int cellZ, int w, int h, int16_t *out, int max);
// Stores the flight mode, arrival flag and goal; the goal keeps 32 units
// inside maps larger than 64 on both sides.
void Units_SetFlightGoal(Unit *unit, int mode, int32_t x, int32_t z, int flag);
