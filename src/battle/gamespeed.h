// Game speed.
#pragma once

// The effective speed level times 0.1 (1.0 at the normal level 10).
double GameSpeed_GetMultiplier(void);
