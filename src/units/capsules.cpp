// Hull capsules and the clearance tests built on them.
#include "units/capsules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/mathx.h"
#include "units/footprints.h"
#include "units/movement.h"
#include "units/placement.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "world/moveclass.h"
#include "world/occupancy.h"
#include "world/route_layers.h"
#include "world/route_search.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Turns a def's hull lengths and a heading into a capsule, and decides whether ships touch by
// comparing squared segment distances with summed radii. Units_RebuildCollisionList fills g_List,
// which the blocking and spawn tests walk, so it has to run before them and again once units
// appear. Units_SpawnSpotClear drives the work for a factory: it collects ships under way nearby,
// sends idle ones off through Units_MoveAside and Units_FindAsideSpot, and reports whether a
// standing hull still covers the spot. Heading 0 faces -z and kPi faces +z, the pose used for
// hulls at a factory's exit and on build sites.
constexpr float kPi = 3.14159265f;

// Unit slots in ascending order, valid up to g_ListCount. The list is a snapshot: a unit may die
// or be picked up after the rebuild, so readers fetch the record again and test it with Usable.
int32_t g_List[UNIT_MAX];
int32_t g_ListCount;

const UnitDef *CapsuleOf(const Unit &u) { return Units_GetCollisionDef(u.defIndex); }

// Radius of a circle around the position holding the def's hull at any heading.
float Reach(const UnitDef *d)
{
    int f = 0, b = 0, r = 0;
    Units_CapsuleDims(d, &f, &b, &r);
    return std::fabs(float(f - b) / 2.0f) + std::max(float(r), float(f + b) / 2.0f);
}

// Projects the point on the segment and clamps the parameter to its ends. A segment of almost no
// length would divide by zero, so it counts as its first end.
float PointSegDistSq(float px, float pz, float ax, float az, float bx, float bz)
{
    const float dx = bx - ax, dz = bz - az, len = dx * dx + dz * dz;
    float t = len > 0.000001f ? ((px - ax) * dx + (pz - az) * dz) / len : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = ax + t * dx - px, ez = az + t * dz - pz;
    return ex * ex + ez * ez;
}

// Works in 64 bits because a difference of 50000 units squared is 2.5 billion, more than an
// int32_t holds.
int64_t DistSq(int64_t ax, int64_t az, int64_t bx, int64_t bz) { return (ax - bx) * (ax - bx) + (az - bz) * (az - bz); }

// Carried units can be in g_List, since the rebuild does not look at carrierSlot; this test takes
// them out.
bool Usable(const Unit &u) { return u.state == UNIT_ALIVE && u.carrierSlot < 0; }

}  // namespace

// Any output pointer may be null. Without a hull, or with a null def, the outputs become 0, so a
// capsule built from them shrinks to a point at the position.
int Units_CapsuleDims(const UnitDef *d, int *outFront, int *outBack, int *outRadius)
{
    // The stored back length is the hull's extent toward model -z, which is
    // ahead of the unit.
    const bool has = d && d->collisionState == 1;
    if (outFront) *outFront = has ? d->collisionBack : 0;
    if (outBack) *outBack = has ? d->collisionFront : 0;
    if (outRadius) *outRadius = has ? d->collisionHalfWidth : 0;
    return has;
}

void Units_CapsuleAt(const UnitDef *d, float x, float z, float h, Capsule *out)
{
    int f = 0, b = 0, rad = 0;
    Units_CapsuleDims(d, &f, &b, &rad);
    // The forward vector for the heading. Code that needs a heading from a direction inverts it
    // with Math_Atan2(dx, -dz), so the two sign conventions have to change together.
    const float fx = Math_Sin(h), fz = -Math_Cos(h);
    // l is how far the hull's middle lies ahead of the position, r half the segment without its
    // round ends. With 40 ahead, 24 behind and radius 10, l is 8 and r is 22: the ends lie 14
    // behind and 30 ahead, and the radius restores 24 and 40. A hull wider than long gets r = 0
    // and becomes a circle.
    const float l = float(f - b) / 2.0f, r = std::max(0.0f, float(f + b) / 2.0f - float(rad));
    out->ax = x + (l - r) * fx;
    out->az = z + (l - r) * fz;
    out->bx = x + (l + r) * fx;
    out->bz = z + (l + r) * fz;
    out->radius = float(rad);
    out->bound = std::fabs(l) + r + float(rad);
}

// Finds the closest points a + s * d1 and b + t * d2 with s and t held to 0..1. The radii are not
// subtracted, so callers compare the result with the square of the summed radii plus their margin.
// Crossing segments give 0.
float Capsule_DistSq(const Capsule *a, const Capsule *b)
{
    const float d1x = a->bx - a->ax, d1z = a->bz - a->az, d2x = b->bx - b->ax, d2z = b->bz - b->az;
    const float rx = a->ax - b->ax, rz = a->az - b->az;
    const float A = d1x * d1x + d1z * d1z, E = d2x * d2x + d2z * d2z;
    // Segments shrunk to points are handled first, because the divisions by A and E below need
    // both lengths above zero.
    if (A <= 0.000001f && E <= 0.000001f) return rx * rx + rz * rz;
    if (A <= 0.000001f) return PointSegDistSq(a->ax, a->az, b->ax, b->az, b->bx, b->bz);
    if (E <= 0.000001f) return PointSegDistSq(b->ax, b->az, a->ax, a->az, a->bx, a->bz);
    const float F = d2x * rx + d2z * rz, C = d1x * rx + d1z * rz, B = d1x * d2x + d1z * d2z;
    const float denom = A * E - B * B;
    // Parallel segments have no single closest pair, so s starts at 0 and t follows from it.
    float s = denom > 0.000001f ? std::clamp((B * F - C * E) / denom, 0.0f, 1.0f) : 0.0f;
    float t = (B * s + F) / E;
    // When t leaves its range it is pinned to that end of b, and s has to be solved again for the
    // pinned point; keeping the old s would give too large a distance.
    if (t < 0.0f) {
        t = 0.0f;
        s = std::clamp(-C / A, 0.0f, 1.0f);
    } else if (t > 1.0f) {
        t = 1.0f;
        s = std::clamp((B - C) / A, 0.0f, 1.0f);
    }
    const float ex = a->ax + d1x * s - (b->ax + d2x * t), ez = a->az + d1z * s - (b->az + d2z * t);
    return ex * ex + ez * ez;
}

float Units_CapsuleReach(const UnitDef *d, float angle, float dx, float dz)
{
    float s = 0, c = 0;
    Math_SinCos(angle, &s, &c);
    return Units_CapsuleReachSinCos(d, s, c, dx, dz);
}

// (dx, dz) must have length 1 for the result to be in world units. The hull's offset enters as an
// absolute value, so the reach is the same forward and backward: 40 ahead, 24 behind and radius 10
// give 40 along the heading either way and 10 straight across.
float Units_CapsuleReachSinCos(const UnitDef *d, float sinAngle, float cosAngle, float dx, float dz)
{
    int f = 0, b = 0, rad = 0;
    Units_CapsuleDims(d, &f, &b, &rad);
    const float l = float(f - b) / 2.0f, r = std::max(0.0f, float(f + b) / 2.0f - float(rad));
    return float(rad) + (std::fabs(l) + r) * std::fabs(sinAngle * dx - cosAngle * dz);
}

// Walks g_List in slot order, so the lowest blocking slot is the one reported. A self of -1
// excludes nobody and leaves no mover, which turns off the give-way rules. The old pose matters
// only when moving is set. A negative margin tolerates that much overlap.
int Units_CapsuleBlocked(const UnitDef *def, int self, float margin, float h, int x, int z, int moving, float oh,
                         int ox, int oz)
{
    if (!def || def->collisionState != 1) return 0;
    Capsule C, O;
    Units_CapsuleAt(def, float(x), float(z), h, &C);
    bool haveOld = false;
    const Unit *mover = self >= 0 ? Units_GetRecord(self) : nullptr;
    for (int i = 0; i < g_ListCount; i++) {
        const int slot = g_List[i];
        if (slot == self) continue;
        const Unit *o = Units_GetRecord(slot);
        if (!o || !Usable(*o)) continue;
        const UnitDef *q = CapsuleOf(*o);
        if (!q) continue;
        // Compares bounding circles first, so distant hulls cost no capsule. The test is strict:
        // hulls exactly at the margin do not block.
        const float quick = Reach(q) + C.bound + margin;
        if (quick <= 0.0f || float(DistSq(o->x, o->z, x, z)) >= quick * quick) continue;
        Capsule U;
        Units_CapsuleAt(q, float(o->x), float(o->z), o->heading, &U);
        const float D = Capsule_DistSq(&C, &U), touch = U.radius + C.radius + margin;
        if (touch <= 0.0f || D >= touch * touch) continue;
        if (!moving) return slot + 1;
        // The old pose is the same for every hull met, so its capsule is built once, at the first
        // hull that needs it.
        if (!haveOld) {
            Units_CapsuleAt(def, float(ox), float(oz), oh, &O);
            haveOld = true;
        }
        // Distances are squared here. A step that does not shrink the gap by more than 0.25 is let
        // through, so ships that already overlap can still pull apart.
        if (Capsule_DistSq(&O, &U) <= D + 0.25f) continue;
        // Below two reroutes the mover is simply blocked; the exceptions that follow are for ships
        // that have already tried other ways.
        if (!mover || mover->route.rerouteCount < 2) return slot + 1;
        // An obstacle without a move order and without speed will not make way. The mover may pass
        // it only if it stands in a factory's exit or already overlaps some hull by more than 3
        // units. Both checks call back here with moving 0, which returns before this branch, so
        // the recursion ends after one level.
        if (o->missionKind != 1 && o->speedPerTick <= 0.0f) {
            const UnitDef *md = Units_GetDef(mover->defIndex);
            if (!Units_BlocksFactoryExit(mover, md) &&
                Units_CapsuleBlocked(def, self, -3.0f, mover->heading, mover->x, mover->z, 0, 0, 0, 0) == 0)
                return slot + 1;
            continue;
        }
        if (o->route.rerouteCount < 2) return slot + 1;
        // Both ships have rerouted at least twice. The other hull is shifted 8 units along its
        // heading and measured against the mover's old pose. The mover passes only if that shift
        // brings the hull within 2 units of contact and closes at least 2. With radii of 10, a gap
        // going from 26 to 18 passes (18 < 22, 8 closed); a ship sailing parallel closes nothing
        // and blocks.
        Capsule U8 = U;
        const float ax = 8.0f * Math_Sin(o->heading), az = -8.0f * Math_Cos(o->heading);
        U8.ax += ax;
        U8.bx += ax;
        U8.az += az;
        U8.bz += az;
        const float J = std::sqrt(Capsule_DistSq(&U8, &O)), M = std::sqrt(Capsule_DistSq(&U, &O));
        if (!(J < U.radius + O.radius + 2.0f && M - J >= 2.0f)) return slot + 1;
    }
    return 0;
}

// Gathers the owner's finished ships that are on a move order, in slot order until the array is
// full. A null factory gives an empty list, but def and the point are still stored, so the
// reference capsule stays in force.
void Units_CollectNearbyCapsules(const Unit *factory, int x, int z, const UnitDef *def, NearbyCapsules *out)
{
    out->def = def;
    out->x = x;
    out->z = z;
    out->count = 0;
    if (!factory) return;
    Capsule R;
    Units_CapsuleAt(def, float(x), float(z), kPi, &R);
    for (int i = 0; i < g_ListCount && out->count < CAPSULE_NEARBY_MAX; i++) {
        const int slot = g_List[i];
        const Unit *u = Units_GetRecord(slot);
        if (!u || !Usable(*u) || u->owner != factory->owner || u->missionKind != 1 || u->underConstruction) continue;
        const UnitDef *q = CapsuleOf(*u);
        if (!q) continue;
        // A ship counts when its goal lies in the square of 1280 units each way around the
        // factory. One bound for the rally point counts only through the distance test below,
        // while it is still within 48 units of the new hull.
        const bool nearGoal = std::llabs(int64_t(u->goalX) - factory->x) <= 1280 &&
                              std::llabs(int64_t(u->goalZ) - factory->z) <= 1280;
        const bool toRally = factory->rallyKind && u->goalX == factory->rallyX && u->goalZ == factory->rallyZ;
        bool add = nearGoal && !toRally;
        if (!add && def) {
            Capsule U;
            Units_CapsuleAt(q, float(u->x), float(u->z), u->heading, &U);
            const float t = R.radius + U.radius + 48.0f;
            add = Capsule_DistSq(&R, &U) < t * t;
        }
        if (add) out->slots[out->count++] = slot;
    }
}

// Tests the list's reference capsule before its ships, and self does not exempt a unit from that
// first test. Returns a plain 1, not a slot as Units_CapsuleBlocked does.
int Units_CapsuleBlockedBy(const NearbyCapsules *list, const UnitDef *def, int self, int x, int z, float h, float margin)
{
    if (!list || !def) return 0;
    Capsule C;
    Units_CapsuleAt(def, float(x), float(z), h, &C);
    if (list->def) {
        Capsule R;
        Units_CapsuleAt(list->def, float(list->x), float(list->z), kPi, &R);
        const float t = C.radius + R.radius + margin;
        if (Capsule_DistSq(&C, &R) < t * t) return 1;
    }
    for (int i = 0; i < list->count; i++) {
        if (list->slots[i] == self) continue;
        const Unit *u = Units_GetRecord(list->slots[i]);
        const UnitDef *q = u ? CapsuleOf(*u) : nullptr;
        if (!q) continue;
        Capsule U;
        Units_CapsuleAt(q, float(u->x), float(u->z), u->heading, &U);
        const float t = C.radius + U.radius + margin;
        if (Capsule_DistSq(&C, &U) < t * t) return 1;
    }
    return 0;
}

// Both conditions must hold: the unit is within 48 units of the new hull's pose, and some hull,
// not necessarily this one, blocks that pose.
int Units_BlocksFactoryExit(const Unit *unit, const UnitDef *def)
{
    if (!unit || !def || def->collisionState != 1) return 0;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    Capsule C;
    Units_CapsuleAt(def, float(unit->x), float(unit->z), unit->heading, &C);
    // Walks the whole unit table, not g_List, because a factory need not have a hull itself.
    for (int s = 0; s < count; s++) {
        const Unit &F = units[s];
        if (F.buildQueueCount == 0 || F.state != UNIT_ALIVE || F.owner != unit->owner || F.missionKind != 0) continue;
        // While the factory's current frame is still under construction, its next unit is not
        // waiting for the exit.
        const Unit *frame = F.buildTargetSlot >= 0 ? Units_GetRecord(F.buildTargetSlot) : nullptr;
        if (frame && frame->state == UNIT_ALIVE && frame->underConstruction) continue;
        const UnitDef *Q = Units_GetCollisionDef(F.buildQueueDefs[0]);
        if (!Q) continue;
        Capsule P;
        Units_CapsuleAt(Q, float(F.goalX), float(F.goalZ), kPi, &P);
        const float t = C.radius + P.radius + 48.0f;
        if (Capsule_DistSq(&C, &P) >= t * t) continue;
        if (Units_CapsuleBlocked(Q, -1, 2.0f, kPi, F.goalX, F.goalZ, 0, 0, 0, 0)) return 1;
    }
    return 0;
}

// Without a factory or def there is nothing to keep clear, so the answer is 1. Calling this can
// change other units' orders, so it is more than a query.
int Units_SpawnSpotClear(const Unit *factory, int x, int z, const UnitDef *def)
{
    if (!factory || !def) return 1;
    GameWorld *world = World_Get();
    const UnitDef *fd = Units_GetDef(factory->defIndex);
    const int sx = fd && fd->footprintx > 0 ? fd->footprintx : 2, sz = fd && fd->footprintz > 0 ? fd->footprintz : 2;
    NearbyCapsules list;
    Units_CollectNearbyCapsules(factory, x, z, def, &list);
    Capsule N;
    Units_CapsuleAt(def, float(x), float(z), kPi, &N);
    int result = 1;
    // The loop goes on after result drops to 0, so that the remaining idle ships are still told to
    // leave in the same call.
    for (int i = 0; i < g_ListCount; i++) {
        const int slot = g_List[i];
        Unit *u = Units_GetRecord(slot);
        if (!u || !Usable(*u)) continue;
        const UnitDef *q = CapsuleOf(*u);
        if (!q) continue;
        Capsule U;
        Units_CapsuleAt(q, float(u->x), float(u->z), u->heading, &U);
        // Only the owner's finished, idle ships are sent away, and only within 48 units of the new
        // hull or of a ship in the list.
        if (u->owner == factory->owner && !u->underConstruction && u->missionKind == 0 &&
            Units_CapsuleBlockedBy(&list, q, slot, u->x, u->z, u->heading, 48.0f)) {
            int f = 0, b = 0;
            Units_CapsuleDims(q, &f, &b, nullptr);
            // Two hull lengths, so 40 ahead and 24 behind give 128. An idle ship that close to the
            // rally point has arrived, and it stays if it also keeps 48 units from the new hull.
            const int64_t near = 2 * int64_t(f + b);
            const float t = U.radius + N.radius + 48.0f;
            const bool parked = factory->rallyKind && DistSq(u->x, u->z, factory->rallyX, factory->rallyZ) <= near * near &&
                                Capsule_DistSq(&U, &N) >= t * t;
            if (!parked && world) {
                const UnitDef *ud = Units_GetDef(u->defIndex);
                if (Units_MoveAside(factory, sx, sz, u, ud, q, &list)) {
                    // Once listed, this ship's new goal is avoided when a place is sought for the
                    // next one. It now has a move order, so the standing test below is skipped.
                    if (list.count < CAPSULE_NEARBY_MAX) list.slots[list.count++] = slot;
                    continue;
                }
            }
        }
        // Ships with a move order or any speed do not hold up the spawn; only a hull standing
        // still within 2 units does.
        if (u->missionKind != 1 && u->speedPerTick <= 0.0f) {
            const float t = U.radius + N.radius + 2.0f;
            if (Capsule_DistSq(&U, &N) < t * t) result = 0;
        }
    }
    return result;
}

// The feature mask is held outside this function, so it has to be dropped after the search whether
// or not a spot was found.
int Units_MoveAside(const Unit *factory, int sx, int sz, Unit *mover, const UnitDef *def, const UnitDef *cap,
                    NearbyCapsules *list)
{
    GameWorld *world = World_Get();
    if (!world || !factory) return 0;
    Terrain_BuildFeatureMask(world, factory->x - 1280, factory->z - 1280, factory->x + 1280, factory->z + 1280);
    const int moved = Units_FindAsideSpot(world, factory, sx, sz, mover, def, cap, list);
    Terrain_DropFeatureMask();
    return moved;
}

// Tries spots in rows leading away from the factory and gives the mover a move order to the first
// that passes. The mover must point into the unit table, since its slot comes from pointer
// arithmetic. On failure its orders are unchanged.
int Units_FindAsideSpot(GameWorld *world, const Unit *factory, int sx, int sz, Unit *mover, const UnitDef *def,
                        const UnitDef *cap, NearbyCapsules *list)
{
    if (!world || !factory || !mover || !def || !cap) return 0;
    const int moverSlot = int(mover - Units_GetTable(nullptr));
    const MoveClass *mc = Units_DefMoveClass(world, def);
    const int slope = Units_DefSlopeLimit(world, def);
    const int fx = mc && mc->FootprintX > 0 ? mc->FootprintX : std::max(def->footprintx, 1);
    const int fz = mc && mc->FootprintZ > 0 ? mc->FootprintZ : std::max(def->footprintz, 1);
    int front = 0, back = 0, radius = 0;
    Units_CapsuleDims(cap, &front, &back, &radius);
    const int bound = int(std::ceil(Reach(cap)));
    // Starts the rows beyond the factory's half footprint, at 8 units a cell. A bound of 40 and a
    // 4 cell factory give 40 + 32 + 8 = 80. With a hull 64 long and 20 wide, the rows are then 36
    // apart and the columns 28.
    const float base = float(bound + std::max(sx, sz) * 8 + 8);
    const float step = float(front + back + 8) / 2.0f, lateral = float(2 * radius + 8);
    const int64_t fdx = int64_t(mover->x) - factory->x, fdz = int64_t(mover->z) - factory->z;
    const float fdist = std::sqrt(float(fdx * fdx + fdz * fdz));
    float dirs[10][2];
    int dirCount = 0;
    // The direction in which the mover already lies is tried first. Closer than one unit it has no
    // usable direction, and the division would fail.
    if (fdist >= 1.0f) {
        dirs[dirCount][0] = float(fdx) / fdist;
        dirs[dirCount++][1] = float(fdz) / fdist;
    }
    const float fixed[8][2] = {{0, 1},           {1, 0},           {-1, 0},           {0, -1},          {0.7071f, 0.7071f},
                               {-0.7071f, 0.7071f}, {0.7071f, -0.7071f}, {-0.7071f, -0.7071f}};
    for (int i = 0; i < 8; i++) {
        dirs[dirCount][0] = fixed[i][0];
        dirs[dirCount++][1] = fixed[i][1];
    }
    const float mfx = Math_Sin(mover->heading), mfz = -Math_Cos(mover->heading);
    const float multipliers[5] = {0, 1, -1, 2, -2};
    bool routeFailed[10] = {};
    // The pass is the outer loop, so an easy move in any direction wins over a nearer spot that
    // needs a harder one. Pass 0 wants a spot ahead with the hull's sweep free, pass 1 a clear
    // straight line, pass 2 a route.
    for (int pass = 0; pass < 3; pass++)
        for (int d = 0; d < dirCount; d++) {
            const float dx = dirs[d][0], dz = dirs[d][1];
            const float heading = Math_Atan2(dx, -dz);
            for (int i = 0; i < 12; i++) {
                const float L = base + step * float(i);
                for (float mult : multipliers) {
                    const float o = mult * lateral;
                    // (-dz, dx) is the sideways direction. For direction (0, 1), L = 80 and o = 28
                    // the spot lies at (-28, +80) from the factory.
                    const int64_t cx = int64_t(factory->x) + int64_t(dx * L - o * dz);
                    const int64_t cz = int64_t(factory->z) + int64_t(dz * L + o * dx);
                    if (cx < bound || cz < bound || cx >= int64_t(world->mapWidth) - bound ||
                        cz >= int64_t(world->mapHeight) - bound)
                        continue;
                    const int x = int(cx), z = int(cz);
                    if (!def->canfly && (!Terrain_IsWalkable(world, x, z, slope) || !Units_WaterDepthAllows(world, def, x, z)))
                        continue;
                    // Half the footprint in units, so the cell asked about is the corner of a
                    // footprint centred on the spot. Sizes above 8 cells are treated as 8, here
                    // and in the comparison below.
                    const int side = std::min(fx, 8) * 8, sideZ = std::min(fz, 8) * 8;
                    if (Route_IsPassable(world, mc, slope, Map_CellOf(x - side), Map_CellOf(z - sideZ)) < std::min(fx, 8))
                        continue;
                    if (!Route_SameRegion(world, mc, slope, mover->x, mover->z, x, z)) continue;
                    // Other hulls need only 2 units of room, but the new hull and the listed ships
                    // need 96, so the mover does not end up in their way again.
                    if (Units_CapsuleBlocked(cap, moverSlot, 2.0f, heading, x, z, 0, 0, 0, 0) ||
                        Units_CapsuleBlockedBy(list, cap, moverSlot, x, z, heading, 96.0f))
                        continue;
                    bool clash = false;
                    Capsule C;
                    Units_CapsuleAt(cap, float(x), float(z), heading, &C);
                    for (int k = 0; k < (list ? list->count : 0) && !clash; k++) {
                        const Unit *u = Units_GetRecord(list->slots[k]);
                        const UnitDef *q = u ? CapsuleOf(*u) : nullptr;
                        if (!q) continue;
                        Capsule G;
                        // A listed ship's pose on arrival is estimated by pointing it along the
                        // line from where it is now to its goal.
                        const float gh = Math_Atan2(float(u->goalX - u->x), -float(u->goalZ - u->z));
                        Units_CapsuleAt(q, float(u->goalX), float(u->goalZ), gh, &G);
                        const float t = C.radius + G.radius + 48.0f;
                        clash = Capsule_DistSq(&C, &G) < t * t;
                    }
                    if (clash) continue;
                    if (pass == 0) {
                        // The dot product with the mover's forward vector rejects spots beside or
                        // behind it. It also rules out a zero length for the divisions below.
                        if ((float(x - mover->x) * mfx + float(z - mover->z) * mfz) <= 0.0f) continue;
                        const float sdx = float(x - mover->x), sdz = float(z - mover->z);
                        const float len = std::sqrt(sdx * sdx + sdz * sdz);
                        const float sh = Math_Atan2(sdx, -sdz);
                        bool swept = true;
                        for (float s = 16.0f; s < len && swept; s += 16.0f) {
                            const int px = mover->x + int(sdx / len * s), pz = mover->z + int(sdz / len * s);
                            // Each sample uses the moving test against the mover's present pose,
                            // so hulls it is already leaving do not spoil the sweep.
                            swept = Units_CapsuleBlocked(cap, moverSlot, 2.0f, sh, px, pz, 1, mover->heading, mover->x,
                                                         mover->z) == 0;
                        }
                        if (!swept || !Units_StraightPathClear(world, mover, def, x, z)) continue;
                    } else if (pass == 1) {
                        if (!Units_StraightPathClear(world, mover, def, x, z)) continue;
                    } else {
                        // One failed route search closes the direction for the rest of the call,
                        // which keeps failing searches from using up the tick's node budget.
                        if (routeFailed[d]) continue;
                        if (!Units_RouteClear(world, mover, def, x, z)) {
                            routeFailed[d] = true;
                            continue;
                        }
                    }
                    mover->goalX = x;
                    mover->goalZ = z;
                    mover->missionKind = 1;
                    // The route kept so far led to the previous goal, so it is reset along with
                    // the new order.
                    Units_ResetRouteState(mover);
                    return 1;
                }
            }
        }
    return 0;
}

// Samples every 16 units, up to 256, and not the end point itself: for a goal 100 units away it
// tests 16 to 96. A goal at the mover's own position gives 1.
int Units_StraightPathClear(GameWorld *world, const Unit *mover, const UnitDef *def, int x, int z)
{
    if (!world || !mover || !def) return 0;
    const int slot = int(mover - Units_GetTable(nullptr));
    // If the start already yields 2, that result is ignored along the line, since otherwise the
    // mover could not leave where it stands.
    const int s = Units_FootprintBlockedAt(world, mover, slot, mover->x, mover->z);
    const float dx = float(x - mover->x), dz = float(z - mover->z);
    const float len = std::sqrt(dx * dx + dz * dz);
    for (int d = 16; float(d) < len && d <= 256; d += 16) {
        const int px = mover->x + int(dx / len * float(d)), pz = mover->z + int(dz / len * float(d));
        if (!Units_WaterDepthAllows(world, def, px, pz)) return 0;
        if (s != 2 && Units_FootprintBlockedAt(world, mover, slot, px, pz) == 2) return 0;
    }
    return 1;
}

// A 0 can also mean that the tick's node budget is spent, so it does not prove that no route
// exists.
int Units_RouteClear(GameWorld *world, Unit *mover, const UnitDef *def, int x, int z)
{
    if (!world || !mover || !def || g_routeNodesUsed >= ROUTE_TICK_NODES) return 0;
    const int slot = int(mover - Units_GetTable(nullptr));
    RouteQuery q;
    Units_FillRouteQuery(world, mover, def, &q);
    Route route;
    const int n = Route_Find(world, mover->x, mover->z, x, z, &q, &route);
    // Counted before the result is looked at, so that failed searches are charged to the budget
    // too.
    Units_CountRouteNodes(Route_GetLastSearchNodes());
    if (n <= 0) return 0;
    // What already blocks the mover where it stands is measured first and passed to the step test,
    // so the first steps are judged against that state.
    const int allowance = Units_BlockedCellsAt(world, mover, def, q.moveClass, mover->x, mover->z);
    const int skip = Units_FootprintBlockedAt(world, mover, slot, mover->x, mover->z) != 0;
    const float dx = float(route.x[0] - mover->x), dz = float(route.z[0] - mover->z);
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len < 1.0f) return 1;
    // Only the start of the first leg is walked, in steps of 2 units up to 32; later legs rest on
    // the search alone.
    for (int d = 2; d <= 32 && float(d) <= len; d += 2) {
        const int px = mover->x + int(dx / len * float(d)), pz = mover->z + int(dz / len * float(d));
        if (Units_StepBlocked(world, def, q.moveClass, mover, slot, allowance, skip, px, pz) != 0) return 0;
    }
    return 1;
}

// Checks from cheap to costly: map edge, indexed units, terrain, then hulls. Fliers skip the
// terrain test.
int Units_BuildSpotClear(GameWorld *world, int def, const UnitDef *cap, int fx, int fz, int slope, int x, int z)
{
    const UnitDef *d = Units_GetDef(def);
    if (!world || !d) return 0;
    // The footprint's edges at 16 units a cell, so x = 200 with 4 cells spans 168 to 232. The 64
    // bit sums keep points far off the map from wrapping before the edge test rejects them.
    const int64_t x0 = int64_t(x) - 8 * fx, z0 = int64_t(z) - 8 * fz, x1 = int64_t(x) + 8 * fx, z1 = int64_t(z) + 8 * fz;
    if (x0 < 16 || z0 < 16 || x1 > int64_t(world->mapWidth) - 16 || z1 > int64_t(world->mapHeight) - 16) return 0;
    if (Units_PlacementIndexHits(int(x0), int(z0), int(x1), int(z1))) return 0;
    // The added 8 moves from the footprint's corner to the centre of its first cell.
    if (!d->canfly && !Units_CanPlaceOnTerrain(world, d, nullptr, 0, fx, fz, slope, int(x0 + 8), int(z0 + 8))) return 0;
    if (cap && cap->collisionState == 1) {
        Capsule C;
        Units_CapsuleAt(cap, float(x), float(z), kPi, &C);
        // These slots come from the placement index, not g_List, so this test follows the moment
        // when that index was built.
        const int n = Units_PlacementCollisionCount();
        const int *slots = Units_PlacementCollisionSlots();
        for (int i = 0; i < n; i++) {
            const Unit *u = Units_GetRecord(slots[i]);
            const UnitDef *q = u ? CapsuleOf(*u) : nullptr;
            if (!q) continue;
            Capsule U;
            Units_CapsuleAt(q, float(u->x), float(u->z), u->heading, &U);
            // Hulls can reach beyond the footprint rectangle, so they get their own test with 2
            // units of spacing.
            const float t = C.radius + U.radius + 2.0f;
            if (Capsule_DistSq(&C, &U) < t * t) return 0;
        }
    }
    return 1;
}

// Starts from an empty list each time, and the UNIT_MAX limit keeps the writes inside g_List.
// Ascending slots matter: they decide which blocker is reported first and which ships fit in a
// full nearby list.
void Units_RebuildCollisionList()
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    g_ListCount = 0;
    for (int s = 0; s < std::min<int32_t>(count, UNIT_MAX); s++)
        if (units[s].state == UNIT_ALIVE && CapsuleOf(units[s])) g_List[g_ListCount++] = s;
}

int Units_CollisionListCount() { return g_ListCount; }
