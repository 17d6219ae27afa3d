// Stand-in until the movement module is built: no route state, no water, no
// roads, nothing buildable; the rotated spawn keeps its one rule.
#include "units/movement.h"

#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"

void Units_ResetRouteState(Unit *unit)
{
    if (unit) unit->routeLength = 0;
}

int Units_IsInWater(const Unit *) { return 0; }
int Units_IsOnRoad(const Unit *) { return 0; }

int Units_SpawnRotated(int def, int player, unsigned colour, int x, int z, int rotation)
{
    Units_SetSpawnRotation(Units_DefIsRotatable(def) ? rotation & 3 : 0);
    int slot = Units_Spawn(def, player, colour, x, z);
    Units_SetSpawnRotation(0);
    return slot;
}

int Units_GetBuildables(int, int32_t *, int, int) { return 0; }
