// Stand-in until the targeting module builds the spatial grid.
#include "units/unit_grid.h"

static int16_t g_Pending[UNIT_GRID_PENDING_MAX];
static int g_PendingCount;
static int g_Overflow;

void Units_ResetGrid()
{
    g_PendingCount = 0;
    g_Overflow = 0;
}

void Units_RebuildGrid() { Units_ResetGrid(); }

void Units_GridAddPending(int slot)
{
    if (g_PendingCount >= UNIT_GRID_PENDING_MAX) {
        g_Overflow = 1;
        return;
    }
    g_Pending[g_PendingCount++] = int16_t(slot);
}

int Units_GridPendingCount() { return g_PendingCount; }
int Units_GridOverflowed() { return g_Overflow; }

int Units_QueryGrid(int, int, int, int, int32_t *, int) { return -1; }

int Units_FindInRect(int x0, int z0, int x1, int z1, int32_t *out, int max)
{
    if (!out || max < 1) return -1;
    return Units_QueryGrid(x0, z0, x1, z1, out, max);
}
