// Unit footprints in the occupancy grid.
// Stand-in until the targeting module builds them: only the marked flag.
#pragma once

void Units_MarkFootprint(int slot);
void Units_UnmarkFootprint(int slot);
void Units_UpdateMobileOccupancy(int slot);
