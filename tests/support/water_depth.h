// How deep the water stands under a building's footprint, read from the
// terrain's corner heights as the placement reads them, how deep a ford is,
// read from the game's river map, and a check that no building of the battle
// stands in water deeper than a ford.
#pragma once
#include <algorithm>
#include <cstddef>
#include <string>

#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/maplist.h"
#include "world/occupancy.h"
#include "world/trq.h"
#include "world/world.h"

// The map whose shallow banks tell how deep a ford is: the lobby's river.
constexpr const char *kFordMap = "TwinFords";

// The shallowest water over any corner of a map, the shelf along its banks;
// 0 on a map without water.
inline int ShelfDepth(const TRQMap &m)
{
    int shelf = 0;
    for (int k = 0; k < m.cornerWidth * m.cornerHeight; ++k) {
        const int depth = m.seaLevel - int(m.cornerHeights[k]);
        if (depth > 0 && (shelf == 0 || depth < shelf)) shelf = depth;
    }
    return shelf;
}

// Water a land building must not stand in is deeper than a ford: the shelf
// of the ford map of the game mounted now, read from the map as the program
// loads it (kept once read). -1 when it cannot be read.
inline int FordDepth()
{
    static int depth = -1;
    if (depth > 0) return depth;
    char path[256];
    TRQMap m{};
    const uint32_t palette[256] = {};
    if (Maps_GetPartPath(kFordMap, "trq", path, sizeof path) != 0 || TRQ_Load(&m, path, palette) != 0) return -1;
    const int shelf = ShelfDepth(m);
    TRQ_Free(&m);
    if (shelf > 0) depth = shelf;
    return depth;
}

// How deep the water stands over the shallowest and the deepest corner of a
// footprint of fw x fh cells from cell (c0, r0); 0 where the ground is dry.
struct FootprintWater {
    int least = 0, most = 0;
};
inline FootprintWater WaterOver(const GameWorld *world, int c0, int r0, int fw, int fh)
{
    const TRQMap &m = world->terrainMap;
    FootprintWater d{1 << 30, 0};
    for (int r = r0; r <= r0 + fh; ++r)
        for (int c = c0; c <= c0 + fw; ++c) {
            const int i = std::clamp(c, 0, m.cornerWidth - 1), j = std::clamp(r, 0, m.cornerHeight - 1);
            const int depth = std::max(0, world->seaLevel - int(m.cornerHeights[size_t(j) * m.cornerWidth + i]));
            d.least = std::min(d.least, depth);
            d.most = std::max(d.most, depth);
        }
    return d;
}

// The water over the footprint of a building of def at (x, z).
inline FootprintWater WaterUnderSite(const GameWorld *world, int def, int rotation, int x, int z)
{
    int fw = 1, fh = 1;
    Units_GetDefFootprint(def, rotation, &fw, &fh);
    return WaterOver(world, Map_CellOf(x - 8 * fw), Map_CellOf(z - 8 * fh), fw, fh);
}

// No building of the battle, finished or under way, stands over water
// deeper than a ford (a FrontendWalk::Watch check).
inline bool NoBuildingInDeepWater(std::string &why)
{
    const GameWorld *world = World_Get();
    if (!world || world->seaLevel <= 0 || !world->terrainMap.cornerHeights) return true;
    const int ford = FordDepth();
    if (ford <= 0) {
        why = std::string("no shallow bank read from the map ") + kFordMap;
        return false;
    }
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; ++s) {
        const Unit &u = units[s];
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (u.state != UNIT_ALIVE || !d || d->bmcode != 0) continue;
        const FootprintWater water = WaterUnderSite(world, u.defIndex, u.rotation, u.x, u.z);
        if (water.most <= ford) continue;
        why = std::string(d->unitname) + " of seat " + std::to_string(u.owner) + " stands at (" + std::to_string(u.x) +
              ", " + std::to_string(u.z) + ") over water " + std::to_string(water.most) + " deep";
        return false;
    }
    return true;
}
