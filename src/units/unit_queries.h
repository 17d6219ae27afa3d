// Unit queries and setters that other subsystems use.
// Stand-in until the unit queries are built: the area damage that burning
// features deal, recorded for tests, and its registration with the features.
#pragma once

// Fire damage of burning features to the units within radius of the point.
void Units_DamageInRadius(int x, int z, int radius, int damage);
// Hands the world the unit calls it needs (the feature fire's area damage,
// the unit facts); run once at start-up.
void Units_RegisterWorldHooks();
// Hands the world the unit table's facts (part of the hooks).
void Units_RegisterWorldFacts();

// Stand-in record of Units_DamageInRadius calls.
struct UnitAreaDamageRecord {
    int x, z, radius, damage;
};
int UnitsStandIn_AreaDamageCount();
const UnitAreaDamageRecord *UnitsStandIn_AreaDamage();
void UnitsStandIn_ClearAreaDamage();
