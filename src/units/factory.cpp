// The factory queue operations and the placing of nanoframes.
#include "units/factory.h"

#include <algorithm>
#include <cstdio>

#include "units/buildables.h"
#include "units/capsules.h"
#include "units/construction.h"
#include "units/housekeeping.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/script_events.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_measures.h"
#include "units/unit_removal.h"
#include "units/unit_table.h"
#include "world/mana.h"
#include "world/world.h"

namespace {

constexpr float kPi = 3.14159265f;

const UnitDef *DefOf(const Unit *u) { return u ? Units_GetDef(u->defIndex) : nullptr; }

// Stores copies less one, so 5 copies become 4 and a repeating entry is -1. The caller must have
// checked that the queue has room.
void Append(Unit *u, int def, int count, bool repeat)
{
    u->buildQueueDefs[u->buildQueueCount] = int16_t(def);
    u->buildQueueCounts[u->buildQueueCount] = repeat ? int16_t(-1) : int16_t(count - 1);
    u->buildQueueCount++;
}

// The factory's build spot for a unit of the def: its script's, unless the
// water there does not suit the def; then its own position, which must.
bool FactorySpot(const Unit *f, const UnitDef *made, int *x, int *z)
{
    GameWorld *world = World_Get();
    int sx = 0, sz = 0;
    bool ok = Units_QueryBuildInfo(f, &sx, &sz) != 0;
    // Fliers, and maps with a sea level of 0, take the script's spot without a water test.
    if (ok && world && !made->canfly && world->seaLevel > 0 && !Units_WaterDepthAllows(world, made, sx, sz)) ok = false;
    if (!ok) {
        sx = f->x;
        sz = f->z;
        if (!Units_WaterDepthAllows(world, made, sx, sz)) {
            std::fprintf(stderr, "Build: %s has no water at the build spot\n", made->unitname);
            return false;
        }
    }
    *x = sx;
    *z = sz;
    return true;
}

}  // namespace

// A target that is dead or already finished counts as no nanoframe, even while buildTargetSlot
// still names it.
int Units_GetNanoframe(const Unit *u)
{
    if (!u) return -1;
    const Unit *f = Units_GetAliveRecord(u->buildTargetSlot);
    return f && f->underConstruction ? u->buildTargetSlot : -1;
}

// Every refusal comes before the builder's mission is touched, so after -1 it goes on as it was;
// only an idle factory may have had its goal moved to the build spot.
int Build_PlaceNanoframe(int builder, int def, int x, int z, int rotation)
{
    Unit *b = Units_GetAliveRecord(builder);
    const UnitDef *bd = DefOf(b), *made = Units_GetDef(def);
    if (!b || !made || !UnitDef_Builds(bd)) return -1;
    int rot = 0;
    float heading = kPi;
    // An immobile builder making a mobile unit ignores the rotation passed in, and FactorySpot
    // replaces the point.
    const bool factoryUnit = !UnitDef_Moves(bd) && UnitDef_Moves(made);
    if (factoryUnit) {
        if (!FactorySpot(b, made, &x, &z)) return -1;
        if (const UnitDef *volume = Units_GetCollisionDef(def)) {
            if (Units_CapsuleBlocked(volume, -1, 0.0f, kPi, x, z, 0, kPi, x, z)) {
                if (b->missionKind == MISSION_NONE) {
                    b->goalX = x;
                    b->goalZ = z;
                }
                // A capsule hit alone does not refuse the placement: it still goes ahead when the
                // spawn spot is clear and no unit blocks the footprint.
                if (!Units_SpawnSpotClear(b, x, z, volume) || Units_SpotBlocked(builder, def, x, z)) return -1;
            }
        } else if (Units_SpotBlocked(builder, def, x, z)) {
            return -1;
        }
    } else {
        if (!Units_CanPlaceAt(def, x, z, rotation, 1, 0)) return -1;
        rot = Units_DefRotation(def, rotation);
        heading = Units_DefRotationHeading(def, rotation);
    }
    Units_SetSpawnNanoframe(1);
    const int slot = Units_SpawnRotated(def, b->owner, b->colour, x, z, rot);
    // Switched off before the result is checked, so a failed spawn cannot leave the next one
    // marked as a nanoframe.
    Units_SetSpawnNanoframe(0);
    if (slot < 0) return -1;
    Unit *n = Units_GetRecord(slot);
    n->heading = heading;
    // The frame starts with 1 hit point and no work done; the refund in Units_FactoryCancel is
    // measured by these hit points.
    n->hp = 1;
    n->underConstruction = 1;
    n->workFraction = 0.0f;
    n->standingOrder = 0;
    b = Units_GetRecord(builder);
    // A mobile builder drops its order state for the new build, while a factory keeps its own.
    if (!factoryUnit) Units_ClearOrderState(b);
    b->targetSlot = -1;
    b->missionKind = MISSION_BUILD;
    b->goalX = x;
    b->goalZ = z;
    b->buildTargetSlot = int16_t(slot);
    b->buildScratch = 0;
    b->buildRepeat = b->buildSitePending = 0;
    Build_ApproachPoint(b, def, n->x, n->z);
    Units_ResetRouteState(b);
    return slot;
}

int Units_FactoryEnqueue(int factory, int def, int count, int allowUnfinished)
{
    Unit *u = Units_GetAliveRecord(factory);
    if (!u || count <= 0 || (u->underConstruction && !allowUnfinished)) return -1;
    const UnitDef *made = Units_GetDef(def);
    if (!UnitDef_IsFactory(DefOf(u)) || !UnitDef_Moves(made) || Units_DefLimitReached(u->owner, def)) return -1;
    const bool repeat = count >= FACTORY_COUNT_FOREVER;
    const int n = u->buildQueueCount;
    // Nothing goes behind an entry that repeats for ever. This also means the stored count merged
    // below is never negative.
    if (n > 0 && u->buildQueueCounts[n - 1] < 0) return -1;
    if (!repeat) count = std::min(count, FACTORY_COUNT_MAX);
    // An idle factory places the first copy now and queues the rest: for a count of 5 one is
    // placed and 4 are appended, stored as 3. If the placement fails all 5 are queued and the
    // retry wait is set. If the activation is refused, the request is queued further down like any
    // other.
    if (n == 0 && !u->underConstruction && Units_GetNanoframe(u) < 0 && Units_TryActivate(u)) {
        if (Build_PlaceNanoframe(factory, def, u->x, u->z, 0) < 0) {
            u->buildRefusal = FACTORY_RETRY_PLACE;
        } else {
            u->buildRefusal = 0;
            if (!repeat && count == 1) return 0;
            if (!repeat) count--;
        }
        if (!repeat && count > 0 && u->buildQueueCount < UNIT_BUILD_QUEUE_MAX) Append(u, def, count, false);
        else if (repeat && u->buildQueueCount < UNIT_BUILD_QUEUE_MAX) Append(u, def, 0, true);
        return 0;
    }
    if (n > 0 && u->buildQueueDefs[n - 1] == def) {
        int16_t &stored = u->buildQueueCounts[n - 1];
        // Adding 3 to a stored 4, which is 5 copies, gives 7, which is 8 copies. The cap is one
        // below the maximum because the stored number is copies less one.
        stored = repeat ? int16_t(-1) : int16_t(std::min(stored + count, FACTORY_COUNT_MAX - 1));
        return 0;
    }
    if (n >= UNIT_BUILD_QUEUE_MAX) return -1;
    Append(u, def, count, repeat);
    return 0;
}

int Units_FactoryEnqueueOne(int factory, int def)
{
    const Unit *u = Units_GetAliveRecord(factory);
    if (!u || u->underConstruction) return -1;
    return Units_FactoryEnqueue(factory, def, 1, 0);
}

int Units_FactoryCountQueued(int factory, int def)
{
    const Unit *u = Units_GetAliveRecord(factory);
    if (!u) return 0;
    int n = 0;
    // A stored 4, a repeating entry and a matching nanoframe together give 5 + 1 + 1 = 7.
    for (int i = 0; i < u->buildQueueCount && i < UNIT_BUILD_QUEUE_MAX; ++i)
        if (u->buildQueueDefs[i] == def) n += u->buildQueueCounts[i] < 0 ? 1 : u->buildQueueCounts[i] + 1;
    const int frame = Units_GetNanoframe(u);
    if (frame >= 0 && Units_GetRecord(frame)->defIndex == def) n++;
    return n;
}

int Units_FactoryCancel(int unit)
{
    Unit *u = Units_GetAliveRecord(unit);
    const int frame = Units_GetNanoframe(u);
    if (frame < 0) return -1;
    const Unit *f = Units_GetRecord(frame);
    const UnitDef *fd = DefOf(f);
    GameWorld *world = World_Get();
    if (world && fd && fd->buildcost > 0 && f->maxHp > 0) {
        // With 250 of 1000 hit points and a cost of 400, 100 mana goes back to the owner of the
        // frame. The cap keeps the refund from exceeding the cost.
        const float part = std::min(1.0f, float(f->hp) / float(f->maxHp));
        Mana_Add(world->manaPools, f->owner, float(fd->buildcost) * part);
    }
    // Comes after the refund, which still reads the frame's owner and hit points from its record.
    Units_Remove(frame);
    if (u->missionKind == MISSION_BUILD) u->missionKind = MISSION_NONE;
    u->buildTargetSlot = -1;
    Units_ResetRouteState(u);
    // Runs last, when the old mission and target are cleared, so that the next entry's placement
    // can set its own.
    if (UnitDef_IsFactory(DefOf(u))) Units_FactoryNext(unit);
    return 0;
}

int Units_FactoryDequeue(int unit, int def, int count)
{
    Unit *u = Units_GetAliveRecord(unit);
    if (!u || count <= 0) return -1;
    bool all = count >= FACTORY_COUNT_FOREVER;
    int request = std::min(count, FACTORY_COUNT_MAX);
    bool removed = false;
    if (UnitDef_IsFactory(DefOf(u))) {
        // The newest entries go first, and what is left of the request carries on to older ones.
        // Asking for 7 with 5 copies at the back and 4 before them removes the 5 and leaves 2 of
        // the 4.
        for (int i = u->buildQueueCount - 1; i >= 0 && (all || request > 0); i--) {
            if (u->buildQueueDefs[i] != def) continue;
            const int copies = u->buildQueueCounts[i] < 0 ? 1 : u->buildQueueCounts[i] + 1;
            // A repeating entry has no number to lower, so it goes whole and the request widens to
            // all copies of the def, the nanoframe included.
            if (u->buildQueueCounts[i] < 0) all = true;
            removed = true;
            if (!all && request < copies) {
                u->buildQueueCounts[i] = int16_t(u->buildQueueCounts[i] - request);
                request = 0;
                break;
            }
            Units_RemoveQueueEntry(u, i);
            request -= copies;
        }
        const int frame = Units_GetNanoframe(u);
        // The frame is cancelled only when the queue could not satisfy the request, so finished
        // work is given up last.
        if ((all || request > 0) && frame >= 0 && Units_GetRecord(frame)->defIndex == def) return Units_FactoryCancel(unit);
        return removed ? 0 : -1;
    }
    // From here on the unit is a mobile builder. Its current build counts as the first copy and is
    // only let go: unlike in Units_FactoryCancel, the frame is not removed here and nothing is
    // refunded.
    if (Units_IsBuildingDef(u, def)) {
        u->missionKind = MISSION_NONE;
        u->buildRepeat = u->buildSitePending = 0;
        u->targetSlot = u->buildTargetSlot = -1;
        u->goalX = u->x;
        u->goalZ = u->z;
        u->speed = 0;
        u->speedPerTick = 0.0f;
        Units_ResetRouteState(u);
        request--;
        removed = true;
    }
    for (int i = 0; i < u->orderCount && (all || request > 0);) {
        if (u->orders[i].type != UNIT_ORDER_BUILD || u->orders[i].defIndex != def) {
            i++;
            continue;
        }
        // Closes the gap and keeps the sequence of the other orders. The index stays put, since
        // the next order has moved into its place.
        for (int j = i; j + 1 < u->orderCount; j++) u->orders[j] = u->orders[j + 1];
        u->orderCount--;
        request--;
        removed = true;
    }
    return removed ? 0 : -1;
}
