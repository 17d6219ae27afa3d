// Unit orders: the actions that give a unit its mission, the per-unit queue
// of 32 orders worked off when a mission ends, and the order markers of
// the views. Actions answer 1 when the order was taken and 0 when it was
// refused, changing nothing on refusal.
#pragma once
#include <cstdint>

struct Unit;
struct UnitOrder;

// UnitOrder::type values.
enum : uint8_t {
    ORDER_MOVE = 0,
    ORDER_ATTACK = 1,
    ORDER_ATTACK_GROUND = 2,
    ORDER_PATROL = 3,
    ORDER_GUARD = 4,
    ORDER_REPAIR = 5,
    ORDER_RECLAIM = 6,
    ORDER_SWEEP = 7,
    ORDER_RAISE = 8,
    ORDER_CAPTURE = 9,
    ORDER_UNLOAD = 10,
    ORDER_BUILD = 11,
    ORDER_SPECIAL_WEAPON = 12,
    ORDER_RECLAIM_AREA = 13,
    ORDER_TYPE_COUNT = 14,
};

// UnitMissionKind values.
enum : int16_t {
    MISSION_NONE = 0,
    MISSION_MOVE = 1,
    MISSION_ATTACK = 2,
    MISSION_BUILD = 3,
    MISSION_PATROL = 4,
    MISSION_GUARD = 5,
    MISSION_REPAIR = 6,
    MISSION_RECLAIM = 7,
    MISSION_LOAD = 8,
    MISSION_UNLOAD = 9,
    MISSION_SUPPRESS = 10,
    MISSION_RAISE = 11,
    MISSION_SEEK_TRANSPORT = 12,
};

// While set, Units_ClearOrderState keeps the unit's order queue: set while
// a queued order starts and by the keep-queue mode, cleared afterwards.
extern int32_t UnitQueueKeepFlag;

// The reset every order runs before it takes over: the queue (unless the
// keep flag is set), the move group and its flags, flight and attack-run
// state, and the pending build site.
void Units_ClearOrderState(Unit *unit);
// The current mission as an order that can be queued: 1 and the order, or
// 0 for none, patrol, load, transport seeking and automatic attacks.
int Units_MissionToOrder(const Unit *unit, UnitOrder *out);
