// Stand-in until the unit orders, the factory queue and building placement
// land (see the header).
#include "units/mission_unit_standins.h"

#include "units/hostility.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"

namespace {

Unit *Live(int slot)
{
    Unit *u = slot >= 0 ? Units_GetRecord(slot) : nullptr;
    return u && u->handle && (u->state == UNIT_ALIVE || u->state == UNIT_CARRIED) ? u : nullptr;
}

const UnitDef *DefOf(const Unit *u) { return Units_GetDef(u->defIndex); }

int Goal(int slot, int16_t kind, int x, int z, bool mobileOnly)
{
    Unit *u = Live(slot);
    if (!u || u->state != UNIT_ALIVE || u->underConstruction) return 0;
    const UnitDef *d = DefOf(u);
    if (mobileOnly && (!d || d->maxvelocity <= 0)) return 0;
    u->missionKind = kind;
    u->goalX = x;
    u->goalZ = z;
    u->targetSlot = -1;
    return 1;
}

}  // namespace

int Units_OrderMove(int unit, int x, int z) { return Goal(unit, 1, x, z, true); }

int Units_OrderPatrol(int unit, int x, int z)
{
    Unit *u = Live(unit);
    if (!u) return 0;
    int fromX = u->x, fromZ = u->z;
    if (!Goal(unit, 4, x, z, true)) return 0;
    u->patrolFromX = fromX;
    u->patrolFromZ = fromZ;
    return 1;
}

int Units_OrderScriptedAttack(int unit, int target)
{
    Unit *u = Live(unit), *t = Live(target);
    if (!u || !t || unit == target || u->state != UNIT_ALIVE || !Units_AreEnemies(u->owner, t->owner)) return 0;
    u->missionKind = 2;
    u->targetSlot = int16_t(target);
    u->attackOrigin = 2;
    return 1;
}

int Units_OrderAttackGround(int unit, int x, int z)
{
    Unit *u = Live(unit);
    if (!u || !Units_DefHasWeapons(DefOf(u))) return 0;
    return Goal(unit, 10, x, z, false);
}

int Units_OrderUnload(int unit, int x, int z)
{
    Unit *u = Live(unit);
    if (!u || u->cargoCount <= 0) return 0;
    return Goal(unit, 9, x, z, true);
}

int Units_OrderBuild(int unit, int def, int x, int z, int rotation, int repeat)
{
    (void)rotation;
    (void)repeat;
    if (!Units_GetDef(def)) return 0;
    Unit *u = Live(unit);
    if (!u || !Goal(unit, 3, x, z, true)) return 0;
    u->buildSiteDef = int16_t(def);
    return 1;
}

int Units_SetAggro(int unit, int value)
{
    Unit *u = Live(unit);
    if (!u || value < 0 || value > 2) return 0;
    u->standingOrder = uint8_t(value);
    return 1;
}

int Units_SetCloak(int unit, int on)
{
    Unit *u = Live(unit);
    if (!u) return 0;
    u->cloakWanted = on ? 1 : 0;
    return 1;
}

int Units_QueueOrder(int unit, const UnitOrder *order, int mode)
{
    Unit *u = Live(unit);
    if (!u || !order) return 0;
    if (mode == 0) u->orderCount = 0;
    if (u->orderCount >= UNIT_ORDER_MAX) return 0;
    u->orders[u->orderCount++] = *order;
    return 1;
}

void Units_FactoryEnqueueOne(int factory, int def)
{
    Unit *u = Live(factory);
    if (!u || !Units_GetDef(def)) return;
    for (int i = 0; i < u->buildQueueCount; ++i)
        if (u->buildQueueDefs[i] == def) {
            ++u->buildQueueCounts[i];
            return;
        }
    if (u->buildQueueCount >= UNIT_BUILD_QUEUE_MAX) return;
    u->buildQueueDefs[u->buildQueueCount] = int16_t(def);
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

void Units_AlignDefPosition(int def, int centre, int *x, int *z)
{
    if (!x || !z || !centre) return;
    int w = 1, h = 1;
    Units_GetDefFootprintCells(def, &w, &h);
    *x += w * 8;
    *z += h * 8;
}
