// Unit missions and the per-tick unit step: every slot in order runs its
// upkeep (carrying, self-destruct, mana, cloak, weapons), its mission rules,
// the approach to where it must be and the work of its activity. The mission
// kinds are in units/orders.h.
#pragma once
#include <cstdint>

struct Unit;
struct UnitDef;

// The move-group speed table: a group of units moved together keeps the
// pace of its slowest leader. Open addressing, home (group x -1615) & 0x3FFF.
constexpr int MOVE_GROUP_SPEED_ENTRIES = 16384;
struct MoveGroupSpeed {
    int32_t group;  // 0 empty
    float speed;    // maxvelocity of the slowest leader
};
extern MoveGroupSpeed g_moveGroupSpeeds[MOVE_GROUP_SPEED_ENTRIES];
extern uint8_t g_moveGroupSpeedsFilled;
// Enters a leader: a new group takes the speed, a known one keeps the smaller.
void Units_EnterMoveGroupSpeed(int32_t group, float speed);
// The group's speed, or 0 when the group is not in the table.
float Units_MoveGroupSpeed(int32_t group);

// The aim-while-moving hand-off to the movement step: set for one unit's
// movement when it should face its aim point while it goes. While on, the
// step runs in direct mode: it turns toward heading and moves straight at
// its steering point; hasTarget asks for the side-step limit.
struct AimWhileMoving {
    uint8_t on;
    uint8_t hasTarget;
    float heading;
};
extern AimWhileMoving g_aimWhileMoving;

// Computer seats and mission units: the hooks the step asks about units it
// does not own. The mission code registers whether a unit runs mission
// orders (`Mission_RegisterHooks`; none registered: no unit does), and the
// step's hunt leaves such units to them.
using UnitsMissionOrdersFn = int (*)(int slot);
void Units_SetMissionOrdersTest(UnitsMissionOrdersFn fn);
int Units_MissionUnitHasOrders(int slot);

// One tick of every unit, in slot order; units spawned above the current
// slot during the step are stepped in the same tick.
void Units_StepUnits();

// Ends a live unit's mission without a result: no target, nothing being
// built, the goal where it stands, no speed, the route forgotten. Other
// slots are left alone.
void Units_ClearMission(int slot);

// The turn direction of a turn in radians: 1, -1, or 0 inside -90..90 of
// 65536 to a turn; the script argument (a / 182, or the direction when
// that is 0) in *outArg.
int Units_TurnDirectionOf(float turn, int32_t *outArg);
// Units_TurnDirectionOf's direction alone, without its division for a turn
// well inside the straight band or well beyond its edge (most turns).
int Units_TurnDirectionBand(float turn);

// Regenerates a unit's own mana by its def's recharge rate (a tick's share),
// capped at its maximum.
void Units_RegenerateMana(Unit *unit, const UnitDef *def);

// The time the step spends in its phases, for the performance probe
// (milliseconds, summed while Units_SetStepTiming is on; never read by the
// simulation).
struct UnitStepTiming {
    double upkeep, targeting, approach, work, events;
};
void Units_SetStepTiming(int on);
void Units_ClearStepTiming();
