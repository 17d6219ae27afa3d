// Stand-in until the production jobs are built: no builder job gives an
// order, so every builder action fails.
#include "ai/ai.h"

int AI_RunBuilderJob(GameWorld *, const Unit *, int, int, const UnitDef *, int) { return 0; }
