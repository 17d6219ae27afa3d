// The monarch's safety: nine facts about where the seat's monarch stands,
// what it does and who hits it, planned over the monarch domain; "go home"
// pulls it back to a random point near home, and the other answers tell the
// think how far from home the monarch may build.
#include <algorithm>
#include <cstdio>

#include "ai/ai.h"
#include "ai/fight_terms.h"
#include "units/orders.h"
#include "units/unit_defs.h"
#include "units/unit_missions.h"
#include "units/unit_table.h"

using namespace aiterms;
using namespace aifight;

// Boils the live unit table down to yes/no facts about one monarch, lets AI_PlanMonarch pick a
// mode from them, and turns that mode into a number from 0 to 3 for the caller. AI_GuardMonarch
// checks the pointers, slot, seat and home first, because AI_MonarchFacts indexes the tables
// without checks of its own. Of the modes, only going home gives an order, through
// AI_SendMonarchHome.
void AI_MonarchFacts(GameWorld *world, const Unit *units, int count, int slot, int seat, const UnitDef *def,
                     int32_t facts[AI_MONARCH_VARS])
{
    const Unit &u = units[slot];
    const AIPlayer &p = g_AIPlayers[seat];
    const int64_t r = AI_LongestOfFirstWeapons(def), r2 = r * r;
    auto near = [seat](int32_t x, int32_t z, int32_t radius) { return AI_IsNearHome(seat, x, z, radius); };
    facts[0] = !near(u.x, u.z, 1280);
    facts[1] = near(u.x, u.z, 2048);
    facts[2] = u.missionKind == MISSION_BUILD && near(u.goalX, u.goalZ, 2048);
    facts[3] = 0;
    const int attacking = u.missionKind == MISSION_ATTACK;
    // A target slot may be out of range or its unit dead; then fact 3 keeps its 0 and the slot is
    // never read.
    if (attacking && u.targetSlot >= 0 && u.targetSlot < count && units[u.targetSlot].state == UNIT_ALIVE) {
        const Unit &t = units[u.targetSlot];
        facts[3] = !near(t.x, t.z, 1280) && SqDist(u.x, u.z, t.x, t.z) > r2;
    }
    facts[4] = AI_InfluenceAt(seat, INF_OWN_STRENGTH, u.x, u.z) < AI_InfluenceAt(seat, INF_ENEMY_STRENGTH, u.x, u.z);
    facts[5] = 0;
    // Handle 0 means no attacker. A hit 120 ticks ago still counts, one of 121 does not.
    if (u.lastAttackerHandle != 0 && int64_t(Units_GetTick()) - int64_t(u.lastAttackedTick) <= 120) {
        const int a = Units_FindByHandle(u.lastAttackerHandle);
        if (a >= 0 && a < count && units[a].state == UNIT_ALIVE && AI_IsHostile(seat, units[a].owner) &&
            !(attacking && u.targetSlot == a))
            facts[5] = !AI_CanSeeTarget(world, seat, &units[a]) || SqDist(u.x, u.z, units[a].x, units[a].z) > r2;
    }
    // Doubling in 64 bits avoids rounding: 49 of 100 sets the fact, 50 of 100 does not.
    facts[6] = u.maxHp > 0 && 2 * int64_t(u.hp) < u.maxHp;
    // 230400 is 480 squared, to match the squared distance.
    facts[7] = SqDist(u.x, u.z, p.homeX, p.homeZ) <= 230400;
    facts[8] = u.missionKind == MISSION_MOVE && SqDist(u.goalX, u.goalZ, p.homeX, p.homeZ) <= 230400;
}

int AI_GuardMonarch(GameWorld *world, const Unit *units, int count, int slot, int seat, const UnitDef *def)
{
    if (!units || !def || seat < 1 || seat > 8 || slot < 0 || slot >= count) return 0;
    if (!g_AIPlayers[seat].homeValid || !IsMobile(def)) return 0;
    int32_t facts[AI_MONARCH_VARS];
    AI_MonarchFacts(world, units, count, slot, seat, def, facts);
    const char *reason = nullptr;
    switch (AI_PlanMonarch(facts, &reason)) {
    case MODE_GO_HOME:
        AI_SendMonarchHome(units, slot, seat);
        if (AI_TraceEnabled()) fprintf(stderr, "AI %d: monarch goes home, %s\n", seat, reason ? reason : "");
        return 1;
    // Same answer as above but no new order, so the move under way keeps its goal.
    case MODE_ON_ITS_WAY_HOME: return 1;
    case MODE_KEEP_TO_HEART: return 2;
    case MODE_BUILD_OR_GO_HOME: return 3;
    default: return 0;
    }
}

void AI_SendMonarchHome(const Unit *units, int slot, int seat)
{
    if (!units || seat < 1 || seat > 8 || slot < 0) return;
    const Unit &u = units[slot];
    // Looks at the pending build before the mission is cleared below.
    if (AI_PendingBuildDef(&u) >= 0) g_AICountCache.builtFor = -1;
    if (u.missionKind > MISSION_MOVE) Units_ClearMission(slot);
    AI_MoveNearHome(slot, seat);
}
