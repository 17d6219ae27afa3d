// Construction in the unit step: the factory production step, the approach
// of a build mission, the arrival at its site and the work of builders
// (build, repair, reclaim, raise).
#pragma once

struct Unit;
struct UnitDef;
struct UnitApproach;

void Units_FactoryStep(Unit *factory, int slot, const UnitDef *def);
// The approach of mission 3 (build).
void Units_BuildApproach(Unit *unit, int slot, const UnitDef *def, UnitApproach *out);
// The mover of a build mission arrived without a nanoframe yet.
void Units_ArriveAtBuildSite(Unit *unit, int slot, const UnitDef *def);
// The work of activity 3 by mission.
void Units_DoWork(Unit *unit, int slot, const UnitDef *def);
