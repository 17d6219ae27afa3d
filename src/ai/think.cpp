// The think: one decision pass of one computer seat. It refreshes what the
// seat remembers of its enemies, measures its situation, picks the army's
// goal, runs ferries, waves and the fleet, then walks its own units in slot
// order giving each at most one order. Orders go straight to the unit
// actions: every machine computes the same think, so none is sent or kept.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ai/ai.h"
#include "ai/unit_terms.h"
#include "core/perf_timers.h"
#include "units/hostility.h"
#include "units/orders.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/world.h"

using namespace aiterms;

// Takes one seat from remembered threats to unit orders. AI_Think opens the per-think caches,
// updates the attacker, wave target and fires, and has AI_Assess fill the inputs and costs that
// the goal planner reads. Army goal, ferries, wave and fleet are settled before the unit loop,
// because units act on those results. Builders go through PlanBuilder, and Account books each step
// taken in the shared ThinkState, so earlier slots get first pick. The home-bound and narrow-chase
// globals are set just around the calls that need them and then put back.
AIFireList g_AIFires;
// Rebuilt by ListFires in each think; entries from an earlier think are not kept.
int32_t g_AIHomeBoundPlayer = 0;
// Counts only while the player above is not 0. Site searches then refuse spots outside this
// distance from that seat's home.
int32_t g_AIHomeBoundRadius = 2048;
int32_t g_AINarrowChase = 0;

static AIBuilderJobFn g_JobRunner = nullptr;

// Passing null restores AI_RunBuilderJob.
void AI_SetBuilderJobRunner(AIBuilderJobFn fn) { g_JobRunner = fn; }

static int RunJob(GameWorld *world, const Unit *units, int count, int slot, const UnitDef *def, int job)
{
    return (g_JobRunner ? g_JobRunner : AI_RunBuilderJob)(world, units, count, slot, def, job);
}

static int IsFerryTransport(int seat, int slot)
{
    for (const AIFerry &f : g_AIFerries[seat])
        if (f.state != FERRY_FREE && f.transport == slot) return 1;
    return 0;
}

static int IsFerryRider(int seat, int slot)
{
    // A ferry under way may have no rider yet. Its handle is then 0 and the slot number must not
    // be trusted, or an unrelated unit would be left without orders.
    for (const AIFerry &f : g_AIFerries[seat])
        if (f.state != FERRY_FREE && f.riderHandle != 0 && f.rider == slot) return 1;
    return 0;
}

// The probe's split of the think's clock time; never read by a decision.
namespace {
struct PhaseClock {
    // Read once, so that switching the timers during a think cannot mix measured and unmeasured
    // phases.
    bool on = g_PerfPhaseTimers.detail_ai != 0;
    double last = on ? PerfPhase_NowMs() : 0;
    // Adds the time since the previous split to one total and restarts from now, so consecutive
    // phases neither overlap nor leave gaps.
    void Split(double &total)
    {
        if (!on) return;
        const double now = PerfPhase_NowMs();
        total += now - last;
        last = now;
    }
};
}  // namespace

static void ListFires(GameWorld *world)
{
    // Cleared before the early return, so that no old fires remain when the rules are off or there
    // is no world.
    g_AIFires.count = 0;
    AI_FireListChanged();
    if (!world || !world->lineup.battlefieldRules || !world->features) return;
    for (int i = 0; i < world->featureCount && g_AIFires.count < AI_FIRE_MAX; i++) {
        if (world->features[i].state != FEATURE_BURNING) continue;
        int x = 0, z = 0;
        if (Features_GetCentre(world, i, &x, &z) != 0) continue;
        g_AIFires.x[g_AIFires.count] = x;
        g_AIFires.z[g_AIFires.count] = z;
        g_AIFires.count++;
    }
}

static void KeepOrPickWaveTarget(GameWorld *world, const Unit *units, int count, int seat)
{
    AIPlayer &p = g_AIPlayers[seat];
    const int s = p.waveTargetSlot;
    if (s >= 0 && s < count) {
        const Unit &u = units[s];
        // The handle shows whether the slot still holds the same unit or has been reused. The draw
        // comes last, so it is made only for a target still valid; a 0, about one time in 30,
        // forces a new pick.
        if (u.state == UNIT_ALIVE && int32_t(u.handle) == p.waveTargetHandle && AI_IsHostile(seat, u.owner) &&
            AI_NextRandom(30) != 0) {
            p.waveTargetX = u.x;
            p.waveTargetZ = u.z;
            return;
        }
    }
    AI_PickWaveTarget(world, units, count, seat);
}

const AIPlayer *AI_FindAttackerRecord(const GameWorld *world, int seat, int32_t *ally)
{
    *ally = 0;
    // A negative tick means no attacker on record. The seat's own record wins, and allies are
    // searched only without one.
    if (g_AIPlayers[seat].attackerTick >= 0) return &g_AIPlayers[seat];
    const int team = Units_GetPlayerTeam(seat);
    if (team <= 0) return nullptr;
    for (int j = 1; j <= 8; j++) {
        if (j == seat || !AI_IsSeatInPlay(world, j)) continue;
        if (Units_GetPlayerTeam(j) == team && g_AIPlayers[j].attackerTick >= 0) {
            *ally = 1;
            return &g_AIPlayers[j];
        }
    }
    return nullptr;
}

int AI_FindLoadedTransport(const GameWorld *world, const Unit *units, int count, int seat)
{
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        // Loaded and without a mission: such a transport would keep its cargo for good if no ferry
        // or mission script owns it.
        if (u.state != UNIT_ALIVE || u.owner != seat || u.cargoCount < 1 || u.missionKind != MISSION_NONE) continue;
        if (!AI_DefHasCensusFlag(u.defIndex, CENSUS_FERRY) || IsFerryTransport(seat, s)) continue;
        if (AI_RunsMissionOrders(world, s)) continue;
        return s;
    }
    return -1;
}

namespace {
// Passed by reference to each builder's step. The inputs change as steps are taken, while the
// costs stay as AI_Assess left them and are copied per builder.
struct ThinkState {
    GameWorld *world;
    const Unit *units;
    int count, seat;
    int32_t tick;
    AIGoalInputs in;
    AIPlanCosts costs;
    int massing;
};
}  // namespace

// What a step taken changes in this think's inputs, so that later builders
// plan with it.
static void Account(ThinkState &t, int slot, const UnitDef *def, int step)
{
    AIGoalInputs &in = t.in;
    switch (step) {
    case 1:
        // Each case moves the counts as if the job were done. Without this, every free builder
        // would see the same shortage and all would answer it.
        in.freeWorkers--;
        in.economyPending++;
        if (IsMobile(def)) AI_StartEscort(t.units, t.count, t.seat, slot, t.massing, t.tick);
        break;
    case 2: in.freeWorkers--; in.fighterMakersPending++; break;
    case 3: in.freeWorkers--; in.homeGuard += t.costs.towerYield; break;
    case 4: in.idleFighterMakers--; in.armyStrength += t.costs.trainYield; break;
    case 7: in.freeWorkers--; in.rubbleCount--; break;
    case 8: in.freeWorkers--; in.yardsPending++; break;
    case 9: in.freeTransportMakers--; in.transports++; break;
    case 10: in.freeWarshipMakers--; in.warships++; break;
    default: break;
    }
}

// Tries the planner's step for one builder; 1 when one was taken.
static int PlanBuilder(ThinkState &t, int slot, const UnitDef *def, int guard, int monarch)
{
    const Unit &u = t.units[slot];
    const AIPlayer &p = g_AIPlayers[t.seat];
    const int mobile = IsMobile(def);
    if (def->commander && t.tick < p.monarchHoldUntil) return 0;
    if (u.underConstruction || u.buildTargetSlot >= 0) return 0;
    // Only idle builders plan, plus mobile ones that are just moving or are in an attack with
    // origin 0. Other missions are left to finish.
    if (u.missionKind != MISSION_NONE &&
        !(mobile && (u.missionKind == MISSION_MOVE || (u.missionKind == MISSION_ATTACK && u.attackOrigin == 0))))
        return 0;
    // Actions are switched off for this builder alone, so the changes must not reach the shared
    // costs.
    AIPlanCosts copy = t.costs;
    const int d = u.defIndex;
    if (!AI_DefHasCensusFlag(d, CENSUS_MAKES_FERRY)) copy.enabled[GACT_TRAIN_TRANSPORT] = 0;
    if (!AI_DefHasCensusFlag(d, CENSUS_MAKES_WARSHIP)) copy.enabled[GACT_TRAIN_WARSHIP] = 0;
    if (t.in.cutOff && AI_DefHasCensusFlag(d, CENSUS_ONLY_NAVAL)) copy.enabled[GACT_TRAIN] = 0;
    int level = 2;
    // A yard is offered only to a builder whose best ferry build is at the level recorded for the
    // seat.
    if (AI_PickFerryBuild(t.units, t.count, t.seat, d, &level) < 0 || level != g_AIFerryBuildLevel[t.seat])
        copy.enabled[GACT_BUILD_YARD] = 0;
    int goal = 0, step = 0, taken = 0;
    if (mobile && AI_IsMobileFighterMaker(d)) {
        step = AI_PickGoal(&t.in, &copy, GOAL_STEP_FIGHTER_MAKER, &goal);
        // A mobile maker of fighters first plans as a factory, and only training steps count. With
        // another step, or a failed job, it plans again below as a worker.
        if ((step == 4 || step == 9 || step == 10) && RunJob(t.world, t.units, t.count, slot, def, step)) taken = 1;
    }
    if (!taken) {
        if (!(def->capabilities & UNITCAP_RECLAIM)) copy.enabled[GACT_SWEEP_RUBBLE] = 0;
        if (mobile) {
            // The transport action may have been switched off above for what this builder can
            // make. As a worker it gets the shared setting and cost back.
            copy.enabled[GACT_TRAIN_TRANSPORT] = t.costs.enabled[GACT_TRAIN_TRANSPORT];
            copy.costs[GACT_TRAIN_TRANSPORT] = t.costs.costs[GACT_TRAIN_TRANSPORT];
        }
        const int firstKind = mobile ? GOAL_STEP_WORKER : GOAL_STEP_FIGHTER_MAKER;
        step = AI_PickGoal(&t.in, &copy, firstKind, &goal);
        g_AIHomeBoundRadius = guard == 2 ? 480 : 2048;
        // Site searches inside the job see this limit, so a monarch builds near home: within 480
        // units under guard 2, else 2048.
        if (monarch) g_AIHomeBoundPlayer = t.seat;
        // A monarch tries up to three actions, any other builder one.
        for (int retries = 0; step != 0;) {
            if (RunJob(t.world, t.units, t.count, slot, def, step)) {
                taken = 1;
                break;
            }
            // Retries go 0, 1, 2, so the third failed job ends the loop.
            if (!monarch || retries++ >= 2) break;
            // Steps count from 1 and actions from 0, hence the minus one. Without this the planner
            // could return the same failed action again.
            copy.enabled[step - 1] = 0;
            goal = 0;
            step = AI_PickGoal(&t.in, &copy, firstKind, &goal);
        }
        // Must be undone on every way out of the loop, or the next builder's searches would be
        // tied to home as well.
        g_AIHomeBoundPlayer = 0;
        g_AIHomeBoundRadius = 2048;
    }
    if (!taken) return 0;
    if (AI_TraceEnabled())
        fprintf(stderr, "AI %d: %s does action %d for goal %d\n", t.seat, def->unitname, step, goal);
    Account(t, slot, def, step);
    return 1;
}

static void BuilderStep(ThinkState &t, int slot, const UnitDef *def, int guard, int monarch)
{
    if (PlanBuilder(t, slot, def, guard, monarch)) return;
    const Unit &u = t.units[slot];
    if (guard == 3 && u.missionKind != MISSION_BUILD) {
        AI_SendMonarchHome(t.units, slot, t.seat);
        return;
    }
    const int mobile = IsMobile(def);
    if (mobile && def->weaponCount > 0 && u.missionKind == MISSION_NONE) {
        // Raised only for this one call, so that a guarded monarch does not chase like other armed
        // builders.
        g_AINarrowChase = guard == 2 ? 1 : 0;
        AI_EngageNearest(t.world, t.units, t.count, slot, def);
        g_AINarrowChase = 0;
    }
    // Checked again because the call above may just have given an order; a second one would
    // replace it.
    if (!mobile || u.missionKind != MISSION_NONE || def->canfly) return;
    int32_t x = 0, z = 0;
    if (AI_IsNavalDef(def)) {
        if (!t.in.cutOff || AI_IsGoodParkingSpot(t.world, t.units, t.count, t.seat, slot)) return;
        if (AI_FindParkingSpot(t.world, t.units, t.count, t.seat, slot, -1, &x, &z)) Units_AiOrderMove(slot, x, z);
        return;
    }
    const AIPlayer &p = g_AIPlayers[t.seat];
    // 2359296 is 1536 squared. Builders farther from home are left standing where they are.
    if (!p.homeValid || SqDist(u.x, u.z, p.homeX, p.homeZ) > 2359296) return;
    // Builders crowding one spot at home spread out.
    static int32_t found[UNIT_MAX];
    int n = Units_GridQueryRect(u.x - 48, u.z - 48, u.x + 48, u.z + 48, found, UNIT_MAX);
    // A negative count means that the grid gave no list, so the whole table is walked and the same
    // tests pick out the neighbours.
    const bool scan = n < 0;
    if (scan) n = t.count;
    for (int i = 0; i < n; i++) {
        const int o = scan ? i : found[i];
        if (o == slot || o < 0 || o >= t.count) continue;
        const Unit &v = t.units[o];
        const UnitDef *vd = Units_GetDef(v.defIndex);
        if (v.state != UNIT_ALIVE || v.owner != t.seat || !IsMobile(vd) || vd->canfly) continue;
        // The query covers a square whose corners lie about 67 units away; this keeps only
        // neighbours within 48.
        if (SqDist(u.x, u.z, v.x, v.z) > 2304) continue;
        // The first neighbour settles it: at most one move is given, and none if the spot picked
        // is where the builder already stands.
        if (AI_PickSpotNearHome(t.world, t.units, slot, t.seat, &x, &z) && (x != u.x || z != u.z))
            Units_AiOrderMove(slot, x, z);
        return;
    }
}

int AI_IsIdleTransportBeat(const GameWorld *world, int seat, int32_t tick)
{
    // True once in 1800 ticks, counted from the seat's think slot, so seats with different slots
    // do not unload together: slot 7 hits ticks 7, 1807 and so on.
    return (int64_t(tick) - AI_GetThinkSlot(world, seat)) % 1800 == 0;
}

static int IsMonarchUnitDef(const UnitDef *d) { return d->commander || AI_IsMonarchDef(d); }

void AI_Think(GameWorld *world, const Unit *units, int count, int seat, int32_t tick)
{
    if (!units || seat < 1 || seat > 8) return;
    count = std::clamp(count, 0, UNIT_MAX);
    PerfPhaseTimers &perf = g_PerfPhaseTimers;
    PhaseClock clock;
    AIPlayer &p = g_AIPlayers[seat];

    // Raised before anything else runs, because the placement memo in the siting code uses it as a
    // key to tell thinks apart.
    g_AIThinkSerial++;
    AI_CensusDefs();
    AI_OpenThinkCaches(units, count, seat);
    AI_RefreshAttacker(world, units, count, seat, tick);
    // The base is scanned only when there is no record or when the record itself came from a scan.
    // An attacker known from real damage is kept.
    if (p.attackerTick < 0 || p.attackerFromScan) AI_FindThreatInBase(world, units, count, seat, tick);
    if (p.monarchHit) {
        p.monarchHit = 0;
        // Three draws summed favour middling waits. Draws of 100, 150 and 50 hold the commander's
        // building for 60 + 2 * 300 = 660 ticks.
        const int64_t r1 = AI_NextRandom(300), r2 = AI_NextRandom(300), r3 = AI_NextRandom(300);
        p.monarchHoldUntil = int32_t(std::min<int64_t>(int64_t(tick) + 60 + 2 * (r1 + r2 + r3), INT32_MAX));
    }
    KeepOrPickWaveTarget(world, units, count, seat);
    ListFires(world);
    int32_t ally = 0;
    const AIPlayer *attacker = AI_FindAttackerRecord(world, seat, &ally);
    clock.Split(perf.threat);

    ThinkState t{world, units, count, seat, tick, {}, {}, -1};
    AI_Assess(world, units, count, seat, tick, &t.in, &t.costs);
    clock.Split(perf.plan);

    int armyGoal = 0;
    const int armyStep = AI_PickGoal(&t.in, &t.costs, GOAL_STEP_ARMY, &armyGoal);
    const int loaded = AI_FindLoadedTransport(world, units, count, seat);
    bool ferryBusy = false;
    for (const AIFerry &f : g_AIFerries[seat]) ferryBusy = ferryBusy || f.state != FERRY_FREE;
    // Built only when a ferry or a loaded transport may need it, and before the ferry steps that
    // follow.
    if (t.in.cutOff || ferryBusy || loaded >= 0) AI_BuildThreatGrid(world, units, count, seat);
    for (int k = 0; k < AI_FERRIES; k++) AI_StepFerry(world, units, count, seat, k, tick);
    if (loaded >= 0 && AI_IsIdleTransportBeat(world, seat, tick)) AI_UnloadIdleTransport(world, units, count, seat, loaded);
    AIArmyFacts facts{};
    AIArmyPicks picks{-1, {-1, -1}, 0, 0, 0};
    AIArmyPlan plan{};
    int brokeOff = 0;
    // Must be known before the unit loop: fighters get it in their context and Account passes it
    // on to the escort of a new mobile builder.
    t.massing = AI_WaveStep(world, units, count, seat, tick, &t.in, &facts, &picks, &plan, &brokeOff);
    clock.Split(perf.wave);

    if (AI_TraceEnabled())
        fprintf(stderr,
                "AI %d: mana %d%% eff %d%% stall %d lode %d/%d fac %d builders %d+%d want %d army %d/%d threat %d "
                "exposure %d sites %d -> army goal %d act %d\n",
                seat, t.in.manaFill, t.in.efficiency, t.in.stalled, t.in.economyUnits, t.in.economyTarget,
                t.in.fighterMakers, t.in.workers, t.in.workersPending, t.in.bestWorkerScore, t.in.armyStrength,
                t.in.homeGuard, t.in.enemyAtHome, t.in.peakDanger, t.in.freeSitesNearHome, armyGoal, armyStep);
    AI_TraceWave(seat, &facts, &picks, &plan);
    FleetPlan fleet{};
    const int fleetMode = AI_AssessFleet(world, units, count, seat, &fleet);
    clock.Split(perf.brk);

    // Holds pointers to locals of this call, so nothing may keep it after the think.
    const AIFighterContext fighters{attacker, ally, fleetMode, &fleet, brokeOff, armyStep, t.massing, &plan, &picks};
    const int expendable = world && world->lineup.noMonarchDeath != 0;
    bool lastWasBuilder = true;
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (u.owner != seat) continue;
        if (AI_RunsMissionOrders(world, s)) continue;
        const UnitDef *def = Units_GetDef(u.defIndex);
        if (!def || u.state != UNIT_ALIVE || u.underConstruction) continue;
        // Structures that can neither shoot nor build have nothing to decide.
        if (!IsMobile(def) && def->weaponCount <= 0 && !IsBuilder(def)) continue;
        // Books the time since the last split to the previous unit's kind, as this unit has not
        // run yet. The split after the loop covers the last one.
        clock.Split(lastWasBuilder ? perf.builders : perf.fighters);
        lastWasBuilder = IsBuilder(def);
        AI_ChooseWeapon(world, units, count, s, seat, def);
        // Weapons are chosen before this, so units on a ferry still pick theirs. Movement belongs
        // to the ferry, and an order from here would break it up.
        if (IsFerryTransport(seat, s) || IsFerryRider(seat, s)) continue;
        if (AI_StepOutOfFire(world, units, count, s, def, seat)) continue;
        int guard = 0, monarch = 0;
        if (IsMonarchUnitDef(def) && !expendable) {
            monarch = 1;
            guard = AI_GuardMonarch(world, units, count, s, seat, def);
            // With 1 the guard has dealt with the monarch for this think; 2 and 3 go on to
            // BuilderStep, which reads them.
            if (guard == 1) continue;
        }
        if (IsMobile(def) && IsBuilder(def) && AI_BuilderFlee(units, s, seat, def)) continue;
        switch (u.missionKind) {
        case MISSION_BUILD: case MISSION_REPAIR: case MISSION_RECLAIM:
        // These missions run to their end. The tests for fire, guard and flight come first, so
        // danger can still interrupt them.
        case MISSION_LOAD: case MISSION_UNLOAD: case MISSION_SEEK_TRANSPORT: continue;
        default: break;
        }
        if (!IsBuilder(def))
            AI_FighterStep(world, units, count, s, seat, def, &fighters);
        else
            BuilderStep(t, s, def, guard, monarch);
    }
    clock.Split(lastWasBuilder ? perf.builders : perf.fighters);
    // Placement answers are no longer memoized from here on, since units may move before the next
    // think.
    AI_CloseThinkCaches();
}
