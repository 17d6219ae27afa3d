// Stand-in until flight, patrols and transports are built: fliers stay on
// the ground and never steer, a patrol goes back and forth between its two
// ends, a patrolling unit takes on no repairs, load and unload missions
// end, and a whiteout ends the unit as a finished death does.
#include <cstdio>

#include "units/death.h"
#include "units/flight.h"
#include "units/movement.h"
#include "units/patrol.h"
#include "units/qsb_vm.h"
#include "units/tick_standins.h"
#include "units/transport.h"
#include "units/unit_api.h"
#include "units/unit_table.h"

void Units_BeginFlight(Unit *, const UnitDef *, GameWorld *) {}

int Units_SteerAir(Unit *, int, const UnitDef *, int *hasGoal, int32_t *, int32_t *)
{
    *hasGoal = 0;
    return 0;
}

void Units_SteerHoverAttack(Unit *, int, const UnitDef *, int, int32_t, int32_t, int *hasGoal, int32_t *, int32_t *,
                            int *inRange)
{
    *hasGoal = 0;
    *inRange = 0;
}

void Units_SteerAttackRun(Unit *, int, const UnitDef *, int, int32_t, int32_t, int *hasGoal, int32_t *, int32_t *,
                          int *inRange)
{
    *hasGoal = 0;
    *inRange = 0;
}

void Units_NextPatrolLeg(Unit *u)
{
    const int32_t gx = u->goalX, gz = u->goalZ;
    u->goalX = u->patrolFromX;
    u->goalZ = u->patrolFromZ;
    u->patrolFromX = gx;
    u->patrolFromZ = gz;
    Units_ResetRouteState(u);
}

void Units_PatrolAssist(Unit *, int, const UnitDef *) {}

int Transport_StepLoad(Unit *u, int, const UnitDef *, int32_t *, int32_t *)
{
    Units_PopTargetList(u);
    return 0;
}

int Units_StepUnload(Unit *u, int, const UnitDef *, int32_t *, int32_t *)
{
    u->missionKind = 0;
    Units_ResetRouteState(u);
    return 0;
}

void Units_PopTargetList(Unit *u)
{
    u->loadListCount = 0;
    u->targetSlot = -1;
    u->missionKind = 0;
    Units_ResetRouteState(u);
}

int Transport_CanLoad(const Unit *transport, const Unit *cargo)
{
    const Unit *units = Units_GetTable(nullptr);
    return Units_CanTransport(int(transport - units), int(cargo - units));
}

void Units_FinishWhiteout(Unit *u, int slot)
{
    Units_FireDeathWeapon(u, slot);
    if (u->script) {
        Qsb_EngineDelete(u->script);
        u->script = nullptr;
    }
    Units_NoteUnitGone(u);
    u->state = UNIT_FREE;
    fprintf(stderr, "Units_TickEngines: unit %d despawned (whiteout done)\n", slot);
}
