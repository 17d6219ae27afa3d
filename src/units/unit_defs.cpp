// Stand-in until the units module is built: no definitions are loaded yet.
#include "units/unit_defs.h"

#include "units/script_events.h"

void Units_FreeDefs() { Units_FreePreviewScripts(); }
