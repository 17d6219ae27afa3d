// Stand-in until construction and factory production are built: factories
// idle, build missions end at once and a worker's only work is a raise.
#include "units/construction.h"

#include "units/ai_hooks.h"
#include "units/combat_upkeep.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/raise.h"
#include "units/unit_table.h"

void Units_FactoryStep(Unit *, int, const UnitDef *) {}

void Units_BuildApproach(Unit *u, int slot, const UnitDef *, UnitApproach *out)
{
    Units_AiBuildSiteEvent(slot);
    u->missionKind = 0;
    u->buildTargetSlot = -1;
    Units_ResetRouteState(u);
    out->result = 0;
}

void Units_ArriveAtBuildSite(Unit *u, int slot, const UnitDef *)
{
    Units_AiBuildSiteEvent(slot);
    u->missionKind = 0;
    Units_ResetRouteState(u);
}

// Of the work step only its raise line: a raise next to its feature.
void Units_DoWork(Unit *u, int, const UnitDef *d)
{
    if (u && u->missionKind == MISSION_RAISE && u->featureTarget >= 0) Units_RaiseFromCorpse(u, d);
}
