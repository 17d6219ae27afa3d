// Shot path tracing and the flier list.
#include "units/shot_trace.h"

#include <cmath>
#include <cstdlib>

#include "units/projectiles.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_measures.h"
#include "units/unit_queries.h"
#include "units/unit_table.h"
#include "world/occupancy.h"
#include "world/world.h"

namespace {

// Holds slots in ascending order, valid up to g_FlyerCount. An entry can go stale between
// rebuilds, so Shot_FlyerHit checks state again before trusting it.
int16_t g_Flyers[UNIT_MAX];
int g_FlyerCount;

// The unit's height band: [base + low, base + high] and the base itself.
void Band(const Unit *u, int64_t *base, int64_t *low, int64_t *high)
{
    int bottom = 0, top = 32;
    Units_GetModelExtent(u->defIndex, &bottom, &top);
    const float s = Units_SurfaceHeight(World_Get(), u);
    // Floor rather than truncation, so -0.5 becomes -1. A height that is not finite gives base 0,
    // since converting it to an integer would be undefined.
    const int64_t b = std::isfinite(s) ? int64_t(std::floor(double(s))) : 0;
    *base = b;
    *low = b + bottom;
    *high = b + top;
}

int64_t Floor64(float v) { return std::isfinite(v) ? int64_t(std::floor(double(v))) : 0; }

int ClampInt(int64_t v) { return int(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

// Ties one shot to the callbacks that Map_TestShotPoint takes. callbacks.user points at this
// object's own probe, so a copied Tester would still refer to the probe of the original.
struct Tester {
    const Projectile *p;
    ShotProbe probe;
    ShotCallbacks callbacks;

    explicit Tester(const Projectile *shot) : p(shot), probe{0, 0, shot->special}
    {
        callbacks.object = Shot_CellOccupantHit;
        callbacks.point = Shot_FlyerHit;
        callbacks.user = &probe;
    }
    int Test(int x, int z, float h, int *outUnit)
    {
        // The sample point goes into the probe before the map test, because Shot_CellOccupantHit
        // reads it from there.
        probe.x = x;
        probe.z = z;
        *outUnit = -1;
        GameWorld *world = World_Get();
        if (!world) return SHOT_NOTHING;
        return Map_TestShotPoint(world, x, z, ClampInt(Floor64(h)), p->owner, p->flightFlags & 7, &callbacks, outUnit);
    }
};

void SetOut(int *ox, int *oz, float *oh, int x, int z, float h)
{
    *ox = x;
    *oz = z;
    *oh = h;
}

}  // namespace

// Projects p onto the segment and clamps to its ends. For p (3, 4) and a segment from (0, 0) to
// (10, 0), t is 30 / 100 = 0.3, the nearest point is (3, 0) and the result is 16.
int64_t Math_SegmentPointDistSq(float px, float pz, float ax, float az, float bx, float bz)
{
    const float dx = bx - ax, dz = bz - az;
    const float len = dx * dx + dz * dz;
    float t = 0.0f;
    // A segment of almost no length counts as the point a, which avoids dividing by zero.
    if (len > 0.0001f) {
        t = ((px - ax) * dx + (pz - az) * dz) / len;
        t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    }
    const float cx = ax + t * dx - px, cz = az + t * dz - pz;
    const float d = cx * cx + cz * cz + 0.5f;
    // Written as a negated comparison so that NaN also lands here. Such distances, and those too
    // big for the integer, come back as the farthest possible value.
    if (!(d < 9.0e18f)) return INT64_MAX;
    return int64_t(d);
}

// Returns 1 when the cell's unit stops the shot; units of the shot's own owner let it pass. The
// band starts at the base, not at the model's bottom: with base 40, bottom 10 and top 30, heights
// 40 to 70 count.
int Shot_CellOccupantHit(void *user, int slot, int owner, int height)
{
    const ShotProbe *probe = static_cast<const ShotProbe *>(user);
    const Unit *u = Units_GetRecord(slot);
    if (!u || u->state != UNIT_ALIVE || u->owner == owner) return 0;
    int64_t b, low, high;
    Band(u, &b, &low, &high);
    if (height < b || height > high) return 0;
    // For a special shot, sharing the cell is not enough: the exact sample point must also lie in
    // the unit's hit quad.
    if (probe && probe->special && !Units_PointInHitQuad(u, probe->x, probe->z)) return 0;
    return 1;
}

// Returns the slot of the first listed flier whose footprint cells and model band contain the
// point, else -1. Unlike the ground test, the space between base and model bottom is open, so
// shots pass beneath.
int Shot_FlyerHit(void *, int x, int z, int height, int owner)
{
    int32_t count = 0;
    Units_GetTable(&count);
    const int cx = Map_CellOf(x), cz = Map_CellOf(z);
    for (int i = 0; i < g_FlyerCount; ++i) {
        const int s = g_Flyers[i];
        if (s >= count) continue;
        const Unit *u = Units_GetRecord(s);
        if (!u || u->state != UNIT_ALIVE || u->owner == owner) continue;
        // A cheap rejection before the footprint lookup. The differences are taken in 64 bits so
        // that far apart coordinates cannot overflow.
        if (std::llabs(int64_t(u->x) - x) > 128 || std::llabs(int64_t(u->z) - z) > 128) continue;
        int fx = 1, fz = 1;
        Units_GetDefFootprintCells(u->defIndex, &fx, &fz);
        // Cells are 16 units wide, so fx * 8 is half the footprint: a width of 3 cells starts 24
        // units before the centre.
        const int c0 = Map_CellOf(u->x - fx * 8), r0 = Map_CellOf(u->z - fz * 8);
        if (cx < c0 || cx >= c0 + fx || cz < r0 || cz >= r0 + fz) continue;
        int64_t b, low, high;
        Band(u, &b, &low, &high);
        if (height >= low && height <= high) return s;
    }
    return -1;
}

// Clamps the start point to the target's box, which gives the nearest point of the box, then
// samples the way there. A start already inside the box horizontally needs no steps and is
// reported as a hit on the target at once.
int Shot_AimIntoBox(const Projectile *p, int targetSlot, int x, int z, float h, int *ox, int *oz, float *oh,
                    int *outUnit)
{
    const Unit *t = Units_GetRecord(targetSlot);
    int32_t lo[3] = {}, hi[3] = {};
    if (t) Units_GetBoundingBox(t, lo, hi);
    const int gx = t ? (x < lo[0] ? lo[0] : x > hi[0] ? hi[0] : x) : x;
    const int gz = t ? (z < lo[2] ? lo[2] : z > hi[2] ? hi[2] : z) : z;
    const float gh = t ? (h < float(lo[1]) ? float(lo[1]) : h > float(hi[1]) ? float(hi[1]) : h) : h;
    const int64_t ax = std::llabs(int64_t(gx) - x), az = std::llabs(int64_t(gz) - z);
    // Rounds up so that a step covers at most 8 units on the longer axis: offsets of 20 and 5 give
    // (20 + 7) / 8 = 3 steps.
    const int64_t n = ((ax > az ? ax : az) + 7) / 8;
    Tester test(p);
    for (int64_t i = 1; i <= n; ++i) {
        const int sx = int(x + (int64_t(gx) - x) * i / n), sz = int(z + (int64_t(gz) - z) * i / n);
        const float sh = h + float(i) * (gh - h) / float(n);
        int met = -1;
        const int r = test.Test(sx, sz, sh, &met);
        // Meeting the target itself does not end the walk, so the reported point is the box
        // surface and not the first cell the target occupies.
        if (r == SHOT_NOTHING || (r == SHOT_UNIT && met == targetSlot)) continue;
        SetOut(ox, oz, oh, sx, sz, sh);
        *outUnit = met;
        return r;
    }
    SetOut(ox, oz, oh, gx, gz, gh);
    *outUnit = targetSlot;
    return SHOT_UNIT;
}

// Samples the piece cell by cell. Before testing a sample it checks whether the step just taken
// came within 24 units of the target, or of the aim point when there is no target record, so a
// near pass between two samples still counts.
int Shot_TracePath(const Projectile *p, int x0, int z0, float h0, int x1, int z1, float h1, int targetSlot,
                   int targetPointTest, int *ox, int *oz, float *oh, int *outUnit)
{
    int dummyX, dummyZ, dummyUnit;
    float dummyH;
    if (!ox) ox = &dummyX;
    if (!oz) oz = &dummyZ;
    if (!oh) oh = &dummyH;
    if (!outUnit) outUnit = &dummyUnit;
    // Filled in before any early return, so the caller gets the end point and -1 even without a
    // shot or without steps.
    SetOut(ox, oz, oh, x1, z1, h1);
    *outUnit = -1;
    if (!p) return SHOT_NOTHING;
    const int64_t ddx = int64_t(x1) - x0, ddz = int64_t(z1) - z0;
    const int64_t n = Map_CellDistance(ClampInt(ddx), ClampInt(ddz));
    // A special shot gets no near pass check against its target; it can meet that unit only
    // through the sample test.
    const Unit *t = p->special ? nullptr : Units_GetRecord(targetSlot);
    int64_t tb = 0, tlow = 0, thigh = 0;
    if (t) Band(t, &tb, &tlow, &thigh);
    Tester test(p);
    int px = x0, pz = z0;
    float ph = h0;
    for (int64_t i = 1; i <= n; ++i) {
        const int sx = int(x0 + ddx * i / n), sz = int(z0 + ddz * i / n);
        // The last sample takes h1 itself, so rounding in the interpolation cannot shift the end
        // height.
        const float sh = i == n ? h1 : h0 + float(i) * (h1 - h0) / float(n);
        SetOut(ox, oz, oh, sx, sz, sh);
        if (t) {
            const float tx = float(t->x), tz = float(t->z);
            const int64_t J = Math_SegmentPointDistSq(tx, tz, float(px), float(pz), float(sx), float(sz));
            const float dx = float(sx - px), dz = float(sz - pz), len = dx * dx + dz * dz;
            float w = 1.0f;
            if (len > 0.0001f) {
                // The same projection as in Math_SegmentPointDistSq, repeated because that
                // function returns only the distance and the height at the nearest point is needed
                // too.
                w = ((tx - float(px)) * dx + (tz - float(pz)) * dz) / len;
                w = w < 0.0f ? 0.0f : w > 1.0f ? 1.0f : w;
            }
            const float v = ph + (sh - ph) * w;
            // N is how far the shot passes above or below the target's band, 0 inside it. With a
            // band of 40 to 70 and v = 80, N is 10: J = 400 gives 500 and counts as near, J = 500
            // gives 600 and does not.
            const double N = v < float(tlow) ? double(tlow) - v : v > float(thigh) ? double(v) - double(thigh) : 0.0;
            if (J <= 576 && N * N + double(J) <= 576.0) {
                const int64_t D = int64_t(std::floor(double(w) * double(sx - px) + 0.5));
                const int64_t E = int64_t(std::floor(double(w) * double(sz - pz) + 0.5));
                const float dv = v - ph;
                // Tests the halfway point and then the nearest point itself, so that something
                // standing between the previous sample and the target stops the shot before
                // Shot_AimIntoBox takes over.
                for (int j = 1; j <= 2; ++j) {
                    const int qx = ClampInt(px + D * j / 2), qz = ClampInt(pz + E * j / 2);
                    const float qh = ph + float(j) * dv / 2.0f;
                    int met = -1;
                    const int r = test.Test(qx, qz, qh, &met);
                    if (r == SHOT_NOTHING || (r == SHOT_UNIT && met == targetSlot)) continue;
                    SetOut(ox, oz, oh, qx, qz, qh);
                    *outUnit = met;
                    return r;
                }
                return Shot_AimIntoBox(p, targetSlot, ClampInt(px + D), ClampInt(pz + E), v, ox, oz, oh, outUnit);
            }
        } else if (targetPointTest &&
                   Math_SegmentPointDistSq(float(p->targetX), float(p->targetZ), float(px), float(pz), float(sx),
                                           float(sz)) <= 576) {
            // Returned before this sample is tested, so the aim point wins over ground or a unit
            // met at the same sample. The outputs hold the sample, not the aim point.
            return SHOT_TARGET_POINT;
        }
        int met = -1;
        const int r = test.Test(sx, sz, sh, &met);
        if (r != SHOT_NOTHING) {
            *outUnit = met;
            return r;
        }
        px = sx;
        pz = sz;
        ph = sh;
    }
    return SHOT_NOTHING;
}

// Starts from zero each time, which drops dead units. A flier spawned after the rebuild cannot be
// met through this list until the next one.
void Units_RebuildFlyerList()
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    g_FlyerCount = 0;
    for (int s = 0; s < count && s < UNIT_MAX; ++s) {
        if (units[s].state != UNIT_ALIVE) continue;
        const UnitDef *d = Units_GetDef(units[s].defIndex);
        if (d && d->canfly) g_Flyers[g_FlyerCount++] = int16_t(s);
    }
}
