/*
 * Turns each definition that moves and can't fly into two Route_PrebuildLayer calls, one with its
 * footprint clamped to 1 to 8 cells and one with 0 by 0.
 */
#include "units/path_prebuild.h"

#include <algorithm>

#include "units/unit_defs.h"
#include "world/moveclass.h"
#include "world/route_layers.h"
#include "world/world.h"

void Units_PrebuildPathLayers(GameWorld *world)
{
    if (!world) return;
    const int32_t count = Units_GetDefCount();
    for (int32_t i = 0; i < count; ++i) {
        const UnitDef *d = Units_GetDef(i);
        if (!d || !(d->maxvelocity > 0) || d->canfly) continue;
        const MoveClass *mc = d->movementclass[0] ? MoveClass_Find(&world->moveClasses, d->movementclass) : nullptr;
        // A positive movement class footprint wins over the definition's own; 0 becomes 1 and 12
        // becomes 8.
        const int w = std::min(8, std::max(1, mc && mc->FootprintX > 0 ? mc->FootprintX : d->footprintx));
        const int h = std::min(8, std::max(1, mc && mc->FootprintZ > 0 ? mc->FootprintZ : d->footprintz));
        Route_PrebuildLayer(world, mc, d->maxslope, w, h);
        Route_PrebuildLayer(world, mc, d->maxslope, 0, 0);
    }
}
