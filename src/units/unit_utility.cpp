/*
 * Answers questions about units by reading their records and definitions, and measures the screen
 * size of a posed mesh. The attack test starts from two slots and looks the records up in the unit
 * table, while the aura test is handed the records themselves. The functions keep no state between
 * calls and do not call one another, apart from the capsule bound the aura test uses.
 */
#include "units/unit_utility.h"

#include <algorithm>
#include <cmath>

#include "core/mathx.h"
#include "units/capsules.h"
#include "units/combat.h"
#include "units/combat_upkeep.h"
#include "units/fx_anim.h"
#include "units/hostility.h"
#include "units/mesh.h"
#include "units/targeting.h"
#include "units/unit_defs.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "units/weapon_rules.h"
#include "world/world.h"

int Units_CanAttackUnit(int attacker, int target)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    if (attacker < 0 || attacker >= count || target < 0 || target >= count || attacker == target) return 0;
    const Unit &a = units[attacker], &t = units[target];
    if (a.state != UNIT_ALIVE || t.state != UNIT_ALIVE) return 0;
    const UnitDef *d = Units_GetDef(a.defIndex);
    const WeaponDef *w = Units_CurrentWeapon(&a, d);
    if (!w || !Weapon_CanAffect(w, &t)) return 0;
    // A weapon allowed to target the unit can still do it no damage, and that counts as unable to
    // attack.
    if (Weapon_DamageFor(w, Units_GetDef(t.defIndex)) <= 0) return 0;
    // A mobile attacker can close the distance, so range decides only when maxvelocity is not
    // above 0.
    if (!(d->maxvelocity > 0) && !Units_WeaponInRange(&a, w, &t)) return 0;
    return 1;
}

int Units_DefWeaponIsMelee(int def, int weaponSlot)
{
    const UnitDef *d = Units_GetDef(def);
    // The bound is weaponCount, not the array size, because the entries behind the regular weapons
    // hold death weapons.
    if (!d || weaponSlot < 0 || weaponSlot >= d->weaponCount) return 0;
    return Units_WeaponIsMelee(&d->weapons[weaponSlot]);
}

namespace {

// Bounds how far a capsule reaches from the unit's position: back 10, front 20 and half width 8
// give 5 + max(8, 15) = 20.
float CapsuleReach(const UnitDef *c)
{
    const float b = c->collisionBack, f = c->collisionFront, h = c->collisionHalfWidth;
    return std::fabs(b - f) / 2 + std::max(h, (b + f) / 2);
}

}  // namespace

int Units_AuraReaches(const Unit *a, const UnitAura *aura, const Unit *b, int64_t *outDistSq)
{
    if (!a || !aura || !b || a == b || (b->state != UNIT_ALIVE && b->state != UNIT_CARRIED)) return 0;
    // Widened before subtracting, so that neither the difference nor its square overflows 32 bits.
    const int64_t dx = int64_t(a->x) - b->x, dz = int64_t(a->z) - b->z;
    int64_t d2 = dx * dx + dz * dz;
    if (a->state == UNIT_ALIVE && b->state == UNIT_ALIVE) {
        const UnitDef *ca = Units_GetCollisionDef(a->defIndex), *cb = Units_GetCollisionDef(b->defIndex);
        if (ca && cb) {
            const float reach = CapsuleReach(ca) + float(aura->Radius) + CapsuleReach(cb);
            // Capsules are built only when the bounds could touch the aura. A carried unit keeps
            // its centre distance.
            if (float(d2) < reach * reach) {
                Capsule pa, pb;
                Units_CapsuleAt(ca, float(a->x), float(a->z), a->heading, &pa);
                Units_CapsuleAt(cb, float(b->x), float(b->z), b->heading, &pb);
                // With Radius 100 and centres 110 apart, 12100 exceeds 10000, but a capsule gap of
                // 90 lowers it to 8100 and the aura reaches.
                d2 = std::min(d2, int64_t(Capsule_DistSq(&pa, &pb)));
            }
        }
    }
    const int64_t r = aura->Radius;
    const bool enemies = Units_AreEnemies(a->owner, b->owner) != 0;
    if (d2 > r * r || enemies != (aura->AffectsEnemy != 0)) return 0;
    if (outDistSq) *outDistSq = d2;
    return 1;
}

void Mesh_ProjectedExtent(const BakedMesh *mesh, const PieceTransform *tf, float angle, float scale, MeshExtent *out)
{
    *out = MeshExtent{0, 0, 0, 0};
    if (!mesh || !tf) return;
    const float c = Math_Cos(angle), s = Math_Sin(angle);
    bool any = false;
    float minU = 0, maxU = 0, minV = 0, maxV = 0;
    for (int32_t i = 0; i < mesh->vertexCount; ++i) {
        const int piece = mesh->vertexPieces ? mesh->vertexPieces[i] : 0;
        if (piece < mesh->pieceCount && tf[piece].hidden) continue;
        // A piece number beyond pieceCount falls back to the first transform, and its hidden flag
        // is then not consulted.
        const PieceTransform &m = tf[piece < mesh->pieceCount ? piece : 0];
        const float *p = &mesh->positions[3 * i];
        const float X = m.rotation[0] * p[0] + m.rotation[1] * p[1] + m.rotation[2] * p[2] + m.translation[0];
        const float Y = m.rotation[3] * p[0] + m.rotation[4] * p[1] + m.rotation[5] * p[2] + m.translation[1];
        const float Z = m.rotation[6] * p[0] + m.rotation[7] * p[1] + m.rotation[8] * p[2] + m.translation[2];
        const float u = -(Z * s + X * c) / 65536.0f;
        const float v = -(X * s - Z * c) / 65536.0f - Y / 65536.0f * scale;
        if (!any) {
            minU = maxU = u;
            minV = maxV = v;
            any = true;
        } else {
            minU = std::min(minU, u);
            maxU = std::max(maxU, u);
            minV = std::min(minV, v);
            maxV = std::max(maxV, v);
        }
    }
    // Halves are cut toward zero: an extent from 3 to 8 gives centre 5 and half size 2.
    if (!any) return;
    *out = MeshExtent{int32_t((minU + maxU) / 2), int32_t((minV + maxV) / 2), int32_t((maxU - minU) / 2),
                      int32_t((maxV - minV) / 2)};
}
