// Route state and the cell tests of a step.
#include "units/movement.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include "core/simd.h"

#include "core/mathx.h"
#include "core/perf_timers.h"
#include "units/capsules.h"
#include "units/footprints.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "world/moveclass.h"
#include "world/occupancy.h"
#include "world/route_fields.h"
#include "world/route_layers.h"
#include "world/route_search.h"
#include "world/world.h"

int32_t g_routeSearchesLeft = ROUTE_TICK_SEARCHES;
int32_t g_routeNodesUsed;

void Units_BeginRouteBudget()
{
    g_routeSearchesLeft = ROUTE_TICK_SEARCHES;
    g_routeNodesUsed = 0;
}

void Units_CountRouteNodes(int nodes)
{
    if (nodes > 0) g_routeNodesUsed = int32_t(std::min<int64_t>(int64_t(g_routeNodesUsed) + nodes, INT32_MAX));
}

void Units_ResetRouteState(Unit *u)
{
    if (!u) return;
    UnitRouteState &r = u->route;
    memset(&r, 0, sizeof r);
    r.lastX = r.segmentX = u->x;
    r.lastZ = r.segmentZ = u->z;
    r.waypointBest = ROUTE_NONE;
    r.expected = r.expectedMin = r.expectedCheckpoint = ROUTE_NONE;
    r.directMin = r.directCheckpoint = ROUTE_NONE;
    r.trackedGoalX = r.trackedGoalZ = ROUTE_NONE;
    r.cachedIndex = 255;
}

int Units_BlockedCellsAt(GameWorld *world, const Unit *u, const UnitDef *d, const MoveClass *mc, int x, int z)
{
    if (!world || !u || !d || d->canfly) return 0;
    const int fx = u->footprintW ? u->footprintW : 1, fz = u->footprintH ? u->footprintH : 1;
    return Route_CountBlockedCells(world, mc, d->maxslope, fx, fz, Map_CellOf(x - 8 * fx + 8),
                                   Map_CellOf(z - 8 * fz + 8));
}

namespace {

// The step's cell tests; from where the unit stands (allowance and the skip
// its own there) the cells the step does not leave are known already: a
// count over the route cells the footprint stands on is the allowance
// itself, and its own cells are free when the occupancy test is not skipped
// (so that whether it is, is asked only for a step onto other cells).
int StepBlockedAt(GameWorld *world, const UnitDef *d, const MoveClass *mc, const Unit *u, int slot, int allowance,
                  int *skipOccupancy, int x, int z, bool fromHere)
{
    if (!world || !d || !u) return 1;
    if (!d->canfly && !Units_WaterDepthAllows(world, d, x, z)) return 1;
    const int64_t fx = u->footprintW ? u->footprintW : 1, fz = u->footprintH ? u->footprintH : 1;
    const bool sameRouteCells = fromHere && Map_CellOf(int(x - 8 * fx + 8)) == Map_CellOf(int(u->x - 8 * fx + 8)) &&
                                Map_CellOf(int(z - 8 * fz + 8)) == Map_CellOf(int(u->z - 8 * fz + 8));
    if (!sameRouteCells && Units_BlockedCellsAt(world, u, d, mc, x, z) > allowance) return 1;
    if (Map_CellOf(x) != Map_CellOf(u->x) && Map_CellOf(z) != Map_CellOf(u->z)) {
        // No corner cutting.
        if (Units_BlockedCellsAt(world, u, d, mc, x, u->z) > allowance) return 1;
        if (Units_BlockedCellsAt(world, u, d, mc, u->x, z) > allowance) return 1;
    }
    const bool sameGridCells = fromHere && Map_CellOf(int32_t(x - 8 * fx)) == Map_CellOf(int32_t(u->x - 8 * fx)) &&
                               Map_CellOf(int32_t(z - 8 * fz)) == Map_CellOf(int32_t(u->z - 8 * fz));
    if (!sameGridCells) {
        if (*skipOccupancy < 0) *skipOccupancy = Units_FootprintBlockedAt(world, u, slot, u->x, u->z) != 0;
        if (!*skipOccupancy) {
            const int f = Units_FootprintBlockedAt(world, u, slot, x, z);
            if (f == 1) return 2;
            if (f == 2) return 3;
        }
    }
    if (const UnitDef *cap = Units_GetCollisionDef(u->defIndex))
        if (Units_CapsuleBlocked(cap, slot, 2.0f, u->heading, x, z, 1, u->heading, u->x, u->z)) return 2;
    return 0;
}

}  // namespace

int Units_StepBlocked(GameWorld *world, const UnitDef *d, const MoveClass *mc, const Unit *u, int slot, int allowance,
                      int skipOccupancy, int x, int z)
{
    int skip = skipOccupancy != 0;
    return StepBlockedAt(world, d, mc, u, slot, allowance, &skip, x, z, false);
}

int Units_StepBlockedFromHere(GameWorld *world, const UnitDef *d, const MoveClass *mc, const Unit *u, int slot,
                              int allowance, int *skipOccupancy, int x, int z)
{
    return StepBlockedAt(world, d, mc, u, slot, allowance, skipOccupancy, x, z, true);
}

// ---- Route following ----

namespace {

constexpr float kPi = 3.14159265f;

int SlotOf(const Unit *u) { return int(u - Units_GetTable(nullptr)); }

int64_t Sq(int64_t v) { return v * v; }

int32_t Clamp32(int64_t v) { return int32_t(std::min<int64_t>(v, INT32_MAX)); }

int32_t IntDist(int64_t ax, int64_t az, int64_t bx, int64_t bz) { return Clamp32(Units_IntDistance(ax, az, bx, bz)); }

// Whether IntDist (a, b) >= k, without the root: the floor of the root
// reaches k exactly when the square does k squared.
bool IntDistAtLeast(int64_t ax, int64_t az, int64_t bx, int64_t bz, int32_t k)
{
    if (k <= 0) return true;
    const unsigned __int128 dx = (unsigned __int128)(ax > bx ? ax - bx : bx - ax);
    const unsigned __int128 dz = (unsigned __int128)(az > bz ? az - bz : bz - az);
    return dx * dx + dz * dz >= (unsigned __int128)k * (unsigned __int128)k;
}

float Wrap(float a)
{
    while (a > kPi) a -= 2 * kPi;
    while (a <= -kPi) a += 2 * kPi;
    return a;
}

// The cell's holder slot (-1 none) and flags; false outside the grid.
bool CellHolder(GameWorld *world, int x, int z, int *holder, int *flags)
{
    if (!world->occupancyCells || x < 0 || z < 0 || x >= world->occupancyWidth || z >= world->occupancyHeight)
        return false;
    const OccupancyCell &c = world->occupancyCells[int64_t(z) * world->occupancyWidth + x];
    *holder = int(c.object) - 1;
    *flags = c.flags;
    return c.object != 0;
}

bool MobileGround(const UnitDef *d) { return d && d->maxvelocity > 0 && !d->canfly; }

static_assert(std::endian::native == std::endian::little && offsetof(UnitHeadingMemo, known) == 4);

// Math_Atan2(dx, -dz) of whole differences beyond the shared table below,
// kept for the last two asked by each slot: a unit that stands or steers at a
// fixed point asks the same again tick after tick.
struct AtanMemo {
    int32_t dx[2], dz[2];
    float a[2];
    uint8_t known, next;
};
AtanMemo g_atanMemo[UNIT_MAX];

// Math_Atan2(dx, -dz) of every small whole difference, filled as asked for:
// most steering points lie within this reach, and one entry serves every
// unit where the memo above misses as soon as its unit moves. Only dx >= 0 is
// kept: negating y negates the quotient, the arctangent and the half turn
// added to it exactly, so a negative dx gives the negated result. An entry
// holds the result's bits inverted, so 0 (the bits of a NaN, which
// Math_Atan2 never returns) marks one not computed yet.
constexpr int kAtanReach = 127, kAtanSide = 2 * kAtanReach + 1;
uint32_t g_atanSmall[kAtanSide * (kAtanReach + 1)];

// The record's memo of its heading's sine and cosine; inlined into the
// separation steer, which asks it of up to 16 neighbours a call.
inline __attribute__((always_inline)) void MemoSinCos(const Unit &o, float heading, float *s, float *c)
{
    UnitHeadingMemo &t = o.headingMemo;
    const uint32_t bits = std::bit_cast<uint32_t>(heading);
    // The bits and the known mark in one comparison.
    uint64_t held;
    memcpy(&held, &t, sizeof held);
    if (held != (uint64_t(1) << 32 | bits)) [[unlikely]] {
        Math_SinCos(heading, &t.s, &t.c);
        t.bits = bits;
        t.known = 1;
    }
    *s = t.s;
    *c = t.c;
}

}  // namespace

void Units_HeadingSinCos(int slot, float heading, float *s, float *c)
{
    if (slot < 0 || slot >= UNIT_MAX) {
        Math_SinCos(heading, s, c);
        return;
    }
    MemoSinCos(g_UnitTable[slot], heading, s, c);
}

float Units_SlotAtan2(int slot, int32_t dx, int32_t dz)
{
    const uint32_t ax = dx < 0 ? 0 - uint32_t(dx) : uint32_t(dx), iz = uint32_t(dz) + kAtanReach;
    if (ax <= uint32_t(kAtanReach) && iz < uint32_t(kAtanSide)) {
        uint32_t &e = g_atanSmall[iz * (kAtanReach + 1) + ax];
        if (!e) e = ~std::bit_cast<uint32_t>(Math_Atan2(float(int32_t(ax)), -float(dz)));
        const float a = std::bit_cast<float>(~e);
        return dx < 0 ? -a : a;
    }
    if (slot < 0 || slot >= UNIT_MAX) return Math_Atan2(float(dx), -float(dz));
    AtanMemo &m = g_atanMemo[slot];
    for (int i = 0; i < 2; i++)
        if ((m.known >> i & 1) && m.dx[i] == dx && m.dz[i] == dz) return m.a[i];
    const int i = m.next;
    m.next = uint8_t(i ^ 1);
    m.dx[i] = dx;
    m.dz[i] = dz;
    m.a[i] = Math_Atan2(float(dx), -float(dz));
    m.known = uint8_t(m.known | 1 << i);
    return m.a[i];
}

void Units_PrefetchSlotAtan2(int32_t dx, int32_t dz)
{
    const uint32_t ax = dx < 0 ? 0 - uint32_t(dx) : uint32_t(dx), iz = uint32_t(dz) + kAtanReach;
    if (ax <= uint32_t(kAtanReach) && iz < uint32_t(kAtanSide))
        __builtin_prefetch(&g_atanSmall[iz * (kAtanReach + 1) + ax]);
}

namespace {

// Units_CapsuleReachSinCos with the hull's measures taken once: the same
// sums in the same order.
struct HullReach {
    bool has = false;
    int front = 0, back = 0;
    float rad = 0, along = 0;
    HullReach() = default;
    explicit HullReach(const UnitDef *d)
    {
        int f = 0, b = 0, r = 0;
        has = Units_CapsuleDims(d, &f, &b, &r) != 0;
        front = f;
        back = b;
        const float l = float(f - b) / 2.0f, core = std::max(0.0f, float(f + b) / 2.0f - float(r));
        rad = float(r);
        along = std::fabs(l) + core;
    }
    float At(float sinAngle, float cosAngle, float dx, float dz) const
    {
        return rad + along * std::fabs(sinAngle * dx - cosAngle * dz);
    }
};

// The slots the current separation steer has met: a slot is met when its
// entry holds the call's stamp.
uint32_t g_steerSeen[UNIT_MAX];
uint32_t g_steerStamp;

int MoveBlockedAt(GameWorld *world, const Unit *u, const UnitDef *d, const MoveClass *mc, int slot, int x, int z);

// Forgets the waypoints so that the next tick plans again.
void DropRoute(Unit *u, bool keepRetry)
{
    UnitRouteState &r = u->route;
    r.generation++;
    r.waypointCount = r.waypointIndex = 0;
    r.noRoute = 1;
    if (!keepRetry) r.retryCountdown = 0;
    r.spare = 0;
    r.segmentX = u->x;
    r.segmentZ = u->z;
    r.waypointBest = ROUTE_NONE;
    r.waypointStall = 0;
}

}  // namespace

void Units_FillRouteQuery(GameWorld *world, const Unit *u, const UnitDef *d, RouteQuery *q)
{
    *q = {};
    q->moveClass = Units_DefMoveClass(world, d);
    q->slopeLimit = d ? d->maxslope : 0;
    q->player = u->owner;
    q->ownObject = SlotOf(u) + 1;
    q->footprintW = u->footprintW ? u->footprintW : 1;
    q->footprintH = u->footprintH ? u->footprintH : 1;
}

void Route_Request(Unit *u, const UnitDef *d, GameWorld *world, int gx, int gz)
{
    if (!u || !d || !world) return;
    UnitRouteState &r = u->route;
    RouteQuery q;
    Units_FillRouteQuery(world, u, d, &q);
    q.simplify = 1;
    q.goalMayBeOccupied = (u->targetSlot >= 0 || (u->missionKind == 1 && u->moveGroup != 0)) ? 1 : 0;
    Route route;
    int found = -1;
    if (u->missionKind == 1 && u->targetSlot < 0 && gx == u->goalX && gz == u->goalZ && !r.noRoute &&
        r.rerouteCount == 0) {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        int movers = 0;
        for (int s = 0; s < count && movers < 8; s++) {
            const Unit &o = units[s];
            if (o.state != UNIT_ALIVE || o.owner != u->owner || o.missionKind != 1 || o.goalX != gx || o.goalZ != gz)
                continue;
            if (MobileGround(Units_GetDef(o.defIndex))) movers++;
        }
        if (movers >= 8) {
            const double started = PerfPhase_NowMs();
            const int n = Route_FindViaField(world, u->x, u->z, gx, gz, &q, &route);
            g_PerfPhaseTimers.path += PerfPhase_NowMs() - started;
            g_PerfPhaseTimers.plans += 1;
            if (n >= 1) found = n;
        }
    }
    if (found < 0) {
        if (g_routeSearchesLeft <= 0 || g_routeNodesUsed >= ROUTE_TICK_NODES) {
            r.deferred = 1;
            if (r.deferredCount < 255) r.deferredCount++;
            return;
        }
        g_routeSearchesLeft--;
        const double started = PerfPhase_NowMs();
        found = Route_Find(world, u->x, u->z, gx, gz, &q, &route);
        g_PerfPhaseTimers.path += PerfPhase_NowMs() - started;
        g_PerfPhaseTimers.plans += 1;
        Units_CountRouteNodes(Route_GetLastSearchNodes());
    }
    r.deferred = 0;
    r.deferredCount = 0;
    r.generation++;
    r.advanceCountdown = 0;
    r.segmentX = u->x;
    r.segmentZ = u->z;
    r.goalX = gx;
    r.goalZ = gz;
    r.waypointCount = r.waypointIndex = 0;
    r.noRoute = 0;
    r.waypointStall = 0;
    r.waypointBest = ROUTE_NONE;
    if (found <= 0) {
        r.noRoute = 1;
        return;
    }
    const int n = std::min(found, UNIT_ROUTE_MAX);
    for (int i = 0; i < n; i++) {
        r.x[i] = route.x[i];
        r.z[i] = route.z[i];
    }
    r.waypointCount = uint8_t(n);
    r.segmentX = route.startX;
    r.segmentZ = route.startZ;
}

int Route_Follow(Unit *u, const UnitDef *d, GameWorld *world, int gx, int gz)
{
    if (!u || !d || d->canfly) return 0;
    UnitRouteState &r = u->route;
    if (gx != r.trackedGoalX || gz != r.trackedGoalZ) {
        r.lastX = u->x;
        r.lastZ = u->z;
        r.stallTicks = 0;
        r.rerouteCount = 0;
        r.trackedGoalX = gx;
        r.trackedGoalZ = gz;
        r.expected = r.expectedMin = r.expectedCheckpoint = r.directMin = r.directCheckpoint = ROUTE_NONE;
        r.cachedIndex = 255;
    }
    if (r.waypointCount == 0 && !r.noRoute) {
        if (r.goalX != gx || r.goalZ != gz || r.generation == 0) Route_Request(u, d, world, gx, gz);
    } else if (Sq(int64_t(r.goalX) - gx) + Sq(int64_t(r.goalZ) - gz) > 2304) {
        Route_Request(u, d, world, gx, gz);
    } else if (r.noRoute && r.waypointCount == 0 && (r.rerouteCount < 5 || r.deferred)) {
        if (--r.retryCountdown <= 0) {
            r.retryCountdown = int16_t((u->handle & 15) + 30);
            Route_Request(u, d, world, gx, gz);
        }
    }
    const int32_t lastX = r.lastX, lastZ = r.lastZ;
    r.lastX = u->x;
    r.lastZ = u->z;
    bool progress = false;
    if (r.waypointIndex < r.waypointCount) {
        const int32_t L = Route_RemainingLength(u, gx, gz);
        // The larger of L and the expectation less the distance moved: a
        // unit whose way did not shrink gives L, moved as far as it may.
        if (r.expected == ROUTE_NONE || L >= r.expected)
            r.expected = L;
        else
            r.expected = std::max<int32_t>(L, Clamp32(int64_t(r.expected) - IntDist(lastX, lastZ, u->x, u->z)));
        r.expectedMin = std::min(r.expectedMin, r.expected);
        if (r.expectedCheckpoint == ROUTE_NONE) {
            r.expectedCheckpoint = r.expectedMin;
        } else if (int64_t(r.expectedMin) <= int64_t(r.expectedCheckpoint) - 32) {
            r.expectedCheckpoint = r.expectedMin;
            progress = true;
        }
    } else {
        r.expected = ROUTE_NONE;
        // Only a distance below the least so far changes it.
        if (!IntDistAtLeast(u->x, u->z, gx, gz, r.directMin)) r.directMin = IntDist(u->x, u->z, gx, gz);
        if (r.directCheckpoint == ROUTE_NONE) {
            r.directCheckpoint = r.directMin;
        } else if (int64_t(r.directMin) <= int64_t(r.directCheckpoint) - 32) {
            r.directCheckpoint = r.directMin;
            progress = true;
        }
    }
    if (!progress) {
        if (r.stallTicks < INT16_MAX) r.stallTicks++;
        if (r.stallTicks > 240) {
            r.stallTicks = 0;
            if (r.rerouteCount < 4 || (r.rerouteCount < 34 && Route_WorthRerouting(u, d, world, gx, gz))) {
                r.rerouteCount++;
                DropRoute(u, false);
                Route_Request(u, d, world, gx, gz);
            } else {
                return 2;
            }
        }
    } else {
        r.stallTicks = 0;
        const UnitDef *cap = Units_GetCollisionDef(u->defIndex);
        if (r.rerouteCount < 2 ||
            !(cap && Units_CapsuleBlocked(cap, SlotOf(u), -3.0f, u->heading, u->x, u->z, 0, 0, 0, 0)))
            r.rerouteCount = 0;
    }
    if (r.deferred && r.waypointCount == 0 && r.deferredCount <= 24) return 1;
    if (r.waypointIndex < r.waypointCount) {
        const int i = r.waypointIndex;
        const int32_t dd = Clamp32(Sq(int64_t(r.x[i]) - u->x) + Sq(int64_t(r.z[i]) - u->z));
        if (int64_t(dd) < int64_t(r.waypointBest) - 64) {
            r.waypointBest = dd;
            r.waypointStall = 0;
        } else if (++r.waypointStall > 150) {
            DropRoute(u, false);
        }
    }
    return 0;
}

int32_t Route_RemainingLength(Unit *u, int gx, int gz)
{
    UnitRouteState &r = u->route;
    if (r.waypointIndex >= r.waypointCount) return IntDist(u->x, u->z, gx, gz);
    if (r.cachedGeneration != r.generation || r.cachedIndex != r.waypointIndex) {
        int64_t sum = 0;
        for (int i = r.waypointIndex; i + 1 < r.waypointCount; i++) sum += IntDist(r.x[i], r.z[i], r.x[i + 1], r.z[i + 1]);
        sum += IntDist(r.x[r.waypointCount - 1], r.z[r.waypointCount - 1], gx, gz);
        r.cachedLength = Clamp32(sum);
        r.cachedGeneration = r.generation;
        r.cachedIndex = r.waypointIndex;
    }
    return Clamp32(int64_t(r.cachedLength) + IntDist(u->x, u->z, r.x[r.waypointIndex], r.z[r.waypointIndex]));
}

void Route_AdvanceWaypoints(Unit *u, const UnitDef *d, GameWorld *world, int slot, int gx, int gz)
{
    UnitRouteState &r = u->route;
    if (r.advanceCountdown > 0) {
        r.advanceCountdown--;
        return;
    }
    if (d && d->maxvelocity > 0) {
        const float e = std::clamp(16.0f / d->maxvelocity, 1.0f, 255.0f);
        r.advanceCountdown = int16_t(2 * int(e));
    } else {
        r.advanceCountdown = 2;
    }
    bool crowded = false;
    const MoveClass *mc = d && world ? Units_DefMoveClass(world, d) : nullptr;
    for (int i = -1; i <= 1 && !crowded; i++)
        for (int j = -1; j <= 1 && !crowded; j++)
            if ((i || j) && MoveBlockedAt(world, u, d, mc, slot, u->x + 16 * j, u->z + 16 * i)) crowded = true;
    r.flags = uint8_t(crowded ? r.flags | ROUTE_FLAG_CROWDED : r.flags & ~ROUTE_FLAG_CROWDED);
    for (int n = 0; n < UNIT_ROUTE_MAX && r.waypointIndex < r.waypointCount; n++) {
        const int i = r.waypointIndex;
        const int64_t wx = r.x[i], wz = r.z[i];
        const int64_t nx = i + 1 < r.waypointCount ? r.x[i + 1] : gx, nz = i + 1 < r.waypointCount ? r.z[i + 1] : gz;
        if (wx == nx && wz == nz) break;
        const int64_t dd = Sq(wx - u->x) + Sq(wz - u->z);
        if (dd >= (crowded ? 256 : 1024)) {
            if (crowded || dd > 20449) break;
            // Skip W when the unit lies nearer the next leg than the current one
            // and the turn toward N is not much sharper.
            auto lineDistSq = [](double px, double pz, double ax, double az, double bx, double bz) {
                const double dx = bx - ax, dz = bz - az, len = dx * dx + dz * dz;
                if (len <= 0) return (px - ax) * (px - ax) + (pz - az) * (pz - az);
                const double c = (px - ax) * dz - (pz - az) * dx;
                return c * c / len;
            };
            const double A = lineDistSq(u->x, u->z, r.segmentX, r.segmentZ, double(wx), double(wz));
            const double R = lineDistSq(u->x, u->z, double(wx), double(wz), double(nx), double(nz));
            const int32_t C = Units_HeadingError(u, int(wx), int(wz)), D = Units_HeadingError(u, int(nx), int(nz));
            const float turn = d ? d->turnrate : 0;
            const int32_t G = turn >= 1000 ? 0 : turn >= 500 ? D / 2 : D;
            if (!((A >= R && C >= G) || (R <= 2 * A && C >= 2 * G))) break;
        }
        r.segmentX = int32_t(wx);
        r.segmentZ = int32_t(wz);
        r.waypointIndex++;
        r.waypointStall = 0;
        r.waypointBest = ROUTE_NONE;
    }
}

int Route_WorthRerouting(const Unit *u, const UnitDef *d, GameWorld *world, int gx, int gz)
{
    if (!u || !d || u->missionKind != 1) return 0;
    if (!Route_SameRegion(world, Units_DefMoveClass(world, d), d->maxslope, u->x, u->z, gx, gz)) return 0;
    const UnitDef *cap = Units_GetCollisionDef(u->defIndex);
    int64_t b = 0;
    if (cap) {
        int f = 0, k = 0;
        Units_CapsuleDims(cap, &f, &k, nullptr);
        b = u->moveGroup ? 12 : std::max<int64_t>(2 * (f + k), 96);
    }
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) {
        const Unit &o = units[s];
        if (&o == u || o.state != UNIT_ALIVE || o.owner != u->owner || o.underConstruction || o.carrierSlot >= 0 ||
            o.missionKind != 0 || !MobileGround(Units_GetDef(o.defIndex)))
            continue;
        if (cap ? Sq(int64_t(o.x) - u->x) + Sq(int64_t(o.z) - u->z) <= b * b : Units_FootprintGapSq(u, &o) <= 1024)
            return 0;
    }
    return 1;
}

namespace {

// Units_MoveBlockedAt with the def's movement class found already.
int MoveBlockedAt(GameWorld *world, const Unit *u, const UnitDef *d, const MoveClass *mc, int slot, int x, int z)
{
    if (!world || !u || !d) return 0;
    const int fx = u->footprintW ? u->footprintW : 1, fz = u->footprintH ? u->footprintH : 1;
    if (!d->canfly && Route_CountBlockedCells(world, mc, d->maxslope, fx, fz, Map_CellOf(x - 8 * fx + 8),
                                              Map_CellOf(z - 8 * fz + 8)))
        return 1;
    if (!world->occupancyCells) return 0;
    // The unit's own pace, worked out only when it decides (most cells hold
    // no unit).
    float v = -1;
    const int cx = Map_CellOf(x - 8 * fx), cz = Map_CellOf(z - 8 * fz);
    for (int j = 0; j < fz; j++)
        for (int i = 0; i < fx; i++) {
            int holder = -1, flags = 0;
            if (!CellHolder(world, cx + i, cz + j, &holder, &flags) || holder == slot || holder < 0) continue;
            if (!(flags & OCCUPANCY_UNIT)) return 1;
            const Unit *o = Units_GetRecord(holder);
            if (!o) continue;
            if (u->speedPerTick > o->speedPerTick) return 1;
            if (v < 0) v = (d->canfly ? 1.0f : Units_TerrainFactor(world, u, d)) * d->maxvelocity * 0.5f * 0.75f;
            if (v > o->speedPerTick) return 1;
            if (std::fabs(Wrap(o->heading - u->heading)) > kPi / 2) return 1;
        }
    return 0;
}

}  // namespace

int Units_MoveBlockedAt(GameWorld *world, const Unit *u, const UnitDef *d, int slot, int x, int z)
{
    return MoveBlockedAt(world, u, d, d && world ? Units_DefMoveClass(world, d) : nullptr, slot, x, z);
}

float Units_TerrainFactor(GameWorld *world, const Unit *u, const UnitDef *d)
{
    float m;
    if (Units_IsOnRoad(world, u)) {
        m = d->roadmultiplier;
    } else {
        // In water or not, a water multiplier that counts as 1 gives 1.
        const float w = d->watermultiplier;
        m = (w == 1.0f || !(w > 0)) ? 1.0f : Units_IsInWater(world, u) ? w : 1.0f;
    }
    return m > 0 ? m : 1.0f;
}

void Units_SeparationSteer(GameWorld *world, const Unit *u, int slot, float s, float *outDx, float *outDz)
{
    *outDx = *outDz = 0;
    if (!world || !u || !world->occupancyCells || !(u->speedPerTick > 0)) return;
    const UnitDef *cap = Units_GetCollisionDef(u->defIndex);
    const HullReach ownReach = cap ? HullReach(cap) : HullReach();
    const int e = cap ? (std::max(ownReach.front, ownReach.back) + 15) / 16 + 4 : 4;
    const int fx = u->footprintW ? u->footprintW : 1, fz = u->footprintH ? u->footprintH : 1;
    const int cx = Map_CellOf(u->x - 8 * fx) - e, cz = Map_CellOf(u->z - 8 * fz) - e;
    // The first 16 other units met row by row over the block (cells off the
    // grid hold none); asked by every moving unit every tick.
    int found[16];
    int n = 0;
    int32_t tableCount = 0;
    const Unit *table = Units_GetTable(&tableCount);
    if (++g_steerStamp == 0) {
        memset(g_steerSeen, 0, sizeof g_steerSeen);
        g_steerStamp = 1;
    }
    const uint32_t stamp = g_steerStamp;
    const int W = world->occupancyWidth;
    const int x0 = std::max(cx, 0), x1 = std::min(cx + fx + 2 * e, W);
    const int z0 = std::max(cz, 0), z1 = std::min(cz + fz + 2 * e, world->occupancyHeight);
    // The neighbours are gathered first and their records read after, so that
    // the records (mostly not in the nearest cache) are fetched side by side.
    auto consider = [&](const OccupancyCell &c) __attribute__((always_inline)) {
        if (c.object == 0 || !(c.flags & OCCUPANCY_UNIT)) return;
        const int holder = int(c.object) - 1;
        if (holder == slot) return;
        if (holder < UNIT_MAX) {
            if (g_steerSeen[holder] == stamp) return;
            g_steerSeen[holder] = stamp;
        } else if (std::find(found, found + n, holder) != found + n) {
            return;
        }
        // The record's first two lines: its place, motion and heading memo.
        if (holder < tableCount) {
            __builtin_prefetch(&table[holder]);
            __builtin_prefetch(&table[holder].headingMemo);
        }
        found[n++] = holder;
    };
    // The object bitmap names the cells that hold anything, so that the
    // empty ones (most of the block) are passed a word at a time; the cells
    // are met in the same order.
    const uint64_t *bits = world->occupancyObjectBits;
    if (x0 < x1 && z0 < z1) {
        // The block's columns are the same words of every row, masked at its
        // ends; mostly a single word.
        const int first = x0 >> 6, last = (x1 - 1) >> 6, endBits = x1 - (last << 6);
        const uint64_t headMask = ~uint64_t(0) << (x0 & 63);
        const uint64_t tailMask = endBits < 64 ? (uint64_t(1) << endBits) - 1 : ~uint64_t(0);
        auto walk = [&](const OccupancyCell *row, int wi, uint64_t word) __attribute__((always_inline)) {
            while (word && n < 16) {
                consider(row[(wi << 6) + std::countr_zero(word)]);
                word &= word - 1;
            }
        };
        for (int z = z0; z < z1 && n < 16; z++) {
            const OccupancyCell *row = world->occupancyCells + int64_t(z) * W;
            if (!bits) {
                for (int x = x0; x < x1 && n < 16; x++) consider(row[x]);
                continue;
            }
            const uint64_t *rowBits = bits + int64_t(z) * world->occupancyBitsPitch;
            if (first == last) {
                walk(row, first, rowBits[first] & headMask & tailMask);
                continue;
            }
            walk(row, first, rowBits[first] & headMask);
            for (int wi = first + 1; wi < last && n < 16; wi++) walk(row, wi, rowBits[wi]);
            if (n < 16) walk(row, last, rowBits[last] & tailMask);
        }
    }
    // Each neighbour's record in its lane (16 lanes, the unused ones failing).
    alignas(16) float OS[16] = {}, OC[16] = {}, SP[16] = {}, DX[16] = {}, DZ[16] = {};
    alignas(16) int32_t OK[16] = {}, FW[16] = {};
    for (int k = 0; k < n; k++) {
        const int holder = found[k];
        if (holder >= tableCount) continue;
        const Unit *o = &table[holder];
        MemoSinCos(*o, o->heading, &OS[k], &OC[k]);
        SP[k] = o->speedPerTick;
        DX[k] = float(o->x - u->x);
        DZ[k] = float(o->z - u->z);
        OK[k] = -int32_t(o->state == UNIT_ALIVE);
        FW[k] = o->footprintW ? o->footprintW : 1;
    }
    float uSin = 0, uCos = 0;
    Units_HeadingSinCos(slot, u->heading, &uSin, &uCos);
    const float vx = u->speedPerTick * uSin, vz = -u->speedPerTick * uCos;
    float sx = 0, sz = 0;
    int lastDef = -1;
    HullReach lastReach;
    // The relative motion and the projection's bounds of all lanes at once,
    // without branches (most neighbours fail them).
    alignas(16) float RX[16], RZ[16], R2[16], NUM[16];
    alignas(16) int32_t PASS[16];
    for (int k = 0; k < 16; k++) {
        const float rx = SP[k] * OS[k] - vx, rz = -SP[k] * OC[k] - vz;
        const float r2 = rx * rx + rz * rz;
        const float num = -(DX[k] * rx + DZ[k] * rz);
        RX[k] = rx, RZ[k] = rz, R2[k] = r2, NUM[k] = num;
        // The quotient's sign is the numerator's (r2 is positive), and a
        // numerator above the rounded 151 r2 (at least 150.5 r2) gives a
        // quotient above 150 however it rounds; the quotient itself is
        // tested next.
        PASS[k] = OK[k] & -int32_t(!(r2 < 0.0001f)) & -int32_t(num > 0) & -int32_t(!(num > 151.0f * r2));
    }
    // Then the projection itself in every lane: the time of closest approach
    // P, the closest offset q and its length V, the footprints' separation U;
    // a lane goes on with 0 < P <= 150, P x speed >= 4 and, without hulls,
    // V < U (the same operations in the same order as one lane at a time).
    const float uSpeed = u->speedPerTick, ownSpan = 8.0f * float(fx);
    alignas(16) float QX[16], QZ[16], VL[16], PV[16], UB[16];
    uint32_t pass = 0;
#if QV_SSE2
    {
        const __m128 zero = _mm_setzero_ps(), most = _mm_set1_ps(150.0f), least = _mm_set1_ps(4.0f);
        const __m128 speed = _mm_set1_ps(uSpeed), own = _mm_set1_ps(ownSpan), eight = _mm_set1_ps(8.0f),
                     twenty = _mm_set1_ps(20.0f);
        for (int k = 0; k < 16; k += 4) {
            const __m128 P = _mm_div_ps(_mm_load_ps(NUM + k), _mm_load_ps(R2 + k));
            const __m128 qx = _mm_add_ps(_mm_load_ps(DX + k), _mm_mul_ps(P, _mm_load_ps(RX + k)));
            const __m128 qz = _mm_add_ps(_mm_load_ps(DZ + k), _mm_mul_ps(P, _mm_load_ps(RZ + k)));
            const __m128 V = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(qx, qx), _mm_mul_ps(qz, qz)));
            const __m128 pv = _mm_mul_ps(P, speed);
            const __m128 fw = _mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i *>(FW + k)));
            const __m128 ub = _mm_add_ps(_mm_add_ps(own, _mm_mul_ps(eight, fw)), twenty);
            __m128 go = _mm_and_ps(_mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i *>(PASS + k))),
                                   _mm_and_ps(_mm_cmpgt_ps(P, zero), _mm_cmple_ps(P, most)));
            go = _mm_and_ps(go, _mm_cmpge_ps(pv, least));
            if (!cap) go = _mm_and_ps(go, _mm_cmplt_ps(V, ub));
            _mm_store_ps(QX + k, qx);
            _mm_store_ps(QZ + k, qz);
            _mm_store_ps(VL + k, V);
            _mm_store_ps(PV + k, pv);
            _mm_store_ps(UB + k, ub);
            pass |= uint32_t(_mm_movemask_ps(go)) << k;
        }
    }
#else
    for (int k = 0; k < 16; k++) {
        const float P = NUM[k] / R2[k];
        QX[k] = DX[k] + P * RX[k];
        QZ[k] = DZ[k] + P * RZ[k];
        VL[k] = std::sqrt(QX[k] * QX[k] + QZ[k] * QZ[k]);
        PV[k] = P * uSpeed;
        UB[k] = ownSpan + 8.0f * float(FW[k]) + 20;
        const bool go = PASS[k] && P > 0 && P <= 150 && PV[k] >= 4 && (cap || VL[k] < UB[k]);
        pass |= uint32_t(go) << k;
    }
#endif
    for (; pass; pass &= pass - 1) {
        const int k = std::countr_zero(pass);
        const float qx = QX[k], qz = QZ[k], V = VL[k], dx = DX[k], dz = DZ[k];
        float U = UB[k];
        if (cap) {
            const Unit *o = &table[found[k]];
            if (o->defIndex != lastDef) {
                lastDef = o->defIndex;
                lastReach = HullReach(Units_GetCollisionDef(o->defIndex));
            }
            if (lastReach.has) {
                float nx = 1, nz = 0;
                if (V > 1) {
                    nx = qx / V;
                    nz = qz / V;
                } else {
                    const float centre = std::sqrt(dx * dx + dz * dz);
                    if (centre >= 1) {
                        nx = -dz / centre;
                        nz = dx / centre;
                    }
                }
                U = std::max(U, lastReach.At(OS[k], OC[k], nx, nz) + ownReach.At(uSin, uCos, nx, nz) + 20);
            }
            if (!(V < U)) continue;
        }
        const float push = std::min(1.0f, (U - V) / PV[k]) * s;
        if (V > 1) {
            sx -= push * qx / V;
            sz -= push * qz / V;
        } else {
            const float centre = std::sqrt(dx * dx + dz * dz);
            if (centre >= 1) {
                sx += push * -dz / centre;
                sz += push * dx / centre;
            }
        }
    }
    const float len = std::sqrt(sx * sx + sz * sz);
    if (len > s && len > 0) {
        sx *= s / len;
        sz *= s / len;
    }
    *outDx = sx;
    *outDz = sz;
}

void Units_TurnInPlaceToward(Unit *u, const UnitDef *d, float dx, float dz)
{
    if (!u || !d || (dx == 0 && dz == 0) || !(d->maxvelocity > 0)) return;
    if (d->canfly ? !d->hoverattack : !(d->turninplacerate > 0)) return;
    float rate = d->canfly ? d->turnrate : d->turninplacerate;
    if (!d->canfly) {
        rate *= Units_TerrainFactor(World_Get(), u, d);
    }
    Units_TurnToward(u, rate, Math_Atan2(dx, -dz));
}

void Units_TurnInPlaceIfSlow(Unit *u, const UnitDef *d, float dx, float dz, float speed)
{
    if (!u || !d || (dx == 0 && dz == 0)) return;
    if (d->canfly) {
        u->heading = Math_Atan2(dx, -dz);
        return;
    }
    if (speed <= Units_TerrainFactor(World_Get(), u, d) * d->turninplacerate) Units_TurnInPlaceToward(u, d, dx, dz);
}

int32_t Units_HeadingError(const Unit *u, int x, int z)
{
    if (!u || (x == u->x && z == u->z)) return 0;
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    const uintptr_t at = uintptr_t(u) - uintptr_t(table);
    const int slot = at < uintptr_t(count) * sizeof(Unit) ? int(at / sizeof(Unit)) : -1;
    const float want = Units_SlotAtan2(slot, x - u->x, z - u->z);
    return int32_t(std::fabs(Wrap(want - u->heading)) * 10430.378f);
}

namespace {

// b + the truncated step, saturated: a remote seat's order may name a goal
// far off the map, where the step or the sum leaves the int range. Within
// it the answer is the plain truncated sum (the double sum is exact).
int StepFrom(int b, float step) { return Math_SaturateToInt32(double(b) + Math_SaturateToInt32(step)); }

// The unit's distance from b and the leg from b to a, the same for every
// distance short of the reach. Differences are taken in 64 bits for the
// same reason.
struct ApproachLeg {
    int bx, bz;
    float dist, abx, abz, ab;
    ApproachLeg(const Unit *u, int ax, int az, int bx_, int bz_) : bx(bx_), bz(bz_)
    {
        const float ux = float(int64_t(u->x) - bx), uz = float(int64_t(u->z) - bz);
        dist = std::sqrt(ux * ux + uz * uz);
        abx = float(int64_t(ax) - bx);
        abz = float(int64_t(az) - bz);
        ab = std::sqrt(abx * abx + abz * abz);
    }
    void Point(int e, int *outX, int *outZ) const
    {
        *outX = bx;
        *outZ = bz;
        if (dist <= float(e) || ab <= 1) return;
        const float t = std::min(ab, dist - float(e));
        *outX = StepFrom(bx, abx / ab * t);
        *outZ = StepFrom(bz, abz / ab * t);
    }
};

}  // namespace

void Units_ApproachPoint(const Unit *u, int ax, int az, int bx, int bz, int e, int *outX, int *outZ)
{
    *outX = bx;
    *outZ = bz;
    if (!u) return;
    ApproachLeg(u, ax, az, bx, bz).Point(e, outX, outZ);
}

void Units_ApproachPoints(const Unit *u, int ax, int az, int bx, int bz, int e1, int e2, int *outX1, int *outZ1,
                          int *outX2, int *outZ2)
{
    *outX1 = *outX2 = bx;
    *outZ1 = *outZ2 = bz;
    if (!u) return;
    const ApproachLeg leg(u, ax, az, bx, bz);
    leg.Point(e1, outX1, outZ1);
    leg.Point(e2, outX2, outZ2);
}
