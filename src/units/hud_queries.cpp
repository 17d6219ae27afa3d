/*
 * Tells the HUD which def a unit builds without end, from a factory's queue tail or another
 * builder's pending build.
 */
#include "units/hud_queries.h"

#include "units/construction.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"

int Units_GetBuildingDef(int unit)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    if (!units || unit < 0 || unit >= count || units[unit].state != UNIT_ALIVE) return -1;
    const Unit &u = units[unit];
    const UnitDef *d = Units_GetDef(u.defIndex);
    if (d && (d->capabilities & UNITCAP_BUILD) && !(d->maxvelocity > 0.0f)) {
        const int n = u.buildQueueCount;
        // A negative count marks a repeating entry, so a tail with a positive count answers -1.
        return n > 0 && n <= UNIT_BUILD_QUEUE_MAX && u.buildQueueCounts[n - 1] < 0 ? u.buildQueueDefs[n - 1] : -1;
    }
    return Units_GetPendingBuildDef(&u);
}
