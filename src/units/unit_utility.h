// Small operations of the unit module that other modules call: effect
// animation names as saves see them, the attack predicate of the order
// input, the melee test of the computer player, the reach test of auras,
// the projected size of a baked mesh and the sort order of buildable lists.
#pragma once
#include <cstdint>

struct BakedMesh;
struct GameWorld;
struct PieceTransform;
struct Unit;
struct UnitAura;

// Both slots live and different, the attacker armed, its current weapon
// may target and damage the target, and an immobile attacker reaches it.
int Units_CanAttackUnit(int attacker, int target);
// The def's weapon in that slot is a melee weapon.
int Units_DefWeaponIsMelee(int def, int weaponSlot);
// 1 and the squared distance when the aura of a reaches b: b alive or
// carried, within the radius (between collision capsules when both have
// one), and hostile exactly when the aura affects enemies.
int Units_AuraReaches(const Unit *a, const UnitAura *aura, const Unit *b, int64_t *outDistSq);

struct Projectile;
struct WeaponDef;
// Traces the line of fire of the unit's weapon at the target slot: the
// trace result (2 a unit, its slot in *outTarget), the origin at the
// weapon's piece, the end point and the clearance above the origin. 2 and
// the target itself without a world, without a weapon or for remote shots.
int Units_TraceShot(Unit *unit, int slot, const WeaponDef *weapon, int target, int *outTarget, int *outOriginX,
                    int *outOriginZ, int *outTargetX, int *outTargetZ, float *outClearance);
// Keeps a copy of an instant-hit beam for drawing; the 129th is dropped.
void Beams_Add(const Projectile *p, const WeaponDef *weapon);

struct MeshExtent {
    int32_t centreU, centreV, halfWidth, halfHeight;
};
// The screen rectangle of the visible pieces of a mesh turned by angle and
// squeezed vertically by scale; all 0 when no vertex is visible.
void Mesh_ProjectedExtent(const BakedMesh *mesh, const PieceTransform *transforms, float angle, float scale,
                          MeshExtent *out);
