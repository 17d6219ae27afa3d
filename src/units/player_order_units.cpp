// The owner query, the build-capability test, rally points and self-destruct.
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

// Answers who owns a unit and what it may build, and writes rally points and self-destruct
// countdowns into the unit record. Each call looks the unit up as alive first, so a slot without
// one answers 0 or is left alone.
const UnitDef *DefOf(const Unit *u) { return u ? Units_GetDef(u->defIndex) : nullptr; }

}  // namespace

int Units_GetOwner(int unit)
{
    const Unit *u = Units_GetAliveRecord(unit);
    return u && u->owner >= 1 && u->owner <= 8 ? u->owner : 0;
}

int Units_CanBuildDef(int unit, int def, int checkList)
{
    const Unit *u = Units_GetAliveRecord(unit);
    const UnitDef *bd = DefOf(u);
    const UnitDef *target = Units_GetDef(def);
    if (!u || u->underConstruction || !UnitDef_Builds(bd) || !target || !target->unitname[0]) return 0;
    const int answer = UnitDef_Moves(bd) ? 1 : 2;
    // Only this early answer skips the list; otherwise the def must be among the at most 512
    // entries the list call returns.
    if (checkList == 0 && !bd->builderlimited) return answer;
    int32_t list[512];
    const int n = Units_GetBuildablesAllowed(u->defIndex, list, 512);
    for (int i = 0; i < n; i++)
        if (list[i] == def) return answer;
    return 0;
}

void Units_SetRally(int unit, int x, int z)
{
    Unit *u = Units_GetAliveRecord(unit);
    if (!u || u->underConstruction) return;
    if (UnitDef_IsFactory(DefOf(u))) u->orderCount = 0;
    u->rallyKind = 1;
    u->rallyX = x;
    u->rallyZ = z;
}

int Units_ToggleSelfDestruct(const int32_t *slots, int count)
{
    if (!slots || count <= 0) return 0;
    auto finished = [](int slot) {
        Unit *u = Units_GetAliveRecord(slot);
        return u && !u->underConstruction ? u : nullptr;
    };
    bool counting = false;
    // Whether any listed unit counts down is settled before the first change, so the whole list is
    // either cancelled or started, never a mix.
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
            // With c = 5 the countdown is (0..14 + 150) * 2, so 300 to 328 ticks. 0 gives a single
            // tick with no draw, since a countdown of 0 means none is running.
            const int c = d ? d->selfdestructcountdown : 2;
            // c seconds and 0..28 ticks more in steps of two: one draw a unit.
            u->selfDestructCountdown = int16_t(c == 0 ? 1 : (Rng_Below(15) + c * 30) * 2);
        }
        changed++;
    }
    return changed;
}
