// How deep the water stands under a building's footprint, read from the
// terrain's corner heights as the placement reads them, and a check that no
// building of the battle stands in water deeper than a ford.
#pragma once
#include <algorithm>
#include <cstddef>
#include <string>

#include "datakit/units_demo.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/occupancy.h"
#include "world/trq.h"
#include "world/world.h"

// Water a land building must not stand in: deeper below the sea than the
// shallow shelf along a ford's banks.
constexpr int kFordDepth = KIT_DEMO_FORD_DEPTH;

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
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; ++s) {
        const Unit &u = units[s];
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (u.state != UNIT_ALIVE || !d || d->bmcode != 0) continue;
        const FootprintWater water = WaterUnderSite(world, u.defIndex, u.rotation, u.x, u.z);
        if (water.most <= kFordDepth) continue;
        why = std::string(d->unitname) + " of seat " + std::to_string(u.owner) + " stands at (" + std::to_string(u.x) +
              ", " + std::to_string(u.z) + ") over water " + std::to_string(water.most) + " deep";
        return false;
    }
    return true;
}
