// Stand-in until the targeting module builds footprints: the grid is not
// touched, only the unit's marked flag.
#include "units/footprints.h"

#include "units/unit_table.h"

void Units_MarkFootprint(int slot)
{
    if (Unit *u = Units_GetRecord(slot)) u->footprintMarked = 1;
}

void Units_UnmarkFootprint(int slot)
{
    if (Unit *u = Units_GetRecord(slot)) u->footprintMarked = 0;
}

void Units_UpdateMobileOccupancy(int) {}
