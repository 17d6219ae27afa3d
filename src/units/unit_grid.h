// The spatial grid of live units: 128 x 128 wrapping cells of 128 world
// units, rebuilt from the table once a tick, plus a list of the units that
// turned alive since then. Rectangle queries hand out candidate slots; the
// caller tests positions itself, and on -1 scans the table instead.
//
// The lists name slots for one tick only: a slot read from them may have
// been freed or reused since the rebuild, so every reader tests the unit's
// state where it uses it.
#pragma once
#include <cstdint>

constexpr int UNIT_GRID_CELLS = 128;        // a side
constexpr int UNIT_GRID_CELL_SHIFT = 7;     // 128 world units a cell
constexpr int UNIT_GRID_PENDING_MAX = 512;

// Empties every cell, the pending list and the stale flag.
void Units_ResetGrid();
// Files every alive slot into its cell; a cell lists its highest slot first.
void Units_RebuildGrid();
// Appends a slot that turned alive since the rebuild; the 513th sets the
// stale flag instead, which turns every rectangle query to -1 until the
// next rebuild.
void Units_GridAddPending(int slot);
int Units_GridPendingCount();  // for tests
int Units_GridOverflowed();  // for tests

// Candidate slots of the rectangle widened by the query margin: rows
// ascending, then columns, each cell's list, then the whole pending list.
// -1 when the grid is off or stale, the widened rectangle spans more than
// 128 cells on an axis, or more than capacity slots would be written.
int Units_GridQueryRect(int x0, int z0, int x1, int z1, int32_t *out, int capacity);
// The margin added to each side of a query: twice the highest per-tick
// speed of any definition, plus 16.
int32_t Units_GridQueryMargin();

// Walking the cells directly (the searches do, whatever the flags): the
// first slot of cell (row & 127, column & 127), or -1, and the slot after
// one in its cell's list, or -1.
int Units_GridCellHead(int row, int column);
int Units_GridNext(int slot);

// The owners of the slots a cell lists, as bits (owner o is bit o; owners
// from 31 up share bit 31), so that a search can pass over a cell holding
// none it wants. A slot whose owner is set after the rebuild (a spawn into
// a reused slot, a change of owner) must be noted with
// Units_GridNoteOwner, or the cell's bits would leave it out.
constexpr uint32_t Units_GridOwnerBit(int owner) { return 1u << (owner >= 0 && owner < 31 ? owner : 31); }
void Units_GridNoteOwner(int slot);

// The grid's arrays for the searches' inner loops, read only: cell
// (row & 127, column & 127) is entry row * 128 + column of heads and
// owners; next, cellOf (the cell a slot is filed in, or -1) and slotOwner
// (the owner a filed slot had at the rebuild or its last noted owner, kept
// apart so that a search can pass over a unit it does not want without
// reading its record) are indexed by slot, and only slots below filed were
// filed. The generation changes
// whenever the owner bits may have (a reset, a rebuild, a noted owner), so
// that what a reader derives from them can be kept until it does.
struct UnitGridArrays {
    const int16_t *heads;
    const int16_t *next;
    const uint32_t *owners;
    const int16_t *cellOf;
    const uint8_t *slotOwner;
    int32_t filed;
    uint32_t generation;
};
UnitGridArrays Units_GridArrays();
