// Stand-in until the monarch's retreat and rides are built: the monarch is
// never held back (guard 0) and never sent home, and no builder is given a
// ride (the production jobs then build on foot where they can).
#include "ai/ai.h"

int AI_GuardMonarch(GameWorld *, const Unit *, int, int, int, const UnitDef *) { return 0; }
void AI_SendMonarchHome(const Unit *, int, int) {}
int AI_StartRide(GameWorld *, const Unit *, int, int, int32_t, int32_t, int, int32_t) { return 0; }
