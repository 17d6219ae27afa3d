/*
 * Advances the battle by one tick. Units_TickEngines moves the tick and the script clock on,
 * rebuilds the grid and lists, then runs units, projectiles, footprints, scripts and features in a
 * fixed order, each phase working on what the earlier ones left. TickScripts goes through the
 * table in slot order and passes a dying unit to EndDying once its script has no thread left. Lap
 * times gather on the side in g_TimingSums.
 */
#include "units/tick_engines.h"

#include <cstdio>

#include "core/clock.h"
#include "core/perf_timers.h"
#include "units/capsules.h"
#include "units/death.h"
#include "units/footprints.h"
#include "units/fx_attached.h"
#include "units/movement.h"
#include "units/qsb_vm.h"
#include "units/script_events.h"
#include "units/aiming.h"
#include "units/auras.h"
#include "units/combat.h"
#include "units/hits.h"
#include "units/projectiles.h"
#include "units/shot_trace.h"
#include "units/unit_removal.h"
#include "units/unit_approach.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_missions.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/world.h"

namespace {

bool g_Timing = false;
EngineTiming g_TimingSums;

// Adds the time since mark and moves mark to now, so successive calls split a tick without gaps:
// mark 100 and now 103 add 3 to sum.
void Lap(double &sum, double &mark)
{
    if (!g_Timing) return;
    const double now = Time_NowMs();
    sum += now - mark;
    mark = now;
}

// A dying unit whose script has finished: its death weapon, its corpse,
// and the slot is free.
void EndDying(Unit &u, int slot)
{
    Units_FireDeathWeapon(&u, slot);
    // A unit no longer dying after its death weapon gets no corpse here and its slot is not freed.
    if (u.state != UNIT_DYING) return;
    Corpses_LeaveForDeath(&u);
    if (u.script) {
        Qsb_EngineDelete(u.script);
        u.script = nullptr;
    }
    Units_NoteUnitGone(&u);
    u.state = UNIT_FREE;
    fprintf(stderr, "Units_TickEngines: unit %d despawned (Killed done)\n", slot);
}

void TickScripts(GameWorld *world, bool windChanged)
{
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    // Unit records are large and engines live apart from them: what a unit's
    // scripts read first is fetched ahead in three steps (the record's
    // fields, the engine, what the engine reads), so that its turn seldom
    // waits for memory. Fetching changes nothing.
    auto engineAhead = [&](int slot) -> const QsbEngine * {
        if (slot >= count) return nullptr;
        const Unit &a = units[slot];
        return a.state == UNIT_ALIVE || a.state == UNIT_DYING ? a.script : nullptr;
    };
    for (int slot = 0; slot < count; ++slot) {
        if (slot + 12 < count) {
            __builtin_prefetch(&units[slot + 12].state);
            __builtin_prefetch(&units[slot + 12].script);
        }
        // A record fetched at slot 0 is the one for slot 12: its engine is fetched at slot 4, what
        // that engine reads at slot 8.
        if (const QsbEngine *far = engineAhead(slot + 8)) __builtin_prefetch(far);
        Qsb_Prefetch(engineAhead(slot + 4));
        Unit &u = units[slot];
        if (u.state != UNIT_ALIVE && u.state != UNIT_DYING) continue;
        const UnitDef *d = Units_GetDef(u.defIndex);
        // The def first: most defs do not activate when built, and then the
        // record's construction line is not read here.
        const bool activateNow = d && d->activatewhenbuilt && u.state == UNIT_ALIVE && !u.underConstruction &&
                                 u.eventCounts[4] == 0;
        if (!u.script) {
            // Without an engine, only a def that jams radar or sight is switched on.
            if (activateNow && (d->radardistancejam > 0 || d->sightdistancejam > 0)) {
                u.activated = 1;
                Units_StartScript(&u, "Activate", nullptr, 0);
            }
            continue;
        }
        if (activateNow) {
            u.activated = 1;
            Units_StartScript(&u, "Activate", nullptr, 0);
        }
        // A whiteout already under way skips the script; the same test after Qsb_Tick catches one
        // that began during it.
        if (u.state == UNIT_DYING && u.whiteout) {
            Units_FinishWhiteout(&u, slot);
            continue;
        }
        if (windChanged && world && u.state == UNIT_ALIVE && d && d->windGenerator) {
            // Radians become 16-bit turn units, the mask wrapping negatives: a quarter turn left,
            // -16384, becomes 49152. The difference passed below is not wrapped and may be
            // negative.
            const int32_t heading = int32_t(u.heading * 65536.0f / 6.2831855f) & 0xFFFF;
            const int32_t args[2] = {world->wind.speed, int32_t(uint16_t(world->wind.direction)) - heading};
            Units_StartScript(&u, "WindChange", args, 2);
        }
        Qsb_StepPieces(u.script);
        Qsb_Tick(u.script);
        if (u.state != UNIT_DYING || !u.script) continue;
        if (u.whiteout) {
            Units_FinishWhiteout(&u, slot);
            continue;
        }
        // A script that never ends its threads does not keep the unit dying.
        if (u.missionTimer < UNIT_DYING_LIMIT_TICKS) ++u.missionTimer;
        // At the limit the threads are stopped, so the count below can reach zero and the unit
        // ends in this same tick.
        if (u.missionTimer >= UNIT_DYING_LIMIT_TICKS) Qsb_StopAllThreads(u.script);
        if (Qsb_ActiveThreadCount(u.script) == 0) EndDying(u, slot);
    }
}

}  // namespace

void Units_TickEngines()
{
    // The probe's phase totals: observed, never read by the simulation.
    PerfPhaseTimers &perf = g_PerfPhaseTimers;
    PerfPhaseLap perfLap;
    double mark = g_Timing ? Time_NowMs() : 0;
    const int32_t tick = Units_GetTick() + 1;
    Units_SetTick(tick);
    Qsb_SetClock(tick);
    Units_RebuildGrid();
    Units_RebuildFlyerList();
    Units_RebuildCollisionList();
    Units_ApplyAuras();
    Units_BeginRouteBudget();
    Lap(g_TimingSums.prepare, mark);
    perfLap.Into(perf.misc);

    Units_StepUnits();
    if ((tick & 1) == 0) Units_RateAirCrowding();
    Lap(g_TimingSums.step, mark);
    perfLap.Into(perf.cmb);

    Projectiles_Tick();
    Lap(g_TimingSums.projectiles, mark);
    perfLap.Into(perf.prj);

    Units_TrackBuildTargets();
    GameWorld *world = World_Get();
    if (world) Units_TickFootprints();
    if (world) Features_TickDecay(world);
    Lap(g_TimingSums.middle, mark);
    perfLap.Into(perf.misc);

    // Read once before the scripts, so every unit gets the same answer; a change first raised
    // during them stays set for the next tick.
    const bool windChanged = world && world->wind.changed;
    TickScripts(world, windChanged);
    Particles_UpdateAttached();
    if (world) {
        if (windChanged) world->wind.changed = 0;
        if ((tick & 1) == 0) Features_Tick(world);
    }
    // Scripts may have ended units since the list was built at the start of the tick.
    Units_RebuildCollisionList();
    // After tick 10 the script clock reads 11, the value the next call sets again.
    Qsb_SetClock(tick + 1);
    Lap(g_TimingSums.scripts, mark);
    perfLap.Into(perf.qsb);
}

// Ticks 10 and 11 both give 5.
uint32_t Units_GetHalfTick() { return uint32_t(Units_GetTick()) >> 1; }

void Units_SetEngineTiming(int on)
{
    g_Timing = on != 0;
    Units_SetStepTiming(on);
}
// Points at the live sums, not a copy: they keep growing while timing is on.
const EngineTiming *Units_GetEngineTiming() { return &g_TimingSums; }
void Units_ClearEngineTiming()
{
    g_TimingSums = {};
    Units_ClearStepTiming();
}
