// Stand-in until the projectile table is built: the standalone beam list.
#include "units/projectiles.h"

#include <cstring>

namespace {
BeamList g_Beams;
}

BeamList *Projectiles_Beams() { return &g_Beams; }

void Projectiles_ClearBeams() { memset(&g_Beams, 0, sizeof g_Beams); }
