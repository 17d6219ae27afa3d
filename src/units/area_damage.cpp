// Area damage of an impact: every unit whose body lies within half the
// area of effect takes damage falling off toward the edge (or the status
// effect with the same falloff), in slot order with integer distances;
// survivors remember the attacker and may answer it.
#include "units/area_damage.h"

#include <algorithm>
#include <cmath>

#include "units/ai_hooks.h"
#include "units/combat.h"
#include "units/combat_upkeep.h"
#include "units/death.h"
#include "units/hits.h"
#include "units/hostility.h"
#include "units/kill_credit.h"
#include "units/movement.h"
#include "units/projectiles.h"
#include "units/screen_shake.h"
#include "units/targeting.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_queries.h"
#include "units/unit_table.h"
#include "units/weapon_rules.h"
#include "world/features.h"
#include "world/world.h"

namespace {

// Status strength in percent at distance d of radius r.
int StatusPercent(int d, int r, float edge)
{
    if (d == 0) return 100;
    const float f = float(d) / float(r) - 1.0f;
    const float e = std::clamp(edge, 0.0f, 1.0f);
    // Falls with the square of the distance toward the edge share: d 50, r 100 and edge 0.5 give
    // 0.5 x 0.25 + 0.5 = 0.625, cut to 62 percent.
    const int p = int(((1.0f - e) * f * f + e) * 100.0f);
    return p > 0 ? p : 0;
}

// The secondary weapons of a hit unit turn to the attacker unless their
// own target is still good.
void TurnSecondaryWeapons(Unit &v, const UnitDef *vd, const Unit *s)
{
    if (!vd || vd->weaponCount < 2 || (vd->capabilities & UNITCAP_WEAPONSWITCH) || v.standingOrder == 0) return;
    // The current weapon is skipped in the loop because it follows the unit's main target, which
    // React decides on.
    const int cur = Units_CurrentWeaponSlot(&v, vd);
    const int n = std::min(vd->weaponCount, UNIT_WEAPONS);
    for (int w = 0; w < n; ++w) {
        if (w == cur || !Units_WeaponCanAttack(&v, vd, w, s) || !Units_WeaponSlotInRange(&v, vd, w, s)) continue;
        const Unit *old = v.weaponTargetHandles[w] ? Units_AliveAt(Units_FindByHandle(v.weaponTargetHandles[w]))
                                                   : nullptr;
        // A living target that the weapon can still attack and reach is kept, so hits from several
        // sides do not make it swing about.
        if (old && Units_WeaponCanAttack(&v, vd, w, old) && Units_WeaponSlotInRange(&v, vd, w, old)) continue;
        v.weaponTargetHandles[w] = s->handle;
    }
}

// Records the attacker first, whatever the unit may do, and then decides by mission kind whether
// it answers. The caller has already checked that s is alive and an enemy.
void React(Unit &v, int vs, int shooter, const Unit *s)
{
    v.lastAttackerHandle = s->handle;
    v.lastAttackedTick = uint32_t(Units_GetTick());
    // Being hit by a target it had given up lifts the ban, so the unit may engage it again.
    if (v.gaveUpHandle == s->handle) {
        v.gaveUpHandle = 0;
        v.gaveUpUntil = 0;
    }
    Units_AiUnitDamaged(vs, shooter);
    // The state is read again because the hook just called may run outside code.
    if (v.state != UNIT_ALIVE) return;
    UnitMissionSeat seat;
    if (Units_IsUncontrolledSeat(v.owner, s->owner) && Units_GetMissionSeat(v.owner, &seat) && seat.computer) return;
    const UnitDef *vd = Units_GetDef(v.defIndex);
    TurnSecondaryWeapons(v, vd, s);
    if (s->airborne && !v.airborne) Units_CallAirDefence(&v, shooter);
    if (v.missionKind == 1) {
        Units_ConsiderAttacker(&v, shooter);
    } else if (v.targetSlot < 0 && (v.missionKind == 0 || v.missionKind == 4)) {
        if (!vd || !Units_MayAutoEngage(&v, s) || !Units_LeashAllows(&v, vd, s)) return;
        // The leash is anchored where the unit stands when it first answers. A leash already in
        // state 1 is left alone, or each new hit would move the anchor and let the unit be drawn
        // ever farther away.
        if (vd->maxvelocity > 0 && !vd->canfly && v.leashState != 1 &&
            (v.missionKind == 4 || (!vd->roams && v.standingOrder == 2))) {
            v.leashX = v.x;
            v.leashZ = v.z;
            v.leashState = 1;
            v.leashLength = uint16_t(vd->maneuverleashlength);
        }
        v.targetSlot = int16_t(shooter);
        v.attackOrigin = 0;
        // Kind 4 survives the engagement; kind 0 becomes 2, which Units_NoteBlockedShot turns back
        // to 0 when the target is given up.
        if (v.missionKind != 4) v.missionKind = 2;
        Units_ResetRouteState(&v);
    } else if (v.targetSlot >= 0 && (v.missionKind == 2 || v.missionKind == 4)) {
        const Unit *t = Units_GetRecord(v.targetSlot);
        // Only a unit already fighting an enemy weighs the attacker against its target; one whose
        // target is no enemy is not distracted.
        if (t && Units_AreEnemies(v.owner, t->owner)) Units_ConsiderAttacker(&v, shooter);
    }
}

}  // namespace

// Measures to the nearest point of the bounding box, so a point inside it has distance 0. A
// missing unit also gives 0.
int Units_DistanceToBody(const Unit *unit, int x, int z, float height)
{
    if (!unit) return 0;
    int32_t lo[3] = {}, hi[3] = {};
    Units_GetBoundingBox(unit, lo, hi);
    const int64_t p[3] = {x, int64_t(std::floor(height)), z};
    uint64_t sum = 0;
    for (int a = 0; a < 3; a++) {
        // Each axis adds only its overshoot: x 26 against a box from 10 to 20 gives 6, and with 8
        // on z the distance is 10.
        const int64_t d = p[a] < lo[a] ? lo[a] - p[a] : p[a] > hi[a] ? p[a] - hi[a] : 0;
        sum += uint64_t(d * d);
    }
    return int(Units_ISqrt(sum));
}

void Projectiles_ApplyAreaDamage(Projectile *p, int)
{
    if (!p) return;
    // The area is a diameter: 64 reaches units closer than 32, and an area of 0 or 1 reaches none.
    const int r = p->area >> 1;
    if (r <= 0) return;
    int32_t count = 0;
    Units_GetTable(&count);
    const int n = count;
    for (int s = 0; s < n; ++s) {
        Unit *vp = Units_GetRecord(s);
        // The state is tested as each slot comes up, so a unit that died earlier in this same loop
        // is passed over. The shooter is spared by its own blast.
        if (!vp || vp->state != UNIT_ALIVE || s == p->shooter) continue;
        Unit &v = *vp;
        // A projectile fired at a target harms enemies only; an untargeted one harms friends as
        // well.
        if (!p->untargeted && !Units_AreEnemies(v.owner, p->owner)) continue;
        const int d = Units_DistanceToBody(&v, p->x, p->z, p->height);
        if (d >= r) continue;
        // A special effect replaces the damage altogether, so neither alarm nor reaction follows
        // here.
        if (p->special != 0) {
            Projectiles_ApplySpecial(p, -1, s, StatusPercent(d, r, p->edge));
            continue;
        }
        const int amount = Units_AreaFalloff(Projectiles_DamageFor(p, &v), p->area, p->edge, d);
        if (amount <= 0) continue;
        if (p->hitFlags & PROJECTILE_HIT_PARALYZER) {
            Units_ApplyParalysis(&v, p->shooter, p->owner, amount);
            continue;
        }
        Units_ApplyDamage(&v, p->shooter, p->owner, amount);
        Units_PlayAlarm(&v, p->shooter);
        if (v.hp < 1) {
            // The kill is credited before Units_Kill, while the slot still holds the victim as it
            // was.
            Units_CreditKill(p->shooter, p->owner, s);
            Units_Kill(&v, s, 1);
            continue;
        }
        // The shooter may have died while the shot was in flight; then there is nobody to answer.
        const Unit *shooter = Units_AliveAt(p->shooter);
        if (shooter && Units_AreEnemies(v.owner, shooter->owner)) React(v, s, p->shooter, shooter);
    }
}

void Projectiles_DamageFeaturesAt(const Projectile *p, int hitSlot)
{
    // A direct hit leaves the features to wide impacts only.
    if (!p || (hitSlot >= 0 && p->area <= 16)) return;
    Projectiles_DamageFeatures(p);
}

void ScreenShake_AddAt(int x, int z, int magnitude, float seconds)
{
    if (magnitude < 1 || !(seconds > 0)) return;
    if (GameWorld *world = World_Get()) {
        const bool inside = x >= world->cameraX && x < world->cameraX + world->viewWidth && z >= world->cameraZ &&
                            z < world->cameraZ + world->viewHeight;
        // Shaking outside the view is halved, so magnitude 5 becomes 2 and 1 becomes 0.
        if (!inside) magnitude >>= 1;
    }
    // Converts seconds to ticks, 0.5 to 30; the cap of 600 seconds keeps the product at 36000 or
    // less, well inside the integer range.
    ScreenShake_Add(magnitude, int32_t(std::min(seconds, 600.0f) * 60.0f));
}
