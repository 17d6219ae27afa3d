/*
 * Checks the grid that records which building or unit holds each map cell, the yard maps that
 * buildings stamp into it, and the map queries built on top. A cell stores the object's slot plus
 * one, so 0 means empty. Buildings write through a yard map and log the changed rectangle in a
 * ring shared by all worlds; units claim, park and erase without logging. Bitmaps mirror the
 * cells, so a test that writes a cell directly must rebuild them before calling anything that
 * reads them. Grids and parsed yard bytes are allocated and must be freed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/mem.h"
#include "support/kit_world.h"
#include "support/occupancy_bits.h"
#include "world/features.h"
#include "world/occupancy.h"

namespace {

// A world of side x side cells with an occupancy grid.
struct Grid {
    // A constructor cannot use ASSERT, which returns from the function, so a failed start is only
    // reported here.
    explicit Grid(uint32_t side = 16) : w(KitFlatMap(side, side)) { EXPECT_EQ(Occupancy_Init(w.get()), 1); }
    // Runs before the member w is destroyed, so the grid is released while its world still exists.
    ~Grid() { Occupancy_Free(w.get()); }
    // Cells lie row by row. Nothing checks the range, so x and z must be inside the grid.
    const OccupancyCell &At(int x, int z) const { return w->occupancyCells[z * w->occupancyWidth + x]; }
    KitWorld w;
};

struct YardBytes {
    // Owns the parsed bytes. A YardMap only points at them, so this object must outlive each map
    // built from it, and it must not be copied, or two destructors would free the same block.
    YardBytes(const char *text, int fw, int fh) : bytes(YardMap_Parse(text, 0, fw, fh)) {}
    ~YardBytes() { Mem_FreeIfSet(bytes); }
    uint8_t *bytes;
};

// Sets rotation 0, and w and h are the size as placed. Pass the object's slot; the cells will show
// that number plus one.
YardMap Yard(const uint8_t *bytes, int x, int z, int w, int h, int object, int player, int open = 0, int gate = 0)
{
    return YardMap{x, z, w, h, bytes, 0, open, gate, object, player};
}

TEST(Occupancy, InitKeepsAnExistingGridAndFreeZeroesTheSize)
{
    KitWorld w(KitFlatMap(5, 3));
    // 77 units over cells of 16 are 4.8 cells, which must become 5 or the last strip of the map
    // would have no cells.
    w->mapWidth = 5 * 16 - 3;  // not a whole number of cells: rounds up
    ASSERT_EQ(Occupancy_Init(w.get()), 1);
    EXPECT_EQ(w->occupancyWidth, 5);
    EXPECT_EQ(w->occupancyHeight, 3);
    OccupancyCell *cells = w->occupancyCells;
    // A mark that a second Init must leave in place, along with the block itself.
    cells[2].object = 9;
    EXPECT_EQ(Occupancy_Init(w.get()), 1);
    EXPECT_EQ(w->occupancyCells, cells);
    EXPECT_EQ(cells[2].object, 9);
    Occupancy_Free(w.get());
    EXPECT_EQ(w->occupancyCells, nullptr);
    EXPECT_EQ(w->occupancyWidth, 0);
    w->mapHeight = 0;
    EXPECT_EQ(Occupancy_Init(w.get()), 0);
    EXPECT_EQ(Occupancy_Init(nullptr), 0);
    // A grid beyond the allocator's limit is an allocation failure.
    w->mapWidth = w->mapHeight = 0x7FFFFFF0;
    // Each side comes to 134217727 cells, so the count is far beyond 32 bits and must not wrap
    // round to a small size.
    EXPECT_EQ(Occupancy_Init(w.get()), 0);
}

// The stamping rules, one case a row: the layout stamped first (when any),
// then the building under test, and the cells and answer expected.
struct StampCase {
    const char *name;
    const char *firstYard;  // NULL: nothing before
    int firstX, firstZ;
    const char *yard;
    int x, z, open, gate;
    // 1 when no cell was refused. Cells off the map are passed over and do not count as refused.
    int expected;
    // Expected cells of a 6 x 4 window at (0, 0): '.' empty, '1' first
    // building, '2' the building under test, 'g' its gate cells.
    const char *cells;
};

// A yard text runs row by row and its last letter fills the rest, so "oo" covers 2 x 2. Take
// "oOcC" at (2, 1): closed, the cells of o, c and C are held; open, those of o and O. In
// OverAnotherBuilding only the shared cell (1, 1) is refused, and the other three are claimed
// although the answer is 0.
const StampCase kStampCases[] = {
    {"HalfOffTheMap", nullptr, 0, 0, "oooo", -1, -1, 0, 0, 1,
     "2....."
     "......"
     "......"
     "......"},
    {"OverAnotherBuilding", "oo", 1, 1, "oooo", 0, 0, 0, 0, 0,
     "22...."
     "211..."
     ".11..."
     "......"},
    {"ClosedYard", nullptr, 0, 0, "oOcC", 2, 1, 0, 0, 1,
     "......"
     "..2..."
     "..22.."
     "......"},
    {"OpenYard", nullptr, 0, 0, "oOcC", 2, 1, 1, 0, 1,
     "......"
     "..22.."
     "......"
     "......"},
    {"GateClosed", nullptr, 0, 0, "ocoo", 3, 2, 0, 1, 1,
     "......"
     "......"
     "...2g."
     "...22."},
};

class StampTable : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampTable, CellsAndAnswer)
{
    const StampCase &c = GetParam();
    Grid g;
    // With no first layout, "o" is parsed only to give the object something to hold; it is not
    // stamped.
    YardBytes first(c.firstYard ? c.firstYard : "o", 2, 2), mine(c.yard, 2, 2);
    if (c.firstYard) {
        YardMap y = Yard(first.bytes, c.firstX, c.firstZ, 2, 2, 0, 1);
        ASSERT_EQ(Occupancy_StampYardMap(g.w.get(), &y, 1, nullptr, nullptr), 1);
    }
    // Slot 1 for player 2, so its cells read 2, while the earlier building in slot 0 reads 1.
    YardMap y = Yard(mine.bytes, c.x, c.z, 2, 2, 1, 2, c.open, c.gate);
    // Taken after the first stamp, so that only the rectangle of the building under test is
    // reported.
    const int before = g.w->occupancyChangeSequence;
    EXPECT_EQ(Occupancy_StampYardMap(g.w.get(), &y, 1, nullptr, nullptr), c.expected);
    // The rectangle is logged unclipped.
    int x0, z0, x1, z1;
    ASSERT_EQ(Occupancy_ChangedSince(g.w.get(), before, &x0, &z0, &x1, &z1), 1);
    EXPECT_EQ(x0, c.x);
    EXPECT_EQ(z0, c.z);
    EXPECT_EQ(x1, c.x + 1);
    EXPECT_EQ(z1, c.z + 1);
    std::string got;
    for (int z = 0; z < 4; ++z)
        for (int x = 0; x < 6; ++x) {
            const OccupancyCell &cell = g.At(x, z);
            // The gate flag is looked at last, so a gate cell of the first building would still
            // read as '1'.
            got += cell.object == 0 ? '.' : cell.object == 1 ? '1' : (cell.flags & OCCUPANCY_GATE) ? 'g' : '2';
            if (cell.object == 2) {
                EXPECT_EQ(cell.player, 2);
            }
        }
    EXPECT_EQ(got, c.cells);
}

// The case names become test names, so they must be unique and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(Occupancy, StampTable, ::testing::ValuesIn(kStampCases),
                         [](const ::testing::TestParamInfo<StampCase> &i) { return std::string(i.param.name); });

TEST(Occupancy, RestampAfterTheYardOpensMovesTheBuilding)
{
    Grid g;
    YardBytes b("oOcC", 2, 2);
    YardMap y = Yard(b.bytes, 2, 2, 2, 2, 4, 1);
    ASSERT_EQ(Occupancy_StampYardMap(g.w.get(), &y, 1, nullptr, nullptr), 1);
    EXPECT_EQ(g.At(2, 3).object, 5);  // 'c'
    EXPECT_EQ(g.At(3, 2).object, 0);  // 'O'
    y.open = 1;
    // There is no erase in between: the stamp itself lets go of the cells that the open yard no
    // longer holds.
    ASSERT_EQ(Occupancy_StampYardMap(g.w.get(), &y, 1, nullptr, nullptr), 1);
    EXPECT_EQ(g.At(2, 2).object, 5);
    EXPECT_EQ(g.At(3, 2).object, 5);
    EXPECT_EQ(g.At(2, 3).object, 0);
    EXPECT_EQ(g.At(3, 3).object, 0);
    // Erasing clears only its own cells.
    g.w->occupancyCells[4 * 16 + 2] = {7, 1, 0};
    // The line above writes a cell directly, which leaves the bitmaps behind until they are
    // rebuilt.
    Occupancy_RebuildObjectBits(g.w.get());
    ASSERT_EQ(Occupancy_StampYardMap(g.w.get(), &y, 0, nullptr, nullptr), 1);
    for (int x = 2; x < 4; ++x) EXPECT_EQ(g.At(x, 2).object, 0);
    // Another object's cell just under the yard, which covers rows 2 and 3, is untouched.
    EXPECT_EQ(g.At(2, 4).object, 7);
}

TEST(Occupancy, RefusingCallbackLeavesTheCellAndWithoutGridNothingHappens)
{
    Grid g;
    YardBytes b("o", 2, 2);
    YardMap y = Yard(b.bytes, 0, 0, 2, 2, 0, 1);
    // A non-zero answer refuses the cell; here that is only (1, 1), the last of the four.
    auto refuse = [](void *, int x, int z) { return x == 1 && z == 1 ? 1 : 0; };
    EXPECT_EQ(Occupancy_StampYardMap(g.w.get(), &y, 1, refuse, nullptr), 0);
    EXPECT_EQ(g.At(0, 0).object, 1);
    EXPECT_EQ(g.At(1, 1).object, 0);
    KitWorld bare(KitFlatMap(4, 4));
    // A world without a grid has nothing to refuse, so the answer is 1, and the change count stays
    // at 0.
    EXPECT_EQ(Occupancy_StampYardMap(bare.get(), &y, 1, nullptr, nullptr), 1);
    EXPECT_EQ(bare->occupancyChangeSequence, 0);
}

TEST(Occupancy, GateCellsAnswerTwoForTheirSeatOnly)
{
    Grid g;
    YardBytes b("oc", 2, 1);
    // Slot 3 of player 4, closed, with the gate flag: "o" lands on (5, 5) and the gate cell "c" on
    // (6, 5).
    YardMap y = Yard(b.bytes, 5, 5, 2, 1, 3, 4, 0, 1);
    ASSERT_EQ(Occupancy_StampYardMap(g.w.get(), &y, 1, nullptr, nullptr), 1);
    EXPECT_EQ(Occupancy_IsGateCell(g.w.get(), 6, 5), 1);
    EXPECT_EQ(Occupancy_IsGateCell(g.w.get(), 5, 5), 0);
    // The answer has three values: 0 free, 1 blocked, 2 a gate that would open for this seat. Code
    // that tests only for non-zero would treat a friendly gate as a wall.
    EXPECT_EQ(Occupancy_TestCell(g.w.get(), 6, 5, 4, 0), 2);
    EXPECT_EQ(Occupancy_TestCell(g.w.get(), 6, 5, 3, 0), 1);
    EXPECT_EQ(Occupancy_TestCell(g.w.get(), 5, 5, 4, 0), 1);
    // The last argument is the asker's cell value, slot 3 plus one, and its own cells do not block
    // it.
    EXPECT_EQ(Occupancy_TestCell(g.w.get(), 5, 5, 3, 4), 0);  // its own cell
    EXPECT_EQ(Occupancy_BlocksRoute(g.w.get(), 6, 5, 4, 0), 2);
    EXPECT_EQ(Occupancy_BlocksRoute(g.w.get(), 6, 5, 1, 0), 1);
    EXPECT_EQ(Occupancy_TestBuildingCell(g.w.get(), 6, 5, 0), 1);
    EXPECT_EQ(Occupancy_TestBuildingCell(g.w.get(), 6, 5, 4), 2);
    // Outside the grid or without one: free.
    EXPECT_EQ(Occupancy_TestCell(g.w.get(), -1, 5, 4, 0), 0);
    EXPECT_EQ(Occupancy_TestCell(g.w.get(), 16, 5, 4, 0), 0);
    EXPECT_EQ(Occupancy_TestCell(nullptr, 6, 5, 4, 0), 0);
}

TEST(Occupancy, MobileClaimsParkAndBlockOthers)
{
    Grid g;
    GameWorld *w = g.w.get();
    // The 0 after the player says there is no old position, so the zeros after it are not used to
    // clear anything.
    EXPECT_EQ(Occupancy_Move(w, 10, 2, 0, 0, 0, 3, 3, 2, 2), 1);
    EXPECT_EQ(g.At(4, 4).object, 11);
    EXPECT_EQ(g.At(4, 4).flags, OCCUPANCY_UNIT);
    EXPECT_EQ(Occupancy_BlocksRoute(w, 4, 4, 1, 0), 0);  // moving units never block
    // The count takes no world and may already have been raised by other tests, so only
    // differences are compared.
    const int toggles = Occupancy_GetToggleCount();
    // The rectangle covers the whole grid, yet only cells held by slot 10 are changed. The second
    // call finds them parked already and leaves the count alone.
    Occupancy_SetParked(w, 10, 0, 0, 16, 16, 1);
    EXPECT_EQ(Occupancy_GetToggleCount(), toggles + 1);
    Occupancy_SetParked(w, 10, 0, 0, 16, 16, 1);  // nothing changed
    EXPECT_EQ(Occupancy_GetToggleCount(), toggles + 1);
    EXPECT_EQ(Occupancy_BlocksRoute(w, 4, 4, 1, 0), 1);
    // The value 11 is the unit's own, slot 10 plus one.
    EXPECT_EQ(Occupancy_BlocksRoute(w, 4, 4, 2, 11), 0);  // its holder
    // A parked unit blocks routes but does not count as a building.
    EXPECT_EQ(Occupancy_TestBuildingCell(w, 4, 4, 0), 0);
    // Another unit moving onto it is refused there, claims the rest.
    EXPECT_EQ(Occupancy_Move(w, 20, 1, 0, 0, 0, 4, 4, 2, 1), 0);
    EXPECT_EQ(g.At(4, 4).object, 11);
    // As with a stamp, a refusal at one cell does not undo the others: (5, 4) is held although the
    // call answered 0.
    EXPECT_EQ(g.At(5, 4).object, 21);
    // Moving the first unit clears its old cells and the parked bit.
    EXPECT_EQ(Occupancy_Move(w, 10, 2, 1, 3, 3, 7, 7, 2, 2), 1);
    EXPECT_EQ(g.At(3, 3).object, 0);
    EXPECT_EQ(g.At(4, 4).object, 0);
    // Exactly the unit flag: being parked does not travel with the unit and has to be set again
    // after a move.
    EXPECT_EQ(g.At(7, 7).flags, OCCUPANCY_UNIT);
    // A move to the same corner answers at once; no rows claims nothing.
    EXPECT_EQ(Occupancy_Move(w, 10, 2, 1, 7, 7, 7, 7, 2, 2), 1);
    EXPECT_EQ(Occupancy_Move(w, 30, 2, 0, 0, 0, 0, 0, 2, 0), 1);
    EXPECT_EQ(g.At(0, 0).object, 0);
    // The rectangle runs from 6 to 25 on a grid of 16, so the part outside must be cut off.
    Occupancy_Erase(w, 10, 6, 6, 20, 20);
    EXPECT_EQ(g.At(7, 7).object, 0);
    EXPECT_EQ(w->occupancyChangeSequence, 0);  // mobile claims log nothing
}

TEST(Occupancy, ChangedSinceUnitesRectanglesWhileTheRingCanTell)
{
    Grid g;
    GameWorld *w = g.w.get();
    int x0, z0, x1, z1;
    ASSERT_EQ(Occupancy_ChangedSince(w, 0, &x0, &z0, &x1, &z1), 1);
    // Known to be unchanged is a success, told apart from "cannot say" by the answer of 1. A loop
    // from x0 to x1 then does nothing.
    EXPECT_LT(x1, x0);  // no change: the empty rectangle
    EXPECT_EQ(z1, -1);
    YardBytes b("o", 2, 2);
    // The first covers (3, 4) to (4, 5), the second (-2, 9) to (-1, 10). Their union is (-2, 4) to
    // (4, 10), even though the second lies wholly off the grid.
    YardMap a = Yard(b.bytes, 3, 4, 2, 2, 1, 1), c = Yard(b.bytes, -2, 9, 2, 2, 2, 1);
    Occupancy_StampYardMap(w, &a, 1, nullptr, nullptr);
    Occupancy_StampYardMap(w, &c, 1, nullptr, nullptr);
    ASSERT_EQ(Occupancy_ChangedSince(w, 0, &x0, &z0, &x1, &z1), 1);
    EXPECT_EQ(x0, -2);
    EXPECT_EQ(z0, 4);
    EXPECT_EQ(x1, 4);
    EXPECT_EQ(z1, 10);
    // Starting from 1 leaves out the first stamp, so only the second rectangle is reported.
    ASSERT_EQ(Occupancy_ChangedSince(w, 1, &x0, &z0, &x1, &z1), 1);
    EXPECT_EQ(x0, -2);
    EXPECT_EQ(z0, 9);
    // Another world writing the ring makes this one's entries unknown.
    Grid other;
    const int s = w->occupancyChangeSequence;
    // This is the other world's change number 1, and it takes the place in the ring where this
    // world's number 1 was.
    Occupancy_StampYardMap(other.w.get(), &a, 1, nullptr, nullptr);
    Occupancy_StampYardMap(w, &a, 1, nullptr, nullptr);
    EXPECT_EQ(Occupancy_ChangedSince(w, s, &x0, &z0, &x1, &z1), 1);  // its own entry at s + 1
    EXPECT_EQ(Occupancy_ChangedSince(w, 0, &x0, &z0, &x1, &z1), 0);  // entry 1 is the other world's
    // 65 changes: the oldest has been overwritten.
    const int start = w->occupancyChangeSequence;
    // Alternates erasing and stamping. Each call adds one entry, so the 64 fill the ring exactly
    // and the range can still be answered.
    for (int k = 0; k < 64; ++k) Occupancy_StampYardMap(w, &a, k % 2, nullptr, nullptr);
    EXPECT_EQ(Occupancy_ChangedSince(w, start, &x0, &z0, &x1, &z1), 1);
    Occupancy_StampYardMap(w, &a, 1, nullptr, nullptr);
    // The 65th entry has replaced the first one after start; asking from start + 1 needs only the
    // 64 that remain.
    EXPECT_EQ(Occupancy_ChangedSince(w, start, &x0, &z0, &x1, &z1), 0);
    EXPECT_EQ(Occupancy_ChangedSince(w, start + 1, &x0, &z0, &x1, &z1), 1);
    // A whole-map entry cannot be told as a rectangle.
    const int beforeClear = w->occupancyChangeSequence;
    Occupancy_Clear(w);
    EXPECT_EQ(g.At(3, 4).object, 0);
    EXPECT_EQ(Occupancy_ChangedSince(w, beforeClear, &x0, &z0, &x1, &z1), 0);
    Occupancy_MarkAllChanged(w);
    EXPECT_EQ(Occupancy_ChangedSince(w, beforeClear + 1, &x0, &z0, &x1, &z1), 0);
    // Asking from the current number needs no entries at all, so it succeeds even after a
    // whole-map change.
    EXPECT_EQ(Occupancy_ChangedSince(w, w->occupancyChangeSequence, &x0, &z0, &x1, &z1), 1);
    EXPECT_EQ(Occupancy_ChangedSince(nullptr, 0, &x0, &z0, &x1, &z1), 0);
}

TEST(YardMap, ParseFillsRepeatsAndSkips)
{
    // Letters fill the cells in order and extra ones are dropped. A text that ends early repeats
    // its last letter, but after a trailing space the rest is filled as for 'o', which is also
    // what empty and null texts give. Line breaks are skipped. With mobile set the letters make no
    // difference.
    struct Case {
        const char *text;
        int mobile;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"oc", 0, {0x2F, 0x2D, 0x2D, 0x2D}},
        {"o c ", 0, {0x2F, 0x2D, 0x2F, 0x2F}},
        {"", 0, {0x2F, 0x2F, 0x2F, 0x2F}},
        {nullptr, 0, {0x2F, 0x2F, 0x2F, 0x2F}},
        {"oc", 1, {0x29, 0x29, 0x29, 0x29}},
        {".yYowfSOcC", 0, {0x00, 0x29, 0x31, 0x2F}},
        {"o\nO\r\nx", 0, {0x2F, 0x2B, 0x2F, 0x2F}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        uint8_t *b = YardMap_Parse(c.text, c.mobile, 2, 2);
        // Stops here on null, because the next line reads four bytes.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(b, b + 4), c.bytes);
        Mem_Free(b);
    }
    EXPECT_EQ(YardMap_Parse("o", 0, 0, 2), nullptr);
    EXPECT_EQ(YardMap_Parse("o", 0, 2, -1), nullptr);
}

// Every rotation of a 3 x 2 yardmap of distinct bytes: GetCell reads what
// RotateOffset names, the table's corners land where a quarter turn puts
// them, and ForEachCell walks the rotated cells row by row.
TEST(YardMap, RotationsAgreeWithRotateOffset)
{
    const uint8_t bytes[6] = {0x02, 0x0A, 0x12, 0x22, 0x42, 0x82};  // all occupied while open
    // Rotated (0, 0) cell's unrotated source for each rotation.
    const int corner[4][2] = {{0, 0}, {0, 1}, {2, 1}, {2, 0}};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        // An odd number of quarter turns swaps the sides, and YardMap expects the size after
        // turning.
        const int w = (r & 1) ? 2 : 3, h = (r & 1) ? 3 : 2;
        YardMap y{10, 20, w, h, bytes, r, 1, 0, 0, 1};
        int ux, uz;
        YardMap_RotateOffset(r, 3, 2, 0, 0, &ux, &uz);
        EXPECT_EQ(ux, corner[r][0]);
        EXPECT_EQ(uz, corner[r][1]);
        // Counts reads of each source cell; all ones means that the rotation neither loses a cell
        // nor uses one twice.
        std::vector<int> seen(6, 0);
        for (int z = 0; z < h; ++z)
            for (int x = 0; x < w; ++x) {
                YardMap_RotateOffset(r, 3, 2, x, z, &ux, &uz);
                // Must stop the test here, since the offsets index the byte array on the next
                // line.
                ASSERT_TRUE(ux >= 0 && ux < 3 && uz >= 0 && uz < 2);
                EXPECT_EQ(YardMap_GetCell(&y, x, z), bytes[uz * 3 + ux]);
                ++seen[uz * 3 + ux];
            }
        EXPECT_EQ(seen, std::vector<int>(6, 1));
        struct Walk {
            std::vector<int> cells;
        } walk;
        // Captures nothing, so that it converts to a plain function pointer; the list is reached
        // through user. The column passed in is the one in the unrotated yard.
        auto fn = [](void *user, int x, int z, int column) {
            static_cast<Walk *>(user)->cells.insert(static_cast<Walk *>(user)->cells.end(), {x, z, column});
            return 0;
        };
        EXPECT_EQ(YardMap_ForEachCell(&y, 1, fn, &walk), 0);
        // Six cells with three numbers each.
        ASSERT_EQ(walk.cells.size(), 18u);
        EXPECT_EQ(walk.cells[0], 10);
        EXPECT_EQ(walk.cells[1], 20);
        EXPECT_EQ(walk.cells[2], corner[r][0]);
        EXPECT_EQ(walk.cells[3], 11);  // second cell of the first row
        // The yard's own open field is still 1, so it is the argument that decides which state is
        // walked.
        EXPECT_EQ(YardMap_ForEachCell(&y, 0, fn, &walk), 0);  // none occupied while closed
        EXPECT_EQ(walk.cells.size(), 18u);
    }
    // The table's form with the rotated size W, H: rotation 1 is (z, W - 1 - x).
    int ux, uz;
    // Turned once, 3 x 2 becomes 2 x 3, so W is 2 and (1, 2) comes from (2, 2 - 1 - 1) = (2, 0).
    YardMap_RotateOffset(1, 3, 2, 1, 2, &ux, &uz);
    EXPECT_EQ(ux, 2);
    EXPECT_EQ(uz, 0);
    const uint8_t stop[1] = {0x02};
    YardMap one{0, 0, 1, 1, stop, 0, 1, 0, 0, 1};
    // A non-zero answer from the callback is handed back to the caller.
    EXPECT_EQ(YardMap_ForEachCell(&one, 1, [](void *, int, int, int) { return 1; }, nullptr), 1);
    EXPECT_EQ(YardMap_ForEachCell(&one, 1, nullptr, nullptr), 0);
}

TEST(MapQueries, CellOfAndDistance)
{
    // Rounds down, not toward zero: -1 belongs to cell -1, where a plain division would put it in
    // cell 0 with the first units of the map.
    const int cellOf[][2] = {{0, 0}, {15, 0}, {16, 1}, {-1, -1}, {-16, -1}, {-17, -2}, {INT32_MIN, INT32_MIN / 16}};
    for (const auto &c : cellOf) EXPECT_EQ(Map_CellOf(c[0]), c[1]) << c[0];
    // The longer axis counts, rounded up to whole cells and at least 1: (-40, 33) gives 40 / 16 =
    // 2.5, so 3. The size of INT32_MIN does not fit in an int, yet it must come out as 134217728.
    const int distance[][3] = {{0, 0, 1}, {1, 0, 1}, {16, -3, 1}, {17, 0, 2}, {-40, 33, 3}, {INT32_MIN, 0, 134217728}};
    for (const auto &c : distance) EXPECT_EQ(Map_CellDistance(c[0], c[1]), c[2]) << c[0] << "," << c[1];
}

TEST(MapQueries, GroundHeightIsTheLowestCornerOnTheMap)
{
    KitWorld w(KitFlatMap(4, 4));
    w.SetCorner(1, 1, 30);
    w.SetCorner(2, 1, 70);
    int h = -1;
    ASSERT_EQ(Map_GetGroundHeight(w.get(), 16, 16, &h), 1);
    EXPECT_EQ(h, 30);
    ASSERT_EQ(Map_GetGroundHeight(w.get(), 0, 0, &h), 1);
    // Cell (0, 0) shares the lowered corner (1, 1) with the cell tested before it.
    EXPECT_EQ(h, 30);
    EXPECT_EQ(Map_GetGroundHeight(w.get(), 16 * 3 + 15, 0, nullptr), 1);
    // The last corner row has no cell.
    EXPECT_EQ(Map_GetGroundHeight(w.get(), 16 * (w->terrainMap.cornerWidth - 1), 0, &h), 0);
    // Just left of the map must not be rounded into cell 0.
    EXPECT_EQ(Map_GetGroundHeight(w.get(), -1, 0, &h), 0);
    EXPECT_EQ(Map_GetGroundHeight(nullptr, 0, 0, &h), 0);
}

// Every writer keeps the object and block bitmaps equal to the cells (a
// parked unit's cells block, a moving one's do not): random claims, parking,
// erasures, stamps and clears on a grid wider than one bitmap word, partly
// off its edges.
TEST(Occupancy, ObjectBitsFollowEveryWriter)
{
    KitWorld w(KitFlatMap(70, 23));
    ASSERT_EQ(Occupancy_Init(w.get()), 1);
    // The bitmaps must already agree before the first write, or the loop would blame the wrong
    // step.
    ASSERT_TRUE(OccupancyBitsMatchCells(w.get()));
    YardBytes yards[] = {{"oOcC", 3, 2}, {"o.yo", 2, 3}, {"ocoo", 2, 2}};
    // A fixed seed lets a failing step be repeated with the same build; another standard library
    // may draw other numbers.
    std::mt19937 rng(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int step = 0; step < 4000; ++step) {
        const int object = pick(0, 11), x = pick(-3, 71), z = pick(-3, 24);
        const int kind = pick(0, 99);
        // Out of 100 steps about 40 move, 20 erase, 10 park, 29 stamp and 1 clears. Clearing is
        // rare so that the grid has time to fill up and claims collide.
        if (kind < 40) {
            Occupancy_Move(w.get(), object, pick(1, 8), pick(0, 1), pick(-3, 71), pick(-3, 24), x, z, pick(1, 3),
                           pick(1, 3));
        } else if (kind < 60) {
            Occupancy_Erase(w.get(), object, x, z, pick(1, 6), pick(1, 6));
        } else if (kind < 70) {
            Occupancy_SetParked(w.get(), object, x, z, pick(1, 4), pick(1, 4), pick(0, 1));
        } else if (kind < 99) {
            const int k = pick(0, 2);
            // Must match the sizes the three yards were parsed with, as the bytes are read by that
            // width and height.
            const int fw = k == 0 ? 3 : 2, fh = k == 1 ? 3 : 2;
            const int rotation = pick(0, 3);
            // The sides are swapped for odd rotations, because the map takes the size as placed.
            YardMap y = Yard(yards[k].bytes, x, z, rotation & 1 ? fh : fw, rotation & 1 ? fw : fh, object, pick(1, 8),
                             pick(0, 1), pick(0, 1));
            y.rotation = rotation;
            Occupancy_StampYardMap(w.get(), &y, pick(0, 3) != 0, nullptr, nullptr);
        } else {
            Occupancy_Clear(w.get());
        }
        // Checked after each step, so the message names the very call that broke the match.
        ASSERT_TRUE(OccupancyBitsMatchCells(w.get())) << "step " << step << ", kind " << kind;
    }
    // Cells written directly are taken in by a rebuild.
    w->occupancyCells[5 * 70 + 69] = {3, 1, 0};
    // Together with the line above, this sets a cell in the last column of row 5 and empties the
    // first cell, so the rebuild has to both set and clear bits.
    w->occupancyCells[0] = {};
    EXPECT_EQ(Occupancy_RebuildObjectBits(w.get()), 1);
    EXPECT_TRUE(OccupancyBitsMatchCells(w.get()));
    Occupancy_Free(w.get());
    EXPECT_EQ(w->occupancyObjectBits, nullptr);
    EXPECT_EQ(w->occupancyBlockBits, nullptr);
    // With the grid gone there is nothing to rebuild from, which is reported as 0.
    EXPECT_EQ(Occupancy_RebuildObjectBits(w.get()), 0);
}

// What a shot meets, in order of priority.
TEST(MapQueries, ShotPointPriorities)
{
    KitWorld w(KitFlatMap(8, 8));  // ground at 40 everywhere
    w->seaLevel = 60;
    ASSERT_EQ(Occupancy_Init(w.get()), 1);
    w->occupancyCells[1 * 8 + 1] = {6, 1, 0};  // slot 5 at cell (1, 1)
    Occupancy_RebuildObjectBits(w.get());
    FeatureDef tree = KitDef("shot-tree");
    // On ground at 40 its top is at 70, so a shot at 69 meets it and one at 80 passes over.
    tree.height = 30;
    const int def = KitAddFeatureDef(tree);
    ASSERT_GE(Features_Place(w.get(), def, 2, 2, 0, 0, 0, -1, 0), 0);
    // The answers the callbacks will give. Each case overwrites them, and the callbacks see the
    // change because they hold a pointer to this object.
    struct Hits {
        int objectHits = 1, pointAnswer = -1;
    } hits;
    ShotCallbacks both{[](void *u, int, int, int) { return static_cast<Hits *>(u)->objectHits; },
                       [](void *u, int, int, int, int) { return static_cast<Hits *>(u)->pointAnswer; }, &hits};
    // Expected answers: 0 nothing, 1 off the map, 2 an object, 3 a feature, 4 water, 5 ground, or
    // 6 for ground with flag 2. The object at (24, 24) stands in cell (1, 1). Ground at 40 comes
    // before water although the sea is at 60, and a shot at exactly 60 is above the water.
    struct Case {
        const char *what;
        int x, z, height, flags;
        const ShotCallbacks *cb;
        int objectHits, pointAnswer;
        int expected, object;
    } cases[] = {
        {"outside", 8 * 16, 0, 100, 0, &both, 1, -1, 1, -1},
        {"negative", -1, 0, 100, 0, &both, 1, -1, 1, -1},
        {"object", 24, 24, 100, 0, &both, 1, -1, 2, 5},
        {"object refuses, point hits", 24, 24, 100, 0, &both, 0, 7, 2, 7},
        {"objects only", 24, 24, 100, 0x01, &both, 0, -1, 0, -1},
        {"feature", 40, 40, 69, 0, nullptr, 0, -1, 3, -1},
        {"above the feature, under water", 40, 40, 50 + 30, 0, nullptr, 0, -1, 0, -1},
        {"ground", 100, 100, 40, 0, nullptr, 0, -1, 5, -1},
        {"ground, flag 2", 100, 100, 40, 0x02, nullptr, 0, -1, 6, -1},
        {"under water", 100, 100, 59, 0, nullptr, 0, -1, 4, -1},
        {"under water, flag 4", 100, 100, 59, 0x04, nullptr, 0, -1, 0, -1},
        {"above the sea", 100, 100, 60, 0, nullptr, 0, -1, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hits = {c.objectHits, c.pointAnswer};
        // A value no case expects, so the call must write the result itself, -1 when no object was
        // hit.
        int object = 99;
        EXPECT_EQ(Map_TestShotPoint(w.get(), c.x, c.z, c.height, 0, c.flags, c.cb, &object), c.expected);
        EXPECT_EQ(object, c.object);
    }
    w->noSeaLevelTrigger = 1;
    // The same point and height that gave water before now gives nothing. The object pointer may
    // be null.
    EXPECT_EQ(Map_TestShotPoint(w.get(), 100, 100, 59, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(Map_TestShotPoint(nullptr, 100, 100, 59, 0, 0, nullptr, nullptr), 0);
    Occupancy_Free(w.get());
    // Feature definitions are not part of the world, so they are released separately.
    Features_FreeDefs();
}

}  // namespace
