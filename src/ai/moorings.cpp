// Moorings: whether boats and ferry yards crowd a point where a boat would
// park or unload. The landing and parking searches ask it for thousands of
// points a think, so the boats and yards are listed once (per think and
// unit table) and only they are looked at; their fields are read live, so
// the answers are the plain scan's (the check switch compares both).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "ai/ai.h"
#include "ai/unit_terms.h"
#include "units/orders.h"
#include "units/unit_table.h"

using namespace aiterms;

namespace {
struct MooringIndex {
    int32_t serial = -1;
    const Unit *units = nullptr;
    int32_t count = -1;
    int32_t nextHandle = -1;
    // Boats and yards, in slot order: a fixed table, of the unit table's length.
    int32_t slots[UNIT_MAX];
    int32_t slotCount = 0;
};
MooringIndex g_Moorings;

int IsBoat(const UnitDef *d) { return AI_IsNavalDef(d); }
int IsYard(const Unit &u) { return AI_DefHasCensusFlag(u.defIndex, CENSUS_FERRY_YARD); }

std::span<const int32_t> Moorings(const Unit *units, int count)
{
    MooringIndex &m = g_Moorings;
    const int32_t next = Units_GetNextHandle();
    if (m.serial != g_AIThinkSerial || m.units != units || m.count != count || m.nextHandle != next) {
        m.serial = g_AIThinkSerial;
        m.units = units;
        m.count = count;
        m.nextHandle = next;
        m.slotCount = 0;
        for (int s = 0; s < count; s++)
            if (units[s].state == UNIT_ALIVE && (IsBoat(DefOf(units[s])) || IsYard(units[s]))) m.slots[m.slotCount++] = s;
    }
    return {m.slots, size_t(m.slotCount)};
}

int Crowds(const Unit &v, int32_t x, int32_t z)
{
    if (v.state != UNIT_ALIVE) return 0;
    const int boat = IsBoat(DefOf(v));
    if (boat && v.missionKind == MISSION_MOVE && SqDist(v.goalX, v.goalZ, x, z) <= 25600) return 1;
    if (IsYard(v) && SqDist(v.x, v.z, x, z) <= 147456) return 1;
    return boat && SqDist(v.x, v.z, x, z) <= 25600;
}

int CrowdedPlain(const Unit *units, int count, int self, int32_t x, int32_t z)
{
    for (int s = 0; s < count; s++)
        if (s != self && Crowds(units[s], x, z)) return 1;
    return 0;
}

int YardNearPlain(const Unit *units, int count, int seat, int32_t x, int32_t z, int64_t sq)
{
    for (int s = 0; s < count; s++) {
        const Unit &v = units[s];
        if (v.state == UNIT_ALIVE && v.owner == seat && IsYard(v) && SqDist(v.x, v.z, x, z) <= sq) return 1;
    }
    return 0;
}

void Differs(const char *what, int indexed, int plain, int32_t x, int32_t z)
{
    fprintf(stderr, "AI: %s from the index %d, from the scan %d, at (%d,%d)\n", what, indexed, plain, x, z);
    abort();
}
}  // namespace

int AI_IsMooringCrowded(const Unit *units, int count, int self, int32_t x, int32_t z)
{
    if (!units) return 0;
    count = std::clamp(count, 0, UNIT_MAX);
    int crowded = 0;
    for (const int32_t s : Moorings(units, count))
        if (s != self && Crowds(units[s], x, z)) {
            crowded = 1;
            break;
        }
    if (AI_CheckIndexes()) {
        const int plain = CrowdedPlain(units, count, self, x, z);
        if (plain != crowded) Differs("mooring crowded", crowded, plain, x, z);
    }
    return crowded;
}

int AI_YardNear(const Unit *units, int count, int seat, int32_t x, int32_t z, int64_t squared)
{
    if (!units) return 0;
    count = std::clamp(count, 0, UNIT_MAX);
    int near = 0;
    for (const int32_t s : Moorings(units, count)) {
        const Unit &v = units[s];
        if (v.state == UNIT_ALIVE && v.owner == seat && IsYard(v) && SqDist(v.x, v.z, x, z) <= squared) {
            near = 1;
            break;
        }
    }
    if (AI_CheckIndexes()) {
        const int plain = YardNearPlain(units, count, seat, x, z, squared);
        if (plain != near) Differs("yard near", near, plain, x, z);
    }
    return near;
}

int32_t g_AICheckIndexes = -1;

int AI_CheckIndexes()
{
    if (g_AICheckIndexes < 0) g_AICheckIndexes = getenv("QV_CHECK_AI_INDEXES") ? 1 : 0;
    return g_AICheckIndexes;
}
