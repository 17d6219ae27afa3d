// Stand-in until the weapon firing code and the area damage are built:
// one projectile straight at the target (no spray, lead, melee blows,
// beams or streams), area damage with falloff and kills but no reactions,
// a screen shake from an impact as a plain shake, and no flame streams.
#include "units/projectiles.h"
#include "units/screen_shake.h"
#include "units/weapon_firing.h"

#include "units/death.h"
#include "units/hits.h"
#include "units/hostility.h"
#include "units/kill_credit.h"
#include "units/unit_api.h"
#include "units/unit_api_standins.h"
#include "units/unit_table.h"
#include "units/weapon_rules.h"

namespace {

void Fire(Unit *u, int slot, const WeaponDef *w, int target, int tx, int tz)
{
    if (!u || !w) return;
    const float speed = w->weaponvelocity > 0 ? float(w->weaponvelocity) : 720.0f;
    ShotAccounting_Begin(slot);
    const int p = Projectiles_Spawn(u->x, u->z, tx, tz, speed, w->defaultDamage, w->areaofeffect, w->edgeeffectiveness,
                                    w, uint8_t(Projectiles_KindFromName(w)), int16_t(target), slot, u->owner, u->colour);
    if (p >= 0 && w->wandering) Projectiles_StartWander(p, w, u, tx, tz);
    ShotAccounting_Finish();
}

}  // namespace

void Units_FireWeaponAt(Unit *u, int slot, int, const WeaponDef *w, int target, int, int)
{
    const Unit *t = Units_GetRecord(target);
    if (!u || !t) return;
    Fire(u, slot, w, target, t->x, t->z);
}

void Units_FireWeaponAtGround(Unit *u, int slot, int, const WeaponDef *w, int)
{
    if (!u) return;
    Fire(u, slot, w, -1, u->goalX, u->goalZ);
}

void Projectiles_ApplyAreaDamage(Projectile *p, int)
{
    if (!p) return;
    const int r = p->area >> 1;
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; ++s) {
        Unit &u = units[s];
        if (u.state != UNIT_ALIVE) continue;
        if (!p->untargeted && !Units_AreEnemies(u.owner, p->owner)) continue;
        const int d = Units_DistanceToBody(&u, p->x, p->z, p->height);
        if (d >= r) continue;
        const int dmg = Units_AreaFalloff(Projectiles_DamageFor(p, &u), p->area, p->edge, d);
        if (dmg <= 0) continue;
        Units_ApplyDamage(&u, p->shooter, p->owner, dmg);
        if (u.hp <= 0) {
            Units_CreditKill(p->shooter, p->owner, s);
            Units_Kill(&u, s, 1);
        }
    }
}

void ScreenShake_AddAt(int, int, int magnitude, float seconds)
{
    ScreenShake_Add(magnitude, int32_t(seconds > 0.0f && seconds < 60.0f ? seconds * 60.0f : 0.0f));
}

void Projectiles_StepStream(Projectile *, int) {}
void Projectiles_EmitStreamParticles(Projectile *, int) {}
