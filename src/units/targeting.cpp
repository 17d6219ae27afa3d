#include "units/targeting.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/mathx.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "units/weapon_rules.h"
#include "world/world.h"

namespace {

constexpr int16_t kMissionPatrol = 4;

int32_t g_CountByPlayer[9];

// The scan period of each side (the last for owners above 8), with the unit
// limit and the count it was worked out from.
struct ScanPeriod {
    int64_t limit = 0, count = -1;
    uint64_t multiplier = 0;  // of the period's divisibility test
};
ScanPeriod g_ScanPeriods[10];

int64_t Sq(int64_t v) { return v * v; }

// Beyond the farthest centre of a mobile unit whose footprint touches u's.
// A footprint of f cells starts at the cell of (position - 8f), so along an
// axis two touching ones of f and g cells lie less than 8 (f + g) + 16
// apart; the diagonal is under 3/2 of that.
int64_t TouchReach(const Unit *u)
{
    const int own = std::max({1, int(u->footprintW), int(u->footprintH)});
    return 3 * (8 * int64_t(own + UNIT_MOVE_FOOTPRINT_MAX) + 16) / 2;
}

}  // namespace

int64_t Units_TargetDistanceSq(const Unit *u, const Unit *t)
{
    if (!u || !t) return 0;
    int64_t dx = int64_t(t->x) - u->x, dz = int64_t(t->z) - u->z;
    const UnitDef *d = Units_GetDef(t->defIndex);
    if (d && !(d->maxvelocity > 0) && d->footprintx > 0 && d->footprintz > 0) {
        int64_t hx = 8 * int64_t(d->footprintx), hz = 8 * int64_t(d->footprintz);
        if (t->rotation & 1) std::swap(hx, hz);
        int64_t ax = std::llabs(dx), az = std::llabs(dz);
        return (ax > hx ? Sq(ax - hx) : 0) + (az > hz ? Sq(az - hz) : 0);
    }
    return dx * dx + dz * dz;
}

int Units_WeaponInRange(const Unit *u, const WeaponDef *w, const Unit *t)
{
    if (!w || !u || !t) return 0;
    int64_t r = Weapon_Range(w), n = Weapon_MinRange(w);
    int64_t d = Units_TargetDistanceSq(u, t);
    return r > 0 && d <= r * r && d >= n * n ? 1 : 0;
}

int Units_IsGivenUpTarget(const Unit *u, const Unit *c)
{
    if (!u || !c) return 0;
    if (!(uint32_t(Units_GetTick()) < uint32_t(u->gaveUpUntil))) return 0;
    if (u->gaveUpHandle != c->handle) return 0;
    if (u->gaveUpX != INT32_MIN && Sq(int64_t(u->x) - u->gaveUpX) + Sq(int64_t(u->z) - u->gaveUpZ) > 1024) return 0;
    return Sq(int64_t(c->x) - u->gaveUpTargetX) + Sq(int64_t(c->z) - u->gaveUpTargetZ) <= 1024 ? 1 : 0;
}

int Units_TargetScanDue(const Unit *u)
{
    if (!u) return 0;
    int64_t limit = 0;
    if (GameWorld *world = World_Get()) {
        limit = Mission_IsLoaded(&world->mission) && world->mission.maxUnits > 0 ? world->mission.maxUnits
                                                                     : world->lineup.unitLimit;
    }
    if (limit <= 0) limit = 2000;
    const int64_t n = u->owner <= 8 ? g_CountByPlayer[u->owner] : 0;
    // Every unit asks every tick, and all of a side's units get the same
    // period: it is kept with the limit and the count it came from.
    ScanPeriod &memo = g_ScanPeriods[u->owner <= 8 ? u->owner : 9];
    if (memo.limit != limit || memo.count != n) {
        const int64_t q = limit / 30;
        const int64_t e = n > q + 1 ? (q + n) / (q + 1) : 1;
        memo.limit = limit;
        memo.count = n;
        const uint32_t period = uint32_t(2 * e);
        // x % period == 0 exactly when x * m <= m - 1 (mod 2^64) for every
        // 32-bit x: a multiply where a division stood.
        memo.multiplier = UINT64_MAX / period + 1;
    }
    const uint32_t x = u->handle + uint32_t(Units_GetTick());
    return uint64_t(x) * memo.multiplier <= memo.multiplier - 1 ? 1 : 0;
}

int64_t Units_EngageRadius(const Unit *u, const UnitDef *def)
{
    if (!u || !def) return 0;
    const WeaponDef *w = &def->weapons[0];
    int64_t r = Weapon_Range(w);
    if (u->standingOrder == 1 && u->missionKind != kMissionPatrol) {
        // A blade strikes any mobile foe whose footprint touches, however
        // far the centres: the search must reach the farthest such centre
        // (the search's filter keeps only what the blade strikes).
        if (Units_WeaponIsMelee(w) && r > 0) r = std::max(r, TouchReach(u));
        return r;
    }
    int64_t wide = w->range;
    return wide > def->sightdistance ? wide : def->sightdistance;
}

int Units_MayAutoRetarget(const Unit *u)
{
    if (!u) return 0;
    switch (u->attackOrigin) {
    case 0:
    case 3: return 1;
    case 1: return Players_IsHuman(u->owner) ? 0 : 1;
    default: return 0;
    }
}

int Players_IsHuman(int p)
{
    GameWorld *world = World_Get();
    if (!world || p < 1 || p > 8) return 0;
    return world->lineup.slots[p - 1].kind == LINEUP_HUMAN ? 1 : 0;
}

void Units_RecountByPlayer()
{
    for (int32_t &c : g_CountByPlayer) c = 0;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; ++s) {
        // Records lie further apart than the hardware's stride prefetch
        // reaches: the two lines read of every slot are asked for ahead.
        if (s + 8 < count) {
            __builtin_prefetch(&units[s + 8].state);
            __builtin_prefetch(&units[s + 8].underConstruction);
        }
        if (units[s].state == UNIT_ALIVE && !units[s].underConstruction && units[s].owner <= 8)
            ++g_CountByPlayer[units[s].owner];
    }
}

int32_t Units_AngleUnits(float radians) { return Math_SaturateToInt32(double(radians * 65536.0f / 6.2831855f)); }

int32_t Units_GetCountByPlayer(int p) { return p >= 0 && p <= 8 ? g_CountByPlayer[p] : 0; }
