// Stand-in until the battle-flow module is built: no orders are queued yet,
// so a reset only sets the counters.
#include "battle/orders.h"

static uint32_t g_OrdersTick = 0;
static int g_OrdersInputDelay = 0;

void Orders_Reset(int inputDelay)
{
    g_OrdersTick = 0;
    g_OrdersInputDelay = inputDelay;
}

uint32_t Orders_GetTick() { return g_OrdersTick; }
int Orders_GetInputDelay() { return g_OrdersInputDelay; }
