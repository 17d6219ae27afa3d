// The island assessment: what a seat cut off from its wave target has for
// the crossing (transports, their makers and yards, warships, fighters at
// home and fighters that can still walk there), the crossing actions it
// may plan, and whether it saves up for the crossing.
#include <algorithm>
#include <cstdio>

#include "ai/ai.h"
#include "ai/unit_terms.h"
#include "units/placement.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/route_layers.h"
#include "world/world.h"

using namespace aiterms;

// Turns a seat's units into the counts, prices and switches the planner needs for a sea crossing.
// AI_AssessIsland first tallies fighters, transports and makers, then asks the mobile builders
// what they could build towards a ferry, and from both decides on saving and on the enabled
// actions. WaterPoint checks that ships reach the landing water. The results go to the caller's
// inputs and costs, and to per-seat globals for reserved transports, build level and crossing
// readiness, while the rest from naval losses is carried between calls in g_AIPlayers.
AIReservedTransports g_AIReservedTransports[AI_SEATS];
int32_t g_AIFerryBuildLevel[AI_SEATS];

namespace {

// The seat's water point per definition; within one assessment the answer
// for the last definition asked is kept.
struct WaterPoint {
    GameWorld *world;
    int seat;
    // Starts at a value below any valid definition index, so the first question always searches.
    int def = -2;
    int found = 0;
    int32_t x = 0, z = 0;

    int Reaches(int d, int32_t fromX, int32_t fromZ)
    {
        // A failed search is kept as well. Asking about two definitions in turn searches again at
        // each change, as only one answer is held.
        if (d != def) {
            def = d;
            found = AI_FindLandingSpot(world, seat, d, &x, &z);
        }
        if (!found) return 0;
        const UnitDef *ud = Units_GetDef(d);
        // The spot counts only if the unit's own movement class and slope limit link it to the
        // starting point.
        return Route_SameRegion(world, AI_DefMoveClass(world, ud), ud ? ud->maxslope : 0, fromX, fromZ, x, z);
    }
};

}  // namespace

// A stationary maker launches a naval product only from a placeable point
// next to it that reaches the water point.
static int HasLaunchPoint(WaterPoint &water, const Unit &maker, int product)
{
    // Tries distances of 96, 192 and 288 in the directions of kRingDirs and stops at the first
    // point that passes both tests.
    for (int r = 96; r <= 288; r += 96)
        for (const auto &d : kRingDirs) {
            const int32_t x = maker.x + r * d[0], z = maker.z + r * d[1];
            if (Units_CanPlaceDefStrict(product, x, z) && water.Reaches(product, x, z)) return 1;
        }
    return 0;
}

// A maker free to start something now.
static int IdleMaker(const Unit &u, const UnitDef *d, int32_t tick, const AIPlayer &p)
{
    // A stationary maker needs no mission and no build target. A mobile one may also be taken from
    // mission kind 1, or from kind 2 when attackOrigin is 0.
    if (!IsMobile(d)) return u.missionKind == 0 && u.buildTargetSlot < 0;
    if (u.underConstruction || u.buildTargetSlot >= 0) return 0;
    if (!(u.missionKind == 0 || u.missionKind == 1 || (u.missionKind == 2 && u.attackOrigin == 0))) return 0;
    // A commander is not free before the seat's hold time has run out, even with nothing to do.
    return !d->commander || tick >= p.monarchHoldUntil;
}

void AI_AssessIsland(GameWorld *world, const Unit *units, int count, int seat, int32_t tick, AIGoalInputs *in,
                     AIPlanCosts *costs)
{
    // The transport, yard and maker counters in the inputs are added to below and not reset here,
    // so whatever they hold on entry stays in the result.
    if (!in || !costs || seat < 1 || seat > 8 || !units) return;
    count = std::clamp(count, 0, UNIT_MAX);
    AIPlayer &p = g_AIPlayers[seat];
    AIReservedTransports &reserved = g_AIReservedTransports[seat];
    reserved = {0, {-1, -1, -1}};
    int32_t capacity[3] = {0, 0, 0};
    int Y = -1, T = -1, W = -1;
    int32_t homeFighters = 0, reachers = 0, naval = 0;
    WaterPoint water{world, seat};

    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (u.state != UNIT_ALIVE || u.owner != seat || !d) continue;
        const int finished = !u.underConstruction;
        const int isNaval = AI_IsNavalDef(d);
        if (finished && !IsBuilder(d) && AI_IsFighterDef(d) && !d->canfly && !isNaval) {
            const int64_t dist = SqDist(u.x, u.z, p.homeX, p.homeZ);
            // Without a valid home every such fighter counts as being at home. Otherwise home
            // reaches 1536 units, and fighters beyond it count only if they can walk to the wave
            // target.
            if (!p.homeValid || dist <= 1536 * 1536)
                homeFighters++;
            else if (Route_SameRegion(world, AI_DefMoveClass(world, d), d->maxslope, u.x, u.z, p.waveTargetX,
                                      p.waveTargetZ))
                reachers++;
        }
        if (finished && AI_DefHasCensusFlag(u.defIndex, CENSUS_WARSHIP)) naval++;
        if (finished && AI_DefHasCensusFlag(u.defIndex, CENSUS_FERRY) && d->transportcapacity > 0) {
            const int32_t c = d->transportcapacity;
            // Keeps the three largest holds in falling order by moving smaller ones down.
            // Capacities 10, 20 and 15 end as 20, 15, 10; of equal ones the earlier slot stays in
            // front.
            for (int k = 0; k < 3; k++)
                if (c > capacity[k]) {
                    for (int m = 2; m > k; m--) {
                        capacity[m] = capacity[m - 1];
                        reserved.slots[m] = reserved.slots[m - 1];
                    }
                    capacity[k] = c;
                    reserved.slots[k] = s;
                    reserved.count = std::min(reserved.count + 1, 3);
                    break;
                }
        }
        const int q = AI_PendingBuildDef(&u);
        // A build that is only ordered already counts, so that the seat does not plan the same
        // thing twice. A naval transport is judged from its goal point, as it does not stand
        // anywhere yet.
        if (q >= 0 && q < AI_CENSUS_DEFS) {
            if (AI_DefHasCensusFlag(q, CENSUS_FERRY_YARD)) in->yardsPending++;
            if (AI_DefHasCensusFlag(q, CENSUS_FERRY) &&
                (!AI_IsNavalDef(Units_GetDef(q)) || water.Reaches(q, u.goalX, u.goalZ)))
                in->transports++;
        }
        if (AI_DefHasCensusFlag(u.defIndex, CENSUS_FERRY) && AI_CountsAsTransport(seat, s, &u) &&
            (!isNaval || water.Reaches(u.defIndex, u.x, u.z)))
            in->transports++;
        if (!finished) {
            if (AI_DefHasCensusFlag(u.defIndex, CENSUS_FERRY_YARD)) in->yardsPending++;
            // Unfinished transports and yards are counted by now; the maker tests below are for
            // finished units.
            continue;
        }
        if (AI_DefHasCensusFlag(u.defIndex, CENSUS_MAKES_FERRY)) {
            const int P = AI_PickTransportDef(units, count, seat, u.defIndex);
            // A mobile maker can go to a better place, but a stationary one making a ship needs a
            // launch point beside it.
            if (P >= 0 && (IsMobile(d) || !AI_IsNavalDef(Units_GetDef(P)) || HasLaunchPoint(water, u, P))) {
                in->transportMakers++;
                if (IdleMaker(u, d, tick, p)) in->freeTransportMakers++;
                // The first usable maker in slot order decides which transport is priced.
                if (T < 0) T = P;
            }
        }
        if (AI_DefHasCensusFlag(u.defIndex, CENSUS_MAKES_WARSHIP)) {
            const int S = AI_PickWarshipDef(units, count, seat, u.defIndex, 0);
            if (S >= 0 && (IsMobile(d) || !AI_IsNavalDef(Units_GetDef(S)) || HasLaunchPoint(water, u, S))) {
                if (IdleMaker(u, d, tick, p)) in->freeWarshipMakers++;
                if (W < 0) W = S;
            }
        }
    }

    // Lower levels are better and 2 is the ceiling, so a pick that stays at level 2 never becomes
    // Y.
    int best = 2, bestOthers = 2;
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (u.state != UNIT_ALIVE || u.owner != seat || u.underConstruction || !IsMobile(d) || !IsBuilder(d)) continue;
        int level = 2;
        const int pick = AI_PickFerryBuild(units, count, seat, u.defIndex, &level);
        // A ferry yard is always worth considering, but any other step towards one needs at least
        // four fighters at home.
        if (pick < 0 || !(AI_DefHasCensusFlag(pick, CENSUS_FERRY_YARD) || homeFighters > 3)) continue;
        if (level < best) {
            best = level;
            Y = pick;
        }
        // Kept apart from the monarch's level so that saving can ask whether another builder does
        // just as well.
        if (level < bestOthers && !AI_IsMonarchDef(d)) bestOthers = level;
    }
    g_AIFerryBuildLevel[seat] = best;
    // When the pick is only a step towards a yard, the first loop did not count it, so its ordered
    // and unfinished copies are added here.
    if (Y >= 0 && !AI_DefHasCensusFlag(Y, CENSUS_FERRY_YARD))
        for (int s = 0; s < count; s++) {
            const Unit &u = units[s];
            if (u.state != UNIT_ALIVE || u.owner != seat) continue;
            if ((u.underConstruction && u.defIndex == Y) || AI_PendingBuildDef(&u) == Y) in->yardsPending++;
        }
    // With no maker yet, the transport is the one Y would make, or the one made by what Y would
    // build next.
    if (T < 0 && Y >= 0) {
        T = AI_PickTransportDef(units, count, seat, Y);
        if (T < 0) {
            const int d = AI_PickFerryBuild(units, count, seat, Y, nullptr);
            if (d >= 0) T = AI_PickTransportDef(units, count, seat, d);
        }
    }
    // While a shipyard search failed lately nothing of the crossing is offered.
    const int gateOpen = tick >= g_AIFerries[seat][0].nextShipyardTick;
    // Clearing both picks also rules out saving and leaves the yard and transport actions
    // unpriced.
    if (!gateOpen) T = Y = -1;

    // Home is safe with no danger, or while enemies are at most two thirds of the guard: 20
    // against 30 passes as 60 <= 60, 21 does not. The products are 64-bit to avoid overflow.
    const int homeSafe = in->peakDanger < 1 || int64_t(in->enemyAtHome) * 3 <= int64_t(in->homeGuard) * 2;
    const int saving = !AI_MissionLoaded(world) && in->transports == 0 && T >= 0 &&
                       (in->transportMakers > 0 || in->yardsPending > 0 || (Y >= 0 && best == bestOthers)) &&
                       homeFighters > 3 && homeSafe;
    auto enable = [&](int action, int cost) {
        costs->enabled[action] = 1;
        costs->costs[action] = cost;
    };
    if (Y >= 0) enable(GACT_BUILD_YARD, std::max(1, Units_GetDef(Y)->buildcost));
    if (T >= 0) enable(GACT_TRAIN_TRANSPORT, std::max(1, Units_GetDef(T)->buildcost));
    g_AICrossingReady[seat] = in->transports > 0 || in->transportMakers > 0 || in->yardsPending > 0 || Y >= 0;
    // One transport for up to 29 home fighters, two from 30 and three from 60.
    in->transportsNeeded = std::min(3, homeFighters / 30 + 1);
    // The list is sorted by capacity, so trimming it lets go of the smallest holds first.
    reserved.count = std::min(reserved.count, in->transportsNeeded);

    // The rest begins when the last warship is lost, not whenever there is none. The comparison
    // must come before lastWarships is overwritten.
    if (p.lastWarships > 0 && naval == 0) p.navalRestUntil = int32_t(std::min<int64_t>(int64_t(tick) + 18000, INT32_MAX));
    p.lastWarships = naval;
    int32_t reservedWarships = 0;
    // A transport that is also a warship is reserved for the crossing and must not be counted for
    // the fleet too.
    for (int k = 0; k < reserved.count; k++)
        if (AI_DefHasCensusFlag(units[reserved.slots[k]].defIndex, CENSUS_WARSHIP)) reservedWarships++;
    in->warships = naval - reservedWarships;
    in->navalRest = tick < p.navalRestUntil;
    in->walkersCanReach = reachers > 3;

    int32_t hostileWarships = 0;
    const int lineOfSight = world && world->lineup.lineOfSight;
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (u.state != UNIT_ALIVE || u.underConstruction || u.owner < 1 || u.owner > 8) continue;
        if (!AI_DefHasCensusFlag(u.defIndex, CENSUS_WARSHIP)) continue;
        if (!AI_IsSeatInPlay(world, u.owner) || !AI_IsHostile(seat, u.owner) || (u.cloaked && u.owner != seat)) continue;
        if (lineOfSight && !Fog_IsVisible(world, seat, u.x, u.z)) continue;
        hostileWarships++;
    }
    // Two warships more than the hostile ones in sight, up to eight: three hostile ships call for
    // five.
    in->warshipsNeeded = std::min(8, 2 + hostileWarships);
    if (W >= 0 && gateOpen) enable(GACT_TRAIN_WARSHIP, std::max(1, Units_GetDef(W)->buildcost));
    // Must follow the enabling above, or warship training would be switched on again while the
    // seat saves.
    if (saving)
        for (int a : {GACT_BUILD_FACTORY, GACT_BUILD_TOWER, GACT_TRAIN, GACT_TRAIN_WARSHIP}) costs->enabled[a] = 0;
    if (AI_TraceEnabled())
        fprintf(stderr,
                "AI %d: cut off, transports %d makers %d/%d yards %d yard def %d transport def %d home %d depth %d "
                "saving %d\n",
                seat, in->transports, in->freeTransportMakers, in->transportMakers, in->yardsPending, Y, T,
                homeFighters, best, saving);
}
