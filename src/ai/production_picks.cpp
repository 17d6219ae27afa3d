// Production classing and picks: how much one more of a definition is
// needed, which transports count, which transport, warship or yard a
// builder should make, and whether an economy building or a factory is
// already under way. The assessments and the production jobs share them.
#include <algorithm>

#include "ai/ai.h"
#include "ai/unit_terms.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/route_layers.h"
#include "world/world.h"

using namespace aiterms;

// Classes definitions and chooses among a builder's allowed list for the production jobs. The pick
// functions share one pattern: read the list, keep entries by census flag, weight and limit, then
// take the largest, the best level or a weighted draw, with -1 for none. The census must therefore
// have run before they are called. Need is a number up to 100 that falls as the seat owns more,
// and the pending scans look at both unfinished units and orders not yet begun.
int AI_IsNavalDef(const UnitDef *def)
{
    if (!def || def->canfly) return 0;
    const MoveClass *mc = AI_DefMoveClass(World_Get(), def);
    // A class that needs a depth of at least 1 is naval; a definition without a movement class is
    // not.
    return mc && mc->MinWaterDepth >= 1;
}

int AI_IsDefenceDef(int def)
{
    const UnitDef *d = Units_GetDef(def);
    // Builders are excluded, so an immobile armed factory is not taken for a defence.
    return d && d->maxvelocity <= 0 && d->weaponCount >= 1 && !IsBuilder(d);
}

// A negative answer means no limit, both for a definition beyond the profile and for one the
// profile leaves at its default of -1.
static int32_t Limit(int def) { return def >= 0 && def < AI_PROFILE_DEFS ? g_AIProfile.limit[def] : -1; }

int AI_NeedFactor(const Unit *units, int count, int seat, int def)
{
    const UnitDef *d = Units_GetDef(def);
    if (!d || d->isfeature) return 0;
    int32_t n = 0, f = 0;
    AI_CountDefs(units, count, seat, def, &n, &f);
    // Armed definitions start at 21 and others at 1. An unarmed builder with limit 8, one finished
    // and no stall gets 1 + 30 = 31, then 62 for owning just one, before the movement class factor
    // and the cap.
    int64_t e = d->weaponCount > 0 ? 21 : 1;
    // n also counts unfinished and ordered ones, so the builder bonus is withheld while another of
    // the kind is on its way.
    if (IsBuilder(d) && n == f) {
        const GameWorld *world = World_Get();
        const int stall = world ? AI_IsStalled(world, seat) : 0;
        const int32_t L = Limit(def);
        // With no limit or one below 3 the bonus is a flat 15, or 5 in a stall. Otherwise it
        // shrinks as the seat fills up: for limit 12, up to 3 owned give 30, up to 6 give 10, and
        // more give 6. A stall value of 1 halves these.
        if (def >= AI_PROFILE_DEFS || L < 3)
            e += 15 / (stall ? 3 : 1);
        else if (L / 4 >= n)
            e += 30 / (stall + 1);
        else if (L / 2 >= n)
            e += 10 / (stall + 1);
        else
            e += 6 / (stall + 1);
    }
    if (n == 0) e *= 4;
    else if (n == 1) e *= 2;
    const MoveClass *mc = AI_DefMoveClass(World_Get(), d);
    if (mc && mc->MinWaterDepth >= 0) e *= 3;
    return int(std::min<int64_t>(e, 100));
}

static int FerrySlotHolds(int seat, int slot, uint32_t handle)
{
    if (seat < 1 || seat > 8) return 0;
    // The handle must match as well as the slot, so another unit that now sits in the slot is not
    // taken for the ferry's transport.
    for (const AIFerry &f : g_AIFerries[seat])
        if (f.state != FERRY_FREE && f.transport == slot && f.transportHandle == handle) return 1;
    return 0;
}

int AI_CountsAsTransport(int seat, int slot, const Unit *unit)
{
    if (!unit) return 0;
    // Asked before the health test, which a half-built transport could fail.
    if (unit->underConstruction) return 1;
    if (FerrySlotHolds(seat, slot, unit->handle)) return 1;
    // Outside a ferry, a transport counts if it is not carried, is empty and has at least a third
    // of its health. With maxHp 300, 100 passes since 100 * 3 reaches 300, and 99 does not.
    return unit->state != UNIT_CARRIED && unit->cargoCount == 0 &&
           (unit->maxHp <= 0 || int64_t(unit->hp) * 3 >= unit->maxHp);
}

// The test receives whatever Units_GetDef returns, so it must accept null, as both tests passed in
// do.
static int Pending(const Unit *units, int from, int count, int seat, int (*of)(const UnitDef *))
{
    if (!units) return 0;
    count = std::min(count, UNIT_MAX);
    for (int s = std::max(from, 0); s < count; s++) {
        const Unit &u = units[s];
        if (u.state != UNIT_ALIVE || u.owner != seat) continue;
        const int q = AI_PendingBuildDef(&u);
        if (q >= 0 && of(Units_GetDef(q))) return 1;
        if (u.underConstruction && of(Units_GetDef(u.defIndex))) return 1;
    }
    return 0;
}

// Has to agree with Classify in the count cache, or the cached flag and this scan would give
// different answers for the same units.
static int IsFactoryClass(const UnitDef *d) { return d && !AI_IsEconomyDef(d) && !IsMobile(d) && IsBuilder(d); }

int AI_EconomyBuildPending(const Unit *units, int from, int count, int seat)
{
    return Pending(units, from, count, seat, AI_IsEconomyDef);
}

int AI_FactoryBuildPending(const Unit *units, int from, int count, int seat)
{
    return Pending(units, from, count, seat, IsFactoryClass);
}

// A weight above 0 and room under the seat's limit.
static int Wanted(const Unit *units, int count, int seat, int def)
{
    return AI_GetDefWeight(def) > 0 && AI_UnderLimit(units, count, seat, def);
}

// Returns the wanted transport with the largest capacity, the earlier one at a tie, or -1.
int AI_PickTransportDef(const Unit *units, int count, int seat, int builderDef)
{
    int32_t list[AI_BUILDABLES_READ];
    const int n = AI_BuildablesAllowed(builderDef, list, AI_BUILDABLES_READ);
    GameWorld *world = World_Get();
    int best = -1;
    int32_t bestCapacity = 0;
    count = std::clamp(count, 0, UNIT_MAX);
    for (int i = 0; i < n; i++) {
        const int def = list[i];
        const UnitDef *d = Units_GetDef(def);
        if (!d || !AI_DefHasCensusFlag(def, CENSUS_FERRY) || !(AI_GetDefWeight(def) > 0)) continue;
        const int32_t limit = Limit(def);
        // Counts here instead of through AI_UnderLimit, because only usable transports should fill
        // the limit. A badly damaged one outside a ferry leaves room for another.
        if (limit >= 0 && units) {
            const int naval = AI_IsNavalDef(d);
            int32_t wx = 0, wz = 0;
            const int water = naval ? AI_FindLandingSpot(world, seat, def, &wx, &wz) : 0;
            const MoveClass *mc = AI_DefMoveClass(world, d);
            int32_t have = 0;
            for (int s = 0; s < count; s++) {
                const Unit &u = units[s];
                if ((u.state != UNIT_ALIVE && u.state != UNIT_CARRIED) || u.owner != seat || u.defIndex != def) continue;
                if (!AI_CountsAsTransport(seat, s, &u)) continue;
                // A ship whose water does not join the landing spot is not counted, and without a
                // landing spot no ship is.
                if (naval && (!water || !Route_SameRegion(world, mc, d->maxslope, u.x, u.z, wx, wz))) continue;
                have++;
            }
            if (have >= limit) continue;
        }
        if (best < 0 || d->transportcapacity > bestCapacity) {
            best = def;
            bestCapacity = d->transportcapacity;
        }
    }
    return best;
}

int AI_PickWarshipDef(const Unit *units, int count, int seat, int builderDef, int weighted)
{
    int32_t list[AI_BUILDABLES_READ];
    const int n = AI_BuildablesAllowed(builderDef, list, AI_BUILDABLES_READ);
    int choice = -1;
    int64_t sum = 0;
    for (int i = 0; i < n; i++) {
        const int def = list[i];
        if (!Units_GetDef(def) || !AI_DefHasCensusFlag(def, CENSUS_WARSHIP) || !Wanted(units, count, seat, def))
            continue;
        if (!weighted) return def;
        const int64_t weight = def >= AI_PROFILE_DEFS ? 50 : int64_t(AI_GetDefWeight(def));
        // Held to at least 1, because whole division could drop a wanted ship: weight 4 and need
        // 21 give 84 / 100 = 0.
        const int64_t share = std::max<int64_t>(1, weight * AI_NeedFactor(units, count, seat, def) / 100);
        AI_OfferWeighted(&sum, &choice, def, share);
    }
    return choice;
}

// Prefers level 0, a ferry yard or a mobile ferry maker, over level 1, a definition that can found
// one. Level 2 with -1 means nothing suitable.
int AI_PickFerryBuild(const Unit *units, int count, int seat, int builderDef, int *level)
{
    int32_t list[AI_BUILDABLES_READ];
    const int n = AI_BuildablesAllowed(builderDef, list, AI_BUILDABLES_READ);
    int best = 2, choice = -1;
    for (int i = 0; i < n; i++) {
        const int def = list[i];
        // A builder is never told to make its own kind, which would bring it no closer to a ferry.
        if (def == builderDef) continue;
        const UnitDef *d = Units_GetDef(def);
        int l = 2;
        if (AI_DefHasCensusFlag(def, CENSUS_FERRY_YARD) || (AI_DefHasCensusFlag(def, CENSUS_MAKES_FERRY) && IsMobile(d)))
            l = 0;
        else if (AI_DefHasCensusFlag(def, CENSUS_NAVAL_FOUNDER))
            l = 1;
        // Only a strictly better level replaces the choice, so the first wanted definition of the
        // best level wins.
        if (l < best && Wanted(units, count, seat, def)) {
            best = l;
            choice = def;
        }
    }
    if (level) *level = best;
    return choice;
}

int AI_PickFerryYardDef(const Unit *units, int count, int seat, int builderDef)
{
    return AI_PickFerryBuild(units, count, seat, builderDef, nullptr);
}
