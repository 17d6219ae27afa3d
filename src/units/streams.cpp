// Stream projectiles: the head of a flame stream travels from the shooter
// toward its target while particles pour from the weapon piece toward the
// head's impact point, each living exactly as long as it needs to arrive.
// Every projectile slot also has its impact point here.
#include "units/streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/text.h"
#include "units/aiming.h"
#include "units/combat_upkeep.h"
#include "units/fx_anim.h"
#include "units/particles.h"
#include "units/projectiles.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_queries.h"
#include "units/unit_table.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

StreamImpact g_Impacts[PROJECTILE_MAX];

const char *const kStreamAnims[3] = {"flame", "bluefire", "dieselflame"};
// -2 marks a name that has not been registered yet.
int g_StreamAnims[3] = {-2, -2, -2};

int StreamAnimIndex(int k)
{
    // A battle reset forgets the effect table: look the name up again then.
    const char *name = FxAnim_Get(g_StreamAnims[k]) ? FxAnim_Get(g_StreamAnims[k])->file : nullptr;
    // Comparing the name as well as the index matters because after a reset the cached index may
    // belong to another effect.
    if (g_StreamAnims[k] == -2 || !name || !Text_EqualNoCase(name, kStreamAnims[k]))
        g_StreamAnims[k] = FxAnim_Register(kStreamAnims[k], kStreamAnims[k]);
    return g_StreamAnims[k];
}

// Makes a double fit the 32-bit field: NaN becomes 0 and values out of range stop at the limits,
// since a direct cast of either would be undefined.
int32_t Clamp16(double v)
{
    if (!(v == v)) return 0;
    return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

// The word anywhere in the text, ASCII letters folded.
bool Contains(const char *text, const char *word)
{
    const size_t n = std::strlen(word);
    for (const char *t = text; *t; ++t) {
        size_t i = 0;
        while (i < n && t[i] && Text_FoldChar(t[i]) == Text_FoldChar(word[i])) ++i;
        if (i == n) return true;
    }
    return false;
}

float GroundAt(GameWorld *world, int x, int z) { return world ? float(Terrain_GetHeight(world, x, z)) : 0.0f; }

// The unit's ground, raised to the sea level for floaters, floating
// buildings and fliers.
float UnitGround(GameWorld *world, const Unit *u)
{
    if (!world) return 0.0f;
    float g = GroundAt(world, u->x, u->z);
    const UnitDef *d = Units_GetDef(u->defIndex);
    if (d && (d->floater || d->floatingStructure || d->canfly)) g = std::max(g, float(world->seaLevel));
    return g;
}

}  // namespace

void Projectiles_ClearImpacts()
{
    for (StreamImpact &i : g_Impacts) i = {};
}

// Stores the impact point and shortens the life of particles already flying for this slot, so that
// they do not shoot past a nearer impact.
void Projectiles_SetImpact(int slot, int x, int z, float height)
{
    if (slot < 0 || slot >= PROJECTILE_MAX) return;
    g_Impacts[slot] = {x, z, int32_t(std::clamp(double(height), double(INT32_MIN), double(INT32_MAX)))};
    ParticleTable *t = Particles_Table();
    for (int i = 0; i < t->count; ++i) {
        Particle &q = t->slots[i];
        // flameLink holds the slot plus one, which leaves 0 free to mean that a particle belongs
        // to no stream.
        if (!q.inUse || q.flameLink != slot + 1) continue;
        const double vx = q.xSpeed / 65536.0, vz = q.zSpeed / 65536.0, vh = q.verticalSpeed / 65536.0;
        const double len2 = vx * vx + vz * vz + vh * vh;
        if (!(len2 > 0)) continue;
        // Steps until the particle is nearest to the impact, from the dot product of the way left
        // and its velocity. With 40 units ahead at speed 8, d is 5; at age 3 it ends at 8, so a
        // lifetime of 12 becomes 8 and one of 6 stays.
        const double d = ((double(z) - q.z) * vz + (double(x) - q.x) * vx + (double(height) - q.height) * vh) / len2;
        // A particle that has already passed the impact keeps its lifetime.
        if (!(d > 0) || d > 65535.0) continue;
        const int ends = int(std::floor(d)) + q.age;
        if (q.lifetime > ends) q.lifetime = uint16_t(ends);
    }
}

// Returns 1 when the weapon is a stream and the projectile was set up as one, else 0 with nothing
// changed.
int Projectiles_StartStream(Projectile *p, int slot, const WeaponDef *w, int target)
{
    if (!p || !w || w->beamKind != 2 || w->weaponvelocity <= 0) return 0;
    p->originX = p->x;
    p->originZ = p->z;
    p->streamCounter = 0;
    GameWorld *world = World_Get();
    const float h = world ? Units_GetSweetSpot(world, p->targetX, p->targetZ, target) : p->height;
    ParticleTable *t = Particles_Table();
    // Particles of the slot's previous projectile may still be in flight. They are unlinked before
    // the new impact is set, or Projectiles_SetImpact would trim them to the wrong point.
    for (int i = 0; i < t->count; ++i)
        if (t->slots[i].inUse && t->slots[i].flameLink == slot + 1) t->slots[i].flameLink = 0;
    Projectiles_SetImpact(slot, p->targetX, p->targetZ, h);
    return 1;
}

// Moves the head one tick and traces the piece it covered. The head is halted, not removed, when
// its shooter is gone, when it hits something or when its time is up.
void Projectiles_StepStream(Projectile *p, int slot)
{
    if (!p) return;
    int32_t count = 0;
    Units_GetTable(&count);
    const Unit *shooter = Units_GetRecord(p->shooter);
    if (!shooter || (shooter->state != UNIT_ALIVE && shooter->state != UNIT_CARRIED)) {
        p->speed = 0;
        p->verticalSpeed = 0;
        return;
    }
    ++p->streamCounter;
    // The head stays at its origin for the first three ticks.
    if (p->streamCounter <= 3) return;
    const int oldX = p->x, oldZ = p->z;
    const float oldH = p->height;
    const float ax = p->speed * p->dirX + p->fracX, az = p->speed * p->dirZ + p->fracZ;
    // Whole units go to the position and the rest is carried over. Floor keeps the carried part in
    // 0 to 1 for negative moves too: -2.25 becomes -3 and 0.75.
    p->x += int32_t(std::floor(ax));
    p->z += int32_t(std::floor(az));
    p->fracX = ax - std::floor(ax);
    p->fracZ = az - std::floor(az);
    p->height += p->verticalSpeed;
    if (p->secondaryTarget >= 0 && !Units_AliveAt(p->secondaryTarget)) p->secondaryTarget = -1;
    const int hit = Projectiles_StepTraced(p, slot, oldX, oldZ, oldH);
    const int counter = p->streamCounter;
    // The counter cancels out, so the head runs on while ticksLeft is at least 0. With counter 10,
    // ticksLeft 0 compares 7 < 8 and goes on; -1 compares 7 < 7 and stops.
    if (hit || !(counter - 3 < std::max(0, p->ticksLeft + counter - 2))) {
        p->speed = 0;
        p->verticalSpeed = 0;
        // A head that merely runs out of time leaves the impact where it was.
        if (hit) Projectiles_SetImpact(slot, p->x, p->z, p->height);
    }
}

int Projectiles_StreamAnim(const WeaponDef *w)
{
    int k = 0;
    if (w && w->subtype[0]) {
        if (Contains(w->subtype, "dieselflame")) k = 2;
        else if (Contains(w->subtype, "bluefire")) k = 1;
    }
    int anim = StreamAnimIndex(k);
    // Falls back to the first animation when the special one is not available or has no frames.
    if (k != 0 && (anim < 0 || FxAnim_FrameCount(anim) <= 0)) anim = StreamAnimIndex(0);
    return anim;
}

// Writes x, z and height, in that order, of the point where particles start. Returns 0 when the
// shooter is gone, so the stream stops pouring.
int Projectiles_StreamOrigin(const Projectile *p, int slot, const WeaponDef *w, float out[3])
{
    const Unit *u = p ? Units_GetRecord(p->shooter) : nullptr;
    if (!u || (u->state != UNIT_ALIVE && u->state != UNIT_CARRIED)) return 0;
    const ProjectileShooterColumns *c = Projectiles_GetShooterColumns();
    // The shooter's slot may have been reused by a new unit; a differing handle shows that. A
    // stored handle of 0 skips the check.
    if (c->handle[slot] != 0 && c->handle[slot] != u->handle) return 0;
    if (!w) {
        out[0] = float(p->originX);
        out[1] = float(p->originZ);
        out[2] = p->height;
        return 1;
    }
    GameWorld *world = World_Get();
    float dx = 0, dy = 0, dz = 0;
    if (p->fromPiece && c->piece[slot] >= 0 && Units_PieceOffset(u, c->piece[slot], &dx, &dy, &dz)) {
        out[0] = float(u->x) + dx;
        out[1] = float(u->z) + dz;
        // Keeps the muzzle at least 12 above the ground beneath it, so that a low piece or a slope
        // does not bury the flame.
        out[2] = std::max(UnitGround(world, u) + dy + u->lift,
                          GroundAt(world, int(std::floor(out[0])), int(std::floor(out[1]))) + 12.0f);
        return 1;
    }
    out[0] = float(u->x);
    out[1] = float(u->z);
    if (!world) {
        out[2] = std::max(u->lift + 12.0f, 12.0f);
        return 1;
    }
    const float ground = GroundAt(world, u->x, u->z);
    out[2] = std::max(Units_HeightAboveGround(world, u) + ground + 12.0f, ground + 12.0f);
    return 1;
}

void Projectiles_EmitStreamParticles(Projectile *p, int slot)
{
    // Emits on odd values of ticksLeft, so on every other tick as it counts down.
    if (!p || (p->ticksLeft & 1) == 0) return;
    const WeaponDef *w = Projectiles_FiringWeapon(slot);
    const int anim = Projectiles_StreamAnim(w);
    if (anim < 0) return;
    float o[3];
    if (!Projectiles_StreamOrigin(p, slot, w, o)) return;
    StreamImpact &g = g_Impacts[slot];
    // An impact at (0, 0) is taken as not set yet. Projectiles_SetImpact writes to the same array
    // entry, so g holds the new point afterwards.
    if (g.x == 0 && g.z == 0) {
        GameWorld *world = World_Get();
        const float h = world ? Units_GetSweetSpot(world, p->targetX, p->targetZ, p->secondaryTarget) : p->height;
        Projectiles_SetImpact(slot, p->targetX, p->targetZ, h);
    }
    const double gx = g.x - o[0], gz = g.z - o[1], gh = g.height - o[2];
    const double m = std::sqrt(gx * gx + gz * gz + gh * gh);
    // Also guards the divisions by m below.
    if (m < 1) return;
    // Made whether or not the viewing seat sees the shooter: the flame must
    // reach targets in view, and the particle pass hides what is in fog.
    const double v = w && w->weaponvelocity > 0 ? w->weaponvelocity / 60.0 : 8.0;
    double f[3];
    for (double &fi : f) {
        g_EffectsRandomSeed = g_EffectsRandomSeed * 214013u + 2531011u;
        // Gives each axis its own factor from 0.95 to 1.05, which spreads the flame slightly.
        fi = double((g_EffectsRandomSeed >> 21) & 0x3FF) / 1023.0 * 0.1 + 0.95;
    }
    Particle *q = Particles_SpawnSprite(anim, int(std::floor(o[0])), int(std::floor(o[1])), int(std::floor(o[2])),
                                        Clamp16(f[2] * (gh / m * v) * 65536.0));
    if (!q) return;
    q->xSpeed = Clamp16(f[0] * (gx / m * v) * 65536.0);
    q->zSpeed = Clamp16(f[1] * (gz / m * v) * 65536.0);
    // Flight time at the speed before the random factors: 100 units at 8 a step give 12. At least
    // 1, and capped to what the 16-bit field holds.
    q->lifetime = uint16_t(std::clamp(std::floor(m / v), 1.0, 65535.0));
    // The link lets a later Projectiles_SetImpact for this slot find the particle and shorten it.
    q->flameLink = int16_t(slot + 1);
}
