// Stand-in until the classic view is built: it keeps the fog-clock choice.
#include "render/classic_view.h"

static int s_fogSimClock;

void ClassicView_SetFogSimClock(int flag) { s_fogSimClock = flag ? 1 : 0; }
