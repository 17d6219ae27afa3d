// Effects that hang on units: points on a unit's pieces, particles that
// follow a piece or belong to a unit, the volume a unit's sparkles fill and
// the sparkles of a unit being raised.
#pragma once
#include <cstdint>

struct BakedMesh;
struct PieceTransform;
struct Unit;
struct UnitDef;
struct GameWorld;

// A point in a piece's local model units (65536 to a world unit) placed in
// the world: out = {x, height, z}. 0, or -1 for a NULL argument.
int Units_PiecePointToWorld(const Unit *unit, const PieceTransform *transform, const float point[3], float out[3]);

// The volume a def's sparkles fill: the horizontal radius of its upright
// model (footprint without one), the number of sparkles (a quarter of the
// radius for mobile units) and the height. Models are measured once; the
// measures are forgotten with the defs.
void Units_EffectVolume(const UnitDef *def, int *outRadius, int *outCount, int *outHeight);
void Units_ForgetEffectVolumes();

// The sparkles of a raise, every other tick of it: one falling on the
// raiser while fewer than its volume's count of looping particles belong to
// the counting slot, and one rising from the feature when its definition
// can be raised (resurrectable or animatable).
void Units_SpawnRaiseEffect(const Unit *unit, int countingSlot, const UnitDef *def, GameWorld *world,
                            int featureIndex);

// Run by the engines tick after the script threads: particles owned by a
// unit (piece, smoke or spark owner) end when their unit is gone; piece
// followers move to their piece.
void Particles_UpdateAttached();
