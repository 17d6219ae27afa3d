// Unit orders. Part of the simulation: actions run inside the tick (the
// order executor, missions, the computer player, the unit step).
#include "units/orders.h"

#include <cstring>

#include "units/unit_table.h"

int32_t UnitQueueKeepFlag;

void Units_ClearOrderState(Unit *u)
{
    if (!u) return;
    if (!UnitQueueKeepFlag) u->orderCount = 0;
    u->flightBytes[0] = u->flightBytes[1] = 0;
    u->buildSitePending = 0;
    u->buildRepeat = 0;
    u->buildSiteRotation = 0;
    u->moveGroup = 0;
    u->moveGroupLead = 0;
    u->arrivalFacingState = 0;
    u->attackRunState = 0;
    u->attackRunBytes[0] = u->attackRunBytes[1] = 0;
    u->attackRunFlags = 0;
    u->attackScratch[0] = u->attackScratch[1] = 0;
}

int Units_MissionToOrder(const Unit *u, UnitOrder *out)
{
    if (!u || !out) return 0;
    memset(out, 0, sizeof *out);
    out->x = u->goalX;
    out->z = u->goalZ;
    out->targetHandle = Units_GetHandle(u->targetSlot);
    const uint32_t target = out->targetHandle;
    switch (u->missionKind) {
    case MISSION_MOVE:
        out->type = ORDER_MOVE;
        out->moveGroup = u->moveGroup;
        out->faceOnArrival = u->arrivalFacingState == 1;
        out->matchSpeed = u->moveGroupLead != 0;
        out->arrivalFacing = out->faceOnArrival ? u->arrivalFacing : 0;
        return 1;
    case MISSION_ATTACK:
        if (u->attackOrigin == 0 || !target) return 0;
        out->type = ORDER_ATTACK;
        return 1;
    case MISSION_BUILD: {
        const Unit *frame = Units_GetRecord(u->buildTargetSlot);
        if (!u->buildSitePending && frame && frame->state == UNIT_ALIVE && frame->underConstruction) {
            out->type = ORDER_REPAIR;
            out->targetHandle = frame->handle;
            return 1;
        }
        if (!u->buildSitePending && !u->buildRepeat) return 0;
        out->type = ORDER_BUILD;
        out->targetHandle = 0;
        out->defIndex = u->buildSiteDef;
        out->rotation = u->buildSiteRotation & 3;
        out->repeat = u->buildRepeat ? 1 : 0;
        return 1;
    }
    case MISSION_GUARD:
        out->type = ORDER_GUARD;
        return target != 0;
    case MISSION_REPAIR:
        out->type = ORDER_REPAIR;
        return target != 0;
    case MISSION_RECLAIM:
        out->type = target ? ORDER_RECLAIM : ORDER_SWEEP;
        return 1;
    case MISSION_UNLOAD: out->type = ORDER_UNLOAD; return 1;
    case MISSION_SUPPRESS: out->type = ORDER_ATTACK_GROUND; return 1;
    case MISSION_RAISE: out->type = ORDER_RAISE; return 1;
    default: return 0;
    }
}
