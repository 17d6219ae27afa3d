/*
 * Drives the battle's modules through one simulation tick, with g_Hooks called in between and
 * g_StepProbe told after each step. Due orders run first, so the sync hash covers their result and
 * the simulation starts from that same state. Scenario, computer players, mission and units come
 * before mana and fog. The battle clocks advance only near the end, so the earlier steps see the
 * number of ticks finished before this one.
 */
#include "battle/battle_tick.h"

#include "core/perf_timers.h"

#include "ai/ai.h"
#include "battle/mission_script.h"
#include "battle/orders.h"
#include "battle/scenario.h"
#include "battle/world_hash.h"
#include "units/ownership.h"
#include "units/screen_shake.h"
#include "units/tick_engines.h"
#include "units/unit_queries.h"
#include "world/ambient.h"
#include "world/fog.h"
#include "world/mana.h"
#include "world/stats.h"
#include "world/world.h"

static BattleTickHooks g_Hooks;
static void (*g_StepProbe)(int step);

const char *Battle_TickStepName(int step)
{
    // The names are looked up by enum value, so they must keep the order of BattleTickStep.
    static const char *const kNames[BATTLE_STEP_COUNT] = {"orders", "sync", "scenario", "ai",  "mission",
                                                          "units",  "mana", "fog",      "end", "stats"};
    return step >= 0 && step < BATTLE_STEP_COUNT ? kNames[step] : "";
}

void Battle_SetStepProbe(void (*probe)(int step)) { g_StepProbe = probe; }

static inline void StepDone(int step)
{
    if (g_StepProbe) g_StepProbe(step);
}

void Battle_SetTickHooks(const BattleTickHooks *hooks) { g_Hooks = hooks ? *hooks : BattleTickHooks{}; }

int Battle_IsMissionBattle(const GameWorld *world)
{
    // The condition list needs both a pointer and a positive count; a map script is enough without
    // it.
    return world && ((world->mission.conditions && world->mission.conditionCount > 0) || Mission_HasMapScript());
}

void Battle_RunTick()
{
    GameWorld *w = World_Get();
    if (!w) return;
    if (g_Hooks.tickStart) g_Hooks.tickStart();
    if (g_Hooks.feedOrders) g_Hooks.feedOrders();
    Orders_RunDue();
    if (g_Hooks.noteSeatKinds) g_Hooks.noteSeatKinds(w);
    StepDone(BATTLE_STEP_ORDERS);

    // The sync point: the hash of the state every machine reached after the
    // orders of tick t - 1 ran and before tick t's simulation.
    const uint32_t t = Orders_GetTick();
    const int hashed = g_Hooks.wantsHash && g_Hooks.wantsHash(t);
    // An uncomputed hash is passed as 0, so syncPoint needs the hashed flag to tell it from a
    // computed 0.
    const uint32_t hash = hashed ? WorldHash_Compute() : 0;
    if (g_Hooks.syncPoint) g_Hooks.syncPoint(t, hash, hashed);
    StepDone(BATTLE_STEP_SYNC);

    Units_UpdateVethriteTotals(w);
    Scenario_Tick();
    StepDone(BATTLE_STEP_SCENARIO);
    if (g_Hooks.simStart) g_Hooks.simStart();
    // The phase totals only observe: nothing of the tick reads them.
    PerfPhaseTimers &perf = g_PerfPhaseTimers;
    PerfPhaseLap lap;
    AI_Tick(w);
    lap.Into(perf.ai);
    StepDone(BATTLE_STEP_AI);
    Mission_Tick();
    StepDone(BATTLE_STEP_MISSION);
    Units_TickEngines();
    AmbientSound_Update(w);
    lap.Into(perf.eng);
    StepDone(BATTLE_STEP_UNITS);

    Mana_Tick(w->manaPools);
    Mana_ShareAllied(w->manaPools, w->shareMana, w->shareThreshold, w->shareRate);
    lap.Into(perf.eco);
    StepDone(BATTLE_STEP_MANA);
    // Seat k recomputes its fog when (n + k) is a multiple of 12, n the
    // battle's own ticks before this one.
    Fog_UpdateScheduled(w, w->skirmishTick + w->missionTick);
    lap.Into(perf.fog);
    StepDone(BATTLE_STEP_FOG);

    // Decided once, before the end rules run, so that one answer picks the clock, the rules and
    // the end delay of this tick.
    const int missionBattle = Battle_IsMissionBattle(w);
    if (missionBattle) {
        w->missionTick += 1;
        // Whole seconds, rounded down: tick 59 gives 0, tick 60 gives 1.
        w->missionSeconds = w->missionTick / 60;
    } else {
        w->skirmishTick += 1;
    }
    if (g_Hooks.endRules) g_Hooks.endRules(w, missionBattle);
    if (missionBattle) {
        int32_t amplitude = 0, frames = 0;
        if (Mission_TakeScreenShake(&amplitude, &frames)) ScreenShake_Add(amplitude, frames);
    }
    // With endTick 1000 the end screen can come from tick 1180 on. While holdEndScreen answers 1,
    // showEndScreen stays 0 and the test is made again next tick.
    const int32_t battleTicks = missionBattle ? w->missionTick : w->skirmishTick;
    if (w->battleOver && !w->showEndScreen && battleTicks - w->endTick >= BATTLE_END_SCREEN_DELAY &&
        !(g_Hooks.holdEndScreen && g_Hooks.holdEndScreen(w)))
        w->showEndScreen = 1;
    StepDone(BATTLE_STEP_END);

    Stats_Tick(w);
    StepDone(BATTLE_STEP_STATS);
    if (g_Hooks.tickEnd) g_Hooks.tickEnd();
}

void Battle_RegisterHooks()
{
    Units_RegisterWorldHooks();
    Mission_RegisterHooks();
    AI_RegisterUnitHooks();
    Scenario_RegisterUnitHooks();
}
