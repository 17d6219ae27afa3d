// Questions about a def answered from its model, measured once per def the
// first time they are asked: the model's height, its ground plate, and the
// hull of ships for spacing them; and the def's category words.
#pragma once

#include "units/unit_defs.h"

// Bottom and top of the model in world units; 0 and 32 for a bad def or a
// def whose model cannot be read.
void Units_GetModelExtent(int def, int *outBottom, int *outTop);
// Units_GetCollisionDef for a def not measured yet.
UnitDef *Units_MeasureCollisionDef(int def);
// The def when it has a hull (a moving, non-flying def that needs water),
// else NULL. Nothing is stored while no movement classes are loaded. A def
// measured before is answered inline: the movement asks it of neighbours.
inline UnitDef *Units_GetCollisionDef(int def)
{
    UnitDef *d = Units_GetDef(def);
    if (d && d->collisionState == 1) return d;
    if (d && d->collisionState == 2) return nullptr;
    return Units_MeasureCollisionDef(def);
}
// 1 with the hull's back, front and half width; 0 and zeros otherwise.
int Units_GetDefCollisionSize(int def, int *outBack, int *outFront, int *outHalfWidth);
// 1 when a blank- or tab-separated word of the def's category equals the
// word (A-Z folded).
int Units_DefHasCategory(int def, const char *word);
