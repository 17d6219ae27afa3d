// Stand-in until the monarch's retreat and rides are built: the monarch is
// never held back (guard 0) and never sent home.
#include "ai/ai.h"

int AI_GuardMonarch(GameWorld *, const Unit *, int, int, int, const UnitDef *) { return 0; }
void AI_SendMonarchHome(const Unit *, int, int) {}
