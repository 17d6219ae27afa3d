// The driver: the computer players' one entry from the simulation tick. It
// spreads the computer seats' thinking over each second of 60 ticks and
// prepares what every think needs: the profile, every seat's home and the
// influence maps. Reads only the world's counters, the setup, the mission's
// seat table and the unit table; the clock only times the probe's figures.
#include <algorithm>

#include "ai/ai.h"
#include "core/perf_timers.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/world.h"

// A computer seat's offset within the second is the number of computer seats below it times 60
// over their total. With computers in seats 2, 5 and 7 the slots are 0, 20 and 40. The result
// means something only for a computer seat, so callers test that first.
int AI_GetThinkSlot(const GameWorld *world, int seat)
{
    if (!world) return 0;
    int computers = 0, below = 0;
    for (int k = 1; k <= 8; k++)
        if (AI_IsComputerSeat(world, k)) {
            computers++;
            if (k < seat) below++;
        }
    return computers > 0 ? below * 60 / computers : 0;
}

// A definition that cannot move counts as a structure; a missing one does not.
static int IsStructure(const UnitDef *d) { return d && d->maxvelocity <= 0; }

// Averages the positions of the seat's finished structures and returns the real structure closest
// to that middle, so the home lies on a building and not between them. Returns 0 and leaves the
// outputs alone when the seat has none.
int AI_FindMissionHome(const Unit *units, int count, int seat, int32_t *outX, int32_t *outZ)
{
    if (!units) return 0;
    count = std::clamp(count, 0, UNIT_MAX);
    auto qualifies = [&](const Unit &u) {
        const UnitDef *d = Units_GetDef(u.defIndex);
        return u.state == UNIT_ALIVE && u.owner == seat && !u.underConstruction && d && !d->isfeature &&
               IsStructure(d);
    };
    int64_t sumX = 0, sumZ = 0, n = 0;
    bool anyBuilder = false;
    for (int s = 0; s < count; s++)
        if (qualifies(units[s])) {
            sumX += units[s].x;
            sumZ += units[s].z;
            n++;
            if (Units_GetDef(units[s].defIndex)->capabilities & UNITCAP_BUILD) anyBuilder = true;
        }
    if (n == 0) return 0;
    // The middle is taken over all the qualifying structures, even when only builders may win
    // below.
    const int64_t cx = sumX / n, cz = sumZ / n;
    int best = -1;
    int64_t bestD = 0;
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (!qualifies(u)) continue;
        // Once one structure can build, those that cannot are passed over, even if they stand
        // closer to the middle.
        if (anyBuilder && !(Units_GetDef(u.defIndex)->capabilities & UNITCAP_BUILD)) continue;
        const int64_t dx = u.x - cx, dz = u.z - cz, d = dx * dx + dz * dz;
        if (best < 0 || d < bestD) {
            best = s;
            bestD = d;
        }
    }
    if (outX) *outX = units[best].x;
    if (outZ) *outZ = units[best].z;
    return 1;
}

// Tries the sources in falling order: mission structures, the numbered start position, a living
// monarch, then the first structure in the table. A seat without a home keeps its old coordinates,
// so homeValid has to be read first.
void AI_FindHome(GameWorld *world, const Unit *units, int count)
{
    count = std::clamp(count, 0, UNIT_MAX);
    for (int p = 1; p <= 8; p++) {
        AIPlayer &a = g_AIPlayers[p];
        a.isComputer = AI_IsComputerSeat(world, p);
        if (!AI_IsSeatInPlay(world, p)) {
            a.homeValid = 0;
            continue;
        }
        int32_t x = 0, z = 0;
        bool found = AI_MissionLoaded(world) && AI_FindMissionHome(units, count, p, &x, &z);
        // Start positions are stored in cells of 16 units, so 40 becomes 640.
        for (int i = 0; !found && world && i < std::min(world->startPositionCount, 8); i++)
            if (world->startPositions[i].number == p) {
                x = world->startPositions[i].x * 16;
                z = world->startPositions[i].z * 16;
                found = true;
            }
        int structure = -1;
        for (int s = 0; !found && units && s < count; s++) {
            const Unit &u = units[s];
            const UnitDef *d = Units_GetDef(u.defIndex);
            if (u.state != UNIT_ALIVE || u.owner != p || !d) continue;
            if (AI_IsMonarchDef(d)) {
                x = u.x;
                z = u.z;
                found = true;
            } else if (structure < 0 && IsStructure(d)) {
                structure = s;
            }
        }
        if (!found && structure >= 0) {
            x = units[structure].x;
            z = units[structure].z;
            found = true;
        }
        a.homeValid = found ? 1 : 0;
        if (found) {
            a.homeX = x;
            a.homeZ = z;
        }
    }
}

void AI_RefreshAttacker(GameWorld *world, const Unit *units, int count, int seat, int32_t tick)
{
    if (seat < 1 || seat > 8) return;
    AIPlayer &p = g_AIPlayers[seat];
    // A fresh report gets its time here, and the 600 ticks below count from it.
    if (p.attackerFresh) {
        p.attackerTick = tick;
        p.attackerFresh = 0;
        p.attackerFromScan = 0;
    }
    if (p.attackerTick < 0) return;
    const int s = p.attackerSlot;
    if (units && s >= 0 && s < count && s < UNIT_MAX) {
        const Unit &u = units[s];
        // The handle must match too, since the slot may hold another unit by now. The record lasts
        // ten seconds: one stamped at tick 1000 still holds at 1600.
        if (u.state == UNIT_ALIVE && int32_t(u.handle) == p.attackerHandle && AI_IsHostile(seat, u.owner) &&
            int64_t(tick) - p.attackerTick <= 600) {
            // Out of sight it keeps its last seen point.
            if (u.cloaked && u.owner != seat) return;
            if (world && world->lineup.lineOfSight && !Fog_IsVisible(world, seat, u.x, u.z)) return;
            p.attackerX = u.x;
            p.attackerZ = u.z;
            return;
        }
    }
    p.attackerTick = -1;
    p.attackerSlot = -1;
    p.attackerPlayer = 0;
    p.attackerFromScan = 0;
}

void AI_Tick(GameWorld *world)
{
    if (!world || !world->ready || world->battleOver) return;
    // Added unsigned so that an overflow wraps instead of being undefined.
    const int32_t tick = int32_t(uint32_t(world->missionTick) + uint32_t(world->skirmishTick));
    g_AILastTick = tick;
    // The second modulo keeps a negative tick in range: -7 gives 53.
    const int slot = int(((tick % 60) + 60) % 60);
    bool due = false;
    for (int p = 1; p <= 8 && !due; p++)
        due = AI_IsComputerSeat(world, p) && AI_GetThinkSlot(world, p) == slot;
    // Slot 0 goes on even with no think due, because the attackers of the other seats are
    // refreshed then.
    if (slot != 0 && !due) return;
    AI_LoadProfile();
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    if (!units || count < 1) return;
    const bool timed = g_PerfPhaseTimers.detail_ai != 0;
    const double start = timed ? PerfPhase_NowMs() : 0;
    // Must run before the loops below: it sets the isComputer flag that the attacker refresh
    // tests.
    AI_FindHome(world, units, count);
    AI_RebuildInfluence(world);
    if (timed) g_PerfPhaseTimers.maps += PerfPhase_NowMs() - start;
    if (slot == 0)
        for (int p = 1; p <= 8; p++)
            if (AI_IsSeatInPlay(world, p) && !g_AIPlayers[p].isComputer)
                AI_RefreshAttacker(world, units, count, p, tick);
    // Slots of different computer seats differ, as eight seats still lie at least seven ticks
    // apart, so at most one seat thinks in a tick.
    for (int p = 1; p <= 8; p++)
        if (AI_IsComputerSeat(world, p) && AI_GetThinkSlot(world, p) == slot) AI_Think(world, units, count, p, tick);
}
