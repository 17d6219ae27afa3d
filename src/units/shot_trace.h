// Shot path tracing: what one straight piece of a shot's flight meets first
// (the map's edge, a unit, a feature, water, the ground or the aim point),
// sampled at steps of at most one 16-unit cell. Deterministic simulation
// logic.
#pragma once
#include <cstdint>

struct Projectile;

// Results of Shot_TracePath.
enum : int {
    SHOT_NOTHING = 0,
    SHOT_OUTSIDE = 1,
    SHOT_UNIT = 2,
    SHOT_FEATURE = 3,
    SHOT_WATER = 4,
    SHOT_GROUND = 5,
    SHOT_BOUNCE = 6,
    SHOT_TARGET_POINT = 100,
};

// What the shot test's callbacks read: the sample point and the shot.
struct ShotProbe {
    int32_t x, z;
    uint8_t special;
};

// The piece from (x0, z0, h0) to (x1, z1, h1). The outputs are the sample
// where something was met (the end point when nothing was); out unit is -1
// unless a unit was met.
int Shot_TracePath(const Projectile *p, int x0, int z0, float h0, int x1, int z1, float h1, int targetSlot,
                   int targetPointTest, int *outX, int *outZ, float *outH, int *outUnit);
// Walks from the point into the target's box: 2 at its surface, or what is
// met in front of it.
int Shot_AimIntoBox(const Projectile *p, int targetSlot, int x, int z, float h, int *outX, int *outZ, float *outH,
                    int *outUnit);
// The shot test's two callbacks (user is a ShotProbe).
int Shot_CellOccupantHit(void *user, int slot, int owner, int height);
int Shot_FlyerHit(void *user, int x, int z, int height, int owner);
// Squared distance from p to the segment a-b, + 0.5, truncated.
int64_t Math_SegmentPointDistSq(float px, float pz, float ax, float az, float bx, float bz);

// The alive fliers, in slot order; rebuilt once a tick.
void Units_RebuildFlyerList();
