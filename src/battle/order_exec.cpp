// Stand-in until the unit actions (orders, ownership, placement) and the
// mana pools are built: a due order changes nothing, on every machine alike.
#include "battle/orders.h"

void Order_Execute(const Order *) {}
