// Stand-in until game speed is built: the normal level 10.
#include "battle/gamespeed.h"

double GameSpeed_GetMultiplier(void) { return 1.0; }
