// The projectile pass of a tick: flight, homing, gravity, what each shot
// meets, and the impacts with their damage and special effects.
#include "units/projectiles.h"

#include <cmath>
#include <cstring>

#include "core/mathx.h"
#include "core/rng.h"
#include "core/text.h"
#include "media/soundclass.h"
#include "units/aiming.h"
#include "units/death.h"
#include "units/hits.h"
#include "units/hostility.h"
#include "units/kill_credit.h"
#include "units/ownership.h"
#include "units/particles.h"
#include "units/screen_shake.h"
#include "units/shot_trace.h"
#include "units/unit_api.h"
#include "units/construction.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/occupancy.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Steps each projectile in use once a tick and turns what it meets into sounds, explosions, damage
// or a change of owner. Projectiles_Tick walks the slots and StepOne steers, moves and tests one
// shot: traced shots go through Projectiles_StepTraced, the others check their target or the
// ground themselves. An impact runs its effects first and then area damage, a special or a direct
// hit, chosen by the shot's area and special fields. Around each step ShotAccounting_Begin and
// ShotAccounting_Finish open and close one shared record, which the impact code marks. StepOne
// answers 1 to have its slot freed.
Unit *AliveUnit(int slot)
{
    Unit *u = Units_GetRecord(slot);
    return u && u->state == UNIT_ALIVE ? u : nullptr;
}

bool OverWater(GameWorld *world, int x, int z)
{
    return world && world->seaLevel > 0 && Terrain_GetHeight(world, x, z) < world->seaLevel;
}

// A value that is not finite counts as 0, since converting it to an integer would be undefined.
int64_t Floor64(float v) { return std::isfinite(v) ? int64_t(std::floor(double(v))) : 0; }

int64_t DistSq(int64_t ax, int64_t az, int64_t bx, int64_t bz) { return (ax - bx) * (ax - bx) + (az - bz) * (az - bz); }

bool AllSpinsZero(const Projectile &p) { return p.spinPitch == 0.0f && p.spinHeading == 0.0f && p.spinRoll == 0.0f; }

// The aim height of a unit by the SweetSpot rule.
float AimHeight(GameWorld *world, int slot)
{
    const Unit *t = Units_GetRecord(slot);
    return t ? Units_GetSweetSpot(world, t->x, t->z, slot) : 0.0f;
}

void AreaAndFeatures(Projectile *p, int slot)
{
    Projectiles_ApplyAreaDamage(p, slot);
    Projectiles_DamageFeatures(p);
}

// One slot of the pass: 1 when the slot is to be freed.
int StepOne(Projectile &p, int slot, GameWorld *world)
{
    // A wandering shot moves on even ticks only and skips the rest, so its ticksLeft does not run
    // down here.
    if (p.wanderState != WANDER_NONE) {
        if ((Units_GetTick() & 1) == 0) Projectiles_StepWander(&p, slot);
        return 0;
    }
    const bool movingFlame =
        p.beam && p.kind == PROJECTILE_KIND_FLAME_BEAM && (p.speed > 0.0f || p.verticalSpeed != 0.0f);
    --p.ticksLeft;
    // Running out of time frees the slot with no impact; a flame beam still moving is exempt and
    // goes on past 0.
    if (p.ticksLeft <= 0 && !movingFlame) return 1;
    const bool orphaned = p.special == PROJECTILE_SPECIAL_MIND_CONTROL && !Projectiles_ShooterPresent(&p);
    if (p.beam) {
        if (movingFlame && p.firedByWeapon) Projectiles_StepStream(&p, slot);
        // inUse is asked again in case the stream step released the shot.
        if (p.inUse && p.ticksLeft > 0 && p.kind == PROJECTILE_KIND_FLAME_BEAM) Projectiles_EmitStreamParticles(&p, slot);
        return p.inUse ? 0 : 1;
    }
    if (p.age < INT16_MAX) ++p.age;
    const int oldX = p.x, oldZ = p.z;
    const float oldH = p.height;

    // Homing.
    if (p.turnRate != 0) {
        if (const Unit *t = AliveUnit(p.target)) {
            const float tx = float(double(t->x) - (double(p.x) + p.fracX));
            const float tz = float(double(t->z) - (double(p.z) + p.fracZ));
            const float D = std::sqrt(tx * tx + tz * tz);
            // Closer than 1 unit the bearing means little and the division by D below would blow
            // up.
            if (D >= 1.0f) {
                // Headings start at -z and turn toward +x, matching the sine and negated cosine
                // written back below.
                const float current = Math_Atan2(p.dirX, -p.dirZ), wanted = Math_Atan2(tx, -tz);
                // Turns the short way round: from 170 to -170 degrees the raw -340 becomes 20.
                // Eight rounds at most keep a bad angle from looping on.
                float delta = wanted - current;
                for (int i = 0; i < 8 && delta > 3.14159265f; ++i) delta -= 6.2831853f;
                for (int i = 0; i < 8 && delta < -3.14159265f; ++i) delta += 6.2831853f;
                // turnRate is in degrees a second at 60 ticks: 120 allows 2 degrees a tick.
                const float limit = float(p.turnRate) * 0.017453292f / 60.0f;
                const float step = delta > limit ? limit : delta < -limit ? -limit : delta;
                if (step != 0.0f) {
                    p.dirX = Math_Sin(current + step);
                    p.dirZ = -Math_Cos(current + step);
                }
                // Climbs so as to reach the aim height when the ground distance is covered: 40
                // higher, 200 away at speed 10 gives 2 a tick for 20 ticks.
                if (world) p.verticalSpeed = (AimHeight(world, p.target) - p.height) * p.speed / D;
                if (AllSpinsZero(p)) {
                    p.yaw = current + step;
                    p.pitch = Math_Atan2(p.verticalSpeed, p.speed);
                }
            }
        }
    }

    // Move.
    const double X = double(p.speed) * p.dirX + p.fracX, Z = double(p.speed) * p.dirZ + p.fracZ;
    // Floor keeps the fraction in 0..1 when moving backwards: x = 10 with fraction 0.25 and a step
    // of -0.5 gives -0.25, so x = 9 and fraction 0.75.
    const double fx = std::floor(X), fz = std::floor(Z);
    p.x = Math_SaturateToInt32(double(p.x) + fx);
    p.z = Math_SaturateToInt32(double(p.z) + fz);
    p.fracX = std::isfinite(X) ? float(X - fx) : 0.0f;
    p.fracZ = std::isfinite(Z) ? float(Z - fz) : 0.0f;
    // A tiny negative sum can round to exactly 1.0 as a float, and the fraction must stay below 1.
    if (!(p.fracX >= 0.0f && p.fracX < 1.0f)) p.fracX = 0.0f;
    if (!(p.fracZ >= 0.0f && p.fracZ < 1.0f)) p.fracZ = 0.0f;

    const bool traced = (p.flightFlags & PROJECTILE_FLIGHT_TRACED) != 0;
    if (p.gravity > 0.0f) {
        p.verticalSpeed -= p.gravity;
        p.height += p.verticalSpeed;
    } else if (traced) {
        p.height += p.verticalSpeed;
    } else if (world) {
        p.height = float(Terrain_GetHeight(world, p.x, p.z));
    }
    if (!AllSpinsZero(p)) {
        p.yaw += p.spinHeading;
        p.pitch += p.spinPitch;
        p.roll += p.spinRoll;
    } else if (p.gravity > 0.0f && p.speed > 0.0f) {
        p.pitch = Math_Atan2(p.verticalSpeed, p.speed);
    }

    // What it met.
    if (traced) {
        // A traced shot whose target has died flies on without one; an untraced one is freed
        // further down without an impact.
        if (p.target >= 0 && !AliveUnit(p.target)) p.target = -1;
        const int ended = Projectiles_StepTraced(&p, slot, oldX, oldZ, oldH);
        // A mind control shot that lost its shooter is freed even if the trace met nothing.
        return ended || orphaned ? 1 : 0;
    }
    if (p.target < 0) {
        if (p.gravity > 0.0f) {
            if (!world || !world->terrainMap.cornerHeights) return 0;
            const TRQMap &m = world->terrainMap;
            // There is one cell fewer than corners: 65 corners cover x from 0 to 1023, and a shot
            // beyond that vanishes without an impact.
            if (p.x < 0 || p.z < 0 || p.x / 16 >= m.cornerWidth - 1 || p.z / 16 >= m.cornerHeight - 1) return 1;
            int low = 0;
            if (!Map_GetGroundHeight(world, p.x, p.z, &low)) return 1;
            const int64_t h = Floor64(p.height);
            if (h <= low || h < world->seaLevel) {
                Projectiles_HitGroundAt(&p, slot);
                return 1;
            }
            return 0;
        }
        // 576 is 24 squared. The distance is from the path flown this tick, so a fast shot cannot
        // leap over the point.
        if (Math_SegmentPointDistSq(float(p.targetX), float(p.targetZ), float(oldX), float(oldZ), float(p.x),
                                    float(p.z)) <= 576) {
            p.x = p.targetX;
            p.z = p.targetZ;
            p.fracX = p.fracZ = 0.0f;
            Projectiles_HitGroundAt(&p, slot);
            return 1;
        }
        return 0;
    }
    int32_t count = 0;
    Units_GetTable(&count);
    if (p.target >= count) return 0;
    const Unit *t = AliveUnit(p.target);
    if (!t) return 1;
    if (Math_SegmentPointDistSq(float(t->x), float(t->z), float(oldX), float(oldZ), float(p.x), float(p.z)) > 576)
        return 0;
    const int target = p.target;
    Projectiles_ImpactEffects(&p, slot, target);
    if (p.area >= 17) AreaAndFeatures(&p, slot);
    else if (p.special) Projectiles_ApplySpecial(&p, slot, target, 100);
    else Projectiles_DirectHit(&p, slot, target);
    return 1;
}

}  // namespace

// The record is active only for a shooter in attackRunState 1 to 5, and the totals start at 0 for
// each shot.
void ShotAccounting_Begin(int shooter)
{
    ShotAccounting *a = Projectiles_Accounting();
    const Unit *u = Units_GetRecord(shooter);
    a->active = u && u->attackRunState >= 1 && u->attackRunState <= 5 ? 1 : 0;
    a->impact = 0;
    a->shooter = int16_t(shooter >= -1 && shooter < UNIT_MAX ? shooter : -1);
    a->ownDamage = a->otherDamage = 0;
}

void ShotAccounting_Finish()
{
    ShotAccounting *a = Projectiles_Accounting();
    // An ownDamage of 50 against an otherDamage of 100 sets the flag, against 101 it does not; an
    // impact that left both at 0 sets it too.
    if (a->active && a->impact && 2 * a->ownDamage >= a->otherDamage) {
        Unit *u = AliveUnit(a->shooter);
        if (u && u->attackRunState >= 1 && u->attackRunState <= 5) u->attackRunFlags |= 0x02;
    }
    a->active = 0;
}

void Projectiles_Tick()
{
    Projectiles_TickBeams();
    Projectiles_TickParticles();
    GameWorld *world = World_Get();
    ProjectileTable *t = Projectiles_GetTable();
    // Shots spawned during the pass at higher slots are stepped in it too.
    for (int slot = 0; slot < t->count; ++slot) {
        // Closes the shot before this one, even when this slot is empty; the call after the loop
        // closes the last.
        ShotAccounting_Finish();
        Projectile &p = t->slots[slot];
        if (!p.inUse) continue;
        ShotAccounting_Begin(p.shooter);
        if (StepOne(p, slot, world)) p.inUse = 0;
    }
    // The count then shrinks past free slots at the end only, so shots in use keep their slot
    // numbers.
    ShotAccounting_Finish();
    while (t->count > 0 && !t->slots[t->count - 1].inUse) --t->count;
}

int Projectiles_StepTraced(Projectile *p, int slot, int oldX, int oldZ, float oldH)
{
    const bool pointTest = p->untargeted && p->gravity == 0.0f && !p->beam;
    int ex = p->x, ez = p->z, met = -1;
    float eh = p->height;
    const int r = Shot_TracePath(p, oldX, oldZ, oldH, p->x, p->z, p->height, p->target, pointTest, &ex, &ez, &eh, &met);
    if (r == SHOT_NOTHING) return 0;
    Units_NoteBlockedShot(p->shooter, p->target, r, met, p->originX, p->originZ, p->targetX, p->targetZ, ex, ez);
    // Moved to the meeting point first, so that the impact below happens there; a bounce flies on
    // from it.
    p->x = ex;
    p->z = ez;
    p->height = eh;
    p->fracX = p->fracZ = 0.0f;
    GameWorld *world = World_Get();
    switch (r) {
    case SHOT_OUTSIDE: return 1;
    case SHOT_UNIT: Projectiles_HitUnit(p, slot, met); return 1;
    // Three quarters of the vertical speed are lost: falling at 8 it rises at 2.
    case SHOT_BOUNCE: p->verticalSpeed = -p->verticalSpeed * 0.25f; return 0;
    case SHOT_TARGET_POINT:
        p->x = p->targetX;
        p->z = p->targetZ;
        Projectiles_HitTerrain(p, slot);
        return 1;
    case SHOT_GROUND: {
        int g = 0;
        // With noSeaLevelTrigger set, a shot that reaches ground under the sea ends without an
        // impact.
        if (world && world->noSeaLevelTrigger && Map_GetGroundHeight(world, ex, ez, &g) && g < world->seaLevel) return 1;
        Projectiles_HitTerrain(p, slot);
        return 1;
    }
    default: Projectiles_HitTerrain(p, slot); return 1;
    }
}

void Projectiles_HitUnit(Projectile *p, int slot, int unit)
{
    Projectiles_ImpactEffects(p, slot, unit);
    // Hostility is not asked here for an area shot; below, an aimed shot that met a unit not
    // hostile ends with its effects but no harm.
    if (p->area >= 17) {
        AreaAndFeatures(p, slot);
        return;
    }
    const Unit *u = Units_GetRecord(unit);
    if (!u || u->state == UNIT_FREE) return;
    const bool hostile = Units_AreEnemies(u->owner, p->owner) != 0;
    if (!p->untargeted && !hostile) return;
    if (p->special) {
        if (hostile) Projectiles_ApplySpecial(p, slot, unit, 100);
        return;
    }
    Projectiles_DirectHit(p, slot, unit);
}

void Projectiles_DirectHit(Projectile *p, int, int unit)
{
    Unit *u = Units_GetRecord(unit);
    if (!u || u->state == UNIT_FREE) return;
    const int32_t damage = Projectiles_DamageFor(p, u);
    if (p->hitFlags & PROJECTILE_HIT_PARALYZER) {
        Units_ApplyParalysis(u, p->shooter, p->owner, damage);
        return;
    }
    Units_ApplyDamage(u, p->shooter, p->owner, damage);
    Units_PlayAlarm(u, p->shooter);
    if (u->hp > 0) {
        Units_OnDamaged(u, p->shooter);
        return;
    }
    Units_CreditKill(p->shooter, p->owner, unit);
    // The credit may have changed the table: the unit is asked again.
    if (u->state == UNIT_ALIVE) Units_Kill(u, unit, 1);
}

void Projectiles_HitTerrain(Projectile *p, int slot)
{
    if (p->untargeted) {
        if (p->beam) Projectiles_EndBeamAtGround(p, slot);
        else Projectiles_HitGroundAt(p, slot);
        return;
    }
    // An aimed shot looks for no unit here, so the effects are those of a miss.
    Projectiles_ImpactEffects(p, slot, -1);
    if (p->area > 0) Projectiles_ApplyAreaDamage(p, slot);
    Projectiles_DamageFeatures(p);
}

void Projectiles_HitGroundAt(Projectile *p, int slot)
{
    int victim = -1;
    // With an area the victim search leaves out the owner's units and checks an aircraft's height;
    // without one any alive unit but the shooter within 24 units will do, lowest slot first.
    if (p->area > 0) {
        victim = Projectiles_FindVictimAt(p);
    } else {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        for (int s = 0; s < count; ++s)
            if (s != p->shooter && units[s].state == UNIT_ALIVE && DistSq(units[s].x, units[s].z, p->x, p->z) <= 576) {
                victim = s;
                break;
            }
    }
    Projectiles_ImpactEffects(p, slot, victim);
    if (victim < 0 || p->area >= 17) {
        AreaAndFeatures(p, slot);
        return;
    }
    if (p->special) Projectiles_ApplySpecial(p, slot, victim, 100);
    else Projectiles_DirectHit(p, slot, victim);
}

void Projectiles_EndBeamAtGround(Projectile *p, int slot)
{
    // The victim only picks the effects; units are harmed through the area alone.
    const int victim = Projectiles_FindVictimAt(p);
    Projectiles_ImpactEffects(p, slot, victim);
    if (p->area > 0) Projectiles_ApplyAreaDamage(p, slot);
    Projectiles_DamageFeatures(p);
}

void Projectiles_DamageFeatures(const Projectile *p)
{
    GameWorld *world = World_Get();
    if (!p || !world) return;
    if ((p->hitFlags & PROJECTILE_HIT_UNITS_ONLY) && !world->lineup.battlefieldRules) return;
    // area is a width, so half of it is the radius: 48 reaches 24 units.
    Features_DamageInRadius(world, p->x, p->z, p->height, p->area / 2, p->damage,
                            (p->hitFlags & PROJECTILE_HIT_FIRE_STARTER) ? 1 : 0);
}

int Projectiles_FindVictimAt(const Projectile *p)
{
    if (!p) return -1;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    GameWorld *world = World_Get();
    for (int s = 0; s < count; ++s) {
        const Unit &u = units[s];
        if (u.state != UNIT_ALIVE || u.owner == p->owner || DistSq(u.x, u.z, p->x, p->z) > 576) continue;
        // The first slot that fits wins, not the nearest. Height matters only for a unit in the
        // air.
        if (!u.airborne) return s;
        int bottom = 0, top = 32;
        Units_GetModelExtent(u.defIndex, &bottom, &top);
        const int64_t b = world ? Floor64(Units_SurfaceHeight(world, &u)) : 0;
        const int64_t h = Floor64(p->height);
        // The extents are measured from the surface height: on 100 with 0 to 32, heights 100 to
        // 132 hit.
        if (h >= b + bottom && h <= b + top) return s;
    }
    return -1;
}

int32_t Projectiles_DamageFor(const Projectile *p, const Unit *unit)
{
    if (!p) return 0;
    const UnitDef *d = unit ? Units_GetDef(unit->defIndex) : nullptr;
    if (!d || !d->damagecategory[0]) return p->damage;
    const int n = p->damageCount < 0 ? 0 : p->damageCount > WEAPON_DAMAGE_ENTRIES ? WEAPON_DAMAGE_ENTRIES : p->damageCount;
    for (int i = 0; i < n; ++i) {
        // One byte longer than the field and zeroed, so a name that fills the field still ends.
        char category[sizeof p->damageEntries[i].category + 1] = {};
        memcpy(category, p->damageEntries[i].category, sizeof p->damageEntries[i].category);
        if (!Text_EqualNoCase(category, d->damagecategory)) continue;
        const double x = double(p->damage) * double(p->damageEntries[i].multiplier);
        if (!(x > 0.0)) return 0;
        // Rounds halves up: 25 * 0.5 = 12.5 gives 13.
        return Math_SaturateToInt32(std::trunc(x + 0.5));
    }
    return p->damage;
}

void Projectiles_ApplySpecial(Projectile *p, int, int unit, int strength)
{
    if (!p) return;
    if (p->special != PROJECTILE_SPECIAL_MIND_CONTROL) {
        Units_TryPetrify(p, unit, strength);
        return;
    }
    if (!Units_MayBeTakenOver(unit, p->owner)) return;
    const Unit *u = Units_GetRecord(unit);
    ShotAccounting *a = Projectiles_Accounting();
    // The attempt is noted before the roll, so a failed one counts too.
    if (a->active && a->shooter == p->shooter) a->otherDamage += 1;
    const int r = Rng_Below(100);
    const int lvl = Units_GetVeteranLevel(u);
    // Level 2 gives 90, level 4 would give 100 and is held at 99; a strength of 50 then halves 90
    // to 45.
    const int chance = 80 + 5 * lvl < 99 ? 80 + 5 * lvl : 99;
    if (r < chance * strength / 100) Units_TransferOwnership(unit, p->owner);
}

void Projectiles_ImpactEffects(Projectile *p, int slot, int victim)
{
    ShotAccounting *a = Projectiles_Accounting();
    if (a->active && a->shooter == p->shooter) a->impact = 1;
    Projectiles_PlayImpactSound(p, victim);
    GameWorld *world = World_Get();
    ProjectileShooterColumns *c = Projectiles_GetShooterColumns();
    if (slot >= 0 && slot < PROJECTILE_MAX) {
        const int magnitude = c->shakeMagnitude[slot];
        const float duration = c->shakeDuration[slot];
        // Cleared on reading, so one shot shakes the screen once.
        c->shakeMagnitude[slot] = 0;
        c->shakeDuration[slot] = 0.0f;
        ScreenShake_AddAt(p->x, p->z, magnitude, duration);
    }
    const WeaponDef *w = Projectiles_FiringWeapon(slot);
    int cls = p->explosionClass;
    // A miss over water swaps the class for the weapon's water one, or -1 without a weapon;
    // hitting a unit there keeps the normal class.
    if (victim < 0 && OverWater(world, p->x, p->z)) cls = w ? w->waterExplosionClassIndex : -1;
    if (p->emitterDone && w && w->radiusArtKind == 2) cls = -1;
    Explosions_Spawn(cls, p->x, p->z, int(Floor64(p->height)));
    if (w) Explosions_SpawnLightFlash(w->lightMapSize, p->x, p->z);
}

void Projectiles_PlayImpactSound(const Projectile *p, int victim)
{
    GameWorld *world = World_Get();
    if (!p || !world) return;
    if (world->lineup.lineOfSight && !Fog_IsVisibleToViewer(world, p->x, p->z)) return;
    const int cx = world->cameraX, cz = world->cameraZ, vw = world->viewWidth, vh = world->viewHeight;
    const Unit *v = Units_GetRecord(victim);
    // Over water with no victim only the water sound may play; an empty one means silence.
    if (victim < 0 && OverWater(world, p->x, p->z)) {
        if (p->waterSound[0]) Sound_PlayNameAt(p->waterSound, 4, p->x, p->z, cx, cz, vw, vh);
        return;
    }
    if (p->hitClassSound[0]) {
        const UnitDef *d = v ? Units_GetDef(v->defIndex) : nullptr;
        Sound_PlayHitAt(p->hitClassSound, d ? d->bodytype : nullptr, p->x, p->z, cx, cz, vw, vh);
    } else if (p->hitSound[0]) {
        Sound_PlayNameAt(p->hitSound, 4, p->x, p->z, cx, cz, vw, vh);
    }
}

int Projectiles_IsVisible(GameWorld *world, const Projectile *p)
{
    if (!p) return 0;
    if (!world || p->owner == Units_GetLocalPlayer()) return 1;
    // A beam is seen when either end is, or when its shooter is. The owner check skips a shooter
    // slot that no longer belongs to the firing player.
    if (p->beam) {
        const Unit *s = AliveUnit(p->shooter);
        if (s && s->owner == p->owner) {
            if (s->owner == Units_GetLocalPlayer()) return 1;
            if (Units_IsVisibleToLocal(s)) return 1;
        }
        if (Fog_IsSeenByViewer(world, p->originX, p->originZ)) return 1;
    }
    return Fog_IsSeenByViewer(world, p->x, p->z) ? 1 : 0;
}
