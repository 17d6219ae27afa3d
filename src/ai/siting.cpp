// Structure siting: where a computer player's builder puts a structure. Cheap
// tests first (placement, planned builds, recent sites, spacing), the path
// search last and at most 12 a search; spots are first drawn on a per-seat
// block grid so that a base grows in blocks with lanes between them, then
// searched in growing square rings. Also the shore search for yards.
// Randomness only from the AI generator.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ai/ai.h"
#include "ai/unit_terms.h"
#include "core/mathx.h"
#include "units/movement.h"
#include "units/placement.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/route_layers.h"
#include "world/route_search.h"
#include "world/terrain.h"
#include "world/world.h"

using namespace aiterms;

// Finds a structure's spot by passing candidate points through a chain of refusals and asking the
// route search last whether the builder can get there. AI_BeginSiteSearch fills the search record
// and AI_CollectObstacles adds the spacing lists; then sampled points and square rings feed
// AI_TrySite until one is taken or the path budget is spent. The structure and defence lists are
// globals of the search in progress, so searches must not overlap. Placement answers are shared by
// the searches of one think through a hash table. The shore search reuses the placement and
// planned-build tests but walks its own rings.
int32_t g_AIDefenceSiting = 0, g_AIHomeSiting = 0;
// Read only while one of the two siting switches above is on; otherwise AI_FindBuildSite centres
// its rings on the builder itself.
int32_t g_AISiteCentreX = 0, g_AISiteCentreZ = 0;
// Counts each route asked for through FindRoute, failed ones included. Nothing here resets it.
int32_t g_AIPathSearches = 0;

namespace {

// The structure list and the standing defences of the current search.
struct StructureEntry {
    // Centre and half extents in world units. A footprint cell is 16 units wide, so a half extent
    // is 8 times the footprint: 4 cells give 32.
    int32_t x, z, hx, hz;
};
StructureEntry g_Structures[AI_SITE_STRUCTURES];
int g_StructureCount = 0;
// One entry per possible unit, so CollectDefences needs no bounds check as long as the search's
// count stays clamped to UNIT_MAX.
AISitePoint g_Defences[UNIT_MAX];
int g_DefenceCount = 0;

// A footprint side; a missing or non-positive one counts as `missing`.
int Side(int v, int missing) { return v > 0 ? v : missing; }

int32_t SimulationTick(const GameWorld *w)
{
    // The two counters are added as unsigned so that a sum past the signed range wraps instead of
    // being undefined behaviour.
    return w ? int32_t(uint32_t(w->missionTick) + uint32_t(w->skirmishTick)) : 0;
}

// Guards each read of units[builder]. It relies on AI_BeginSiteSearch having clamped count to
// UNIT_MAX.
bool InRange(const AISiteSearch *s) { return s->units && s->builder >= 0 && s->builder < s->count; }

// Offsets are computed in 64 bits and brought back here, so a point beyond the map's edge
// saturates instead of wrapping round to the other side.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A route for the builder to the point: its waypoint count, the route in out.
int FindRoute(const Unit &u, const UnitDef *d, int32_t x, int32_t z, Route *out)
{
    GameWorld *world = World_Get();
    RouteQuery q;
    Units_FillRouteQuery(world, &u, d, &q);
    // Set after the fill, which could otherwise overwrite it. The counter below goes up before the
    // search, so its cost is counted whatever the result.
    q.simplify = 1;
    g_AIPathSearches++;
    return Route_Find(world, u.x, u.z, x, z, &q, out);
}

bool WithinReach(const Route &r, int n, int32_t x, int32_t z, int64_t reach)
{
    // No route means out of reach. The upper bound keeps the index n - 1 inside the waypoint
    // arrays.
    if (n <= 0 || n > ROUTE_MAX_WAYPOINTS) return false;
    // The distance runs from the route's last waypoint, not from the goal asked for, so a route
    // that ends short of the site still counts when the builder can work from there.
    return SqDist(r.x[n - 1], r.z[n - 1], x, z) <= reach * reach;
}

// An armed factory is not a defence here: anything that can build is left out, as is anything that
// moves.
bool IsDefence(const UnitDef *d) { return d && !IsMobile(d) && d->weaponCount > 0 && !IsBuilder(d); }

// The limit is a squared distance and is inclusive: 2304 means within 48 units, 25600 within 160.
bool NearPoint(const AISitePoint *points, int n, int32_t x, int32_t z, int64_t sq)
{
    for (int i = 0; i < n; i++)
        if (SqDist(points[i].x, points[i].z, x, z) <= sq) return true;
    return false;
}

void Reject(AISiteSearch *s, int32_t x, int32_t z)
{
    // When the list is full the point is simply not remembered. Later points near it may then cost
    // another path search, but the result stays correct.
    if (s->rejectedCount < AI_SITE_REJECTED) s->rejected[s->rejectedCount++] = {x, z};
}

// The standing defences of the builder's owner, for defence mode.
void CollectDefences(const AISiteSearch *s)
{
    // Emptied before the range check, so that an invalid builder leaves no defences over from an
    // earlier search.
    g_DefenceCount = 0;
    if (!InRange(s)) return;
    const int owner = s->units[s->builder].owner;
    for (int i = 0; i < s->count; i++) {
        const Unit &u = s->units[i];
        if (u.state == UNIT_ALIVE && u.owner == owner && IsDefence(DefOf(u))) g_Defences[g_DefenceCount++] = {u.x, u.z};
    }
}

// The spacing test: clear of sacred sites and of other structures by 48.
bool Spaced(AISiteSearch *s, int32_t x, int32_t z)
{
    const UnitDef *d = Units_GetDef(s->def);
    // Half extents of the new structure. An unknown definition is treated as 2 by 2 cells, which
    // gives 16.
    const int64_t hx = 8 * Side(d ? d->footprintx : 0, 2), hz = 8 * Side(d ? d->footprintz : 0, 2);
    for (int i = 0; i < s->sacredCount; i++) {
        const AISiteRect &r = s->sacred[i];
        // The comparisons are strict, so a structure may touch the edge of a sacred site but not
        // overlap it. Such a spot is not kept as a near miss, since it must stay refused.
        if (x - hx < r.x1 && r.x0 < x + hx && z - hz < r.z1 && r.z0 < z + hz) return false;
    }
    for (int i = 0; i < g_StructureCount; i++) {
        const StructureEntry &e = g_Structures[i];
        // Too close only if both axes are. Two 2-cell structures have half extents of 16 each, so
        // their centres need 16 + 16 + 48 = 80 units on at least one axis.
        if (std::llabs(int64_t(x) - e.x) < e.hx + hx + 48 && std::llabs(int64_t(z) - e.z) < e.hz + hz + 48) {
            // AI_TrySite calls this test last before the path search, so a spot noted here has
            // failed nothing but the spacing. That lets AI_FindBuildSite fall back on it later
            // with a reach test alone.
            if (s->nearMiss && s->nearMissCount < AI_SITE_NEAR_MISSES) s->nearMisses[s->nearMissCount++] = {x, z};
            return false;
        }
    }
    return true;
}

// Builds the feature mask over a square around the centre. The caller must drop it with
// Terrain_DropFeatureMask once its batch of placement tests is done.
void MarkFeatures(int32_t cx, int32_t cz, int64_t half)
{
    GameWorld *world = World_Get();
    if (!world) return;
    Terrain_BuildFeatureMask(world, Clamp32(cx - half), Clamp32(cz - half), Clamp32(cx + half), Clamp32(cz + half));
}

// The strict placement test's answers inside one think. Each builder of a
// think searches rings and blocks around itself, so the searches of a base's
// builders ask about the same cells again and again; the test answers from
// the spot snapped to the definition's cell grid alone, and nothing a think
// does moves a unit: only a new unit (a nanoframe placed at once) or a
// feature change alters what stands where. So answers are kept, by def and
// snapped spot, while the think, the unit table's size and next handle, the
// feature and definition generations and the world stay the same.
struct PlaceMemo {
    struct Entry {
        // Emptying the table is a matter of raising the memo's stamp, which makes all 16384
        // entries stale without touching them.
        uint32_t stamp;  // the memo's stamp when written; any other: empty
        int32_t def, x, z;
        int32_t answer;
    };
    static constexpr int kSlots = 1 << 14;
    // Three quarters of the slots, 12288. Keeping the rest empty guarantees that a probe for an
    // unknown spot meets an empty slot and stops.
    static constexpr int kFill = kSlots / 4 * 3;
    int32_t serial = -1, count = -1, nextHandle = -1, defGeneration = -1;
    uint32_t featureGeneration = 0;
    const Unit *units = nullptr;
    const GameWorld *world = nullptr;
    uint32_t stamp = 0;
    int32_t used = 0;
    Entry entries[kSlots];
};
PlaceMemo g_PlaceMemo;

// Reduced to 0 or 1 so that a stored answer and a fresh one can be compared directly.
int PlacePlain(int def, int32_t x, int32_t z) { return Units_CanPlaceDefStrict(def, x, z) ? 1 : 0; }

// The memo's keys for now; empties it when they changed. False outside a think.
bool PlaceMemoCurrent()
{
    // The keys describe the state during a think only. With the caches closed, units may move
    // between two calls without changing any of them, so the memo must not be used.
    if (!g_AICountCache.open) return false;
    PlaceMemo &m = g_PlaceMemo;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    const int32_t next = Units_GetNextHandle(), defs = Units_GetDefGeneration();
    const uint32_t features = Features_GetGeneration();
    const GameWorld *world = World_Get();
    // One differing key discards the whole table. A new key is needed here for anything else that
    // can change a placement answer during a think.
    if (m.serial != g_AIThinkSerial || m.units != units || m.count != count || m.nextHandle != next ||
        m.defGeneration != defs || m.featureGeneration != features || m.world != world) {
        m.serial = g_AIThinkSerial;
        m.units = units;
        m.count = count;
        m.nextHandle = next;
        m.defGeneration = defs;
        m.featureGeneration = features;
        m.world = world;
        m.used = 0;
        // After a wrap to 0, entries written long ago could match a reused stamp. They are all
        // cleared and counting restarts at 1, which keeps 0 as the mark of an empty entry.
        if (++m.stamp == 0) {
            for (PlaceMemo::Entry &e : m.entries) e.stamp = 0;
            m.stamp = 1;
        }
    }
    return true;
}

int PlaceMemoized(int def, int32_t x, int32_t z)
{
    if (!Units_GetDef(def) || !PlaceMemoCurrent()) return PlacePlain(def, x, z);
    int sx = x, sz = z;
    // Snapping makes nearby points share one entry. The plain test below still gets the raw point,
    // which is sound only because it depends on nothing but the snapped spot.
    Units_SnapBuildPosition(def, Units_DefRotation(def, 0), &sx, &sz);
    PlaceMemo &m = g_PlaceMemo;
    uint32_t h = (uint32_t(def) * 0x9E3779B1u) ^ (uint32_t(sx) * 0x85EBCA77u) ^ (uint32_t(sz) * 0xC2B2AE3Du);
    h ^= h >> 15;
    for (int probe = 0; probe < PlaceMemo::kSlots; probe++) {
        // Linear probing: a collision moves on to the next slot, and the mask wraps the index at
        // the table's end.
        PlaceMemo::Entry &e = m.entries[(h + uint32_t(probe)) & (PlaceMemo::kSlots - 1)];
        // Entries are never removed singly, so the first stale slot proves that the spot has not
        // been stored under this stamp.
        if (e.stamp != m.stamp) {
            const int answer = PlacePlain(def, x, z);
            // Past the fill limit answers are still computed and returned, just not kept. The
            // table gets no fuller and the search only slower.
            if (m.used < PlaceMemo::kFill) {
                e = {m.stamp, def, sx, sz, answer};
                m.used++;
            }
            return answer;
        }
        if (e.def == def && e.x == sx && e.z == sz) return e.answer;
    }
    return PlacePlain(def, x, z);
}

// The placement test for the searches: memoized inside a think, with the
// plain test beside it under the index check switch.
bool CanPlace(int def, int32_t x, int32_t z)
{
    const int answer = PlaceMemoized(def, x, z);
    // A difference means that some input of the placement test is absent from the memo's keys.
    // Stopping at once shows it where it happens, before it alters a decision.
    if (AI_CheckIndexes()) {
        const int plain = PlacePlain(def, x, z);
        if (plain != answer) {
            fprintf(stderr, "AI: placement of def %d at (%d,%d) from the memo %d, from the test %d\n", def, x, z,
                    answer, plain);
            abort();
        }
    }
    return answer != 0;
}

// The water point of the ship and its route class, for the shore search.
struct Shore {
    // The ship's class and slope, not the builder's: they are used to ask whether a ship leaving
    // the yard could get to the water point.
    const MoveClass *mc;
    int slope;
    int32_t wx, wz;
};

// The shore tests of a point that cost no path search.
bool ShoreCandidate(const AISiteSearch &s, const Shore &shore, const UnitDef *yard, bool strict, int32_t x, int32_t z)
{
    GameWorld *world = World_Get();
    // Placement comes first, and the region lookup only for points that pass the cheaper list and
    // distance tests.
    if (!CanPlace(s.def, x, z) || AI_OverlapsPlanned(&s.planned, s.def, x, z)) return false;
    if (g_AIHomeBoundPlayer != 0 && !AI_IsNearHome(g_AIHomeBoundPlayer, x, z, g_AIHomeBoundRadius)) return false;
    // The site must lie in the same route region as the ship's water point, or ships built there
    // would be cut off from it.
    if (!Route_SameRegion(world, shore.mc, shore.slope, x, z, shore.wx, shore.wz)) return false;
    if (!strict) return true;
    // Moves the test point past the yard's +z edge. With z = 1600 and a footprint of 8, c is 1600
    // + 28 * 8 = 1824, cell 114; less 10 that is cell 104, exactly where the yard ends (1664 /
    // 16).
    const int64_t c = IsMobile(yard) ? z : int64_t(z) + (int64_t(Side(yard->footprintz, 0)) + 20) * 8;
    const int64_t cx = (int64_t(x) >> 4) - 10, cz = (c >> 4) - 10;
    // Near the map's low edges the subtraction can go below zero. Such points are refused before
    // the narrowing to int.
    if (cx < 0 || cz < 0 || cx > INT32_MAX || cz > INT32_MAX) return false;
    if (Route_IsPassable(world, shore.mc, shore.slope, int(cx), int(cz)) < 20) return false;
    // Only the strict pass demands a spot without threat; the loose pass accepts a threatened
    // shore over none.
    return AI_ThreatAt(x, z) <= 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Small answers

int64_t AI_ISqrt64(int64_t value)
{
    if (value <= 0) return 0;
    // Binary square root, rounded down, with integers only so that all machines agree. For 10 the
    // first bit is 4: 10 - 4 leaves 6 and root 4; then bit 1 takes 5, leaving root 3.
    uint64_t v = uint64_t(value), root = 0, bit = uint64_t(1) << 62;
    while (bit > v) bit >>= 2;
    while (bit) {
        if (v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return int64_t(root);
}

int AI_IsFarFromHome(int seat, int32_t x, int32_t z)
{
    if (seat < 1 || seat > 8) return 0;
    const AIPlayer &p = g_AIPlayers[seat];
    // 1638400 is 1280 squared. A seat without a valid home is never far from it, so callers must
    // check homeValid themselves where that matters.
    return p.homeValid && SqDist(x, z, p.homeX, p.homeZ) > 1638400;
}

void AI_BaseGrid(const GameWorld *world, int seat, int water, AIBaseGrid *out)
{
    if (!out) return;
    // Everything below is unsigned arithmetic on the match seed and the seat, where wrapping is
    // well defined. The same seat therefore gets the same grid at each call, and the AI generator
    // is not advanced.
    const uint32_t s = (world ? world->lineup.seed : 0u) ^ 0x6A09E667u, p = uint32_t(seat);
    const uint32_t ax = water ? 0x3C88596Cu : 0x3C6EF35Fu, az = water ? 0x5E8885DBu : 0x47502932u;
    const uint32_t bx = water ? 0x8116017Eu : 0xD1CCF6E9u, bz = water ? 0xB4733AC5u : 0xAAF95334u;
    const uint32_t base = water ? 17 : 14;
    // In cells: on land 14 to 23 along x and 14 to 16 along z, on water 17 to 36 and 17 to 19.
    const uint32_t px = base + ((ax + p * 0x32CC1Au + s * 0x596B3FDu) >> 8) % (water ? 20u : 10u);
    const uint32_t pz = base + ((az + p * 0x2E70B952u + s * 0xE812F1D9u) >> 8) % 3u;
    out->periodX = int32_t(px);
    out->periodZ = int32_t(pz);
    // Shifts the grid by up to half a period either way: a period of 14 gives -7 to 6.
    out->offsetX = int32_t(((bx + p * 0x5E92152Au + s * 0xF383BE05u) >> 8) % px) - int32_t(px) / 2;
    out->offsetZ = int32_t(((bz + p * 0x12F3CF22u + s * 0x69E3A441u) >> 8) % pz) - int32_t(pz) / 2;
    // Cells of each period that AI_SampleSites keeps out of its random shift, which leaves the
    // lanes between blocks.
    out->gap = water ? 9 : 6;
}

void AI_CollectPlannedBuilds(const Unit *units, int count, int seat, AIPlannedBuilds *out)
{
    if (!out) return;
    out->count = 0;
    // The clamp also turns a negative count into an empty list.
    count = std::clamp(count, 0, UNIT_MAX);
    for (int s = 0; units && s < count && out->count < AI_PLANNED_MAX; s++) {
        const Unit &u = units[s];
        if (u.owner != seat) continue;
        // A negative answer means that the unit has no build pending; otherwise its goal is the
        // planned site.
        const int q = AI_PendingBuildDef(&u);
        if (q >= 0) out->items[out->count++] = {q, u.goalX, u.goalZ};
    }
}

int AI_OverlapsPlanned(const AIPlannedBuilds *list, int def, int32_t x, int32_t z)
{
    if (!list) return 0;
    const UnitDef *d = Units_GetDef(def);
    const int64_t w = Side(d ? d->footprintx : 0, 1), h = Side(d ? d->footprintz : 0, 1);
    for (int i = 0; i < std::min(list->count, int32_t(AI_PLANNED_MAX)); i++) {
        const AIPlannedBuild &b = list->items[i];
        const UnitDef *pd = Units_GetDef(b.def);
        const int64_t f = Side(pd ? pd->footprintx : 0, 1), g = Side(pd ? pd->footprintz : 0, 1);
        // Half the summed footprints, in world units. A 4-cell and a 2-cell structure overlap
        // below (4 + 2) * 8 = 48 units on both axes; at exactly 48 they touch, which is allowed.
        if (std::llabs(int64_t(x) - b.x) < (w + f) * 8 && std::llabs(int64_t(z) - b.z) < (h + g) * 8) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Reach

int AI_CanReachSite(const Unit *units, int builder, int def, int32_t x, int32_t z)
{
    // Missing input answers yes here, so the search is not blocked when nothing can be tested.
    // AI_BuilderCanReach answers no in the same case.
    if (!World_Get() || !units || builder < 0 || builder >= UNIT_MAX) return 1;
    const Unit &u = units[builder];
    const UnitDef *b = DefOf(u);
    // Fixed builders and flyers need no ground route, so they skip the path search.
    if (!b || !IsMobile(b) || b->canfly) return 1;
    Route route;
    const int n = FindRoute(u, b, x, z, &route);
    if (n <= 0) return 0;
    const UnitDef *d = Units_GetDef(def);
    // Measured to the site's centre, so both half footprints are added. A build distance of 60 and
    // a 4 by 4 structure give 60 + 12 + 32 + 32 = 136.
    const int64_t reach = (b->builddistance > 0 ? int64_t(b->builddistance) + 12 : 44) +
                          8 * Side(d ? d->footprintx : 0, 2) + 8 * Side(d ? d->footprintz : 0, 2);
    return WithinReach(route, n, x, z, reach);
}

int AI_BuilderCanReach(const Unit *units, int builder, int def, int32_t x, int32_t z)
{
    const UnitDef *d = Units_GetDef(def);
    if (!World_Get() || !units || builder < 0 || builder >= UNIT_MAX || !d) return 0;
    const Unit &u = units[builder];
    const UnitDef *b = DefOf(u);
    if (!b) return 0;
    if (!IsMobile(b) || b->canfly) return 1;
    const int64_t fx = d->footprintx > 0 ? int64_t(d->footprintx) * d->footprintx : 1;
    const int64_t fz = d->footprintz > 0 ? int64_t(d->footprintz) * d->footprintz : 1;
    // Half the footprint's diagonal: for 4 by 4 cells, the root of 64 * 32 = 2048, which is 45
    // rounded down.
    const int64_t f = AI_ISqrt64(64 * (fx + fz));
    const int64_t dx = int64_t(u.x) - x, dz = int64_t(u.z) - z;
    const int64_t h = AI_ISqrt64(dx * dx + dz * dz);
    // A point m units from the site's centre towards the builder. If the builder stands exactly on
    // the centre there is no direction, so +z is used and the division by zero avoided.
    auto standPoint = [&](int64_t m, int32_t *sx, int32_t *sz) {
        *sx = Clamp32(h == 0 ? int64_t(x) : x + dx * m / h);
        *sz = Clamp32(h == 0 ? int64_t(z) + m : z + dz * m / h);
    };
    int32_t sx = 0, sz = 0;
    bool found = false;
    // Starts 12 units outside the half diagonal and backs off in steps of 16, at most nine tries.
    // For a half diagonal of 45 that is 57, 73 and so on up to 185.
    for (int i = 0; i <= 8 && !found; i++) {
        standPoint(16 * i + f + 12, &sx, &sz);
        found = Units_CanStandAt(builder, sx, sz) != 0;
    }
    // With no standing room on the line, the nearest point is tried anyway; the route may still
    // end close enough.
    if (!found) standPoint(f + 12, &sx, &sz);
    Route route;
    const int n = FindRoute(u, b, sx, sz, &route);
    if (n <= 0) return 0;
    // Checked from the route's end to the site's centre, not to the standing point. Without a
    // build distance, a half diagonal of 45 gives 32 + 45 - 4 = 73.
    const int64_t reach = (b->builddistance > 0 ? int64_t(b->builddistance) : 32) + f - 4;
    return WithinReach(route, n, x, z, std::max<int64_t>(reach, 0));
}

// ---------------------------------------------------------------------------
// The site search

void AI_BeginSiteSearch(AISiteSearch *search, const Unit *units, int count, int builder, int def)
{
    if (!search) return;
    *search = {};
    search->units = units;
    // All later loops over the unit table and InRange depend on this clamp.
    search->count = std::clamp(count, 0, UNIT_MAX);
    search->builder = builder;
    search->def = def;
    search->tick = SimulationTick(World_Get());
    search->budget = AI_SITE_PATH_TRIES;
    // Plans are read from the builder's owner, so an invalid builder leaves the list empty.
    if (InRange(search)) AI_CollectPlannedBuilds(units, search->count, units[builder].owner, &search->planned);
}

void AI_CollectObstacles(AISiteSearch *search, GameWorld *world)
{
    if (!search) return;
    // Turns the spacing test on. A search that skips this call accepts spots right beside other
    // structures.
    search->spacing = 1;
    search->sacredCount = 0;
    for (int i = 0; world && world->features && i < world->featureCount && search->sacredCount < AI_SITE_SACRED; i++) {
        const FeatureInstance &f = world->features[i];
        const FeatureDef *fd = Features_GetDef(f.definition);
        if (!fd || !(fd->sacredSite > 0)) continue;
        // Feature cells become a world rectangle, 16 units to the cell; a missing footprint counts
        // as one cell.
        const int32_t x0 = f.cellX * 16, z0 = f.cellZ * 16;
        search->sacred[search->sacredCount++] = {x0, z0, x0 + Side(fd->footprintX, 1) * 16,
                                                 z0 + Side(fd->footprintZ, 1) * 16};
    }
    g_StructureCount = 0;
    for (int s = 0; search->units && s < search->count && g_StructureCount < AI_SITE_STRUCTURES; s++) {
        const Unit &u = search->units[s];
        const UnitDef *d = DefOf(u);
        // The owner is not looked at, so structures of all seats keep their distance. Standing
        // ones go in first and planned ones only into the room left.
        if (u.state != UNIT_ALIVE || !d || IsMobile(d) || d->isfeature) continue;
        g_Structures[g_StructureCount++] = {u.x, u.z, 8 * Side(d->footprintx, 2), 8 * Side(d->footprintz, 2)};
    }
    for (int i = 0; i < search->planned.count && g_StructureCount < AI_SITE_STRUCTURES; i++) {
        const AIPlannedBuild &b = search->planned.items[i];
        const UnitDef *d = Units_GetDef(b.def);
        if (!d || IsMobile(d)) continue;
        g_Structures[g_StructureCount++] = {b.x, b.z, 8 * Side(d->footprintx, 2), 8 * Side(d->footprintz, 2)};
    }
}

int AI_AcceptSite(AISiteSearch *search, int32_t x, int32_t z, int32_t *outX, int32_t *outZ)
{
    // Charged before the test, so a failed path search costs as much as a good one. The failed
    // point then spares AI_TrySite its neighbours within 48 units.
    search->budget--;
    if (AI_CanReachSite(search->units, search->builder, search->def, x, z)) {
        if (outX) *outX = x;
        if (outZ) *outZ = z;
        return 1;
    }
    Reject(search, x, z);
    return 0;
}

int AI_TrySite(AISiteSearch *search, int32_t x, int32_t z, int32_t *outX, int32_t *outZ)
{
    // Three answers: 1 taken, 0 refused, -1 when no search budget is left. Callers loop while the
    // answer is 0, so -1 ends the whole search at once.
    if (!search || search->budget <= 0) return -1;
    if (!CanPlace(search->def, x, z) || AI_OverlapsPlanned(&search->planned, search->def, x, z)) return 0;
    const int owner = InRange(search) ? search->units[search->builder].owner : 0;
    if (AI_IsRecentSite(owner, x, z, search->tick)) return 0;
    if (g_AIDefenceSiting) {
        // Keeps defences more than 160 units apart, standing ones here and planned ones below. The
        // list is right only if CollectDefences ran for this search.
        if (NearPoint(g_Defences, g_DefenceCount, x, z, 25600)) return 0;
        for (int i = 0; i < search->planned.count; i++) {
            const AIPlannedBuild &b = search->planned.items[i];
            if (IsDefence(Units_GetDef(b.def)) && SqDist(b.x, b.z, x, z) <= 25600) return 0;
        }
    }
    if (g_AIHomeBoundPlayer != 0 && !AI_IsNearHome(g_AIHomeBoundPlayer, x, z, g_AIHomeBoundRadius)) return 0;
    if (NearPoint(search->rejected, search->rejectedCount, x, z, 2304)) return 0;
    if (search->spacing && !Spaced(search, x, z)) return 0;
    return AI_AcceptSite(search, x, z, outX, outZ);
}

int AI_SampleSites(AISiteSearch *search, int32_t cx, int32_t cz, int32_t radius, int32_t *outX, int32_t *outZ)
{
    if (!search) return 0;
    GameWorld *world = World_Get();
    const UnitDef *d = Units_GetDef(search->def);
    const MoveClass *mc = AI_DefMoveClass(world, d);
    // The move class decides between the water and land grid when there is one, else the
    // definition's own minimum depth.
    const int water = mc ? mc->MinWaterDepth >= 0 : d && d->minwaterdepth >= 0;
    AIBaseGrid grid;
    AI_BaseGrid(world, InRange(search) ? search->units[search->builder].owner : 0, water, &grid);
    const int fx = Side(d ? d->footprintx : 0, 2), fz = Side(d ? d->footprintz : 0, 2);
    // The block shift can carry a spot beyond the radius, so the mask is widened by two of the
    // longer periods: 16 units a cell, times two.
    MarkFeatures(cx, cz, int64_t(radius) + int64_t(std::max(grid.periodX, grid.periodZ)) * 32);
    int result = 0;
    for (int i = 0; i < 30 && result == 0; i++) {
        // The number and order of draws must be the same on all machines, or their generators
        // drift apart.
        const int64_t dist = radius >= 2 ? AI_NextRandom(radius) : 0;
        const float angle = float(AI_NextRandom(65536)) * (6.28318530717958647692f / 65536.0f);
        const int64_t rawX = int64_t(cx) - int64_t(Math_Sin(angle) * float(dist)) - fx * 8;
        const int64_t rawZ = int64_t(cz) - int64_t(Math_Cos(angle) * float(dist)) - fz * 8;
        // Rounds to the nearest cell with a floor that also holds below zero: a raw -20 becomes
        // -12, and -((12 + 15) / 16) is -1, where plain division would give 0.
        const int64_t cellX = (rawX + 8) >= 0 ? (rawX + 8) / 16 : -((-(rawX + 8) + 15) / 16);
        const int64_t cellZ = (rawZ + 8) >= 0 ? (rawZ + 8) / 16 : -((-(rawZ + 8) + 15) / 16);
        // Room to shift inside the block. A period of 16, a gap of 6 and a footprint of 4 leave 6;
        // below 2 there is nothing to draw.
        const int rangeX = grid.periodX - grid.gap - fx, rangeZ = grid.periodZ - grid.gap - fz;
        const int64_t ox = rangeX >= 2 ? AI_NextRandom(rangeX) : 0;
        const int64_t oz = rangeZ >= 2 ? AI_NextRandom(rangeZ) : 0;
        // Drops the cell to its block's start before shifting: cell 50 with period 16 goes to 48,
        // plus the draw and the grid's offset.
        const int64_t blockX = cellX / grid.periodX * grid.periodX + ox + grid.offsetX;
        const int64_t blockZ = cellZ / grid.periodZ * grid.periodZ + oz + grid.offsetZ;
        result = AI_TrySite(search, Clamp32(blockX * 16 + fx * 8), Clamp32(blockZ * 16 + fz * 8), outX, outZ);
    }
    Terrain_DropFeatureMask();
    // A spent budget (-1) is reported as not found, just like 30 refusals.
    return result == 1;
}

int AI_FindBuildSite(const Unit *units, int builder, int def, int32_t *outX, int32_t *outZ)
{
    int32_t count = 0;
    Units_GetTable(&count);
    // Static, so each call overwrites the last search and the function must not be entered again
    // from within itself.
    static AISiteSearch search;
    AI_BeginSiteSearch(&search, units, count, builder, def);
    if (!InRange(&search)) return 0;
    const Unit &b = units[builder];
    const UnitDef *bd = DefOf(b), *d = Units_GetDef(def);
    const int seat = b.owner;
    const bool overridden = g_AIDefenceSiting || g_AIHomeSiting;
    const int32_t cx = overridden ? g_AISiteCentreX : b.x, cz = overridden ? g_AISiteCentreZ : b.z;
    const int fx = Side(d ? d->footprintx : 0, 2), fz = Side(d ? d->footprintz : 0, 2), m = std::max(fx, fz);
    if (g_AIDefenceSiting) CollectDefences(&search);
    AI_CollectObstacles(&search, World_Get());
    search.nearMiss = 1;

    int32_t x = 0, z = 0;
    int found = 0;
    if (!g_AIDefenceSiting) {
        int32_t sx = cx, sz = cz;
        const AIPlayer *p = seat >= 1 && seat <= 8 ? &g_AIPlayers[seat] : nullptr;
        // A builder within 1280 units of home samples around home instead, which keeps the base
        // together. The rings further down still centre on the builder.
        if (!g_AIHomeSiting && p && p->homeValid && !AI_IsFarFromHome(seat, b.x, b.z)) {
            sx = p->homeX;
            sz = p->homeZ;
        }
        // Sampling may use four path searches and the rings get eight more plus what is left, so
        // unreachable blocks cannot starve the rings.
        search.budget = 4;
        // Random spots are not noted as near misses; the list is kept for the ring search, which
        // runs from the centre outwards.
        search.nearMiss = 0;
        const bool commander = bd && bd->commander;
        int32_t radius = 560;
        if (IsMobile(d)) {
            radius = commander ? 560 : 800;
        } else if (commander) {
            int32_t total = 0, finished = 0;
            AI_CountDefs(units, count, seat, def, &total, &finished);
            // Once the seat has one of these, finished or not, its commander looks for the next
            // closer in.
            if (total >= 1) radius = 400;
        }
        found = AI_SampleSites(&search, sx, sz, radius, &x, &z);
        search.nearMiss = 1;
        search.budget += 8;
    }
    if (!found && int64_t(m) * 8 + 16 <= 768) {
        MarkFeatures(cx, cz, int64_t(m) * 8 + 800);
        int result = 0;
        // The first ring lies half the larger footprint plus one cell out: 48 units for 4 cells.
        // Each ring adds 16 up to 768.
        for (int32_t s = m * 8 + 16; s <= 768 && result == 0; s += 16) {
            for (int32_t k = -s; k <= s && result == 0; k += 16) {
                result = AI_TrySite(&search, cx + k, cz - s, &x, &z);
                if (result == 0) result = AI_TrySite(&search, cx + k, cz + s, &x, &z);
            }
            // The two columns leave out the corners, which the rows above have already tried.
            for (int32_t k = -s + 16; k <= s - 16 && result == 0; k += 16) {
                result = AI_TrySite(&search, cx - s, cz + k, &x, &z);
                if (result == 0) result = AI_TrySite(&search, cx + s, cz + k, &x, &z);
            }
        }
        Terrain_DropFeatureMask();
        found = result == 1;
    }
    // Last resort: spots refused for spacing alone, nearest rings first, while path searches
    // remain. If the rings ended on a spent budget, this loop does not run.
    for (int i = 0; !found && i < search.nearMissCount && search.budget > 0; i++) {
        search.budget--;
        const AISitePoint q = search.nearMisses[i];
        if (AI_CanReachSite(units, builder, def, q.x, q.z)) {
            x = q.x;
            z = q.z;
            found = 1;
        } else {
            Reject(&search, q.x, q.z);
        }
    }
    if (!found) return 0;
    if (outX) *outX = x;
    if (outZ) *outZ = z;
    return 1;
}

int AI_FindShipyardSite(const Unit *units, int builder, int seat, int yardDef, int shipDef, int32_t *outX,
                        int32_t *outZ)
{
    GameWorld *world = World_Get();
    const UnitDef *ship = Units_GetDef(shipDef), *yard = Units_GetDef(yardDef);
    if (!world || !ship || !yard || !units || seat < 1 || seat > 8 || builder < 0 || builder >= UNIT_MAX) return 0;
    const AIPlayer &p = g_AIPlayers[seat];
    // Without a home there is no centre to search from, and without a wave target no shore for the
    // ships to aim at.
    if (!p.homeValid || p.waveTargetSlot < 0) return 0;
    Shore shore{AI_DefMoveClass(world, ship), ship->maxslope, 0, 0};
    if (!AI_FindLandingSpot(world, seat, shipDef, &shore.wx, &shore.wz)) return 0;
    int32_t count = 0;
    Units_GetTable(&count);
    static AISiteSearch search;
    AI_BeginSiteSearch(&search, units, count, builder, yardDef);
    // Replaces the list taken from the builder's owner with that of the seat asked for.
    // AI_CollectObstacles is not called, so no spacing applies to yards.
    AI_CollectPlannedBuilds(units, count, seat, &search.planned);
    const int32_t centres[2][2] = {{p.homeX, p.homeZ}, {units[builder].x, units[builder].z}};
    // Four passes in order: home strict, home loose, then the same around the builder. A loose
    // site near home thus beats a strict one near the builder.
    for (const auto &c : centres)
        for (const bool strict : {true, false}) {
            int tries = 0;
            for (int64_t s = 64; s <= 2048 && tries < AI_SITE_PATH_TRIES; s += 64)
                for (int64_t k = -s; k <= s && tries < AI_SITE_PATH_TRIES; k += 64) {
                    const int64_t points[4][2] = {
                        {c[0] + k, c[1] - s}, {c[0] + k, c[1] + s}, {c[0] - s, c[1] + k}, {c[0] + s, c[1] + k}};
                    for (const auto &pt : points) {
                        if (tries >= AI_SITE_PATH_TRIES) break;
                        // Snaps down to a multiple of 16, below zero too: -5 becomes -16.
                        const int32_t x = Clamp32(pt[0]) & ~15, z = Clamp32(pt[1]) & ~15;
                        if (!ShoreCandidate(search, shore, yard, strict, x, z)) continue;
                        // Only points that reach the path search count, and each pass starts again
                        // from zero.
                        tries++;
                        if (!AI_BuilderCanReach(units, builder, yardDef, x, z)) continue;
                        if (outX) *outX = x;
                        if (outZ) *outZ = z;
                        return 1;
                    }
                }
        }
    return 0;
}
