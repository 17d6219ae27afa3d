// The per-tick unit step: one pass over the slots in index order.
#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/mathx.h"
#include "core/perf_timers.h"
#include "units/combat_upkeep.h"
#include "units/construction.h"
#include "units/factory.h"
#include "units/flight.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/patrol.h"
#include "units/qsb_vm.h"
#include "units/script_events.h"
#include "units/targeting.h"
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
#include "units/unit_ground.h"
#include "units/unit_missions.h"
#include "units/unit_table.h"
#include "units/death.h"
#include "units/weapon_scripts.h"
#include "world/world.h"

// Advances the unit table by one tick. Units_StepUnits first gathers move group speeds from the
// group leads, then visits the slots: carried units follow their carrier, and the others go to
// StepUnit. There upkeep and orders come before targeting, targeting before the approach, and the
// approach result selects idling, moving, firing or working; script events come last. Many of
// these calls may end the unit, so its state is tested again between phases. The group speeds, the
// remaining turn and the timing sums are shared across units.
MoveGroupSpeed g_moveGroupSpeeds[MOVE_GROUP_SPEED_ENTRIES];
// Nonzero once the current tick has entered a speed; otherwise lookups return at once and the next
// tick need not clear the table.
uint8_t g_moveGroupSpeedsFilled;
AimWhileMoving g_aimWhileMoving;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.14159265f;

UnitsMissionOrdersFn g_MissionOrders = nullptr;

bool g_Timing = false;
// On for one step while the timing or the probe's unit detail asks for it.
bool g_LapsOn = false;
UnitStepTiming g_TimingSums;

// Adds the time since the mark to a phase and moves the mark.
void Lap(double &sum, double &mark)
{
    if (!g_LapsOn) return;
    const double now = Time_NowMs();
    sum += now - mark;
    mark = now;
}

// Hashes a group to its first table index by keeping the low 14 bits of an unsigned product that
// may wrap. Group 1 lands on 16384 - 1615 = 14769.
uint32_t MoveGroupHome(int32_t group) { return uint32_t(group) * uint32_t(-1615) & 0x3FFF; }

// Brings a difference of headings to the short way round: 4.0 becomes about -2.283.
float WrapAngle(float a)
{
    while (a > kPi) a -= kTwoPi;
    while (a < -kPi) a += kTwoPi;
    return a;
}

// Ends the current activity without starting another (a stunned unit).
void StopActivity(Unit *u, const UnitDef *d)
{
    Units_OnActivityChange(u, 0);
    // The script hears of the stop once; while the band stays 0, later stunned ticks start
    // nothing.
    if (u->moveRateBand != 0) {
        u->moveRateBand = 0;
        int32_t zero = 0;
        Units_StartKnownScript(u, d, QSB_KNOWN_MOVE_RATE, &zero, 1);
    }
}

// A carrier in a lower slot has already moved this tick, while one in a higher slot moves later,
// so its cargo then trails by a tick.
void StepCarried(Unit *u, int slot, int32_t count, Unit *units)
{
    const int c = u->carrierSlot;
    // Without a living carrier the unit comes back to life at the last position it copied, and it
    // must rejoin the grid as well.
    if (c < 0 || c >= count || units[c].state != UNIT_ALIVE) {
        u->state = UNIT_ALIVE;
        Units_GridAddPending(slot);
        u->carrierSlot = -1;
        return;
    }
    u->x = units[c].x;
    u->z = units[c].z;
    if (const UnitDef *d = Units_GetDef(u->defIndex)) {
        Units_RegenerateMana(u, d);
        Units_SelfHeal(u, d);
    }
}

// The idle activity's turn to the facing a move order asked for.
void TurnToArrivalFacing(Unit *u, const UnitDef *d)
{
    if ((u->arrivalFacingState != 1 && u->arrivalFacingState != 2) || u->missionKind != 0 || !(d->maxvelocity > 0))
        return;
    u->arrivalFacingState = 2;
    // The factor is a full turn over 65536: a facing of 49152 becomes 4.712 and, after the wrap,
    // -1.571.
    float heading = float(u->arrivalFacing) * 9.58738e-05f;
    if (heading > kPi) heading -= kTwoPi;
    float factor = 1;
    GameWorld *world = World_Get();
    if (world && !d->canfly) {
        // Road is asked before water, so a unit on both gets the road factor. A factor of zero or
        // less would stop the turn and counts as 1.
        factor = Units_IsOnRoad(world, u) ? d->roadmultiplier : Units_IsInWater(world, u) ? d->watermultiplier : 1;
        if (!(factor > 0)) factor = 1;
    }
    Units_TurnToward(u, d->turnrate * factor, heading);
}

void SendTurnDirection(Unit *u, const UnitDef *def, float headingBefore)
{
    float d = WrapAngle(u->heading - headingBefore);
    // Takes the larger of the turn made this tick and the turn still to go, so the script hears of
    // a long turn even when one tick's share is tiny.
    if (std::fabs(d) < std::fabs(g_turnRemaining)) d = g_turnRemaining;
    // The direction is taken without the division (most units most ticks
    // turn not at all or plainly), the argument only for a change; no turn
    // is straight with argument 0.
    const int8_t dir = int8_t(Units_TurnDirectionBand(d));
    if (dir == u->turnDirection) return;
    int32_t arg = 0;
    if (d != 0) Units_TurnDirectionOf(d, &arg);
    u->turnDirection = dir;
    // Not one of the counted events: started by the program's kept index.
    Units_StartKnownScript(u, def, QSB_KNOWN_TURN_DIRECTION, &arg, 1);
}

// The mark is shared across units: time spent before an early return without a lap falls into the
// next lap taken.
void StepUnit(Unit *u, int slot, UnitStepTiming &t, double &mark)
{
    const UnitDef *d = Units_GetDef(u->defIndex);
    if (u->state != UNIT_ALIVE || !d || u->underConstruction) return;

    // Self-destruct.
    if (u->selfDestructCountdown != 0) {
        if (--u->selfDestructCountdown == 0) {
            // The cause is set only around this kill, so later deaths do not inherit it.
            g_killCause = 5;
            Units_Kill(u, slot, 0);
            g_killCause = 0;
            if (d->deathWeaponBits & 2) {
                // The request is posted after the kill. If the kill left the unit dying,
                // Units_Remove fires it later; if the slot is already free, Units_Remove would
                // ignore it, so it is fired here.
                u->deathWeaponRequest = 2;
                if (u->state == UNIT_FREE) Units_FireDeathWeapon(u, slot);
            }
            return;
        }
    }

    // Upkeep.
    Units_BeginFlight(u, d, World_Get());
    Units_RegenerateMana(u, d);
    Units_UpkeepCloak(u, d);
    Units_ChooseWeaponByMana(u, d);
    Units_SelfHeal(u, d);
    Units_TickWeaponTimers(u, slot, d);
    if (u->state != UNIT_ALIVE) return;
    if (u->missionTimer > 0) --u->missionTimer;

    // Stun.
    if (u->stunTimer != 0) {
        u->speed = 0;
        u->speedPerTick = 0;
        // Counts toward zero from either side: 3 becomes 2 and -3 becomes -2. The upkeep above has
        // already run, so a stunned unit still regains mana, but it takes no orders and chooses no
        // targets.
        u->stunTimer = int16_t(u->stunTimer > 0 ? u->stunTimer - 1 : u->stunTimer + 1);
        StopActivity(u, d);
        Lap(t.upkeep, mark);
        return;
    }

    Units_MissionCleanup(u, slot, d);
    // Stands before the order queue: an idle unit with a pending leash gets the trip to its leash
    // point first, and its queued orders wait because the mission is no longer 0.
    if (u->leashState == 2 && u->missionKind == 0) {
        u->leashState = 0;
        u->missionKind = 4;
        u->goalX = u->leashX;
        u->goalZ = u->leashZ;
        Units_ResetRouteState(u);
    }
    // Only builders that cannot move take the factory step; everyone else draws the next queued
    // order once idle.
    if (!(d->capabilities & UNITCAP_BUILD) || d->maxvelocity > 0) {
        if (u->missionKind == 0 && u->orderCount > 0) Units_PopQueuedOrders(u, slot);
    } else {
        Units_FactoryStep(u, slot, d);
    }
    if (u->state != UNIT_ALIVE) return;
    Lap(t.upkeep, mark);

    Units_GuardReactions(u, slot, d);
    Units_RetargetTimer(u, slot, d);
    Units_UpdateOpportunityTarget(u, slot, d);
    Units_UpdateSecondaryTargets(u, slot, d);
    Units_AcquireOrHuntIdle(u, slot, d);
    if (u->missionKind == 4 && u->targetSlot < 0 && u->leashState == 0 && !d->canfly)
        Units_PatrolAssist(u, slot, d);
    Lap(t.targeting, mark);

    const float headingBefore = u->heading;
    // Reset for each unit, or one that does not turn would report the previous unit's remaining
    // turn to its script.
    g_turnRemaining = 0;
    UnitApproach a;
    Units_ComputeApproach(u, slot, d, &a);
    if (u->state != UNIT_ALIVE) return;
    Lap(t.approach, mark);

    // Announced before the action below runs, so the activity is already current when the unit
    // moves, fires or works.
    Units_OnActivityChange(u, a.result);
    switch (a.result) {
    case 0:
        u->speed = 0;
        u->speedPerTick = 0;
        TurnToArrivalFacing(u, d);
        break;
    case 1:
        Units_StepMoving(u, slot, d, &a);
        break;
    case 2:
        u->speed = 0;
        u->speedPerTick = 0;
        if (a.inPosition) Units_FireCurrentWeapon(u, slot, d);
        break;
    case 3:
        u->speed = 0;
        u->speedPerTick = 0;
        Units_DoWork(u, slot, d);
        break;
    default:
        u->speed = 0;
        u->speedPerTick = 0;
        break;
    }
    if (u->state != UNIT_ALIVE) return;
    Lap(t.work, mark);

    Units_FireSecondaryWeapons(u, slot, d);
    if (u->state != UNIT_ALIVE) return;
    // Both events compare against the heading saved before the approach, so they have to follow
    // everything that can turn the unit.
    Units_SendMoveRate(u, d, u->heading != headingBefore);
    SendTurnDirection(u, d, headingBefore);
    Lap(t.events, mark);
}

}  // namespace

// Keeps the lowest speed entered for a group: 2.5 and then 1.8 leaves 1.8. Collisions move on to
// the next index, wrapping at the end. Group 0 marks an empty entry and is refused, and a full
// table drops the new group.
void Units_EnterMoveGroupSpeed(int32_t group, float speed)
{
    if (group == 0) return;
    uint32_t i = MoveGroupHome(group);
    for (int probes = 0; probes < MOVE_GROUP_SPEED_ENTRIES; ++probes, i = (i + 1) & 0x3FFF) {
        MoveGroupSpeed &e = g_moveGroupSpeeds[i];
        if (e.group == 0) {
            e.group = group;
            e.speed = speed;
            return;
        }
        if (e.group == group) {
            e.speed = std::min(e.speed, speed);
            return;
        }
    }
}

// Returns 0 when the group has no entry. An empty entry ends the search early, which holds because
// entries are never removed singly, only all together at the start of a tick.
float Units_MoveGroupSpeed(int32_t group)
{
    if (group == 0 || !g_moveGroupSpeedsFilled) return 0;
    uint32_t i = MoveGroupHome(group);
    for (int probes = 0; probes < MOVE_GROUP_SPEED_ENTRIES; ++probes, i = (i + 1) & 0x3FFF) {
        const MoveGroupSpeed &e = g_moveGroupSpeeds[i];
        if (e.group == group) return e.speed;
        if (e.group == 0) return 0;
    }
    return 0;
}

void Units_SetMissionOrdersTest(UnitsMissionOrdersFn fn) { g_MissionOrders = fn; }

int Units_MissionUnitHasOrders(int slot) { return g_MissionOrders ? g_MissionOrders(slot) : 0; }

// The rate is spread over 60 calls, so a rate of 3 adds 0.05 each time. Units whose def has no
// mana keep their record untouched.
void Units_RegenerateMana(Unit *u, const UnitDef *d)
{
    if (d->maxmana <= 0) return;
    u->maxMana = float(d->maxmana);
    u->mana += d->manarechargerate / 60.0f;
    u->mana = std::min(u->mana, u->maxMana);
}

void Units_StepUnits()
{
    if (g_moveGroupSpeedsFilled) {
        // Clearing the group is enough, since the speed of an empty entry is not read.
        for (MoveGroupSpeed &e : g_moveGroupSpeeds) e.group = 0;
        g_moveGroupSpeedsFilled = 0;
    }
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    // Finished before any unit steps, so every member sees the same limit whatever its slot. Only
    // living leads on mission 1 that can move contribute.
    for (int s = 0; s < count; ++s) {
        const Unit &u = units[s];
        if (u.state != UNIT_ALIVE || u.missionKind != 1 || u.moveGroup == 0 || !u.moveGroupLead) continue;
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (!d || !(d->maxvelocity > 0)) continue;
        Units_EnterMoveGroupSpeed(u.moveGroup, d->maxvelocity);
        g_moveGroupSpeedsFilled = 1;
    }
    Units_RecountByPlayer();

    // The probe's unit detail takes the same laps; its totals only observe.
    const bool detail = g_PerfPhaseTimers.detail_units != 0;
    // Saved so the detail can report just this step's share, and so the sums can be put back when
    // only the detail asked for laps.
    const UnitStepTiming before = g_TimingSums;
    g_LapsOn = g_Timing || detail;
    double mark = g_LapsOn ? Time_NowMs() : 0;
    for (int slot = 0;; ++slot) {
        // Units spawned during the step above this slot are stepped now.
        units = Units_GetTable(&count);
        if (slot >= count) break;
        // Records lie further apart than the hardware's stride prefetch
        // reaches: the lines every live unit's step reads (upkeep, cloak,
        // mana, the script fields, the weapons, the script pointer) are
        // fetched a few slots ahead. Fetching changes nothing.
        if (slot + 4 < count) {
            const Unit &a = units[slot + 4];
            __builtin_prefetch(&a.selfDestructCountdown);
            __builtin_prefetch(&a.stunTimer);
            __builtin_prefetch(&a.mana);
            __builtin_prefetch(&a.walkThread);
            __builtin_prefetch(&a.weapons[0]);
            __builtin_prefetch(&a.script);
        }
        Unit *u = &units[slot];
        if (u->state == UNIT_CARRIED) {
            StepCarried(u, slot, count, units);
            continue;
        }
        StepUnit(u, slot, g_TimingSums, mark);
    }
    g_LapsOn = false;
    if (detail) {
        PerfPhaseTimers &perf = g_PerfPhaseTimers;
        perf.upkeep += g_TimingSums.upkeep - before.upkeep;
        perf.acquire += g_TimingSums.targeting - before.targeting;
        perf.decide += g_TimingSums.approach - before.approach;
        perf.act += g_TimingSums.work - before.work;
        perf.tail += g_TimingSums.events - before.events;
        if (!g_Timing) g_TimingSums = before;
    }
}

// The goal becomes the unit's own position, so no old destination remains. Queued orders are not
// touched here.
void Units_ClearMission(int slot)
{
    Unit *u = Units_GetRecord(slot);
    if (!u || u->state != UNIT_ALIVE) return;
    u->targetSlot = -1;
    u->missionKind = MISSION_NONE;
    u->speed = 0;
    u->buildTargetSlot = -1;
    u->goalX = u->x;
    u->goalZ = u->z;
    u->speedPerTick = 0;
    Units_ResetRouteState(u);
}

// 182 steps are about one degree, so the argument is roughly whole degrees: a quarter turn is
// 16384 steps and gives 90. Small turns past the band would divide to 0, so 120 steps send 1 and
// -120 send -1.
int Units_TurnDirectionOf(float turn, int32_t *outArg)
{
    const int32_t a = int32_t(turn * 65536.0f / kTwoPi);
    // The band -90..90 counts as straight.
    const int dir = a >= 91 ? 1 : a <= -91 ? -1 : 0;
    int32_t arg = a / 182;
    if (arg == 0) arg = dir;
    if (outArg) *outArg = arg;
    return dir;
}

// Gives the same band as Units_TurnDirectionOf but skips its division for clear cases. Only turns
// near the edge or very large ones fall through: 0.0087 is about 90.7 steps, truncates to 90 and
// counts as straight.
int Units_TurnDirectionBand(float turn)
{
    // The band's edge lies at 91 / 65536 of a full turn (0.008725 radians):
    // the float product and quotient below 0.0086 stay under 90, above
    // 0.0088 over 91, and up to 1000 far inside 32 bits.
    const float m = std::fabs(turn);
    if (turn == 0 || m <= 0.0086f) return 0;
    if (m >= 0.0088f && m <= 1000.0f) return turn > 0 ? 1 : -1;
    return Units_TurnDirectionOf(turn, nullptr);
}

void Units_SetStepTiming(int on) { g_Timing = on != 0; }
void Units_ClearStepTiming() { g_TimingSums = {}; }
