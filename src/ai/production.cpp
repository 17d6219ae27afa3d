// Production jobs: the goal planner's step for a free builder or factory
// turned into one concrete build (an economy building or a sacred site, a
// factory, a defence, a unit, a yard, a transport or a warship), held back
// while mana runs short, and started straight on the unit. Every choice is
// drawn from the AI generator, so every machine builds the same.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ai/ai.h"
#include "ai/unit_terms.h"
#include "units/orders.h"
#include "units/placement.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/mana.h"
#include "world/route_layers.h"
#include "world/world.h"

using namespace aiterms;

// Turns a numbered job for one unit into a single build or sweep order. AI_RunBuilderJob reads the
// unit's allowed list and picks the branch; the job functions narrow that list by class, limit and
// score, and mostly hand a definition to AI_StartBuild, which applies the mana gates, finds a site
// and orders. Sacred sites and shipyards bring their own position and go straight to OrderBuild,
// past those gates. The functions share globals: g_AIEconomyRefused reports why a start failed,
// and the siting flags and centre must be set before AI_StartBuild and lowered after it. Random
// draws happen in code order, so adding or moving one shifts the draws that follow.
int32_t g_AILastBuildDef = -1;
// Left at 1 when one of AI_StartBuild's gates refuses, and 0 otherwise. A failed start with this
// at 0 means bad input, no site or a failed order.
int32_t g_AIEconomyRefused = 0;

namespace {

// Each seat's units alive or carried, and the keys they were counted for.
struct SeatCounts {
    // The serial, count and table address must all match before perSeat is reused. A clamped count
    // is never -1, so the first call does count.
    int32_t serial = -1;
    int32_t count = -1;
    const Unit *units = nullptr;
    // Indexed by the owner's seat number, 1 to 8. Entry 0 stays unused, so AI_SEATS must be at
    // least 9.
    int32_t perSeat[AI_SEATS] = {};
};
SeatCounts g_SeatCounts;

int32_t SimulationTick(const GameWorld *w)
{
    // Added as unsigned, because a signed overflow would be undefined while this one wraps.
    return w ? int32_t(uint32_t(w->missionTick) + uint32_t(w->skirmishTick)) : 0;
}

// Clears the count before asking, so it holds a value even if the table call writes none.
const Unit *Table(int32_t *count)
{
    *count = 0;
    return Units_GetTable(count);
}

// Both bounds are needed: a count above UNIT_MAX does not widen the range of usable slots.
bool ValidSlot(int slot, int count) { return slot >= 0 && slot < count && slot < UNIT_MAX; }

// Free for a new build: a builder with no build mission and no nanoframe.
bool FreeBuilder(const Unit &u, const UnitDef *d)
{
    return IsBuilder(d) && u.missionKind != MISSION_BUILD && u.buildTargetSlot < 0;
}

// The attribute lets the compiler check the values, from parameter 2 on, against the format in
// parameter 1.
void Trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char *fmt, ...)
{
    if (!AI_TraceEnabled()) return;
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
}

// The order and what follows every build order of the jobs.
int OrderBuild(int slot, int def, int32_t x, int32_t z)
{
    const int result = Units_OrderBuild(slot, def, x, z, 0, 0);
    // A new order changes what is pending, so the cached counts are marked unbuilt and the next
    // query recounts them. Without this, a second builder in the same think would still see the
    // old totals.
    g_AICountCache.builtFor = -1;
    // Written whatever the result, so it names the last definition ordered, even if that order
    // failed.
    g_AILastBuildDef = def;
    return result;
}

// The first slot the pending scans must look at: after the slots the count
// cache holds for this seat, else 0.
int PendingFrom(const Unit *units, int count, int seat)
{
    const AICountCache &c = g_AICountCache;
    return c.open && c.seat == seat && c.units == units ? std::min(c.count, count) : 0;
}

bool HasAttackCategory(const UnitDef *d) { return d && strstr(d->category, "ATTACK"); }

// A builder whose own list holds a mobile armed or attacking unit.
void FactoryTraits(int def, int *children, int *combat)
{
    int32_t list[AI_BUILDABLES_READ];
    *children = AI_BuildablesAllowed(def, list, AI_BUILDABLES_READ);
    *combat = 0;
    // Stops at the first combat unit, so combat is a yes or no while children keeps the full list
    // length.
    for (int i = 0; i < *children && !*combat; i++) {
        // The child must move as well as fight: a builder whose list holds nothing but towers
        // gives combat 0.
        const UnitDef *c = Units_GetDef(list[i]);
        *combat = IsMobile(c) && (c->weaponCount > 0 || HasAttackCategory(c));
    }
}

// Gives the definition test the index-to-int shape that AI_BuildWeighted takes as its filter.
int IsFighterOrWorker(int def) { return AI_IsFighterOrWorkerDef(Units_GetDef(def)); }

// A unit of the seat building, or about to build, a mobile fighter maker.
bool MakerUnderWay(const Unit *units, int count, int seat)
{
    // A memory of one definition, which spares a repeated test when successive lookups ask about
    // the same one.
    int known = -1, knownAnswer = 0;
    auto isMaker = [&](int def) {
        if (def != known) {
            known = def;
            knownAnswer = AI_IsMobileFighterMaker(def);
        }
        return knownAnswer != 0;
    };
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (u.state != UNIT_ALIVE || u.owner != seat) continue;
        if (u.underConstruction && isMaker(u.defIndex)) return true;
        // A maker that is still only ordered shows as its builder's pending definition; once its
        // frame stands, it shows as a unit under construction. The two tests together cover the
        // time from the order to completion.
        const int q = AI_PendingBuildDef(&u);
        if (q >= 0 && isMaker(q)) return true;
    }
    return false;
}

// The front the defences face: the home attacker, else the strongest enemy
// cell around home, else home itself.
void DefenceCentre(int seat, int32_t *x, int32_t *z)
{
    const AIPlayer &p = g_AIPlayers[seat];
    int64_t fx = p.homeX, fz = p.homeZ;
    // A negative attackerTick means that no attacker is recorded, and the influence map is asked
    // instead.
    if (p.attackerTick >= 0) {
        fx = p.attackerX;
        fz = p.attackerZ;
    } else {
        int hx = 0, hz = 0;
        if (AI_InfluenceCellOf(p.homeX, p.homeZ, &hx, &hz)) {
            int32_t best = 0;
            // Covers the 7 by 7 block of cells centred on home's cell. A tie keeps the cell met
            // first, and a strength of 0 never wins, so a quiet neighbourhood leaves the front at
            // home.
            for (int cz = hz - 3; cz <= hz + 3; cz++)
                for (int cx = hx - 3; cx <= hx + 3; cx++) {
                    const int32_t v = AI_InfluenceAtCell(seat, INF_ENEMY_STRENGTH, cx, cz);
                    if (v > best && v > 0) {
                        best = v;
                        // Cells are 256 units wide and 128 reaches the middle: cell 5 gives 5 *
                        // 256 + 128 = 1408.
                        fx = int64_t(cx) * 256 + 128;
                        fz = int64_t(cz) * 256 + 128;
                    }
                }
        }
    }
    const int64_t dx = fx - p.homeX, dz = fz - p.homeZ;
    const int64_t distance = AI_ApproxDistance(dx, dz);
    int64_t cx = p.homeX, cz = p.homeZ;
    // Skips the division when the front is home itself.
    if (distance > 0) {
        // The centre lies at most 384 units along the way from home to the front. With dx 1000, dz
        // 0 and a distance of 1000, it moves 1000 * 384 / 1000 = 384 along x. For a nearer front
        // the step equals the distance, and the centre is the front itself before rounding.
        const int64_t step = std::min<int64_t>(distance, 384);
        cx += dx * step / distance;
        cz += dz * step / distance;
    }
    *x = int32_t(cx) & ~15;
    *z = int32_t(cz) & ~15;
}

}  // namespace

// Picks one of a series of offers in a single pass, without knowing the total beforehand. Each
// offer replaces the choice with chance share / sum so far, which leaves every offer chosen in
// proportion to its share. For shares 30, 10 and 60 the last wins 60 times in 100, and the first
// survives with 30/40 * 40/100, or 30 in 100. The caller starts with a sum of 0 and its own "none"
// value as the choice.
void AI_OfferWeighted(int64_t *sum, int *choice, int def, int64_t share)
{
    // No draw is made for an empty share, so an excluded definition leaves the random sequence
    // where it was.
    if (share <= 0) return;
    *sum = std::min<int64_t>(*sum + share, INT32_MAX);
    if (AI_NextRandom(int32_t(*sum)) < share) *choice = def;
}

// Counts all eight seats in one walk and answers later calls of the same think from that. A unit
// that appears or dies meanwhile is not noticed unless the table's count or address changes too.
int32_t AI_SeatUnitCount(const Unit *units, int count, int seat)
{
    if (!units || seat < 1 || seat > 8) return 0;
    count = std::clamp(count, 0, UNIT_MAX);
    SeatCounts &c = g_SeatCounts;
    if (c.serial != g_AIThinkSerial || c.count != count || c.units != units) {
        c.serial = g_AIThinkSerial;
        c.count = count;
        c.units = units;
        std::fill_n(c.perSeat, AI_SEATS, 0);
        for (int s = 0; s < count; s++) {
            const Unit &u = units[s];
            if ((u.state == UNIT_ALIVE || u.state == UNIT_CARRIED) && u.owner >= 1 && u.owner <= 8) c.perSeat[u.owner]++;
        }
    }
    return c.perSeat[seat];
}

int AI_StartBuild(int slot, int def)
{
    g_AIEconomyRefused = 0;
    const UnitDef *d = Units_GetDef(def);
    Trace("AI: start build def %d %s by actor %d\n", def, d ? d->unitname : "?", slot);
    if (def < 0) return 0;
    int32_t count = 0;
    const Unit *units = Table(&count);
    if (!units || !ValidSlot(slot, count) || !d) return 0;
    const Unit &u = units[slot];
    const UnitDef *bd = DefOf(u);
    const GameWorld *world = World_Get();
    // Without a world, efficiency counts as full and the low-mana tests below let the build
    // through.
    const float eff = world ? Mana_GetEfficiency(world->manaPools, u.owner) : 1.0f;
    const bool factory = !IsMobile(bd);
    // Raised before the gates, so each early return among them leaves it set for the caller.
    g_AIEconomyRefused = 1;
    // A definition with at least 0.01 vethrite income passes whatever the mana. Others need an
    // efficiency of 0.7 from a mobile builder but only a third of that from a factory, so at 0.5 a
    // factory goes on and a mobile builder is refused.
    if (d->vethriteincome < 0.01f && eff < (factory ? 0.23333333f : 0.7f)) return 0;
    // One mobile fighter maker at a time per seat. A maker already under way also leaves
    // g_AIEconomyRefused at 1, so AI_BuildWeighted then tries nothing else.
    if (AI_IsMobileFighterMaker(def) && (eff < 0.7f || MakerUnderWay(units, count, u.owner))) return 0;
    if (factory && eff < 0.7f && d->buildcost > 500) {
        // Dear products of a factory are thinned out while mana is short. A cost of 1400 gives 900
        // / 300 + 2 = 5, so one draw in five passes at once. The other four pass only if the seat
        // has at least a drawn threshold of 30 to 59 units.
        const int64_t n = std::min<int64_t>((int64_t(d->buildcost) - 500) / 300 + 2, INT32_MAX);
        if (AI_NextRandom(int32_t(n)) != 0) {
            const int32_t threshold = 30 + AI_NextRandom(30);
            if (AI_SeatUnitCount(units, count, u.owner) < threshold) return 0;
        }
    }
    // The gates are passed: a failure from here on concerns the site or the order, and another
    // definition may still work.
    g_AIEconomyRefused = 0;
    // A mobile product is ordered at the factory's own position and needs no site search.
    if (IsMobile(d) && factory) return OrderBuild(slot, def, u.x, u.z);
    int32_t x = 0, z = 0;
    if (!AI_FindBuildSite(units, slot, def, &x, &z)) return 0;
    return OrderBuild(slot, def, x, z);
}

// Draws one definition by production score and starts it. If its site or order fails, the other
// scored definitions are tried in list order. At most AI_BUILDABLES_READ entries of defs are read.
int AI_BuildWeighted(int slot, const int32_t *defs, int n, AIDefTest test)
{
    int32_t count = 0;
    const Unit *units = Table(&count);
    if (!units || !defs || !test || !ValidSlot(slot, count)) return 0;
    const int seat = units[slot].owner;
    n = std::clamp(n, 0, int(AI_BUILDABLES_READ));
    int32_t shares[AI_BUILDABLES_READ];
    int64_t sum = 0;
    int choice = -1;
    for (int i = 0; i < n; i++) {
        // Stays 0 for a definition that fails the test or is at its limit, which also keeps it out
        // of the second loop.
        shares[i] = 0;
        if (!test(defs[i]) || !AI_UnderLimit(units, count, seat, defs[i])) continue;
        shares[i] = AI_ProductionScore(units, count, seat, defs[i]);
        AI_OfferWeighted(&sum, &choice, defs[i], shares[i]);
    }
    if (choice < 0) return 0;
    if (AI_StartBuild(slot, choice)) return 1;
    // A gate refused the drawn definition, so the job ends without trying the others in its place.
    if (g_AIEconomyRefused) return 0;
    for (int i = 0; i < n; i++)
        if (shares[i] > 0 && defs[i] != choice && AI_StartBuild(slot, defs[i])) return 1;
    return 0;
}

// Goes through the list in order, not by a weighted draw, and stops at the first factory that
// starts. The score serves only to exclude definitions at 0 or below.
int AI_BuildFactory(const Unit *units, int count, int slot, const UnitDef *def)
{
    if (!units || !ValidSlot(slot, count)) return 0;
    const Unit &u = units[slot];
    if (!FreeBuilder(u, def)) return 0;
    const int seat = u.owner;
    // The cached flag may be read only after AI_CountOwnDefsCache has answered nonzero, since that
    // call is what fills it.
    if (AI_CountOwnDefsCache(units, count, seat) ? g_AICountCache.factoryUnderWay != 0
                                                  : AI_FactoryBuildPending(units, PendingFrom(units, count, seat),
                                                                           count, seat) != 0)
        return 0;
    if (AI_IsFarFromHome(seat, u.x, u.z)) {
        // Stays raised until the loop is over, so the loop ends through result and not by a return
        // that would leave it set.
        g_AIHomeSiting = 1;
        // Clearing the low four bits rounds down to a multiple of 16, for example 1000 to 992.
        g_AISiteCentreX = g_AIPlayers[seat].homeX & ~15;
        g_AISiteCentreZ = g_AIPlayers[seat].homeZ & ~15;
    }
    int32_t list[AI_BUILDABLES_READ];
    const int n = AI_BuildablesAllowed(u.defIndex, list, AI_BUILDABLES_READ);
    int result = 0;
    for (int i = 0; i < n && !result; i++) {
        const UnitDef *c = Units_GetDef(list[i]);
        if (!c || AI_IsEconomyDef(c) || !IsBuilder(c)) continue;
        int children = 0, combat = 0;
        FactoryTraits(list[i], &children, &combat);
        const int limitOk = AI_UnderLimit(units, count, seat, list[i]);
        const int weight = AI_ProductionScore(units, count, seat, list[i]);
        Trace("AI: production candidate %s: children=%d combat=%d limit_ok=%d weight=%d\n", c->unitname, children,
              combat, limitOk, weight);
        if (!combat || !limitOk || weight <= 0) continue;
        if (AI_StartBuild(slot, list[i])) {
            Trace("AI: started production structure %s\n", c->unitname);
            result = 1;
        } else {
            Trace("AI: could not site %s, trying the next\n", c->unitname);
        }
    }
    g_AIHomeSiting = 0;
    return result;
}

int AI_BuildDefence(const Unit *units, int count, int slot, const UnitDef *def)
{
    if (!units || !ValidSlot(slot, count) || !IsBuilder(def)) return 0;
    const Unit &u = units[slot];
    const int seat = u.owner;
    int32_t list[AI_BUILDABLES_READ];
    const int n = AI_BuildablesAllowed(u.defIndex, list, AI_BUILDABLES_READ);
    // DefenceCentre indexes the player table and measures from home, so both must be valid first.
    // Without them the defence is still built, with no centre set.
    if (seat >= 1 && seat <= 8 && g_AIPlayers[seat].homeValid) {
        DefenceCentre(seat, &g_AISiteCentreX, &g_AISiteCentreZ);
        g_AIDefenceSiting = 1;
    }
    const int result = AI_BuildWeighted(slot, list, n, AI_IsDefenceDef);
    // Lowered whatever the result, so the next job does not inherit the defence siting.
    g_AIDefenceSiting = 0;
    return result;
}

int AI_ClaimSacredSite(GameWorld *world, const Unit *units, int count, int slot, const UnitDef *def)
{
    if (!world || !units || !ValidSlot(slot, count)) return 0;
    const Unit &u = units[slot];
    if (!FreeBuilder(u, def) || !IsMobile(def)) return 0;
    const int seat = u.owner;
    int32_t list[AI_BUILDABLES_READ];
    const int n = AI_BuildablesAllowed(u.defIndex, list, AI_BUILDABLES_READ);
    // The first site-bound definition in the list is the only one considered.
    int site = -1;
    for (int i = 0; i < n && site < 0; i++)
        if (AI_IsSiteBoundDef(Units_GetDef(list[i]))) site = list[i];
    if (site < 0 || !AI_UnderLimit(units, count, seat, site)) return 0;
    AIPlannedBuilds planned;
    AI_CollectPlannedBuilds(units, count, seat, &planned);
    const int32_t tick = SimulationTick(world);
    for (int attempt = 0; attempt < 3; attempt++) {
        int32_t bx = 0, bz = 0;
        int64_t best = -1;
        for (int f = 0; f < world->featureCount; f++) {
            int32_t x = 0, z = 0;
            if (!AI_FindSiteAtFeature(world, units, count, seat, &planned, f, site, &x, &z)) continue;
            const int64_t d = SqDist(u.x, u.z, x, z);
            // A best of -1 means none found yet. At equal distance the earlier feature stays.
            if (best < 0 || d < best) {
                best = d;
                bx = x;
                bz = z;
            }
        }
        if (best < 0) return 0;
        const int reachable = AI_CanReachSite(units, slot, site, bx, bz);
        // Both sides are squared, so a reachable site up to 1536 units away is walked to at once.
        // Farther away a ride is tried first, with walking as the fallback. An unreachable site
        // can be taken only by a ride.
        if (reachable && best <= int64_t(1536) * 1536) return OrderBuild(slot, site, bx, bz);
        if (AI_StartRide(world, units, count, slot, bx, bz, reachable, tick)) return 1;
        if (reachable) return OrderBuild(slot, site, bx, bz);
        // Neither walking nor a ride worked, so the spot is recorded for the seat before the next
        // attempt searches again.
        AI_RecordBuildSite(seat, bx, bz, tick);
    }
    return 0;
}

// Sorts builds into three paths. A factory making a ship must have suitable water around it, a
// mobile builder founding something with a naval product needs a shipyard site, and the rest go
// straight to AI_StartBuild.
int AI_BuildWithWaterCheck(int slot, int def, int seat)
{
    int32_t count = 0;
    const Unit *units = Table(&count);
    const UnitDef *d = Units_GetDef(def);
    if (!units || !ValidSlot(slot, count) || !d) return 0;
    const Unit &u = units[slot];
    GameWorld *world = World_Get();
    // For a ferry yard, the water tests must suit the transport it would make, so that definition
    // stands in for the yard.
    const int product = AI_DefHasCensusFlag(def, CENSUS_FERRY_YARD) ? AI_PickTransportDef(units, count, seat, def) : def;
    const UnitDef *pd = Units_GetDef(product);
    if (!IsMobile(DefOf(u)) && IsMobile(pd) && AI_IsNavalDef(pd)) {
        int32_t wx = 0, wz = 0;
        if (!AI_FindLandingSpot(world, seat, product, &wx, &wz)) return 0;
        const MoveClass *mc = AI_DefMoveClass(world, pd);
        // Tries points around the factory at 96, 192 and 288 times the ring directions. One point
        // where the ship fits and whose region joins the landing spot's is enough. The point is
        // only evidence: AI_StartBuild chooses the position of the order itself.
        for (int r = 96; r <= 288; r += 96)
            for (const auto &dir : kRingDirs) {
                const int32_t x = u.x + r * dir[0], z = u.z + r * dir[1];
                if (Units_CanPlaceDefStrict(product, x, z) && Route_SameRegion(world, mc, pd->maxslope, x, z, wx, wz))
                    return AI_StartBuild(slot, def);
            }
        return 0;
    }
    if (IsMobile(DefOf(u)) && AI_IsNavalDef(pd)) {
        int32_t x = 0, z = 0;
        if (AI_FindShipyardSite(units, slot, seat, def, product, &x, &z)) return OrderBuild(slot, def, x, z);
        // With no shipyard site found, the seat's next shipyard tick is set 1800 ticks ahead, held
        // at INT32_MAX. A set g_AIHomeBoundPlayer leaves it alone.
        if (g_AIHomeBoundPlayer == 0 && seat >= 1 && seat <= 8)
            g_AIFerries[seat][0].nextShipyardTick =
                int32_t(std::min<int64_t>(int64_t(SimulationTick(world)) + 1800, INT32_MAX));
        return 0;
    }
    return AI_StartBuild(slot, def);
}

int AI_RunBuilderJob(GameWorld *world, const Unit *units, int count, int slot, const UnitDef *def, int job)
{
    if (!units || !ValidSlot(slot, count) || !def) return 0;
    const Unit &u = units[slot];
    const int seat = u.owner;
    int32_t list[AI_BUILDABLES_READ];
    const int n = AI_BuildablesAllowed(u.defIndex, list, AI_BUILDABLES_READ);
    switch (job) {
    case 1: {
        if (AI_ClaimSacredSite(world, units, count, slot, def)) return 1;
        if (!FreeBuilder(u, def)) return 0;
        if (AI_CountOwnDefsCache(units, count, seat) ? g_AICountCache.economyUnderWay != 0
                                                      : AI_EconomyBuildPending(units, PendingFrom(units, count, seat),
                                                                               count, seat) != 0)
            return 0;
        // Starts the first economy building that is not bound to a site and returns that result,
        // so a refusal does not lead on to the next one.
        for (int i = 0; i < n; i++) {
            const UnitDef *c = Units_GetDef(list[i]);
            if (AI_IsEconomyDef(c) && !AI_IsSiteBoundDef(c)) return AI_StartBuild(slot, list[i]);
        }
        return 0;
    }
    case 2: return AI_BuildFactory(units, count, slot, def);
    case 3: return AI_BuildDefence(units, count, slot, def);
    case 4:
        // A builder that is itself still a nanoframe can pass FreeBuilder, so it is turned away
        // here.
        if (!FreeBuilder(u, def) || u.underConstruction) return 0;
        return AI_BuildWeighted(slot, list, n, IsFighterOrWorker);
    case 7: {
        if (!IsMobile(def) || !(def->capabilities & UNITCAP_RECLAIM) || !world) return 0;
        int bestEntry = -1;
        int32_t bx = 0, bz = 0;
        int64_t best = -1;
        for (int i = 0; i < std::min(g_AIRubble.count, int32_t(AI_RUBBLE_MAX)); i++) {
            int32_t x = 0, z = 0;
            if (g_AIRubble.features[i] < 0 || Features_GetCentre(world, g_AIRubble.features[i], &x, &z) != 0) continue;
            // While g_AIHomeBoundPlayer is set, only rubble near that player's home may be swept.
            if (g_AIHomeBoundPlayer != 0 && !AI_IsNearHome(g_AIHomeBoundPlayer, x, z, g_AIHomeBoundRadius)) continue;
            const int64_t d = SqDist(u.x, u.z, x, z);
            if (best < 0 || d < best) {
                best = d;
                bestEntry = i;
                bx = x;
                bz = z;
            }
        }
        if (bestEntry < 0 || !Units_OrderSweep(slot, bx, bz, -1)) return 0;
        // Struck off only once the order is given, so no other builder is sent to the same rubble
        // and a failed order leaves the entry in place.
        g_AIRubble.features[bestEntry] = -1;
        return 1;
    }
    case 8: {
        const int yard = AI_PickFerryYardDef(units, count, seat, u.defIndex);
        return yard >= 0 ? AI_BuildWithWaterCheck(slot, yard, seat) : 0;
    }
    case 9: {
        const int transport = AI_PickTransportDef(units, count, seat, u.defIndex);
        return transport >= 0 ? AI_BuildWithWaterCheck(slot, transport, seat) : 0;
    }
    case 10: {
        // The final 1 asks for a weighted draw; 0 would return the first wanted warship.
        const int ship = AI_PickWarshipDef(units, count, seat, u.defIndex, 1);
        return ship >= 0 ? AI_BuildWithWaterCheck(slot, ship, seat) : 0;
    }
    default: return 0;
    }
}
