// The strategic assessment: once per think a seat measures its economy,
// builders, army, the enemy it sees, danger and soft spots, free sacred
// sites and rubble, and whether its wave target lies beyond water; and
// prices what its builders could do next. Also the classing and pricing of
// definitions the production code shares.
#include <algorithm>
#include <cstring>

#include "ai/ai.h"
#include "ai/unit_terms.h"
#include "units/placement.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/mana.h"
#include "world/world.h"

using namespace aiterms;

// Gathers what a seat's planner needs: inputs that describe its situation and a price for each
// action open to it. AI_Assess walks the seat's own units first, keeping the best build choices in
// a Walk, then reads visible enemies and the influence grid, counts free sites, and finally turns
// the kept choices into costs. The influence data and home position are only read here, so they
// must be current beforehand. Prices use -1 for not available and lower is better, while scores
// are better when higher. The rubble list and the cut-off flag stay in globals after the call, and
// the army code reads the flag.
AIRubbleList g_AIRubble;

// An armed building that can also build is not a tower; it is classed by what it makes.
static int IsTower(const UnitDef *d) { return d && !IsMobile(d) && d->weaponCount > 0 && !IsBuilder(d); }

// ---------------------------------------------------------------------------
// Classing and pricing

int AI_IsMobileFighterMaker(int def)
{
    const UnitDef *d = Units_GetDef(def);
    if (!d || AI_IsEconomyDef(d) || d->commander || !IsBuilder(d) || !IsMobile(d)) return 0;
    int32_t list[AI_BUILDABLES_READ];
    const int n = AI_BuildablesAllowed(def, list, AI_BUILDABLES_READ);
    for (int i = 0; i < n; i++) {
        const UnitDef *b = Units_GetDef(list[i]);
        // A fighter that is itself a builder does not count, so a worker able to make nothing but
        // armed workers is not taken for a fighter maker.
        if (AI_IsFighterDef(b) && !IsBuilder(b)) return 1;
    }
    return 0;
}

// Covers mobile units that are ordinary army or labour; commanders and monarchs are left out even
// when they can fight or build.
int AI_IsFighterOrWorkerDef(const UnitDef *def)
{
    if (!def || !IsMobile(def) || def->commander || AI_IsMonarchDef(def)) return 0;
    return AI_IsFighterDef(def) || IsBuilder(def);
}

// One footprint cell with the 0x80 bit is enough. The yardmap must hold footprintx times
// footprintz entries; a footprint of zero or less has no cells and gives 0.
int AI_IsSiteBoundDef(const UnitDef *def)
{
    if (!def || !def->yardmap) return 0;
    const int64_t cells = int64_t(std::max(def->footprintx, 0)) * std::max(def->footprintz, 0);
    for (int64_t i = 0; i < cells; i++)
        if (def->yardmap[i] & 0x80) return 1;
    return 0;
}

int AI_IsStalled(const GameWorld *world, int seat)
{
    if (!world || seat < 1 || seat > 8) return 0;
    const int64_t income = Mana_GetIncomeLastSecond(world->manaPools, seat);
    const int64_t spent = Mana_GetSpentLastSecond(world->manaPools, seat);
    // At equal income and spending only an empty pool counts as stalled. Income 10 against
    // spending 10 with no mana is stalled; income 11 is not.
    return income - spent < 0 || (income == spent && Mana_Get(world->manaPools, seat) <= 0);
}

// Scales the profile weight by a need in percent: weight 50 at need 120 gives 60. Definitions past
// the profile table get weight 50, and a weight below 1 truncates to 0 and scores nothing.
int AI_ProductionScore(const Unit *units, int count, int seat, int def)
{
    const int64_t w = def >= AI_PROFILE_DEFS ? 50 : int64_t(AI_GetDefWeight(def));
    if (w <= 0) return 0;
    return int(w * AI_NeedFactor(units, count, seat, def) / 100);
}

// Gives the build cost adjusted by preference, or -1 when the definition is unknown, unwanted, at
// its limit or not needed. Cost 300 at weight 50 gives 600 and at weight 200 gives 150, so
// favoured units look cheaper.
int AI_DefPrice(const Unit *units, int count, int seat, int def)
{
    const UnitDef *d = Units_GetDef(def);
    if (def < 0 || def >= AI_PROFILE_DEFS || !d) return -1;
    const float weight = AI_GetDefWeight(def);
    // Written as a negated comparison so that a NaN weight is refused as well.
    if (!(weight > 0)) return -1;
    if (!AI_UnderLimit(units, count, seat, def)) return -1;
    // Economy units skip the need score, so a score of zero cannot rule them out here.
    if (!AI_IsEconomyDef(d) && AI_ProductionScore(units, count, seat, def) <= 0) return -1;
    // The weight is at least 1 after truncation, which keeps a weight such as 0.5 from dividing by
    // zero.
    const int64_t price = std::max<int64_t>(1, d->buildcost) * 100 / std::max(1, int(weight));
    return int(std::min<int64_t>(price, INT32_MAX));
}

// Only ever raises bestWorkerScore, so calls for several makers build up one maximum; the inputs
// must be cleared before the first call.
void AI_BestWorkerScore(const Unit *units, int count, int seat, const int32_t *list, int n, AIGoalInputs *in)
{
    if (!list || !in) return;
    for (int i = 0; i < n; i++) {
        const UnitDef *d = Units_GetDef(list[i]);
        if (!IsBuilder(d) || !AI_IsFighterOrWorkerDef(d) || !AI_UnderLimit(units, count, seat, list[i])) continue;
        in->bestWorkerScore = std::max(in->bestWorkerScore, AI_ProductionScore(units, count, seat, list[i]));
    }
}

// ---------------------------------------------------------------------------
// Sacred sites and rubble

// Economy units standing closer than 128 to the point.
static int EconomyUnitNear(const Unit *units, int count, int32_t x, int32_t z)
{
    // One shared buffer keeps a table-sized array off the stack, but it means two searches must
    // not overlap.
    static int32_t found[UNIT_MAX];
    int n = Units_GridQueryRect(x - 128, z - 128, x + 128, z + 128, found, UNIT_MAX);
    // A negative result means the grid cannot answer, and every slot is scanned instead.
    const bool scan = n < 0;
    if (scan) n = std::min(count, UNIT_MAX);
    for (int i = 0; i < n; i++) {
        const int s = scan ? i : found[i];
        if (s < 0 || s >= count) continue;
        const Unit &u = units[s];
        // The grid query covers a square, so the round distance is tested again here; 16384 is 128
        // squared.
        if (u.state == UNIT_ALIVE && AI_IsEconomyDef(DefOf(u)) && SqDist(u.x, u.z, x, z) < 16384) return 1;
    }
    return 0;
}

// Decides whether this definition could go on the sacred site now and gives the centre of its
// footprint. The outputs are written only on a return of 1. The claims tested are standing economy
// units, planned builds, recently used sites and ferries under way, and placement is asked last.
int AI_FindSiteAtFeature(GameWorld *world, const Unit *units, int count, int seat, const AIPlannedBuilds *planned,
                         int feature, int def, int32_t *outX, int32_t *outZ)
{
    if (!world || !units || seat < 1 || seat > 8 || feature < 0 || feature >= world->featureCount) return 0;
    const FeatureInstance &f = world->features[feature];
    const FeatureDef *fd = Features_GetDef(f.definition);
    const UnitDef *d = Units_GetDef(def);
    if (!fd || !(fd->sacredSite > 0) || !d) return 0;
    const int fx = d->footprintx > 0 ? d->footprintx : 2, fz = d->footprintz > 0 ? d->footprintz : 2;
    // The footprint's corner lies on the feature's cell and a cell is 16 wide. Cell 10 with a
    // footprint of 3 gives 160 + 24 = 184.
    const int32_t x = f.cellX * 16 + fx * 8, z = f.cellZ * 16 + fz * 8;
    if (EconomyUnitNear(units, std::min(count, UNIT_MAX), x, z)) return 0;
    for (int i = 0; planned && i < planned->count; i++)
        if (AI_IsEconomyDef(Units_GetDef(planned->items[i].def)) &&
            SqDist(planned->items[i].x, planned->items[i].z, x, z) <= 16384)
            return 0;
    // The recent sites hold the spot for their time; the tick is the current one.
    const AIPlayer &p = g_AIPlayers[seat];
    for (int i = 0; i < AI_SITE_RING; i++)
        if (g_AILastTick < p.siteUntil[i] && SqDist(p.siteX[i], p.siteZ[i], x, z) <= 16384) return 0;
    // A ferry in use with a rider reserves its site, so a second builder is not sent while the
    // first is still crossing.
    for (const AIFerry &r : g_AIFerries[seat])
        if (r.state != FERRY_FREE && r.riderHandle != 0 && SqDist(r.siteX, r.siteZ, x, z) <= 16384) return 0;
    const int32_t enemy = AI_InfluenceAt(seat, INF_ENEMY_STRENGTH, x, z);
    // Equal strengths pass, so a site with no forces of either side is allowed.
    if (enemy > AI_InfluenceAt(seat, INF_OWN_STRENGTH, x, z)) return 0;
    // A seat bound to its home is stricter: the site must lie within the bound radius and show no
    // enemy strength at all.
    if (g_AIHomeBoundPlayer == seat && (!AI_IsNearHome(seat, x, z, g_AIHomeBoundRadius) || enemy != 0)) return 0;
    if (!Units_CanPlaceDef(def, x, z)) return 0;
    if (outX) *outX = x;
    if (outZ) *outZ = z;
    return 1;
}

// Lists rubble that stands near one of the seat's routed units and that nobody is dealing with
// yet. The count is cleared before the early returns, so without the battlefield rules the list is
// empty and not left over from another seat.
void AI_FindRubble(GameWorld *world, const Unit *units, int count, int seat)
{
    g_AIRubble.count = 0;
    if (!world || !units || !world->lineup.battlefieldRules) return;
    count = std::clamp(count, 0, UNIT_MAX);
    for (int i = 0; i < world->featureCount && g_AIRubble.count < AI_RUBBLE_MAX; i++) {
        const FeatureInstance &f = world->features[i];
        int cx = 0, cz = 0;
        if (!f.rubble || Features_GetCentre(world, i, &cx, &cz) != 0) continue;
        bool taken = false, blocks = false;
        // Stops early only when the rubble is taken. A blocked unit does not end the search,
        // because a later slot may hold the one already sent to this rubble.
        for (int s = 0; s < count && !taken; s++) {
            const Unit &u = units[s];
            if (u.state != UNIT_ALIVE || u.owner != seat) continue;
            // A negative target slot marks the order as aimed at a feature, and the two feature
            // fields then hold its cell.
            if (u.missionKind == 7 && u.targetSlot < 0 && u.featureTarget == f.cellX && u.featureTarget2 == f.cellZ)
                taken = true;
            else if (u.missionKind != 0 && (u.route.flags != 0 || u.route.waypointCount > 0) &&
                     SqDist(u.x, u.z, cx, cz) <= 16384)
                blocks = true;
        }
        if (!taken && blocks) g_AIRubble.features[g_AIRubble.count++] = i;
    }
}

// ---------------------------------------------------------------------------
// The assessment

// A unit free to take new work: finished, nothing under way, no mission, or
// a mobile one that only moves or fights on its own.
static int IdleForWork(const Unit &u, const UnitDef *d)
{
    if (u.underConstruction || u.buildTargetSlot >= 0) return 0;
    if (u.missionKind == 0) return 1;
    // Buildings need to have no mission at all. A mobile unit on mission 2 is free only with an
    // attackOrigin of 0; other attacks are not interrupted.
    return IsMobile(d) && (u.missionKind == 1 || (u.missionKind == 2 && u.attackOrigin == 0));
}

namespace {

// Keeps the cheapest offer so far; -1 in both fields means nothing has been chosen.
struct Choice {
    int def = -1;
    int price = -1;
    // A non-negative price that beats the kept one (the first of equals stays).
    void Offer(int d, int p)
    {
        if (p >= 0 && (def < 0 || price < 0 || p < price)) {
            def = d;
            price = p;
        }
    }
};

// Running bests of the pass over the seat's own units. The economy and training choices go by
// lowest price, the factory and maker by highest production score, and the tower is the first one
// with a valid price.
struct Walk {
    const Unit *units;
    int count, seat;
    Choice economy, training, tower;
    int factory = -1, factoryScore = 0, maker = -1, makerScore = 0;
    int anywhere = 0;
    int32_t siteDefs[AI_SITE_DEFS] = {};
    int siteDefCount = 0;
};

// Returns -1 when no fighter has a valid price. The any flag is set before pricing, so a maker
// whose fighters are all at their limit is still recognised as a maker.
int CheapestFighter(Walk &w, const int32_t *list, int n, bool noBuilders, bool *any)
{
    Choice c;
    for (int i = 0; i < n; i++) {
        const UnitDef *b = Units_GetDef(list[i]);
        if (!AI_IsFighterDef(b) || (noBuilders && IsBuilder(b))) continue;
        if (any) *any = true;
        c.Offer(list[i], AI_DefPrice(w.units, w.count, w.seat, list[i]));
    }
    return c.def;
}

// Merges one idle maker's cheapest fighter into the seat's choice; on equal prices the earlier
// maker's fighter stays.
void OfferTraining(Walk &w, int def)
{
    if (def < 0) return;
    const int price = AI_DefPrice(w.units, w.count, w.seat, def);
    if (price < 0) return;
    if (w.training.def < 0 || price < w.training.price) w.training = {def, price};
}

}  // namespace

// Clears both outputs before the seat test, so a bad seat leaves them zeroed. A null world or unit
// table is tolerated by skipping the parts that need it.
void AI_Assess(GameWorld *world, const Unit *units, int count, int seat, int32_t tick, AIGoalInputs *in,
               AIPlanCosts *costs)
{
    if (!in || !costs) return;
    *in = {};
    *costs = {};
    if (seat < 1 || seat > 8) return;
    count = std::clamp(count, 0, UNIT_MAX);
    AIPlayer &p = g_AIPlayers[seat];
    if (world) {
        const int storage = Mana_GetStorage(world->manaPools, seat);
        // Fill in percent: 150 mana in a storage of 600 gives 25. With no storage it stays 0 and
        // the division is avoided.
        if (storage >= 1) in->manaFill = int32_t(int64_t(Mana_Get(world->manaPools, seat)) * 100 / storage);
        const float eff = Mana_GetEfficiency(world->manaPools, seat);
        in->efficiency = eff >= 1.0f ? 100 : eff <= 0.0f ? 0 : int32_t(eff * 100);
        in->stalled = AI_IsStalled(world, seat);
    }

    Walk w{units, count, seat, {}, {}, {}};
    AIPlannedBuilds planned{};
    int32_t list[AI_BUILDABLES_READ];
    for (int s = 0; units && s < count; s++) {
        const Unit &u = units[s];
        const UnitDef *d = DefOf(u);
        if (u.state != UNIT_ALIVE || u.owner != seat || !d) continue;
        const int finished = !u.underConstruction;
        // A build ordered but not yet begun counts as pending, or the planner would order the same
        // thing again before the worker arrives.
        const int q = AI_PendingBuildDef(&u);
        const UnitDef *qd = q >= 0 ? Units_GetDef(q) : nullptr;
        if (qd) {
            // These spots are handed to the site search below, so a site a worker is already
            // heading for is not counted as free.
            if (planned.count < AI_PLANNED_MAX) planned.items[planned.count++] = {q, u.goalX, u.goalZ};
            if (AI_IsEconomyDef(qd)) {
                in->economyPending++;
            } else if (IsBuilder(qd)) {
                if (IsMobile(qd) && !qd->commander && !AI_IsMonarchDef(qd)) in->workersPending++;
                // Separate from the worker test above, so a mobile fighter maker counts as a
                // pending worker and as a pending maker.
                if (AI_CanMakeFighters(q) || AI_IsMobileFighterMaker(q)) in->fighterMakersPending++;
            }
        }
        if (AI_IsEconomyDef(d)) {
            (finished ? in->economyUnits : in->economyPending)++;
            continue;
        }
        if (!IsBuilder(d)) {
            if (!finished || !AI_IsFighterDef(d)) continue;
            const int32_t v = AI_WeaponValue(d);
            in->armyStrength += v;
            // Strength within 1536 of home is counted twice on purpose of use: once in the whole
            // army and once as the guard.
            if (p.homeValid && SqDist(u.x, u.z, p.homeX, p.homeZ) <= 1536 * 1536) in->homeGuard += v;
            continue;
        }
        const int n = AI_BuildablesAllowed(u.defIndex, list, AI_BUILDABLES_READ);
        if (!IsMobile(d)) {
            bool any = false;
            const int cheapest = CheapestFighter(w, list, n, false, &any);
            // A building that makes no fighters adds nothing to the assessment.
            if (!any) continue;
            if (!finished) {
                in->fighterMakersPending++;
                continue;
            }
            in->fighterMakers++;
            AI_BestWorkerScore(units, count, seat, list, n, in);
            if (u.missionKind == 0 && u.buildTargetSlot < 0) {
                in->idleFighterMakers++;
                // Only an idle building offers training, since a busy one could not start it now.
                OfferTraining(w, cheapest);
            }
            continue;
        }
        int siteBound = -1;
        for (int i = 0; i < n; i++) {
            const int b = list[i];
            const UnitDef *bd = Units_GetDef(b);
            if (!bd) continue;
            if (AI_IsEconomyDef(bd)) {
                if (!AI_IsSiteBoundDef(bd)) w.anywhere = 1;
                else if (siteBound < 0) siteBound = b;
                // Site-bound and freely placed economy buildings compete on price alone; which
                // kind is available matters later for the target count.
                w.economy.Offer(b, AI_DefPrice(units, count, seat, b));
            } else if (!IsTower(bd)) {
                if (AI_CanMakeFighters(b)) {
                    const int score = AI_ProductionScore(units, count, seat, b);
                    // The best score starts at 0, so a factory nobody needs is never chosen.
                    if (AI_UnderLimit(units, count, seat, b) && score > w.factoryScore) {
                        w.factory = b;
                        w.factoryScore = score;
                    }
                } else if (AI_IsMobileFighterMaker(b)) {
                    const int score = AI_ProductionScore(units, count, seat, b);
                    if (AI_UnderLimit(units, count, seat, b) && score > w.makerScore) {
                        w.maker = b;
                        w.makerScore = score;
                    }
                }
            } else if (w.tower.def < 0) {
                // The first tower with a valid price is kept and later ones are not compared, even
                // if they are cheaper.
                const int price = AI_DefPrice(units, count, seat, b);
                if (price >= 0) w.tower = {b, price};
            }
        }
        // Commanders and monarchs build too, but they are not counted as workers, so they do not
        // hide a shortage of them.
        if (!d->commander && !AI_IsMonarchDef(d)) (finished ? in->workers : in->workersPending)++;
        // Each site-bound definition is kept once, which spares the site search below repeated
        // tests for identical workers.
        if (siteBound >= 0 && w.siteDefCount < AI_SITE_DEFS &&
            std::find(w.siteDefs, w.siteDefs + w.siteDefCount, siteBound) == w.siteDefs + w.siteDefCount)
            w.siteDefs[w.siteDefCount++] = siteBound;
        const int idle = finished && IdleForWork(u, d);
        // A commander is free for work only once its hold time has passed.
        if (idle && (!d->commander || tick >= p.monarchHoldUntil)) in->freeWorkers++;
        if (AI_IsMobileFighterMaker(u.defIndex)) {
            if (!finished) {
                in->fighterMakersPending++;
            } else {
                in->fighterMakers++;
                AI_BestWorkerScore(units, count, seat, list, n, in);
                if (idle) {
                    in->idleFighterMakers++;
                    // Builders are excluded to match the rule that makes a mobile unit a fighter
                    // maker.
                    OfferTraining(w, CheapestFighter(w, list, n, true, nullptr));
                }
            }
        }
    }

    const int lineOfSight = world && world->lineup.lineOfSight;
    for (int s = 0; units && s < count; s++) {
        const Unit &u = units[s];
        if (u.state != UNIT_ALIVE || u.underConstruction || u.owner < 1 || u.owner > 8) continue;
        if (!AI_IsSeatInPlay(world, u.owner) || !AI_IsHostile(seat, u.owner)) continue;
        if (u.cloaked && u.owner != seat) continue;
        // Hidden enemies are left out, so the planner weighs only what the seat is allowed to see.
        if (lineOfSight && !Fog_IsVisible(world, seat, u.x, u.z)) continue;
        in->enemyStrength += AI_WeaponValue(DefOf(u));
    }
    if (p.homeValid) in->enemyAtHome = AI_InfluenceAt(seat, INF_ENEMY_STRENGTH, p.homeX, p.homeZ);
    int gw = 0, gh = 0;
    AI_InfluenceSize(&gw, &gh);
    for (int z = 0; z < gh; z++)
        for (int x = 0; x < gw; x++) {
            const int32_t px = x << AI_INF_SHIFT, pz = z << AI_INF_SHIFT;
            // Danger is taken over the whole grid, but soft spots only in cells that hold enemy
            // assets.
            in->peakDanger = std::max(in->peakDanger, AI_DangerAt(seat, px, pz));
            if (AI_InfluenceAtCell(seat, INF_ENEMY_ASSETS, x, z) > 0)
                in->peakSoftSpot = std::max(in->peakSoftSpot, AI_SoftSpotAt(seat, px, pz));
        }

    for (int i = 0; world && w.siteDefCount > 0 && i < world->featureCount; i++)
        for (int k = 0; k < w.siteDefCount; k++) {
            int32_t x = 0, z = 0;
            if (!AI_FindSiteAtFeature(world, units, count, seat, &planned, i, w.siteDefs[k], &x, &z)) continue;
            in->freeSites++;
            if (p.homeValid && SqDist(x, z, p.homeX, p.homeZ) <= 2048 * 2048) in->freeSitesNearHome++;
            // One fitting definition is enough; going on would count the same site again for each
            // further one.
            break;
        }
    if (w.economy.def >= 0) {
        const int32_t nSites = in->freeSites;
        // If something can be built anywhere, half the free sites plus one is the aim; otherwise
        // it is everything standing and pending plus every free site. With 3 standing, 1 pending
        // and 4 free sites that is 3 against 8.
        int64_t target = w.anywhere ? nSites / 2 + 1 : int64_t(in->economyUnits) + in->economyPending + nSites;
        // The index is within the profile table because a chosen definition has a valid price,
        // which larger indexes cannot get. A negative limit sets no cap.
        const int32_t limit = g_AIProfile.limit[w.economy.def];
        if (limit >= 0 && limit < target) target = limit;
        in->economyTarget = int32_t(std::min<int64_t>(target, INT32_MAX));
    }
    in->hasWaveTarget = p.waveTargetSlot >= 0;
    AI_FindRubble(world, units, count, seat);
    in->rubbleCount = g_AIRubble.count;

    auto enable = [&](int action, int cost) {
        costs->enabled[action] = 1;
        costs->costs[action] = cost;
    };
    if (in->rubbleCount > 0) enable(GACT_SWEEP_RUBBLE, 1);
    // Holding and sending a wave cost nothing and are open in every assessment that gets this far.
    enable(GACT_HOLD, 0);
    enable(GACT_WAVE, 0);
    if (w.economy.def >= 0) enable(GACT_BUILD_LODESTONE, w.economy.price);
    // A factory is preferred; a mobile maker stands in only when no factory qualifies.
    const int building = w.factory >= 0 ? w.factory : w.maker;
    const int buildingPrice = building >= 0 ? AI_DefPrice(units, count, seat, building) : -1;
    if (buildingPrice >= 0) enable(GACT_BUILD_FACTORY, buildingPrice);
    if (w.tower.def >= 0) enable(GACT_BUILD_TOWER, w.tower.price);
    if (w.training.def >= 0) enable(GACT_TRAIN, w.training.price);
    // With no idle maker to offer training, the cheapest fighter of the proposed building is
    // priced instead, so the planner can see what that building would lead to.
    if (!costs->enabled[GACT_TRAIN] && building >= 0) {
        const int n = AI_BuildablesAllowed(building, list, AI_BUILDABLES_READ);
        const int cheapest = CheapestFighter(w, list, n, false, nullptr);
        if (cheapest >= 0) w.training = {cheapest, AI_DefPrice(units, count, seat, cheapest)};
        if (w.training.def >= 0) enable(GACT_TRAIN, w.training.price);
    }
    costs->trainYield = w.training.def >= 0 ? AI_WeaponValue(Units_GetDef(w.training.def)) : 0;
    // Keeps an enabled action from showing a yield below 1, which would make it look pointless.
    if (costs->enabled[GACT_TRAIN] && costs->trainYield < 1) costs->trainYield = 1;
    costs->towerYield = w.tower.def >= 0 ? AI_WeaponValue(Units_GetDef(w.tower.def)) : 0;
    if (costs->enabled[GACT_BUILD_TOWER] && costs->towerYield < 1) costs->towerYield = 1;

    in->cutOff = p.waveTargetSlot >= 0 && p.homeValid &&
                 AI_IsCutOff(world, units, count, seat, p.waveTargetX, p.waveTargetZ);
    // Cleared on every assessment, so an answer from an earlier think does not outlive the island
    // that caused it.
    g_AICrossingReady[seat] = 0;
    g_AICutOff[seat] = in->cutOff;
    // Runs last because it receives the inputs and costs completed above.
    if (in->cutOff) AI_AssessIsland(world, units, count, seat, tick, in, costs);
}
