// Effects that unit scripts make: smoke, flames, debris and exploding pieces.
// Stand-in until the script effects are built: the calls do nothing.
#pragma once
#include <cstdint>

#include "units/particles.h"  // g_EffectsRandomSeed

void QsbHost_EmitSfx(void *unit, int32_t piece, int32_t type);
int32_t QsbHost_Explode(void *unit, int32_t piece, int32_t how);
