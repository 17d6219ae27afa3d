// The unit code's calls into the computer player: hits and building steps,
// handed over at start-up with the slot hook.
#include "ai/ai.h"

#include "units/ai_hooks.h"
#include "units/orders.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_missions.h"
#include "units/unit_table.h"
#include "world/world.h"

// Passes unit events on to the computer seats' shared records. AI_RegisterUnitHooks hands the
// callbacks to the unit code, which then reports hits and building steps by unit table slot. A hit
// can flag a computer seat's monarch, end its building mission and store the attacker in
// g_AIPlayers, the same record AI_FindThreatInBase fills. A building step notes the builder's goal
// point under the current tick.
static AIMissionOrdersFn g_MissionOrders = nullptr;

void AI_SetMissionOrdersTest(AIMissionOrdersFn fn) { g_MissionOrders = fn; }

int AI_RunsMissionOrders(const GameWorld *w, int slot)
{
    // With no mission loaded or no callback set the answer is 0, which leaves AI_OnUnitDamaged
    // free to interrupt a building monarch.
    return AI_MissionLoaded(w) && g_MissionOrders && g_MissionOrders(slot);
}

static int32_t SimulationTick(const GameWorld *w)
{
    // Adding as unsigned lets an overflowing sum wrap, where a signed one would be undefined.
    return int32_t(uint32_t(w->missionTick) + uint32_t(w->skirmishTick));
}

void AI_OnUnitDamaged(int victim, int attacker)
{
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    if (!units || victim < 0 || victim >= count || attacker < 0 || attacker >= count) return;
    const Unit &v = units[victim], &a = units[attacker];
    const int pv = v.owner, pa = a.owner;
    if (pv < 1 || pv > 8 || pa < 1 || pa > 8 || !AI_IsHostile(pv, pa)) return;
    const GameWorld *w = World_Get();
    const UnitDef *vd = Units_GetDef(v.defIndex);
    if (w && w->ready && AI_IsComputerSeat(w, pv) && vd && vd->commander) {
        g_AIPlayers[pv].monarchHit = 1;
        // A monarch busy building stops, so that it can fight back.
        if (v.missionKind == MISSION_BUILD && !AI_RunsMissionOrders(w, victim) && Units_CanTarget(victim, attacker))
            Units_ClearMission(victim);
    }
    AIPlayer &p = g_AIPlayers[pv];
    // Unlike the monarch step, this serves any owner in seats 1 to 8, computer or not. The squared
    // limit is a radius of 1280 around home: 1280 * 1280 = 1638400.
    if (p.homeValid == 1) {
        const int64_t dx = int64_t(v.x) - p.homeX, dz = int64_t(v.z) - p.homeZ;
        // Far on one axis is far: whole-range squares leave 64 bits.
        if (dx >= -1280 && dx <= 1280 && dz >= -1280 && dz <= 1280 && dx * dx + dz * dz <= 1638400) {
            p.attackerPlayer = pa;
            p.attackerSlot = attacker;
            p.attackerHandle = int32_t(a.handle);
            p.attackerX = a.x;
            p.attackerZ = a.z;
            p.attackerFresh = 1;
        }
    }
}

void AI_OnBuildSiteEvent(int slot)
{
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    if (!units || slot < 0 || slot >= count) return;
    const Unit &u = units[slot];
    const GameWorld *w = World_Get();
    if (u.missionKind != MISSION_BUILD || !w || !w->ready || !AI_IsComputerSeat(w, u.owner)) return;
    AI_RecordBuildSite(u.owner, u.goalX, u.goalZ, SimulationTick(w));
}

void AI_RegisterUnitHooks()
{
    const UnitsAiHooks hooks = {AI_ForgetUnit, AI_OnUnitDamaged, AI_OnBuildSiteEvent, AI_ScaleByDifficulty};
    Units_SetAiHooks(&hooks);
}

