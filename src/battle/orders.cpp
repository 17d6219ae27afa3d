// The pending-order queue and the order builders of the local seat.
#include <cstring>

#include "battle/orders.h"
#include "units/player_order_units.h"
#include "units/selection.h"
#include "units/unit_table.h"
#include "world/world.h"

namespace {

// One place in the fixed queue. Places are reused in any order, so a slot's index says nothing
// about when its order came in; the sequence does.
struct OrderSlot {
    Order order;
    // Ranks orders of the same seat and tick: the lower number runs first.
    uint32_t sequence;
    // Clearing this flag is all it takes to free a slot. The old order stays behind in memory, so
    // test the flag before reading the rest.
    uint8_t used;
};

struct OrderQueue {
    OrderSlot slots[ORDER_QUEUE_SLOTS];
    // Must equal the number of slots with the used flag set. Each place that sets or clears a flag
    // changes this too, because Orders_RunDue skips its search when the count is 0.
    int pendingCount;
    uint32_t nextSequence;
    uint32_t currentTick;
    int inputDelay;
    OrderObserver observer;
    void *observerUser;
    Order current;
    int blocked;
    // The one draft all builders share. The next Orders_FillDraft wipes it, so it has to be routed
    // before another order is built.
    Order working;
    OrderMatchActiveFn matchActive;
    OrderMatchUplinkFn matchUplink;
};

OrderQueue g_Orders;

int FreeSlot()
{
    for (int i = 0; i < ORDER_QUEUE_SLOTS; i++)
        if (!g_Orders.slots[i].used) return i;
    return -1;
}

// Keeps out orders that could never leave the queue or would break it: Orders_RunDue looks only at
// seats 1 to ORDER_SEATS, and a unitCount above ORDER_MAX_UNITS would point past the units array.
int IsRunnable(const Order *order)
{
    return Order_IsValidKind(order->kind) && order->unitCount <= ORDER_MAX_UNITS && order->seat >= 1 &&
           order->seat <= ORDER_SEATS;
}

// Takes an order whose seat and tick are already final. The sequence number is spent only on
// success, so a refused order leaves no gap in the numbering.
int Enqueue(const Order *copy)
{
    if (!IsRunnable(copy) || g_Orders.pendingCount >= ORDER_QUEUE_SLOTS) return -1;
    int slot = FreeSlot();
    if (slot < 0) return -1;
    g_Orders.slots[slot].order = *copy;
    g_Orders.slots[slot].sequence = g_Orders.nextSequence++;
    g_Orders.slots[slot].used = 1;
    g_Orders.pendingCount++;
    return 0;
}

void ClearSlots()
{
    for (OrderSlot &s : g_Orders.slots) s.used = 0;
    g_Orders.pendingCount = 0;
}

// Last step of every builder. The draft has no seat or tick yet: the local path stamps both onto a
// copy, while the uplink gets the draft as it is. An active match without an uplink refuses the
// order instead of running it on this machine alone.
int Route()
{
    if (g_Orders.blocked) return -1;
    if (g_Orders.matchActive && g_Orders.matchActive())
        return g_Orders.matchUplink ? g_Orders.matchUplink(&g_Orders.working) : -1;
    return Orders_QueueLocal(Units_GetLocalPlayer(), &g_Orders.working);
}

}  // namespace

void Orders_Reset(int inputDelay) { Orders_ResetAt(0, inputDelay, 0); }

// The match callbacks survive this as well. When restoring a queue, call it before
// Orders_RestoreSlot: it empties the slots and sets the tick against which restored orders are
// checked.
void Orders_ResetAt(uint32_t tick, int inputDelay, uint32_t nextSequence)
{
    ClearSlots();
    std::memset(&g_Orders.current, 0, sizeof g_Orders.current);
    g_Orders.currentTick = tick;
    g_Orders.inputDelay = inputDelay;
    g_Orders.nextSequence = nextSequence;
}

int Orders_RestoreSlot(const Order *order, uint32_t sequence)
{
    // A slot from a damaged save that could never run (a bad order, or one
    // due before the queue's tick) would hold its place for good: refuse it.
    if (!order || !IsRunnable(order) || order->tick < g_Orders.currentTick) return -1;
    int slot = FreeSlot();
    if (slot < 0) return -1;
    g_Orders.slots[slot].order = *order;
    // The given number is kept so that the old running order holds. nextSequence does not move
    // here; it has to come from Orders_ResetAt.
    g_Orders.slots[slot].sequence = sequence;
    g_Orders.slots[slot].used = 1;
    g_Orders.pendingCount++;
    return 0;
}

// Used slots can have gaps between them, so a caller that wants the whole queue must try every
// index, not just the first Orders_PendingCount() ones.
int Orders_GetSlot(int slot, Order *outOrder, uint32_t *outSequence)
{
    if (slot < 0 || slot >= ORDER_QUEUE_SLOTS || !g_Orders.slots[slot].used) return 0;
    if (outOrder) *outOrder = g_Orders.slots[slot].order;
    if (outSequence) *outSequence = g_Orders.slots[slot].sequence;
    return 1;
}

uint32_t Orders_GetTick() { return g_Orders.currentTick; }
uint32_t Orders_GetNextSequence() { return g_Orders.nextSequence; }
int Orders_GetInputDelay() { return g_Orders.inputDelay; }
int Orders_PendingCount() { return g_Orders.pendingCount; }

void Orders_SetObserver(OrderObserver observer, void *user)
{
    g_Orders.observer = observer;
    g_Orders.observerUser = user;
}

int Orders_QueueLocal(int seat, const Order *order)
{
    if (!order || seat < 1 || seat > ORDER_SEATS) return -1;
    Order copy = *order;
    // With the queue at tick 100 and an input delay of 6, the order is due at tick 106. Whatever
    // tick and seat the caller had filled in are overwritten.
    copy.tick = g_Orders.currentTick + uint32_t(g_Orders.inputDelay);
    copy.seat = uint8_t(seat);
    return Enqueue(&copy);
}

int Orders_QueueRemote(const Order *order)
{
    if (!order) return -1;
    Order copy = *order;
    // Orders_RunDue matches ticks exactly, so an order for tick 95 arriving at tick 100 would
    // never run. It is moved to tick 100 instead.
    if (copy.tick < g_Orders.currentTick) copy.tick = g_Orders.currentTick;
    return Enqueue(&copy);
}

// One call is one simulation tick: the tick advances by one whether or not anything ran. Within
// the tick all orders of seat 1 run before those of seat 2, and so on, whatever order they arrived
// in.
int Orders_RunDue()
{
    // Most ticks have nothing due: one look over the queue (none when it is
    // empty) instead of a search per seat.
    bool due = false;
    for (int i = 0; g_Orders.pendingCount > 0 && i < ORDER_QUEUE_SLOTS && !due; i++)
        due = g_Orders.slots[i].used && g_Orders.slots[i].order.tick == g_Orders.currentTick;
    if (!due) {
        g_Orders.currentTick++;
        return 0;
    }
    int run = 0;
    for (int seat = 1; seat <= ORDER_SEATS; seat++) {
        for (;;) {
            const uint32_t tick = g_Orders.currentTick;
            int best = -1;
            // The search starts afresh after each order, so a change that running an order makes
            // to the queue is seen. Of two due orders with sequences 7 and 4, the one with 4 is
            // picked even if it sits in a later slot.
            for (int i = 0; i < ORDER_QUEUE_SLOTS; i++) {
                const OrderSlot &s = g_Orders.slots[i];
                if (!s.used || s.order.seat != seat || s.order.tick != tick) continue;
                if (best < 0 || s.sequence < g_Orders.slots[best].sequence) best = i;
            }
            if (best < 0) break;
            // The order is copied out and its slot freed before it runs, so the copy stays intact
            // even if the slot is filled again meanwhile.
            g_Orders.current = g_Orders.slots[best].order;
            g_Orders.slots[best].used = 0;
            g_Orders.pendingCount--;
            if (g_Orders.observer) g_Orders.observer(&g_Orders.current, g_Orders.observerUser);
            Order_Execute(&g_Orders.current);
            run++;
        }
    }
    g_Orders.currentTick++;
    return run;
}

void Orders_SetMatchUplink(OrderMatchActiveFn isActive, OrderMatchUplinkFn queueUplink)
{
    g_Orders.matchActive = isActive;
    g_Orders.matchUplink = queueUplink;
}

void Orders_SetBlocked(int flag) { g_Orders.blocked = flag ? 1 : 0; }
int Orders_IsBlocked() { return g_Orders.blocked; }

void Orders_FillDraft(int kind, int32_t x, int32_t z, int targetSlot, uint16_t type, uint16_t argument)
{
    Order &w = g_Orders.working;
    // Also zeroes the unit list, which keeps the rule that entries past unitCount are 0.
    std::memset(&w, 0, sizeof w);
    w.kind = uint8_t(kind);
    w.x = x;
    w.z = z;
    w.target = targetSlot < 0 ? 0 : Units_GetHandle(targetSlot);
    w.type = type;
    w.argument = argument;
}

int Orders_IssueToUnit(int kind, int unitSlot, int32_t x, int32_t z, int targetSlot, uint16_t type, uint16_t argument)
{
    if (unitSlot < 0) return -1;
    uint32_t handle = Units_GetHandle(unitSlot);
    // Handle 0 means no unit here. The check comes before the draft is touched.
    if (handle == 0) return -1;
    Orders_FillDraft(kind, x, z, targetSlot, type, argument);
    g_Orders.working.units[0] = handle;
    g_Orders.working.unitCount = 1;
    return Route();
}

int Orders_IssueOrder(int kind, int32_t x, int32_t z, uint32_t target, uint16_t type, uint16_t argument)
{
    Orders_FillDraft(kind, x, z, -1, type, argument);
    // The slot of -1 above left the target at 0. The raw value goes in afterwards because it need
    // not be a unit slot.
    g_Orders.working.target = target;
    return Route();
}

int Orders_IssueSeatOrder(int kind, int32_t x, uint16_t type, uint16_t argument)
{
    return Orders_IssueOrder(kind, x, 0, 0, type, argument);
}

int Orders_IssueToSelection(int kind, int32_t x, int32_t z, int targetSlot, uint16_t type, uint16_t argument)
{
    return Orders_IssueToSelectionFiltered(kind, x, z, targetSlot, type, argument, nullptr);
}

int Orders_IssueToSelectionFiltered(int kind, int32_t x, int32_t z, int targetSlot, uint16_t type, uint16_t argument,
                                    OrderUnitFilter filter)
{
    Orders_FillDraft(kind, x, z, targetSlot, type, argument);
    Order &w = g_Orders.working;
    int count = 0;
    const int32_t *selected = Units_GetSelection(&count);
    const int local = Units_GetLocalPlayer();
    for (int i = 0; i < count && w.unitCount < ORDER_MAX_UNITS; i++) {
        const int slot = selected[i];
        // The filter is asked only about units the local seat owns.
        if (Units_GetOwner(slot) != local || (filter && !filter(slot, targetSlot))) continue;
        const uint32_t handle = Units_GetHandle(slot);
        if (handle != 0) w.units[w.unitCount++] = handle;
    }
    if (w.unitCount == 0 || g_Orders.blocked) return -1;
    return Route();
}

int Orders_IssueLoadArea(int32_t x0, int32_t z0, int32_t x1, int32_t z1, int queueFlag)
{
    const int transport = Units_GetSelectedTransport();
    if (transport < 0) return -1;
    // One entry short of the order's limit, because the transport takes the first place in the
    // list: 1 + 255 = 256.
    int32_t cargo[ORDER_MAX_UNITS - 1];
    const int n = Units_FindLoadableInRect(x0, z0, x1, z1, transport, cargo, ORDER_MAX_UNITS - 1);
    if (n <= 0) return 0;
    Orders_FillDraft(ORDER_LOAD_UNITS, 0, 0, -1, 0, queueFlag ? 1 : 0);
    Order &w = g_Orders.working;
    w.units[w.unitCount++] = Units_GetHandle(transport);
    for (int i = 0; i < n && i < ORDER_MAX_UNITS - 1; i++) w.units[w.unitCount++] = Units_GetHandle(cargo[i]);
    // A refusal from Route becomes 0, since -1 already tells the caller that there is no
    // transport.
    return Route() == 0 ? n : 0;
}

// Every battle starts its order queue at tick 0 with no input delay, and
// none outlives the battle.
WORLD_STEP_REGISTRAR(kOrdersStep, WORLD_STEP_ORDERS_RESET, [](GameWorld *, AppContext *) { Orders_Reset(0); });
