// The questions every part of the computer player asks: hostility, home,
// what a definition is and can do, how many units of it a seat has, and
// where near the wave target there is room for it. The census, the count
// cache and the landing-spot cache only save work.
#include <cstdlib>
#include <cstring>

#include "ai/ai.h"
#include "units/hostility.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/orders.h"
#include "units/unit_table.h"
#include "world/route_layers.h"
#include "world/world.h"

// Classifies seats and definitions, counts a seat's units and searches for water near the wave
// target. AI_CensusDefs stores flags per definition that AI_DefHasCensusFlag later reads, so the
// census has to come first. AI_OpenThinkCaches ties the count cache to one table and seat; the
// first query fills it, and setting builtFor to -1 forces a recount after an order. When the count
// cache does not apply, AI_CountDefs walks the table itself.
AICensus g_AIDefCensus;
AICountCache g_AICountCache = {nullptr, 0, 0, 0, -1, {}, {}, 0, 0};
AILandingCache g_AILandingCache[AI_SEATS];
int32_t g_AITraceOn = -1;

int AI_IsHostile(int a, int b)
{
    return Units_AreEnemies(a, b) && !Units_IsUncontrolledSeat(a, b);
}

int AI_MissionLoaded(const GameWorld *world)
{
    return world && (world->mission.placementCount > 0 || world->mission.conditionCount > 0);
}

int AI_IsComputerSeat(const GameWorld *world, int seat)
{
    // Lineup slots start at 0 for seat 1, while mission roles are indexed by the seat number
    // itself.
    if (!world || seat < 1 || seat > 8 || world->lineup.slots[seat - 1].kind != LINEUP_COMPUTER) return 0;
    const MissionPlayerRole &role = world->mission.roles[seat];
    // With a mission loaded, its role must agree with the lineup; otherwise the lineup alone
    // decides.
    return !AI_MissionLoaded(world) || (role.takesPart && role.computer);
}

int AI_IsSeatInPlay(const GameWorld *world, int seat)
{
    if (!world || seat < 1 || seat > MISSION_PLAYERS) return 0;
    // Seats above 8 have no lineup slot, so only a loaded mission can put them in play.
    if (seat <= 8 && world->lineup.slots[seat - 1].kind != LINEUP_EMPTY) return 1;
    return AI_MissionLoaded(world) && world->mission.roles[seat].takesPart;
}

int AI_IsMonarchDef(const UnitDef *def)
{
    if (!def) return 0;
    return strstr(def->category, "Monarch") || strstr(def->unitname, "KING") || strstr(def->unitname, "QUEEN");
}

int AI_IsEconomyDef(const UnitDef *def)
{
    // Monarchs and builders are ruled out before the mana figures are read, so their own income
    // does not make them economy.
    if (!def || AI_IsMonarchDef(def) || (def->capabilities & UNITCAP_BUILD)) return 0;
    if (def->maxmana > 0 || def->manarechargerate > 0 || def->vethritestorage > 0 || def->vethriteincome > 0) return 1;
    // Reached only when none of the four figures is above 0, and then the unit name decides.
    return strstr(def->unitname, "LODE") || strstr(def->unitname, "MANA");
}

int AI_IsFighterDef(const UnitDef *def)
{
    return def && def->maxvelocity > 0 && (def->weaponCount > 0 || strstr(def->category, "ATTACK"));
}

// Squares of whole-range differences leave 64 bits.
static unsigned __int128 SquaredDistance(int64_t x1, int64_t z1, int64_t x2, int64_t z2)
{
    __int128 dx = x2 - x1, dz = z2 - z1;
    return (unsigned __int128)(dx * dx) + (unsigned __int128)(dz * dz);
}

static int SeatStillPlays(const GameWorld *world, int seat)
{
    // Without a world there are no tallies to read, and the seat counts as playing.
    return !world || (world->seatTallies[seat].defeated == 0 && world->seatOut[seat] == 0);
}

int AI_IsNearHome(int seat, int32_t x, int32_t z, int32_t radius)
{
    if (seat < 0 || seat >= AI_SEATS) return 1;
    const AIPlayer &p = g_AIPlayers[seat];
    // Without a valid home there is nothing to measure from, so every point passes.
    if (!p.homeValid) return 1;
    const unsigned __int128 d = SquaredDistance(x, z, p.homeX, p.homeZ);
    // 230400 is 480 squared. Within that distance neither the radius nor an enemy's home matters.
    if (d <= 230400) return 1;
    if (d > (unsigned __int128)(int64_t(radius) * radius)) return 0;
    const GameWorld *world = World_Get();
    for (int i = 1; i <= 8; i++) {
        const AIPlayer &e = g_AIPlayers[i];
        if (i == seat || e.homeValid != 1 || !AI_IsHostile(seat, i) || !SeatStillPlays(world, i)) continue;
        // Compares squares, so the 4 stands for twice the distance. A point 1000 from home and
        // 1900 from an enemy's fails, since 3610000 is below 4000000.
        if (SquaredDistance(x, z, e.homeX, e.homeZ) < 4 * d) return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Builders' lists

static int UnitsAll(int def, int32_t *out, int max) { return Units_GetBuildablesAll(def, out, max); }
static int UnitsAllowed(int def, int32_t *out, int max) { return Units_GetBuildablesAllowed(def, out, max); }

static AIBuildablesFn g_BuildablesAll = UnitsAll;
static AIBuildablesFn g_BuildablesAllowed = UnitsAllowed;

// A null argument restores the standard source. Call this before the census: once done, the census
// does not run again and its flags keep the lists of the earlier source.
void AI_SetBuildablesSource(AIBuildablesFn all, AIBuildablesFn allowed)
{
    g_BuildablesAll = all ? all : UnitsAll;
    g_BuildablesAllowed = allowed ? allowed : UnitsAllowed;
}

// A list of at most 32 entries, whatever the source answers.
static int ReadList(AIBuildablesFn fn, int def, int32_t *out, int max)
{
    if (max > AI_BUILDABLES_READ) max = AI_BUILDABLES_READ;
    int n = fn ? fn(def, out, max) : 0;
    // Callers loop up to this result, so an answer above max would take them past their arrays.
    return n < 0 ? 0 : n > max ? max : n;
}

int AI_BuildablesAll(int def, int32_t *out, int max) { return ReadList(g_BuildablesAll, def, out, max); }
int AI_BuildablesAllowed(int def, int32_t *out, int max) { return ReadList(g_BuildablesAllowed, def, out, max); }

int AI_CanMakeFighters(int def)
{
    const UnitDef *d = Units_GetDef(def);
    if (!d || AI_IsEconomyDef(d) || !(d->capabilities & UNITCAP_BUILD) || d->maxvelocity > 0) return 0;
    int32_t list[AI_BUILDABLES_READ];
    const int n = AI_BuildablesAllowed(def, list, AI_BUILDABLES_READ);
    for (int i = 0; i < n; i++)
        if (AI_IsFighterDef(Units_GetDef(list[i]))) return 1;
    return 0;
}

int AI_IsFactoryDef(int def) { return AI_CanMakeFighters(def); }

// ---------------------------------------------------------------------------
// Census

static int IsNaval(const GameWorld *world, const UnitDef *d)
{
    // Without a movement class there is no water depth to ask about, and the definition counts as
    // not naval.
    if (!world || !d || d->canfly || !d->movementclass[0]) return 0;
    const MoveClass *mc = MoveClass_Find(&world->moveClasses, d->movementclass);
    return mc && mc->MinWaterDepth > 0;
}

static int IsMobile(const UnitDef *d) { return d && d->maxvelocity > 0; }
static int IsBuilder(const UnitDef *d) { return d && (d->capabilities & UNITCAP_BUILD); }

void AI_CensusDefs() { AI_CensusDefsWith(g_BuildablesAll); }

void AI_CensusDefsWith(AIBuildablesFn buildables)
{
    if (g_AIDefCensus.done) return;
    g_AIDefCensus.done = 1;
    uint8_t *flags = g_AIDefCensus.flags;
    memset(flags, 0, sizeof g_AIDefCensus.flags);
    const GameWorld *world = World_Get();
    int n = Units_GetDefCount();
    if (n > AI_CENSUS_DEFS) n = AI_CENSUS_DEFS;
    // Sets what each definition is by itself. The passes below build on these flags, so this loop
    // must finish first.
    for (int i = 0; i < n; i++) {
        const UnitDef *d = Units_GetDef(i);
        if (!d) continue;
        const int naval = IsNaval(world, d);
        if (IsMobile(d) && !d->commander && (d->capabilities & UNITCAP_TRANSPORT) && d->transportcapacity > 0 &&
            (d->canfly || naval))
            flags[i] |= CENSUS_FERRY;
        if (naval && d->weaponCount >= 1 && !IsBuilder(d)) flags[i] |= CENSUS_WARSHIP;
    }
    int32_t list[AI_BUILDABLES_READ];
    // The second pass reads flags the first one writes. In a single pass, a builder placed before
    // a yard in the table would miss that yard's flag.
    for (int pass = 0; pass < 2; pass++)
        for (int b = 0; b < n; b++) {
            const UnitDef *bd = Units_GetDef(b);
            if (!IsBuilder(bd)) continue;
            const int count = ReadList(buildables, b, list, AI_BUILDABLES_READ);
            int navalMobile = 0, landMobile = 0;
            for (int k = 0; k < count; k++) {
                const int e = list[k];
                const UnitDef *ed = Units_GetDef(e);
                // Counted before the range test, so a child beyond the census tables still affects
                // the only-naval flag.
                if (pass == 0 && IsMobile(ed)) (IsNaval(world, ed) ? navalMobile : landMobile)++;
                if (e < 0 || e >= AI_CENSUS_DEFS) continue;
                const uint8_t f = flags[e];
                if (pass == 0) {
                    // Whatever makes a ferry gets the first flag; one that cannot move is a ferry
                    // yard as well.
                    if (f & CENSUS_FERRY) flags[b] |= CENSUS_MAKES_FERRY | (IsMobile(bd) ? 0 : CENSUS_FERRY_YARD);
                    if (f & CENSUS_WARSHIP) flags[b] |= CENSUS_MAKES_WARSHIP;
                } else {
                    if (f & CENSUS_FERRY_YARD) flags[b] |= CENSUS_MAKES_YARD;
                    // A mobile builder is a founder if it can make a yard or another mobile ferry
                    // maker. Excluding itself keeps a builder from qualifying through its own
                    // kind.
                    if (IsMobile(bd) && e != b && ed &&
                        ((f & CENSUS_FERRY_YARD) || ((f & CENSUS_MAKES_FERRY) && IsMobile(ed))))
                        flags[b] |= CENSUS_NAVAL_FOUNDER;
                }
            }
            // Needs at least one naval mobile child and no other mobile one; immobile children do
            // not matter.
            if (pass == 0 && navalMobile > 0 && landMobile == 0) flags[b] |= CENSUS_ONLY_NAVAL;
        }
}

int AI_DefHasCensusFlag(int def, int mask)
{
    if (def < 0 || def >= AI_CENSUS_DEFS) return 0;
    // Any one bit of the mask is enough.
    return (g_AIDefCensus.flags[def] & mask) != 0;
}

// ---------------------------------------------------------------------------
// Counts

int AI_PendingBuildDef(const Unit *u)
{
    if (!u || u->state != UNIT_ALIVE || u->missionKind != MISSION_BUILD || !u->buildSitePending) return -1;
    // Once a frame stands, it is a unit in the table and is counted there. Returning the
    // definition here as well would count the same build twice.
    if (u->buildTargetSlot >= 0) return -1;
    return u->buildSiteDef >= 0 ? u->buildSiteDef : -1;
}

static int Counted(const Unit &u, int seat)
{
    return (u.state == UNIT_ALIVE || u.state == UNIT_CARRIED) && u.owner == seat;
}

void AI_OpenThinkCaches(const Unit *units, int count, int seat)
{
    AICountCache &c = g_AICountCache;
    c.units = units;
    c.count = count;
    c.seat = seat;
    c.open = 1;
    // Nothing is counted yet: the first query in this think does that.
    c.builtFor = -1;
    // Landing spots are asked afresh each think: a machine that just loaded
    // a save has none remembered, and must answer as one that ran all along.
    memset(g_AILandingCache, 0, sizeof g_AILandingCache);
}

void AI_CloseThinkCaches()
{
    // From here on counts come from a full walk of the table.
    g_AICountCache.open = 0;
    g_AICountCache.builtFor = -1;
}

static void Classify(AICountCache &c, int def)
{
    const UnitDef *d = Units_GetDef(def);
    if (AI_IsEconomyDef(d))
        c.economyUnderWay = 1;
    else if (d && !IsMobile(d) && IsBuilder(d))
        c.factoryUnderWay = 1;
}

int AI_CountOwnDefsCache(const Unit *units, int count, int seat)
{
    AICountCache &c = g_AICountCache;
    // The cache serves only the table and seat it was opened for. A count below the cached one is
    // refused, as the totals would include slots the caller leaves out. A larger one is accepted,
    // and AI_CountDefs walks the extra slots.
    if (!c.open || !units || c.units != units || c.seat != seat || count < c.count) return 0;
    if (c.builtFor >= 0) return 1;
    memset(c.total, 0, sizeof c.total);
    memset(c.finished, 0, sizeof c.finished);
    c.economyUnderWay = c.factoryUnderWay = 0;
    for (int s = 0; s < c.count; s++) {
        const Unit &u = units[s];
        if (!Counted(u, seat)) continue;
        if (u.defIndex < AI_CENSUS_DEFS) {
            // The total takes in nanoframes and, further down, pending orders; finished holds
            // completed units alone.
            c.total[u.defIndex]++;
            if (!u.underConstruction) c.finished[u.defIndex]++;
        }
        const int q = AI_PendingBuildDef(&u);
        if (q >= 0) {
            if (q < AI_CENSUS_DEFS) c.total[q]++;
            Classify(c, q);
        } else if (u.state == UNIT_ALIVE && u.underConstruction) {
            Classify(c, u.defIndex);
        }
    }
    // Set last, as it marks the totals as ready for the next caller.
    c.builtFor = c.count;
    return 1;
}

void AI_CountDefs(const Unit *units, int count, int seat, int def, int32_t *total, int32_t *finished)
{
    int32_t t = 0, f = 0;
    int start = 0;
    if (def >= 0 && def < AI_CENSUS_DEFS && AI_CountOwnDefsCache(units, count, seat)) {
        t = g_AICountCache.total[def];
        f = g_AICountCache.finished[def];
        // The cached totals cover the slots below this, so the walk goes on from here and counts
        // none twice.
        start = g_AICountCache.count;
    }
    for (int s = start; units && s < count; s++) {
        const Unit &u = units[s];
        if (!Counted(u, seat)) continue;
        // A builder about to make its own kind adds two, one for the order and one for itself.
        if (AI_PendingBuildDef(&u) == def) t++;
        if (u.defIndex == def) {
            t++;
            if (!u.underConstruction) f++;
        }
    }
    if (total) *total = t;
    if (finished) *finished = f;
}

int AI_UnderLimit(const Unit *units, int count, int seat, int def)
{
    if (Units_DefLimitReached(seat, def)) return 0;
    if (def < 0 || def >= AI_PROFILE_DEFS || g_AIProfile.limit[def] < 0) return 1;
    int32_t total = 0;
    AI_CountDefs(units, count, seat, def, &total, nullptr);
    // Orders and nanoframes use up the limit too. With a limit of 3, two finished and one ordered
    // leave no room.
    return total < g_AIProfile.limit[def];
}

// ---------------------------------------------------------------------------
// Landing spots

static int Passes(GameWorld *world, const MoveClass *mc, int slope, int64_t x, int64_t z, int w, int h4)
{
    // Candidates are held to the int range before the cell arithmetic.
    if (x < INT32_MIN || x > INT32_MAX || z < INT32_MIN || z > INT32_MAX) return 0;
    // Cells are 16 units wide, and half the footprint is taken off to centre the tested area. For
    // x = 1000 and w = 6 this gives 62 - 3 = 59.
    const int64_t cx = (x >> 4) - w / 2, cz = (z >> 4) - h4 / 2;
    if (cx < 0 || cz < 0 || cx > INT32_MAX || cz > INT32_MAX) return 0;
    const int clear = Route_IsPassable(world, mc, slope, int(cx), int(cz));
    // The clearance must reach the larger of the two sizes.
    return clear >= w && clear >= h4;
}

// Searches outward from the seat's wave target and remembers the answer for that target and
// definition. On failure it returns 0 and sets the outputs to 0.
int AI_FindLandingSpot(GameWorld *world, int seat, int def, int32_t *outX, int32_t *outZ)
{
    int32_t ax = 0, az = 0;
    int found = 0;
    // INT32_MAX is excluded because the cache key is def + 1, which would overflow.
    if (seat >= 1 && seat < AI_SEATS && def != INT32_MAX) {
        const AIPlayer &p = g_AIPlayers[seat];
        const int32_t rx = p.waveTargetX, rz = p.waveTargetZ;
        AILandingCache &cache = g_AILandingCache[seat];
        // Keys are def + 1, so 0 marks an empty entry. The wave target must match too, so a moved
        // target brings a fresh search.
        for (const AILandingEntry &e : cache.entries)
            if (e.key != 0 && e.key == def + 1 && e.refX == rx && e.refZ == rz) {
                if (outX) *outX = e.x;
                if (outZ) *outZ = e.z;
                return e.found;
            }
        const UnitDef *d = Units_GetDef(def);
        const MoveClass *mc =
            d && world && d->movementclass[0] ? MoveClass_Find(&world->moveClasses, d->movementclass) : nullptr;
        const int slope = d ? d->maxslope : 0;
        // The footprint plus four cells leaves two spare on each side; without a class, 2 + 4
        // gives 6.
        const int w = mc && mc->FootprintX > 0 ? mc->FootprintX + 4 : 6;
        const int h4 = (mc && mc->FootprintZ > 0 ? mc->FootprintZ : 2) + 4;
        // Walks square rings 64 units apart, out to 2048, and stops at the first spot that passes.
        // A nearer ring therefore wins over a farther one.
        for (int r = 0; r <= 2048 && !found && world; r += 64)
            for (int s = -r; s <= r && !found; s += 64) {
                // One point on each of the four sides, with s sliding along them. At r = 128, s
                // takes -128, -64, 0, 64 and 128.
                const int64_t cand[4][2] = {{int64_t(rx) + s, int64_t(rz) - r},
                                            {int64_t(rx) + s, int64_t(rz) + r},
                                            {int64_t(rx) - r, int64_t(rz) + s},
                                            {int64_t(rx) + r, int64_t(rz) + s}};
                for (const auto &c : cand)
                    if (Passes(world, mc, slope, c[0], c[1], w, h4)) {
                        ax = int32_t(c[0]);
                        az = int32_t(c[1]);
                        found = 1;
                        break;
                    }
            }
        // Overwrites the entries in turn. A failed search is stored as well, which saves walking
        // all the rings again in this think.
        AILandingEntry &e = cache.entries[cache.cursor % AI_LANDING_CACHE];
        e = {def + 1, rx, rz, ax, az, found};
        cache.cursor = (cache.cursor + 1) % AI_LANDING_CACHE;
    }
    if (outX) *outX = ax;
    if (outZ) *outZ = az;
    return found;
}

int AI_TraceEnabled()
{
    // The environment is asked once, while the value is still -1. The variable only has to exist,
    // so even "0" turns tracing on.
    if (g_AITraceOn < 0) g_AITraceOn = getenv("VGR_AI_TRACE") ? 1 : 0;
    return g_AITraceOn;
}
