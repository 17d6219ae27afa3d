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
    UNIT_ORDER_MOVE = 0,
    UNIT_ORDER_ATTACK = 1,
    UNIT_ORDER_ATTACK_GROUND = 2,
    UNIT_ORDER_PATROL = 3,
    UNIT_ORDER_GUARD = 4,
    UNIT_ORDER_REPAIR = 5,
    UNIT_ORDER_RECLAIM = 6,
    UNIT_ORDER_SWEEP = 7,
    UNIT_ORDER_RAISE = 8,
    UNIT_ORDER_CAPTURE = 9,
    UNIT_ORDER_UNLOAD = 10,
    UNIT_ORDER_BUILD = 11,
    UNIT_ORDER_SPECIAL_WEAPON = 12,
    UNIT_ORDER_RECLAIM_AREA = 13,
    // Made only by the queue itself: a load or a transport seek that an
    // interrupting order put aside (the transport's own list, or the
    // transport named by the target), started again when its turn comes.
    UNIT_ORDER_RESUME_LOAD = 14,
    UNIT_ORDER_TYPE_COUNT = 15,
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
// 0 for none and automatic attacks. A patrol comes back as a patrol order
// whose repeat flag keeps the patrol's start; a load or transport seek as
// UNIT_ORDER_RESUME_LOAD.
int Units_MissionToOrder(const Unit *unit, UnitOrder *out);

// ---- Player, mission and script orders ----
// A factory takes move, patrol and stop as its rally point.
int Units_OrderMove(int unit, int x, int z);
int Units_OrderPatrol(int unit, int x, int z);
// Unit::attackOrigin: 0 the unit's own choice, 1 an order, 2 a mission
// script, 3 the computer player, and a capture order: when the unit would
// fire at that target it takes it over instead.
constexpr uint8_t ATTACK_ORIGIN_CAPTURE = 4;

// A live, hostile, uncloaked target other than the unit itself, for a unit
// with a weapon.
int Units_OrderAttack(int unit, int target);
int Units_OrderScriptedAttack(int unit, int target);
// A unit that can capture, on a target it may take over
// (Units_MayBeTakenOver).
int Units_OrderCapture(int unit, int target);
int Units_OrderAttackGround(int unit, int x, int z);
int Units_OrderGuard(int unit, int target);
// Helps finish a nanoframe, or repairs a finished unit.
int Units_OrderRepair(int unit, int target);
int Units_OrderReclaim(int unit, int target);
// "reclaim-feature": raises, then reclaims a feature at the point, else
// reclaims the target structure of the same owner; logs when nothing is
// there.
int Units_OrderSweep(int unit, int x, int z, int target);
int Units_OrderResurrect(int unit, int x, int z);
// The listed units (and a listed transport) load the target; the number
// of units that took the order.
int Units_OrderLoad(const int32_t *units, int count, int target, int queue);
// The transport picks the listed units up; the number of pickups.
int Units_OrderLoadUnits(int transport, const int32_t *units, int count, int queue);
int Transport_QueuePickup(int transport, int cargo, int append);
int Units_OrderUnload(int unit, int x, int z);
int Units_OrderStop(int unit);
int Units_OrderBuild(int unit, int def, int x, int z, int rotation, int repeat);
int Units_OrderFormationMove(int unit, const UnitOrder *order, int mode);
int Units_SetAggro(int unit, int value);
int Units_SetWeapon(int unit, int slot);
int Units_SelectWeaponSlot(int unit, int slot);
int Units_SetCloak(int unit, int on);

// ---- The queue ----
// Queue modes of Units_QueueOrder.
enum : int { QUEUE_REPLACE = 0, QUEUE_APPEND = 1, QUEUE_KEEP = 2, QUEUE_INTERRUPT = 3 };
// 1 when taken; a refused order (0) leaves the unit exactly as it was.
int Units_QueueOrder(int unit, const UnitOrder *order, int mode);
// Starts the order now with the action of its type; 1 when it started.
int Units_RunQueuedOrder(int unit, const UnitOrder *order);
// Starts queued orders in turn while the unit has no mission.
void Units_PopQueuedOrders(Unit *unit, int slot);
// Whether the unit can carry the order out at all.
int Units_OrderApplies(const Unit *unit, const UnitOrder *order);
// Queued builds of the def, plus 1 while building it now.
int Units_CountQueuedBuilds(int builder, int def);

// ---- The computer player's orders (keep queue, move group and leash) ----
int Units_AiOrderMove(int unit, int x, int z);
int Units_AiOrderAttack(int unit, int target);
int Units_AiOrderAttackLeashed(int unit, int target);
int Units_IsTargetWithinLeash(int unit, int target);
void Units_ForgetAiAttacks(int player);

// ---- Markers and status ----
struct UnitOrderMarker {
    uint8_t type;
    uint8_t queued;
    uint8_t grouped;
    uint8_t faceOnArrival;
    uint8_t returnLeg;
    uint8_t rallyMarker;
    uint8_t rotation;
    int16_t defIndex;
    int32_t x, z;
    int32_t targetSlot;
    uint16_t arrivalFacing;
};
// Marker kind of a unit being loaded (beyond the order types).
constexpr uint8_t UNIT_ORDER_MARKER_LOAD = 15;
// The unit's markers (at most max written; out may be NULL): their number,
// -1 for a bad or not alive unit.
int Units_GetOrderMarkers(int unit, UnitOrderMarker *out, int max);

struct UnitMissionStatus {
    const char *code;  // a "UNITMISSIONCODE_" key, or NULL
    const char *text;  // English status text, never NULL
};
void Units_GetMissionStatus(UnitMissionStatus *out, const Unit *unit);
