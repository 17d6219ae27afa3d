// Stand-in until the units module is built: no definitions are loaded yet.
#include "units/unit_defs.h"

void Units_FreeDefs() {}
