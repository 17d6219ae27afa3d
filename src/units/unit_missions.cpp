// Stand-in until the per-tick unit step is built.
#include "units/unit_missions.h"

#include "units/movement.h"
#include "units/orders.h"
#include "units/unit_table.h"

void Units_ClearMission(int slot)
{
    Unit *u = Units_GetRecord(slot);
    if (!u || u->state != UNIT_ALIVE) return;
    u->targetSlot = -1;
    u->missionKind = MISSION_NONE;
    u->speed = 0;
    u->buildTargetSlot = -1;
    // The old destination would otherwise stay in the record beside MISSION_NONE. The route state
    // is reset last, when the goal is already its own position.
    u->goalX = u->x;
    u->goalZ = u->z;
    u->speedPerTick = 0;
    Units_ResetRouteState(u);
}
