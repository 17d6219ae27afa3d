// Stand-in until the units module is built: the table holds no units, so
// nothing can be selected.
#include "units/selection.h"

static int32_t g_Selection[UNIT_SELECTION_MAX];
static int g_SelectionCount;

const int32_t *Units_GetSelection(int *outCount)
{
    if (outCount) *outCount = g_SelectionCount;
    return g_Selection;
}

void Units_SelectOne(int unit)
{
    (void)unit;  // never alive in the stand-in table
    g_SelectionCount = 0;
}

void Units_AddToSelection(int unit)
{
    (void)unit;
}

void Units_ClearSelection() { g_SelectionCount = 0; }
