// Stand-in until the unit queries are built: every unit is a recruit.
#include "units/unit_api.h"

#include "units/unit_table.h"

int Units_GetVeteranLevel(const Unit *) { return 0; }
