// Stand-in until key bindings are built: the default bindings need no file.
#include "ingame/keys.h"

void Keys_LoadSettings(void) {}
