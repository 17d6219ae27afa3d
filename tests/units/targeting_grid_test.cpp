// The spatial grid: rebuild order, wrapping cells, the query window and its
// limits, the pending list and its overflow, and the cell walk the searches
// use.
#include <gtest/gtest.h>

#include <vector>

#include "units/unit_grid.h"
#include "units/unit_table.h"

namespace {

class UnitGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Units_Reset();
        Units_SetGridEnabled(1);
    }
    void TearDown() override
    {
        Units_SetGridEnabled(1);
        Units_Reset();
    }
    // Slots 0..n-1 used; each placed unit is alive.
    void Place(int slot, int x, int z, uint8_t state = UNIT_ALIVE)
    {
        int32_t count = 0;
        Unit *units = Units_GetTable(&count);
        if (slot >= count) Units_SetHighWater(slot + 1);
        units[slot].state = state;
        units[slot].x = x;
        units[slot].z = z;
    }
    std::vector<int32_t> Query(int x0, int z0, int x1, int z1, int capacity = 64, int *result = nullptr)
    {
        std::vector<int32_t> out(size_t(capacity > 0 ? capacity : 1));
        int n = Units_GridQueryRect(x0, z0, x1, z1, out.data(), capacity);
        if (result) *result = n;
        out.resize(n > 0 ? size_t(n) : 0);
        return out;
    }
};

}  // namespace

TEST_F(UnitGridTest, CellsListHighSlotsFirstRowsThenColumnsThenPending)
{
    Place(0, 10, 10);
    Place(1, 100, 20);    // same cell as 0
    Place(2, 130, 10);    // next column
    Place(3, 10, 130);    // next row
    Place(4, 20, 20, UNIT_DYING);
    Place(5, 16384 + 40, 16384 + 40);  // wraps into cell (0, 0)
    Units_RebuildGrid();
    Units_GridAddPending(7);  // named as it was handed over, tested by the caller
    int n = 0;
    EXPECT_EQ(Query(0, 0, 200, 200, 64, &n), (std::vector<int32_t>{5, 1, 0, 2, 3, 7}));
    EXPECT_EQ(n, 6);

    // The direct cell walk the searches use.
    std::vector<int> cell;
    for (int s = Units_GridCellHead(128, -128); s >= 0; s = Units_GridNext(s)) cell.push_back(s);
    EXPECT_EQ(cell, (std::vector<int>{5, 1, 0}));
    EXPECT_EQ(Units_GridCellHead(5, 5), -1);
}

TEST_F(UnitGridTest, WindowLimitsAndCapacity)
{
    // No definitions: the margin is 16.
    EXPECT_EQ(Units_GridQueryMargin(), 16);
    Units_RebuildGrid();
    int n = 0;
    Query(16, 0, 127 * 128 - 16, 0, 64, &n);  // columns 0..127
    EXPECT_EQ(n, 0);
    Query(16, 0, 128 * 128 - 16, 0, 64, &n);  // columns 0..128
    EXPECT_EQ(n, -1);
    Query(0, 16, 0, 127 * 128 - 16, 64, &n);
    EXPECT_EQ(n, 0);
    Query(0, 16, 0, 128 * 128 - 16, 64, &n);
    EXPECT_EQ(n, -1);

    for (int s = 0; s < 4; ++s) Place(s, 50 + s, 50);
    Units_RebuildGrid();
    Query(0, 0, 100, 100, 4, &n);
    EXPECT_EQ(n, 4);
    Query(0, 0, 100, 100, 3, &n);  // the fourth slot does not fit
    EXPECT_EQ(n, -1);

    Units_SetGridEnabled(0);
    Query(0, 0, 100, 100, 64, &n);
    EXPECT_EQ(n, -1);
}

TEST_F(UnitGridTest, The513thPendingUnitTurnsQueriesToScansUntilTheRebuild)
{
    Place(0, 10, 10);
    Units_RebuildGrid();
    for (int i = 0; i < UNIT_GRID_PENDING_MAX; ++i) Units_GridAddPending(1 + i);
    int n = 0;
    Query(0, 0, 10, 10, 1024, &n);
    EXPECT_EQ(n, 1 + UNIT_GRID_PENDING_MAX);
    EXPECT_EQ(Units_GridOverflowed(), 0);

    Units_GridAddPending(600);
    EXPECT_EQ(Units_GridOverflowed(), 1);
    Query(0, 0, 10, 10, 1024, &n);
    EXPECT_EQ(n, -1);
    Query(5000, 5000, 5010, 5010, 1024, &n);
    EXPECT_EQ(n, -1);

    Units_RebuildGrid();
    EXPECT_EQ(Units_GridOverflowed(), 0);
    EXPECT_EQ(Units_GridPendingCount(), 0);
    EXPECT_EQ(Query(0, 0, 10, 10, 1024, &n), (std::vector<int32_t>{0}));
}

TEST_F(UnitGridTest, ResetEmptiesEveryCell)
{
    Place(0, 10, 10);
    Units_RebuildGrid();
    Units_Reset();
    EXPECT_EQ(Units_GridCellHead(0, 0), -1);
    EXPECT_EQ(Units_GridNext(0), -1);
}
