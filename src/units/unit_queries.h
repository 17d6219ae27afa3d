// Small read-only questions about single units that the drawing, picking,
// shooting, economy and order code ask, the walk starter, and the world
// hooks.
#pragma once
#include <cstdint>

struct GameWorld;
struct Unit;
struct UnitDef;

// 1 when the unit is drawn cut at the water line.
int Units_IsWaterClipped(const Unit *unit);
// 1 when the pick point (dx, dz from the unit) hits the unit's turned mesh
// box, or its footprint without a mesh; *outArea is the box's area.
int Units_PickHitTest(const Unit *unit, const UnitDef *def, int32_t dx, int32_t dz, int64_t *outArea);
// 1 with the offset of a script piece in the posed model from the unit's
// position (height from its base); 0 for a piece outside the program or
// the mesh.
int Units_PieceOffset(const Unit *unit, int32_t piece, float *outDx, float *outDy, float *outDz);
// The unit's box in world units.
void Units_GetBoundingBox(const Unit *unit, int32_t outLow[3], int32_t outHigh[3]);
// 1 when the point lies strictly inside the def's hit quad turned by the
// unit's heading (a point on an edge is outside).
int Units_PointInHitQuad(const Unit *unit, int32_t x, int32_t z);
// The unit's vethrite income; a building bound to a sacred site earns only
// when it covers a whole site, times the site's yield.
float Units_FeatureIncome(GameWorld *world, const Unit *unit, const UnitDef *def);
// 1 when the unit may repair the target slot: another alive, finished,
// damaged unit on the ground that stands still and is no enemy.
int Units_CanRepairTarget(const Unit *unit, const UnitDef *def, int ownSlot, int targetSlot);
// Starts the walk script unless the def's script walks by itself, the unit
// is unfinished or its walk already runs.
void Units_StartWalk(Unit *unit);

// Hands the world the unit calls it needs (the feature fire's area damage,
// Units_DamageInRadius of units/unit_api.h, and the unit facts); run once
// at start-up.
void Units_RegisterWorldHooks();
// Hands the world the unit table's facts (part of the hooks).
void Units_RegisterWorldFacts();
