// The ground movement step: route keeping, steering, turning, speed and the
// whole-unit move with its cell tests, once a tick for each moving unit.
#include <algorithm>
#include <cmath>

#include "core/mathx.h"
#include "units/ai_hooks.h"
#include "units/capsules.h"
#include "units/combat.h"
#include "units/combat_upkeep.h"
#include "units/footprints.h"
#include "units/movement.h"
#include "units/unit_missions.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "units/weapon_rules.h"
#include "world/occupancy.h"
#include "world/world.h"

float g_turnRemaining;

namespace {

constexpr float kPi = 3.14159265f;
constexpr uint8_t kBlockedOnce = 0x08, kBlockedAgain = 0x04;

float Wrap(float a)
{
    while (a > kPi) a -= 2 * kPi;
    while (a <= -kPi) a += 2 * kPi;
    return a;
}

int64_t DistSq(int64_t ax, int64_t az, int64_t bx, int64_t bz) { return (ax - bx) * (ax - bx) + (az - bz) * (az - bz); }

void Stop(Unit *u)
{
    u->speedPerTick = 0;
    u->speed = 0;
}

// Drops the route so that route following plans a new one (the blocked form
// of a re-route; the stuck attacker asks at once). A unit that re-routes
// because a wall or the water stops it keeps its stall ticks: it has not
// come closer, and route following must still see it stall and give up.
void Reroute(Unit *u, bool keepStall = false)
{
    UnitRouteState &r = u->route;
    r.generation++;
    r.segmentX = u->x;
    r.segmentZ = u->z;
    r.waypointCount = r.waypointIndex = 0;
    if (!keepStall) r.stallTicks = 0;
    r.waypointStall = 0;
    u->routeStuck = 0;
    r.retryCountdown = 0;
    r.noRoute = 1;
    r.waypointBest = ROUTE_NONE;
}

bool MeleeInUse(const Unit *u, const UnitDef *d)
{
    const int w = u->weaponSlot < d->weaponCount ? u->weaponSlot : 0;
    return d->weaponCount > 0 && Units_WeaponIsMelee(&d->weapons[w]);
}

// The first other unit holding a cell under the footprint at (x, z), with
// whether it holds a parked cell there.
int HolderAt(GameWorld *world, const Unit *u, int slot, int x, int z, bool *parked)
{
    *parked = false;
    if (!world->occupancyCells) return -1;
    const int fx = u->footprintW ? u->footprintW : 1, fz = u->footprintH ? u->footprintH : 1;
    const int cx = Map_CellOf(x - 8 * fx), cz = Map_CellOf(z - 8 * fz);
    int first = -1;
    for (int j = 0; j < fz; j++)
        for (int i = 0; i < fx; i++) {
            const int X = cx + i, Z = cz + j;
            if (X < 0 || Z < 0 || X >= world->occupancyWidth || Z >= world->occupancyHeight) continue;
            const OccupancyCell &c = world->occupancyCells[int64_t(Z) * world->occupancyWidth + X];
            const int h = int(c.object) - 1;
            if (h < 0 || h == slot) continue;
            if (first < 0) first = h;
            if (c.flags & OCCUPANCY_PARKED) *parked = true;
        }
    return first;
}

// Direct mode's displacement: length v straight at the steering point
// (none when the unit stands on it). With the side-step limit the part
// across the heading is cut to what the def could brake and accelerate
// away in a tick, the part along it is never backwards, and v becomes the
// length of what is left.
void DirectDisplacement(const Unit *u, const UnitDef *d, int sx, int sz, bool sideStepLimit, float *v, float *dx,
                        float *dz)
{
    const float wx = float(sx - u->x), wz = float(sz - u->z);
    const float w = std::sqrt(wx * wx + wz * wz);
    *dx = w > 0 ? wx / w * *v : 0.0f;
    *dz = w > 0 ? wz / w * *v : 0.0f;
    if (!sideStepLimit) return;
    const float hx = Math_Sin(u->heading), hz = -Math_Cos(u->heading);
    const float along = *dx * hx + *dz * hz;
    float cx = *dx - along * hx, cz = *dz - along * hz;
    const float top = d->maxvelocity;
    const float accel = d->acceleration > 0 && d->acceleration <= top ? d->acceleration : top;
    const float cut = top > 0 ? (std::max(d->brakerate, 0.0f) * 2 + accel) / (2 - accel / top) * 0.5f : 0.0f;
    const float across = std::sqrt(cx * cx + cz * cz);
    if (across > cut) {
        cx = across > 0 ? cx / across * cut : 0.0f;
        cz = across > 0 ? cz / across * cut : 0.0f;
    }
    const float forward = std::max(along, 0.0f);
    *dx = forward * hx + cx;
    *dz = forward * hz + cz;
    *v = std::sqrt(*dx * *dx + *dz * *dz);
}

// 1 when a footprint of f cells at coordinate p sits in a route cell one
// after its grid cell: the route counts the footprint from the cell nearest
// its corner, the occupancy grid from the cell holding the corner.
int RouteCellAhead(int p, int f) { return Map_CellOf(p - 8 * f + 8) != Map_CellOf(p - 8 * f); }

// Whether a parked unit holds a cell under the footprint at (x, z).
bool ParkedAt(GameWorld *world, const Unit *u, int slot, int x, int z)
{
    bool parked = false;
    HolderAt(world, u, slot, x, z, &parked);
    return parked;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// The sideways step of a unit whose straight step (qx, qz) runs onto a
// parked unit's cells. A parked unit's cells stop a route as a building's
// do, and the route and the grid count a footprint's cells half a cell
// apart (the route's count at (x, z) is the grid's at (x + 8, z + 8)), so a
// route along a parked unit's side may send the unit where the grid says
// it cannot go; pressing on, it would stand there for ever and be given
// the same route each time. Leaves (0, 0) when no parked unit is ahead or
// no step helps.
void ParkedSideStep(GameWorld *world, const Unit *u, int slot, int qx, int qz, int gx, int gz, int *ax, int *az)
{
    *ax = *az = 0;
    if (!ParkedAt(world, u, slot, u->x + qx, u->z + qz)) return;
    const int fw = u->footprintW ? u->footprintW : 1, fh = u->footprintH ? u->footprintH : 1;
    // As beside a building: across onto the route cell, where the grid's
    // cells there are clear of the parked unit.
    const int cx = qz != 0 ? RouteCellAhead(u->x, fw) : 0;
    const int cz = qx != 0 ? RouteCellAhead(u->z, fh) : 0;
    if ((cx || cz) && !ParkedAt(world, u, slot, u->x + qx + 8 * cx, u->z + qz + 8 * cz)) {
        *ax = cx;
        *az = cz;
        return;
    }
    bool onIt = false;
    const int holder = HolderAt(world, u, slot, u->x + 8, u->z + 8, &onIt);
    if (onIt) {
        // The route counts the unit on the parked unit's cells while the
        // grid has it beside them, so the route's way starts beyond the
        // parked unit: walk along its side to its nearer end.
        const Unit *o = Units_GetRecord(holder);
        if (!o) return;
        if (qz != 0) {
            const int g = Map_CellOf(u->x - 8 * fw), first = o->claimedX;
            const int last = first + (o->footprintW ? o->footprintW : 1) - 1;
            *ax = g + fw - first < last - g + 1 ? -1 : 1;
        } else {
            const int g = Map_CellOf(u->z - 8 * fh), first = o->claimedZ;
            const int last = first + (o->footprintH ? o->footprintH : 1) - 1;
            *az = g + fh - first < last - g + 1 ? -1 : 1;
        }
        return;
    }
    if (!ParkedAt(world, u, slot, u->x + qx + 8, u->z + qz + 8)) {
        // The route counts the step clear where the grid puts it onto the
        // parked unit: the route's line runs along the side within that half
        // cell. Slide along the side toward the route's next point instead.
        const UnitRouteState &r = u->route;
        const bool waypoint = r.waypointIndex < r.waypointCount;
        if (qz != 0) *ax = Sign((waypoint ? r.x[r.waypointIndex] : gx) - u->x);
        else *az = Sign((waypoint ? r.z[r.waypointIndex] : gz) - u->z);
    }
}

}  // namespace

void Units_TurnToward(Unit *u, float rate, float heading)
{
    if (!u) return;
    const float diff = Wrap(heading - u->heading);
    g_turnRemaining = diff;
    if (!(rate > 0)) {
        u->heading = Wrap(heading);
        return;
    }
    const float step = rate * 2 * kPi / 65536.0f * 0.5f;
    u->heading = Wrap(u->heading + std::clamp(diff, -step, step));
}

int Units_StepMoveTo(Unit *u, const UnitDef *d, int gx, int gz)
{
    if (!u || !d) return 0;
    GameWorld *world = World_Get();
    const int slot = int(u - Units_GetTable(nullptr));
    UnitRouteState &r = u->route;
    const bool flier = d->canfly != 0;

    // 1. Route keeping.
    if (world) {
        const int follow = Route_Follow(u, d, world, gx, gz);
        if (follow == 1) {
            Stop(u);
            return 0;
        }
        if (follow == 2) {
            // An attacker without a charge to give up has no other way to
            // try: a new route to the same target runs into the same wall or
            // water, so it gives the target up as any other mission does.
            const bool attacking = u->targetSlot >= 0 && (u->missionKind == 2 || u->missionKind == 4);
            if (attacking && !(u->meleeFlags & MELEE_CHARGING)) {
                Stop(u);
                u->targetSlot = -1;
                if (u->missionKind == 2) u->missionKind = 0;
                Units_ResetRouteState(u);
                return 1;
            }
            if (!attacking) {
                Stop(u);
                Units_AiBuildSiteEvent(slot);
                if (u->missionKind == 3) {
                    const int frame = u->buildTargetSlot;
                    u->buildTargetSlot = -1;
                    u->missionKind = 0;
                    Units_RemoveAbandonedFrame(frame);
                }
                return 1;
            }
            // A stuck attacker gives up its charge and asks for a new route.
            Units_EndCharge(u);
            Reroute(u);
            r.noRoute = 0;
            Route_Request(u, d, world, gx, gz);
        }
    }

    // 2. The immediate target: the route's end unless it stops short of the goal.
    int tx = gx, tz = gz;
    if (r.waypointCount > 0) {
        const int ex = r.x[r.waypointCount - 1], ez = r.z[r.waypointCount - 1];
        if (DistSq(ex, ez, gx, gz) > 1024) {
            tx = ex;
            tz = ez;
        }
    }

    // 3. Arrival.
    const bool group = u->missionKind == 1 && u->moveGroup != 0;
    const bool melee = (u->missionKind == 2 || u->missionKind == 4) && MeleeInUse(u, d);
    const int64_t d2 = DistSq(u->x, u->z, tx, tz);
    if (d2 <= ((group || melee) ? 4 : 64)) {
        if (!(group || melee) || (tx == gx && tz == gz)) return 1;
        r.waypointCount = r.waypointIndex = 0;
        r.retryCountdown = 30;
        r.noRoute = 1;
        return 0;
    }

    // 4. Speed limit.
    const float f = flier ? 1.0f : Units_TerrainFactor(world, u, d);
    const float vmax = d->maxvelocity * f * 0.5f;
    if (!(vmax > 0)) return 0;
    float limit = vmax;
    if (group) {
        // A group member keeps the pace of the group's slowest leader.
        const float groupSpeed = Units_MoveGroupSpeed(u->moveGroup);
        if (groupSpeed > 0) limit = std::min(groupSpeed * 0.5f, vmax);
    }

    // 5. Steering point.
    int ax = u->x, az = u->z, bx = gx, bz = gz;
    if (!flier && world) {
        Route_AdvanceWaypoints(u, d, world, slot, gx, gz);
        ax = r.segmentX;
        az = r.segmentZ;
        if (r.waypointIndex < r.waypointCount) {
            bx = r.x[r.waypointIndex];
            bz = r.z[r.waypointIndex];
        } else {
            bx = tx;
            bz = tz;
        }
    }
    const int look = (r.flags & (kBlockedAgain | kBlockedOnce | ROUTE_FLAG_CROWDED)) ? 16 : 80;
    int sx = bx, sz = bz, fx80 = bx, fz80 = bz;
    Units_ApproachPoints(u, ax, az, bx, bz, look, 80, &sx, &sz, &fx80, &fz80);
    // The angles asked for below, by the turn (unless the steer pushes the
    // point far) and by the speed's turn allowance: their table entries are
    // fetched while the steer runs.
    Units_PrefetchSlotAtan2(sx - u->x, sz - u->z);
    Units_PrefetchSlotAtan2(fx80 - u->x, fz80 - u->z);
    int capFront = 0, capBack = 0, capRadius = 0;
    const UnitDef *cap = Units_GetCollisionDef(u->defIndex);
    Units_CapsuleDims(cap, &capFront, &capBack, &capRadius);
    const int64_t R = group ? 12 : std::max<int64_t>(96, 2 * int64_t(capFront + capRadius));
    if (!flier && d2 > R * R) {
        float px = 0, pz = 0;
        Units_SeparationSteer(world, u, slot, float(look), &px, &pz);
        sx += int(px);
        sz += int(pz);
    }

    // 6. Turning: toward the heading the unit step hands over in direct
    // mode (a unit aiming while it moves), else toward the steering point.
    const bool direct = g_aimWhileMoving.on != 0;
    if (direct) {
        Units_TurnToward(u, d->turnrate * f, g_aimWhileMoving.heading);
    } else if (sx != u->x || sz != u->z) {
        const float old = u->heading;
        Units_TurnToward(u, d->turnrate * f, Units_SlotAtan2(slot, sx - u->x, sz - u->z));
        if (cap && Units_CapsuleBlocked(cap, slot, -3.0f, u->heading, u->x, u->z, 1, old, u->x, u->z)) u->heading = old;
    }

    // 7. Acceleration and braking.
    float v = u->speedPerTick;
    const float a = d->acceleration > 0 ? d->acceleration * f * 0.25f : limit;
    const float b = (d->brakerate > 0 ? std::min(d->maxvelocity, d->brakerate) : d->maxvelocity) * f;
    const float brake = b > 0 ? (2 * v) * (2 * v) / (2 * b) : 0.0f;
    int nx = tx, nz = tz;
    if (r.waypointIndex + 1 < r.waypointCount) {
        nx = r.x[r.waypointIndex + 1];
        nz = r.z[r.waypointIndex + 1];
    }
    const float toSteer = std::sqrt(float(DistSq(u->x, u->z, sx, sz)));
    const float toNext = std::sqrt(float(DistSq(u->x, u->z, nx, nz)));
    // The turn's distance matters only while the next point is beyond the
    // braking distance. At a standstill t is 0 whatever the turn (the error
    // is finite).
    bool speedUp = toNext > brake;
    if (speedUp) {
        const float turnNeeded = direct || v == 0 ? 0.0f : float(Units_HeadingError(u, fx80, fz80));
        const float rate = d->turnrate * f;
        const float t = rate > 0 ? 2.0f * (turnNeeded * 2.0f * v / rate) : 0.0f;
        speedUp = toSteer > t;
    }
    if (speedUp)
        v += a;
    else
        v -= b * 0.25f;
    v = std::min(std::max(v, 0.0f), limit);

    // 8. Displacement in whole units, the rest carried.
    // Through the slot's cache: the neighbours' steers ask for this heading next.
    float hs = 0, hc = 0;
    Units_HeadingSinCos(slot, u->heading, &hs, &hc);
    float dx = hs * v, dz = -hc * v;
    if (direct) DirectDisplacement(u, d, sx, sz, g_aimWhileMoving.hasTarget != 0, &v, &dx, &dz);
    const float mx = dx + u->fracX, mz = dz + u->fracZ;
    const float wx = std::floor(mx), wz = std::floor(mz);
    const int qx = int(wx), qz = int(wz);
    float fracX = mx - wx, fracZ = mz - wz;

    // 9. Cell test.
    auto store = [&](float speed) {
        u->speedPerTick = speed;
        u->speed = int32_t(speed * 60.0f);
        u->fracX = fracX;
        u->fracZ = fracZ;
    };
    if (!world) {
        u->x += qx;
        u->z += qz;
        store(v);
        return 0;
    }
    const MoveClass *mc = Units_DefMoveClass(world, d);
    const int allowance = Units_BlockedCellsAt(world, u, d, mc, u->x, u->z);
    // Whether the unit's own cells are held by another: asked only when needed.
    int skip = -1;
    const int res = Units_StepBlockedFromHere(world, d, mc, u, slot, allowance, &skip, u->x + qx, u->z + qz);
    if (res == 0) {
        u->x += qx;
        u->z += qz;
        // A tick of no whole unit is no move: a unit pressing on keeps its
        // count towards a re-route.
        if (qx != 0 || qz != 0) u->routeStuck = 0;
        r.flags &= uint8_t(~(kBlockedOnce | kBlockedAgain));
        store(v);
        Units_UpdateMobileOccupancy(slot);
        return 0;
    }
    int sideX = 0, sideZ = 0;
    if (qx != 0 && qz != 0) {
        if (Units_StepBlockedFromHere(world, d, mc, u, slot, allowance, &skip, u->x + qx, u->z) == 0) {
            sideX = qx;
        } else if (Units_StepBlockedFromHere(world, d, mc, u, slot, allowance, &skip, u->x, u->z + qz) == 0) {
            sideZ = qz;
        }
    } else if (res == 3) {
        // A route that runs along a building's side counts the unit in the
        // cell beside it while the grid still has it level with the building:
        // step across onto the route cell, or the unit would press against
        // the wall for ever and be given the same route each time.
        const int ax = qz != 0 ? RouteCellAhead(u->x, u->footprintW ? u->footprintW : 1) : 0;
        const int az = qx != 0 ? RouteCellAhead(u->z, u->footprintH ? u->footprintH : 1) : 0;
        if ((ax || az) && Units_StepBlockedFromHere(world, d, mc, u, slot, allowance, &skip, u->x + ax, u->z + az) == 0) {
            sideX = ax;
            sideZ = az;
        }
    } else if (res == 2) {
        int ax = 0, az = 0;
        ParkedSideStep(world, u, slot, qx, qz, gx, gz, &ax, &az);
        if ((ax || az) && Units_StepBlockedFromHere(world, d, mc, u, slot, allowance, &skip, u->x + ax, u->z + az) == 0) {
            sideX = ax;
            sideZ = az;
        }
    }
    const bool first = !(r.flags & kBlockedOnce);
    r.flags |= kBlockedOnce;
    if (!first) r.flags |= kBlockedAgain;
    if (u->routeStuck < 255) u->routeStuck++;
    if (res == 2) {
        bool sameGoal = false;
        bool parked = false;
        const int other = HolderAt(world, u, slot, u->x + qx, u->z + qz, &parked);
        if (u->missionKind == 1 && other >= 0) {
            const Unit *o = Units_GetRecord(other);
            sameGoal = o && o->owner == u->owner && o->missionKind == 0 && o->goalX == u->goalX && o->goalZ == u->goalZ;
        }
        if (skip < 0) skip = Units_FootprintBlockedAt(world, u, slot, u->x, u->z) != 0;
        if ((d2 <= R * R || sameGoal) && !skip &&
            !(cap && Units_CapsuleBlocked(cap, slot, 2.0f, u->heading, u->x, u->z, 0, 0, 0, 0)) &&
            !Units_BlocksFactoryExit(u, cap)) {
            store(0);
            return 1;
        }
        if ((r.waypointCount > 0 && r.stallTicks > 19 && parked) || u->routeStuck > 120 + int(u->handle & 15))
            Reroute(u);
    } else {
        const int64_t near = group ? 144 : 2304;
        if (r.waypointIndex >= r.waypointCount && d2 <= near) {
            store(0);
            return 1;
        }
        if (res == 1 && r.waypointCount == 0 && !r.noRoute && Units_BlockedCellsAt(world, u, d, mc, gx, gz) != 0) {
            store(0);
            return 1;
        }
        if (u->routeStuck > 4) Reroute(u, true);
    }
    v = std::min(v, (first ? 0.5f : 0.2f) * limit);
    if (sideX || sideZ) {
        u->x += sideX;
        u->z += sideZ;
        store(v);
        Units_UpdateMobileOccupancy(slot);
        return 0;
    }
    store(v);
    return 0;
}
