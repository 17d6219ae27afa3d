// The unit facts the world reads (fog of war, statistics), handed to it at
// start-up because the world may not include the units module.
#include "units/hostility.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_queries.h"
#include "units/unit_table.h"
#include "world/unit_facts.h"

#include <cstring>

namespace {

int Count()
{
    int32_t count = 0;
    Units_GetTable(&count);
    return count;
}

int Facts(int slot, WorldUnitFacts *out)
{
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    out->defIndex = -1;
    const Unit *u = Units_GetRecord(slot);
    if (!u) return 0;
    out->handle = u->handle;
    out->x = u->x;
    out->z = u->z;
    out->owner = u->owner;
    out->state = u->state;
    out->underConstruction = u->underConstruction;
    out->activated = u->activated;
    out->killCount = u->killCount;
    out->experience = u->experience;
    out->anchorValid = u->anchorValid;
    out->anchorX = u->anchorX;
    out->anchorZ = u->anchorZ;
    if (const UnitDef *d = Units_GetDef(u->defIndex)) {
        out->defIndex = u->defIndex;
        out->hasDef = 1;
        out->sightDistance = d->sightdistance;
        out->sightDistanceJam = d->sightdistancejam;
        out->onOffable = d->onoffable != 0;
        out->commander = d->commander != 0;
        out->isFeature = d->isfeature != 0;
        out->bmcode = d->bmcode;
        out->buildCost = d->buildcost;
        out->vethriteIncome = d->vethriteincome;
        out->capabilities = d->capabilities;
    }
    return 1;
}

// The slots' states and owners alone, without the facts' copying: asked
// every tick. The records are large, so the next ones are fetched ahead.
uint32_t OwnersPresent()
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    uint32_t present = 0;
    for (int slot = 0; slot < count; ++slot) {
        if (slot + 8 < count) __builtin_prefetch(&units[slot + 8].state);
        const Unit &u = units[slot];
        if (u.state != UNIT_FREE && u.owner < 32) present |= 1u << u.owner;
    }
    return present;
}

// The few fields of a slot the fog decides on, read from the record and its
// definition without the facts' copying: asked for every slot each update.
int SightKey(int slot, WorldUnitSightKey *out)
{
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    const Unit *u = Units_GetRecord(slot);
    if (!u) return 0;
    out->state = u->state;
    out->owner = u->owner;
    out->underConstruction = u->underConstruction;
    if (const UnitDef *d = Units_GetDef(u->defIndex)) out->jams = d->sightdistancejam > 0;
    return 1;
}

}  // namespace

void Units_RegisterWorldFacts()
{
    WorldUnitQueries q{};
    q.count = Count;
    q.facts = Facts;
    q.cellAnchor = Units_GetCellAnchor;
    q.verticalExtent = Units_GetVerticalExtent;
    q.playersWithUnits = Units_GetPlayersWithUnits;
    q.areEnemies = Units_AreEnemies;
    q.ownersPresent = OwnersPresent;
    q.sightKey = SightKey;
    World_SetUnitQueries(&q);
}
