// Stand-in until the units module is built: no definitions are loaded yet.
#include "units/unit_defs.h"
#include "world/trace.h"

void Units_FreeDefs() { WorldTrace_Note("Units_FreeDefs"); }
