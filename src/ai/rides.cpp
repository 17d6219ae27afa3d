// Builder rides: one builder carried across water, or over it, to a sacred
// site it cannot walk to or would reach much sooner by boat or air. A ride
// takes one of the seat's ferry slots and runs its own small state machine.
#include <algorithm>
#include <cstdio>

#include "ai/ai.h"
#include "ai/fight_terms.h"
#include "units/orders.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/world.h"

using namespace aiterms;
using namespace aifight;

// Finds a transport for a builder and takes the ride from pickup to set-down. AI_StartRide asks
// AI_PickRideTransport for the nearest empty, unhurt ferry that is idle or just moving, plans the
// landing, and fills a slot in g_AIFerries. AI_StepRide must then be called repeatedly to move
// that slot on: ships gather with the builder before loading, while fliers start at loading.
// Handles stored beside the slot numbers show when a unit has been replaced, and AI_EndFerry
// closes the ride.
int AI_PickRideTransport(const Unit *units, int count, int seat, int rider)
{
    if (!units || seat < 1 || seat > 8 || rider < 0 || rider >= count) return -1;
    const GameWorld *world = World_Get();
    const Unit &b = units[rider];
    int best = -1;
    int64_t bestD = 0;
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (u.state != UNIT_ALIVE || u.owner != seat || u.underConstruction || u.cargoCount > 0) continue;
        if (!AI_DefHasCensusFlag(u.defIndex, CENSUS_FERRY) || AI_IsFerryShip(seat, s)) continue;
        if (AI_RunsMissionOrders(world, s) || (u.missionKind != MISSION_NONE && u.missionKind != MISSION_MOVE)) continue;
        if (Hurt(u) || !Units_CanTransport(s, rider)) continue;
        const int64_t d = SqDist(u.x, u.z, b.x, b.z);
        if (best < 0 || d < bestD) {
            best = s;
            bestD = d;
        }
    }
    return best;
}

// Returns 1 once orders are given, 0 if refused. The tests come before the orders, so a refusal
// leaves both units and the ferry slot as they were.
int AI_StartRide(GameWorld *world, const Unit *units, int count, int builder, int32_t sx, int32_t sz, int walkable,
                 int32_t tick)
{
    if (!units || builder < 0 || builder >= count) return 0;
    count = std::clamp(count, 0, UNIT_MAX);
    const Unit &b = units[builder];
    const UnitDef *bd = DefOf(b);
    const int seat = b.owner;
    if (!bd || bd->commander || AI_IsMonarchDef(bd) || seat < 1 || seat > 8) return 0;
    int k = -1;
    for (int i = 0; i < AI_FERRIES; i++) {
        const AIFerry &f = g_AIFerries[seat][i];
        // The loop runs on past a free slot because a ride in a later one must still refuse this
        // request: a seat has one ride at a time.
        if (f.state != FERRY_FREE && f.riderHandle != 0) return 0;
        if (f.state == FERRY_FREE && k < 0) k = i;
    }
    if (k < 0) return 0;
    const int t = AI_PickRideTransport(units, count, seat, builder);
    if (t < 0) return 0;
    // The threat grid is rebuilt for this seat before the site is looked up, and any threat above
    // zero there refuses the ride.
    AI_BuildThreatGrid(world, units, count, seat);
    if (AI_ThreatAt(sx, sz) > 0) return 0;
    // Plans are written into a local copy, stored back at the end, so a failed plan does not leave
    // a half-filled slot.
    AIFerry f = g_AIFerries[seat][k];
    if (!AI_PlanLanding(world, units, count, t, builder, sx, sz, &f.landX, &f.landZ, &f.unloadX, &f.unloadZ, 0, 0, 0))
        return 0;
    // A builder that could walk must save at least 512: with the landing 200 from the site, a walk
    // shorter than 712 is refused.
    if (walkable &&
        int64_t(AI_ApproxDistance(int64_t(b.x) - sx, int64_t(b.z) - sz)) <
            int64_t(AI_ApproxDistance(int64_t(f.landX) - sx, int64_t(f.landZ) - sz)) + 512)
        return 0;
    const UnitDef *td = DefOf(units[t]);
    const int flier = td && td->canfly;
    // A ship plans a second landing around the builder, used in reverse: the landing spot becomes
    // the pickup and the unload spot the place where the ship waits.
    if (!flier &&
        !AI_PlanLanding(world, units, count, t, builder, b.x, b.z, &f.pickupX, &f.pickupZ, &f.waitX, &f.waitZ, 0, 0, 0))
        return 0;
    if (t < AI_UNIT_SLOTS) g_AIUnitGroup[t] = 0;
    // The standing order is saved before it is cleared, or the old value would be lost.
    f.savedAggro = units[t].standingOrder;
    Units_SetAggro(t, 0);
    if (flier) {
        const int32_t riders[1] = {builder};
        Units_OrderLoadUnits(t, riders, 1, 0);
        f.state = FERRY_LOADING;
    } else {
        Units_AiOrderMove(builder, f.pickupX, f.pickupZ);
        Units_AiOrderMove(t, f.waitX, f.waitZ);
        f.state = FERRY_GATHERING;
    }
    f.group = -1;
    f.transport = t;
    f.transportHandle = units[t].handle;
    f.rider = builder;
    f.riderHandle = b.handle;
    f.siteX = sx;
    f.siteZ = sz;
    f.stepTick = tick;
    f.attempts = 0;
    g_AIFerries[seat][k] = f;
    if (AI_TraceEnabled())
        fprintf(stderr, "AI %d: %s rides %s for the pad at (%d,%d), down at (%d,%d)\n", seat, bd->unitname,
                td ? td->unitname : "", sx, sz, f.landX, f.landZ);
    return 1;
}

// Advances one ride by at most one state per call; stepTick restarts at a change of state, so the
// time limits apply to single steps.
void AI_StepRide(const Unit *units, int count, int seat, int k, int32_t tick)
{
    if (!units || seat < 1 || seat > 8 || k < 0 || k >= AI_FERRIES) return;
    AIFerry &f = g_AIFerries[seat][k];
    const GameWorld *world = World_Get();
    if (f.transport < 0 || f.transport >= count || units[f.transport].state != UNIT_ALIVE ||
        units[f.transport].handle != f.transportHandle || AI_RunsMissionOrders(world, f.transport)) {
        AI_EndFerry(seat, k, tick, 5400);
        return;
    }
    const Unit &t = units[f.transport];
    const int loading = t.missionKind == MISSION_LOAD;
    // Being carried is a valid state for the rider. If it is lost, a running load order is stopped
    // before the slot is closed.
    if (f.rider < 0 || f.rider >= count || units[f.rider].handle != f.riderHandle ||
        (units[f.rider].state != UNIT_ALIVE && units[f.rider].state != UNIT_CARRIED)) {
        if (loading) Units_OrderStop(f.transport);
        AI_EndFerry(seat, k, tick, 1800);
        return;
    }
    const Unit &r = units[f.rider];
    const int aboard = r.state == UNIT_CARRIED && r.carrierSlot == f.transport;
    const int64_t g = int64_t(tick) - f.stepTick;
    switch (f.state) {
    case FERRY_GATHERING: {
        // Squared distances: the ship may be 128 from its waiting spot and the builder 256 from
        // the pickup. After 3600 ticks loading is ordered anyway.
        const int transportAway = t.missionKind != MISSION_NONE && SqDist(t.x, t.z, f.waitX, f.waitZ) > 16384;
        const int riderAway = SqDist(r.x, r.z, f.pickupX, f.pickupZ) > 65536;
        if ((transportAway || riderAway) && g <= 3600) return;
        const int32_t riders[1] = {f.rider};
        Units_OrderLoadUnits(f.transport, riders, 1, 0);
        f.state = FERRY_LOADING;
        f.stepTick = tick;
        return;
    }
    case FERRY_LOADING:
        if (aboard) {
            AI_SetSail(f, t, tick);
            return;
        }
        // Waits while the load order still runs and is within its time; otherwise the ride ends
        // without the builder aboard.
        if (loading && g <= 3600) return;
        if (loading) Units_OrderStop(f.transport);
        AI_EndFerry(seat, k, tick, 1800);
        return;
    default: break;
    }
    if (!aboard) {
        // Set down: the builder is free again and walks to its site.
        if (r.state == UNIT_ALIVE) AI_EndFerry(seat, k, tick, 0);
        return;
    }
    if (f.state == FERRY_SAILING) {
        // Unloading also starts when the move order has ended short of the spot or 10800 ticks
        // have passed, so a blocked ship does not hold its rider forever.
        if (SqDist(t.x, t.z, f.unloadX, f.unloadZ) <= 16384 || t.missionKind != MISSION_MOVE || g > 10800) {
            Units_OrderUnload(f.transport, f.landX, f.landZ);
            f.state = FERRY_UNLOADING;
            f.stepTick = tick;
        }
        return;
    }
    // Reached with the builder still aboard, so an unload order that has ended or overrun its time
    // closes the ride as failed.
    if (f.state == FERRY_UNLOADING && !(t.missionKind == MISSION_UNLOAD && g <= 10800)) AI_EndFerry(seat, k, tick, 1800);
}
