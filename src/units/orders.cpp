// Unit orders. Part of the simulation: actions run inside the tick (the
// order executor, missions, the computer player, the unit step).
#include "units/orders.h"

#include <cstdio>
#include <cstring>

#include "units/housekeeping.h"
#include "units/kill_credit.h"
#include "units/movement.h"
#include "units/ownership.h"
#include "units/script_events.h"
#include "units/unit_api.h"
#include "units/buildables.h"
#include "units/construction.h"
#include "units/factory.h"
#include "units/footprints.h"
#include "units/targeting.h"
#include "units/unit_queries.h"
#include "units/weapon_rules.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/world.h"

// Shared by the order functions below, which reach it through Units_ClearOrderState. It is read
// only there: while it is non-zero the reset leaves orderCount alone, so whoever sets it must
// clear it again or later orders will stop emptying the queue.
int32_t UnitQueueKeepFlag;

// Leaves missionKind, targetSlot, buildTargetSlot, attackOrigin, the goal and the load list as
// they were, so a caller must write those that its new mission uses. It has to run before the new
// mission's fields are filled in, because it would wipe a move group, leash or build site set
// earlier.
void Units_ClearOrderState(Unit *u)
{
    if (!u) return;
    if (!UnitQueueKeepFlag) u->orderCount = 0;
    // Keeps the low three bits and drops the rest: 0x1D becomes 5.
    u->meleeFlags &= 7;
    u->leashState = 0;
    u->flightState = 0;
    u->scatterRadius = 0;
    u->landingRetries = u->scatterLimit = 0;
    u->buildSitePending = 0;
    u->buildRepeat = 0;
    u->buildSiteRotation = 0;
    u->moveGroup = 0;
    u->moveGroupLead = 0;
    u->arrivalFacingState = 0;
    u->attackRunState = 0;
    u->airTimer = u->airPassCount = 0;
    u->attackRunFlags = 0;
    u->airWaypointX = u->airWaypointZ = 0;
}

// Works from the mission fields alone and changes nothing in the unit. On a 0 answer the output
// may already be partly filled, so only the return value tells whether it can be used.
int Units_MissionToOrder(const Unit *u, UnitOrder *out)
{
    if (!u || !out) return 0;
    memset(out, 0, sizeof *out);
    out->x = u->goalX;
    out->z = u->goalZ;
    // The handle is also kept in a local, because some cases below clear or replace the one in the
    // order but still need to know whether there was a target.
    out->targetHandle = Units_GetHandle(u->targetSlot);
    const uint32_t target = out->targetHandle;
    switch (u->missionKind) {
    case MISSION_MOVE:
        out->type = UNIT_ORDER_MOVE;
        out->moveGroup = u->moveGroup;
        out->faceOnArrival = u->arrivalFacingState == 1;
        out->matchSpeed = u->moveGroupLead != 0;
        out->arrivalFacing = out->faceOnArrival ? u->arrivalFacing : 0;
        return 1;
    case MISSION_ATTACK:
        // Origin 0 is a target the unit picked itself and is not worth queueing. Origin 4 comes
        // back as a capture; 1, 2 and 3 all come back as a plain attack, so a scripted attack
        // started again from the queue does not keep its origin.
        if (u->attackOrigin == 0 || !target) return 0;
        out->type = u->attackOrigin == ATTACK_ORIGIN_CAPTURE ? UNIT_ORDER_CAPTURE : UNIT_ORDER_ATTACK;
        return 1;
    case MISSION_BUILD: {
        const Unit *frame = Units_GetRecord(u->buildTargetSlot);
        // Once the nanoframe stands, the rest of the job is helping it along. A repair order on an
        // unfinished unit leads Units_OrderRepair back to MISSION_BUILD with the same
        // buildTargetSlot, whereas a build order would look for a free site.
        if (!u->buildSitePending && frame && frame->state == UNIT_ALIVE && frame->underConstruction) {
            out->type = UNIT_ORDER_REPAIR;
            out->targetHandle = frame->handle;
            return 1;
        }
        // With no frame, no pending site and no repeat there is nothing left to build.
        if (!u->buildSitePending && !u->buildRepeat) return 0;
        out->type = UNIT_ORDER_BUILD;
        out->targetHandle = 0;
        out->defIndex = u->buildSiteDef;
        // Keeps the rotation in 0 to 3, so 5 becomes 1.
        out->rotation = u->buildSiteRotation & 3;
        out->repeat = u->buildRepeat ? 1 : 0;
        return 1;
    }
    case MISSION_GUARD:
        out->type = UNIT_ORDER_GUARD;
        return target != 0;
    case MISSION_REPAIR:
        out->type = UNIT_ORDER_REPAIR;
        return target != 0;
    case MISSION_RECLAIM:
        // Without a target unit the mission is reclaiming a feature. The sweep order carries only
        // the goal point and searches there again when it starts.
        out->type = target ? UNIT_ORDER_RECLAIM : UNIT_ORDER_SWEEP;
        return 1;
    case MISSION_UNLOAD: out->type = UNIT_ORDER_UNLOAD; return 1;
    case MISSION_SUPPRESS: out->type = UNIT_ORDER_ATTACK_GROUND; return 1;
    case MISSION_RAISE: out->type = UNIT_ORDER_RAISE; return 1;
    case MISSION_PATROL:
        // Back on its beat between the same two points.
        out->type = UNIT_ORDER_PATROL;
        out->targetHandle = 0;
        out->repeat = 1;
        return 1;
    case MISSION_LOAD:
    case MISSION_SEEK_TRANSPORT: {
        out->type = UNIT_ORDER_RESUME_LOAD;
        // The mission kind alone does not tell the two apart, since Units_OrderLoad also gives
        // MISSION_LOAD to units that are not transports.
        const UnitDef *d = Units_GetDef(u->defIndex);
        // A transport picks up its own list again; a passenger needs its transport.
        if (d && (d->capabilities & UNITCAP_TRANSPORT) && u->missionKind == MISSION_LOAD) {
            out->targetHandle = 0;
            return u->loadListCount > 0;
        }
        return target != 0;
    }
    default: return 0;
    }
}

// ---- Shared helpers of the actions ----

namespace {

Unit *AliveUnit(int slot)
{
    Unit *u = Units_GetRecord(slot);
    return u && u->state == UNIT_ALIVE ? u : nullptr;
}

// Alive and finished: what most actions need.
Unit *Usable(int slot)
{
    Unit *u = AliveUnit(slot);
    return u && !u->underConstruction ? u : nullptr;
}

// Accepts null, as do Moves and Has, so the actions can chain these on an unchecked slot. A
// non-null def therefore proves that the unit exists too, and many actions below test only the
// def.
const UnitDef *DefOf(const Unit *u) { return u ? Units_GetDef(u->defIndex) : nullptr; }
bool Moves(const UnitDef *d) { return d && d->maxvelocity > 0.0f; }
bool Has(const UnitDef *d, uint32_t cap) { return d && (d->capabilities & cap); }
// A builder that cannot move. Such units take walk and stop orders as rally settings instead of
// missions.
bool IsFactory(const UnitDef *d) { return Has(d, UNITCAP_BUILD) && !Moves(d); }

// Every new mission resets the order state first and the route after.
void BeginMission(Unit *u) { Units_ClearOrderState(u); }
// Despite the name it ends nothing: it is the last step of setting a mission up, run once the
// kind, target and goal are written.
void EndMission(Unit *u) { Units_ResetRouteState(u); }

void SetGoal(Unit *u, int x, int z)
{
    u->goalX = x;
    u->goalZ = z;
}

}  // namespace

// ---- Player, mission and script orders ----

namespace {

// Move and patrol: a factory takes the point as its rally (kind 1 move, 2
// patrol) with its waypoints emptied; any other unit walks there.
int WalkOrder(int unit, int x, int z, int16_t mission)
{
    Unit *u = Usable(unit);
    const UnitDef *d = DefOf(u);
    if (!d) return 0;
    // Handled before BeginMission, so a factory keeps its current mission. Its queue is emptied
    // directly, whatever UnitQueueKeepFlag says.
    if (IsFactory(d)) {
        u->rallyKind = mission == MISSION_PATROL ? 2 : 1;
        u->rallyX = x;
        u->rallyZ = z;
        u->orderCount = 0;
        return 1;
    }
    BeginMission(u);
    if (mission == MISSION_PATROL) {
        // A patrol needs two ends: the place where the unit stands now and the ordered point,
        // which becomes the first goal.
        u->patrolFromX = u->x;
        u->patrolFromZ = u->z;
    }
    u->missionKind = mission;
    u->targetSlot = -1;
    u->buildTargetSlot = -1;
    SetGoal(u, x, z);
    EndMission(u);
    Units_StartWalk(u);
    return 1;
}

}  // namespace

int Units_OrderMove(int unit, int x, int z) { return WalkOrder(unit, x, z, MISSION_MOVE); }
int Units_OrderPatrol(int unit, int x, int z) { return WalkOrder(unit, x, z, MISSION_PATROL); }

int Units_OrderAttack(int unit, int target)
{
    Unit *u = Usable(unit);
    const Unit *t = AliveUnit(target);
    // Without a weapon it would stand by its target for ever.
    if (!u || !t || unit == target || !Units_AreEnemies(u->owner, t->owner) || t->cloaked ||
        !Units_DefHasWeapons(DefOf(u)))
        return 0;
    // All refusals lie above this line, so a refused attack leaves the running mission untouched.
    // Attacks set no goal point; the target slot is what they go by.
    BeginMission(u);
    u->attackOrigin = 1;
    u->missionKind = MISSION_ATTACK;
    u->targetSlot = int16_t(target);
    EndMission(u);
    return 1;
}

// Leaves every check to Units_OrderAttack and then replaces the origin 1 it wrote with 2. The
// record needs no null test, because a successful attack order proves that it exists.
int Units_OrderScriptedAttack(int unit, int target)
{
    if (!Units_OrderAttack(unit, target)) return 0;
    Units_GetRecord(unit)->attackOrigin = 2;
    return 1;
}

int Units_OrderCapture(int unit, int target)
{
    Unit *u = Usable(unit);
    // The capability test must come first: it fails for a missing unit, which keeps u->owner from
    // being read through null.
    if (!Has(DefOf(u), UNITCAP_CAPTURE) || !Units_MayBeTakenOver(target, u->owner)) return 0;
    // A capture is an attack with another origin, so the target must also be hostile and uncloaked
    // and the unit must have a weapon.
    if (!Units_OrderAttack(unit, target)) return 0;
    u->attackOrigin = ATTACK_ORIGIN_CAPTURE;
    return 1;
}

int Units_OrderAttackGround(int unit, int x, int z)
{
    Unit *u = Usable(unit);
    const UnitDef *d = DefOf(u);
    if (!d || d->weaponCount <= 0) return 0;
    BeginMission(u);
    u->missionKind = MISSION_SUPPRESS;
    // The target is a point, so both slots are cleared and the goal holds the place to fire at.
    u->targetSlot = -1;
    u->buildTargetSlot = -1;
    SetGoal(u, x, z);
    EndMission(u);
    return 1;
}

int Units_OrderGuard(int unit, int target)
{
    Unit *u = Usable(unit);
    const Unit *t = AliveUnit(target);
    // Own and allied units can be guarded, but the guard must be able to move. The goal is only
    // where the target stands at this moment; targetSlot is what ties the guard to it.
    if (!u || !t || unit == target || Units_AreEnemies(u->owner, t->owner) || !Moves(DefOf(u))) return 0;
    BeginMission(u);
    u->missionKind = MISSION_GUARD;
    u->targetSlot = int16_t(target);
    SetGoal(u, t->x, t->z);
    EndMission(u);
    return 1;
}

int Units_OrderRepair(int unit, int target)
{
    Unit *u = Usable(unit);
    const Unit *t = AliveUnit(target);
    const UnitDef *d = DefOf(u);
    if (!d || !t || unit == target) return 0;
    // An unfinished target takes the build path: it sits in buildTargetSlot, not targetSlot, and
    // Units_CanAssistBuild alone decides. The enemy and capability tests further down apply only
    // to finished units.
    if (t->underConstruction) {
        if (!Units_CanAssistBuild(unit, target)) return 0;
        BeginMission(u);
        u->missionKind = MISSION_BUILD;
        u->targetSlot = -1;
        u->buildTargetSlot = int16_t(target);
        u->buildScratch = 0;
        SetGoal(u, t->x, t->z);
        Build_ApproachPoint(u, t->defIndex, t->x, t->z);
        EndMission(u);
        return 1;
    }
    if (Units_AreEnemies(u->owner, t->owner)) return 0;
    // Either a repair capability will do, or a builder whose workertime is above zero.
    if (!Has(d, UNITCAP_REPAIR) && !(Has(d, UNITCAP_BUILD) && d->workertime > 0)) return 0;
    BeginMission(u);
    u->missionKind = MISSION_REPAIR;
    u->targetSlot = int16_t(target);
    SetGoal(u, t->x, t->z);
    EndMission(u);
    return 1;
}

int Units_OrderReclaim(int unit, int target)
{
    Unit *u = Usable(unit);
    const Unit *t = AliveUnit(target);
    // Ownership is not tested here, so a unit of any player can be the target. The limit to the
    // same owner's structures belongs to Units_OrderSweep.
    if (!u || !t || unit == target || !Has(DefOf(u), UNITCAP_RECLAIM)) return 0;
    BeginMission(u);
    u->missionKind = MISSION_RECLAIM;
    u->targetSlot = int16_t(target);
    SetGoal(u, t->x, t->z);
    // A reclaim mission can also work on features. Clearing both feature slots leaves the unit in
    // targetSlot as the sole target, and progress from earlier work must not count towards it.
    u->featureTarget = u->featureTarget2 = -1;
    u->workProgress = 0.0f;
    EndMission(u);
    return 1;
}

int Units_OrderSweep(int unit, int x, int z, int target)
{
    Unit *u = Usable(unit);
    const UnitDef *d = DefOf(u);
    GameWorld *world = World_Get();
    if (!d || !world || !Has(d, UNITCAP_RECLAIM) || !Moves(d)) return 0;
    int kind = 0;
    // Raising is tried first, so something that can be both raised and reclaimed is raised. The
    // kind filled in here is handed on to the mission.
    const int raise = Units_FindRaiseTarget(world, d, x, z, &kind);
    if (raise >= 0) {
        Units_StartFeatureMission(u, world, raise, MISSION_RAISE, kind);
        return 1;
    }
    const int feature = Features_FindReclaimableAt(world, x, z);
    if (feature >= 0) {
        Units_StartFeatureMission(u, world, feature, MISSION_RECLAIM, 0);
        return 1;
    }
    const Unit *t = AliveUnit(target);
    // With no feature at the point, the named target is used if it has the same owner and cannot
    // move. Units_OrderReclaim then repeats its own checks and starts the mission.
    if (t && target != unit && t->owner == u->owner && !Moves(DefOf(t))) return Units_OrderReclaim(unit, target);
    fprintf(stderr, "Sweep: nothing to clear at %d,%d\n", x, z);
    return 0;
}

int Units_OrderResurrect(int unit, int x, int z)
{
    Unit *u = Usable(unit);
    const UnitDef *d = DefOf(u);
    GameWorld *world = World_Get();
    // Moves also fails for a missing def, which covers a bad unit slot.
    if (!world || !Moves(d)) return 0;
    int kind = 0;
    const int raise = Units_FindRaiseTarget(world, d, x, z, &kind);
    if (raise < 0) return 0;
    Units_StartFeatureMission(u, world, raise, MISSION_RAISE, kind);
    return 1;
}

// Links both sides: the cargo goes on the transport's list and gets a mission of its own to seek
// the transport. Each refusal comes before the first write, so neither unit changes when 0 is
// returned. Only life is tested here; ownership and fit are left to the callers.
int Transport_QueuePickup(int transport, int cargo, int append)
{
    Unit *t = AliveUnit(transport), *c = AliveUnit(cargo);
    if (!t || !c || transport == cargo) return 0;
    // Appending extends a list only while the transport is already loading; otherwise it begins a
    // new one. A full list or a cargo already on it is refused.
    if (append && t->missionKind == MISSION_LOAD) {
        if (t->loadListCount >= UNIT_LOAD_LIST_MAX) return 0;
        for (int i = 0; i < t->loadListCount; i++)
            if (t->loadList[i] == cargo) return 0;
    } else {
        // The reset does not touch the load list, so the list must be emptied separately.
        t->loadListCount = 0;
        Units_ClearOrderState(t);
    }
    // Worked out before the count grows. The first cargo finds an empty list, so the mission
    // starts with loadList[0] as its target. A second one, appended, finds one entry and only
    // joins the list, leaving the pickup under way undisturbed. The count test also restarts a
    // transport that was loading when its list is replaced.
    const bool start = t->missionKind != MISSION_LOAD || t->loadListCount == 0;
    t->loadList[t->loadListCount++] = int16_t(cargo);
    if (start) {
        t->transportSlot = -1;
        t->missionKind = MISSION_LOAD;
        t->targetSlot = t->loadList[0];
        t->loadDelay = 0;
        t->loadWait = 0;
        Units_ResetRouteState(t);
    }
    // The cargo gives up whatever it was doing, including its queue unless the keep flag is set.
    Units_ClearOrderState(c);
    c->targetSlot = int16_t(transport);
    c->missionKind = MISSION_SEEK_TRANSPORT;
    c->buildTargetSlot = -1;
    SetGoal(c, t->x, t->z);
    Units_ResetRouteState(c);
    return 1;
}

int Units_OrderLoad(const int32_t *units, int count, int target, int queue)
{
    const Unit *t = AliveUnit(target);
    if (!units || count <= 0 || !t) return 0;
    // Only the first listed unit is compared with the target's owner.
    const Unit *first = Usable(units[0]);
    if (!first || first->owner != t->owner) return 0;
    int taken = 0, transports = 0, transport = -1;
    // Counts the transports in the list and remembers the last. Just one can be told to fetch the
    // target; with two or more, none is.
    for (int i = 0; i < count; i++)
        if (Has(DefOf(Usable(units[i])), UNITCAP_TRANSPORT)) {
            transports++;
            transport = units[i];
        }
    if (transports == 1 && transport != target && Units_CanTransport(transport, target))
        taken += Transport_QueuePickup(transport, target, queue);
    // The other units each get their own load mission on the target. Transports are skipped,
    // having been dealt with above.
    for (int i = 0; i < count; i++) {
        Unit *u = Usable(units[i]);
        const UnitDef *d = DefOf(u);
        if (!d || units[i] == target || !Has(d, UNITCAP_LOAD) || Has(d, UNITCAP_TRANSPORT)) continue;
        BeginMission(u);
        u->missionKind = MISSION_LOAD;
        u->targetSlot = int16_t(target);
        SetGoal(u, t->x, t->z);
        EndMission(u);
        taken++;
    }
    return taken;
}

int Units_OrderLoadUnits(int transport, const int32_t *units, int count, int queue)
{
    const Unit *t = Usable(transport);
    if (!units || !t || !Has(DefOf(t), UNITCAP_TRANSPORT)) return 0;
    int pickups = 0;
    for (int i = 0; i < count; i++) {
        const Unit *c = Usable(units[i]);
        if (!c || units[i] == transport || c->owner != t->owner || !Units_CanTransport(transport, units[i])) continue;
        // Only the first successful pickup follows the caller's queue choice; later ones append,
        // or each would throw out the one before. With queue 0 and three accepted units the append
        // values are 0, 1, 1.
        pickups += Transport_QueuePickup(transport, units[i], pickups > 0 ? 1 : queue);
    }
    return pickups;
}

int Units_OrderUnload(int unit, int x, int z)
{
    Unit *u = Usable(unit);
    if (!Has(DefOf(u), UNITCAP_TRANSPORT)) return 0;
    BeginMission(u);
    u->missionKind = MISSION_UNLOAD;
    u->targetSlot = -1;
    // Clears what an earlier unload left behind, so this one starts from its first step.
    u->unloadState = u->unloadPause = u->unloadSwirl = 0;
    u->unloadAttempts = u->unloadApproaching = 0;
    SetGoal(u, x, z);
    EndMission(u);
    return 1;
}

int Units_OrderStop(int unit)
{
    Unit *u = Usable(unit);
    const UnitDef *d = DefOf(u);
    if (!d) return 0;
    // A factory loses its rally point and queue but keeps its current mission.
    if (IsFactory(d)) {
        u->rallyKind = 0;
        u->orderCount = 0;
        return 1;
    }
    BeginMission(u);
    u->missionKind = MISSION_NONE;
    u->targetSlot = -1;
    u->buildTargetSlot = -1;
    // The goal becomes the unit's own position, so no old destination remains. A unit in the air
    // keeps its speed; one on the ground halts at once.
    SetGoal(u, u->x, u->z);
    if (!u->airborne) {
        u->speed = 0;
        u->speedPerTick = 0.0f;
    }
    EndMission(u);
    return 1;
}

int Units_OrderBuild(int unit, int def, int x, int z, int rotation, int repeat)
{
    Unit *u = Usable(unit);
    const UnitDef *d = DefOf(u), *made = Units_GetDef(def);
    if (!Has(d, UNITCAP_BUILD) || !made) return 0;
    if (Moves(d)) {
        GameWorld *world = World_Get();
        // For owner 0, or without a world, the site counts as known. When the fog state is 0 the
        // placement tests are skipped, and the builder sets out for a site not yet tested.
        const int known = world && u->owner != 0 ? Units_BuildSiteFogState(u->owner, x, z) : 1;
        if (known) {
            if (!Units_CanPlaceAt(def, x, z, rotation, 0, u->owner)) return 0;
            // A mobile unit may be made where only other mobile units stand:
            // they will step aside.
            if (made->bmcode != 0 && !Units_CanPlaceAt(def, x, z, 0, 1, 0) && Fog_IsVisible(world, u->owner, x, z) &&
                !Build_SiteClear(def, x, z, 1, -1))
                return 0;
        }
        return Units_StartBuildMission(unit, def, x, z, rotation, repeat) ? 1 : 0;
    }
    // From here on the builder cannot move. A mobile product needs the builder activated first,
    // and a failure sets buildRefusal to 120.
    if (Moves(made) && !Units_TryActivate(u)) {
        u->buildRefusal = 120;
        return 0;
    }
    // The builder cannot walk to the site, so a structure must lie within its reach.
    if (!Moves(made) && !Units_InBuildReach(u, d, def, x, z)) return 0;
    // The answer is a slot, and slot 0 is valid, hence the comparison with zero.
    return Build_PlaceNanoframe(unit, def, x, z, rotation) >= 0;
}

// Turns any order into a move while keeping its point, group and facing fields, then hands it to
// the queue so that the mode applies. The caller's order is left as it was.
int Units_OrderFormationMove(int unit, const UnitOrder *order, int mode)
{
    if (!order || !Moves(DefOf(Usable(unit)))) return 0;
    UnitOrder copy = *order;
    copy.type = UNIT_ORDER_MOVE;
    copy.targetHandle = 0;
    return Units_QueueOrder(unit, &copy, mode);
}

int Units_SetAggro(int unit, int value)
{
    Unit *u = Units_GetRecord(unit);
    if (!u || value < 0 || value > 2) return 0;
    // Unlike most actions, this one also accepts a unit being carried.
    const bool ok = (u->state == UNIT_ALIVE && !u->underConstruction) || u->state == UNIT_CARRIED;
    if (!ok) return 0;
    u->standingOrder = uint8_t(value);
    // At 0 an idle unit drops its target, while a unit on a mission keeps it. Weapon targets 1 and
    // 2 are cleared in both cases; entry 0 is not touched.
    if (value == 0) {
        if (u->missionKind == MISSION_NONE) u->targetSlot = -1;
        u->attackMoveHandle = 0;
        u->weaponTargetHandles[1] = u->weaponTargetHandles[2] = 0;
    }
    return 1;
}

static int SetWeaponSlot(int unit, int slot, bool switchDelay)
{
    Unit *u = Usable(unit);
    const UnitDef *d = DefOf(u);
    if (!d || slot < 0 || slot >= d->weaponCount || slot >= UNIT_WEAPONS) return 0;
    const bool changed = u->weaponSlot != slot;
    u->weaponSlot = uint8_t(slot);
    // The switch delay applies only when the slot really changes, so choosing the current weapon
    // again does not restart its reload.
    if (switchDelay && changed && Has(d, UNITCAP_WEAPONSWITCH))
        u->weapons[slot].reloadTimer = d->weapons[slot].switchReloadTicks;
    return 1;
}

int Units_SetWeapon(int unit, int slot) { return SetWeaponSlot(unit, slot, true); }
// Picks the slot without touching the reload timer.
int Units_SelectWeaponSlot(int unit, int slot) { return SetWeaponSlot(unit, slot, false); }

int Units_SetCloak(int unit, int on)
{
    Unit *u = Usable(unit);
    const UnitDef *d = DefOf(u);
    if (!d || !(d->cloakcost > 0.0f)) return 0;
    const uint8_t want = on ? 1 : 0;
    // The script starts only on a change, so asking for cloak twice runs StartCloaking once.
    if (u->cloakWanted != want) {
        u->cloakWanted = want;
        Units_StartScript(u, want ? "StartCloaking" : "StopCloaking", nullptr, 0);
    }
    return 1;
}

// ---- The computer player's orders ----

int Units_AiOrderMove(int unit, int x, int z)
{
    // Only life is tested, so an unfinished unit is accepted too. There is no BeginMission, which
    // is what leaves the queue, group and leash standing.
    Unit *u = AliveUnit(unit);
    if (!u) return 0;
    SetGoal(u, x, z);
    u->targetSlot = -1;
    u->missionKind = MISSION_MOVE;
    u->buildTargetSlot = -1;
    Units_ResetRouteState(u);
    Units_StartWalk(u);
    return 1;
}

int Units_AiOrderAttack(int unit, int target)
{
    // Unlike Units_OrderAttack, this does not ask whether the unit has a weapon.
    const Unit *u = AliveUnit(unit), *t = AliveUnit(target);
    if (!u || !t || unit == target || !Units_AreEnemies(u->owner, t->owner) || t->cloaked) return 0;
    Units_AttackNoReset(unit, target, 1);
    return 1;
}

namespace {

// The leash test shared by the leashed attack and the computer player's
// own question: 1 when no leash applies or the target lies within it.
int LeashAllows(const Unit *u, const UnitDef *d, const Unit *t)
{
    const WeaponDef *w = nullptr;
    // Uses the selected weapon if its slot is valid, else weapon 0. It stays null for a unit
    // without weapons.
    if (d->weaponCount > 0) w = &d->weapons[u->weaponSlot < d->weaponCount && u->weaponSlot < 3 ? u->weaponSlot : 0];
    // With no anchor yet, the distance is measured from the unit itself. A leash of 100 and a
    // range of 50 admit targets up to and including 150, compared as squares in 64 bits so that
    // large distances do not overflow. Fliers, immobile or unarmed units and a zero leash are not
    // limited.
    if (u->leashState != 1) {
        const int64_t leash = d->maneuverleashlength & 0xFFFF;
        if (leash > 0 && w && Moves(d) && !d->canfly) {
            const int64_t reach = leash + Weapon_Range(w);
            if (reach * reach < Units_TargetDistanceSq(u, t)) return 0;
        }
        return 1;
    }
    if (u->leashLength == 0) return 1;
    // Once anchored, the distance counts from the anchor, not from the unit. With a length of 100,
    // a target 60 and 80 away gives 10000, which is not below 10000, so it passes only if the
    // weapon reaches it from where the unit stands now.
    const int64_t dx = int64_t(t->x) - u->leashX, dz = int64_t(t->z) - u->leashZ;
    if (dx * dx + dz * dz < int64_t(u->leashLength) * u->leashLength) return 1;
    return w && Units_WeaponInRange(u, w, t);
}

}  // namespace

// Only a question: it changes nothing, and does not ask whether the target is hostile or cloaked.
int Units_IsTargetWithinLeash(int unit, int target)
{
    const Unit *u = AliveUnit(unit), *t = AliveUnit(target);
    const UnitDef *d = DefOf(u);
    if (!u || !t || !d || unit == target) return 0;
    return LeashAllows(u, d, t);
}

int Units_AiOrderAttackLeashed(int unit, int target)
{
    Unit *u = AliveUnit(unit);
    const Unit *t = AliveUnit(target);
    const UnitDef *d = DefOf(u);
    if (!u || !t || !d || unit == target || !Units_AreEnemies(u->owner, t->owner) || t->cloaked) return 0;
    if (!LeashAllows(u, d, t)) return 0;
    // The anchor is set by the first leashed attack and kept by the following ones, so a chain of
    // targets cannot draw the unit ever further away. Units_ClearOrderState releases it. A zero
    // length still sets the state, but LeashAllows then admits every target.
    if (u->leashState != 1 && Moves(d) && !d->canfly) {
        u->leashX = u->x;
        u->leashZ = u->z;
        u->leashState = 1;
        u->leashLength = uint16_t(d->maneuverleashlength & 0xFFFF);
    }
    // Marks the attack as one that Units_ForgetAiAttacks will find.
    u->attackOrigin = 3;
    u->missionKind = MISSION_ATTACK;
    u->targetSlot = int16_t(target);
    Units_ResetRouteState(u);
    return 1;
}

// The attacks go on, since mission and target stay. With origin 0 they count as the unit's own
// choice, and Units_MissionToOrder no longer turns them into orders.
void Units_ForgetAiAttacks(int player)
{
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++)
        if (units[s].state != UNIT_FREE && units[s].owner == player && units[s].attackOrigin == 3)
            units[s].attackOrigin = 0;
}
