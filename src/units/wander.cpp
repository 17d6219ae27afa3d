// Wandering shots: born in front of the shooter, they drift over the ground
// on a course that changes at random (their own generator, seeded from the
// tick) and hurt what they pass over every step.
#include "units/projectiles.h"

#include <cmath>

#include "units/fx_anim.h"
#include "units/screen_shake.h"
#include "units/unit_table.h"
#include "world/occupancy.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Direction and speed from the 16.16 velocity of one sub-step.
void Heading(Projectile &p)
{
    // A zero velocity has no direction and would divide by zero below, so the previous direction
    // and speed stay.
    if (p.wanderVelX == 0 && p.wanderVelZ == 0) return;
    const double vx = p.wanderVelX, vz = p.wanderVelZ;
    const double len = std::sqrt(vx * vx + vz * vz);
    p.dirX = float(vx / len);
    p.dirZ = float(vz / len);
    // The divisor is 2 x 65536: it removes the fixed point and halves the result. Two sub-steps of
    // 65536 move the shot 2 units in Move but give a speed of 1.0.
    p.speed = float(double(p.wanderSubSteps) * len * (1.0 / 131072.0));
}

// Casting a double outside the int32 range is undefined, so both ends saturate before the cast and
// a NaN becomes 0.
int32_t TruncFixed(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

void NewCourse(Projectile &p)
{
    // The second draw is made from the first and becomes the next seed, so each course uses up two
    // numbers.
    const uint32_t r1 = Projectiles_WanderRandom(p.wanderSeed), r2 = Projectiles_WanderRandom(r1);
    p.wanderSeed = r2;
    const double a = double(r1) / 2147483648.0, b = double(r2) / 2147483648.0;
    const double vx = double(p.wanderVarX), vz = double(p.wanderVarZ);
    // The swing is added to the launch velocity, not the current one, so changes of course do not
    // pile up. With a variation of 3, a = 0 gives -3 units, a = 0.5 gives 0 and a = 1 gives +3.
    p.wanderVelX = TruncFixed(double(p.wanderBaseX) - std::trunc((vx * 2.0 * a - vx) * -65536.0));
    p.wanderVelZ = TruncFixed(double(p.wanderBaseZ) - std::trunc((vz * 2.0 * b - vz) * -65536.0));
    Heading(p);
}

int Frames(int anim)
{
    const int f = FxAnim_FrameCount(anim);
    return f > 0 ? f : FxAnim_DurationCount(anim);
}

int FrameTicks(int anim, int frame)
{
    // Callers check first that the art has at least one duration, or n - 1 would be -1. Frames
    // past the last duration reuse it, and the clamp fits the 16-bit timer.
    const int n = FxAnim_DurationCount(anim);
    const int d = FxAnim_FrameDuration(anim, frame < n ? frame : n - 1);
    return d < 0 ? 0 : d > 65535 ? 65535 : d;
}

bool BeginRow(Projectile &p, int row)
{
    const int a = p.wanderAnims[row];
    if (a < 0 || FxAnim_DurationCount(a) < 1) {
        p.art = -1;
        return false;
    }
    p.wanderFrameIndex = 0;
    p.wanderFrameTimer = uint16_t(FrameTicks(a, 0));
    p.displayedFrame = 0;
    p.artKind = 2;
    p.art = int16_t(a);
    return true;
}

// false when the row is over.
bool AdvanceRow(Projectile &p, int row)
{
    const int a = p.wanderAnims[row];
    if (a < 0 || FxAnim_DurationCount(a) < 1) return false;
    // A duration of 3 lasts three calls: 3 to 2, 2 to 1, then the next frame. Durations 0 and 1
    // both last one call.
    if (p.wanderFrameTimer >= 2) {
        --p.wanderFrameTimer;
        return true;
    }
    int index = p.wanderFrameIndex + 1;
    if (index >= Frames(a)) {
        // Only row 1 loops; the other rows drop their art and report the end to StepWander.
        if (row != 1) {
            p.art = -1;
            return false;
        }
        index = 0;
    }
    p.wanderFrameIndex = uint16_t(index);
    p.wanderFrameTimer = uint16_t(FrameTicks(a, index));
    p.displayedFrame = int16_t(2 * index);
    return true;
}

void Move(Projectile &p)
{
    for (int i = 0; i < p.wanderSubSteps; ++i) {
        p.wanderX += p.wanderVelX;
        p.wanderZ += p.wanderVelZ;
    }
    // Only whole units are published; the fraction stays in wanderX and wanderZ, so slow shots
    // still advance.
    p.x = int32_t(p.wanderX >> 16);
    p.z = int32_t(p.wanderZ >> 16);
}

void Hit(Projectile &p, int slot)
{
    GameWorld *world = World_Get();
    int ground = 0;
    // Over ground below sea level this world flag skips the whole hit: accounting, sound, shake
    // and damage.
    if (world && world->noSeaLevelTrigger && Map_GetGroundHeight(world, p.x, p.z, &ground) && ground < world->seaLevel)
        return;
    ShotAccounting *a = Projectiles_Accounting();
    if (a->active && a->shooter == p.shooter) a->impact = 1;
    Projectiles_PlayImpactSound(&p, -1);
    const ProjectileShooterColumns *c = Projectiles_GetShooterColumns();
    ScreenShake_AddAt(p.x, p.z, c->shakeMagnitude[slot], c->shakeDuration[slot]);
    Projectiles_ApplyAreaDamage(&p, slot);
    Projectiles_DamageFeatures(&p);
}

}  // namespace

uint32_t Projectiles_WanderRandom(uint32_t x)
{
    // 127773 is 2147483647 / 16807 rounded down, and the arithmetic wraps at 32 bits. An input of
    // 1 gives 16807; an input of 0 gives 2147483647.
    const uint32_t r = x * 16807u - (x / 127773u) * 2147483647u;
    return r == 0 ? 2147483647u : r;
}

void Projectiles_StartWander(int slot, const WeaponDef *w, const Unit *shooter, int tx, int tz)
{
    Projectile *pp = Projectiles_Get(slot);
    if (!pp || !w || !shooter || !w->wandering) return;
    Projectile &p = *pp;
    const double dx = double(tx) - shooter->x, dz = double(tz) - shooter->z;
    const double len = std::sqrt(dx * dx + dz * dz);
    // A target on the shooter's own spot gives a zero direction, hence no velocity and no
    // variation.
    const double ux = len > 0.0 ? dx / len : 0.0, uz = len > 0.0 ? dz / len : 0.0;
    const uint32_t tick = uint32_t(Units_GetTick());
    p.wanderState = WANDER_LAUNCHING;
    // The launch wait depends on tick parity: after an odd tick the first step begins the start
    // row, after an even one the second does.
    p.wanderFrameTimer = (tick & 1) ? 1 : 2;
    p.wanderFrameIndex = 0;
    p.wanderSubSteps = w->wanderSubSteps;
    const double v = double(p.wanderSubSteps) * double(w->wanderStepDistance);
    p.wanderVelX = p.wanderBaseX = TruncFixed(ux * v);
    p.wanderVelZ = p.wanderBaseZ = TruncFixed(uz * v);
    // The axes are crossed so the swing goes sideways: a shot fired along X (ux = 1, uz = 0)
    // varies only in Z.
    p.wanderVarX = float(double(w->maxvariation) * uz);
    p.wanderVarZ = float(double(w->maxvariation) * ux);
    // Subtracting the negative product puts the start 32 units ahead of the shooter along the aim.
    p.wanderX = int64_t(shooter->x) * 65536 - int64_t(std::trunc(ux * -32.0 * 65536.0));
    p.wanderZ = int64_t(shooter->z) * 65536 - int64_t(std::trunc(uz * -32.0 * 65536.0));
    p.x = int32_t(p.wanderX >> 16);
    p.z = int32_t(p.wanderZ >> 16);
    p.fracX = p.fracZ = 0.0f;
    const uint32_t t = tick / 2;
    // Only the low 16 bits of t count: 0x1234 becomes 0x12003400. Ticks 2n and 2n + 1 share a
    // seed.
    p.wanderSeed = ((t >> 8) << 24) | ((t & 0xFFu) << 8);
    p.wanderRemaining = w->wanderDuration;
    p.wanderVarTimer = p.wanderVarTime = w->wanderVariationTime;
    for (int i = 0; i < 3; ++i) p.wanderAnims[i] = w->wanderAnims[i];
    GameWorld *world = World_Get();
    p.height = p.launchHeight = world ? float(Terrain_GetHeight(world, p.x, p.z)) : 0.0f;
    p.verticalSpeed = p.gravity = p.pitch = 0.0f;
    p.artKind = 2;
    p.art = -1;
    p.displayedFrame = 0;
    p.fromPiece = 0;
    Heading(p);
}

void Projectiles_StepWander(Projectile *pp, int slot)
{
    if (!pp) return;
    Projectile &p = *pp;
    switch (p.wanderState) {
    case WANDER_LAUNCHING:
        if (p.wanderFrameTimer > 1) {
            --p.wanderFrameTimer;
            if (!Projectiles_ShooterPresent(&p)) p.inUse = 0;
            return;
        }
        if (BeginRow(p, 0)) {
            p.wanderState = WANDER_START_ANIM;
            return;
        }
        p.wanderState = WANDER_WANDERING;
        // The result is ignored on purpose of flow: without loop art the shot still wanders and
        // hurts, only with art -1.
        BeginRow(p, 1);
        NewCourse(p);
        return;
    case WANDER_START_ANIM:
        if (AdvanceRow(p, 0)) return;
        p.wanderState = WANDER_WANDERING;
        BeginRow(p, 1);
        NewCourse(p);
        return;
    case WANDER_WANDERING:
        AdvanceRow(p, 1);
        Move(p);
        // The new course comes after Move, so it takes effect on the next step. A variation time
        // of 15 changes course every 15 steps; 0 changes it on every step.
        if (--p.wanderVarTimer <= 0) {
            NewCourse(p);
            p.wanderVarTimer += p.wanderVarTime;
        }
        Hit(p, slot);
        // Tested after the hit, so even a duration of 0 gives one damaging step.
        if (--p.wanderRemaining > 0) return;
        if (BeginRow(p, 2)) p.wanderState = WANDER_END_ANIM;
        else p.inUse = 0;
        return;
    case WANDER_END_ANIM:
        // During the end row the shot keeps drifting but no longer calls Hit.
        if (AdvanceRow(p, 2)) Move(p);
        else p.inUse = 0;
        return;
    default: p.inUse = 0; return;
    }
}
