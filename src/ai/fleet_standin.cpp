// Stand-in until the fleets are built: every fleet stands (mode 14).
#include "ai/ai.h"

int AI_AssessFleet(GameWorld *, const Unit *, int, int) { return MODE_STAND; }
