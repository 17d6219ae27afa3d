// Kill credit and the attack that keeps the attacker's state. Part of the
// simulation: cargo is credited in slot order.
#include "units/kill_credit.h"

#include "units/ai_hooks.h"
#include "units/hostility.h"
#include "units/movement.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/mana.h"
#include "world/stats.h"
#include "world/world.h"

namespace {
UnitsGainHookFn g_Gain;
}  // namespace

void Units_SetScenarioGainHook(UnitsGainHookFn fn) { g_Gain = fn; }

void Units_CreditKillOne(int killer, int player, int victim)
{
    const Unit *v = Units_GetRecord(victim);
    if (!v || v->owner == player) return;
    const UnitDef *vd = Units_GetDef(v->defIndex);
    if (!vd) return;
    // The hook also hears of a victim still under construction; experience, tallies and bounty
    // below are for finished victims only.
    if (g_Gain) g_Gain(player, v->defIndex);
    if (v->underConstruction) return;
    if (Unit *k = Units_GetRecord(killer)) {
        k->experience += vd->experiencepoints;
        k->killCount++;
    }
    GameWorld *world = World_Get();
    // The killing unit has its experience by now, so a player outside 1..8 misses only the
    // tallies, statistics and bounty.
    if (!world || player < 1 || player > 8) return;
    world->seatTallies[player].kills++;
    world->seatTallies[player].score += vd->experiencepoints;
    Stats_RecordKill(player, killer, victim);
    if (vd->vethritebounty > 0.0f) Mana_AddProduced(world->manaPools, player, vd->vethritebounty);
}

void Units_CreditKill(int killerSlot, int player, int victim)
{
    const Unit *v = Units_GetRecord(victim);
    if (!v || player < 1 || player > 8 || v->owner == player) return;
    const Unit *k = Units_GetRecord(killerSlot);
    // A killer that has died or changed owner becomes -1: the player still gets the credit, but no
    // unit does.
    const int killer = k && k->state == UNIT_ALIVE && k->owner == player ? killerSlot : -1;
    if (killer >= 0) Units_AiUnitDamaged(victim, killer);
    Units_CreditKillOne(killer, player, victim);
    if (v->cargoCount <= 0) return;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    // Only units carried directly by the victim match; the victim must still be in the table with
    // its cargo attached, so this has to run before the kill itself.
    for (int s = 0; s < count; s++)
        if (units[s].state == UNIT_CARRIED && units[s].carrierSlot == victim) Units_CreditKillOne(killer, player, s);
}

void Units_AttackNoReset(int attacker, int target, int refuseCloaked)
{
    Unit *a = Units_GetRecord(attacker);
    const Unit *t = Units_GetRecord(target);
    if (!a || !t || attacker == target || a->state != UNIT_ALIVE || t->state != UNIT_ALIVE) return;
    if (!Units_AreEnemies(a->owner, t->owner)) return;
    if (refuseCloaked && t->cloaked) return;
    // Only the attack fields and the route are replaced. Every refusal above returns before the
    // first write, so a refused attack leaves the current mission untouched.
    a->attackOrigin = 1;
    a->missionKind = 2;
    a->targetSlot = int16_t(target);
    Units_ResetRouteState(a);
}
