// Stand-in until the unit queries are built: area damage is only recorded.
#include "units/unit_queries.h"

#include <vector>

#include "world/features.h"

static std::vector<UnitAreaDamageRecord> g_AreaDamage;

void Units_DamageInRadius(int x, int z, int radius, int damage)
{
    // A long battle must not grow the record without bound.
    if (g_AreaDamage.size() >= 65536) g_AreaDamage.erase(g_AreaDamage.begin(), g_AreaDamage.begin() + 32768);
    g_AreaDamage.push_back({x, z, radius, damage});
}

void Units_RegisterWorldHooks()
{
    Features_SetUnitDamageHook(Units_DamageInRadius);
    Units_RegisterWorldFacts();
}

int UnitsStandIn_AreaDamageCount() { return (int)g_AreaDamage.size(); }
const UnitAreaDamageRecord *UnitsStandIn_AreaDamage() { return g_AreaDamage.data(); }
void UnitsStandIn_ClearAreaDamage() { g_AreaDamage.clear(); }
