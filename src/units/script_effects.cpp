// Stand-in until the script effects are built: no effect is made.
#include "units/script_effects.h"

void QsbHost_EmitSfx(void *, int32_t, int32_t) {}
int32_t QsbHost_Explode(void *, int32_t, int32_t) { return 0; }
