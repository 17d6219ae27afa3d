// Stand-in until the factory queue lands (see the header).
#include "units/mission_unit_standins.h"

#include "units/unit_defs.h"
#include "units/unit_table.h"

namespace {

// Gives null for a negative slot or a unit that is not alive, so enqueuing there does nothing and
// counting gives 0.
Unit *Live(int slot)
{
    Unit *u = slot >= 0 ? Units_GetRecord(slot) : nullptr;
    return u && u->handle && u->state == UNIT_ALIVE ? u : nullptr;
}

}  // namespace

void Units_FactoryEnqueueOne(int factory, int def)
{
    Unit *u = Live(factory);
    if (!u || !Units_GetDef(def)) return;
    // A def already queued only has its count raised: def 7 ordered three times takes one entry
    // with count 3.
    for (int i = 0; i < u->buildQueueCount && i < UNIT_BUILD_QUEUE_MAX; ++i)
        if (u->buildQueueDefs[i] == def) {
            if (u->buildQueueCounts[i] < 32767) ++u->buildQueueCounts[i];
            return;
        }
    // A full queue drops a new def silently, though defs already in it still count up above.
    if (u->buildQueueCount >= UNIT_BUILD_QUEUE_MAX) return;
    u->buildQueueDefs[u->buildQueueCount] = int16_t(def);
    // The index must grow last, as both arrays are written at the old one.
    u->buildQueueCounts[u->buildQueueCount++] = 1;
}

int Units_FactoryCountQueued(int factory, int def)
{
    Unit *u = Live(factory);
    if (!u) return 0;
    int n = 0;
    for (int i = 0; i < u->buildQueueCount && i < UNIT_BUILD_QUEUE_MAX; ++i)
        if (u->buildQueueDefs[i] == def) n += u->buildQueueCounts[i];
    return n;
}
