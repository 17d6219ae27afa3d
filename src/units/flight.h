// Flight: fliers take off when they get something to do, cruise, brake and
// land on a free spot when idle, and get out of each other's way; attacking
// fliers hover around their target or make attack runs. Simulation: all
// randomness comes from Rng_Below in the order of each step.
#pragma once
#include <cstdint>

struct GameWorld;
struct Unit;
struct UnitDef;

// Flight states (Unit::flightState).
enum : uint8_t {
    FLIGHT_NONE = 0,
    FLIGHT_EVADING = 1,
    FLIGHT_TO_SPOT = 2,
    FLIGHT_SEARCHING = 3,
    FLIGHT_BRAKING = 4,
    FLIGHT_AT_SPOT = 5,
};
// Air attack states (Unit::attackRunState) and flags (Unit::attackRunFlags).
enum : uint8_t {
    AIR_HOVER_APPROACH = 1,
    AIR_HOVER_REPLACE = 2,
    AIR_HOVER_CIRCLE = 3,
    AIR_RUN_APPROACH = 6,
    AIR_RUN_PASS = 7,
    AIR_RUN_TURN = 8,
};
constexpr uint8_t AIR_FLAG_WAYPOINT = 0x80;
constexpr uint8_t AIR_FLAG_IN_RANGE = 0x40;
constexpr uint8_t AIR_FLAG_FAR = 0x20;
constexpr uint8_t AIR_FLAG_REACHED = 0x04;

// ---- Flight states ----
// Take-off, the effects occupancy handed to the script and the climb or
// descent; every tick for every live finished unit (nothing without canfly).
void Units_BeginFlight(Unit *unit, const UnitDef *def, GameWorld *world);
// 1 with the flier's own flight goal (evading, braking, going to land),
// which takes the place of any goal given this tick; else 0, the outputs
// untouched.
int Units_SteerAir(Unit *unit, int slot, const UnitDef *def, int *hasGoal, int32_t *goalX, int32_t *goalZ);
// Lands here when it may, else picks where to go to land.
void Units_EndFlight(Unit *unit, int slot, const UnitDef *def);
int Units_CanLandAt(GameWorld *world, const Unit *unit, int slot, const UnitDef *def, int x, int z);
// Flies off about distance away, toward the least crowded side.
void Units_FlierEvade(Unit *unit, int slot, int distance);
float Units_FlightAltitude(const Unit *unit, const UnitDef *def);
// Faster than a tenth of half the def's top speed.
int Units_FlierIsMoving(const Unit *unit, const UnitDef *def);

// ---- Air attack patterns ----
// Hover attack: *hasGoal 0 (no steering), 1 (fly to the goal) or 2 (hold
// and face the target); *inRange is written while the in-range flag is set.
// target is a unit slot or -1 for a point.
void Units_SteerHoverAttack(Unit *unit, int slot, const UnitDef *def, int target, int x, int z, int *hasGoal,
                            int32_t *goalX, int32_t *goalZ, int *inRange);
// Attack runs: approach, pass over, turn away, come back.
void Units_SteerAttackRun(Unit *unit, int slot, const UnitDef *def, int target, int x, int z, int *hasGoal,
                          int32_t *goalX, int32_t *goalZ, int *inRange);
void Units_HoverAttackStep(Unit *unit, int slot, const UnitDef *def, int target, int x, int z);
void Units_HoverReplace(Unit *unit, const UnitDef *def, int x, int z);
// The waypoint at the 16-bit angle and distance around the point.
void Units_SetAirWaypoint(Unit *unit, int x, int z, int angle16, int distance);
void Units_HoverCrowded(Unit *unit, int slot, const UnitDef *def);
void Units_AttackRunStep(Unit *unit, int slot, const UnitDef *def, int x, int z);
void Units_BeginPass(Unit *unit, const UnitDef *def, int x, int z);
void Units_BreakOff(Unit *unit, const UnitDef *def);
// The waypoint kept a turn radius inside the map.
void Units_AirWaypoint(const Unit *unit, const UnitDef *def, int32_t *outX, int32_t *outZ);

