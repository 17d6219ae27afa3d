// The local player's selection of units: presentation state beside the unit
// table, never read by the simulation.
// Stand-in until the units module is built: no unit can be alive yet, so the
// selection stays empty.
#pragma once
#include <cstdint>

constexpr int UNIT_SELECTION_MAX = 100;

// The selected slots in the order they were added, and their count.
const int32_t *Units_GetSelection(int *outCount);
// Selection := that unit alone, or empty when it is not alive and finished.
void Units_SelectOne(int unit);
// Empties the selection.
void Units_ClearSelection();
// Adds an alive, finished unit of the selection's owner; at most 100.
void Units_AddToSelection(int unit);
