// Stand-in until the unit queries are built: every unit is a recruit, and
// a seat sees what its own fog shows at the unit's position.
#include "units/unit_api.h"

#include "units/unit_table.h"
#include "world/fog.h"

int Units_GetVeteranLevel(const Unit *) { return 0; }

int Units_IsSeenBy(GameWorld *world, int seat, const Unit *unit)
{
    return unit && Fog_IsVisible(world, seat, unit->x, unit->z);
}
