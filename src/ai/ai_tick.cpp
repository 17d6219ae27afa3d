// Stand-in until the AI driver is built: computer seats do not think, and
// their state stays as the reset left it.
#include "ai/ai.h"

void AI_Tick(GameWorld *) {}
