/*
 * Keeps the grid that says which object holds each map cell, and tests points, cells and shots
 * against it and the terrain. A cell stores the object number plus one, 0 being empty. Buildings
 * enter by Occupancy_StampYardMap and units by Occupancy_Move; both write through PutCell, which
 * logs the change and keeps two bitmaps equal to the cells. Readers follow changes by sequence
 * number, through a ring of rectangles or a log of single blocking cells, and take the whole grid
 * when their number is too old. Code that writes cells directly must call
 * Occupancy_RebuildObjectBits afterwards.
 */
#include "world/occupancy.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "world/features.h"
#include "world/world.h"

// Shared by all worlds and indexed by sequence modulo the size; each entry carries its world and
// sequence so that a reader can tell when a slot was reused.
ChangedRect g_OccupancyChanges[OCCUPANCY_RING_SIZE];

namespace {

// Counts the Occupancy_SetParked calls that changed at least one cell.
int32_t g_ToggleCount = 0;

// Cells lie row by row along x. Outside the grid the answer is null, which the cell tests treat as
// free.
OccupancyCell *CellAt(GameWorld *world, int x, int z)
{
    if (!world || !world->occupancyCells || x < 0 || z < 0 || x >= world->occupancyWidth ||
        z >= world->occupancyHeight)
        return nullptr;
    return &world->occupancyCells[(size_t)z * world->occupancyWidth + x];
}

// Whether a cell's holder may block a route: a building, or a unit that
// stands still (a moving unit never blocks one).
inline bool MayBlock(const OccupancyCell &c)
{
    return c.object != 0 && (!(c.flags & OCCUPANCY_UNIT) || (c.flags & OCCUPANCY_PARKED));
}

inline void SetBit(uint64_t *bits, int32_t pitch, int x, int z, bool on)
{
    if (!bits) return;
    // 64 cells to a word: x = 70 is bit 6 of word 1 in its row.
    uint64_t &word = bits[(size_t)z * pitch + ((unsigned)x >> 6)];
    const uint64_t b = uint64_t(1) << (x & 63);
    word = on ? word | b : word & ~b;
}

inline bool Parked(const OccupancyCell &c)
{
    // Narrower than MayBlock: buildings block too but are not counted as parked.
    return c.object != 0 && (c.flags & OCCUPANCY_UNIT) && (c.flags & OCCUPANCY_PARKED);
}

constexpr int kObjects = 65536;  // an object is a cell's 16-bit holder

// The block-change log of the world that wrote last, and the count and a
// bounding rectangle of each object's parked cells there. A rectangle only
// grows while its object has parked cells and is emptied when none is left:
// units park and set off where they stand, so it stays small.
struct BlockLog {
    // Only compared, never dereferenced.
    const GameWorld *world;
    // Runs on across worlds and is never reset, so a number remembered under an earlier world
    // can't pass for a current one.
    uint64_t sequence;         // changes logged
    // A reader whose number is below this has to take the whole grid again.
    uint64_t whole;            // sequence of the latest change of the whole grid
    uint32_t cells[OCCUPANCY_BLOCK_LOG_SIZE];
    int32_t width;             // the world's grid width, for the cell indices
    // While false the counts are left alone; Occupancy_ParkedBounds recounts them when asked.
    bool countsKnown;          // the counts match the world's cells
    uint16_t parked[kObjects];    // per object
    // Means something only while parked[object] is above 0.
    int16_t bounds[kObjects][4];  // x0, z0, x1, z1 per object
};
BlockLog g_BlockLog;

// Follows the world from now on: what came before says nothing of it.
void FollowWhole(const GameWorld *world)
{
    g_BlockLog.world = world;
    // The step itself makes every number handed out before too old: from 7 both become 8, and a
    // reader holding 7 is below whole. The skipped log slot is never read, since valid readers
    // start at 8.
    g_BlockLog.whole = ++g_BlockLog.sequence;
    g_BlockLog.width = world ? world->occupancyWidth : 0;
    g_BlockLog.countsKnown = false;
}

void Follow(const GameWorld *world)
{
    // The log serves one world at a time; a blocking change in another world takes it over.
    if (g_BlockLog.world != world) FollowWhole(world);
}

// Adds (step 1) or removes (step -1) one parked cell of the object; object is the cell's holder
// value.
void CountParked(int object, int x, int z, int step)
{
    BlockLog &g = g_BlockLog;
    if (!g.countsKnown) return;
    uint16_t &n = g.parked[object];
    int16_t *b = g.bounds[object];
    if (step > 0) {
        // One more would wrap to 0 and read as "none parked", so the counts are given up instead.
        if (n == UINT16_MAX) {
            g.countsKnown = false;
            return;
        }
        // The first cell starts a fresh rectangle, which drops the bounds left from an earlier
        // stop.
        if (n++ == 0) {
            b[0] = b[2] = (int16_t)x;
            b[1] = b[3] = (int16_t)z;
        } else {
            b[0] = (int16_t)std::min<int>(b[0], x), b[1] = (int16_t)std::min<int>(b[1], z);
            b[2] = (int16_t)std::max<int>(b[2], x), b[3] = (int16_t)std::max<int>(b[3], z);
        }
    } else if (n == 0) {
        g.countsKnown = false;  // never happens while the counts follow every write
    } else {
        --n;
    }
}

// Logs a change of the cell from was to now when it may change a route.
inline void LogBlockChange(const GameWorld *world, int x, int z, const OccupancyCell &was, const OccupancyCell &now)
{
    // A unit moving over free cells ends here, so ordinary movement doesn't fill the log.
    if (!MayBlock(was) && !MayBlock(now)) return;
    if (was.object == now.object && was.player == now.player && was.flags == now.flags) return;
    // Must come before the index is worked out, because it sets g.width.
    Follow(world);
    BlockLog &g = g_BlockLog;
    // The cell packed as z * width + x: with width 100, cell (5, 2) is 205. The oldest entry is
    // overwritten once the log is full.
    g.cells[g.sequence++ % OCCUPANCY_BLOCK_LOG_SIZE] = (uint32_t)z * (uint32_t)g.width + (uint32_t)x;
    // The old holder is taken out before the new one goes in, so a cell that stays with one object
    // nets to no change in its count.
    if (Parked(was)) CountParked(was.object, x, z, -1);
    if (Parked(now)) CountParked(now.object, x, z, 1);
}

// Keeps the cell's bits equal to whether it holds an object and whether that
// may block a route.
inline void SetObjectBits(GameWorld *world, int x, int z, const OccupancyCell &c)
{
    SetBit(world->occupancyObjectBits, world->occupancyBitsPitch, x, z, c.object != 0);
    SetBit(world->occupancyBlockBits, world->occupancyBitsPitch, x, z, MayBlock(c));
}

// Writes a cell inside the grid and its object bit.
inline void PutCell(GameWorld *world, OccupancyCell *c, int x, int z, OccupancyCell v)
{
    // Has to run before the write, as it compares the cell's old content with the new.
    LogBlockChange(world, x, z, *c, v);
    *c = v;
    SetObjectBits(world, x, z, v);
}

// Words a bitmap row: the row's bits and one word more, so that an 8-byte
// read from any byte of the row stays inside the row.
int32_t BitsPitch(int32_t width) { return (width + 63) / 64 + 1; }

// Called for building stamps and whole-map changes, not for unit moves or parking. The corners are
// inclusive, unlike the half-open rectangles of ClipRect.
void LogChange(GameWorld *world, int x0, int z0, int x1, int z1, int wholeMap)
{
    // Counted in unsigned arithmetic so that 2^31 changes wrap instead of overflowing.
    const int32_t s = (int32_t)((uint32_t)world->occupancyChangeSequence + 1u);
    world->occupancyChangeSequence = s;
    // The unsigned cast keeps the slot number from going negative after a wrap.
    ChangedRect &e = g_OccupancyChanges[(uint32_t)s % OCCUPANCY_RING_SIZE];
    e = {world, s, x0, z0, x1, z1, wholeMap};
}

// Clips [x, x + w) x [z, z + h) to the grid; false when nothing is left.
bool ClipRect(const GameWorld *world, int &x0, int &z0, int &x1, int &z1)
{
    // The ends are exclusive: x from -2 to 2 becomes 0 to 2, two cells.
    x0 = std::max(x0, 0);
    z0 = std::max(z0, 0);
    x1 = std::min(x1, world->occupancyWidth);
    z1 = std::min(z1, world->occupancyHeight);
    return x0 < x1 && z0 < z1;
}

// Case matters: 'y' and 'Y' give different bytes. A character that is no yard letter gives -1,
// which can't be mistaken for the 0 of '.'.
int YardByte(char c)
{
    switch (c) {
    case '.': return 0x00;
    case 'y': return 0x29;
    case 'Y': return 0x31;
    case 'o': return 0x2F;
    case 'w': return 0x37;
    case 'f': return 0x6F;
    case 'S': return 0x8F;
    case 'O': return 0x2B;
    case 'c': return 0x2D;
    case 'C': return 0x35;
    default: return -1;
    }
}

// The definition's footprint: odd rotations swap the sizes back.
void UnrotatedSize(const YardMap *yard, int *w, int *h)
{
    *w = (yard->rotation & 1) ? yard->h : yard->w;
    *h = (yard->rotation & 1) ? yard->w : yard->h;
}

// Ground height of the cell's lowest corner, or -1 off the corner grid.
int LowestCorner(const GameWorld *world, int x, int z)
{
    const TRQMap &map = world->terrainMap;
    const int pw = map.cornerWidth, ph = map.cornerHeight;
    // Tested before the division, which rounds toward zero and would put -1 into cell 0.
    if (x < 0 || z < 0) return -1;
    const int cx = x / OCCUPANCY_CELL_SIZE, cz = z / OCCUPANCY_CELL_SIZE;
    // A cell needs the corner after it as well: 5 corners make cells 0 to 3.
    if (cx >= pw - 1 || cz >= ph - 1) return -1;
    const uint8_t *row0 = map.cornerHeights + (size_t)cz * pw + cx;
    const uint8_t *row1 = row0 + pw;
    return std::min({row0[0], row0[1], row1[0], row1[1]});
}

bool HasCornerHeights(const GameWorld *world)
{
    return world && world->terrainMap.cornerHeights && world->terrainMap.cornerWidth >= 2 &&
           world->terrainMap.cornerHeight >= 2;
}

}  // namespace

// Returns 1 when the grid exists afterwards. A grid already there is kept with its content.
int Occupancy_Init(GameWorld *world)
{
    if (!world) return 0;
    if (world->occupancyCells) return 1;
    if (world->mapWidth <= 0 || world->mapHeight <= 0) return 0;
    // Rounded up, so a strip narrower than a cell at the map's edge still gets cells.
    const int64_t w = ((int64_t)world->mapWidth + OCCUPANCY_CELL_SIZE - 1) / OCCUPANCY_CELL_SIZE;
    const int64_t h = ((int64_t)world->mapHeight + OCCUPANCY_CELL_SIZE - 1) / OCCUPANCY_CELL_SIZE;
    const int64_t bytes = w * h * (int64_t)sizeof(OccupancyCell);
    // Both sizes are worked out in 64 bits and checked before anything is allocated.
    if (bytes > (int64_t)MEM_MAX_SIZE) return 0;
    const int32_t pitch = BitsPitch((int32_t)w);
    if (pitch * h * (int64_t)sizeof(uint64_t) > (int64_t)MEM_MAX_SIZE) return 0;
    world->occupancyCells = (OccupancyCell *)Mem_Calloc((size_t)(w * h), sizeof(OccupancyCell));
    world->occupancyObjectBits = (uint64_t *)Mem_Calloc((size_t)(pitch * h), sizeof(uint64_t));
    world->occupancyBlockBits = (uint64_t *)Mem_Calloc((size_t)(pitch * h), sizeof(uint64_t));
    // All three arrays or none: a cell array left behind would make the next call return 1 without
    // bitmaps.
    if (!world->occupancyCells || !world->occupancyObjectBits || !world->occupancyBlockBits) {
        Mem_FreeIfSet(world->occupancyCells);
        Mem_FreeIfSet(world->occupancyObjectBits);
        Mem_FreeIfSet(world->occupancyBlockBits);
        world->occupancyCells = nullptr;
        world->occupancyObjectBits = nullptr;
        world->occupancyBlockBits = nullptr;
        return 0;
    }
    world->occupancyWidth = (int32_t)w;
    world->occupancyHeight = (int32_t)h;
    world->occupancyBitsPitch = pitch;
    // Done even if the log already names this address, since an earlier world may have lived
    // there.
    FollowWhole(world);
    return 1;
}

// Derives both bitmaps from the cells alone. On failure the cells stay valid, there are no
// bitmaps, and the answer is 0.
int Occupancy_RebuildObjectBits(GameWorld *world)
{
    if (!world || !world->occupancyCells || world->occupancyWidth <= 0 || world->occupancyHeight <= 0) return 0;
    FollowWhole(world);  // the cells were written directly
    const int32_t W = world->occupancyWidth, H = world->occupancyHeight;
    const int32_t pitch = BitsPitch(W);
    // The arrays are reused when their row size still fits the grid.
    if (!world->occupancyObjectBits || !world->occupancyBlockBits || world->occupancyBitsPitch != pitch) {
        Mem_FreeIfSet(world->occupancyObjectBits);
        Mem_FreeIfSet(world->occupancyBlockBits);
        world->occupancyObjectBits = (uint64_t *)Mem_Calloc((size_t)pitch * H, sizeof(uint64_t));
        world->occupancyBlockBits = (uint64_t *)Mem_Calloc((size_t)pitch * H, sizeof(uint64_t));
        if (!world->occupancyObjectBits || !world->occupancyBlockBits) {
            Mem_FreeIfSet(world->occupancyObjectBits);
            Mem_FreeIfSet(world->occupancyBlockBits);
            // SetBit ignores a null bitmap, so cell writes go on working without them.
            world->occupancyObjectBits = world->occupancyBlockBits = nullptr;
            world->occupancyBitsPitch = 0;
            return 0;
        }
        world->occupancyBitsPitch = pitch;
    }
    // The loop below only sets bits, so reused arrays must start from zero. The spare word at each
    // row's end stays zero.
    std::memset(world->occupancyObjectBits, 0, (size_t)pitch * H * sizeof(uint64_t));
    std::memset(world->occupancyBlockBits, 0, (size_t)pitch * H * sizeof(uint64_t));
    for (int32_t z = 0; z < H; ++z) {
        const OccupancyCell *row = world->occupancyCells + (size_t)z * W;
        uint64_t *bits = world->occupancyObjectBits + (size_t)z * pitch;
        uint64_t *block = world->occupancyBlockBits + (size_t)z * pitch;
        for (int32_t x = 0; x < W; ++x) {
            if (row[x].object != 0) bits[x >> 6] |= uint64_t(1) << (x & 63);
            if (MayBlock(row[x])) block[x >> 6] |= uint64_t(1) << (x & 63);
        }
    }
    return 1;
}

void Occupancy_Free(GameWorld *world)
{
    if (!world) return;
    // Otherwise a new world at the same address would be taken for the one the log follows.
    if (g_BlockLog.world == world) FollowWhole(nullptr);
    Mem_FreeIfSet(world->occupancyCells);
    Mem_FreeIfSet(world->occupancyObjectBits);
    Mem_FreeIfSet(world->occupancyBlockBits);
    world->occupancyCells = nullptr;
    world->occupancyObjectBits = nullptr;
    world->occupancyBlockBits = nullptr;
    world->occupancyWidth = world->occupancyHeight = 0;
    world->occupancyBitsPitch = 0;
}

void Occupancy_Clear(GameWorld *world)
{
    if (!world || !world->occupancyCells) return;
    // Written as a whole-map entry, which makes Occupancy_ChangedSince answer 0 to readers from
    // before the clearing.
    LogChange(world, 0, 0, -1, -1, 1);
    FollowWhole(world);
    std::memset(world->occupancyCells, 0,
                (size_t)world->occupancyWidth * world->occupancyHeight * sizeof(OccupancyCell));
    // The bitmaps have to match the emptied cells; either may be null after a failed rebuild.
    for (uint64_t *bits : {world->occupancyObjectBits, world->occupancyBlockBits})
        if (bits) std::memset(bits, 0, (size_t)world->occupancyBitsPitch * world->occupancyHeight * sizeof(uint64_t));
}

void Occupancy_MarkAllChanged(GameWorld *world)
{
    if (world) LogChange(world, 0, 0, -1, -1, 1);
}

// Joins the rectangles of changes s0 + 1 up to now into one inclusive rectangle and returns 1.
// When s0 is current, that is the empty 0, 0, -1, -1. A 0 means the changes can't be told, so the
// caller must treat the whole map as changed; the outputs are then untouched.
int Occupancy_ChangedSince(GameWorld *world, int s0, int *x0, int *z0, int *x1, int *z1)
{
    if (!world) return 0;
    const int32_t now = world->occupancyChangeSequence;
    // Wrapping arithmetic: the distance is what counts, not the values.
    const int64_t behind = (int64_t)now - s0;
    // Beyond the ring's size the oldest entries needed are overwritten; a number ahead of the
    // world's own is refused as well.
    if (behind > OCCUPANCY_RING_SIZE || behind < 0) return 0;
    int ux0 = 0, uz0 = 0, ux1 = -1, uz1 = -1;
    for (int64_t k = 1; k <= behind; ++k) {
        const int32_t s = (int32_t)(s0 + k);
        const ChangedRect &e = g_OccupancyChanges[(uint32_t)s % OCCUPANCY_RING_SIZE];
        // The slot may have been reused by another world or a later change.
        if (e.world != world || e.sequence != s || e.wholeMap) return 0;
        // The first rectangle is copied, as merging it with the empty start would pull in cell (0,
        // 0). Then (2,2)-(3,3) and (8,5)-(9,6) join to (2,2)-(9,6).
        if (ux1 < ux0) {
            ux0 = e.x0, uz0 = e.z0, ux1 = e.x1, uz1 = e.z1;
        } else {
            ux0 = std::min(ux0, e.x0), uz0 = std::min(uz0, e.z0);
            ux1 = std::max(ux1, e.x1), uz1 = std::max(uz1, e.z1);
        }
    }
    if (x0) *x0 = ux0;
    if (z0) *z0 = uz0;
    if (x1) *x1 = ux1;
    if (z1) *z1 = uz1;
    return 1;
}

// Returns w * h bytes, row by row, which the caller owns; null for an empty size or when memory
// runs out.
uint8_t *YardMap_Parse(const char *text, int mobile, int w, int h)
{
    if (w <= 0 || h <= 0) return nullptr;
    size_t cells = size_t(w) * size_t(h);
    uint8_t *bytes = static_cast<uint8_t *>(Mem_Alloc(cells));
    if (!bytes) return nullptr;
    // A mobile unit takes the byte of 'y' in every cell whatever its text; a building without text
    // takes that of 'o'.
    if (mobile || !text || !text[0]) {
        memset(bytes, mobile ? 0x29 : 0x2F, cells);
        return bytes;
    }
    size_t n = 0;
    int last = -1;  // byte of the last character when it was a letter
    for (const char *p = text; *p; ++p) {
        last = YardByte(*p);
        // Characters that are no yard letter take up no cell, and letters past the last cell are
        // dropped.
        if (last >= 0 && n < cells) bytes[n++] = uint8_t(last);
    }
    // A short text repeats its last letter, but only if it ends in one. On four cells "yc" gives
    // 29 2D 2D 2D, while "yc" with a blank after it gives 29 2D 2F 2F.
    memset(bytes + n, last >= 0 ? last : 0x2F, cells - n);
    return bytes;
}

// Turns an offset in the rotated footprint into one in the definition, whose unrotated size is w
// by h. With w 3, h 2 and rotation 1 the footprint is 2 by 3, and its cell (0, 0) comes from (0,
// 1) and (1, 2) from (2, 0). Nothing is range-checked here.
void YardMap_RotateOffset(int rotation, int w, int h, int x, int z, int *outX, int *outZ)
{
    int ux = x, uz = z;
    switch (rotation & 3) {
    case 1: ux = z, uz = h - 1 - x; break;
    case 2: ux = w - 1 - x, uz = h - 1 - z; break;
    case 3: ux = w - 1 - z, uz = x; break;
    default: break;
    }
    if (outX) *outX = ux;
    if (outZ) *outZ = uz;
}

uint8_t YardMap_GetCell(const YardMap *yard, int x, int z)
{
    if (!yard || !yard->bytes) return 0;
    int w, h, ux, uz;
    UnrotatedSize(yard, &w, &h);
    YardMap_RotateOffset(yard->rotation, w, h, x, z, &ux, &uz);
    // Offsets outside the rotated footprint land outside the definition too, so this one test
    // covers them.
    if (ux < 0 || uz < 0 || ux >= w || uz >= h) return 0;
    return yard->bytes[(size_t)uz * w + ux];
}

// Visits the cells the yard occupies when open or closed, as asked, whatever state it is in now.
// The callback gets grid coordinates and the definition's column; a nonzero answer from it stops
// the walk and becomes a result of 1.
int YardMap_ForEachCell(const YardMap *yard, int open, int (*fn)(void *user, int x, int z, int column), void *user)
{
    if (!yard || !yard->bytes || !fn) return 0;
    const uint8_t bit = open ? YARD_OCCUPIED_OPEN : YARD_OCCUPIED_CLOSED;
    int w, h;
    UnrotatedSize(yard, &w, &h);
    for (int z = 0; z < yard->h; ++z)
        for (int x = 0; x < yard->w; ++x) {
            if (!(YardMap_GetCell(yard, x, z) & bit)) continue;
            int ux;
            YardMap_RotateOffset(yard->rotation, w, h, x, z, &ux, nullptr);
            if (fn(user, yard->originX + x, yard->originZ + z, ux)) return 1;
        }
    return 0;
}

// With stamp set, takes the cells occupied in the yard's present state and frees those it held but
// no longer occupies; without it, frees all its cells in the footprint. A cell that can't be taken
// makes the result 0, but the others are still stamped, so a caller that wants all or nothing has
// to undo it.
int Occupancy_StampYardMap(GameWorld *world, const YardMap *yard, int stamp, int (*refuse)(void *user, int x, int z),
                           void *user)
{
    if (!world || !world->occupancyCells) return 1;
    if (!yard || !yard->bytes) {
        // Callers describe the building before stamping it.
        assert(!"Occupancy_StampYardMap without yard bytes");
        return 1;
    }
    LogChange(world, yard->originX, yard->originZ, yard->originX + yard->w - 1, yard->originZ + yard->h - 1, 0);
    const uint8_t current = yard->open ? YARD_OCCUPIED_OPEN : YARD_OCCUPIED_CLOSED;
    // Plus one, so that object 0 is stored as 1 and differs from an empty cell.
    const uint16_t o = (uint16_t)(yard->object + 1);
    int result = 1;
    for (int z = 0; z < yard->h; ++z)
        for (int x = 0; x < yard->w; ++x) {
            const int gx = yard->originX + x, gz = yard->originZ + z;
            OccupancyCell *c = CellAt(world, gx, gz);
            if (!c) continue;
            const uint8_t b = YardMap_GetCell(yard, x, z);
            if (stamp && (b & current)) {
                // Another object's cell is never overwritten. The callback is asked only about
                // cells that are free or already this object's.
                if ((c->object != 0 && c->object != o) || (refuse && refuse(user, gx, gz))) {
                    result = 0;
                    continue;
                }
                // A gate cell is one occupied when closed but not when open.
                const bool gateCell =
                    yard->gate && (b & YARD_OCCUPIED_CLOSED) && !(b & YARD_OCCUPIED_OPEN);
                PutCell(world, c, gx, gz, {o, (uint8_t)yard->player, (uint8_t)(gateCell ? OCCUPANCY_GATE : 0)});
            } else if (c->object == o) {
                // Reached by gate cells when the yard has opened: they are outside the current
                // state and are given back.
                PutCell(world, c, gx, gz, {});
            }
        }
    return result;
}

void Occupancy_Erase(GameWorld *world, int object, int x, int z, int w, int h)
{
    if (!world || !world->occupancyCells) return;
    int x0 = x, z0 = z, x1 = x + w, z1 = z + h;
    // After clipping, every cell visited is in the grid, so CellAt's answer needs no null test.
    if (!ClipRect(world, x0, z0, x1, z1)) return;
    const uint16_t o = (uint16_t)(object + 1);
    for (int j = z0; j < z1; ++j)
        for (int i = x0; i < x1; ++i) {
            OccupancyCell *c = CellAt(world, i, j);
            // Cells that another object holds by now are left alone.
            if (c->object == o) PutCell(world, c, i, j, {});
        }
}

// Claims the new footprint for a unit. A result of 0 means at least one cell belonged to another
// object; the remaining cells are claimed even so.
int Occupancy_Move(GameWorld *world, int object, int player, int eraseOld, int oldX, int oldZ, int newX, int newZ,
                   int w, int h)
{
    if (!world || !world->occupancyCells) return 1;
    if (eraseOld) {
        // Nothing is rewritten for a unit that stays put, so its parked flags survive.
        if (oldX == newX && oldZ == newZ) return 1;
        // Before the new cells are claimed, because the two footprints may overlap and erasing
        // later would remove the fresh claim.
        Occupancy_Erase(world, object, oldX, oldZ, w, h);
    }
    if (h <= 0) return 1;
    int x0 = newX, z0 = newZ, x1 = newX + w, z1 = newZ + h;
    if (!ClipRect(world, x0, z0, x1, z1)) return 1;
    const uint16_t o = (uint16_t)(object + 1);
    int result = 1;
    for (int j = z0; j < z1; ++j)
        for (int i = x0; i < x1; ++i) {
            OccupancyCell *c = CellAt(world, i, j);
            if (c->object != 0 && c->object != o) {
                result = 0;
                continue;
            }
            // Written without OCCUPANCY_PARKED: a unit that has moved doesn't block routes until
            // Occupancy_SetParked is called.
            PutCell(world, c, i, j, {o, (uint8_t)player, OCCUPANCY_UNIT});
        }
    return result;
}

void Occupancy_SetParked(GameWorld *world, int object, int x, int z, int w, int h, int on)
{
    if (!world || !world->occupancyCells) return;
    int x0 = x, z0 = z, x1 = x + w, z1 = z + h;
    if (!ClipRect(world, x0, z0, x1, z1)) return;
    const uint16_t o = (uint16_t)(object + 1);
    bool changed = false;
    for (int j = z0; j < z1; ++j)
        for (int i = x0; i < x1; ++i) {
            OccupancyCell *c = CellAt(world, i, j);
            // Buildings and cells held by others keep their flags.
            if (c->object != o || !(c->flags & OCCUPANCY_UNIT)) continue;
            const uint8_t flags = on ? (uint8_t)(c->flags | OCCUPANCY_PARKED) : (uint8_t)(c->flags & ~OCCUPANCY_PARKED);
            changed |= flags != c->flags;
            OccupancyCell now = *c;
            now.flags = flags;
            // Logged from a copy while the cell still has its old flags.
            LogBlockChange(world, i, j, *c, now);
            c->flags = flags;
            // Only the blocking bit can differ; the holder, and so the object bit, stays the same.
            SetBit(world->occupancyBlockBits, world->occupancyBitsPitch, i, j, MayBlock(*c));
        }
    if (changed) ++g_ToggleCount;
}

int Occupancy_GetToggleCount() { return g_ToggleCount; }

// The number to keep and pass later as since to Occupancy_BlockChangesSince.
uint64_t Occupancy_BlockSequence() { return g_BlockLog.sequence; }

// Reports each logged change from since on, oldest first, so a cell that changed twice is reported
// twice. A 0 means the log can't answer and nothing was reported: the caller has to read the whole
// grid.
int Occupancy_BlockChangesSince(const GameWorld *world, uint64_t since, void (*fn)(void *user, int x, int z),
                                void *user)
{
    const BlockLog &g = g_BlockLog;
    if (!world || g.world != world || world->occupancyWidth != g.width || g.width <= 0 || since < g.whole ||
        since > g.sequence || g.sequence - since > OCCUPANCY_BLOCK_LOG_SIZE)
        return 0;
    // An entry's slot is the sequence before its change, so since 10 with sequence 13 reads
    // entries 10, 11 and 12.
    for (uint64_t s = since; s < g.sequence; ++s) {
        const uint32_t cell = g.cells[s % OCCUPANCY_BLOCK_LOG_SIZE];
        // Undoes the packing: 205 with width 100 is x 5, z 2.
        fn(user, (int)(cell % (uint32_t)g.width), (int)(cell / (uint32_t)g.width));
    }
    return 1;
}

// Here object is the holder value in the cells, the object number plus one. Returns 1 with
// inclusive bounds, 0 when the object has no parked cell, and -1 when it can't be told. The bounds
// may be wider than the cells parked now.
int Occupancy_ParkedBounds(const GameWorld *world, int object, int *x0, int *z0, int *x1, int *z1)
{
    BlockLog &g = g_BlockLog;
    if (!world || !world->occupancyCells || g.world != world) return -1;
    if (object <= 0 || object >= kObjects) return 0;  // no cell can hold it
    if (!g.countsKnown) {
        // The rectangles hold cells as int16.
        if (world->occupancyWidth > INT16_MAX || world->occupancyHeight > INT16_MAX) return -1;
        std::memset(g.parked, 0, sizeof g.parked);
        // Set before the recount, because CountParked does nothing while it is false.
        g.countsKnown = true;
        const OccupancyCell *c = world->occupancyCells;
        for (int z = 0; z < world->occupancyHeight; ++z)
            for (int x = 0; x < world->occupancyWidth; ++x, ++c)
                if (Parked(*c)) CountParked(c->object, x, z, 1);
        // CountParked clears it again when one object has more parked cells than the counter
        // holds.
        if (!g.countsKnown) return -1;
    }
    if (g.parked[object] == 0) return 0;
    const int16_t *b = g.bounds[object];
    *x0 = b[0], *z0 = b[1], *x1 = b[2], *z1 = b[3];
    return 1;
}

// 0 for a free cell, 2 for a gate cell of the player's own, 1 for any other holder. own is a
// holder value (object number plus one) to overlook, 0 for none. Outside the grid the answer is 0,
// so callers check the map's edge themselves.
int Occupancy_TestCell(GameWorld *world, int x, int z, int player, int own)
{
    const OccupancyCell *c = CellAt(world, x, z);
    if (!c || c->object == 0 || (own != 0 && c->object == own)) return 0;
    return (c->flags & OCCUPANCY_GATE) && c->player == player ? 2 : 1;
}

int Occupancy_IsGateCell(GameWorld *world, int x, int z)
{
    const OccupancyCell *c = CellAt(world, x, z);
    return c && c->object != 0 && (c->flags & OCCUPANCY_GATE) ? 1 : 0;
}

// Same answers as Occupancy_TestCell, but a moving unit counts as free, and own excuses only a
// unit: a building with that number still blocks.
int Occupancy_BlocksRoute(GameWorld *world, int x, int z, int player, int own)
{
    const OccupancyCell *c = CellAt(world, x, z);
    if (!c || c->object == 0) return 0;
    if (c->flags & OCCUPANCY_UNIT) {
        if (!(c->flags & OCCUPANCY_PARKED)) return 0;
        return own != 0 && c->object == own ? 0 : 1;
    }
    return (c->flags & OCCUPANCY_GATE) && c->player == player ? 2 : 1;
}

// As Occupancy_TestCell, with units ignored whether parked or not.
int Occupancy_TestBuildingCell(GameWorld *world, int x, int z, int player)
{
    const OccupancyCell *c = CellAt(world, x, z);
    if (!c || c->object == 0 || (c->flags & OCCUPANCY_UNIT)) return 0;
    return (c->flags & OCCUPANCY_GATE) && c->player == player ? 2 : 1;
}

// 15 gives 0, 16 gives 1 and -1 gives -1, where a division by 16 would give 0.
int Map_CellOf(int v)
{
    // Shifting rounds toward minus infinity for negative values too.
    return v >> 4;
}

// The larger of the two axis distances in cells, rounded up and at least 1: (17, 3) gives 2 and
// (0, 0) gives 1.
int Map_CellDistance(int dx, int dz)
{
    // Widened first, since the absolute value of the lowest int doesn't fit in an int.
    const int64_t m = std::max(std::llabs((long long)dx), std::llabs((long long)dz));
    const int64_t d = (m + 15) / 16;
    return d == 0 ? 1 : (int)d;
}

// Gives the lowest of the cell's four corners, not a height interpolated at the point. On a 0
// outHeight is left as it was.
int Map_GetGroundHeight(GameWorld *world, int x, int z, int *outHeight)
{
    if (!HasCornerHeights(world)) return 0;
    const int g = LowestCorner(world, x, z);
    if (g < 0) return 0;
    if (outHeight) *outHeight = g;
    return 1;
}

// Tells what a shot at this point and height meets: 0 nothing, 1 off the terrain, 2 an object, 3 a
// feature, 4 the sea, 5 or 6 the ground. The tests run in a fixed order and the first hit decides,
// so an object standing in a feature's cell is reported before the feature.
int Map_TestShotPoint(GameWorld *world, int x, int z, int height, int tag, int flags, const ShotCallbacks *callbacks,
                      int *outObject)
{
    if (outObject) *outObject = -1;
    if (!HasCornerHeights(world)) return 0;
    const int g = LowestCorner(world, x, z);
    if (g < 0) return 1;
    const int cx = x / OCCUPANCY_CELL_SIZE, cz = z / OCCUPANCY_CELL_SIZE;
    if (callbacks) {
        const OccupancyCell *c = CellAt(world, cx, cz);
        // The callback gets the plain object number, so the one added for storage is taken off
        // again.
        if (callbacks->object && c && c->object != 0 &&
            callbacks->object(callbacks->user, c->object - 1, tag, height)) {
            if (outObject) *outObject = c->object - 1;
            return 2;
        }
        // Asked also when the cell's holder was not hit; an answer of 0 or more is the number of
        // the object hit.
        if (callbacks->point) {
            const int r = callbacks->point(callbacks->user, x, z, height, tag);
            if (r >= 0) {
                if (outObject) *outObject = r;
                return 2;
            }
        }
    }
    // With this flag only objects can stop the shot.
    if (flags & 0x01) return 0;
    const int f = Features_CellHeightAt(world, cx, cz);
    // The feature stands on the lowest corner: ground 10 and feature height 5 stop shots up to
    // height 14, and 15 passes over.
    if (f > 0 && f + g - 1 >= height) return 3;
    if (g >= height) return (flags & 0x02) ? 6 : 5;
    // Last, so ground at or above the shot's height is reported as ground even below sea level. A
    // shot exactly at sea level flies on.
    if (!(flags & 0x04) && world->noSeaLevelTrigger == 0 && height < world->seaLevel) return 4;
    return 0;
}
