/*
 * Decides where a unit should go for its mission, then carries out the movement and what follows
 * on arrival. Units_ComputeApproach picks one rule from the mission kind, target and leash and
 * fills a UnitApproach with a result, a point and flags; Units_StepMoving takes that record and
 * aims, moves, fires and closes or advances the mission, in that order. Both keep their progress
 * in the Unit itself, so a rule may also end the mission or change the goal. Flying units get a
 * further steering pass that can replace the ground answer. The last part rates how crowded
 * airborne aircraft are, lists them by cell rectangle and stores flight goals.
 */
#include "units/unit_approach.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/mathx.h"
#include "core/perf_timers.h"
#include "core/rng.h"
#include "units/combat.h"
#include "units/combat_upkeep.h"
#include "units/construction.h"
#include "units/flight.h"
#include "units/hostility.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/patrol.h"
#include "units/script_events.h"
#include "units/aiming.h"
#include "units/auras.h"
#include "units/hits.h"
#include "units/projectiles.h"
#include "units/shot_trace.h"
#include "units/unit_removal.h"
#include "units/transport.h"
#include "units/unit_defs.h"
#include "units/unit_missions.h"
#include "units/unit_table.h"
#include "units/weapon_rules.h"
#include "world/features.h"
#include "world/occupancy.h"
#include "world/world.h"

namespace {

// Squared distances, to be compared with DistSq without a root: 0x19000 is 320 * 320 and 0x4000 is
// 128 * 128.
constexpr int64_t AIM_WHILE_MOVING_REACH_SQ = 0x19000;
constexpr int64_t AIR_PATROL_TURN_SQ = 0x4000;

Unit *LiveAt(int slot) { return Units_AliveAt(slot); }

int64_t DistSq(int64_t ax, int64_t az, int64_t bx, int64_t bz) { return Units_PointDistSq(ax, az, bx, bz); }

int OrOne(int v) { return v > 0 ? v : 1; }

// Size of a target for the reach rules: per axis the larger of the unit's
// footprint and its def's.
void TargetSize(const Unit *t, int *w, int *h)
{
    const UnitDef *td = Units_GetDef(t->defIndex);
    *w = std::max<int>(t->footprintW, td ? td->footprintx : 0);
    *h = std::max<int>(t->footprintH, td ? td->footprintz : 0);
}

// The guard rule counts the def's footprint only for a yardmap structure.
void GuardSize(const Unit *t, int *w, int *h)
{
    const UnitDef *td = Units_GetDef(t->defIndex);
    if (td && td->yardmap && td->bmcode == 0 && td->footprintx > 0 && td->footprintz > 0) {
        *w = std::max<int>(t->footprintW, td->footprintx);
        *h = std::max<int>(t->footprintH, td->footprintz);
    } else {
        *w = t->footprintW;
        *h = t->footprintH;
    }
}

// A def distance of 0 or less means the default of 48.
int ReachOr48(int v) { return v < 1 ? 48 : v; }

// Leaves the goal and the target fields alone; callers that must not come back to the same target
// clear those first.
void EndMission(Unit *u)
{
    u->missionKind = 0;
    Units_ResetRouteState(u);
}

// Reach is counted in cells of 16 units, hence the factor 256 on the squares. A 2-cell wide guard
// of a 3 by 4 target may stand 2 + 4 + 5 = 11 cells, or 176 units, away. Inside that it holds its
// place and turns toward the target.
void ApproachGuard(Unit *u, const UnitDef *d, const Unit *t, UnitApproach *out)
{
    const int64_t dx = int64_t(t->x) - u->x, dz = int64_t(t->z) - u->z;
    int tw = 0, th = 0;
    GuardSize(t, &tw, &th);
    const int64_t reach = OrOne(u->footprintW) + std::max(tw, th) + 5;
    if (dx * dx + dz * dz > reach * reach * 256) {
        out->result = 1;
        u->goalX = t->x;
        u->goalZ = t->z;
        out->x = t->x;
        out->z = t->z;
    } else {
        out->result = 0;
        Units_TurnInPlaceIfSlow(u, d, float(dx), float(dz), 1000.0f);
    }
}

void ApproachFeature(Unit *u, const UnitDef *d, UnitApproach *out)
{
    GameWorld *world = World_Get();
    int found = -1;
    // The two target fields hold the feature's cell, not its index, so the feature has to be
    // searched for on every call.
    if (world && world->features && u->featureTarget2 >= 0) {
        for (int i = 0; i < world->featureCount; ++i) {
            const FeatureInstance &f = world->features[i];
            if (f.cellX == uint16_t(u->featureTarget) && f.cellZ == uint16_t(u->featureTarget2)) {
                found = i;
                break;
            }
        }
    }
    // The index test comes first, so the fade is asked only for a feature that was found. A
    // feature that is gone or already fading ends the mission, and both fields go to -1 so that
    // this rule is not chosen again.
    if (found < 0 || Features_GetFade(world, found) > 0) {
        u->featureTarget = -1;
        u->featureTarget2 = -1;
        EndMission(u);
        out->result = 0;
        return;
    }
    int cx = u->x, cz = u->z;
    Features_GetCentre(world, found, &cx, &cz);
    out->x = cx;
    out->z = cz;
    u->goalX = cx;
    u->goalZ = cz;
    const FeatureDef *fd = Features_GetDef(world->features[found].definition);
    const int s = fd ? std::max(1, std::max(fd->footprintX, fd->footprintZ)) : 1;
    // Half the longer footprint side is added to the build distance: with no builddistance and a 2
    // by 3 feature, 48 + 3 * 8 = 72.
    const int64_t reach = ReachOr48(d->builddistance) + int64_t(s) * 8;
    if (DistSq(u->x, u->z, cx, cz) <= reach * reach) {
        out->result = 3;
        Units_TurnInPlaceIfSlow(u, d, float(cx - u->x), float(cz - u->z), 1.0f);
    } else {
        out->result = 1;
    }
}

// The passenger's side of a loading. It goes on only while the transport is alive, on mission 8
// and able to take it; otherwise the passenger drops the target and its mission ends.
void ApproachSeekTransport(Unit *u, int slot, const UnitDef *d, Unit *t, UnitApproach *out)
{
    if (t && t->missionKind == 8 && Transport_CanLoad(t, u)) {
        out->result = 0;
        // A transport that already targets this unit comes to it, so the unit waits. Otherwise it
        // walks to 16 units inside the loading distance: 48 - 16 = 32 for a def without one.
        if (t->targetSlot != slot && d->maxvelocity > 0) {
            const UnitDef *td = Units_GetDef(t->defIndex);
            const int64_t reach = std::max(0, ReachOr48(td ? td->transportdistance : 0) - 16);
            if (DistSq(u->x, u->z, t->x, t->z) > reach * reach) {
                out->result = 1;
                u->goalX = out->x = t->x;
                u->goalZ = out->z = t->z;
            }
        }
        return;
    }
    u->targetSlot = -1;
    EndMission(u);
    out->result = 0;
}

// Mission 8 gets here only for a def without UNITCAP_TRANSPORT, since Units_ComputeApproach sends
// the others to Transport_StepLoad first.
void ApproachWork(Unit *u, int slot, const UnitDef *d, Unit *t, UnitApproach *out)
{
    int tw = 0, th = 0;
    TargetSize(t, &tw, &th);
    const int m = u->missionKind;
    // The target's half diagonal is added to the distance, so large targets can be worked on from
    // their edge: builddistance 60 and a 3 by 4 target give 60 + 40 = 100.
    const int64_t reach = ReachOr48(m == 8 ? d->transportdistance : d->builddistance) +
                          int64_t(8.0 * std::sqrt(double(tw) * tw + double(th) * th));
    if (DistSq(u->x, u->z, t->x, t->z) > reach * reach) {
        out->result = 1;
        u->goalX = out->x = t->x;
        u->goalZ = out->z = t->z;
        return;
    }
    if (m == 6 || m == 7) {
        out->result = 3;
    } else if (Transport_CanLoad(u, t)) {
        // The target's slot is its offset from the start of the unit table, so t must point into
        // that table.
        Transport_Attach(u, slot, t, int(t - Units_GetTable(nullptr)));
    } else {
        // A load the unit cannot carry out ends, or it would stand there
        // loading for ever.
        u->targetSlot = -1;
        EndMission(u);
        return;
    }
    Units_TurnInPlaceIfSlow(u, d, float(t->x - u->x), float(t->z - u->z), 1.0f);
}

void ApproachSuppress(Unit *u, int slot, const UnitDef *d, UnitApproach *out)
{
    const WeaponDef *w = Units_CurrentWeapon(u, d);
    // An airborne flyer attacks the point by air steering, with -1 as the target slot because
    // there is no unit. If neither air style applies, the call answers 0 and the ground rule below
    // decides.
    if (d->canfly && w && !w->dropped && u->airborne) {
        if (Units_SteerAirAttack(u, slot, d, -1, u->goalX, u->goalZ, Weapon_Range(w) > 0, out)) return;
    }
    const int64_t r = Weapon_Range(w);
    // A range below 1 is never in reach, so such a unit keeps moving to the goal.
    if (r >= 1 && DistSq(u->x, u->z, u->goalX, u->goalZ) <= r * r) {
        // In reach is in firing position, as for a target: the engage step
        // fires only then.
        out->result = 2;
        out->inPosition = 1;
        Units_TurnInPlaceToward(u, d, float(u->goalX - u->x), float(u->goalZ - u->z));
    } else {
        out->result = 1;
        out->x = u->goalX;
        out->z = u->goalZ;
    }
}

void ApproachMove(Unit *u, const UnitDef *d, UnitApproach *out)
{
    out->result = 1;
    out->x = u->goalX;
    out->z = u->goalZ;
    // An aircraft outside a move group heads for the nearest point of a circle round the goal, not
    // the goal itself, which keeps several sent to one spot apart.
    if (d->canfly && u->moveGroup == 0) {
        // Radius 0 means not drawn yet. The draw is kept in the unit, so the circle does not
        // change from one call to the next.
        if (u->scatterRadius == 0) {
            u->scatterRadius = uint8_t(5 + Rng_Below(5));
            u->scatterLimit = uint8_t(5 + Rng_Below(10));
        }
        const int64_t D2 = DistSq(u->x, u->z, u->goalX, u->goalZ);
        const int64_t rad = int64_t(u->scatterRadius) * 16;
        if (D2 > rad * rad) {
            // Scales the offset from goal to unit down to the radius. With scatterRadius 5 the
            // circle is 80 units; from 400 units east, f is 0.2 and the point lies 80 east of the
            // goal. Inside the circle the unit's own position is the destination.
            const float f = float(rad) / std::sqrt(float(D2));
            out->x = u->goalX + int32_t(float(u->x - u->goalX) * f);
            out->z = u->goalZ + int32_t(float(u->z - u->goalZ) * f);
        } else {
            out->x = u->x;
            out->z = u->z;
        }
    }
    // The attack-move target only allows firing on the way; the destination stays as set above.
    if (u->attackMoveHandle) {
        const Unit *o = LiveAt(Units_FindByHandle(u->attackMoveHandle));
        if (o && Units_WeaponSlotInRange(u, d, Units_CurrentWeaponSlot(u, d), o)) out->fire = 1;
    }
}

}  // namespace

// Goal 1 moves to the point, goal 2 holds and turns toward it. Any other goal leaves the record
// untouched, so the answer already in it stands.
void Units_ApplyAirGoal(Unit *u, const UnitDef *d, int goal, int32_t gx, int32_t gz, UnitApproach *out)
{
    if (goal == 1) {
        out->result = 1;
        out->x = gx;
        out->z = gz;
    } else if (goal == 2) {
        out->result = 0;
        out->x = gx;
        out->z = gz;
        Units_TurnInPlaceToward(u, d, float(gx - u->x), float(gz - u->z));
    }
}

// Hover attack is preferred to attack runs. On 0 nothing in the record has changed and the caller
// must apply its own rule; on 1 the air flag is set, which also keeps the attack run state alive
// in Units_ComputeApproach.
int Units_SteerAirAttack(Unit *u, int slot, const UnitDef *d, int ts, int32_t x, int32_t z, bool runs, UnitApproach *out)
{
    int goal = 0, inRange = 0;
    int32_t gx = out->x, gz = out->z;
    if (d->hoverattack)
        Units_SteerHoverAttack(u, slot, d, ts, x, z, &goal, &gx, &gz, &inRange);
    else if (runs)
        Units_SteerAttackRun(u, slot, d, ts, x, z, &goal, &gx, &gz, &inRange);
    else
        return 0;
    out->air = 1;
    Units_ApplyAirGoal(u, d, goal, gx, gz, out);
    out->inPosition = inRange ? 1 : 0;
    return 1;
}

// The first matching rule wins, so the order of the tests matters. In the rules here result 0 is
// stay, 1 is move to the point, 2 is in firing position and 3 is near enough to work.
void Units_ComputeApproach(Unit *u, int slot, const UnitDef *d, UnitApproach *out)
{
    *out = UnitApproach{0, u->x, u->z, 0, 0, 0, 0, 0};
    // Kept because the rules below may turn the unit in place; if air steering takes over, that
    // turn has to be undone.
    const float headingBefore = u->heading;
    const int m = u->missionKind;
    if (m == 3) {
        Units_BuildApproach(u, slot, d, out);
    } else {
        u->buildRepeat = 0;
        u->buildSitePending = 0;
        Unit *t = u->targetSlot >= 0 ? LiveAt(u->targetSlot) : nullptr;
        // Stays true when the slot no longer holds a live unit. The rules for no target are then
        // passed over, and apart from missions 3, 8 and 12, which have their own handling, the
        // unit stands still with result 0.
        const bool hasTarget = u->targetSlot >= 0;
        if (m == 5 && t) {
            ApproachGuard(u, d, t, out);
        } else if ((m == 7 || m == 11) && !hasTarget && u->featureTarget >= 0) {
            ApproachFeature(u, d, out);
        } else if (m == 8 && hasTarget && (d->capabilities & UNITCAP_TRANSPORT)) {
            out->result = Transport_StepLoad(u, slot, d, &out->x, &out->z);
        } else if (m == 12 && hasTarget) {
            ApproachSeekTransport(u, slot, d, t, out);
        } else if ((m == 6 || m == 7 || m == 8) && t) {
            ApproachWork(u, slot, d, t, out);
        } else if (t) {
            Units_ApproachTarget(u, slot, d, u->targetSlot, out);
        } else if (!hasTarget && m == 10 && d->weaponCount > 0) {
            ApproachSuppress(u, slot, d, out);
        } else if (!hasTarget && m == 1) {
            ApproachMove(u, d, out);
        } else if (!hasTarget && (m == 4 || (m == 0 && u->leashState == 1))) {
            out->result = 1;
            // Returning to the leash point goes before the patrol goal.
            out->x = u->leashState == 1 ? u->leashX : u->goalX;
            out->z = u->leashState == 1 ? u->leashZ : u->goalZ;
        } else if (!hasTarget && m == 9) {
            out->result = Units_StepUnload(u, slot, d, &out->x, &out->z);
        } else {
            out->result = 0;
        }
    }
    // No air attack was steered in this call, so the run's timers, flags and waypoint are dropped
    // and the next attack starts from the beginning.
    if (!out->air && u->attackRunState != 0) {
        u->attackRunState = 0;
        u->airTimer = u->airPassCount = 0;
        u->attackRunFlags = 0;
        u->airWaypointX = u->airWaypointZ = 0;
    }
    // The steering starts from the point chosen above and may replace it. Goal 0 keeps the mission
    // rule's answer.
    if (d->canfly && u->state == UNIT_ALIVE) {
        int goal = 0;
        int32_t gx = out->x, gz = out->z;
        out->steered = Units_SteerAir(u, slot, d, &goal, &gx, &gz) ? 1 : 0;
        Units_ApplyAirGoal(u, d, goal, gx, gz, out);
        if (out->steered) u->heading = headingBefore;
    }
}

namespace {

// The probe's walk detail (observed only): the walk's set-up (plan), its
// route searches, aiming and firing while moving, and the movement step
// around the searches with the arrival (step).
struct WalkLaps {
    // Declared before mark, which reads it: members are initialised in the order of declaration.
    // With the detail off, the clock is not read.
    bool on = g_PerfPhaseTimers.detail_units != 0;
    double mark = on ? PerfPhase_NowMs() : 0;
    double pathAtStep = 0;
    WalkLaps()
    {
        if (on) g_PerfPhaseTimers.walkCalls += 1;
    }
    void Into(double &total)
    {
        if (!on) return;
        const double now = PerfPhase_NowMs();
        total += now - mark;
        mark = now;
    }
    // Books the time since the last lap on every way out of Units_StepMoving, early returns
    // included.
    ~WalkLaps() { Into(g_PerfPhaseTimers.wstep); }
    void BeginStep() { pathAtStep = g_PerfPhaseTimers.path; }
    // The step's time less the searches it made, which count as route time.
    void EndStep()
    {
        if (!on) return;
        // A step of 5 ms during which the path timer grew by 2 ms adds 2 to wroute and 3 to wstep.
        const double searched = g_PerfPhaseTimers.path - pathAtStep;
        const double now = PerfPhase_NowMs();
        g_PerfPhaseTimers.wroute += searched;
        g_PerfPhaseTimers.wstep += now - mark - searched;
        mark = now;
    }
};

}  // namespace

// Takes the record Units_ComputeApproach filled for the same unit. The aim is set before the move
// and the shot comes after it, so the unit fires from its new position. Whatever depends on
// arrival comes last.
void Units_StepMoving(Unit *u, int slot, const UnitDef *d, const UnitApproach *a)
{
    WalkLaps laps;
    Units_EnsureScriptThread(u, "walk", &u->walkThread, nullptr, 0);
    laps.Into(g_PerfPhaseTimers.wplan);
    const bool turnsInPlace = d->canfly ? d->hoverattack != 0 : d->turninplacerate > 0;
    if (a->air && d->maxvelocity > 0 && turnsInPlace) {
        const bool hasTarget = u->targetSlot >= 0;
        // With a target, the unit must be on its own attack course, not steered elsewhere, and
        // within 320 units of its destination. Without one, being in firing position on the goal
        // is enough.
        const bool aim = hasTarget ? ((u->attackRunFlags & 0x40) && !a->steered &&
                                      DistSq(a->x, a->z, u->x, u->z) <= AIM_WHILE_MOVING_REACH_SQ)
                                   : a->inPosition != 0;
        if (aim) {
            const Unit *t = hasTarget ? LiveAt(u->targetSlot) : nullptr;
            const int32_t ax = t ? t->x : u->goalX, az = t ? t->z : u->goalZ;
            // A point exactly at the unit has no direction, so no aim is set.
            if (ax != u->x || az != u->z)
                g_aimWhileMoving = {1, uint8_t(hasTarget ? 1 : 0), Math_Atan2(float(ax - u->x), -float(az - u->z))};
        }
    }
    laps.Into(g_PerfPhaseTimers.waim);
    laps.BeginStep();
    const int arrived = Units_StepMoveTo(u, d, a->x, a->z);
    laps.EndStep();
    // This is a global, so it is cleared straight after the step; otherwise the next unit to move
    // would take over this one's aim.
    g_aimWhileMoving = {};
    if (u->state != UNIT_ALIVE) return;

    const int m = u->missionKind;
    // An airborne patroller turns to its next leg within 128 units of the goal, without having to
    // reach it. It must also be more than 128 from the leg's other end: on a leg of 200 units it
    // is near the goal from 72 on, but turns only past 128. If both ends are closer together than
    // that, arrival below changes the leg.
    if (!arrived && !a->steered && u->airborne && m == 4 && u->targetSlot < 0 && u->leashState != 1) {
        int32_t ox = u->patrolFromX, oz = u->patrolFromZ;
        if (u->orderCount > 0 && u->orders[0].type == UNIT_ORDER_PATROL) {
            ox = u->orders[0].x;
            oz = u->orders[0].z;
        }
        if (DistSq(u->x, u->z, u->goalX, u->goalZ) <= AIR_PATROL_TURN_SQ &&
            DistSq(u->x, u->z, ox, oz) > AIR_PATROL_TURN_SQ)
            Units_NextPatrolLeg(u);
    }
    if (((a->air || a->charge) && a->inPosition) || a->fire) {
        Units_FireCurrentWeapon(u, slot, d);
        laps.Into(g_PerfPhaseTimers.waim);
        // Tested again after the move and after the shot, since a unit that is no longer alive
        // must not have its mission advanced.
        if (u->state != UNIT_ALIVE) return;
    }
    if (!arrived) return;
    // A finished charge returns before the speed is zeroed, so the unit keeps its momentum.
    if (a->charge) {
        Units_EndCharge(u);
        Units_ResetRouteState(u);
        return;
    }
    u->speed = 0;
    u->speedPerTick = 0;
    // The point came from air steering, not from the mission, so reaching it does not complete the
    // mission.
    if (a->steered) return;
    // Read afresh, because the move, the patrol change or the shot may have altered the mission
    // since m was taken.
    const int mission = u->missionKind;
    if (mission == 1) {
        // The move ends only when one of the scatter values is 0. An aircraft with both still set
        // stays on its mission after arriving.
        if (u->scatterLimit == 0 || u->scatterRadius == 0) {
            u->missionKind = 0;
            u->scatterLimit = u->scatterRadius ? 2 : 0;
            u->scatterRadius = 0;
            Units_ResetRouteState(u);
            u->moveGroup = 0;
            u->moveGroupLead = 0;
            if (u->arrivalFacingState == 1) u->arrivalFacingState = 2;
        }
    } else if (mission == 3 && u->buildTargetSlot < 0) {
        Units_ArriveAtBuildSite(u, slot, d);
    } else if (mission == 9 && u->unloadApproaching) {
        // The mover stops at the approach point or gives up on it; given up
        // out of reach of the drop point, the unload ends.
        u->unloadApproaching = 0;
        const int64_t reach = ReachOr48(d->transportdistance);
        if (DistSq(u->x, u->z, u->goalX, u->goalZ) > reach * reach) u->missionKind = 0;
        Units_ResetRouteState(u);
    } else if (mission == 8 && (d->capabilities & UNITCAP_TRANSPORT) && LiveAt(u->targetSlot)) {
        const Unit *t = LiveAt(u->targetSlot);
        const int64_t reach = ReachOr48(d->transportdistance);
        // The target is given up only when it stands still out of reach; one that is moving may
        // yet come nearer.
        if (DistSq(u->x, u->z, t->x, t->z) > reach * reach && t->speed == 0 && !(t->speedPerTick > 0))
            Units_PopTargetList(u);
    } else if (u->leashState == 1 && u->targetSlot < 0 && (mission == 0 || mission == 4)) {
        // Tested before the patrol branch, so getting back to the leash point does not count as
        // finishing a leg. A patrol then goes on to its old goal.
        u->leashState = 0;
        Units_ResetRouteState(u);
    } else if (mission == 4 && u->targetSlot < 0) {
        Units_NextPatrolLeg(u);
    }
}

// ---- Aircraft ----

int Units_CompareAirCells(const void *pa, const void *pb)
{
    // Orders by left cell for the sweep in Units_RateAirCrowding. The slot breaks ties, because
    // qsort leaves equal entries in no set order.
    const AirCellEntry *a = static_cast<const AirCellEntry *>(pa), *b = static_cast<const AirCellEntry *>(pb);
    if (a->cellX != b->cellX) return a->cellX < b->cellX ? -1 : 1;
    if (a->slot != b->slot) return a->slot < b->slot ? -1 : 1;
    return 0;
}

namespace {

bool InAir(const Unit &u)
{
    if (u.state != UNIT_ALIVE || u.underConstruction || !u.airborne) return false;
    const UnitDef *d = Units_GetDef(u.defIndex);
    return d && d->canfly;
}

// Positions are footprint centres, so the corner lies 8 units per cell back: a 3-cell unit at x
// 100 starts at 76.
void FootCells(const Unit &u, int *x, int *z, int *w, int *h)
{
    *w = OrOne(u.footprintW);
    *h = OrOne(u.footprintH);
    *x = Map_CellOf(u.x - *w * 8);
    *z = Map_CellOf(u.z - *h * 8);
}

// One entry per slot at most, so UNIT_MAX entries are enough.
AirCellEntry g_AirEntries[UNIT_MAX];

}  // namespace

void Units_RateAirCrowding()
{
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    int n = 0;
    for (int s = 0; s < count; ++s) {
        if (!InAir(units[s])) continue;
        int x, z, w, h;
        FootCells(units[s], &x, &z, &w, &h);
        g_AirEntries[n++] = {int16_t(s), int16_t(x), int16_t(z), int16_t(w), int16_t(h), 0};
    }
    if (n >= 2) {
        std::qsort(g_AirEntries, size_t(n), sizeof(AirCellEntry), Units_CompareAirCells);
        for (int i = 0; i < n; ++i) {
            AirCellEntry &a = g_AirEntries[i];
            // Sorted by left cell, so the inner loop can stop at the first entry that begins
            // beyond a's right edge: with a at cell 10 and 3 wide, entries at 10 to 12 are tested
            // and 13 ends it. Each overlapping pair counts once for both sides, up to 8.
            for (int j = i + 1; j < n && g_AirEntries[j].cellX < a.cellX + a.w; ++j) {
                AirCellEntry &b = g_AirEntries[j];
                if (b.cellX + b.w > a.cellX && a.cellZ < b.cellZ + b.h && b.cellZ < a.cellZ + a.h) {
                    a.count = int16_t(std::min(a.count + 1, 8));
                    b.count = int16_t(std::min(b.count + 1, 8));
                }
            }
        }
    }
    // Counts by slot; units not collected (landed) count 0.
    static int8_t counts[UNIT_MAX];
    // The array is static and still holds the previous call's counts.
    for (int s = 0; s < count; ++s) counts[s] = 0;
    for (int i = 0; i < n; ++i) counts[g_AirEntries[i].slot] = int8_t(g_AirEntries[i].count);
    for (int s = 0; s < count; ++s) {
        Unit &u = units[s];
        if (u.state != UNIT_ALIVE || u.underConstruction) continue;
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (!d || !d->canfly) continue;
        const int c = counts[s];
        // The old level is capped at 10 before the change, so the result is at most 24. No
        // neighbour takes off 2, 1 to 7 add their number, 8 adds 14: level 12 with 3 neighbours
        // becomes 13, and level 1 with none becomes 0. Landed aircraft therefore ease off too.
        const int level = std::min<int>(u.airCrowding, 10) + (c == 0 ? -2 : c >= 8 ? 14 : c);
        u.airCrowding = uint8_t(std::max(level, 0));
    }
}

int Units_ListAircraftInRect(int except, int cellX, int cellZ, int w, int h, int16_t *out, int max)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int found = 0;
    for (int s = 0; s < count; ++s) {
        if (s == except || !InAir(units[s])) continue;
        int x, z, fw, fh;
        FootCells(units[s], &x, &z, &fw, &fh);
        if (x >= cellX + w || x + fw <= cellX || z >= cellZ + h || z + fh <= cellZ) continue;
        // Counting goes on when the list is full or out is null, so the answer can exceed max;
        // callers must not read past the smaller of the two.
        if (out && found < max) out[found] = int16_t(s);
        ++found;
    }
    return found;
}

void Units_SetFlightGoal(Unit *u, int mode, int32_t x, int32_t z, int flag)
{
    if (!u) return;
    GameWorld *world = World_Get();
    // The goal is kept 32 units inside the map: on a width of 1024, x 5 becomes 32 and 1020
    // becomes 992. A map of 64 or less has no room for both margins, and std::clamp needs its
    // lower bound not above the upper, so the goal is then stored as given.
    if (world && world->mapWidth > 64 && world->mapHeight > 64) {
        x = std::clamp(std::max(x, 32), 32, world->mapWidth - 32);
        z = std::clamp(std::max(z, 32), 32, world->mapHeight - 32);
    }
    u->flightState = uint8_t(mode);
    u->arrivalRadius = uint8_t(flag);
    u->flightGoalX = x;
    u->flightGoalZ = z;
}
