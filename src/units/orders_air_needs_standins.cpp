// Stand-in until death weapons and corpses are built: the corpse a dying
// unit leaves when its whiteout or its "Killed" script ends, through the
// corpse stand-in of the unit tick. Goes with the other corpse stand-ins.
#include "units/tick_standins.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"

namespace {

// The def's corpse feature for the unit's corpse level: the def's corpse,
// then one step along the dead chain per level above 1; -1 as soon as a
// stage is missing.
int CorpseFeature(const Unit &u, const UnitDef *d)
{
    if (!d || u.corpseLevel == 0 || !d->corpse[0]) return -1;
    int f = Features_FindDef(d->corpse);
    for (int level = u.corpseLevel; level > 1 && f >= 0; --level) {
        const FeatureDef *fd = Features_GetDef(f);
        if (!fd || !fd->deadFeature[0]) return -1;
        f = Features_FindDef(fd->deadFeature);
    }
    return f;
}

}  // namespace

void Corpses_LeaveForDeath(Unit *u)
{
    if (!u) return;
    const UnitDef *d = Units_GetDef(u->defIndex);
    Corpses_Leave(u, d, CorpseFeature(*u, d));
}
