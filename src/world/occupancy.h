// The 16-unit occupancy grid of a battle: which unit or building stands on
// each cell, the yardmaps buildings stamp, the ring of changed rectangles that
// lets cached route data be repaired, and four small map queries of the unit
// code. Everything here runs inside the simulation tick.
#pragma once
#include <cstdint>

struct GameWorld;

constexpr int OCCUPANCY_CELL_SIZE = 16;   // world units a cell
constexpr int OCCUPANCY_RING_SIZE = 64;   // logged changes kept

// Cell flags.
constexpr uint8_t OCCUPANCY_GATE = 0x01;    // building cell its own seat may cross
constexpr uint8_t OCCUPANCY_UNIT = 0x02;    // claimed by a mobile unit
constexpr uint8_t OCCUPANCY_PARKED = 0x04;  // that unit stands still

// Yard byte bits: occupied while the yard is open, while it is closed.
constexpr uint8_t YARD_OCCUPIED_OPEN = 0x02;
constexpr uint8_t YARD_OCCUPIED_CLOSED = 0x04;

struct OccupancyCell {
    uint16_t object;  // holder's unit slot + 1, 0 empty
    uint8_t player;   // holder's owner seat
    uint8_t flags;    // OCCUPANCY_*
};
static_assert(sizeof(OccupancyCell) == 4, "an occupancy cell is 4 bytes");

// One building's footprint as the unit code describes it before stamping.
struct YardMap {
    int32_t originX, originZ;  // grid cell of the corner with the lowest x and z
    int32_t w, h;              // cells after rotation
    const uint8_t *bytes;      // unrotated yard bytes, row-major (borrowed)
    int32_t rotation;          // quarter turns 0..3
    int32_t open;              // 1 while the yard is open
    int32_t gate;              // the definition's gate flag
    int32_t object;            // the building's unit slot
    int32_t player;            // its owner seat
};

// One logged change of building cells (inclusive, not clipped to the grid).
struct ChangedRect {
    const GameWorld *world;
    int32_t sequence;
    int32_t x0, z0, x1, z1;
    int32_t wholeMap;
};
// Shared by every world and never cleared: readers check world and sequence.
extern ChangedRect g_OccupancyChanges[OCCUPANCY_RING_SIZE];

// The cells whose route-blocking state changed (a cell that held or holds a
// building or a parked unit was written, a unit parked or set off), in the
// order written, for caches of route data kept across searches. One world is
// followed at a time: the one that wrote last.
constexpr int OCCUPANCY_BLOCK_LOG_SIZE = 4096;

// What a shot meets, asked of the weapons code. Either callback may be NULL.
struct ShotCallbacks {
    int (*object)(void *user, int slot, int tag, int height);        // non-zero: hit
    int (*point)(void *user, int x, int z, int height, int tag);     // object index >= 0: hit
    void *user;
};

// ---- Grid lifetime and the change ring ----

// 1 when the world has a grid afterwards; an existing grid stays untouched.
int Occupancy_Init(GameWorld *world);
// Frees the occupancy cells and zeroes the grid's width and height.
void Occupancy_Free(GameWorld *world);
// Rebuilds the object bitmap from the cells (allocating it when missing),
// for whoever writes cells directly. 1 when the world has a bitmap after.
int Occupancy_RebuildObjectBits(GameWorld *world);
// Logs a whole-map change and zeroes every cell (with a grid).
void Occupancy_Clear(GameWorld *world);
// Logs a whole-map change.
void Occupancy_MarkAllChanged(GameWorld *world);
// 1 with the union of every change after sequence s0 (0, 0, -1, -1 for
// none), 0 when the ring cannot tell.
int Occupancy_ChangedSince(GameWorld *world, int s0, int *x0, int *z0, int *x1, int *z1);

// The count of block changes logged so far (it only grows).
uint64_t Occupancy_BlockSequence();
// Calls fn(user, x, z) for every cell of the world whose block state changed
// after sequence since (a cell may come more than once). 1 when done, 0 when
// the log cannot tell: it follows another world, lost entries since, or a
// change touched the whole grid since (the cells cleared or rebuilt).
int Occupancy_BlockChangesSince(const GameWorld *world, uint64_t since, void (*fn)(void *user, int x, int z),
                                void *user);
// A rectangle (cells, inclusive) that holds every parked cell of the object
// (unit slot + 1): 1 with it, 0 when the object has no parked cell, -1 when
// it cannot tell (the log follows another world).
int Occupancy_ParkedBounds(const GameWorld *world, int object, int *x0, int *z0, int *x1, int *z1);

// ---- Yardmaps ----

// Yard bytes of a footprint from its yardmap text, w x h cells row by row,
// in a new block the caller frees with Mem_Free; NULL when w or h is not
// positive or no memory is left. With the mobile flag every cell is 0x29;
// otherwise an empty text gives 0x2F everywhere, and the letters
// . y Y o w f S O c C fill the cells in order (other characters are
// skipped); after the text the last letter repeats, or 0x2F follows when the
// text ended in a skipped character.
uint8_t *YardMap_Parse(const char *text, int mobile, int w, int h);
// The yard byte under cell (x, z) of the rotated footprint.
uint8_t YardMap_GetCell(const YardMap *yard, int x, int z);
// Rotated cell (x, z) to the unrotated cell (outX, outZ); w and h are the
// unrotated size.
void YardMap_RotateOffset(int rotation, int w, int h, int x, int z, int *outX, int *outZ);
// Calls fn(user, grid x, grid z, unrotated column) for every cell the state
// (open or closed) occupies, rows first; 1 at the first non-zero answer.
int YardMap_ForEachCell(const YardMap *yard, int open, int (*fn)(void *user, int x, int z, int column), void *user);

// ---- Stamping and mobile claims ----

// Stamps (stamp non-zero) or erases a building. 1 when every cell that had
// to be stamped was; refuse(user, x, z) non-zero refuses a cell.
int Occupancy_StampYardMap(GameWorld *world, const YardMap *yard, int stamp, int (*refuse)(void *user, int x, int z),
                           void *user);
// Clears the cells of the rectangle that the object holds. Logs nothing.
void Occupancy_Erase(GameWorld *world, int object, int x, int z, int w, int h);
// Moves a mobile unit's claim; 0 when a cell of the new block was held.
int Occupancy_Move(GameWorld *world, int object, int player, int eraseOld, int oldX, int oldZ, int newX, int newZ,
                   int w, int h);
void Occupancy_SetParked(GameWorld *world, int object, int x, int z, int w, int h, int on);
int Occupancy_GetToggleCount();

// ---- Cell tests (outside the grid, no grid or no world: 0) ----

// own is object + 1 (0 names nobody). 0 free, 2 own seat's gate, 1 taken.
int Occupancy_TestCell(GameWorld *world, int x, int z, int player, int own);
int Occupancy_IsGateCell(GameWorld *world, int x, int z);
// 0 free, 1 blocks, 2 a gate of the player's seat.
int Occupancy_BlocksRoute(GameWorld *world, int x, int z, int player, int own);
// Buildings only: 0 none or a unit, 2 own seat's gate, 1 otherwise.
int Occupancy_TestBuildingCell(GameWorld *world, int x, int z, int player);  // for tests

// ---- Map queries ----

// floor(v / 16).
int Map_CellOf(int v);
// Cells between two points at most, at least 1.
int Map_CellDistance(int dx, int dz);
// The lowest corner height of the point's cell: 1, or 0 off the map.
int Map_GetGroundHeight(GameWorld *world, int x, int z, int *outHeight);
// 0 nothing, 1 outside, 2 an object, 3 a feature, 4 water, 5 ground, 6
// ground with flag 0x02. Flags: 0x01 objects only, 0x04 no water.
int Map_TestShotPoint(GameWorld *world, int x, int z, int height, int tag, int flags, const ShotCallbacks *callbacks,
                      int *outObject);
