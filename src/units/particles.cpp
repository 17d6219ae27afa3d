// Particles and their spawners.
#include "units/particles.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "core/mathx.h"
#include "units/effects.h"
#include "units/fx_anim.h"
#include "units/projectiles.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "units/weapon_defs.h"
#include "world/sides.h"
#include "world/terrain.h"
#include "world/world.h"

uint32_t g_EffectsRandomSeed = 1;

namespace {

// The table is static and never moves, so a Particle pointer keeps pointing at its slot, but once
// the particle ends that slot may be handed to a different one.
ParticleTable g_Table;
int g_ScriptEffects = 0;
// Every slot below this one is in use: allocation scans from here, which
// finds the same first free slot as a scan from 0 without walking a full
// table for every particle.
int g_FirstFree = 0;

// Indexed by rampStep. The tick ends a spark as its step reaches 6, before the colour is read, so
// the index stays inside the table.
const uint32_t kSparkRamp[6] = {0xFF29DEDE, 0xFF25C2C2, 0xFF1F9D9D, 0xFF186D6D, 0xFF134C4C, 0xFF0F2F2F};


int TerrainAt(int x, int z)
{
    GameWorld *world = World_Get();
    return world ? Terrain_GetHeight(world, x, z) : 0;
}

// Water counts as ground here: with the sea level at 40, terrain at 25 gives 40 and terrain at 60
// gives 60. TerrainAt gives the bare terrain instead. Both give 0 without a world.
int GroundAt(int x, int z)
{
    GameWorld *world = World_Get();
    if (!world) return 0;
    int h = Terrain_GetHeight(world, x, z);
    return h > world->seaLevel ? h : world->seaLevel;
}

// Sum over the animation's frames of 2 x max(duration, 1), over the first n.
int64_t DurationTicks(int anim, int n)
{
    int c = FxAnim_DurationCount(anim);
    if (n > c) n = c;
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        int d = FxAnim_FrameDuration(anim, i);
        // A duration of 0 still counts as 1, so durations 0 and 3 give 2 + 6 = 8 ticks.
        total += 2 * (d > 1 ? d : 1);
    }
    return total;
}

// The slot number comes from the address, so p must lie in g_Table. Lowering g_FirstFree keeps its
// rule true; otherwise allocation would pass over the freed slot. The count is left alone here,
// and the tick trims it later.
void End(Particle &p)
{
    p.inUse = 0;
    int slot = int(&p - g_Table.slots);
    if (slot < g_FirstFree) g_FirstFree = slot;
}

// 16.16 motion; only the fraction's low 16 bits survive.
void MoveFixed(int32_t &pos, int32_t &fraction, int32_t speed)
{
    int32_t f = int32_t(uint32_t(fraction) + uint32_t(speed));
    // The shift rounds down, which keeps the fraction non-negative for negative speeds too: from
    // fraction 0, a speed of -0x8000 moves the position by -1 and leaves 0x8000, and the next step
    // moves it by 0, so half a unit per tick on average.
    pos += f >> 16;
    fraction = f & 0xFFFF;
}


// Saturates because the tick fields are 16 bits wide: 70000 becomes 65535, where a bare cast would
// wrap to 4464.
uint16_t Clamp16(int64_t v) { return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v); }

}  // namespace

// A linear congruential step on the shared seed, giving 0 to 32767; from seed 1 the first result
// is 41. Each call moves the seed on, so adding or removing a call changes the effect choices that
// follow.
int Effects_Random()
{
    g_EffectsRandomSeed = g_EffectsRandomSeed * 214013u + 2531011u;
    return int((g_EffectsRandomSeed >> 16) & 0x7FFF);
}

ParticleTable *Particles_Table() { return &g_Table; }

void Particles_Free(Particle *p)
{
    // A pointer outside the table is ignored, since End would compute a meaningless slot from it.
    if (p >= g_Table.slots && p < g_Table.slots + PARTICLE_MAX) End(*p);
}

void Particles_Clear()
{
    memset(&g_Table, 0, sizeof g_Table);
    g_FirstFree = 0;
    g_EffectsRandomSeed = 1;
    g_ScriptEffects = 0;
}

void Particles_SetScriptEffects(int running) { g_ScriptEffects = running != 0; }

// Takes the first free slot below the count, else extends the count by one, else returns null at
// the limit. The slot comes back zeroed but with inUse still 0: the caller must set it, because
// g_FirstFree has already moved past the slot and the tick skips it until then.
Particle *Particles_Alloc()
{
    int limit = g_ScriptEffects ? PARTICLE_SCRIPT_MAX : PARTICLE_MAX;
    // While script effects run, the count may already be above the lower limit; free slots beyond
    // that limit are then not considered.
    int scan = g_Table.count < limit ? g_Table.count : limit;
    int slot = -1;
    for (int i = g_FirstFree; i < scan && slot < 0; ++i)
        if (!g_Table.slots[i].inUse) slot = i;
    // The scan found nothing free, so every slot below its end is in use and the mark may stand
    // there. This spares the next calls the same walk while the table is full.
    if (slot < 0) g_FirstFree = scan;
    if (slot < 0) {
        if (g_Table.count >= limit) return nullptr;
        slot = g_Table.count++;
    }
    g_FirstFree = slot + 1;  // everything scanned below it is in use
    Particle *p = &g_Table.slots[slot];
    memset(p, 0, sizeof *p);
    // Slot 0 and explosion class 0 are valid values, so the zeroed memory can't stand for "none"
    // in these two fields.
    p->unitSlot = -1;
    p->landingClass = -1;
    return p;
}

// Plays an animation once by its own frame durations, whose sum becomes the lifetime. Null when it
// has no durations or the table is full.
Particle *Particles_SpawnAnim(int anim, int x, int z, int height)
{
    if (FxAnim_DurationCount(anim) <= 0) return nullptr;
    int64_t total = DurationTicks(anim, FXANIM_MAX_DURATIONS);
    if (total <= 0) return nullptr;
    Particle *p = Particles_Alloc();
    if (!p) return nullptr;
    p->x = x;
    p->z = z;
    p->height = height;
    p->anim = int16_t(anim);
    p->lifetime = Clamp16(total);
    p->byDurations = 1;
    p->inUse = 1;
    return p;
}

// A flash is a particle without an animation, living 48 ticks. Sizes are capped at 255 to fit
// their bytes, and a size or strength source of zero or less spawns nothing.
void Particles_SpawnFlash(int width, int height, int strengthSource, int kind, int x, int z, int ground)
{
    if (width <= 0 || height <= 0 || strengthSource <= 0) return;
    Particle *p = Particles_Alloc();
    if (!p) return;
    p->x = x;
    p->z = z;
    p->height = ground;
    p->anim = -1;
    p->lifetime = 48;
    p->flashWidth = uint8_t(width < 255 ? width : 255);
    p->flashHeight = uint8_t(height < 255 ? height : 255);
    p->flashKind = uint8_t(kind);
    // Grows with the square root and rounds to nearest: a source of 16 gives 16, and 28 gives
    // 21.17, so 21.
    double strength = 4.0 * std::sqrt(double(strengthSource)) + 0.5;
    p->flashStrength = uint8_t(strength > 255 ? 255 : strength);
    p->inUse = 1;
}

void Explosions_SpawnLightFlash(int size, int x, int z)
{
    static const int kRadius[4] = {0, 12, 16, 28};
    if (size < 1 || size > 3) return;
    int r = kRadius[size];
    // Size 2 has radius 16, so the width is 16 * 52 / 16 = 52 and the height 52 * 13 / 16 = 42,
    // rounded down.
    int w = r * 52 >> 4;
    Particles_SpawnFlash(w, w * 13 >> 4, r, 0, x, z, GroundAt(x, z));
}

// Picks one of the class's animations by hashing the position and the current tick. No random
// number is drawn, so the same place and tick give the same choice and the effects seed is
// untouched. The check for at least one layer also protects the modulo.
void Explosions_Spawn(int explosionClass, int x, int z, int height)
{
    const ExplosionClassTable *t = Projectiles_ExplosionClasses();
    if (explosionClass < 0 || explosionClass >= t->count) return;
    const ExplosionClass &c = t->classes[explosionClass];
    if (c.layerCount <= 0) return;
    uint32_t ux = uint32_t(x), uz = uint32_t(z);
    uint32_t s = ux * 1664525u + 1013904223u;
    uint32_t h = (ux * 106529600u + uz + 0xB9F45179u + (s >> 2)) ^ s;
    h = ((h << 13) + uint32_t(Units_GetTick()) + (h >> 7) + 0x85EBCA6Bu) ^ h;
    h = Effects_HashFinish(h);
    Particles_SpawnAnim(c.layers[h % uint32_t(c.layerCount)], x, z, height);
}

Particle *Particles_SpawnSprite(int anim, int x, int z, int height, int32_t verticalSpeed)
{
    int frames = FxAnim_FrameCount(anim);
    if (frames <= 0) return nullptr;
    Particle *p = Particles_Alloc();
    if (!p) return nullptr;
    p->height = height;
    p->height16 = int32_t(uint32_t(height) << 16);
    p->x = x;
    p->z = z;
    p->anim = int16_t(anim);
    p->verticalSpeed = verticalSpeed;
    p->ticksPerFrame = 4;
    // Four ticks per frame: 10 frames live 40 ticks. Callers that want the particle to run to a
    // stop height set the lifetime back to 0.
    p->lifetime = Clamp16(int64_t(frames) * 4);
    p->inUse = 1;
    return p;
}

Particle *Particles_SpawnScattered(int anim, int x, int z, int ground, int radius, int height, int rising,
                                   uint32_t seed)
{
    // One seed drives the whole placement: its low 16 bits are the angle, a hash of it the
    // distance, and bits 16 to 30 the speed.
    float angle = float(seed & 0xFFFF) * 2.0f * 3.14159265f / 65536.0f;
    uint32_t o = seed * 1664525u + 1013904223u;
    o = ((o >> 2) + seed * 106529600u + 0xB9F4ABF7u) ^ o;
    o = ((o << 13) + uint32_t(radius) + (o >> 7) + 0x85EBCA6Bu) ^ o;
    o = Effects_HashFinish(o);
    // The 16 hashed bits act as a fraction below 1, so with a radius of 100 the distance is 0 to
    // 99. The product is 64-bit so that a large radius can't overflow it.
    int64_t dist = int64_t(o & 0xFFFF) * radius / 65536;
    int px = x + int(Math_Sin(angle) * float(dist));
    int pz = z - int(Math_Cos(angle) * float(dist));
    int32_t u = int32_t((seed >> 16) & 0x7FFF);
    // u is 0 to 32767, so the 16.16 speed runs from 65536 to 131070, from one to just under two
    // units per tick, upwards or downwards.
    Particle *p = rising ? Particles_SpawnSprite(anim, px, pz, ground, (u + 0x8000) * 2)
                         : Particles_SpawnSprite(anim, px, pz, ground + height, -(u + 0x8000) * 2);
    if (!p) return nullptr;
    p->loop = 1;
    // Lifetime 0 hands the ending over to the stop height, and looping keeps the animation going
    // however long the way is.
    p->lifetime = 0;
    uint32_t stop = uint32_t(rising ? height + 2 * ground : ground);
    p->stopHeight = int32_t(stop << 16);
    p->drawnWithUnit = pz < z;
    return p;
}

// Lays three or four puffs along the sprite's path, two ticks apart. Puff j sits where the given
// speeds take the sprite after 2 * j ticks and is delayed by as much on top of firstDelay, so the
// puffs appear in its wake. They don't move themselves.
void Particles_SpawnSmokeTrail(const Particle *sprite, int32_t verticalSpeed, int32_t xSpeed, int32_t zSpeed,
                               int firstDelay)
{
    static int s_Smoke = -2;
    // Registers again when the remembered number no longer has an animation behind it.
    if (s_Smoke == -2 || !FxAnim_Get(s_Smoke)) s_Smoke = FxAnim_Register("bigsmoke", "bigsmoke");
    int anim = s_Smoke;
    // Puffs start after the fourth frame, so an animation with four durations or fewer would leave
    // nothing to show.
    if (!sprite || FxAnim_DurationCount(anim) <= 4) return;
    int64_t skip = DurationTicks(anim, 4);
    int64_t full = DurationTicks(anim, FXANIM_MAX_DURATIONS);
    int n = 3 + ((Effects_Random() >> 14) & 1);
    for (int j = 0; j < n; ++j) {
        if (FxAnim_FrameCount(anim) <= 0) return;
        Particle *p = Particles_Alloc();
        if (!p) return;
        int64_t step = 2 * int64_t(j);
        p->x = sprite->x + int32_t((step * xSpeed) >> 16);
        p->z = sprite->z + int32_t((step * zSpeed) >> 16);
        p->height = int32_t((step * verticalSpeed + sprite->height16) >> 16);
        p->height16 = int32_t(uint32_t(p->height) << 16);
        p->anim = int16_t(anim);
        p->ticksPerFrame = 4;
        p->byDurations = 1;
        // The age starts as if the first four frames had been played, while the lifetime still
        // covers the whole animation; the puff therefore lives only for the rest.
        p->age = Clamp16(skip);
        p->lifetime = Clamp16(full);
        p->delay = Clamp16(int64_t(firstDelay) + step);
        p->additive = 1;
        p->inUse = 1;
    }
}

// Kind 1 spawns rings of sprites that run outwards from the target; other nonzero kinds drop hail
// on the area. Both stop at the first refused allocation and keep what was spawned so far.
void Projectiles_SpawnRadiusArt(const WeaponDef *w, int projectileSlot, int targetX, int targetZ,
                                uint32_t shooterHandle)
{
    if (!w || w->radiusArtKind == 0) return;
    if (Projectile *shot = Projectiles_Get(projectileSlot)) shot->emitterDone = 1;
    int ground = TerrainAt(targetX, targetZ);
    if (w->radiusArtKind == 1) {
        int m = w->ringDurationTicks > 1 ? w->ringDurationTicks : 1;
        int count = w->spritecount;
        // The 16.16 speed that covers areaofeffect in m ticks: 128 units in 32 ticks is 4 per
        // tick, or 262144.
        double growth = double(w->areaofeffect) / m * 65536.0;
        // Every ring has the same directions: the first ring's are kept.
        constexpr int kKept = 64;
        int32_t keptX[kKept], keptZ[kKept];
        for (int i = 0; i < w->ringcount; ++i) {
            // The first two rings have their own art and later ones share the third; a negative
            // entry falls back to the first.
            int art = w->ringAnims[i < 2 ? i : 2];
            if (art < 0) art = w->ringAnims[0];
            for (int j = 0; j < count; ++j) {
                if (FxAnim_FrameCount(art) <= 0) return;
                Particle *p = Particles_Alloc();
                if (!p) return;
                p->x = targetX;
                p->z = targetZ;
                p->height = ground;
                p->height16 = ground;
                p->anim = int16_t(art);
                p->ticksPerFrame = 2;
                p->loop = 1;
                p->lifetime = Clamp16(m);
                // Directions past the 64 kept ones are computed again for each ring, so a larger
                // spritecount never writes beyond the arrays.
                if (i == 0 || j >= kKept) {
                    float a = float(j) * 2.0f * 3.14159265f / float(count);
                    p->xSpeed = Math_SaturateToInt32(double(Math_Cos(a)) * growth);
                    p->zSpeed = Math_SaturateToInt32(double(Math_Sin(a)) * growth);
                    if (j < kKept) {
                        keptX[j] = p->xSpeed;
                        keptZ[j] = p->zSpeed;
                    }
                } else {
                    p->xSpeed = keptX[j];
                    p->zSpeed = keptZ[j];
                }
                // 64-bit: a large ring delay times many rings must not wrap.
                p->delay = Clamp16(int64_t(w->ringDelayTicks) * i + w->buildUpTicks);
                p->inUse = 1;
            }
        }
        return;
    }
    int art = w->hailstormAnim;
    if (art < 0) return;
    int v = w->weaponvelocity;
    int t = v <= 0 ? 36 : 60000 / v;
    int m = t > 1 ? t : 1;
    // The hail slants by 50 units in x and 34 in z over m + 1 ticks. The tick moves a particle
    // sideways before it tests for landing, so with m = 36 there are 37 sideways steps to 36
    // downward ones. Starting at the opposite offset, +50 and +34, brings it down on its chosen
    // point.
    int32_t dz = -0x220000 / (m + 1), dx = -0x320000 / (m + 1);
    int32_t startX = int32_t((int64_t(dx) * (m + 1)) >> 16), startZ = int32_t((int64_t(dz) * (m + 1)) >> 16);
    uint32_t tx = uint32_t(targetX), tz = uint32_t(targetZ);
    uint32_t l = tx * 1664525u + 1013904223u;
    l ^= (l >> 2) + tz + tx * 106529600u + 0xB9F45179u;
    // 120 ticks at 30 particles per second give 60 drops, and a weapon too short for one still
    // gets one.
    int64_t count = int64_t(w->remoteDurationTicks) * w->particlespersecond / 60;
    if (count < 1) count = 1;
    int64_t radius = w->areaofeffect / 2;
    // 1000 units in 16.16 divided by the m ticks of the fall, rounded up so that the drop has
    // reached its stop height after m steps: m = 36 gives 1820445 per tick.
    int32_t V = -int32_t((int64_t(m) + 65535999) / m);
    for (int64_t i = 0; i < count; ++i) {
        int px = targetX, pz = targetZ;
        if (radius > 0) {
            uint32_t span = uint32_t(2 * radius + 1);
            // Draws points in the square around the target until one lies in the circle. After 64
            // misses the drop falls on the target itself.
            for (uint32_t k = 0; k < 64; ++k) {
                // The index is multiplied by 64, so each drop has its own run of 64 values for k
                // and neighbouring drops don't repeat each other's tries.
                uint32_t C = (uint32_t(i) + l * 128u) * 64u + shooterHandle * 31u + (l >> 7);
                uint32_t D = Effects_HashFinish(l ^ (k + C + 0x85EBCA6Bu));
                int64_t E = int64_t((D & 0xFFFF) % span) - radius, F = int64_t((D >> 16) % span) - radius;
                if (E * E + F * F <= radius * radius) {
                    px = targetX + int(E);
                    pz = targetZ + int(F);
                    break;
                }
            }
        }
        int g = World_Get() ? TerrainAt(px, pz) : ground;
        Particle *p = Particles_SpawnSprite(art, px - startX, pz - startZ, g + 1000, V);
        if (!p) return;
        p->xSpeed = dx;
        p->zSpeed = dz;
        p->screenOffsetX = w->hailCentreOffset;
        p->screenOffsetY = w->hailDropOffset;
        p->lifetime = 0;
        p->stopHeight = int32_t(uint32_t(g) << 16);
        // Spreads the drops evenly over the duration: 60 drops in 120 ticks start 2 ticks apart,
        // after the build-up.
        int64_t delay = i * w->remoteDurationTicks / count + w->buildUpTicks;
        p->delay = Clamp16(delay);
        p->ticksPerFrame = 2;
        p->loop = 1;
        p->landingClass = w->explosionClassIndex;
        Particles_SpawnSmokeTrail(p, V, dx, dz, int(p->delay));
    }
}

// Needs a weapon with the flag, a unit with a definition, and a side record that names a nimbus
// with a positive duration; otherwise nothing is spawned.
void Particles_SpawnNimbus(int unitSlot, const WeaponDef *weapon)
{
    if (!weapon || !weapon->nimbus) return;
    const Unit *u = Units_GetRecord(unitSlot);
    const UnitDef *def = u ? Units_GetDef(u->defIndex) : nullptr;
    if (!def) return;
    int side = Sides_FindByPrefix(def->side);
    const SideRecord *record = side >= 0 ? Sides_Get(side) : nullptr;
    if (!record || !record->nimbus[0]) return;
    int anim = FxAnim_Register(record->nimbus, record->nimbus);
    int duration = FxAnim_GetDuration(anim);
    if (duration <= 0) return;
    Particle *p = Particles_Alloc();
    if (!p) return;
    p->x = u->x;
    p->z = u->z;
    p->height = GroundAt(u->x, u->z);
    p->anim = int16_t(anim);
    p->lifetime = Clamp16(duration);
    p->byDurations = 1;
    p->groundDecal = 1;
    p->unitSlot = int16_t(unitSlot);
    // The slot alone isn't enough to follow the unit, since another one may take it over; the tick
    // compares this handle before it moves the ring.
    p->followHandle = u->handle;
    p->inUse = 1;
}

int Sides_BuildAnim(const UnitDef *def)
{
    static const char *const kNames[4] = {"selvanebuild", "gulvardbuild", "ombrithbuild", "ixtrabuild"};
    // -2 not tried; -1 (no art) is kept so that it is not tried again.
    static int s_Cached[4] = {-2, -2, -2, -2};
    if (!def) return -1;
    // A prefix other than the three tested uses the first art.
    int index = 0;
    if (strncmp(def->side, "GVD", 3) == 0) index = 1;
    else if (strncmp(def->side, "OBR", 3) == 0) index = 2;
    else if (strncmp(def->side, "IXT", 3) == 0) index = 3;
    int &cached = s_Cached[index];
    // The table may have been emptied since (tests, shutdown).
    const FxAnim *a = FxAnim_Get(cached);
    // A remembered number is trusted only while its entry still has the expected file name, as the
    // same number may since have been given to other art.
    if (cached == -2 || (cached >= 0 && (!a || strcmp(a->file, kNames[index]) != 0))) {
        cached = FxAnim_Register(kNames[index], kNames[index]);
        if (FxAnim *e = FxAnim_Get(cached)) e->glow = 1;
    }
    return cached;
}

void Projectiles_TickBeams()
{
    BeamList *beams = Projectiles_Beams();
    int kept = 0;
    for (int i = 0; i < beams->count && i < BEAM_MAX; ++i) {
        BeamEntry b = beams->entries[i];
        ++b.age;
        // Survivors are written back from the front; kept never passes i, so no unread entry is
        // overwritten.
        if (b.age < b.lifetime) beams->entries[kept++] = b;
    }
    beams->count = kept;
}

// Sparks take their own branch and never reach the ageing at the end, while smoke goes on into the
// common motion. Particles may be added during the pass: one that lands in a higher slot is
// stepped in the same tick. The closing loop drops ended slots from the tail so that the count
// stays tight.
void Projectiles_TickParticles()
{
    GameWorld *world = World_Get();
    for (int i = 0; i < g_Table.count; ++i) {
        Particle &p = g_Table.slots[i];
        if (!p.inUse) continue;
        // A delayed particle neither moves nor ages, so its lifetime is counted from the end of
        // the delay.
        if (p.delay) {
            --p.delay;
            continue;
        }
        if (p.followHandle) {
            const Unit *u = Units_GetRecord(p.unitSlot);
            if (u && u->state == UNIT_ALIVE && u->handle == p.followHandle) {
                p.x = u->x;
                p.z = u->z;
                p.height = GroundAt(p.x, p.z);
            } else {
                // Once the unit is gone or its slot reused, the particle stays at its last place
                // and lives out its lifetime.
                p.followHandle = 0;
            }
        }
        if (p.sparkOwner) {
            MoveFixed(p.x, p.xFraction, p.xSpeed);
            MoveFixed(p.z, p.zFraction, p.zSpeed);
            p.height16 = int32_t(uint32_t(p.height16) + uint32_t(p.verticalSpeed));
            p.height = p.height16 >> 16;
            // Sparks exist only over water: one that reaches terrain at or above the sea level
            // ends.
            if (world && Terrain_GetHeight(world, p.x, p.z) >= world->seaLevel) {
                End(p);
                continue;
            }
            if (p.rampTimer > 0) --p.rampTimer;
            if (p.rampTimer == 0) {
                p.rampTimer = p.rampPeriod;
                if (++p.rampStep >= 6) {
                    End(p);
                    continue;
                }
                p.colour = kSparkRamp[p.rampStep];
            }
            continue;
        }
        if (p.smokeOwner) {
            int wx = 0, wz = 0;
            if (world) {
                wx = world->wind.windX;
                wz = world->wind.windZ;
            }
            // The wind replaces the speed every tick, so a speed set by the spawner has no effect
            // on smoke.
            p.xSpeed = 4 * wx;
            p.zSpeed = 4 * wz;
            if (p.driftTimer > 1) {
                --p.driftTimer;
            } else {
                // The top two random bits give 0 to 3, so a drift step lasts 8, 10, 12 or 14
                // ticks. The smoke ends when its steps reach driftStepLimit.
                p.driftTimer = uint16_t(8 + 2 * ((Effects_Random() >> 13) & 3));
                if (++p.driftSteps >= p.driftStepLimit) {
                    End(p);
                    continue;
                }
            }
        }
        if (p.xSpeed || p.zSpeed) {
            MoveFixed(p.x, p.xFraction, p.xSpeed);
            MoveFixed(p.z, p.zFraction, p.zSpeed);
        }
        if (p.verticalSpeed) {
            // With a lifetime the stop height is ignored. Without one, a rising particle goes on
            // until it is above the stop height and a falling one until it is at or below it.
            bool moving = p.lifetime != 0 ||
                          (p.verticalSpeed > 0 ? p.height16 <= p.stopHeight : p.height16 > p.stopHeight);
            if (!moving) {
                // The explosion is spawned while this particle still holds its slot, so it takes
                // another one, and it appears at the stop height rather than at the overshot
                // height.
                if (p.landingClass >= 0) Explosions_Spawn(p.landingClass, p.x, p.z, p.stopHeight >> 16);
                End(p);
                continue;
            }
            p.height16 = int32_t(uint32_t(p.height16) + uint32_t(p.verticalSpeed));
            p.height = p.height16 >> 16;
        }
        // Saturates, since wrapping to 0 would restart the age of a long-lived looping particle.
        if (p.age < 65535) ++p.age;
        if (p.lifetime && p.age >= p.lifetime) End(p);
    }
    while (g_Table.count > 0 && !g_Table.slots[g_Table.count - 1].inUse) --g_Table.count;
}

uint32_t Effects_HashFinish(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}
