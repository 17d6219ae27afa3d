// Transports. Everything but the swirl is simulation: it runs inside the
// tick and its set-down spots and waits come from handle hashes, never
// from the random generator, so every machine places cargo alike.
#include "units/transport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "media/soundclass.h"
#include "units/footprints.h"
#include "units/buildables.h"
#include "units/fx_anim.h"
#include "units/housekeeping.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/particles.h"
#include "units/selection.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_ground.h"
#include "units/unit_removal.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Moves cargo between two states: alive on the map, and carried with the slot of its transport.
// Loading runs from Transport_StepLoad through the capacity test to Transport_Attach; unloading
// runs from Units_StepUnload through the site tests to Transport_Detach, which sends the rider
// walking to a hashed spot. Both steps are called once a tick and keep their progress in counters
// on the transport's record, so they can be resumed or abandoned at any tick. The cargo count and
// size must change together with each rider's state, as the capacity test reads only those totals.
const UnitDef *DefOf(const Unit *u) { return u ? Units_GetDef(u->defIndex) : nullptr; }

int Reach(const UnitDef *d) { return d && d->transportdistance > 0 ? d->transportdistance : TRANSPORT_DEFAULT_REACH; }

// Squared distances are compared with squared reaches, which avoids a root; the 64-bit parameters
// widen the coordinates before they are subtracted.
int64_t DistSq(int64_t ax, int64_t az, int64_t bx, int64_t bz)
{
    return (ax - bx) * (ax - bx) + (az - bz) * (az - bz);
}

bool IsMoving(const Unit *u) { return u->speed != 0 || u->speedPerTick > 0.0f; }

// Ends the current pickup: the list moves on (or the mission ends).
int FinishPickup(Unit *t)
{
    // The counters are cleared after the pop so that the next pickup starts fresh. The 0 returned
    // lets the load step pass it straight on as "no movement wanted".
    Units_PopTargetList(t);
    t->transportSlot = -1;
    t->loadDelay = 0;
    t->loadWait = 0;
    return 0;
}

// Before the load counter would pass its width, the cargo aboard is
// numbered 1..n again in load order, so the last loaded still leaves first.
void RenumberCargo(Unit *t, int ts)
{
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    static int32_t aboard[UNIT_MAX];
    int n = 0;
    for (int s = 0; s < count; s++)
        if (units[s].state == UNIT_CARRIED && units[s].carrierSlot == ts) aboard[n++] = s;
    // Load orders 5, 9 and 65535 become 1, 2 and 3 and the counter becomes 3, so the next rider
    // gets 4. The stable sort keeps equal orders in slot order, which makes the result the same on
    // every machine.
    std::stable_sort(aboard, aboard + n, [units](int32_t a, int32_t b) { return units[a].loadOrder < units[b].loadOrder; });
    for (int i = 0; i < n; i++) units[aboard[i]].loadOrder = uint16_t(i + 1);
    t->loadCounter = uint16_t(n);
}

}  // namespace

int Transport_CanLoad(const Unit *t, const Unit *c)
{
    const UnitDef *td = DefOf(t), *cd = DefOf(c);
    if (!td || !cd || !(td->capabilities & UNITCAP_TRANSPORT)) return 0;
    if (c->state != UNIT_ALIVE || c->owner != t->owner) return 0;
    // Cargo must be able to move by itself: once set down it is given a move mission to its spot.
    if (cd->cantbetransported || cd->canfly || !(cd->maxvelocity > 0.0f)) return 0;
    if (c->underConstruction || t->underConstruction || c->stunTimer > 0 || t->stunTimer > 0 || c == t) return 0;
    const int size = Units_TransportedSize(c->defIndex);
    if (td->transportsize > 0 && size > td->transportsize) return 0;
    const int units = td->transportcapacity > 0 ? td->transportcapacity : 1;
    // A transport that names no size capacity gets its unit count as room. With a capacity of 4
    // units and size 3 aboard, a rider of size 2 is refused, since 5 exceeds 4.
    const int room = td->transportsizecapacity > 0 ? td->transportsizecapacity : units;
    return t->cargoCount < units && t->cargoSize + size <= room;
}

void Transport_Attach(Unit *t, int ts, Unit *c, int cs)
{
    if (!t || !c) return;
    const int size = Units_TransportedSize(c->defIndex);
    // An empty transport starts counting again from zero, so the numbers seldom come near their
    // limit.
    if (t->cargoCount <= 0) t->loadCounter = 0;
    // Without this the increment below would wrap to 0, and the newest rider would look like the
    // oldest.
    if (t->loadCounter == UINT16_MAX) RenumberCargo(t, ts);
    c->state = UNIT_CARRIED;
    c->carrierSlot = int16_t(ts);
    c->loadOrder = ++t->loadCounter;
    c->targetSlot = -1;
    c->missionKind = MISSION_NONE;
    c->speed = 0;
    c->x = t->x;
    c->z = t->z;
    Units_ResetRouteState(c);
    t->cargoCount++;
    t->cargoSize = int16_t(t->cargoSize + size);
    Units_RemoveFromSelection(cs);
    fprintf(stderr, "Transport: loaded unit %d into %d\n", cs, ts);
}

int Transport_TryLoad(Unit *t, int ts, Unit *c, int cs)
{
    if (!t || !c || !Transport_CanLoad(t, c)) return 0;
    Transport_Attach(t, ts, c, cs);
    return 1;
}

int Transport_StepLoad(Unit *t, int ts, const UnitDef *def, int *outX, int *outZ)
{
    if (!t) return 0;
    const int bs = t->targetSlot;
    Unit *b = Units_GetRecord(bs);
    // A pickup needs both sides to agree: the cargo must still be seeking a transport and must
    // have this one as its target. If it has turned to something else, only the transport's entry
    // is dropped and the cargo is left alone.
    if (!b || b->state != UNIT_ALIVE || b->missionKind != MISSION_SEEK_TRANSPORT || b->targetSlot != ts)
        return FinishPickup(t);
    if (!Transport_CanLoad(t, b)) {
        // The cargo is still waiting for this transport but cannot come aboard, so its own mission
        // is ended too; otherwise it would go on seeking a transport that has moved on.
        b->targetSlot = -1;
        b->missionKind = MISSION_NONE;
        Units_ResetRouteState(b);
        return FinishPickup(t);
    }
    // transportSlot tells which cargo the two counters belong to. A new target, or one coming back
    // into reach, starts them from zero.
    if (bs != t->transportSlot) {
        t->transportSlot = -1;
        t->loadDelay = 0;
        t->loadWait = 0;
    }
    const int64_t r = Reach(def);
    const bool moving = IsMoving(b);
    if (DistSq(t->x, t->z, b->x, b->z) > r * r) {
        t->transportSlot = -1;
        t->loadDelay = 0;
        // A transport that can move follows the cargo, taking its present position as the goal
        // each tick. One that cannot waits while the cargo is still walking and gives up once it
        // stands out of reach.
        if (def && def->maxvelocity > 0.0f) {
            t->goalX = b->x;
            t->goalZ = b->z;
            if (outX) *outX = b->x;
            if (outZ) *outZ = b->z;
            return 1;
        }
        return moving ? 0 : FinishPickup(t);
    }
    t->transportSlot = int16_t(bs);
    if (moving) {
        t->loadDelay = 0;
        // Cargo in reach but still moving is waited for; the 20th such tick ends the pickup.
        // Clearing loadDelay makes the swirl start over when the cargo stops.
        if (++t->loadWait < 20) return 0;
        return FinishPickup(t);
    }
    // The counter runs from 0 to 29 while the cargo stands still, which takes 30 ticks, and the
    // cargo boards on the tick after. The effect is started at 0 only.
    if (t->loadDelay < TRANSPORT_SWIRL_TICKS) {
        if (t->loadDelay == 0) Transport_EmitSwirl(t, b->x, b->z, 0);
        t->loadDelay++;
        return 0;
    }
    Transport_TryLoad(t, ts, b, bs);
    return FinishPickup(t);
}

void Transport_SetDownSpot(uint32_t f, uint32_t T, int g, int w, int *outRadius, int *outDirection)
{
    // The hash relies on unsigned wrap-around and on the exact order of these steps; any change
    // moves the set-down spots and breaks agreement between machines.
    uint32_t h = f * 1664525u + 1013904223u;
    h ^= T + 0xB9F45179u + (h >> 2) + f * 106529600u;
    h ^= (h << 13) + uint32_t(g) + (h >> 7) + 0x85EBCA6Bu;
    const uint32_t H = Effects_HashFinish(h);
    uint32_t l = H * 1664525u + 1013904223u;
    l ^= H * 106529600u + (l >> 2) + 0x15C63B0Eu;
    l ^= (l << 13) + f + (l >> 7) + 0x85EBCA6Bu;
    const uint32_t L = Effects_HashFinish(l);
    // The sum of two draws of 0 to 2 gives 0 to 4, with the middle values more likely than the
    // ends.
    const uint32_t m = (H / 3) % 3 + H % 3;
    const uint32_t q = uint32_t(std::min(std::max(g, 0), 6));
    const uint32_t uw = uint32_t(w < 1 ? 1 : w);
    // More riders left aboard and a wider cargo push the spot outwards and spread it further. With
    // g 0, w 1 and m 0 the span is 65, so the radius falls between 32 and 96.
    const uint32_t span = (16 * q + 32) * uw + 32 * m + 33;
    if (outRadius) *outRadius = int(16 * m + (8 * q + 16) * uw + 16 + (L >> 4) % span);
    // The direction uses the low four bits and the radius the bits above them, so neither draws on
    // the other's bits.
    if (outDirection) *outDirection = int(L & 15);
}

void Transport_Detach(Unit *t, int ts, int cs)
{
    Unit *c = Units_GetRecord(cs);
    if (!t || !c) return;
    // This must be the same measure that Transport_Attach added, or the size total would drift.
    const int size = Units_TransportedSize(c->defIndex);
    c->state = UNIT_ALIVE;
    Units_GridAddPending(cs);
    c->carrierSlot = -1;
    // The rider first stands on the drop point itself; the set-down spot is where it walks
    // afterwards. Its position has to be set before the occupancy update below reads it.
    c->x = t->goalX;
    c->z = t->goalZ;
    c->speed = 0;
    c->speedPerTick = 0.0f;
    c->targetSlot = -1;
    c->missionKind = MISSION_NONE;
    Units_ResetRouteState(c);
    t->cargoCount = int16_t(t->cargoCount > 0 ? t->cargoCount - 1 : 0);
    t->cargoSize = int16_t(t->cargoSize < size ? 0 : t->cargoSize - size);
    Units_UpdateMobileOccupancy(cs);
    int radius = 0, direction = 0;
    // The count has already been lowered, so the spot depends on the riders still aboard after
    // this one.
    Transport_SetDownSpot(c->handle, t->handle, t->cargoCount, c->footprintW, &radius, &direction);
    Transport_PlaceUnloaded(c, DefOf(c), radius, direction);
    fprintf(stderr, "Transport: unloaded unit %d from %d\n", cs, ts);
}

void Transport_PlaceUnloaded(Unit *c, const UnitDef *def, int radius, int k)
{
    if (!c) return;
    // Directions in steps of 22.5 degrees, as unit vectors scaled by 1024. A radius of 100 along
    // the second entry gives an offset of 92 and 38.
    static const int16_t kDirs[16][2] = {
        {1024, 0},     {946, 392},    {724, 724},    {392, 946},   {0, 1024},   {-392, 946},
        {-724, 724},   {-946, 392},   {-1024, 0},    {-946, -392}, {-724, -724}, {-392, -946},
        {0, -1024},    {392, -946},   {724, -724},   {946, -392}};
    GameWorld *world = World_Get();
    int32_t chosenX = 0, chosenZ = 0;
    for (int i = 0; i < 16; i++) {
        const int16_t *d = kDirs[(i + k) & 15];
        const int32_t x = int32_t(c->x + int64_t(radius) * d[0] / 1024);
        const int32_t z = int32_t(c->z + int64_t(radius) * d[1] / 1024);
        // The first direction tried is kept as the fallback, so the unit gets a goal even when
        // none of the sixteen will do.
        if (i == 0) {
            chosenX = x;
            chosenZ = z;
        }
        if (!world || !def) break;
        // Ground and water do not limit a flier, so it takes the first direction.
        if (def->canfly) {
            chosenX = x;
            chosenZ = z;
            break;
        }
        if (Terrain_IsWalkable(world, x, z, Units_DefSlopeLimit(world, def)) && Units_WaterDepthAllows(world, def, x, z)) {
            chosenX = x;
            chosenZ = z;
            break;
        }
    }
    c->missionKind = MISSION_MOVE;
    c->targetSlot = -1;
    c->goalX = chosenX;
    c->goalZ = chosenZ;
    Units_ResetRouteState(c);
}

void Transport_EmitSwirl(const Unit *t, int x, int z, int unloading)
{
    // The value -2 marks an animation not registered yet. The index is kept after the first call,
    // and a negative one only leaves its particles out.
    static int s_Mindspin = -2, s_Swirl = -2;
    if (s_Mindspin == -2) s_Mindspin = FxAnim_Register("mindspin", "mindspin");
    if (s_Swirl == -2) {
        s_Swirl = FxAnim_Register("transportfx", "transswirl");
        FxAnim_UseEffectsPalette(s_Swirl, 1);
    }
    GameWorld *world = World_Get();
    // With line of sight on, the sound plays only where the viewer can see the point, so it does
    // not give away hidden transports. The particles below are spawned without this test.
    if (world && (!world->lineup.lineOfSight || Fog_IsVisibleToViewer(world, x, z)))
        Sound_PlayNameAt(unloading ? "UNLOAD" : "LOAD", 4, x, z, world->cameraX, world->cameraZ, world->viewWidth,
                         world->viewHeight);
    auto surface = [world](int px, int pz) {
        return world ? std::max(Terrain_GetHeight(world, px, pz), int(world->seaLevel)) : 0;
    };
    if (s_Mindspin >= 0) Particles_SpawnAnim(s_Mindspin, x, z, surface(x, z));
    // The second effect sits at the transport's own height: its lift above the ground or the sea,
    // whichever is higher.
    if (s_Swirl >= 0 && t)
        Particles_SpawnAnim(s_Swirl, t->x, t->z, world ? int(t->lift) + surface(t->x, t->z) : 0);
}

void Transport_KillCargo(Unit *t, int ts)
{
    if (!t) return;
    if (t->cargoCount > 0) {
        int32_t count = 0;
        Unit *units = Units_GetTable(&count);
        GameWorld *world = World_Get();
        for (int s = 0; s < count; s++) {
            Unit &c = units[s];
            if (c.state != UNIT_CARRIED || c.carrierSlot != ts) continue;
            // Only owners 1 to 8 are tallied here. The owner is read before the slot is handed to
            // Units_Remove.
            if (world && c.owner >= 1 && c.owner <= 8) world->seatTallies[c.owner].losses++;
            Units_Remove(s);
        }
    }
    t->cargoCount = 0;
    t->cargoSize = 0;
}

// ---- The unload step ----

int Transport_WaitTicks(uint32_t u, int32_t gx, int32_t gz, uint32_t m)
{
    const uint32_t s = u * 0x19660du + 0x3c6ef35fu;
    uint32_t h = s ^ ((s >> 2) + 0xb9f45179u + uint32_t(gx) + u * 0x6598340u);
    h ^= (h << 13) + ((uint32_t(gz) << 8) ^ m) + (h >> 7) + 0x85ebca6bu;
    h = Effects_HashFinish(h);
    // The result is odd, from 29 to 87, and so fits the 8-bit pause it is stored in. Hashing the
    // draw count with the handle and goal varies one wait from the next without touching the
    // random generator.
    return 29 + 2 * int(h % 30);
}

namespace {

int EndUnload(Unit *t)
{
    // Ending the mission sets nobody down: riders still aboard stay carried.
    t->missionKind = MISSION_NONE;
    t->unloadApproaching = 0;
    return 0;
}

// The carried unit of the transport loaded last (the first slot among equals).
int LastLoaded(int ts)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int best = -1;
    for (int s = 0; s < count; s++) {
        const Unit &c = units[s];
        if (c.state != UNIT_CARRIED || c.carrierSlot != ts) continue;
        // The strict comparison keeps the lowest slot when two load orders are equal.
        if (best < 0 || c.loadOrder > units[best].loadOrder) best = s;
    }
    return best;
}

// Whether the unit has nothing of its own to do: no mission, or only an
// attack it took up by itself (which gives way to any order), and nothing
// queued. A build, a guard or an ordered attack is the player's to end.
bool FreeToMakeRoom(const Unit &u)
{
    const bool idle = u.missionKind == MISSION_NONE || (u.missionKind == MISSION_ATTACK && u.attackOrigin == 0);
    return idle && u.orderCount == 0 && !u.buildSitePending;
}

// Units of the transport's own side that stand idle on the drop site of a
// cargo of the def are sent to set-down spots of their own, as a rider just
// set down is: a rider that fell idle on the site would otherwise keep the
// rest aboard for ever. Units with orders of their own keep them, and the
// transport waits for them.
void ClearDropSite(const Unit *t, int ts, int cargoDef)
{
    const UnitDef *cd = Units_GetDef(cargoDef);
    if (!cd) return;
    const int64_t cw = std::max(1, cd->footprintx), ch = std::max(1, cd->footprintz);
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) {
        Unit &u = units[s];
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (s == ts || u.state != UNIT_ALIVE || u.owner != t->owner || u.underConstruction || !d ||
            !(d->maxvelocity > 0) || d->canfly || !FreeToMakeRoom(u))
            continue;
        const int64_t uw = std::max<int>(1, u.footprintW), uh = std::max<int>(1, u.footprintH);
        // Two boxes overlap when their centres are closer than half the sum of their widths, at 16
        // to a cell. A cargo and a unit both 2 cells wide overlap below 32; at exactly 32 they
        // only touch, and the unit may stay.
        if (std::llabs(int64_t(u.x) - t->goalX) >= 8 * (cw + uw) || std::llabs(int64_t(u.z) - t->goalZ) >= 8 * (ch + uh))
            continue;
        int radius = 0, direction = 0;
        // The unit's own handle goes into the hash, so idlers on the same site draw their spots
        // separately.
        Transport_SetDownSpot(u.handle, t->handle, t->cargoCount, u.footprintW, &radius, &direction);
        Transport_PlaceUnloaded(&u, d, radius, direction);
    }
}

}  // namespace

int Units_StepUnload(Unit *t, int ts, const UnitDef *def, int *outX, int *outZ)
{
    if (!t) return 0;
    const int64_t a = Reach(def);
    // The approach aims 34 inside the reach, so stopping a little short still leaves the drop
    // point reachable. The default reach of 48 gives 14, and with the slack of 8 the transport
    // ends at most 22 away.
    const int64_t c = a > 34 ? a - 34 : 0;
    const int64_t b = DistSq(t->x, t->z, t->goalX, t->goalZ);
    auto moveTo = [&](int32_t x, int32_t z) {
        if (outX) *outX = x;
        if (outZ) *outZ = z;
        return 1;
    };
    if (t->unloadApproaching) {
        // The mover stops within 8 of a point: that close to the approach
        // point counts as there, or the transport would wait for ever.
        if (b > c * c && DistSq(t->x, t->z, t->unloadX, t->unloadZ) > TRANSPORT_APPROACH_SLACK * TRANSPORT_APPROACH_SLACK)
            return moveTo(t->unloadX, t->unloadZ);
        // Once there, the old route is dropped and the step goes on to the pause and the state in
        // the same tick.
        t->unloadApproaching = 0;
        Units_ResetRouteState(t);
    }
    if (t->unloadPause > 0) {
        t->unloadPause--;
        return 0;
    }
    // Looked up afresh each tick, as the rider's slot is not kept between ticks.
    const int cargo = LastLoaded(ts);
    switch (t->unloadState) {
    // State 0 brings the transport into reach, state 1 tests the site and sets a rider down, and
    // the remaining state waits before another try. Each successful drop returns to state 0, which
    // ends the mission when nobody is left.
    case 0: {
        if (cargo < 0) return EndUnload(t);
        if (b <= a * a) {
            t->unloadAttempts++;
            t->unloadState = 1;
            t->unloadPause = 1;
            return 0;
        }
        // A transport that cannot move has no way to close the distance, so the mission ends with
        // the cargo aboard.
        if (!def || !(def->maxvelocity > 0.0f)) return EndUnload(t);
        const int64_t d = int64_t(Units_ISqrt(uint64_t(b)));
        int32_t px = t->goalX, pz = t->goalZ;
        // The approach point lies on the line from the drop point to the transport, c away from
        // the drop point. With c 14 and the transport 148 to the east, it is 14 east of the goal.
        if (d > c) {
            px = int32_t(t->goalX + (int64_t(t->x) - t->goalX) * c / d);
            pz = int32_t(t->goalZ + (int64_t(t->z) - t->goalZ) * c / d);
        }
        t->unloadX = px;
        t->unloadZ = pz;
        t->unloadApproaching = 1;
        Units_ResetRouteState(t);
        return moveTo(px, pz);
    }
    case 1: {
        if (cargo < 0) {
            t->unloadState = 0;
            return 0;
        }
        const int cargoDef = Units_GetRecord(cargo)->defIndex;
        // The transport itself is no obstacle: a ground one with a short reach
        // stands on or beside its drop site.
        if (Build_SiteClear(cargoDef, t->goalX, t->goalZ, 0, ts)) {
            // The site is tested again on each of the 30 swirl ticks, so a unit that walks onto it
            // stops the drop, and the swirl starts over after the wait.
            if (t->unloadSwirl < TRANSPORT_SWIRL_TICKS) {
                if (t->unloadSwirl == 0) Transport_EmitSwirl(t, t->goalX, t->goalZ, 1);
                t->unloadSwirl++;
                return 0;
            }
            Transport_Detach(t, ts, cargo);
            t->unloadState = 0;
            t->unloadSwirl = 0;
            t->unloadAttempts = 0;
            t->unloadPause = 1;
            return 0;
        }
        // Clear but for mobile units, which are sent off it. A transport that
        // moves is one of them; passing its slot matters only for one that
        // does not, which the first test passes over too.
        if (Build_SiteClear(cargoDef, t->goalX, t->goalZ, 1, ts)) {
            ClearDropSite(t, ts, cargoDef);
            t->unloadState = 2;
            t->unloadPause = 1;
            return 0;
        }
        // Something other than mobile units blocks the site. Waiting would not clear that, so the
        // mission ends.
        return EndUnload(t);
    }
    default:
        t->unloadState = 0;
        t->unloadSwirl = 0;
        // The first five blocked tries wait 19 ticks each. The sixth takes a longer hashed wait
        // and starts the count again, so transports competing for one spot tend to fall out of
        // step.
        if (t->unloadAttempts <= 5) {
            t->unloadPause = 19;
        } else {
            t->unloadAttempts = 0;
            t->unloadPause = uint8_t(Transport_WaitTicks(t->handle, t->goalX, t->goalZ, t->unloadDraws));
            t->unloadDraws++;
        }
        return 0;
    }
}
