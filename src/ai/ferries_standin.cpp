// Stand-in until the ferries are built: the ferry slots stay free and an
// idle loaded transport keeps its riders.
#include "ai/ai.h"

void AI_StepFerry(GameWorld *, const Unit *, int, int, int, int32_t) {}
void AI_UnloadIdleTransport(GameWorld *, const Unit *, int, int, int) {}
