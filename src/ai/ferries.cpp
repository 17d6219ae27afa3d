// Ferries: a cut-off seat carries a massing group over water or through the
// air. A ferry slot picks the best free transport, plans a landing that
// keeps clear of enemy weapons, gathers and loads the riders, sails, sets
// them down and spreads them off the beach, and gives up, retries elsewhere
// or brings the riders home when things go wrong. The same slots carry
// single builders (the rides).
#include <algorithm>
#include <cstdio>

#include "ai/ai.h"
#include "ai/fight_terms.h"
#include "units/orders.h"
#include "units/placement.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/route_layers.h"
#include "world/world.h"

using namespace aiterms;
using namespace aifight;

// Size of the rider arrays below, and so the most riders one ferry takes whatever the transport's
// capacity.
enum { AI_FERRY_RIDERS = 64 };

static int IsFlier(const UnitDef *d) { return d && d->canfly; }

// Picks the rider that is hardest to place, so that one landing plan can stand for the whole load.
// Footprint dominates and a lower slope limit breaks ties: footprint 3 with slope 50 scores 718
// and beats footprint 2 with slope 20 at 492. Equal scores keep the earlier entry.
int AI_PickBulkiestRider(GameWorld *world, const Unit *units, const int32_t *slots, int n)
{
    if (!units || !slots || n <= 0) return -1;
    int best = slots[0];
    int64_t bestScore = INT64_MIN;
    for (int i = 0; i < n; i++) {
        const UnitDef *d = DefOf(units[slots[i]]);
        int64_t score = 0;
        if (d) {
            const MoveClass *mc = AI_DefMoveClass(world, d);
            // The movement class decides the width when it has one; the definition's own footprint
            // is the fallback.
            const int fp = mc && mc->FootprintX > 0 ? mc->FootprintX : d->footprintx;
            score = int64_t(fp) * 256 - d->maxslope;
        }
        if (score > bestScore) {
            bestScore = score;
            best = slots[i];
        }
    }
    return best;
}

static int IsBusyTransport(int seat, int slot) { return AI_IsFerryShip(seat, slot); }

// A transport of the seat that may start a crossing now.
static int FreeTransport(GameWorld *world, const Unit &u, int slot, int seat)
{
    if (u.state != UNIT_ALIVE || u.owner != seat || u.underConstruction || u.cargoCount > 0) return 0;
    if (!AI_DefHasCensusFlag(u.defIndex, CENSUS_FERRY) || IsBusyTransport(seat, slot)) return 0;
    return !AI_RunsMissionOrders(world, slot) && !Hurt(u);
}

// The largest capacity wins, and among equals the transport closest to home. A naval transport
// counts only if its present water connects with a landing spot for its definition. Returns the
// unit's slot, or -1.
int AI_PickFerryTransport(GameWorld *world, const Unit *units, int count, int seat)
{
    if (!units || seat < 1 || seat > 8) return -1;
    count = std::clamp(count, 0, UNIT_MAX);
    const AIPlayer &p = g_AIPlayers[seat];
    int best = -1, bestCap = 0;
    int64_t bestD = 0;
    // The water point near the target is asked once per definition.
    int askedDef = -1, spotFound = 0;
    int32_t sx = 0, sz = 0;
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (!FreeTransport(world, u, s, seat)) continue;
        // Transports on other kinds of mission are left to finish them.
        if (u.missionKind != MISSION_NONE && u.missionKind != MISSION_MOVE && u.missionKind != MISSION_ATTACK) continue;
        const UnitDef *d = DefOf(u);
        if (AI_IsNavalDef(d)) {
            // Only the last definition asked about is remembered, together with its answer in
            // spotFound, sx and sz, so a run of equal boats costs one search.
            if (u.defIndex != askedDef) {
                askedDef = u.defIndex;
                spotFound = AI_FindLandingSpot(world, seat, u.defIndex, &sx, &sz);
            }
            if (!spotFound || !Route_SameRegion(world, AI_DefMoveClass(world, d), d->maxslope, u.x, u.z, sx, sz))
                continue;
        }
        const int64_t dist = SqDist(u.x, u.z, p.homeX, p.homeZ);
        if (best < 0 || d->transportcapacity > bestCap || (d->transportcapacity == bestCap && dist < bestD)) {
            best = s;
            bestCap = d->transportcapacity;
            bestD = dist;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------
// Landing points

int AI_LandingBeats(int32_t farCost, int32_t nearCost, int near, int64_t cost)
{
    // A near point counts only while no far one is known, and a far point replaces a near one at
    // any price: far at 3000 is taken over near at 200. A cost of -1 means none yet. Equal costs
    // do not win, so the point scanned first stays.
    if (near) return farCost < 0 && (nearCost < 0 || cost < nearCost);
    return farCost < 0 || cost < farCost;
}

// Tries 0 to 7, 8 to 15 and 16 to 23 form three rings at one, two and three thirds of the base. A
// transport distance of 204 gives a base of 90 and radii of 30, 60 and 90; without a distance the
// radii are 15, 30 and 46.
int32_t AI_UnloadRadius(int32_t transportDistance, int i)
{
    const int64_t base = transportDistance > 0 ? int64_t(transportDistance) - 114 : 46;
    return int32_t(base * (i / 8 + 1) / 3);
}

namespace {
// Keeps the cheapest far and near candidates apart, each with its landing point and the matching
// unload point, so the two always come from the same scan step.
struct LandingChoice {
    int32_t farCost = -1, nearCost = -1;
    int32_t farX = 0, farZ = 0, farUX = 0, farUZ = 0;
    int32_t nearX = 0, nearZ = 0, nearUX = 0, nearUZ = 0;
    bool Beats(bool near, int64_t cost) const { return AI_LandingBeats(farCost, nearCost, near, cost); }
};
}  // namespace

// The unload point of a boat beside the landing point; 1 with it.
static int FindUnloadPoint(GameWorld *world, const Unit *units, int count, int transport, int64_t cx, int64_t cz,
                           int32_t *ux, int32_t *uz)
{
    const Unit &t = units[transport];
    const UnitDef *td = DefOf(t);
    const MoveClass *mc = AI_DefMoveClass(world, td);
    // j and k + 4 are the free cells wanted across and down, four more than the boat's footprint.
    // A 3 by 5 footprint asks for 7 by 9; with no movement class it is 6 by 6.
    int j = 6, k = 2;
    if (mc && mc->FootprintX > 0) {
        j = mc->FootprintX + 4;
        k = mc->FootprintZ > 0 ? mc->FootprintZ : 2;
    } else if (mc && mc->FootprintZ > 0) {
        k = mc->FootprintZ;
    }
    const int l = (k + 4) / 2;
    // Eight directions per ring, and the first point that passes every test is taken, without
    // comparing it with later ones.
    for (int i = 0; i < 24; i++) {
        const int64_t r = AI_UnloadRadius(td->transportdistance, i);
        const int64_t x = cx + r * kRingDirs[i % 8][0], z = cz + r * kRingDirs[i % 8][1];
        // Has to come before the casts to int below, which would otherwise cut the 64-bit values.
        if (x < 0 || z < 0 || x > INT32_MAX || z > INT32_MAX) continue;
        if (!Units_CanStandAt(transport, int(x), int(z))) continue;
        // Turns the point into the top left cell of the wanted area, roughly centred on it. For
        // the 7 by 9 area this is 3 cells left and 4 up.
        const int64_t px = (x >> 4) - j / 2, pz = (z >> 4) - l;
        if (px < 0 || pz < 0) continue;
        const int v = Route_IsPassable(world, mc, td->maxslope, int(px), int(pz));
        if (v < j || v < k + 4) continue;
        if (AI_IsMooringCrowded(units, count, transport, int32_t(x), int32_t(z))) continue;
        // The mooring must be in water the boat can reach from where it is now.
        if (!Route_SameRegion(world, mc, td->maxslope, t.x, t.z, int(x), int(z))) continue;
        *ux = int32_t(x);
        *uz = int32_t(z);
        return 1;
    }
    return 0;
}

// Scans a grid of 64-unit steps up to 2560 from the target and keeps the cheapest point by
// distance plus eight times the threat. The rider must be able to stand there and reach the target
// overland; a boat also needs an unload point close by. Points at 448 or more from the target are
// preferred. The outputs are written only on success, so a failed call leaves the old plan in
// place.
int AI_PlanLanding(GameWorld *world, const Unit *units, int count, int transport, int rider, int32_t tx, int32_t tz,
                   int32_t *landX, int32_t *landZ, int32_t *unloadX, int32_t *unloadZ, int avoid, int32_t ox,
                   int32_t oz)
{
    if (!world || !units || transport < 0 || transport >= count || rider < 0 || rider >= count) return 0;
    const Unit &t = units[transport];
    const UnitDef *td = DefOf(t), *rd = DefOf(units[rider]);
    if (!td || !rd) return 0;
    const int flier = IsFlier(td);
    // The threat along the way counts only for a seat marked as cut off.
    const int routeThreat = t.owner < AI_SEATS && g_AICutOff[t.owner];
    const MoveClass *rmc = AI_DefMoveClass(world, rd);
    const int64_t w = world->mapWidth, h = world->mapHeight;
    LandingChoice best;
    for (int64_t z = Align16(int64_t(tz) - 2560); z <= int64_t(tz) + 2560; z += 64) {
        if (z < 32 || z >= h - 32) continue;
        for (int64_t x = Align16(int64_t(tx) - 2560); x <= int64_t(tx) + 2560; x += 64) {
            if (x < 32 || x >= w - 32) continue;
            const int64_t b = AI_ApproxDistance(x - tx, z - tz);
            if (b > 2560) continue;
            int64_t c = AI_ThreatAt(int32_t(x), int32_t(z));
            // A flier is charged for the whole straight line from its present position; a boat's
            // approach is priced further down.
            if (flier && routeThreat) c += AI_ThreatAlongLine(t.x, t.z, int32_t(x), int32_t(z));
            // At distance 1000 with a threat of 50 the cost is 1400. A sum of zero or less leaves
            // the distance alone.
            int64_t cost = c > 0 ? b + 8 * c : b;
            const bool near = b < 448;
            // Tested before the placement and route queries, so those run only for points that can
            // still win.
            if (!best.Beats(near, cost)) continue;
            // Rules out everything within 256 of the given point, which lets a retry avoid the
            // beach that just failed.
            if (avoid && SqDist(x, z, ox, oz) <= 65536) continue;
            if (!Units_CanStandAt(rider, int(x), int(z)) || !Units_CanPlaceDefAt(units[rider].defIndex, int(x), int(z)))
                continue;
            // Without this the riders could be set down on an island from which the target cannot
            // be reached.
            if (!Route_SameRegion(world, rmc, rd->maxslope, int(x), int(z), tx, tz)) continue;
            int32_t ux = int32_t(x), uz = int32_t(z);
            if (!flier) {
                if (!FindUnloadPoint(world, units, count, transport, x, z, &ux, &uz)) continue;
                if (routeThreat) {
                    int64_t sx = t.x, sz = t.z;
                    const int64_t d = AI_ApproxDistance(sx - ux, sz - uz);
                    // Only the last 1024 units of a boat's approach are priced. The start is
                    // pulled in along the same line, so a boat 4096 away is treated as if it were
                    // 1024 away.
                    if (d > 1024) {
                        sx = ux + (sx - ux) * 1024 / d;
                        sz = uz + (sz - uz) * 1024 / d;
                    }
                    cost += 8 * int64_t(AI_ThreatAlongLine(int32_t(sx), int32_t(sz), ux, uz)) + 8 * AI_ThreatAt(ux, uz);
                    // The approach has changed the cost, so the earlier comparison no longer
                    // holds.
                    if (!best.Beats(near, cost)) continue;
                }
            }
            // Capped at the largest 32-bit value, so a huge cost cannot wrap to a negative one and
            // read as no candidate.
            const int32_t c32 = int32_t(std::min<int64_t>(cost, INT32_MAX));
            if (near) {
                best.nearCost = c32;
                best.nearX = int32_t(x), best.nearZ = int32_t(z), best.nearUX = ux, best.nearUZ = uz;
            } else {
                best.farCost = c32;
                best.farX = int32_t(x), best.farZ = int32_t(z), best.farUX = ux, best.farUZ = uz;
            }
        }
    }
    if (best.farCost >= 0) {
        *landX = best.farX, *landZ = best.farZ, *unloadX = best.farUX, *unloadZ = best.farUZ;
        return 1;
    }
    if (best.nearCost >= 0) {
        *landX = best.nearX, *landZ = best.nearZ, *unloadX = best.nearUX, *unloadZ = best.nearUZ;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Starting, stepping and ending a ferry

int AI_StartFerry(GameWorld *world, const Unit *units, int count, int seat, int group, int32_t tick)
{
    // Finds a free slot, a transport, the riders and a complete plan before it touches the group
    // or the slot. A failed plan therefore leaves both as they were and only sets the seat's
    // waiting time.
    if (!units || seat < 1 || seat > 8 || group < 0 || group >= AI_GROUPS) return 0;
    count = std::clamp(count, 0, int(AI_UNIT_SLOTS));
    int k = -1;
    for (int i = 0; i < AI_FERRIES && k < 0; i++)
        if (g_AIFerries[seat][i].state == FERRY_FREE) k = i;
    if (k < 0) return 0;
    const int t = AI_PickFerryTransport(world, units, count, seat);
    const AILandingTarget &lt = g_AILandingTargets[seat];
    if (t < 0 || lt.slot < 0) return 0;
    const AIPlayer &p = g_AIPlayers[seat];
    const UnitDef *td = DefOf(units[t]);
    const int room = std::min(std::max(td->transportcapacity, 0), int(AI_FERRY_RIDERS));
    int32_t riders[AI_FERRY_RIDERS];
    int n = 0;
    for (int s = 0; s < count && n < room; s++) {
        const Unit &u = units[s];
        // Group tags are stored as the group number plus one, since 0 means no group.
        if (s == t || g_AIUnitGroup[s] != group + 1 || u.owner != seat || u.state != UNIT_ALIVE) continue;
        // Members more than 1536 from home are not picked up.
        if (p.homeValid && SqDist(u.x, u.z, p.homeX, p.homeZ) > 2359296) continue;
        if (Hurt(u) || !Units_CanTransport(t, s)) continue;
        riders[n++] = s;
    }
    AIFerry f{};
    int planned = 0;
    // Plans for the bulkiest rider; if that fails, all riders of its definition are dropped and
    // the rest try again. Two heavy units and five light ones may thus leave as five light ones.
    // Each failure removes at least one rider, so the loop ends.
    while (n > 0 && !planned) {
        const int r = AI_PickBulkiestRider(world, units, riders, n);
        int ok = AI_PlanLanding(world, units, count, t, r, lt.x, lt.z, &f.landX, &f.landZ, &f.unloadX, &f.unloadZ, 0,
                                0, 0);
        f.pickupX = units[riders[0]].x;
        f.pickupZ = units[riders[0]].z;
        // A boat needs a second plan, this time around home: its landing point becomes the place
        // where riders gather and its unload point the place where the boat waits. A flier keeps
        // the first rider's position as pickup.
        if (ok && !IsFlier(td))
            ok = AI_PlanLanding(world, units, count, t, r, p.homeX, p.homeZ, &f.pickupX, &f.pickupZ, &f.waitX,
                                &f.waitZ, 0, 0, 0);
        if (ok) {
            planned = 1;
            break;
        }
        const int def = units[r].defIndex;
        int kept = 0;
        for (int i = 0; i < n; i++)
            if (units[riders[i]].defIndex != def) riders[kept++] = riders[i];
        n = kept;
    }
    if (!planned) {
        // The waiting time of the whole seat is kept in its first slot, whichever slot was tried.
        // 1800 ticks are 30 seconds.
        g_AIFerries[seat][0].nextFerryTick = int32_t(std::min<int64_t>(int64_t(tick) + 1800, INT32_MAX));
        return 0;
    }
    const Unit &tu = units[t];
    g_AIUnitGroup[t] = 0;
    AIFerry &slot = g_AIFerries[seat][k];
    // Both times are carried over, because the assignment below overwrites the entire slot.
    const int32_t nextFerry = slot.nextFerryTick, nextYard = slot.nextShipyardTick;
    slot = f;
    slot.nextFerryTick = nextFerry;
    slot.nextShipyardTick = nextYard;
    // Read before the aggro is changed below; AI_EndFerry puts it back.
    slot.savedAggro = tu.standingOrder;
    slot.rider = -1;
    // A zero rider handle marks the slot as a group ferry; AI_StepFerry treats any other value as
    // a ride.
    slot.riderHandle = 0;
    Units_SetAggro(t, td->weaponCount > 0 ? 1 : 0);
    // Members that did not get a place leave the group, or the gathering stage would count them
    // and wait for units that are not coming. Idle fliers among them need no ferry and go for the
    // target directly.
    for (int s = 0; s < count; s++) {
        if (g_AIUnitGroup[s] != group + 1 || units[s].owner != seat) continue;
        bool listed = false;
        for (int i = 0; i < n && !listed; i++) listed = riders[i] == s;
        if (listed) continue;
        g_AIUnitGroup[s] = 0;
        const UnitDef *d = DefOf(units[s]);
        if (units[s].state == UNIT_ALIVE && IsFlier(d) && units[s].missionKind == MISSION_NONE)
            AI_AttackOrApproach(world, units, count, s, seat, d, lt.player, lt.slot, lt.x, lt.z);
    }
    // A flier loads the riders at once. A boat first has to meet them at the shore, so both sides
    // are sent there and loading waits for AI_StepFerry.
    if (IsFlier(td)) {
        Units_OrderLoadUnits(t, riders, n, 0);
        slot.state = FERRY_LOADING;
    } else {
        for (int i = 0; i < n; i++) Units_AiOrderMove(riders[i], slot.pickupX, slot.pickupZ);
        Units_AiOrderMove(t, slot.waitX, slot.waitZ);
        slot.state = FERRY_GATHERING;
    }
    slot.group = group;
    slot.transport = t;
    slot.transportHandle = tu.handle;
    slot.stepTick = tick;
    slot.attempts = 0;
    // The landing kind keeps the ferry running: AI_StepFerry gives up as soon as the group has
    // another. The group's own tick is kept.
    g_AIGroups[seat][group] = {GROUP_UNDER_WAY, GROUP_LANDING, n, lt.player, lt.slot, int32_t(lt.handle),
                               lt.x, lt.z, g_AIGroups[seat][group].tick};
    if (AI_TraceEnabled())
        fprintf(stderr, "AI %d: ferry of %d aboard %s from (%d,%d) for (%d,%d) at unit %d guard %d\n", seat, n,
                td->unitname, slot.pickupX, slot.pickupZ, slot.landX, slot.landZ, lt.slot, lt.threat);
    return 1;
}

// Frees the slot, restores the transport's standing order and turns the landing group into an
// ordinary wave. A cooldown of 0 stands for a crossing that went well.
void AI_EndFerry(int seat, int k, int32_t tick, int32_t cooldown)
{
    if (seat < 1 || seat > 8 || k < 0 || k >= AI_FERRIES) return;
    AIFerry &f = g_AIFerries[seat][k];
    if (AI_TraceEnabled() && cooldown != 0) fprintf(stderr, "AI %d: ferry given up at stage %d\n", seat, f.state);
    const Unit *t = Units_GetAliveRecord(f.transport);
    // The handle is compared so that a different unit now using that slot does not get the old
    // setting.
    if (t && t->handle == f.transportHandle && !AI_RunsMissionOrders(World_Get(), f.transport))
        Units_SetAggro(f.transport, f.savedAggro);
    // Has to run before riderHandle is cleared below, as a ride leaves the group's kind alone.
    if (f.riderHandle == 0 && f.group >= 0 && f.group < AI_GROUPS && g_AIGroups[seat][f.group].kind == GROUP_LANDING)
        g_AIGroups[seat][f.group].kind = GROUP_WAVE;
    f.state = FERRY_FREE;
    f.transportHandle = 0;
    f.riderHandle = 0;
    f.transport = -1;
    f.rider = -1;
    AIFerry &first = g_AIFerries[seat][0];
    // The wait can only grow: with 9000 already set, ending at tick 5000 with a cooldown of 1800
    // leaves 9000.
    first.nextFerryTick = int32_t(std::max<int64_t>(first.nextFerryTick, std::min<int64_t>(int64_t(tick) + cooldown,
                                                                                            INT32_MAX)));
}

// The units the transport carries (at most 64); their count.
static int Carried(const Unit *units, int count, int transport, int32_t out[AI_FERRY_RIDERS])
{
    int n = 0;
    for (int s = 0; s < count && n < AI_FERRY_RIDERS; s++)
        if (units[s].state == UNIT_CARRIED && units[s].carrierSlot == transport) out[n++] = s;
    return n;
}

// Orders the carried units off near home, or at the transport's own position when there is no home
// or no landing can be planned. An empty transport gets no order.
void AI_UnloadIdleTransport(GameWorld *world, const Unit *units, int count, int seat, int transport)
{
    if (!units || seat < 1 || seat > 8 || transport < 0 || transport >= count) return;
    count = std::clamp(count, 0, UNIT_MAX);
    int32_t carried[AI_FERRY_RIDERS];
    const int n = Carried(units, count, transport, carried);
    if (n == 0) return;
    const AIPlayer &p = g_AIPlayers[seat];
    int32_t x = units[transport].x, z = units[transport].z;
    if (p.homeValid) {
        int32_t lx = 0, lz = 0, ux = 0, uz = 0;
        const int r = AI_PickBulkiestRider(world, units, carried, n);
        if (AI_PlanLanding(world, units, count, transport, r, p.homeX, p.homeZ, &lx, &lz, &ux, &uz, 0, 0, 0)) {
            x = lx;
            z = lz;
        }
    }
    if (AI_TraceEnabled())
        fprintf(stderr, "AI %d: transport %d sets its riders down at (%d,%d)\n", seat, transport, x, z);
    Units_OrderUnload(transport, x, z);
}

// The mover reports trouble: the route is being retried or it stands still.
static int MoverInTrouble(const Unit &u) { return u.route.rerouteCount > 0 || u.route.stallTicks >= 60; }

void AI_SetSail(AIFerry &f, const Unit &t, int32_t tick)
{
    // A flier can take the unload order from afar, while a boat sails to its unload point first.
    // The position noted for the boat lets AI_StepFerry tell later whether it got anywhere.
    if (IsFlier(DefOf(t))) {
        Units_OrderUnload(f.transport, f.landX, f.landZ);
        f.state = FERRY_UNLOADING;
    } else {
        Units_AiOrderMove(f.transport, f.unloadX, f.unloadZ);
        f.lastX = t.x;
        f.lastZ = t.z;
        f.state = FERRY_SAILING;
    }
    f.stepTick = tick;
}

// Advances one slot by at most one stage per call. Boats pass through gathering, loading, sailing
// and unloading; fliers skip gathering and sailing. Each change of stage restarts stepTick,
// against which the time limits are measured.
void AI_StepFerry(GameWorld *world, const Unit *units, int count, int seat, int k, int32_t tick)
{
    if (!units || seat < 1 || seat > 8 || k < 0 || k >= AI_FERRIES) return;
    count = std::clamp(count, 0, int(AI_UNIT_SLOTS));
    AIFerry &f = g_AIFerries[seat][k];
    if (f.state == FERRY_FREE) return;
    if (f.riderHandle != 0) {
        AI_StepRide(units, count, seat, k, tick);
        return;
    }
    if (f.group < 0 || f.group >= AI_GROUPS || g_AIGroups[seat][f.group].kind != GROUP_LANDING) {
        AI_EndFerry(seat, k, tick, 1800);
        return;
    }
    // A lost or replaced transport costs the seat 90 seconds before the next ferry, three times
    // the usual wait.
    if (f.transport < 0 || f.transport >= count || units[f.transport].state != UNIT_ALIVE ||
        units[f.transport].handle != f.transportHandle || AI_RunsMissionOrders(world, f.transport)) {
        AI_EndFerry(seat, k, tick, 5400);
        return;
    }
    const Unit &t = units[f.transport];
    const UnitDef *td = DefOf(t);
    const int flier = IsFlier(td);
    const AIGroup &grp = g_AIGroups[seat][f.group];
    const int tag = f.group + 1;
    // A boat that is stuck gets room: idle ships of the seat within 384 are sent to a parking
    // spot.
    if (!flier && MoverInTrouble(t))
        for (int s = 0; s < count; s++) {
            const Unit &b = units[s];
            if (s == f.transport || b.state != UNIT_ALIVE || b.owner != seat || b.underConstruction) continue;
            if (b.missionKind != MISSION_NONE || !AI_IsNavalDef(DefOf(b)) || AI_RunsMissionOrders(world, s)) continue;
            if (SqDist(b.x, b.z, t.x, t.z) > 147456) continue;
            int32_t x = 0, z = 0;
            if (AI_FindParkingSpot(world, units, count, seat, s, f.transport, &x, &z)) Units_AiOrderMove(s, x, z);
        }
    int32_t aboard[AI_FERRY_RIDERS];
    int kAboard = 0, jLand = 0;
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (u.owner != seat) continue;
        if (u.state == UNIT_CARRIED && u.carrierSlot == f.transport) {
            // Carried units are tagged again at each step, so they belong to the landing group
            // when they come ashore.
            g_AIUnitGroup[s] = uint8_t(tag);
            if (kAboard < AI_FERRY_RIDERS) aboard[kAboard] = s;
            kAboard++;
        } else if (u.state == UNIT_ALIVE && g_AIUnitGroup[s] == tag) {
            jLand++;
        }
    }
    // The count aboard may exceed the array, so only this many entries can be read.
    const int listed = std::min(kAboard, int(AI_FERRY_RIDERS));
    const int64_t g = int64_t(tick) - f.stepTick;
    const int loading = t.missionKind == MISSION_LOAD;
    switch (f.state) {
    case FERRY_GATHERING: {
        int32_t ready[AI_FERRY_RIDERS];
        int l = 0;
        for (int s = 0; s < count && l < AI_FERRY_RIDERS; s++) {
            const Unit &u = units[s];
            if (s == f.transport || u.state != UNIT_ALIVE || u.owner != seat || g_AIUnitGroup[s] != tag) continue;
            if (!Units_CanTransport(f.transport, s) || SqDist(u.x, u.z, f.pickupX, f.pickupZ) > 65536) continue;
            ready[l++] = s;
        }
        // Within 128 of the waiting point, or without an order, the boat counts as arrived.
        const int atWait = SqDist(t.x, t.z, f.waitX, f.waitZ) <= 16384 || t.missionKind == MISSION_NONE;
        if (jLand > 0) {
            // Waits for the boat and for two thirds of the members, at most a minute: of nine
            // members, six must be able to board and within 256 of the pickup. After that whoever
            // is ready boards, and with nobody ready the ferry ends.
            if ((!atWait || 3 * l < 2 * jLand) && g <= 3600) return;
            if (l > 0) {
                Units_OrderLoadUnits(f.transport, ready, l, 0);
                f.stepTick = tick;
                f.state = FERRY_LOADING;
                return;
            }
        }
        AI_EndFerry(seat, k, tick, 1800);
        return;
    }
    case FERRY_LOADING:
        if (kAboard == 0) {
            // Nobody aboard is accepted only while the load order still runs, and for no more than
            // two minutes.
            if (!(loading && g <= 7200)) AI_EndFerry(seat, k, tick, 1800);
            return;
        }
        if (jLand > 0 && loading && g <= 7200) return;
        // Those left ashore lose their tag before sailing. From here on, a living unit with the
        // tag is one that has landed, which the spreading below relies on.
        for (int s = 0; s < count; s++)
            if (units[s].state == UNIT_ALIVE && units[s].owner == seat && g_AIUnitGroup[s] == tag) g_AIUnitGroup[s] = 0;
        if (loading) Units_OrderStop(f.transport);
        AI_SetSail(f, t, tick);
        if (AI_TraceEnabled())
            fprintf(stderr, "AI %d: ferry sails with %d aboard for (%d,%d)\n", seat, kAboard, f.landX, f.landZ);
        // Counts landings, the first included; it decides further down between another beach, home
        // and giving up.
        f.attempts = 1;
        return;
    default: break;
    }
    if (f.state != FERRY_SAILING && f.state != FERRY_UNLOADING) return;
    if (kAboard == 0) {
        // The fourth attempt is the trip home, so an empty transport then means a failed crossing
        // and a cooldown. Earlier it means a landing, and the next ferry may start at once.
        const int home = f.attempts > 3;
        if (AI_TraceEnabled())
            fprintf(stderr, "AI %d: ferry %s %d\n", seat, home ? "came home with" : "landed", jLand);
        AI_EndFerry(seat, k, tick, home ? 1800 : 0);
        return;
    }
    const int timedOut = g > 10800;
    if (f.state == FERRY_SAILING) {
        if (SqDist(t.x, t.z, f.unloadX, f.unloadZ) > 16384) {
            if (t.missionKind == MISSION_MOVE) {
                if (!timedOut) return;
            } else if (!timedOut && SqDist(t.x, t.z, f.lastX, f.lastZ) > 65536) {
                Units_AiOrderMove(f.transport, f.unloadX, f.unloadZ);
                f.lastX = t.x;
                f.lastZ = t.z;
                return;
            }
        }
        Units_OrderUnload(f.transport, f.landX, f.landZ);
        f.state = FERRY_UNLOADING;
        f.stepTick = tick;
        return;
    }
    // While unloading goes on, idle riders within 192 of the landing point move 192 units towards
    // the target, which clears the beach for those still aboard. A zero distance leaves the point
    // as it is and avoids a division by zero.
    if (t.missionKind == MISSION_UNLOAD && !timedOut) {
        int64_t px = f.landX, pz = f.landZ;
        const int64_t d = AI_ApproxDistance(int64_t(grp.targetX) - f.landX, int64_t(grp.targetZ) - f.landZ);
        if (d != 0) {
            px += (int64_t(grp.targetX) - f.landX) * 192 / d;
            pz += (int64_t(grp.targetZ) - f.landZ) * 192 / d;
        }
        px = Align16(px);
        pz = Align16(pz);
        for (int s = 0; s < count; s++) {
            const Unit &u = units[s];
            if (u.state != UNIT_ALIVE || u.owner != seat || g_AIUnitGroup[s] != tag || u.missionKind != MISSION_NONE)
                continue;
            if (SqDist(u.x, u.z, f.landX, f.landZ) <= 36864) Units_AiOrderMove(s, int(px), int(pz));
        }
        return;
    }
    if (AI_TraceEnabled())
        fprintf(stderr, "AI %d: ferry landing %d failed at (%d,%d), %d aboard, transport at (%d,%d) cmd %d\n", seat,
                f.attempts, f.landX, f.landZ, kAboard, t.x, t.z, t.missionKind);
    const AIPlayer &p = g_AIPlayers[seat];
    // The first two failures look for another beach at the target, the third plans a landing at
    // home, and a fourth ends the ferry.
    const int32_t nx = f.attempts < 3 ? grp.targetX : p.homeX, nz = f.attempts < 3 ? grp.targetZ : p.homeZ;
    const int r = AI_PickBulkiestRider(world, units, aboard, listed);
    // Kept aside because the planner writes its result into the same fields, and the failed point
    // must be avoided.
    const int32_t oldX = f.landX, oldZ = f.landZ;
    if (f.attempts > 3 ||
        !AI_PlanLanding(world, units, count, f.transport, r, nx, nz, &f.landX, &f.landZ, &f.unloadX, &f.unloadZ, 1,
                        oldX, oldZ)) {
        // Copied first, since AI_EndFerry resets the slot's transport to -1 and the riders still
        // have to be set down.
        const int transport = f.transport;
        AI_EndFerry(seat, k, tick, 1800);
        AI_UnloadIdleTransport(world, units, count, seat, transport);
        return;
    }
    f.attempts++;
    AI_SetSail(f, t, tick);
}
