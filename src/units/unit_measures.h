// Questions about a def answered from its model, measured once per def the
// first time they are asked: the model's height, its ground plate, and the
// hull of ships for spacing them; and the def's category words.
#pragma once

struct UnitDef;

// Bottom and top of the model in world units; 0 and 32 for a bad def or a
// def whose model cannot be read.
void Units_GetModelExtent(int def, int *outBottom, int *outTop);
// The def when it has a hull (a moving, non-flying def that needs water),
// else NULL. Nothing is stored while no movement classes are loaded.
UnitDef *Units_GetCollisionDef(int def);
// 1 with the hull's back, front and half width; 0 and zeros otherwise.
int Units_GetDefCollisionSize(int def, int *outBack, int *outFront, int *outHalfWidth);
// 1 when a blank- or tab-separated word of the def's category equals the
// word (A-Z folded).
int Units_DefHasCategory(int def, const char *word);
