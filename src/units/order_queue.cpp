// The per-unit order queue: queue modes, starting a queued order with the
// action of its type, working the queue off, the orders' fitness test, the
// order markers of the views and the mission status texts. Part of the
// simulation, but for the markers and texts, which only read.
#include <cstring>

#include "units/housekeeping.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/ownership.h"
#include "units/unit_api.h"
#include "units/construction.h"
#include "units/factory.h"
#include "units/unit_queries.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"

namespace {

// Gives the record only for a living, finished unit and null otherwise, so a unit still being
// built cannot be given orders through Units_QueueOrder.
Unit *Usable(int slot)
{
    Unit *u = Units_GetRecord(slot);
    return u && u->state == UNIT_ALIVE && !u->underConstruction ? u : nullptr;
}

// A missing definition counts as unable to move, as it counts as having no capability in Has, so
// callers need no null check of their own.
bool Moves(const UnitDef *d) { return d && d->maxvelocity > 0.0f; }
bool Has(const UnitDef *d, uint32_t cap) { return d && (d->capabilities & cap); }
// A builder that cannot move. The distinction matters throughout this code, because a factory's
// orders array holds rally waypoints while a mobile builder's holds its own orders.
bool IsFactory(const UnitDef *d) { return Has(d, UNITCAP_BUILD) && !Moves(d); }

// Turns a record pointer back into its table slot. A record outside the table, such as a local
// copy, gives -1.
int SlotOf(const Unit *u)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    return u >= units && u < units + count ? int(u - units) : -1;
}

// Shifts from the back so that no entry is overwritten before it has moved: inserting at 0 into A,
// B gives the new order, A, B. The caller must make sure of a free place and of a position from 0
// to orderCount.
void InsertAt(Unit *u, int pos, const UnitOrder &o)
{
    for (int i = u->orderCount; i > pos; i--) u->orders[i] = u->orders[i - 1];
    u->orders[pos] = o;
    u->orderCount++;
}

}  // namespace

// Tests whether the unit could carry out the order at present, without changing anything.
// Units_QueueOrder asks before accepting an order and Units_RunQueuedOrder asks again before a
// move, since the answer may change while an order waits.
int Units_OrderApplies(const Unit *u, const UnitOrder *o)
{
    const UnitDef *d = u ? Units_GetDef(u->defIndex) : nullptr;
    if (!d || !o) return 0;
    const bool mobile = Moves(d);
    // Queued orders name their target by handle, which is looked up afresh here; handle 0 means no
    // target.
    const int ts = o->targetHandle ? Units_FindByHandle(o->targetHandle) : -1;
    const Unit *t = Units_GetRecord(ts);
    // A unit is never its own target, so guarding, repairing or reclaiming itself fails like an
    // order without a target.
    if (t == u) t = nullptr;
    const bool hostile = t && Units_AreEnemies(u->owner, t->owner);
    switch (o->type) {
    case UNIT_ORDER_MOVE:
    // An immobile builder passes as well, because for a factory these two orders set the rally.
    case UNIT_ORDER_PATROL: return mobile || Has(d, UNITCAP_BUILD);
    case UNIT_ORDER_ATTACK: return hostile && Units_DefHasWeapons(d);
    case UNIT_ORDER_ATTACK_GROUND: return d->weaponCount > 0;
    case UNIT_ORDER_GUARD: return mobile && t && !hostile;
    case UNIT_ORDER_REPAIR:
        if (!t) return 0;
        // For an unfinished target the question is whether the unit can help build it, so this
        // test replaces the repair ability and hostility tests below.
        if (t->underConstruction) return Units_CanAssistBuild(SlotOf(u), ts);
        return (Has(d, UNITCAP_REPAIR) || (Has(d, UNITCAP_BUILD) && d->workertime > 0)) && !hostile;
    case UNIT_ORDER_RECLAIM: return t && Has(d, UNITCAP_RECLAIM);
    case UNIT_ORDER_SWEEP:
    case UNIT_ORDER_RECLAIM_AREA: return mobile && Has(d, UNITCAP_RECLAIM);
    case UNIT_ORDER_RAISE: return mobile;
    case UNIT_ORDER_CAPTURE:
        return Has(d, UNITCAP_CAPTURE) && hostile && Units_DefHasWeapons(d) && Units_MayBeTakenOver(ts, u->owner);
    case UNIT_ORDER_UNLOAD: return Has(d, UNITCAP_TRANSPORT);
    case UNIT_ORDER_BUILD: return Has(d, UNITCAP_BUILD) && Units_GetDef(o->defIndex) != nullptr;
    case UNIT_ORDER_SPECIAL_WEAPON: return 1;
    // A transport needs something left on its list, while a passenger needs its transport to be
    // found still.
    case UNIT_ORDER_RESUME_LOAD: return Has(d, UNITCAP_TRANSPORT) ? u->loadListCount > 0 : t != nullptr;
    default: return 0;
    }
}

namespace {

// A load put aside by an interrupting order, started again: a transport
// picks up what is left of its list, a passenger goes back to its
// transport (which, when it came for the passenger, must still be loading it).
int ResumeLoad(int s, Unit *u, int transport)
{
    if (Has(Units_GetDef(u->defIndex), UNITCAP_TRANSPORT)) {
        // Works from a copy, so the cargo stays intact even if starting the load rewrites the
        // unit's own list.
        int32_t cargo[UNIT_LOAD_LIST_MAX];
        int n = 0;
        for (int i = 0; i < u->loadListCount && i < UNIT_LOAD_LIST_MAX; i++) cargo[n++] = u->loadList[i];
        return n > 0 && Units_OrderLoadUnits(s, cargo, n, 0) > 0;
    }
    const Unit *t = Units_GetRecord(transport);
    if (!t || t->state != UNIT_ALIVE) return 0;
    // The transport is not loading at the moment, so it is given a fresh load order with this unit
    // as the only cargo.
    if (t->missionKind != MISSION_LOAD) {
        const int32_t self = s;
        return Units_OrderLoad(&self, 1, transport, 0) > 0;
    }
    bool listed = false;
    for (int i = 0; i < t->loadListCount && i < UNIT_LOAD_LIST_MAX; i++) listed = listed || t->loadList[i] == s;
    // A transport busy loading others does not expect this unit, so the order fails and the
    // passenger is not sent after it.
    if (!listed) return 0;
    // The old state is cleared before the new mission is written, as clearing afterwards could
    // wipe it. The goal is where the transport stands now.
    Units_ClearOrderState(u);
    u->targetSlot = int16_t(transport);
    u->missionKind = MISSION_SEEK_TRANSPORT;
    u->buildTargetSlot = -1;
    u->goalX = t->x;
    u->goalZ = t->z;
    Units_ResetRouteState(u);
    return 1;
}

}  // namespace

// Starts one order at once and returns 1 if its action took hold. It does not touch the queue
// entry itself: Units_PopQueuedOrders has removed it beforehand, and Units_QueueOrder passes
// orders that were never stored.
int Units_RunQueuedOrder(int s, const UnitOrder *o)
{
    Unit *u = Units_GetRecord(s);
    if (!u || !o) return 0;
    // Stays -1 when the order has no target or its handle is no longer found; actions that need a
    // target then count as not started.
    const int target = o->targetHandle ? Units_FindByHandle(o->targetHandle) : -1;
    // Stays 1 through the whole action, so that any clearing of order state within it runs in the
    // same mode as QUEUE_KEEP. Each case must leave by break, since a return would skip the reset
    // after the switch.
    UnitQueueKeepFlag = 1;
    int started = 0;
    switch (o->type) {
    case UNIT_ORDER_MOVE:
        // The move writes the unit's fields directly instead of calling an order function that can
        // refuse, so the fitness test has to be made here.
        if (Units_OrderApplies(u, o)) {
            Units_ClearOrderState(u);
            u->goalX = o->x;
            u->goalZ = o->z;
            u->targetSlot = -1;
            u->missionKind = MISSION_MOVE;
            u->buildTargetSlot = -1;
            Units_ResetRouteState(u);
            Units_StartWalk(u);
            // Formation and facing are written after the clearing and route reset above, so that
            // these cannot undo them.
            u->moveGroup = o->moveGroup;
            u->arrivalFacingState = o->faceOnArrival ? 1 : 0;
            u->moveGroupLead = o->matchSpeed ? 1 : 0;
            u->arrivalFacing = o->arrivalFacing;
            started = 1;
        }
        break;
    case UNIT_ORDER_ATTACK: started = target >= 0 && Units_OrderAttack(s, target); break;
    case UNIT_ORDER_ATTACK_GROUND: started = Units_OrderAttackGround(s, o->x, o->z); break;
    case UNIT_ORDER_PATROL: {
        // A patrol put aside by an interrupting order keeps its start.
        const int32_t fromX = u->patrolFromX, fromZ = u->patrolFromZ;
        started = Units_OrderPatrol(s, o->x, o->z);
        // Appended patrols arrive with repeat 0, because Units_QueueOrder clears it for all but
        // build orders; they take whatever start Units_OrderPatrol sets.
        if (started && o->repeat) {
            u->patrolFromX = fromX;
            u->patrolFromZ = fromZ;
        }
        break;
    }
    case UNIT_ORDER_GUARD: started = target >= 0 && Units_OrderGuard(s, target); break;
    case UNIT_ORDER_REPAIR: started = target >= 0 && Units_OrderRepair(s, target); break;
    case UNIT_ORDER_RECLAIM: started = target >= 0 && Units_OrderReclaim(s, target); break;
    case UNIT_ORDER_SWEEP: started = Units_OrderSweep(s, o->x, o->z, target); break;
    case UNIT_ORDER_RAISE: started = Units_OrderResurrect(s, o->x, o->z); break;
    case UNIT_ORDER_CAPTURE: started = target >= 0 && Units_OrderCapture(s, target); break;
    case UNIT_ORDER_UNLOAD: started = Units_OrderUnload(s, o->x, o->z); break;
    case UNIT_ORDER_BUILD: started = Units_OrderBuild(s, o->defIndex, o->x, o->z, o->rotation, o->repeat); break;
    case UNIT_ORDER_SPECIAL_WEAPON:
        // The weapon is taken up first, as when the order is given directly.
        Units_SelectWeaponSlot(s, 2);
        // Without a target, or when its handle no longer resolves, the unit moves to the order's
        // position instead.
        started = target >= 0 ? Units_OrderAttack(s, target) : Units_OrderMove(s, o->x, o->z);
        break;
    case UNIT_ORDER_RECLAIM_AREA: started = Units_SweepNext(s, o); break;
    case UNIT_ORDER_RESUME_LOAD: started = ResumeLoad(s, u, target); break;
    default: break;
    }
    UnitQueueKeepFlag = 0;
    return started ? 1 : 0;
}

// Works through the queue until an order gives the unit a mission. An order that fails to start is
// dropped: with an attack on a vanished target followed by a possible move, one call discards the
// attack and starts the move.
void Units_PopQueuedOrders(Unit *u, int slot)
{
    if (!u) return;
    // A factory's queue holds the waypoints of its rally, not orders of its own.
    if (IsFactory(Units_GetDef(u->defIndex))) return;
    while (u->orderCount > 0 && u->missionKind == MISSION_NONE) {
        // Copied out and removed from the queue before it runs, because the action may itself
        // change the queue.
        const UnitOrder o = u->orders[0];
        // Keeps the shift within the array even if the stored count is too high. With three
        // orders, entries 1 and 2 move to 0 and 1, and entry 2 is zeroed.
        const int n = u->orderCount > UNIT_ORDER_MAX ? UNIT_ORDER_MAX : u->orderCount;
        for (int i = 1; i < n; i++) u->orders[i - 1] = u->orders[i];
        u->orderCount = uint8_t(n - 1);
        memset(&u->orders[n - 1], 0, sizeof u->orders[0]);
        Units_RunQueuedOrder(slot, &o);
    }
}

// Accepts an order by starting it or storing it and returns 1, or returns 0 when it is refused.
// Append waits behind existing work, interrupt puts the current mission back into the queue, and
// any other mode falls through to the reset and start at the end.
int Units_QueueOrder(int unit, const UnitOrder *order, int mode)
{
    Unit *u = Usable(unit);
    // A resumed load is made only by the queue itself.
    if (!u || !order || order->type >= UNIT_ORDER_TYPE_COUNT || order->type == UNIT_ORDER_RESUME_LOAD ||
        !Units_OrderApplies(u, order))
        return 0;
    const UnitDef *d = Units_GetDef(u->defIndex);

    if (IsFactory(d)) {
        // The fitness test also passes build orders for a factory, but this path accepts only the
        // two that describe a rally; interrupt is treated as append.
        if (order->type != UNIT_ORDER_MOVE && order->type != UNIT_ORDER_PATROL) return 0;
        return Units_FactoryRallyOrder(u, order->type, order->x, order->z, mode == QUEUE_INTERRUPT ? QUEUE_APPEND : mode);
    }

    // An automatic attack gives way to any order.
    const bool busy = u->missionKind != MISSION_NONE && !(u->missionKind == MISSION_ATTACK && u->attackOrigin == 0);

    // A unit that is idle, or only attacking automatically, and has an empty queue does not store
    // the order but falls through and starts it at once.
    if (mode == QUEUE_APPEND) {
        if (Units_GetPendingBuildDef(u) != -1) return 0;
        if (busy || u->orderCount > 0) {
            if (u->orderCount >= UNIT_ORDER_MAX) return 0;
            // Stores a normalised copy: flags become 0 or 1, and fields that mean something only
            // for builds are zeroed for other orders. Queue entries thus do not depend on leftover
            // values from the caller.
            UnitOrder o = *order;
            o.faceOnArrival = o.faceOnArrival ? 1 : 0;
            o.matchSpeed = o.matchSpeed ? 1 : 0;
            o.repeat = o.repeat && Units_DefIsRepeatable(u, o.defIndex) ? 1 : 0;
            if (o.type != UNIT_ORDER_BUILD) {
                o.repeat = 0;
                o.defIndex = 0;
                o.rotation = 0;
            }
            u->orders[u->orderCount++] = o;
            return 1;
        }
    } else if (mode == QUEUE_INTERRUPT) {
        UnitOrder saved{};
        // The current mission has to be turned into an order before the new one starts, because
        // starting overwrites it.
        const int hasSaved = Units_MissionToOrder(u, &saved);
        // An area reclaim may add a queue entry of its own, so it needs two free places when a
        // mission must be saved, while other orders need one.
        const int full = order->type == UNIT_ORDER_RECLAIM_AREA ? UNIT_ORDER_MAX - 1 : UNIT_ORDER_MAX;
        if (hasSaved && u->orderCount >= full) return 0;
        const int before = u->orderCount;
        if (!Units_RunQueuedOrder(unit, order)) return 0;
        // Checked again because the action may have used up places in the meantime.
        if (hasSaved && u->orderCount < UNIT_ORDER_MAX) {
            // Entries added by the action go ahead of the saved mission. If the queue grew from 2
            // to 3, the position is 1: the new entry first, then the saved mission, then the two
            // older orders.
            const int pos = u->orderCount - before > 0 ? u->orderCount - before : 0;
            InsertAt(u, pos, saved);
        }
        return 1;
    }
    // Replace and keep reset the order state before the action; an action
    // that refuses (a cloaked target, a blocked site) then gets the unit
    // back as it was: its queue, move group, leash, flight and build site.
    const Unit kept = *u;
    // The flag covers only this one clearing, which is the sole difference between keep and
    // replace. The copy above must be taken before it, or there would be nothing intact to put
    // back.
    if (mode == QUEUE_KEEP) UnitQueueKeepFlag = 1;
    Units_ClearOrderState(u);
    UnitQueueKeepFlag = 0;
    if (Units_RunQueuedOrder(unit, order)) return 1;
    *u = kept;
    return 0;
}

// Counts the build in progress plus the waiting ones. A builder working on definition 7 with
// builds of 7, 9 and 7 queued gives 3; a repeating order counts once.
int Units_CountQueuedBuilds(int builder, int def)
{
    const Unit *u = Units_GetRecord(builder);
    if (!u || u->state != UNIT_ALIVE) return 0;
    int n = Units_IsBuildingDef(u, def) ? 1 : 0;
    for (int i = 0; i < u->orderCount && i < UNIT_ORDER_MAX; i++)
        n += u->orders[i].type == UNIT_ORDER_BUILD && u->orders[i].defIndex == def;
    return n;
}

// Lists the current mission first, then the queue, then a patrol's way back. The result is the
// number of markers that exist, not the number written: with room for 4 and 6 markers it fills 4
// and returns 6, so callers must limit their reading to max. A unit that is not alive gives -1,
// unlike an idle one with 0.
int Units_GetOrderMarkers(int unit, UnitOrderMarker *out, int max)
{
    const Unit *u = Units_GetRecord(unit);
    if (!u || u->state != UNIT_ALIVE) return -1;
    int n = 0;
    auto blank = [](int type, int x, int z) {
        UnitOrderMarker m{};
        m.type = uint8_t(type);
        m.defIndex = -1;
        m.targetSlot = -1;
        m.x = x;
        m.z = z;
        return m;
    };
    auto put = [&](const UnitOrderMarker &m) {
        if (out && n < max) out[n] = m;
        n++;
    };
    const int queued = u->orderCount > UNIT_ORDER_MAX ? UNIT_ORDER_MAX : u->orderCount;

    if (IsFactory(Units_GetDef(u->defIndex))) {
        // Without a rally there is nothing to show, whatever the orders array holds.
        if (u->rallyKind == 0) return 0;
        UnitOrderMarker rally = blank(u->rallyKind == 2 ? UNIT_ORDER_PATROL : UNIT_ORDER_MOVE, u->rallyX, u->rallyZ);
        rally.rallyMarker = 1;
        put(rally);
        for (int i = 0; i < queued; i++) {
            UnitOrderMarker m = blank(u->orders[i].type, u->orders[i].x, u->orders[i].z);
            m.queued = 1;
            m.rallyMarker = 1;
            put(m);
        }
        return n;
    }

    const Unit *target = Units_GetRecord(u->targetSlot);
    UnitOrderMarker m = blank(0, u->goalX, u->goalZ);
    m.targetSlot = target ? u->targetSlot : -1;
    switch (u->missionKind) {
    case MISSION_MOVE:
        m.grouped = u->moveGroup != 0;
        m.faceOnArrival = u->arrivalFacingState == 1;
        m.arrivalFacing = u->arrivalFacing;
        put(m);
        break;
    case MISSION_ATTACK:
        // An automatic attack gets no marker, in line with Units_QueueOrder, which does not treat
        // it as work in progress.
        if (u->attackOrigin == 0) break;
        m.type = UNIT_ORDER_ATTACK;
        // The marker follows the target's present position and falls back to the goal when there
        // is no target record.
        if (target) {
            m.x = target->x;
            m.z = target->z;
        }
        put(m);
        break;
    case MISSION_BUILD: {
        m.type = UNIT_ORDER_BUILD;
        const Unit *frame = Units_GetRecord(u->buildTargetSlot);
        // Once the building stands as a living frame its own record gives the type and rotation;
        // before that the planned site does. The mask keeps rotation within 0 to 3, so 5 becomes
        // 1.
        if (frame && frame->state == UNIT_ALIVE) {
            m.defIndex = int16_t(frame->defIndex);
            m.rotation = frame->rotation & 3;
        } else {
            m.defIndex = u->buildSiteDef;
            m.rotation = u->buildSiteRotation & 3;
        }
        put(m);
        break;
    }
    case MISSION_PATROL: m.type = UNIT_ORDER_PATROL; put(m); break;
    case MISSION_GUARD: m.type = UNIT_ORDER_GUARD; put(m); break;
    case MISSION_REPAIR: m.type = UNIT_ORDER_REPAIR; put(m); break;
    // The same mission serves both orders; having a target record tells a single reclaim from a
    // sweep.
    case MISSION_RECLAIM: m.type = target ? UNIT_ORDER_RECLAIM : UNIT_ORDER_SWEEP; put(m); break;
    case MISSION_LOAD:
        // A load has one marker for each passenger at its current position; passengers without a
        // record are skipped.
        for (int i = 0; i < u->loadListCount && i < UNIT_LOAD_LIST_MAX; i++) {
            const Unit *c = Units_GetRecord(u->loadList[i]);
            if (!c) continue;
            UnitOrderMarker l = blank(UNIT_ORDER_MARKER_LOAD, c->x, c->z);
            l.targetSlot = u->loadList[i];
            put(l);
        }
        break;
    case MISSION_UNLOAD: m.type = UNIT_ORDER_UNLOAD; put(m); break;
    case MISSION_SUPPRESS: m.type = UNIT_ORDER_ATTACK_GROUND; put(m); break;
    case MISSION_RAISE: m.type = UNIT_ORDER_RAISE; put(m); break;
    case MISSION_SEEK_TRANSPORT: m.type = UNIT_ORDER_MOVE; put(m); break;
    default: break;
    }

    for (int i = 0; i < queued; i++) {
        const UnitOrder &o = u->orders[i];
        UnitOrderMarker q = blank(o.type, o.x, o.z);
        q.queued = 1;
        // Looked up on each call, so a target that has gone shows as -1 while the marker keeps the
        // order's stored position.
        q.targetSlot = o.targetHandle ? Units_FindByHandle(o.targetHandle) : -1;
        q.grouped = o.moveGroup != 0;
        q.faceOnArrival = o.faceOnArrival ? 1 : 0;
        q.arrivalFacing = o.arrivalFacing;
        if (o.type == UNIT_ORDER_BUILD) {
            q.defIndex = o.defIndex;
            q.rotation = o.rotation & 3;
        }
        if (o.type == UNIT_ORDER_RESUME_LOAD) q.type = UNIT_ORDER_MARKER_LOAD;
        put(q);
    }
    // Comes last because it closes the circuit: the unit's goal is shown first, then the queued
    // orders, and finally the point the patrol set out from.
    if (u->missionKind == MISSION_PATROL) {
        UnitOrderMarker r = blank(UNIT_ORDER_PATROL, u->patrolFromX, u->patrolFromZ);
        r.returnLeg = 1;
        r.queued = n > 0 ? 1 : 0;
        put(r);
    }
    return n;
}

// Standby is filled in first, and the checks then run from strongest to weakest: being built,
// being carried, the mission, and last the activity. Both strings are literals that the caller
// must not free, and code can be null where a text has no code.
void Units_GetMissionStatus(UnitMissionStatus *out, const Unit *u)
{
    if (!out) return;
    auto set = [&](const char *code, const char *text) {
        out->code = code;
        out->text = text;
    };
    set("UNITMISSIONCODE_STANDBY", "Standby");
    if (!u) return;
    const UnitDef *d = Units_GetDef(u->defIndex);
    auto attack = [&]() {
        if (d && d->canfly) set("UNITMISSIONCODE_AIRATTACK", "Engaging target");
        else set("UNITMISSIONCODE_ATTACK", "Attacking");
    };
    if (u->underConstruction) return set("UNITMISSIONCODE_BEINGBUILT", "Intangible Mass");
    // Slot 0 is a valid carrier, so only a negative value means that the unit is not being
    // carried. This hides any mission the unit still has.
    if (u->carrierSlot >= 0) return set("UNITMISSIONCODE_BEINGTRANSPORTED", "Being transported");
    switch (u->missionKind) {
    case MISSION_MOVE: return set("UNITMISSIONCODE_MOVE", "Moving");
    case MISSION_ATTACK: return attack();
    case MISSION_BUILD: return set("UNITMISSIONCODE_BUILD", "Conjuring");
    case MISSION_PATROL: return set("UNITMISSIONCODE_PATROL", "Patrolling");
    case MISSION_GUARD: return set("UNITMISSIONCODE_GUARD", "Guarding");
    case MISSION_REPAIR: return set("UNITMISSIONCODE_REPAIR", "Repairing");
    case MISSION_RECLAIM: return set("UNITMISSIONCODE_RECLAIM", "Clearing");
    case MISSION_LOAD: return set("UNITMISSIONCODE_LOAD", "Loading");
    case MISSION_UNLOAD: return set("UNITMISSIONCODE_UNLOAD", "Unloading");
    case MISSION_SUPPRESS: return set("UNITMISSIONCODE_SUPPRESS", "Suppressing fire");
    case MISSION_RAISE:
        if (u->raiseMode) return set(nullptr, "Animating");
        return set("UNITMISSIONCODE_RESURRECT", "Raising Dead");
    case MISSION_SEEK_TRANSPORT: return set("UNITMISSIONCODE_SEEKTRANSPORT", "Seeking transport");
    default: break;
    }
    // Reached only when the mission gave no text, so that a unit without one can still show what
    // it is doing; other values leave Standby in place.
    switch (u->activity) {
    case 1: return set("UNITMISSIONCODE_MOVE", "Moving");
    case 2: return attack();
    case 3: return set("UNITMISSIONCODE_BUILD", "Conjuring");
    case 4: return set(nullptr, "Dying");
    default: return;
    }
}
