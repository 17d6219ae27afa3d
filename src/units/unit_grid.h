// The spatial grid of units: candidate slots for rectangle queries.
// Stand-in until the targeting module builds it: only the list of units
// spawned since the last rebuild, and queries that answer -1 (callers then
// scan the table).
#pragma once
#include <cstdint>

constexpr int UNIT_GRID_PENDING_MAX = 512;

void Units_ResetGrid();
void Units_RebuildGrid();
// Queues a newly spawned slot; a full list sets the overflow flag, which
// makes the next update rebuild from the table.
void Units_GridAddPending(int slot);
int Units_GridPendingCount();
int Units_GridOverflowed();
// -1: callers scan the table.
int Units_QueryGrid(int x0, int z0, int x1, int z1, int32_t *out, int max);
// -1 for a NULL list or a max below 1, else Units_QueryGrid.
int Units_FindInRect(int x0, int z0, int x1, int z1, int32_t *out, int max);
