// Army facts and unit tactics: what a seat knows of its fighters and its
// wave target before it plans the army, the local odds of a group in the
// field, the raid target beside the main objective, the wave size, the
// mode one fighter takes from the army plan, holding back a fighter that
// runs ahead of its group, and stepping out of burning ground.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ai/ai.h"
#include "ai/fight_terms.h"
#include "units/orders.h"
#include "units/unit_defs.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/world.h"

using namespace aiterms;
using namespace aifight;

// Turns unit table, fog and influence data into facts about one seat's army, then decides what
// single fighters do. AI_MeasureArmy clears the facts and picks before filling them, so
// AI_GroupCellStrength has to add its local odds after it. AI_UnitModeFromPlan reads a finished
// plan and gives no orders, while AI_HoldBackLeader and AI_StepOutOfFire order their unit
// themselves and return 1 when it is dealt with. Both rest on cached data: group distances are
// keyed by think serial and target, and the sorted fires by a counter that each new listing must
// bump.
int32_t g_AIHoldBacks = 0;
// Counts evasive moves ordered; a unit whose present move already ends on clear ground is not
// counted.
int32_t g_AIEvades = 0;

// A third of the fighters plus one, between 1 and 8: 0 to 2 fighters give 1, 10 give 4, and 21 or
// more give 8. A negative count is treated as 0.
int AI_WaveSize(int fighters) { return std::min(8, std::max(0, fighters) / 3 + 1); }

// A moving unit is ahead when it is more than 256 nearer the target than the group's mean, a
// standing one when more than 128 nearer. With a mean of 1000 a mover is caught below 744, but
// once stopped it stays held until the mean falls and its distance is no longer under it by 128,
// so it does not stop and start around one threshold. The size test comes first and also keeps n
// from being 0 in the division.
int AI_IsAheadOfGroup(int64_t d, int64_t sum, int64_t n, int moving)
{
    return n > 2 && d < sum / n + (moving ? 0 : 128) - 256;
}

static int IsArmyFighter(const GameWorld *world, const Unit &u, int slot, int seat)
{
    // Shells under construction are no fighters yet and would inflate the wave size.
    if (u.state != UNIT_ALIVE || u.owner != seat || u.underConstruction) return 0;
    if (!IsFighter(DefOf(u))) return 0;
    // A unit that follows mission orders is left out, so it does not count for waves, picks or
    // local odds.
    return !AI_RunsMissionOrders(world, slot);
}

// The movement class needs water (a ship).
static int NeedsWater(GameWorld *world, const UnitDef *d)
{
    // A definition without a movement class counts as not needing water.
    const MoveClass *mc = AI_DefMoveClass(world, d);
    return mc && mc->MinWaterDepth > 0;
}

// Makes one pass over the units for all of the facts and picks. The group argument is zero-based
// while g_AIUnitGroup stores the index plus one; a negative group skips the gathering part but
// still counts fighters. Besides its outputs it updates the seat's remembered target strength.
void AI_MeasureArmy(GameWorld *world, const Unit *units, int count, int seat, int32_t tick, int group,
                    AIArmyFacts *facts, AIArmyPicks *picks)
{
    *facts = {};
    *picks = {-1, {-1, -1}, 0, 0, 0};
    if (!units || seat < 1 || seat > 8) return;
    count = std::clamp(count, 0, UNIT_MAX);
    AIPlayer &p = g_AIPlayers[seat];
    const int lineOfSight = world && world->lineup.lineOfSight;
    const int ts = p.waveTargetSlot;
    if (ts >= 0 && ts < count) {
        const Unit &t = units[ts];
        facts->hasTarget = 1;
        // Fog matters only when the line-of-sight rule is on; a cloaked target is unseen either
        // way unless the seat owns it.
        facts->targetSeen = (!t.cloaked || t.owner == seat) && (!lineOfSight || Fog_IsVisible(world, seat, t.x, t.z));
    }
    // Beats are counted from the seat's own think slot and hold only on the exact tick, so the
    // caller has to arrive on that tick. Each 5400 beat is also an 1800 beat.
    const int64_t phase = int64_t(tick) - AI_GetThinkSlot(world, seat);
    facts->beat30 = phase % 1800 == 0;
    facts->beat90 = phase % 5400 == 0;
    if (facts->hasTarget) {
        const Unit &t = units[ts];
        const int32_t e = AI_InfluenceAt(seat, INF_ENEMY_STRENGTH, p.waveTargetX, p.waveTargetZ);
        // A zero while the target is out of sight means nothing is known there, not that it is
        // undefended, so only a sighting or a positive reading replaces the memory.
        if (facts->targetSeen || e > 0) {
            p.targetStrength = e;
            p.targetStrengthHandle = int32_t(t.handle);
            p.targetStrengthTick = tick;
        }
        // The handle ties the memory to this unit, so another unit that takes over the slot does
        // not inherit it. A reading from tick 1000 serves through tick 4600.
        if (p.targetStrengthHandle == int32_t(t.handle) && p.targetStrengthTick >= 0 &&
            int64_t(tick) - p.targetStrengthTick < 3601)
            facts->targetStrength = p.targetStrength;
    }
    int32_t nearest = INT32_MAX;
    int32_t fastSpeed[2] = {0, 0};
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (!IsArmyFighter(world, u, s, seat)) continue;
        const UnitDef *d = DefOf(u);
        facts->fighters++;
        // Any fighter of the seat moving to a goal more than 800 from home (640000 is 800 squared)
        // marks the army as out, whatever its group. Ships do not count while the seat is cut off,
        // and without a valid home every other move counts.
        if (u.missionKind == MISSION_MOVE && !(g_AICutOff[seat] && NeedsWater(world, d)) &&
            (!p.homeValid || SqDist(u.goalX, u.goalZ, p.homeX, p.homeZ) > 640000))
            facts->fighterOut = 1;
        // The slot bound must be tested before g_AIUnitGroup is read, since the unit table may be
        // longer than that array.
        if (group < 0 || s >= AI_UNIT_SLOTS || g_AIUnitGroup[s] != group + 1) continue;
        // Gathered means idle at home; members on any mission are not ready and cannot be picked
        // either.
        if (u.missionKind != MISSION_NONE || !AtHome(p, u.x, u.z)) continue;
        facts->gathered++;
        facts->gatheredStrength += AI_WeaponValue(d);
        const int32_t dist = AI_ApproxDistance(int64_t(u.x) - p.waveTargetX, int64_t(u.z) - p.waveTargetZ);
        if (dist < nearest) {
            nearest = dist;
            picks->nearest = s;
        }
        // Scaled by 256 so that fractional speeds still differ as integers.
        const int32_t speed = int32_t(d->maxvelocity * 256);
        // Keeps the two fastest in falling order. Speeds 300, 500, 400 give first 300, then 500
        // and 300 after a shift, then 500 and 400, where the 300 drops out.
        if (picks->fastCount < 2 || speed > fastSpeed[1]) {
            // A newcomer goes behind entries of equal speed.
            int at = picks->fastCount < 2 ? picks->fastCount : 1;
            while (at > 0 && speed > fastSpeed[at - 1]) {
                if (at < 2) {
                    fastSpeed[at] = fastSpeed[at - 1];
                    picks->fastest[at] = picks->fastest[at - 1];
                }
                at--;
            }
            fastSpeed[at] = speed;
            picks->fastest[at] = s;
            picks->fastCount = std::min(2, picks->fastCount + 1);
        }
    }
    // Sized from all the seat's fighters, not just the measured group.
    facts->waveSize = AI_WaveSize(facts->fighters);
    // A raid needs a pair of runners, so the scan for a second target is skipped when fewer than
    // two are gathered.
    if (facts->hasTarget && picks->fastCount == 2)
        facts->raidTarget = AI_FindRaidTarget(world, units, count, seat, &p, &picks->raidX, &picks->raidZ);
}

// Compares strengths where the group stands in the field. The values come from the influence cells
// its members occupy, not from a sum over the members, and each cell is added once, so ten units
// in one cell do not multiply it. Without a valid home nothing counts as away and all three
// results stay 0.
void AI_GroupCellStrength(const Unit *units, int count, int seat, int group, AIArmyFacts *facts)
{
    facts->groupAway = facts->groupOwnStrength = facts->groupEnemyStrength = 0;
    if (!units || seat < 1 || seat > 8) return;
    const AIPlayer &p = g_AIPlayers[seat];
    if (!p.homeValid) return;
    count = std::clamp(count, 0, int(AI_UNIT_SLOTS));
    const GameWorld *world = World_Get();
    int cellsX[16], cellsZ[16], cells = 0;
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (!IsArmyFighter(world, u, s, seat) || g_AIUnitGroup[s] != group + 1) continue;
        // 2359296 is 1536 squared; members within that distance of home are not in the field.
        if (SqDist(u.x, u.z, p.homeX, p.homeZ) <= 2359296) continue;
        facts->groupAway++;
        int cx = 0, cz = 0;
        // The unit is already counted as away here, so members off the grid or past the sixteenth
        // cell still raise that number without adding strength.
        if (!AI_InfluenceCellOf(u.x, u.z, &cx, &cz) || cells >= 16) continue;
        bool met = false;
        for (int c = 0; c < cells && !met; c++) met = cellsX[c] == cx && cellsZ[c] == cz;
        if (met) continue;
        cellsX[cells] = cx;
        cellsZ[cells++] = cz;
        facts->groupOwnStrength += AI_InfluenceAtCell(seat, INF_OWN_STRENGTH, cx, cz);
        facts->groupEnemyStrength += AI_InfluenceAtCell(seat, INF_ENEMY_STRENGTH, cx, cz);
    }
}

// Looks for the softest hostile immobile asset the seat can see outside the wave target's
// influence cell. The outputs are written only when something is found, so on a return of 0 they
// keep their old values.
int AI_FindRaidTarget(GameWorld *world, const Unit *units, int count, int seat, const AIPlayer *player, int32_t *outX,
                      int32_t *outZ)
{
    if (!units || !player) return 0;
    count = std::clamp(count, 0, UNIT_MAX);
    int tcx = 0, tcz = 0;
    AI_InfluenceCellOf(player->waveTargetX, player->waveTargetZ, &tcx, &tcz);
    const int lineOfSight = world && world->lineup.lineOfSight;
    const int expendable = world && world->lineup.noMonarchDeath != 0;
    // Acts as a floor: a spot must score at least 4 to be worth a raid. Later equals lose, so the
    // lowest slot wins a tie.
    int32_t best = 3;
    int found = 0;
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (u.state != UNIT_ALIVE || u.owner < 1 || u.owner > 8) continue;
        if (!AI_IsSeatInPlay(world, u.owner) || !AI_IsHostile(seat, u.owner)) continue;
        const UnitDef *d = DefOf(u);
        if (!d || d->isfeature || IsMobile(d) || AI_AssetValue(d, expendable) <= 0) continue;
        if (u.cloaked && u.owner != seat) continue;
        if (lineOfSight && !Fog_IsVisible(world, seat, u.x, u.z)) continue;
        int cx = 0, cz = 0;
        AI_InfluenceCellOf(u.x, u.z, &cx, &cz);
        // Sharing the main target's cell would send the raid into the same fight as the wave.
        if (cx == tcx && cz == tcz) continue;
        const int32_t soft = AI_SoftSpotAt(seat, u.x, u.z);
        if (soft <= best) continue;
        best = soft;
        found = 1;
        if (outX) *outX = u.x;
        if (outZ) *outZ = u.z;
    }
    return found;
}

// Looks at no more than four modes, whatever modeCount says.
static int PlanHas(const AIArmyPlan *plan, int mode)
{
    for (int i = 0; i < std::min(plan->modeCount, 4); i++)
        if (plan->modes[i] == mode) return 1;
    return 0;
}

// The order of tests is the priority: a leading hold stops everyone, a strike takes everyone, and
// a fall-back overrides scouting and raiding. With a plan of raid alone, role 2 raids, while
// another role masses at home or strikes if already out, so units in the field are not recalled
// unless the plan says fall back.
int AI_UnitModeFromPlan(const AIArmyPlan *plan, int role, int atHome)
{
    if (!plan || plan->modeCount <= 0 || plan->modes[0] == MODE_HOLD) return MODE_HOLD;
    if (PlanHas(plan, MODE_STRIKE)) return MODE_STRIKE;
    if (PlanHas(plan, MODE_FALL_BACK)) return atHome ? MODE_MASS : MODE_FALL_BACK;
    if (role == 1 && PlanHas(plan, MODE_SCOUT)) return MODE_SCOUT;
    if (role == 2 && PlanHas(plan, MODE_RAID)) return MODE_RAID;
    return atHome ? MODE_MASS : MODE_STRIKE;
}

// The members' count and summed distance to the group's point, once a think.
namespace {
struct HoldBackEntry {
    int32_t serial, x, z, valid;
    int64_t n, sum;
};
// Starts zeroed, so valid is 0 and the first question about a group fills its entry.
HoldBackEntry g_HoldBack[AI_GROUPS];
}  // namespace

// Returns 1 when the unit must wait for its group. Applies only to wave groups under way, and a
// unit that already stands still gets the 1 without a new order.
int AI_HoldBackLeader(const Unit *units, int count, int slot, int seat, int group)
{
    if (!units || seat < 1 || seat > 8 || group < 0 || group >= AI_GROUPS || slot < 0 || slot >= count) return 0;
    const AIGroup &g = g_AIGroups[seat][group];
    if (g.state != GROUP_UNDER_WAY || g.kind != GROUP_WAVE) return 0;
    const Unit &u = units[slot];
    const int64_t d = AI_IntDistance(u.x, u.z, g.targetX, g.targetZ);
    // Close to the target nobody is held, or the leaders would stand idle beside the fight.
    if (d <= 480) return 0;
    HoldBackEntry &e = g_HoldBack[group];
    // The first question in a think walks the members and later ones reuse the sums, so a think
    // does not rescan the table for each fighter. A target that moves within the think also forces
    // a new walk.
    if (!e.valid || e.serial != g_AIThinkSerial || e.x != g.targetX || e.z != g.targetZ) {
        e = {g_AIThinkSerial, g.targetX, g.targetZ, 1, 0, 0};
        const int n = std::min(count, int(AI_UNIT_SLOTS));
        for (int s = 0; s < n; s++) {
            const Unit &m = units[s];
            if (m.state != UNIT_ALIVE || m.owner != seat || g_AIUnitGroup[s] != group + 1) continue;
            e.n++;
            e.sum += AI_IntDistance(m.x, m.z, g.targetX, g.targetZ);
        }
    }
    const int moving = u.missionKind == MISSION_MOVE;
    if (!AI_IsAheadOfGroup(d, e.sum, e.n, moving)) return 0;
    if (moving) {
        Units_OrderStop(slot);
        g_AIHoldBacks++;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Burning ground

// The fires sorted by x, rebuilt when the list changes; counts from it agree
// with the plain scan of the list (the check switch compares both).
namespace {
// Holds positions into g_AIFires in rising x and leaves the list itself unsorted. The serial
// starts at -1 and the counter at 0, so the first count builds the order.
struct FireIndex {
    int32_t serial = -1;
    int32_t count = -1;
    int32_t order[AI_FIRE_MAX];
};
FireIndex g_FireIndex;
int32_t g_FireIndexFor = 0;  // bumped by every listing
}  // namespace

// Must follow every change to the fire list. A new list of the same length would otherwise go
// unnoticed and be searched in the old order.
void AI_FireListChanged() { g_FireIndexFor++; }

static int CountFiresPlain(int64_t x, int64_t z, int64_t r)
{
    // Every fire reaches 32 beyond the asked radius, so a radius of 8 counts fires up to and
    // including 40 away.
    const int64_t limit = (r + 32) * (r + 32);
    int n = 0;
    for (int i = 0; i < g_AIFires.count; i++)
        if (SqDist(x, z, g_AIFires.x[i], g_AIFires.z[i]) <= limit) n++;
    return n;
}

// Finds the first fire with x at or above x - reach by binary search and walks until x + reach is
// passed, testing true distance on the way. For x 500 and radius 68 only fires between 400 and 600
// are tested.
static int CountFiresIndexed(int64_t x, int64_t z, int64_t r)
{
    FireIndex &ix = g_FireIndex;
    const int n = std::clamp(g_AIFires.count, 0, int(AI_FIRE_MAX));
    if (ix.serial != g_FireIndexFor || ix.count != n) {
        for (int i = 0; i < n; i++) ix.order[i] = i;
        std::stable_sort(ix.order, ix.order + n, [](int a, int b) { return g_AIFires.x[a] < g_AIFires.x[b]; });
        ix.serial = g_FireIndexFor;
        ix.count = n;
    }
    const int64_t reach = r + 32, limit = reach * reach;
    const int32_t *first = std::lower_bound(ix.order, ix.order + n, x - reach,
                                            [](int32_t i, int64_t v) { return g_AIFires.x[i] < v; });
    int count = 0;
    for (const int32_t *it = first; it != ix.order + n && g_AIFires.x[*it] <= x + reach; ++it)
        if (SqDist(x, z, g_AIFires.x[*it], g_AIFires.z[*it]) <= limit) count++;
    return count;
}

int AI_CountFiresNear(int32_t x, int32_t z, int32_t radius)
{
    const int n = CountFiresIndexed(x, z, radius);
    // With the check switch on, a mismatch stops the program at once, because a wrong count would
    // change decisions silently.
    if (AI_CheckIndexes()) {
        const int plain = CountFiresPlain(x, z, radius);
        if (plain != n) {
            fprintf(stderr, "AI: fire index counts %d, the list %d, at (%d,%d) radius %d\n", n, plain, x, z, radius);
            abort();
        }
    }
    return n;
}

// Returns 1 when the unit is leaving the fire, by a new order or by its present move, and 0 when
// it need not move or no clear spot is in reach. Tries 48 points, six distances in eight
// directions, and takes the lowest score.
int AI_StepOutOfFire(GameWorld *world, const Unit *units, int count, int slot, const UnitDef *def, int seat)
{
    if (g_AIFires.count <= 0 || !units || !def || slot < 0 || slot >= count) return 0;
    const Unit &u = units[slot];
    int bottom = 0, top = 0;
    Units_GetModelExtent(u.defIndex, &bottom, &top);
    int32_t h = 8;
    // The half size used for fire tests is the largest model bound from the centre, at least 8.
    for (const int v : {def->modelMinX, def->modelMaxX, def->modelMinZ, def->modelMaxZ}) h = std::max(h, std::abs(v));
    const int32_t footing[AI_FOOTING_VARS] = {AI_CountFiresNear(u.x, u.z, h) > 0, IsMobile(def) && !u.airborne};
    if (AI_PlanFooting(footing) != MODE_EVADE) return 0;
    const AIPlayer &p = g_AIPlayers[seat >= 1 && seat <= 8 ? seat : 0];
    int hasDest = 0;
    int64_t dx = 0, dz = 0;
    if (u.missionKind == MISSION_MOVE) {
        // The present move already ends clear of fire, so it is left alone; a new order each time
        // would keep changing its path.
        if (AI_CountFiresNear(u.goalX, u.goalZ, h + 8) == 0) return 1;
        hasDest = 1, dx = u.goalX, dz = u.goalZ;
    } else if (u.missionKind == MISSION_ATTACK && u.targetSlot >= 0 && u.targetSlot < count &&
               units[u.targetSlot].state == UNIT_ALIVE) {
        hasDest = 1, dx = units[u.targetSlot].x, dz = units[u.targetSlot].z;
    } else if (u.missionKind == MISSION_PATROL) {
        hasDest = 1, dx = u.goalX, dz = u.goalZ;
    } else if (p.homeValid) {
        hasDest = 1, dx = p.homeX, dz = p.homeZ;
    }
    // Estimates length as the longer side plus 106/256 of the shorter: 300 by 400 gives 400 + 124
    // = 524 where the true length is 500.
    auto measure = [](int64_t ax, int64_t az) {
        const int64_t a = std::llabs(ax), b = std::llabs(az);
        return std::max(a, b) + std::min(a, b) * 106 / 256;
    };
    const int64_t c = hasDest ? measure(dx - u.x, dz - u.z) : 0;
    // Straight directions step 48 at a time and diagonals 24 on each axis, so both grow at a
    // broadly similar pace.
    static const int dirs[8][2] = {{2, 0}, {-2, 0}, {0, 2}, {0, -2}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    const int64_t mapW = world ? world->mapWidth : 0, mapH = world ? world->mapHeight : 0;
    int64_t bestScore = INT64_MAX, bx = 0, bz = 0;
    for (int m = 1; m <= 6; m++)
        for (const auto &dir : dirs) {
            const int64_t x = int64_t(u.x) + m * 24 * dir[0], z = int64_t(u.z) + m * 24 * dir[1];
            // Keeps 16 clear of the map edge. Without a world the size is 0 and every point is
            // refused, which ends in a return of 0.
            if (x <= 15 || z <= 15 || x > mapW - 16 || z > mapH - 16) continue;
            // Asks for 8 more room than the test that started the move, so the unit does not
            // arrive on ground that sends it off again.
            if (AI_CountFiresNear(int32_t(x), int32_t(z), h + 8) > 0) continue;
            int64_t score = m;
            // Samples the way at one, two and three quarters. A fire near several samples is
            // charged each time, which steers the unit away from crossing the blaze.
            for (int q = 1; q <= 3; q++)
                score += 4 * AI_CountFiresNear(int32_t(u.x + (x - u.x) * q / 4), int32_t(u.z + (z - u.z) * q / 4), h);
            if (hasDest) {
                const int64_t k = measure(dx - x, dz - z);
                // Only lost ground is charged. A point at step 2 with one fire met on the way and
                // 48 farther from the destination scores 2 + 4 + 2 = 8.
                if (k > c) score += (k - c) / 24;
            }
            if (score < bestScore) {
                bestScore = score;
                bx = x;
                bz = z;
            }
        }
    if (bestScore == INT64_MAX) return 0;
    // A build still pending is part of the cached counts, so the cache is marked stale before the
    // unit is sent off.
    if (AI_PendingBuildDef(&u) >= 0) g_AICountCache.builtFor = -1;
    Units_AiOrderMove(slot, int(bx), int(bz));
    g_AIEvades++;
    return 1;
}
