// Order payloads as a remote seat sends them through relay turns, played in
// a kit battle: each input is a run of records, a byte of ticks to wait (its
// top bit picks seat 1 or 2) and an order payload. The order's unit and
// target handles are taken modulo the units on the field, so that they name
// real units of either seat; the orders are queued as the remote seat's and
// the battle runs 90 ticks.
#include <cstdint>

#include "battle/orders.h"
#include "support/fuzz_battle.h"

namespace {

std::vector<uint32_t> g_Handles;

uint32_t Live(uint32_t handle)
{
    return handle == 0 || g_Handles.empty() ? handle : g_Handles[handle % g_Handles.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBattle_Start();
    for (const KitFile &f : FuzzBattle_Files()) FuzzGame_Put(f.path, f.data);
    if (FuzzBattle_New(7) != 0) abort();
    g_Handles.clear();
    for (int slot : FuzzBattle_SpawnSeats({KIT_FIGHT_MELEE, KIT_FIGHT_RANGED, KIT_FIGHT_STREAM}))
        g_Handles.push_back(Units_GetHandle(slot));
    Orders_Reset(0);
    static Order order;
    uint32_t tick = 0;
    for (size_t at = 0, n = 0; at < size && n < ORDER_QUEUE_SLOTS / 2; ++n) {
        const uint8_t head = data[at++];
        size_t used = 0;
        if (Order_Decode(&order, data + at, size - at, &used) != 0 || used == 0) break;
        at += used;
        tick += head & 0x0F;
        order.seat = uint8_t(1 + (head >> 7));
        order.tick = tick;
        for (int u = 0; u < order.unitCount && u < ORDER_MAX_UNITS; ++u) order.units[u] = Live(order.units[u]);
        switch (order.kind) {
        case ORDER_ATTACK: case ORDER_GUARD: case ORDER_REPAIR: case ORDER_RECLAIM: case ORDER_CAPTURE: case ORDER_LOAD:
            order.target = Live(order.target);
            break;
        default: break;
        }
        Orders_QueueRemote(&order);
    }
    FuzzBattle_Run(90, nullptr);
    FuzzBattle_End();
    return 0;
}
