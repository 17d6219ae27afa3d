// Flight: the take-off and landing of flying units and the steering of
// fliers, for their own flights and their attacks. The steering calls
// answer a goal: 0 none (the caller keeps its plan), 1 fly to (gx, gz),
// 2 hold there and face it; the attack steering also says whether the
// target lies within the current weapon's reach.
#pragma once
#include <cstdint>

struct GameWorld;
struct Unit;
struct UnitDef;

void Units_BeginFlight(Unit *unit, const UnitDef *def, GameWorld *world);
// 1 when the steering set the unit's heading itself this tick.
int Units_SteerAir(Unit *unit, int slot, const UnitDef *def, int *hasGoal, int32_t *gx, int32_t *gz);
void Units_SteerHoverAttack(Unit *unit, int slot, const UnitDef *def, int target, int32_t x, int32_t z, int *hasGoal,
                            int32_t *gx, int32_t *gz, int *inRange);
void Units_SteerAttackRun(Unit *unit, int slot, const UnitDef *def, int target, int32_t x, int32_t z, int *hasGoal,
                          int32_t *gx, int32_t *gz, int *inRange);
