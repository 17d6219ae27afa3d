// Stand-in until the simulation tick, combat, transport and targeting are
// built: deaths only mark the unit dying, monarch checks are counted,
// cargo is removed or attached without effects, and the targeting rules
// are the plain range and air/ground tests.
#include "units/unit_api_standins.h"

#include <cstdlib>

#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_removal.h"
#include "units/unit_table.h"
#include "world/world.h"

namespace {
int g_MonarchChecks;
}

void Units_Kill(int slot, int cause)
{
    Unit *u = Units_GetRecord(slot);
    if (!u || (u->state != UNIT_ALIVE && u->state != UNIT_CARRIED)) return;
    g_killCause = cause;
    u->hp = 0;
    u->state = UNIT_DYING;
}

int Units_IsOrCarriesCommander(int slot)
{
    const Unit *u = Units_GetRecord(slot);
    if (!u || u->state == UNIT_FREE) return 0;
    const UnitDef *d = Units_GetDef(u->defIndex);
    if (d && d->commander) return 1;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++)
        if (units[s].state == UNIT_CARRIED && units[s].carrierSlot == slot) {
            const UnitDef *c = Units_GetDef(units[s].defIndex);
            if (c && c->commander) return 1;
        }
    return 0;
}

void Units_CheckMonarchElimination(int) { g_MonarchChecks++; }
int UnitsStandIn_MonarchChecks() { return g_MonarchChecks; }

void Transport_KillCargo(int transport)
{
    Unit *t = Units_GetRecord(transport);
    if (!t) return;
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    GameWorld *world = World_Get();
    for (int s = 0; s < count; s++) {
        Unit &c = units[s];
        if (c.state != UNIT_CARRIED || c.carrierSlot != transport) continue;
        if (world && c.owner >= 1 && c.owner <= 8) world->seatTallies[c.owner].losses++;
        Units_Remove(s);
    }
    t->cargoCount = 0;
    t->cargoSize = 0;
}

void Transport_Attach(int cargo, int transport)
{
    Unit *c = Units_GetRecord(cargo), *t = Units_GetRecord(transport);
    if (!c || !t) return;
    c->state = UNIT_CARRIED;
    c->carrierSlot = int16_t(transport);
    c->x = t->x;
    c->z = t->z;
    c->missionKind = 0;
    c->targetSlot = -1;
    t->cargoCount++;
    t->cargoSize = int16_t(t->cargoSize + Units_TransportedSize(c->defIndex));
}

int64_t Units_TargetDistanceSq(const Unit *unit, const Unit *target)
{
    const int64_t dx = int64_t(target->x) - unit->x, dz = int64_t(target->z) - unit->z;
    return dx * dx + dz * dz;
}

int32_t Weapon_Range(const WeaponDef *weapon) { return weapon ? weapon->range : 0; }

int Units_WeaponInRange(const Unit *unit, const WeaponDef *weapon, const Unit *target)
{
    if (!weapon || !unit || !target) return 0;
    const int64_t r = Weapon_Range(weapon);
    return r > 0 && Units_TargetDistanceSq(unit, target) <= r * r;
}

int Weapon_CanAffect(const WeaponDef *weapon, const Unit *target)
{
    if (!weapon || !target) return 1;
    if (target->airborne) return !weapon->noairweapon;
    return !weapon->toairweapon;
}

int Units_IsGivenUpTarget(const Unit *unit, const Unit *candidate)
{
    return unit && candidate && unit->gaveUpHandle != 0 && unit->gaveUpHandle == candidate->handle;
}

int Units_MayAutoEngage(const Unit *unit, const Unit *target)
{
    if (!unit || !target || unit->standingOrder == 0) return 0;
    const UnitDef *d = Units_GetDef(unit->defIndex);
    if (!d || d->weaponCount <= 0) return 0;
    const int w = unit->weaponSlot < d->weaponCount ? unit->weaponSlot : 0;
    return Weapon_CanAffect(&d->weapons[w], target) && Units_WeaponInRange(unit, &d->weapons[w], target);
}

float Units_FeatureIncome(int slot)
{
    const Unit *u = Units_GetRecord(slot);
    const UnitDef *d = u ? Units_GetDef(u->defIndex) : nullptr;
    return d ? d->vethriteincome : 0.0f;
}
