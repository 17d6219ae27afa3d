// The owner query, the build-capability test, rally points and self-destruct
// are the real ones. Stand-in until the factory production lands: the three
// factory queue calls keep the queue in the unit's build queue fields, but a
// factory never starts a nanoframe from it, and a cancelled nanoframe does
// not start the next entry.
#include "units/player_order_units.h"

#include <algorithm>

#include "core/rng.h"
#include "units/orders.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_removal.h"
#include "units/unit_table.h"
#include "world/mana.h"
#include "world/world.h"

namespace {

constexpr int COUNT_REPEAT = 65535;
constexpr int COUNT_MAX = 9999;

Unit *Alive(int slot)
{
    Unit *u = slot >= 0 ? Units_GetRecord(slot) : nullptr;
    return u && u->handle && u->state == UNIT_ALIVE ? u : nullptr;
}

const UnitDef *DefOf(const Unit *u) { return u ? Units_GetDef(u->defIndex) : nullptr; }
bool Moves(const UnitDef *d) { return d && d->maxvelocity > 0.0f; }
bool IsBuilder(const UnitDef *d) { return d && (d->capabilities & UNITCAP_BUILD); }
bool IsFactory(const UnitDef *d) { return IsBuilder(d) && !Moves(d); }

// The nanoframe the unit works on, or -1.
int Nanoframe(const Unit *u)
{
    const Unit *f = Alive(u->buildTargetSlot);
    return f && f->underConstruction ? u->buildTargetSlot : -1;
}

void RemoveQueueEntry(Unit *u, int index)
{
    for (int i = index; i + 1 < u->buildQueueCount; i++) {
        u->buildQueueDefs[i] = u->buildQueueDefs[i + 1];
        u->buildQueueCounts[i] = u->buildQueueCounts[i + 1];
    }
    u->buildQueueCount--;
}

}  // namespace

int Units_GetOwner(int unit)
{
    const Unit *u = Alive(unit);
    return u && u->owner >= 1 && u->owner <= 8 ? u->owner : 0;
}

int Units_CanBuildDef(int unit, int def, int checkList)
{
    const Unit *u = Alive(unit);
    const UnitDef *bd = DefOf(u);
    const UnitDef *target = Units_GetDef(def);
    if (!u || u->underConstruction || !IsBuilder(bd) || !target || !target->unitname[0]) return 0;
    const int answer = Moves(bd) ? 1 : 2;
    if (checkList == 0 && !bd->builderlimited) return answer;
    int32_t list[512];
    const int n = Units_GetBuildablesAllowed(u->defIndex, list, 512);
    for (int i = 0; i < n; i++)
        if (list[i] == def) return answer;
    return 0;
}

void Units_SetRally(int unit, int x, int z)
{
    Unit *u = Alive(unit);
    if (!u || u->underConstruction) return;
    if (IsFactory(DefOf(u))) u->orderCount = 0;
    u->rallyKind = 1;
    u->rallyX = x;
    u->rallyZ = z;
}

int Units_ToggleSelfDestruct(const int32_t *slots, int count)
{
    if (!slots || count <= 0) return 0;
    auto finished = [](int slot) {
        Unit *u = Alive(slot);
        return u && !u->underConstruction ? u : nullptr;
    };
    bool counting = false;
    for (int i = 0; i < count && !counting; i++)
        if (const Unit *u = finished(slots[i])) counting = u->selfDestructCountdown != 0;
    int changed = 0;
    for (int i = 0; i < count; i++) {
        Unit *u = finished(slots[i]);
        if (!u) continue;
        if (counting) {
            if (u->selfDestructCountdown == 0) continue;
            u->selfDestructCountdown = 0;
        } else {
            const UnitDef *d = DefOf(u);
            const int c = d ? d->selfdestructcountdown : 2;
            // c seconds and 0..28 ticks more in steps of two: one draw a unit.
            u->selfDestructCountdown = int16_t(c == 0 ? 1 : (Rng_Below(15) + c * 30) * 2);
        }
        changed++;
    }
    return changed;
}

int Units_FactoryEnqueue(int factory, int def, int count, int allowUnfinished)
{
    Unit *u = Alive(factory);
    if (!u || count <= 0 || (u->underConstruction && !allowUnfinished)) return -1;
    const UnitDef *made = Units_GetDef(def);
    if (!IsFactory(DefOf(u)) || !Moves(made) || Units_DefLimitReached(u->owner, def)) return -1;
    const bool repeat = count >= COUNT_REPEAT;
    const int n = u->buildQueueCount;
    if (n > 0 && u->buildQueueCounts[n - 1] < 0) return -1;
    if (!repeat) count = std::min(count, COUNT_MAX);
    if (n > 0 && u->buildQueueDefs[n - 1] == def) {
        int16_t &stored = u->buildQueueCounts[n - 1];
        stored = repeat ? int16_t(-1) : int16_t(std::min(stored + count, COUNT_MAX - 1));
        return 0;
    }
    if (n >= UNIT_BUILD_QUEUE_MAX) return -1;
    u->buildQueueDefs[n] = int16_t(def);
    u->buildQueueCounts[n] = repeat ? int16_t(-1) : int16_t(count - 1);
    u->buildQueueCount = uint8_t(n + 1);
    return 0;
}

int Units_FactoryCancel(int unit)
{
    Unit *u = Alive(unit);
    const int frame = u ? Nanoframe(u) : -1;
    if (frame < 0) return -1;
    const Unit *f = Units_GetRecord(frame);
    const UnitDef *fd = DefOf(f);
    GameWorld *world = World_Get();
    if (world && fd && fd->buildcost > 0 && f->maxHp > 0) {
        const float part = std::min(1.0f, float(f->hp) / float(f->maxHp));
        Mana_Add(world->manaPools, f->owner, float(fd->buildcost) * part);
    }
    Units_Remove(frame);
    if (u->missionKind == MISSION_BUILD) u->missionKind = MISSION_NONE;
    u->buildTargetSlot = -1;
    return 0;
}

int Units_FactoryDequeue(int unit, int def, int count)
{
    Unit *u = Alive(unit);
    if (!u || count <= 0) return -1;
    bool all = count >= COUNT_REPEAT;
    int request = std::min(count, COUNT_MAX);
    bool removed = false;
    if (IsFactory(DefOf(u))) {
        for (int i = u->buildQueueCount - 1; i >= 0 && (all || request > 0); i--) {
            if (u->buildQueueDefs[i] != def) continue;
            const int copies = u->buildQueueCounts[i] < 0 ? 1 : u->buildQueueCounts[i] + 1;
            if (u->buildQueueCounts[i] < 0) all = true;
            removed = true;
            if (!all && request < copies) {
                u->buildQueueCounts[i] = int16_t(u->buildQueueCounts[i] - request);
                request = 0;
                break;
            }
            RemoveQueueEntry(u, i);
            request -= copies;
        }
        const int frame = Nanoframe(u);
        if ((all || request > 0) && frame >= 0 && Units_GetRecord(frame)->defIndex == def) return Units_FactoryCancel(unit);
        return removed ? 0 : -1;
    }
    // A mobile builder drops its queued builds of the def from the front.
    for (int i = 0; i < u->orderCount && (all || request > 0);) {
        if (u->orders[i].type != ORDER_BUILD || u->orders[i].defIndex != def) {
            i++;
            continue;
        }
        for (int j = i; j + 1 < u->orderCount; j++) u->orders[j] = u->orders[j + 1];
        u->orderCount--;
        request--;
        removed = true;
    }
    return removed ? 0 : -1;
}
