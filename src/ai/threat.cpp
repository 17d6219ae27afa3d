// The threat grid: the enemy weapon strength one seat faces, over cells of
// 256 world units, for the landing choice, the rides and shipyard siting.
// Rebuilt before each use; never saved.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ai/ai.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/world.h"

// Sums the weapon value of hostile armed units into the cells around each one, then answers
// queries for a point or along a line. A build has to come first in the same think, because it
// stamps the grid with the think serial and lookups under another serial read zero. The one grid
// holds one seat's view, so a build for a second seat replaces the first.
int32_t g_AIThreatGrid[AI_THREAT_SIDE][AI_THREAT_SIDE];
int32_t g_AIThreatWidth = 0, g_AIThreatHeight = 0;
// The think that built the grid: another think reads nothing from it.
static int32_t g_ThreatBuiltIn = INT32_MIN;

static int32_t Side(int32_t worldUnits)
{
    // Rounds up so a partial cell at the map's edge still counts: 257 units give two cells. A size
    // of zero still gives one.
    return int32_t(std::clamp<int64_t>((int64_t(worldUnits) + 255) >> 8, 1, AI_THREAT_SIDE));
}

void AI_BuildThreatGrid(GameWorld *world, const Unit *units, int count, int seat)
{
    g_AIThreatWidth = Side(world ? world->mapWidth : 0);
    g_AIThreatHeight = Side(world ? world->mapHeight : 0);
    memset(g_AIThreatGrid, 0, sizeof g_AIThreatGrid);
    g_ThreatBuiltIn = g_AIThinkSerial;
    if (!units) return;
    count = std::clamp(count, 0, UNIT_MAX);
    for (int i = 0; i < count; i++) {
        const Unit &u = units[i];
        if (u.state != UNIT_ALIVE || u.underConstruction || u.owner < 1 || u.owner > 8) continue;
        if (!AI_IsSeatInPlay(world, u.owner) || !AI_IsHostile(seat, u.owner)) continue;
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (!d || d->weaponCount <= 0) continue;
        const int32_t v = AI_WeaponValue(d);
        const int cx = u.x >> 8, cz = u.z >> 8;
        for (int dz = -3; dz <= 3; dz++)
            for (int dx = -3; dx <= 3; dx++) {
                const int x = cx + dx, z = cz + dz;
                if (x < 0 || z < 0 || x >= g_AIThreatWidth || z >= g_AIThreatHeight) continue;
                // The value halves with each square ring outward: 100 adds 100 in the unit's own
                // cell, then 50, 25 and 12.
                g_AIThreatGrid[z][x] += v >> std::max(std::abs(dx), std::abs(dz));
            }
    }
}

int32_t AI_ThreatAt(int32_t x, int32_t z)
{
    if (x < 0 || z < 0 || g_ThreatBuiltIn != g_AIThinkSerial) return 0;
    const int cx = x >> 8, cz = z >> 8;
    if (cx >= g_AIThreatWidth || cz >= g_AIThreatHeight) return 0;
    return g_AIThreatGrid[cz][cx];
}

int32_t AI_ThreatAlongLine(int32_t x1, int32_t z1, int32_t x2, int32_t z2)
{
    const int64_t dx = int64_t(x2) - x1, dz = int64_t(z2) - z1;
    // Samples lie about 128 units apart, half a cell, and leave out both ends: a length of 1000
    // gives n = 7 and six samples.
    const int64_t n = AI_ApproxDistance(dx, dz) / 128;
    if (n < 2) return 0;
    int32_t best = 0;
    for (int64_t i = 1; i < n; i++)
        best = std::max(best, AI_ThreatAt(int32_t(x1 + dx * i / n), int32_t(z1 + dz * i / n)));
    return best;
}
