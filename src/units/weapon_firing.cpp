/*
 * Carries one shot from trigger to outcome, at a unit slot or at the shooter's goal point. The two
 * public entry points open the shared shot accounting, run the matching firing routine and restore
 * the accounting, so a nested shot leaves the outer record intact. Melee against a unit resolves
 * at once, flying weapons hand their damage to a spawned projectile, and beams are traced to their
 * end or passed on as a stream. A beam at a unit that gets no projectile falls back on
 * Units_TraceShot.
 */
#include "units/weapon_firing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/mathx.h"
#include "units/aiming.h"
#include "units/area_damage.h"
#include "units/combat_upkeep.h"
#include "units/death.h"
#include "units/hits.h"
#include "units/hostility.h"
#include "units/kill_credit.h"
#include "units/movement.h"
#include "units/particles.h"
#include "units/projectiles.h"
#include "units/qsb_vm.h"
#include "units/shot_trace.h"
#include "units/streams.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_queries.h"
#include "units/unit_table.h"
#include "units/unit_utility.h"
#include "units/weapon_rules.h"
#include "units/weapon_scripts.h"
#include "world/stats.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

constexpr int16_t CLOAK_AFTER_SHOT = 1200;

// The shot context: saved around every shot so that shots may nest.
struct ShotContext {
    ShotAccounting saved;
};

// Copies the shared accounting into the caller's saved before resetting it, so each OpenShot needs
// a CloseShot with the same copy. The record is active only while the shooter is in attack run
// state 1 to 5; otherwise NoteLanded and CloseShot record nothing.
void OpenShot(int slot, ShotAccounting *saved)
{
    ShotAccounting *a = Projectiles_Accounting();
    *saved = *a;
    const Unit *u = Units_GetRecord(slot);
    a->active = u && u->attackRunState >= 1 && u->attackRunState <= 5 ? 1 : 0;
    a->impact = 0;
    a->shooter = int16_t(slot);
    a->otherDamage = 0;
    a->ownDamage = 0;
}

void CloseShot(const ShotAccounting &saved)
{
    ShotAccounting *a = Projectiles_Accounting();
    // Flag 2 needs an impact and an ownDamage of at least half otherDamage: 10 against 20 sets it,
    // 10 against 21 does not. An impact with both sums at zero also passes.
    if (a->active && a->impact && 2 * a->ownDamage >= a->otherDamage) {
        Unit *u = Units_GetRecord(a->shooter);
        if (u && u->state == UNIT_ALIVE && u->attackRunState >= 1 && u->attackRunState <= 5) u->attackRunFlags |= 2;
    }
    a->active = 0;
    *a = saved;
}

void NoteLanded(const Projectile *p)
{
    ShotAccounting *a = Projectiles_Accounting();
    if (a->active && p && p->shooter == a->shooter) a->impact = 1;
}

// Damage, alarm, then a reaction or the kill; killing the shooter's own
// target ends its attack.
void ApplyHit(Unit *u, int a, Unit *victim, int s, int damage)
{
    Units_ApplyDamage(victim, a, u->owner, damage);
    Units_PlayAlarm(victim, a);
    // hp is read after Units_ApplyDamage has run; a victim at exactly 0 counts as killed.
    if (victim->hp > 0) {
        Units_OnDamaged(victim, a);
        return;
    }
    Units_CreditKill(a, u->owner, s);
    Units_Kill(victim, s, 1);
    if (u->targetSlot == s) {
        u->targetSlot = -1;
        // Only mission kind 2 is dropped; a unit on another mission keeps it and loses just its
        // target and route state.
        if (u->missionKind == 2) u->missionKind = 0;
        Units_ResetRouteState(u);
    }
}

void StartShot(Unit *u, int slot, int w, const WeaponDef *weapon, int burst, int runScript)
{
    const UnitDef *d = Units_GetDef(u->defIndex);
    // Raises the cooldown to 1200 but never shortens a longer one: 300 becomes 1200, 1500 stays.
    if (d && (d->cloakcost > 0 || d->init_cloaked) && u->cloakCooldown < CLOAK_AFTER_SHOT)
        u->cloakCooldown = CLOAK_AFTER_SHOT;
    if (weapon->manapershot > 0 && burst == 0) Stats_CountShot(u->owner);
    if (runScript) Units_StartFireScript(u, w);
    (void)slot;
}

// Spray: the shot lands sideways off the line of fire by up to
// tan(half the spray angle) x distance.
void Spray(const Unit *u, const Unit *t, int burst, int w, const WeaponDef *weapon, int32_t *px, int32_t *pz)
{
    if (weapon->sprayangle <= 0) return;
    const float dx = float(t->x - u->x), dz = float(t->z - u->z);
    const float r = std::sqrt(dx * dx + dz * dz);
    if (!(r > 0.001f)) return;
    const uint32_t h = Units_SprayHash(u->handle, t->handle, uint32_t(burst), uint32_t(w));
    const float s = float(h & 0xFFFF) / 65535.0f * 2.0f - 1.0f;
    // 65536 angle units make a full turn. With sprayangle 8192 the half angle is 22.5 degrees, so
    // at distance 100 and s = 1 the offset is about 41, applied at right angles to the line of
    // fire.
    const float offset = Math_Tan(float(weapon->sprayangle) * (1.0f / 65536.0f) * 6.2831855f * 0.5f) * r * s;
    *px += int32_t(std::clamp(-dz / r * offset, -1e9f, 1e9f));
    *pz += int32_t(std::clamp(dx / r * offset, -1e9f, 1e9f));
}

// What a fresh shot starts with besides its flight: a wandering weapon's
// drift, and a remote weapon's rings or hail (which mark its emitter done).
void StartSpawnedShot(int ps, const WeaponDef *weapon, const Unit *u, int targetX, int targetZ)
{
    if (ps < 0) return;
    Projectiles_StartWander(ps, weapon, u, targetX, targetZ);
    Projectiles_SpawnRadiusArt(weapon, ps, targetX, targetZ, u->handle);
}

// A trace that met nothing ran its full length to the aim point, so it counts as reaching the
// target.
bool TargetHit(int r) { return r == SHOT_NOTHING || r == SHOT_TARGET_POINT; }

// Fires at unit slot c, and does nothing unless shooter and target are both alive. StartShot runs
// before the branches, so its cloak, count and script effects happen even when the shot then
// misses.
void FireWeapon(Unit *u, int a, int w, const WeaponDef *weapon, int c, int burst, int runScript)
{
    if (!weapon || u->state != UNIT_ALIVE) return;
    Unit *t = Units_AliveAt(c);
    if (!t) return;
    StartShot(u, a, w, weapon, burst, runScript);
    if (Units_WeaponIsMelee(weapon)) {
        const int damage = Weapon_DamageFor(weapon, Units_GetDef(t->defIndex));
        if (weapon->paralyzer) Units_ApplyParalysis(t, a, u->owner, damage);
        else ApplyHit(u, a, t, c, damage);
        return;
    }
    Projectiles_PlayFireSound(u, weapon);
    if (weapon->nimbus) Particles_SpawnNimbus(a, weapon);
    GameWorld *world = World_Get();
    const int kind = weapon->beamKind;
    int32_t px = t->x, pz = t->z;
    float speed;
    // Kinds other than 1 and 2 fly on their own: the target slot and damage travel with the
    // projectile, and the target is not hurt here.
    if (kind != 1 && kind != 2) {
        speed = weapon->weaponvelocity > 0 ? float(weapon->weaponvelocity) : 720.0f;
        Spray(u, t, burst, w, weapon, &px, &pz);
        if (!weapon->dontleadtargets && world) Units_LeadTarget(world, u, t, c, speed, &px, &pz);
        const int ps = Projectiles_Spawn(u->x, u->z, px, pz, speed, weapon->defaultDamage, weapon->areaofeffect,
                                         weapon->edgeeffectiveness, weapon, uint8_t(Projectiles_KindFromName(weapon)),
                                         int16_t(c), a, u->owner, u->colour);
        StartSpawnedShot(ps, weapon, u, px, pz);
        return;
    }
    // Kind 2 with a velocity travels as a stream. Without one it resolves instantly like kind 1,
    // and its spawn speed of 1 is set to 0 once the end is known.
    const bool stream = kind == 2 && weapon->weaponvelocity >= 1;
    speed = 1.0f;
    if (stream) {
        speed = float(weapon->weaponvelocity);
        if (!weapon->dontleadtargets && world) Units_LeadTarget(world, u, t, c, speed, &px, &pz);
    }
    const int ps = Projectiles_Spawn(u->x, u->z, px, pz, speed, weapon->defaultDamage, weapon->areaofeffect,
                                     weapon->edgeeffectiveness, weapon, uint8_t(Projectiles_KindFromName(weapon)),
                                     int16_t(c), a, u->owner, u->colour);
    StartSpawnedShot(ps, weapon, u, px, pz);
    Projectile *p = ps >= 0 ? Projectiles_Get(ps) : nullptr;
    // Without a projectile the shot still resolves: the trace finds what lies in the way, and the
    // damage goes straight to that one unit.
    if (!p) {
        int hitSlot = -1, ox = 0, oz = 0, ex = 0, ez = 0;
        float clearance = 0;
        const int r = Units_TraceShot(u, a, weapon, c, &hitSlot, &ox, &oz, &ex, &ez, &clearance);
        if (stream) {
            const double dx = ex - ox, dz = ez - oz;
            // The distance a stream covers in its emit time less two ticks: velocity 600 and 32
            // ticks give 600 * 30 / 60 = 300. The max keeps a very short emit time from giving a
            // negative reach.
            const double reach = double(weapon->weaponvelocity) * std::max(0, weapon->beamEmitTicks - 2) / 60.0;
            if (std::sqrt(dx * dx + dz * dz + double(clearance) * clearance) > reach) return;
        }
        Units_NoteBlockedShot(a, c, r, hitSlot, ox, oz, t->x, t->z, ex, ez);
        if (r != SHOT_UNIT && r != SHOT_TARGET_POINT) return;
        if (r == SHOT_TARGET_POINT) hitSlot = c;
        Unit *v = Units_AliveAt(hitSlot);
        // Another unit in the way is hurt only when it is an enemy; the chosen target is hurt
        // whatever its side.
        if (!v || (hitSlot != c && !Units_AreEnemies(u->owner, v->owner))) return;
        const int damage = Weapon_DamageFor(weapon, Units_GetDef(v->defIndex));
        if (weapon->paralyzer) Units_ApplyParalysis(v, a, u->owner, damage);
        else ApplyHit(u, a, v, hitSlot, damage);
        return;
    }
    p->firedByWeapon = 1;
    // The field holds 16 bits, so the tick count is capped: 40000 becomes 32767 instead of
    // wrapping negative.
    p->ticksLeft = int16_t(std::min(weapon->beamEmitTicks, 32767));
    p->beam = 1;
    // The colours must be in place before Beams_Add, which copies the whole projectile.
    std::copy(weapon->innerColour, weapon->innerColour + 3, p->innerColour);
    std::copy(weapon->middleColour, weapon->middleColour + 3, p->middleColour);
    std::copy(weapon->outerColour, weapon->outerColour + 3, p->outerColour);
    p->translucent = weapon->effectTranslucent;
    if (kind == 2) p->kind = PROJECTILE_KIND_FLAME_BEAM;
    if (stream) {
        Projectiles_StartStream(p, ps, weapon, c);
        return;
    }
    // These defaults stand when there is no world: with nothing traced, the shot counts as on
    // target.
    int r = SHOT_NOTHING, ex = t->x, ez = t->z, hitSlot = -1;
    float aimH = p->height, eh = p->height;
    if (world) {
        aimH = Units_GetSweetSpot(world, t->x, t->z, c);
        r = Shot_TracePath(p, p->x, p->z, p->height, t->x, t->z, aimH, c, 0, &ex, &ez, &eh, &hitSlot);
        Units_NoteBlockedShot(a, c, r, hitSlot, p->originX, p->originZ, t->x, t->z, ex, ez);
    }
    const bool onTarget = TargetHit(r) || (r == SHOT_UNIT && hitSlot == c);
    Projectiles_SetImpact(ps, ex, ez, eh);
    // On target the end snaps to the target's position and aim height; otherwise it stays where
    // the trace stopped. Projectiles_SetImpact got the traced point in both cases.
    p->x = p->endX = onTarget ? t->x : ex;
    p->z = p->endZ = onTarget ? t->z : ez;
    p->height = p->endHeight = onTarget ? aimH : eh;
    p->speed = 0;
    if (kind == 2) p->verticalSpeed = 0;
    if (kind == 1) Beams_Add(p, weapon);
    if (onTarget) {
        NoteLanded(p);
        // An area above 16 does its damage as an area hit, features included, and returns before
        // the direct hit below, so the two are not added up.
        if (p->area > 16) {
            Projectiles_ApplyAreaDamage(p, ps);
            Projectiles_DamageFeaturesAt(p, c);
            return;
        }
        const int damage = Projectiles_DamageFor(p, t);
        if (p->hitFlags & PROJECTILE_HIT_PARALYZER) Units_ApplyParalysis(t, a, u->owner, damage);
        else ApplyHit(u, a, t, c, damage);
    } else if (r == SHOT_UNIT) {
        Projectiles_HitUnit(p, ps, hitSlot);
    } else if (r != SHOT_OUTSIDE) {
        Projectiles_HitTerrain(p, ps);
    }
}

// Fires at the goal point with no target slot, so there is no melee branch, spray or lead, and -1
// is passed where a slot would go.
void FireWeaponGround(Unit *u, int a, int w, const WeaponDef *weapon, int runScript)
{
    if (!u || !weapon) return;
    StartShot(u, a, w, weapon, 0, runScript);  // counts a mana-costing shot once
    Projectiles_PlayFireSound(u, weapon);
    if (weapon->nimbus) Particles_SpawnNimbus(a, weapon);
    const int kind = weapon->beamKind;
    float speed = kind == 1 ? 1.0f : weapon->weaponvelocity > 0 ? float(weapon->weaponvelocity) : 720.0f;
    if (kind == 2 && weapon->weaponvelocity < 1) speed = 1.0f;
    const int ps = Projectiles_Spawn(u->x, u->z, u->goalX, u->goalZ, speed, weapon->defaultDamage,
                                     weapon->areaofeffect, weapon->edgeeffectiveness, weapon,
                                     uint8_t(Projectiles_KindFromName(weapon)), -1, a, u->owner, u->colour);
    StartSpawnedShot(ps, weapon, u, u->goalX, u->goalZ);
    Projectile *p = ps >= 0 ? Projectiles_Get(ps) : nullptr;
    if (!p || (kind != 1 && kind != 2)) return;
    p->firedByWeapon = 1;
    p->ticksLeft = int16_t(std::min(weapon->beamEmitTicks, 32767));
    p->beam = 1;
    if (kind == 2) p->kind = PROJECTILE_KIND_FLAME_BEAM;
    if (kind == 2 && weapon->weaponvelocity >= 1) {
        Projectiles_StartStream(p, ps, weapon, -1);
        return;
    }
    GameWorld *world = World_Get();
    int r = SHOT_NOTHING, ex = u->goalX, ez = u->goalZ, hitSlot = -1;
    float eh = p->height;
    if (world) {
        // Over water the beam aims at the surface: ground at 20 under a sea level of 35 gives 35.
        const float aimH = float(std::max(Terrain_GetHeight(world, u->goalX, u->goalZ), world->seaLevel));
        eh = aimH;
        r = Shot_TracePath(p, p->x, p->z, p->height, u->goalX, u->goalZ, aimH, -1, 0, &ex, &ez, &eh, &hitSlot);
    }
    Projectiles_SetImpact(ps, ex, ez, eh);
    p->x = p->endX = ex;
    p->z = p->endZ = ez;
    p->height = p->endHeight = eh;
    p->speed = 0;
    if (kind == 2) p->verticalSpeed = 0;
    if (kind == 1) Beams_Add(p, weapon);
    if (r == SHOT_OUTSIDE) return;
    if (r == SHOT_UNIT) Projectiles_HitUnit(p, ps, hitSlot);
    else Projectiles_HitTerrain(p, ps);  // an untargeted beam ends at the ground
}

}  // namespace

// Mixes the four values with wrapping unsigned arithmetic, so equal inputs give equal spray. The
// final shift folds the high half into the low 16 bits, the only ones Spray reads.
uint32_t Units_SprayHash(uint32_t a, uint32_t e, uint32_t d, uint32_t w)
{
    const uint32_t h1 = a * 1664525u + 0x3C6EF35Fu;
    const uint32_t h2 = ((h1 >> 2) + a * 0x6598340u + e + 0xB9F45179u) ^ h1;
    uint32_t h3 = ((h2 >> 7) + d + (h2 << 13) + w * 17u + 0x85EBCA6Bu) ^ h2;
    h3 ^= h3 >> 16;
    h3 *= 0x7FEB352Du;
    h3 ^= h3 >> 15;
    h3 *= 0x846CA68Bu;
    return h3 ^ (h3 >> 16);
}

// FireWeapon returns from many places, so the accounting is opened and closed here, around the
// call. saved lives on the stack, one copy for each nested shot.
void Units_FireWeaponAt(Unit *u, int slot, int w, const WeaponDef *weapon, int target, int burst, int runScript)
{
    if (!u) return;
    ShotAccounting saved;
    OpenShot(slot, &saved);
    FireWeapon(u, slot, w, weapon, target, burst, runScript);
    CloseShot(saved);
}

void Units_FireWeaponAtGround(Unit *u, int slot, int w, const WeaponDef *weapon, int runScript)
{
    if (!u) return;
    ShotAccounting saved;
    OpenShot(slot, &saved);
    FireWeaponGround(u, slot, w, weapon, runScript);
    CloseShot(saved);
}

// Finds where a shot would end without applying damage. The output pointers are written
// unconditionally and must not be null. ox and oz take the muzzle, tx and tz the end, and
// clearance the signed height from muzzle to end.
int Units_TraceShot(Unit *u, int slot, const WeaponDef *weapon, int target, int *outTarget, int *ox, int *oz, int *tx,
                    int *tz, float *clearance)
{
    (void)slot;
    const Unit *t = Units_GetRecord(target);
    *outTarget = target;
    *clearance = 0;
    *ox = u->x;
    *oz = u->z;
    *tx = t ? t->x : u->x;
    *tz = t ? t->z : u->z;
    GameWorld *world = World_Get();
    if (!world || !weapon || weapon->remoteOrWandering) return SHOT_UNIT;
    // A local record carries the weapon's flight rules into Shot_TracePath. It takes no projectile
    // slot, so the trace still works when a spawn has failed.
    Projectile rec{};
    rec.flightFlags = uint8_t(0x80 | (weapon->unitsonly ? 1 : 0) | (weapon->groundbounce ? 2 : 0) |
                              ((weapon->waterweapon & 1) ? 4 : 0));
    rec.owner = u->owner;
    rec.shooter = int16_t(slot);
    rec.target = int16_t(target);
    rec.special = weapon->specialEffect;
    const UnitDef *d = Units_GetDef(u->defIndex);
    // Finds the weapon's slot from its address within the def's array: &weapons[2] gives 2. A
    // weapon stored elsewhere uses slot 0.
    const int index = d && weapon >= d->weapons && weapon < d->weapons + UNITDEF_WEAPON_SLOTS ? int(weapon - d->weapons)
                                                                                              : 0;
    int32_t piece = -1;
    float dx = 0, dy = 12, dz = 0;
    if (!Units_QueryWeapon(u, index, &piece) || !Units_PieceOffset(u, piece, &dx, &dy, &dz)) {
        // Without a usable piece the shot starts 12 above the unit; the reset discards whatever a
        // failed lookup wrote.
        dx = dz = 0;
        dy = 12;
    }
    *ox = int(std::floor(float(u->x) + dx));
    *oz = int(std::floor(float(u->z) + dz));
    const float oh = Units_SurfaceHeight(world, u) + dy;
    const float aimH = Units_GetSweetSpot(world, *tx, *tz, target);
    int ex = *tx, ez = *tz, hit = -1;
    float eh = aimH;
    const int r = Shot_TracePath(&rec, *ox, *oz, oh, *tx, *tz, aimH, target, 0, &ex, &ez, &eh, &hit);
    *tx = ex;
    *tz = ez;
    *clearance = eh - oh;
    // A clear path falls through and is reported as SHOT_UNIT on the target, so callers never
    // receive SHOT_NOTHING.
    if (r != SHOT_NOTHING) {
        if (r == SHOT_UNIT) *outTarget = hit;
        return r;
    }
    *outTarget = target;
    return SHOT_UNIT;
}

void Beams_Add(const Projectile *p, const WeaponDef *weapon)
{
    BeamList *list = Projectiles_Beams();
    // A full list drops the new beam silently; the firing code settles damage without consulting
    // the list.
    if (!p || list->count >= BEAM_MAX) return;
    BeamEntry &e = list->entries[list->count++];
    e.shot = *p;
    e.age = 0;
    e.lifetime = weapon ? weapon->beamLifeTicks : 14;
}
