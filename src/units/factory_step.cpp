// What a factory does every tick, and how its finished units leave.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/mathx.h"
#include "core/rng.h"
#include "units/buildables.h"
#include "units/capsules.h"
#include "units/factory.h"
#include "units/footprints.h"
#include "units/housekeeping.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/qsb.h"
#include "units/qsb_vm.h"
#include "units/script_events.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "world/occupancy.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Runs a factory tick by tick: it watches the unit in buildTargetSlot, gives it a first order once
// finished, then places the next queue entry or counts down buildRefusal after a failed placement.
// A finished unit takes over the rally and the orders behind it; without a rally it looks for a
// way out, from a move around nearby hulls down to fixed points beside the factory. The queue,
// rally and counter live in the factory's Unit record and are changed in place. Positions are in
// world units, 16 to a cell, so 8 per cell gives half a footprint.
constexpr float kPi = 3.14159265f;
constexpr int kYardClearPeriod = 60;
// Where a finished unit tries to go when nothing else works: (dx, dz).
constexpr int kExits[4][2] = {{0, 1}, {1, 0}, {-1, 0}, {0, -1}};

// Rounds toward minus infinity, where plain division rounds toward zero: -1 by 16 gives -1, not 0.
// Without this, positions just left of or above the map would fall into cell 0. b must be
// positive.
int FloorDiv(int64_t a, int64_t b) { return int(a >= 0 ? a / b : -((-a + b - 1) / b)); }

int SlotOf(const Unit *u)
{
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    return u ? int(u - table) : -1;
}

// Size in cells; a missing definition or a footprint of zero or less counts as 2.
void FactorySize(const UnitDef *fd, int *sx, int *sz)
{
    *sx = fd && fd->footprintx > 0 ? fd->footprintx : 2;
    *sz = fd && fd->footprintz > 0 ? fd->footprintz : 2;
}

bool IsBuilding(const UnitDef *d)
{
    return d && d->yardmap && d->bmcode == 0 && d->footprintx > 0 && d->footprintz > 0;
}

// A landed aircraft is not in the air, so it blocks and is moved like a ground unit.
bool InAir(const Unit &u, const UnitDef *d) { return d && d->canfly && u.airborne; }

void MoveTo(Unit *n, int x, int z)
{
    n->goalX = x;
    n->goalZ = z;
    n->missionKind = MISSION_MOVE;
    Units_ResetRouteState(n);
}

// A point a unit of the def may walk to: flat enough and, on a map with
// water, of a depth it accepts.
bool GroundSuits(GameWorld *world, const UnitDef *d, int x, int z)
{
    // Fliers pass before the world is looked at, so they are accepted even without one.
    if (d->canfly) return true;
    if (!world) return false;
    int slope = Units_DefSlopeLimit(world, d);
    if (!Terrain_IsWalkable(world, x, z, slope)) return false;
    return Units_WaterDepthAllows(world, d, x, z) != 0;
}

bool HasScript(const Unit *u, const char *name)
{
    return u->script && u->script->program && Qsb_FindScript(u->script->program, name) >= 0;
}

// Sends the unit out of the yard through the hulls around it.
bool LeaveByHull(Unit *f, const UnitDef *fd, Unit *n, const UnitDef *nd, const UnitDef *gatherDef)
{
    const UnitDef *volume = Units_GetCollisionDef(n->defIndex);
    if (!volume) return Units_MoveAsideFromFactory(f, fd, n, nd) != 0;
    NearbyCapsules list;
    Units_CollectNearbyCapsules(f, n->x, n->z, gatherDef ? gatherDef : volume, &list);
    int sx = 2, sz = 2;
    FactorySize(fd, &sx, &sz);
    return Units_MoveAside(f, sx, sz, n, nd, volume, &list) != 0;
}

}  // namespace

// Tests two rectangles centred on their positions, leaving out the asking slot, buildings and
// airborne units. Edges that just touch do not block: with both 2 cells wide (half width 16) and x
// = 100, a unit at 132 is clear, while one at 131 overlaps in x. An unknown definition blocks
// nothing.
int Units_SpotBlocked(int slot, int def, int x, int z)
{
    if (!Units_GetDef(def)) return 0;
    int w = 1, h = 1;
    Units_GetDefFootprintCells(def, &w, &h);
    const int64_t hx = 8 * int64_t(w), hz = 8 * int64_t(h);
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (s == slot || u.state != UNIT_ALIVE) continue;
        const UnitDef *ud = Units_GetDef(u.defIndex);
        if (IsBuilding(ud) || InAir(u, ud)) continue;
        const int64_t ux = 8 * int64_t(u.footprintW ? u.footprintW : 1), uz = 8 * int64_t(u.footprintH ? u.footprintH : 1);
        if (u.x - ux < x + hx && x - hx < u.x + ux && u.z - uz < z + hz && z - hz < u.z + uz) return 1;
    }
    return 0;
}

// The distance grows with both footprints. A ground unit 2 cells wide with draws 2 and 1 gets r =
// 2 + 1 + 8 - 3 = 8; a 6 by 6 factory then gives h = 8 * 16 + 6 * 8 = 176 and an outer limit of
// 176 + 144 + 384 = 704.
int Units_MoveAsideFromFactory(Unit *f, const UnitDef *fd, Unit *n, const UnitDef *nd)
{
    GameWorld *world = World_Get();
    if (!world || !f || !n || !nd) return 0;
    // Two statements fix the order of the draws, which C++ leaves open within one expression.
    int r = Rng_Below(6);
    r += Rng_Below(3);
    r += (n->footprintW ? n->footprintW : 1) + 6;
    if (!nd->canfly) r -= 3;
    int sx = 2, sz = 2;
    FactorySize(fd, &sx, &sz);
    const int c = std::max(sz, sx);
    const int h = r * 16 + c * 8;
    int gx = 0, gz = 0;
    if (nd->canfly) {
        // A 16-bit turn scaled to radians, then brought into the range from -pi to pi.
        float angle = float(Rng_Below(65536)) * 9.58738e-5f;
        if (angle > kPi) angle -= 6.2831855f;
        // The inner max keeps the upper bound at 32 or more, because std::clamp is undefined when
        // its bounds cross, as they would on a map narrower than 64.
        gx = std::clamp(f->x - int(Math_Sin(angle) * float(h)), 32, std::max(32, world->mapWidth - 32));
        gz = std::clamp(f->z - int(Math_Cos(angle) * float(h)), 32, std::max(32, world->mapHeight - 32));
        n->scatterRadius = 1;
    } else if (!Build_FindFreeSpot(n->defIndex, SlotOf(n), f->x, f->z, h, h + c * 24 + r * 48, n->x, n->z, &gx, &gz)) {
        return 0;
    }
    MoveTo(n, gx, gz);
    return 1;
}

void Units_FactoryFinished(Unit *f, const UnitDef *fd, Unit *n, const UnitDef *nd)
{
    // Written as a negated comparison so that a speed that is not a number also counts as
    // immobile.
    if (!f || !n || !nd || !(nd->maxvelocity > 0.0f)) return;
    n->targetSlot = -1;
    if (f->rallyKind != 0) {
        n->missionKind = f->rallyKind == 2 ? MISSION_PATROL : MISSION_MOVE;
        if (f->rallyKind == 2) {
            // The patrol runs between the place where the unit stands now and the rally point.
            n->patrolFromX = n->x;
            n->patrolFromZ = n->z;
        }
        n->goalX = f->rallyX;
        n->goalZ = f->rallyZ;
        Units_ResetRouteState(n);
        // The orders are copied, so the factory keeps its list for later units. The group and
        // speed matching fields are cleared in the copy.
        const int count = std::min<int>(f->orderCount, UNIT_ORDER_MAX);
        for (int i = 0; i < count; i++) {
            n->orders[i] = f->orders[i];
            n->orders[i].moveGroup = 0;
            n->orders[i].matchSpeed = 0;
        }
        n->orderCount = uint8_t(count);
        return;
    }
    GameWorld *world = World_Get();
    // The entry at the head is the next one to be built, so its volume decides which hulls are
    // gathered. With an empty queue the finished unit's own volume is used.
    const UnitDef *gather = f->buildQueueCount > 0 ? Units_GetCollisionDef(f->buildQueueDefs[0]) : nullptr;
    if (LeaveByHull(f, fd, n, nd, gather)) return;
    const float dx = float(n->x - f->x), dz = float(n->z - f->z);
    // Pushes the unit 48 further along the line from the factory's centre: an offset of (30, 40)
    // has length 50 and adds (28, 38). A unit exactly on the centre has no such line and goes on
    // to the fixed exits.
    if (dx != 0.0f || dz != 0.0f) {
        const float len = std::sqrt(dx * dx + dz * dz);
        const int px = n->x + int(dx / len * 48.0f), pz = n->z + int(dz / len * 48.0f);
        if (GroundSuits(world, nd, px, pz)) {
            MoveTo(n, px, pz);
            return;
        }
    }
    int sx = 2, sz = 2;
    FactorySize(fd, &sx, &sz);
    // Half the longer side plus 24: a side of 6 cells gives 48 + 24 = 72 from the centre. If none
    // of the four points suits, no move is ordered here.
    const int dist = std::max(sx, sz) * 8 + 24;
    for (const auto &e : kExits) {
        const int px = f->x + e[0] * dist, pz = f->z + e[1] * dist;
        if (GroundSuits(world, nd, px, pz)) {
            MoveTo(n, px, pz);
            return;
        }
    }
}

int Units_FactoryNext(int slot)
{
    Unit *f = Units_GetRecord(slot);
    if (!f || f->buildQueueCount == 0) return 0;
    // Drops entries from the head until one may be built. A totalallowed of zero means no limit,
    // and a negative one bars the unit outright.
    while (f->buildQueueCount > 0) {
        const int def = f->buildQueueDefs[0];
        const UnitDef *d = Units_GetDef(def);
        if (!d) break;  // an index outside the table is left alone
        const bool barred = d->barredByMission || d->totalallowed < 0 ||
                            (d->totalallowed > 0 && Units_CountOf(f->owner, def) >= d->totalallowed);
        if (!barred) break;
        Units_RemoveQueueEntry(f, 0);
    }
    if (f->buildQueueCount == 0) return 0;
    // Units_TryActivate comes last, so it is called only when the factory is complete and has no
    // nanoframe yet.
    if (f->underConstruction || Units_GetNanoframe(f) >= 0 || !Units_TryActivate(f)) return 0;
    // On failure the entry stays at the head, and Units_FactoryStep waits out buildRefusal before
    // trying it again.
    if (Build_PlaceNanoframe(slot, f->buildQueueDefs[0], f->x, f->z, 0) < 0) {
        f->buildRefusal = FACTORY_RETRY_PLACE;
        return 0;
    }
    f->buildRefusal = 0;
    // Counts the units still to come after this one: 2 allows three placements, through 1 and 0 to
    // removal. A negative count is left as it is, so the entry repeats.
    int16_t &stored = f->buildQueueCounts[0];
    if (stored == 0) Units_RemoveQueueEntry(f, 0);
    else if (stored > 0) --stored;
    return 1;
}

int Units_FactoryRallyOrder(Unit *f, int type, int x, int z, int mode)
{
    if (!f) return 0;
    // An append needs a rally to follow; without one the order becomes the rally itself. A full
    // list refuses it and changes nothing.
    if (mode == QUEUE_APPEND && f->rallyKind != 0) {
        if (f->orderCount >= UNIT_ORDER_MAX) return 0;
        UnitOrder w{};
        w.type = uint8_t(type);
        w.x = x;
        w.z = z;
        f->orders[f->orderCount++] = w;
        return 1;
    }
    f->rallyX = x;
    f->rallyZ = z;
    f->rallyKind = type == UNIT_ORDER_PATROL ? 2 : 1;
    if (mode != QUEUE_KEEP) f->orderCount = 0;
    return 1;
}

void Units_ClearFactoryYard(Unit *f, int slot, const UnitDef *)
{
    YardMap yard{};
    if (!Units_GetYardMap(slot, &yard)) return;
    const UnitDef *fd = Units_GetDef(f->defIndex);
    // The open and the closed yard mark different cells as occupied.
    const uint8_t bit = f->yardOpen ? YARD_OCCUPIED_OPEN : YARD_OCCUPIED_CLOSED;
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) {
        Unit &u = units[s];
        if (s == slot || u.state != UNIT_ALIVE || u.underConstruction || u.owner != f->owner) continue;
        // Only idle units are sent off, so one already given a move is not given another while
        // that move lasts.
        if (u.missionKind != MISSION_NONE) continue;
        const UnitDef *ud = Units_GetDef(u.defIndex);
        if (!ud || IsBuilding(ud) || InAir(u, ud)) continue;
        const int w = u.footprintW ? u.footprintW : 1, h = u.footprintH ? u.footprintH : 1;
        // The first cell under the unit, rounded to the nearest: x = 100 with width 2 gives 92 /
        // 16, so cells 5 and 6.
        const int c0 = FloorDiv(int64_t(u.x) - 8 * w + 8, 16), r0 = FloorDiv(int64_t(u.z) - 8 * h + 8, 16);
        bool onYard = false;
        for (int r = r0; r < r0 + h && !onYard; r++)
            for (int c = c0; c < c0 + w && !onYard; c++) {
                const int lx = c - yard.originX, lz = r - yard.originZ;
                if (lx < 0 || lz < 0 || lx >= yard.w || lz >= yard.h) continue;
                onYard = (YardMap_GetCell(&yard, lx, lz) & bit) != 0;
            }
        if (!onYard) continue;
        LeaveByHull(f, fd, &u, ud, nullptr);
    }
}

void Units_FactoryStep(Unit *f, int slot, const UnitDef *def)
{
    if (!f || f->underConstruction) return;
    if (f->buildTargetSlot >= 0) {
        Unit *n = Units_GetRecord(f->buildTargetSlot);
        // The slot is only an index, so the unit in it may have died or belong to someone else by
        // now.
        const bool ours = n && n->state == UNIT_ALIVE && n->owner == f->owner;
        if (ours && n->underConstruction) {
            if (f->missionKind != MISSION_BUILD) {
                f->missionKind = MISSION_BUILD;
                f->goalX = n->x;
                f->goalZ = n->z;
                f->targetSlot = -1;
                Units_ResetRouteState(f);
            }
            return;
        }
        if (ours) Units_FactoryFinished(f, def, n, Units_GetDef(n->defIndex));
        // Cleared whether the unit was finished or lost. Control then runs on, so the next entry
        // can be tried in this same tick.
        f->buildTargetSlot = -1;
        if (f->missionKind == MISSION_BUILD) {
            f->missionKind = MISSION_NONE;
            Units_ResetRouteState(f);
        }
    }
    if ((f->buildQueueCount > 0 || f->buildRefusal != 0) && f->clearYardRequest && Units_GetTick() % kYardClearPeriod == 0)
        Units_ClearFactoryYard(f, slot, def);
    if (f->buildQueueCount > 0) {
        if (f->buildRefusal == 0) {
            Units_FactoryNext(slot);
            return;
        }
        --f->buildRefusal;
        return;
    }
    if (f->buildRefusal != 0) {
        --f->buildRefusal;
        return;
    }
    // With no work left, a factory that is neither switched by hand nor active from the start
    // closes down. The flag is cleared first, so the script starts once for each activation.
    if (f->activated && !def->activatewhenbuilt && !def->onoffable && HasScript(f, "Deactivate")) {
        f->activated = 0;
        Units_StartScript(f, "Deactivate", nullptr, 0);
    }
}
