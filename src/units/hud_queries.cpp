#include "units/hud_queries.h"

#include "units/unit_table.h"

int Units_GetBuildingDef(int unit)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    if (!units || unit < 0 || unit >= count || units[unit].state != UNIT_ALIVE) return -1;
    const int frame = units[unit].buildTargetSlot;
    if (frame < 0 || frame >= count || units[frame].state != UNIT_ALIVE || !units[frame].underConstruction) return -1;
    return units[frame].defIndex;
}
