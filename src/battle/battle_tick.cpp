#include "battle/battle_tick.h"

#include "ai/ai.h"
#include "battle/mission_script.h"
#include "battle/orders.h"
#include "battle/scenario.h"
#include "battle/world_hash.h"
#include "units/ownership.h"
#include "units/screen_shake.h"
#include "units/tick_engines.h"
#include "world/ambient.h"
#include "world/fog.h"
#include "world/mana.h"
#include "world/stats.h"
#include "world/world.h"

static BattleTickHooks g_Hooks;

void Battle_SetTickHooks(const BattleTickHooks *hooks) { g_Hooks = hooks ? *hooks : BattleTickHooks{}; }

int Battle_IsMissionBattle(const GameWorld *world)
{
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

    // The sync point: the hash of the state every machine reached after the
    // orders of tick t - 1 ran and before tick t's simulation.
    const uint32_t t = Orders_GetTick();
    const int hashed = g_Hooks.wantsHash && g_Hooks.wantsHash(t);
    const uint32_t hash = hashed ? WorldHash_Compute() : 0;
    if (g_Hooks.syncPoint) g_Hooks.syncPoint(t, hash, hashed);

    Units_UpdateVethriteTotals(w);
    Scenario_Tick();
    AI_Tick(w);
    Mission_Tick();
    Units_TickEngines();
    AmbientSound_Update(w);

    Mana_Tick(w->manaPools);
    Mana_ShareAllied(w->manaPools, w->shareMana, w->shareThreshold, w->shareRate);
    // Seat k recomputes its fog when (n + k) is a multiple of 12, n the
    // battle's own ticks before this one.
    Fog_UpdateScheduled(w, w->skirmishTick + w->missionTick);

    const int missionBattle = Battle_IsMissionBattle(w);
    if (missionBattle) {
        w->missionTick += 1;
        w->missionSeconds = w->missionTick / 60;
    } else {
        w->skirmishTick += 1;
    }
    if (g_Hooks.endRules) g_Hooks.endRules(w, missionBattle);
    if (missionBattle) {
        int32_t amplitude = 0, frames = 0;
        if (Mission_TakeScreenShake(&amplitude, &frames)) ScreenShake_Add(amplitude, frames);
    }
    const int32_t battleTicks = missionBattle ? w->missionTick : w->skirmishTick;
    if (w->battleOver && !w->showEndScreen && battleTicks - w->endTick >= BATTLE_END_SCREEN_DELAY &&
        !(g_Hooks.holdEndScreen && g_Hooks.holdEndScreen(w)))
        w->showEndScreen = 1;

    Stats_Tick(w);
    if (g_Hooks.tickEnd) g_Hooks.tickEnd();
}
