/*
 * Files live units by position into singly linked lists built on fixed arrays: one head per cell
 * and one next link per slot, with -1 ending a list, so a rebuild allocates nothing.
 * Units_RebuildGrid empties everything and refiles the unit table; slots added later wait in a
 * pending list that Units_GridQueryRect appends whatever their position. Queries are widened by a
 * margin because units move after they were filed. Owner bits per cell and owners per slot are
 * kept beside the lists, and a generation number tells readers when to derive their own data
 * again.
 */
#include "units/unit_grid.h"

#include <cmath>
#include <cstring>

#include "units/unit_defs.h"
#include "units/unit_table.h"

namespace {

int16_t g_Heads[UNIT_GRID_CELLS * UNIT_GRID_CELLS];
int16_t g_Next[UNIT_MAX];
uint32_t g_CellOwners[UNIT_GRID_CELLS * UNIT_GRID_CELLS];
int16_t g_CellOf[UNIT_MAX];  // the cell a slot is filed in, -1 none
uint8_t g_SlotOwner[UNIT_MAX];  // a filed slot's owner, as filed or noted
int16_t g_Pending[UNIT_GRID_PENDING_MAX];
int g_PendingCount;
int g_Stale;
int32_t g_Margin = -1;
int32_t g_MarginGeneration;
uint32_t g_Generation;
int32_t g_Filed;  // the table's count at the rebuild

int CellIndex(int row, int column)
{
    // The masks wrap both ways, so row 130, column -1 becomes 2 * 128 + 127 = 383. Places 16384
    // world units apart share a cell.
    return (row & (UNIT_GRID_CELLS - 1)) * UNIT_GRID_CELLS + (column & (UNIT_GRID_CELLS - 1));
}

}  // namespace

void Units_ResetGrid()
{
    // Bytes of 0xff make each int16_t -1, the end of a list. g_SlotOwner is left as it is: its
    // entry counts only while g_CellOf is not -1.
    memset(g_Heads, 0xff, sizeof g_Heads);
    memset(g_Next, 0xff, sizeof g_Next);
    memset(g_CellOwners, 0, sizeof g_CellOwners);
    memset(g_CellOf, 0xff, sizeof g_CellOf);
    g_PendingCount = 0;
    g_Stale = 0;
    g_Filed = 0;
    ++g_Generation;
}

void Units_RebuildGrid()
{
    Units_ResetGrid();
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    if (count > UNIT_MAX) count = UNIT_MAX;
    g_Filed = count;
    for (int s = 0; s < count; ++s) {
        // Records lie further apart than the hardware's stride prefetch
        // reaches: the line read here is asked for a few slots ahead.
        if (s + 8 < count) __builtin_prefetch(&units[s + 8].state);
        if (units[s].state != UNIT_ALIVE) continue;
        int cell = CellIndex(units[s].z >> UNIT_GRID_CELL_SHIFT, units[s].x >> UNIT_GRID_CELL_SHIFT);
        // Pushing at the front while slots ascend leaves the list descending: slots 3 and 9 of one
        // cell are read as 9, 3.
        g_Next[s] = g_Heads[cell];
        g_Heads[cell] = int16_t(s);
        g_CellOf[s] = int16_t(cell);
        g_SlotOwner[s] = units[s].owner;
        g_CellOwners[cell] |= Units_GridOwnerBit(units[s].owner);
    }
}

void Units_GridAddPending(int slot)
{
    if (g_PendingCount >= UNIT_GRID_PENDING_MAX) {
        g_Stale = 1;
        return;
    }
    g_Pending[g_PendingCount++] = int16_t(slot);
}

int Units_GridPendingCount() { return g_PendingCount; }
int Units_GridOverflowed() { return g_Stale; }

int32_t Units_GridQueryMargin()
{
    int32_t generation = Units_GetDefGeneration();
    if (g_Margin >= 0 && generation == g_MarginGeneration) return g_Margin;
    float fastest = 0;
    for (int d = 0; d < Units_GetDefCount(); ++d) {
        const UnitDef *def = Units_GetDef(d);
        if (def && def->maxvelocity > fastest) fastest = def->maxvelocity;
    }
    // Speeds come from data: hold the margin to what a coordinate can span.
    double half = std::ceil(double(fastest) * 0.5);
    // Written as a negated test so that an infinite speed is capped too, before the conversion to
    // an integer.
    if (!(half < 1 << 20)) half = 1 << 20;
    // A fastest speed of 5.5 gives half = 3 and a margin of 22.
    g_Margin = int32_t(2 * half) + 16;
    g_MarginGeneration = generation;
    return g_Margin;
}

int Units_GridQueryRect(int x0, int z0, int x1, int z1, int32_t *out, int capacity)
{
    if (g_Stale || !Units_GetGridEnabled() || !out) return -1;
    // In 64 bits, widening a rectangle near the limits of int cannot overflow.
    int64_t m = Units_GridQueryMargin();
    int64_t c0 = (int64_t(x0) - m) >> UNIT_GRID_CELL_SHIFT, c1 = (int64_t(x1) + m) >> UNIT_GRID_CELL_SHIFT;
    int64_t r0 = (int64_t(z0) - m) >> UNIT_GRID_CELL_SHIFT, r1 = (int64_t(z1) + m) >> UNIT_GRID_CELL_SHIFT;
    // A span of 128 or more would wrap onto a cell already visited and list its units twice.
    if (c1 - c0 >= UNIT_GRID_CELLS || r1 - r0 >= UNIT_GRID_CELLS) return -1;
    int n = 0;
    for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c)
            for (int s = g_Heads[CellIndex(int(r), int(c))]; s >= 0; s = g_Next[s]) {
                // A full buffer fails the whole query; what was already written to out is then
                // only part of the answer.
                if (n >= capacity) return -1;
                out[n++] = s;
            }
    for (int i = 0; i < g_PendingCount; ++i) {
        if (n >= capacity) return -1;
        out[n++] = g_Pending[i];
    }
    return n;
}

// Empty lists from the start, before any table reset: a zeroed head would
// name slot 0 in every cell, linked to itself.
[[maybe_unused]] static const int g_GridStartsEmpty = (Units_ResetGrid(), 1);

int Units_GridCellHead(int row, int column) { return g_Heads[CellIndex(row, column)]; }

int Units_GridNext(int slot) { return slot >= 0 && slot < UNIT_MAX ? g_Next[slot] : -1; }

UnitGridArrays Units_GridArrays()
{
    // The pointers lead to the live arrays, but filed and generation are copies taken now, so
    // fetch them again after a rebuild.
    return {g_Heads, g_Next, g_CellOwners, g_CellOf, g_SlotOwner, g_Filed, g_Generation};
}

void Units_GridNoteOwner(int slot)
{
    const Unit *u = Units_GetRecord(slot);
    if (!u || slot >= UNIT_MAX || g_CellOf[slot] < 0) return;
    // The new bit is added and the former owner's stays until the next rebuild, as other units in
    // the cell may need it. The bits may name an owner too many.
    g_CellOwners[g_CellOf[slot]] |= Units_GridOwnerBit(u->owner);
    g_SlotOwner[slot] = u->owner;
    ++g_Generation;
}
