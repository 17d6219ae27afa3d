// Player orders: the record, its kinds, the wire payload that relay turns and
// replay records carry, and the pending-order queue that runs them in the
// same sequence on every machine. Units are named by handle, never by slot.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int ORDER_MAX_UNITS = 256;
constexpr int ORDER_KIND_COUNT = 37;  // 0 "none" and the valid kinds 1..36
constexpr int ORDER_SEATS = 8;
constexpr size_t ORDER_PAYLOAD_HEAD = 19;
// Kind 33 with 256 units; every other kind stops at 1,043 bytes.
constexpr size_t ORDER_PAYLOAD_MAX = 2067;
constexpr int ORDER_QUEUE_SLOTS = 512;

enum OrderKind : uint8_t {
    ORDER_NONE = 0,
    ORDER_MOVE = 1,
    ORDER_ATTACK = 2,
    ORDER_BUILD = 3,
    ORDER_STOP = 4,
    ORDER_PATROL = 5,
    ORDER_GUARD = 6,
    ORDER_REPAIR = 7,
    ORDER_RECLAIM = 8,
    ORDER_CAPTURE = 9,
    ORDER_LOAD = 10,
    ORDER_UNLOAD = 11,
    ORDER_WAIT = 12,
    ORDER_SET_AGGRO = 13,
    ORDER_SET_WEAPON = 14,
    ORDER_FACTORY_ENQUEUE = 15,
    ORDER_FACTORY_DEQUEUE = 16,
    ORDER_FACTORY_CANCEL = 17,
    ORDER_RALLY = 18,
    ORDER_GATE = 19,
    ORDER_ATTACK_GROUND = 20,
    ORDER_SPECIAL_WEAPON = 21,
    ORDER_RECLAIM_FEATURE = 22,
    ORDER_RESURRECT_FEATURE = 23,
    ORDER_GIVE_UNITS = 24,
    ORDER_ALLIANCE = 25,
    ORDER_SHARE_VISION = 26,
    ORDER_SHARE_UNITS = 27,
    ORDER_SHARE_MANA = 28,
    ORDER_MANA_GIFT = 29,
    ORDER_RESIGN = 30,
    ORDER_POWER_CODE = 31,
    ORDER_LOAD_UNITS = 32,
    ORDER_MOVE_FORMATION = 33,
    ORDER_SEAT_CONTROL = 34,
    ORDER_SELF_DESTRUCT = 35,
    ORDER_CLOAK = 36,
};

// Queue bits of the argument for the kinds that create missions.
constexpr uint16_t ORDER_ARG_APPEND = 0x8000;
constexpr uint16_t ORDER_ARG_KEEP_QUEUE = 0x4000;
constexpr uint16_t ORDER_ARG_INSERT_FIRST = 0x0800;

struct Order {
    uint8_t seat;        // 1..8; not in the payload
    uint32_t tick;       // the tick it runs at; not in the payload
    uint8_t kind;        // OrderKind
    uint16_t unitCount;  // 0..256
    int32_t x, z;        // world units
    uint32_t target;     // a unit handle, or by kind
    uint16_t type;
    uint16_t argument;
    uint32_t units[ORDER_MAX_UNITS];  // entries past unitCount are 0
    int16_t formationDx[ORDER_MAX_UNITS];
    int16_t formationDz[ORDER_MAX_UNITS];
};

extern const char *const OrderKindNames[ORDER_KIND_COUNT];

// A bounded byte cursor: reads past the end yield 0 and writes past it write
// nothing; either sets the failed flag for good.
struct OrderCursor {
    const uint8_t *in;  // reading
    uint8_t *out;       // writing
    size_t size;
    size_t pos;
    int failed;
};

int Order_IsValidKind(int kind);
// The kind's name, "?" outside 0..36.
const char *Order_KindName(int kind);
// 1 for a valid kind outside the seat kinds 25..31 and 34.
int Order_IsUnitKind(int kind);
// Power codes 1..13, 16 and 17 run only where the setup allows cheating.
int Order_IsCheatCode(int code);
// The payload length of an order, 0 when it cannot be encoded.
size_t Order_PayloadLength(const Order *order);
// 0 or -1. outLength receives the needed length even when the buffer is
// missing or short, and 0 when the order itself is refused.
int Order_Encode(const Order *order, uint8_t *buffer, size_t capacity, size_t *outLength);
// 0 or -1. Seat and tick stay 0; outUsed receives the bytes read (0 on
// failure). Bytes after the payload are left to the caller.
int Order_Decode(Order *out, const uint8_t *bytes, size_t length, size_t *outUsed);
void Order_WritePayload(OrderCursor *cursor, const Order *order);
// Reads the fields; refuses (failed flag) a bad kind or unit count before
// the handles are read.
void Order_ReadPayload(OrderCursor *cursor, Order *out);

// ---- The pending-order queue ----

// Empties the queue and the current order; tick and next sequence 0, input
// delay as given. Observer and blocked flag survive.
void Orders_Reset(int inputDelay);
// Empties the queue and sets tick, input delay and next sequence (a loaded
// save, a match joined late).
void Orders_ResetAt(uint32_t tick, int inputDelay, uint32_t nextSequence);
// Copies an order restored from a save into the first free slot with the
// given sequence. -1 for a missing order, a full queue or a slot that could
// never run (bad kind, unit count or seat, or due before the queue's tick).
int Orders_RestoreSlot(const Order *order, uint32_t sequence);
// 1 with copies when slot 0..511 is used (either out may be NULL), else 0.
int Orders_GetSlot(int slot, Order *outOrder, uint32_t *outSequence);
uint32_t Orders_GetTick();
uint32_t Orders_GetNextSequence();
int Orders_GetInputDelay();
int Orders_PendingCount();
// Called with every order just before it runs; the order is the queue's
// own buffer, so the observer copies what it keeps.
typedef void (*OrderObserver)(const Order *order, void *user);
void Orders_SetObserver(OrderObserver observer, void *user);
// A copy for the seat at current tick + input delay. 0 or -1.
int Orders_QueueLocal(int seat, const Order *order);
// A copy with its own seat and tick; a late tick becomes the current one.
int Orders_QueueRemote(const Order *order);
// Runs the orders due at the current tick (seat 1 to 8, each by sequence),
// advances the tick and returns the number run.
int Orders_RunDue();

// ---- Execution (inside the simulation tick only) ----

struct GameWorld;

// Carries out one due order: 0 when it was ignored or took no effect, 1 for
// a seat order that took effect, else the units that accepted it. Refusals
// change nothing and report nothing, alike on every machine.
int Order_Execute(const Order *order);
// Alliance and sharing rows, mana gifts, resigning and power codes (25..31).
int Order_RunSeatOrder(const Order *order, GameWorld *world);
int Order_RunPowerCode(const Order *order, GameWorld *world);
// Keeps the listed units that the order's seat owns alive now, with their
// index in the order's list; their number.
int Order_FilterOwnUnits(const Order *order);
// Runs a unit kind over the kept units; the units that accepted.
int Order_RunUnitOrder(const Order *order, int ownCount);
// The order as a unit order of that type, queued with the current queue
// mode; 1 when the unit took it.
int Order_QueueUnitOrder(int unit, int unitOrderType, const Order *order, int targetSlot);

// ---- Order builders (for the local seat) ----

// The match uplink is above this module: the network code registers it at
// start-up. Without it (or while isActive answers 0) built orders go
// straight into the queue.
typedef int (*OrderMatchActiveFn)();
typedef int (*OrderMatchUplinkFn)(const Order *order);
void Orders_SetMatchUplink(OrderMatchActiveFn isActive, OrderMatchUplinkFn queueUplink);
// While set every builder refuses (a replay plays).
void Orders_SetBlocked(int flag);
int Orders_IsBlocked();  // for tests
// Clears the working order and fills these fields; a target slot below 0 is
// handle 0.
void Orders_FillDraft(int kind, int32_t x, int32_t z, int targetSlot, uint16_t type, uint16_t argument);
// The selected units that the local seat owns, in selection order, at most
// 256; -1 when none qualifies or the builders are blocked.
int Orders_IssueToSelection(int kind, int32_t x, int32_t z, int targetSlot, uint16_t type, uint16_t argument);
// The same keeping only the units the filter accepts (NULL keeps all).
typedef int (*OrderUnitFilter)(int unitSlot, int targetSlot);
int Orders_IssueToSelectionFiltered(int kind, int32_t x, int32_t z, int targetSlot, uint16_t type, uint16_t argument,
                                    OrderUnitFilter filter);
// A "load-units" order: the one selected own transport picks up the local
// seat's units in the rectangle that it can carry. The number of units to
// load (0 when none, blocked or refused), -1 without a single transport.
int Orders_IssueLoadArea(int32_t x0, int32_t z0, int32_t x1, int32_t z1, int queueFlag);
// That one unit, whoever owns it (the executor keeps only the seat's own).
int Orders_IssueToUnit(int kind, int unitSlot, int32_t x, int32_t z, int targetSlot, uint16_t type, uint16_t argument);
// Without units; the target is taken as given, not as a slot.
int Orders_IssueOrder(int kind, int32_t x, int32_t z, uint32_t target, uint16_t type, uint16_t argument);
// Without units, z and target 0 (mana gift and power codes from the chat).
int Orders_IssueSeatOrder(int kind, int32_t x, uint16_t type, uint16_t argument);
