/*
 * Draws the ground from picture chunks shared between blocks, and tells where the map can be
 * walked on. TerrainGrid_Init turns the map's block tables into a grid that names chunks by index,
 * Terrain_LoadChunk adds their textures one at a time, Terrain_DrawChunks draws the blocks in view
 * and Terrain_FreeChunks releases everything. Walkability joins slope, void cells and blocking
 * features, the last read from a small rectangle mask, else from a cached whole-map grid, else
 * from the feature list itself. Mask and grid are unlocked globals, so these calls must not run on
 * two threads at once. A cell is 16 map units on a side.
 */
#include "world/terrain.h"

#include <SDL2/SDL_rect.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "data/texture.h"
#include "data/vfs.h"
#include "world/features.h"
#include "world/world.h"

namespace {

const TerrainGpuOps kRendererOps = {GPU_UploadRGBA, GPU_DestroyTexture, GPU_DrawTexture};
const TerrainGpuOps *g_Gpu = &kRendererOps;

// The rectangle mask: one byte per cell around a single search or placement.
struct FeatureMask {
    // Packed by the mask's own width, not by TERRAIN_MASK_SIDE: a cell is found at z * width + x,
    // counted from the origin.
    uint8_t cells[TERRAIN_MASK_SIDE * TERRAIN_MASK_SIDE];
    int32_t originX, originZ, width, height;
    const GameWorld *world;  // NULL: no mask
};
FeatureMask g_Mask;

// The whole-map blocking grid and the state it was built for.
struct BlockingGrid {
    uint8_t *cells;
    // Bytes allocated, which can exceed width * height because the buffer is kept when a smaller
    // map follows.
    size_t capacity;
    int32_t width, height;
    // Set when the allocation fails and cleared by Terrain_DropFeatureCache; until then queries
    // scan the feature list and do not ask for memory again.
    int32_t failed;
    const GameWorld *world;  // NULL: disowned
    int32_t rules;
    int32_t mapWidth, mapHeight;
    // Only compared, never read through: together with count it shows that the feature list was
    // moved or resized.
    const FeatureInstance *array;
    int32_t count;
};
BlockingGrid g_Grid;

// Counts full builds only, not the partial refills of Terrain_UpdateFeatureMask.
uint64_t g_GridBuilds = 0;

// A feature's footprint rectangle in cells, when it blocks.
struct Footprint {
    int x0, z0, x1, z1;  // half-open
};

bool BlockingFootprint(const GameWorld *world, const FeatureInstance &f, Footprint *out)
{
    const FeatureDef *def = Features_GetDef(f.definition);
    // Rubble blocks under the battlefield rules even without a definition, and then takes up a
    // single cell.
    bool blocks = (def && def->blocking) || (f.rubble && world->lineup.battlefieldRules);
    if (!blocks) return false;
    int w = 1, h = 1;
    if (def) {
        w = std::max(1, def->footprintX);
        h = std::max(1, def->footprintZ);
    }
    // A 3 by 2 footprint at cell (10, 5) covers x 10 to 12 and z 5 to 6; with this bit set it
    // covers x 10 to 11 and z 5 to 7.
    if (f.flags & 1) std::swap(w, h);
    out->x0 = f.cellX;
    out->z0 = f.cellZ;
    out->x1 = f.cellX + w;
    out->z1 = f.cellZ + h;
    return true;
}

// Calls mark(x, z) for every cell of every blocking feature's footprint that
// lies inside [x0, x1) x [z0, z1).
template <typename Mark>
void ForBlockedCells(const GameWorld *world, int x0, int z0, int x1, int z1, Mark mark)
{
    if (!world->features) return;
    for (int i = 0; i < world->featureCount; ++i) {
        Footprint fp;
        if (!BlockingFootprint(world, world->features[i], &fp)) continue;
        // Clipping here means that mark is not called for a cell outside the rectangle, so the
        // callers index their buffers without checks. A footprint wholly outside leaves the loops
        // empty.
        int ax = std::max(fp.x0, x0), az = std::max(fp.z0, z0);
        int bx = std::min(fp.x1, x1), bz = std::min(fp.z1, z1);
        for (int z = az; z < bz; ++z)
            for (int x = ax; x < bx; ++x) mark(x, z);
    }
}

// Rounded up so that a partial cell at the edge has its own entry: a width of 100 gives 115 / 16 =
// 7.
int GridCellsAcross(const GameWorld *world) { return (std::max(0, world->mapWidth) + 15) / 16; }
int GridCellsDown(const GameWorld *world) { return (std::max(0, world->mapHeight) + 15) / 16; }

// Tells whether the grid was built for this state. A feature changed in place alters nothing
// compared here, so such a change must be reported through Terrain_UpdateFeatureMask or the grid
// goes on answering with the old cells.
bool GridKeyMatches(const GameWorld *world, const FeatureInstance *array, int count)
{
    return g_Grid.cells && g_Grid.world == world && g_Grid.rules == world->lineup.battlefieldRules &&
           g_Grid.mapWidth == world->mapWidth && g_Grid.mapHeight == world->mapHeight && g_Grid.array == array &&
           g_Grid.count == count;
}

void StoreGridKey(const GameWorld *world)
{
    g_Grid.world = world;
    g_Grid.rules = world->lineup.battlefieldRules;
    g_Grid.mapWidth = world->mapWidth;
    g_Grid.mapHeight = world->mapHeight;
    g_Grid.array = world->features;
    g_Grid.count = world->featureCount;
}

// Clears the half-open rectangle and marks it anew from the whole feature list, so a cell shared
// by two footprints stays blocked when one of them goes. The rectangle must already lie inside the
// grid.
void FillGrid(const GameWorld *world, int x0, int z0, int x1, int z1)
{
    const int w = g_Grid.width;
    for (int z = z0; z < z1; ++z) std::memset(g_Grid.cells + (size_t)z * w + x0, 0, (size_t)(x1 - x0));
    ForBlockedCells(world, x0, z0, x1, z1, [w](int x, int z) { g_Grid.cells[(size_t)z * w + x] = 1; });
}

// The grid for the world's current state, built when needed; false when it
// cannot be had.
bool EnsureGrid(const GameWorld *world)
{
    if (GridKeyMatches(world, world->features, world->featureCount)) return true;
    if (g_Grid.failed) return false;
    const int w = GridCellsAcross(world), h = GridCellsDown(world);
    const size_t need = (size_t)w * h;
    if (need == 0) return false;
    // The old buffer is released before the new one is requested, so a failure leaves no grid at
    // all and the key is disowned with it.
    if (need > g_Grid.capacity || !g_Grid.cells) {
        Mem_FreeIfSet(g_Grid.cells);
        g_Grid.cells = (uint8_t *)Mem_Alloc(need);
        g_Grid.capacity = g_Grid.cells ? need : 0;
        if (!g_Grid.cells) {
            g_Grid.failed = 1;
            g_Grid.world = nullptr;
            return false;
        }
    }
    g_Grid.width = w;
    g_Grid.height = h;
    ++g_GridBuilds;
    FillGrid(world, 0, 0, w, h);
    StoreGridKey(world);
    return true;
}

// Cells outside the feature layer, or on a map without one, are not void; the map's own bounds are
// left to Terrain_SlopeOk.
bool IsVoidCell(const GameWorld *world, int cx, int cz)
{
    const TRQMap &map = world->terrainMap;
    if (!map.featureLayer || cx < 0 || cz < 0 || cx >= map.width || cz >= map.height) return false;
    return TRQ_FeatureAt(&map, cx, cz) == TRQ_FEATURE_VOID;
}

}  // namespace

// NULL restores the renderer's functions. Textures are destroyed through the table set at that
// moment, so do not switch tables while chunks uploaded through another are still loaded.
void Terrain_SetGpuOps(const TerrainGpuOps *ops) { g_Gpu = ops ? ops : &kRendererOps; }

// Copies what it needs, so the grid does not depend on the map's tables afterwards. The caller
// owns the result and releases it with Terrain_FreeChunks. Missing tables, too many chunks or a
// failed allocation give NULL.
TerrainGrid *TerrainGrid_Init(const TRQMap *map)
{
    if (!map || !map->blockChunkIds || !map->blockColumns || !map->blockRows) return nullptr;
    if (map->blocksAcross <= 0 || map->blocksDown <= 0) return nullptr;
    const size_t n = (size_t)map->blocksAcross * map->blocksDown;

    uint32_t *ids = (uint32_t *)Mem_Alloc(n * sizeof(uint32_t));
    if (!ids) return nullptr;
    for (size_t i = 0; i < n; ++i) ids[i] = Bytes_GetU32(map->blockChunkIds + i * 4);
    // Sorting and dropping repeats gives each picture one index: ids 7, 3, 7, 9 become the list 3,
    // 7, 9, and the four blocks then refer to chunks 1, 0, 1 and 2.
    std::sort(ids, ids + n);
    const size_t distinct = (size_t)(std::unique(ids, ids + n) - ids);
    // A block stores its chunk index in 16 bits, so the count is limited before any index is cast.
    if (distinct > (size_t)TERRAIN_MAX_CHUNKS) {
        std::fprintf(stderr, "TerrainGrid_Init: %zu distinct chunks exceeds uint16\n", distinct);
        Mem_Free(ids);
        return nullptr;
    }

    TerrainGrid *grid = (TerrainGrid *)Mem_Calloc(1, sizeof(TerrainGrid));
    TerrainBlock *blocks = (TerrainBlock *)Mem_Alloc(n * sizeof(TerrainBlock));
    // Zeroed so that each texture starts out null, which Terrain_LoadChunk and Terrain_DrawChunks
    // read as not loaded.
    TerrainChunk *chunks = (TerrainChunk *)Mem_Calloc(distinct, sizeof(TerrainChunk));
    if (!grid || !blocks || !chunks) {
        Mem_FreeIfSet(grid);
        Mem_FreeIfSet(blocks);
        Mem_FreeIfSet(chunks);
        Mem_Free(ids);
        return nullptr;
    }
    for (size_t i = 0; i < distinct; ++i) chunks[i].id = ids[i];
    unsigned maxColumn = 0, maxRow = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t id = Bytes_GetU32(map->blockChunkIds + i * 4);
        // The chunks were filled in the order of ids, and every block's id is in that list, so the
        // position found is the chunk's index.
        blocks[i].chunk = (uint16_t)(std::lower_bound(ids, ids + distinct, id) - ids);
        blocks[i].column = map->blockColumns[i];
        blocks[i].row = map->blockRows[i];
        maxColumn = std::max<unsigned>(maxColumn, blocks[i].column);
        maxRow = std::max<unsigned>(maxRow, blocks[i].row);
    }
    Mem_Free(ids);
    grid->blocksAcross = map->blocksAcross;
    grid->blocksDown = map->blocksDown;
    grid->blocks = blocks;
    grid->chunkCount = (int32_t)distinct;
    grid->chunks = chunks;
    std::fprintf(stderr, "TerrainGrid_Init: %d x %d blocks, %d unique chunks, max tex=(%u,%u)\n", grid->blocksAcross,
                 grid->blocksDown, grid->chunkCount, maxColumn, maxRow);
    return grid;
}

// Walks the marker segments up to the frame header and reads the size there without decoding.
// Returns 0 on success; on -1 both outputs stay 0. A stored size of 0 is passed on, so the caller
// must test for it.
int Terrain_JpegSize(const uint8_t *bytes, size_t length, int *outWidth, int *outHeight)
{
    if (outWidth) *outWidth = 0;
    if (outHeight) *outHeight = 0;
    if (!bytes || length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return -1;
    size_t pos = 2;
    while (pos + 4 <= length) {
        if (bytes[pos] != 0xFF) return -1;
        const uint8_t marker = bytes[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        // These markers stand alone with no length field, so only their two bytes are skipped.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return -1;  // image data before any frame header
        const size_t segment = (size_t)bytes[pos + 2] << 8 | bytes[pos + 3];
        // The length counts its own two bytes, so less than 2 is malformed. The subtraction cannot
        // wrap because the loop guarantees pos + 4 <= length.
        if (segment < 2 || segment > length - pos - 2) return -1;
        // C4, C8 and CC lie within the range of frame markers but do not start a frame.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Seven bytes hold the length, one byte of precision, then height and width, in that
            // order and high byte first: 02 00 is 512.
            if (segment < 7) return -1;
            const int h = bytes[pos + 5] << 8 | bytes[pos + 6];
            const int w = bytes[pos + 7] << 8 | bytes[pos + 8];
            if (outWidth) *outWidth = w;
            if (outHeight) *outHeight = h;
            return 0;
        }
        pos += 2 + segment;
    }
    return -1;
}

// Returns 0 when the chunk has a texture, including one loaded earlier, so repeated calls are
// cheap.
int Terrain_LoadChunk(TerrainGrid *grid, int index, AppContext *app)
{
    if (!grid || !app || !grid->chunks || index < 0 || index >= grid->chunkCount) return -1;
    TerrainChunk &chunk = grid->chunks[index];
    if (chunk.texture) return 0;
    char path[32];
    // The id is written as eight hex digits: 42 gives "terrain/0000002a.jpg".
    std::snprintf(path, sizeof path, "terrain/%08x.jpg", chunk.id);
    uint8_t *file = nullptr;
    uint32_t length = 0;
    if (VFS_ReadFile(path, &file, &length) != 0) {
        std::fprintf(stderr, "Terrain: VFS_ReadFile failed for %s\n", path);
        return -1;
    }
    // Refuse an oversized image before the decoder allocates for it.
    int w = 0, h = 0;
    uint8_t *pixels = nullptr;
    // The tests run left to right, so the decoder is reached only after the header's size has
    // passed every limit.
    if (Terrain_JpegSize(file, length, &w, &h) != 0 || w <= 0 || h <= 0 || w > TERRAIN_MAX_CHUNK_SIDE ||
        h > TERRAIN_MAX_CHUNK_SIDE || JPG_DecodeRGBA(file, length, &pixels, &w, &h) != 0) {
        VFS_FreeData(file);
        std::fprintf(stderr, "Terrain: JPG_DecodeRGBA failed for %s\n", path);
        return -1;
    }
    VFS_FreeData(file);
    GpuTexture *texture = g_Gpu->upload(app, pixels, w, h);
    // The pixels are released whether or not the upload worked.
    Mem_Free(pixels);
    if (!texture) {
        std::fprintf(stderr, "Terrain: GPU_UploadRGBA failed for %s\n", path);
        return -1;
    }
    if (w != 512 || h != 512) std::fprintf(stderr, "Terrain: chunk %08x is %dx%d (non-standard)\n", chunk.id, w, h);
    // Set only after every step has succeeded, so a failure leaves the chunk unloaded and a later
    // call can try again.
    chunk.texture = texture;
    chunk.width = w;
    chunk.height = h;
    return 0;
}

// Textures go first, as the chunk array holds the only list of them. The grid itself is freed too,
// so the caller must not use its pointer again.
void Terrain_FreeChunks(TerrainGrid *grid, AppContext *app)
{
    if (!grid) return;
    if (grid->chunks)
        for (int i = 0; i < grid->chunkCount; ++i)
            if (grid->chunks[i].texture) g_Gpu->destroy(app, grid->chunks[i].texture);
    Mem_FreeIfSet(grid->chunks);
    Mem_FreeIfSet(grid->blocks);
    Mem_Free(grid);
}

void Terrain_DrawChunks(GameWorld *world, AppContext *app)
{
    if (!world || !app || !world->terrainGrid) return;
    const TerrainGrid *grid = world->terrainGrid;
    if (!grid->blocks || !grid->chunks) return;
    const int cx = world->cameraX, cz = world->cameraZ;
    const int row0 = std::max(0, cz / TERRAIN_BLOCK_SIZE);
    // The last row is inclusive; the 1 taken off keeps a view that ends exactly on a block edge
    // from including the row beyond it.
    const int row1 = std::min((world->viewHeight + cz - 1) / TERRAIN_BLOCK_SIZE, grid->blocksDown - 1);
    const int col0 = std::max(0, cx / TERRAIN_BLOCK_SIZE);
    const int col1 = std::min((world->viewWidth + cx - 1) / TERRAIN_BLOCK_SIZE, grid->blocksAcross - 1);
    for (int row = row0; row <= row1; ++row)
        for (int col = col0; col <= col1; ++col) {
            const TerrainBlock &b = grid->blocks[(size_t)row * grid->blocksAcross + col];
            if (b.chunk >= grid->chunkCount) continue;
            const TerrainChunk &chunk = grid->chunks[b.chunk];
            // A picture smaller than the standard one holds fewer tiles: a
            // tile past its edge is taken from the tiles it holds, in turn,
            // rather than leaving a hole in the ground.
            const int across = chunk.width / TERRAIN_TILE_SIZE, down = chunk.height / TERRAIN_TILE_SIZE;
            if (!chunk.texture || across <= 0 || down <= 0) continue;
            // In a picture four tiles wide, column 6 is taken from tile 6 % 4 = 2.
            const int sx = b.column % across * TERRAIN_TILE_SIZE, sy = b.row % down * TERRAIN_TILE_SIZE;
            SDL_Rect source{sx, sy, TERRAIN_TILE_SIZE, TERRAIN_TILE_SIZE};
            SDL_Rect dest{col * TERRAIN_BLOCK_SIZE - cx, row * TERRAIN_BLOCK_SIZE - cz, TERRAIN_BLOCK_SIZE,
                          TERRAIN_BLOCK_SIZE};
            g_Gpu->draw(app, chunk.texture, &source, &dest);
        }
}

// Blends the four corner heights around the point in whole numbers. With corners 10 and 20 above
// 30 and 40, 8 units across and 4 down, top is 15, bottom is 35 and the result is 15 + 20 * 4 / 16
// = 20.
int Terrain_GetHeight(GameWorld *world, int x, int z)
{
    if (!world) return 0;
    const TRQMap &map = world->terrainMap;
    const int pw = map.cornerWidth, ph = map.cornerHeight;
    if (!map.cornerHeights || pw <= 1 || ph <= 1) return 0;
    // Positions off the map take the height at its edge. The limit keeps a corner to the right and
    // below: 5 corners span 0 to 64, and x stops at 63.
    x = std::clamp(x, 0, pw * 16 - 17);
    z = std::clamp(z, 0, ph * 16 - 17);
    const int cx = std::min(x / 16, pw - 2), cz = std::min(z / 16, ph - 2);
    const int fx = x % 16, fz = z % 16;
    const uint8_t *row0 = map.cornerHeights + (size_t)cz * pw + cx;
    const uint8_t *row1 = row0 + pw;
    const int top = row0[0] + (row0[1] - row0[0]) * fx / 16;
    const int bottom = row1[0] + (row1[1] - row1[0]) * fx / 16;
    return top + (bottom - top) * fz / 16;
}

// Judges the cell by the spread between its lowest and highest corner: 10, 12, 18 and 11 give 8,
// which passes a limit of 8. Points outside the map fail, while a map without corner heights
// passes everywhere inside.
int Terrain_SlopeOk(GameWorld *world, int x, int z, int limit)
{
    if (!world || x < 0 || z < 0 || x >= world->mapWidth || z >= world->mapHeight) return 0;
    const TRQMap &map = world->terrainMap;
    const int pw = map.cornerWidth, ph = map.cornerHeight;
    if (!map.cornerHeights || pw <= 1 || ph <= 1) return 1;
    // Points beyond the last corner use the last cell that has all four corners.
    const int cx = std::min(x / 16, pw - 2), cz = std::min(z / 16, ph - 2);
    const uint8_t *row0 = map.cornerHeights + (size_t)cz * pw + cx;
    const uint8_t *row1 = row0 + pw;
    const int lo = std::min({row0[0], row0[1], row1[0], row1[1]});
    const int hi = std::max({row0[0], row0[1], row1[0], row1[1]});
    return hi - lo <= (limit <= 0 ? TERRAIN_DEFAULT_SLOPE : limit) ? 1 : 0;
}

int Terrain_IsWalkable(GameWorld *world, int x, int z, int limit)
{
    // Has to come first: it also rejects points outside the map, so the cell numbers below cannot
    // be negative.
    if (!Terrain_SlopeOk(world, x, z, limit)) return 0;
    const int cx = x / 16, cz = z / 16;
    if (IsVoidCell(world, cx, cz)) return 0;
    // Inside its rectangle the mask alone decides about features, so it must be rebuilt or dropped
    // when they change. Cells outside it go on to the grid.
    if (g_Mask.world == world) {
        const int mx = cx - g_Mask.originX, mz = cz - g_Mask.originZ;
        if (mx >= 0 && mz >= 0 && mx < g_Mask.width && mz < g_Mask.height)
            return g_Mask.cells[mz * g_Mask.width + mx] == 0 ? 1 : 0;
    }
    if (!world->features || world->featureCount <= 0) return 1;
    if (EnsureGrid(world)) {
        if (cx < g_Grid.width && cz < g_Grid.height) return g_Grid.cells[(size_t)cz * g_Grid.width + cx] == 0 ? 1 : 0;
        return 1;
    }
    // Without a grid each query tests every footprint, which gives the same answer more slowly.
    for (int i = 0; i < world->featureCount; ++i) {
        Footprint fp;
        if (BlockingFootprint(world, world->features[i], &fp) && x >= fp.x0 * 16 && x < fp.x1 * 16 &&
            z >= fp.z0 * 16 && z < fp.z1 * 16)
            return 0;
    }
    return 1;
}

// Takes map units with both ends included: x from 20 to 70 covers cells 1 to 4. An area larger
// than TERRAIN_MASK_SIDE is cut short, and Terrain_IsWalkable answers for the rest from the grid.
void Terrain_BuildFeatureMask(GameWorld *world, int x0, int z0, int x1, int z1)
{
    // Disowned first and claimed again on the last line, so an early return leaves no mask in
    // force.
    g_Mask.world = nullptr;
    if (!world || x1 < x0 || z1 < z0) return;
    const int ox = std::max(x0, 0) / 16, oz = std::max(z0, 0) / 16;
    const int w = std::min(x1 / 16 - ox + 1, TERRAIN_MASK_SIDE);
    const int h = std::min(z1 / 16 - oz + 1, TERRAIN_MASK_SIDE);
    if (w <= 0 || h <= 0) return;
    std::memset(g_Mask.cells, 0, (size_t)w * h);
    ForBlockedCells(world, ox, oz, ox + w, oz + h,
                    [ox, oz, w](int x, int z) { g_Mask.cells[(z - oz) * w + (x - ox)] = 1; });
    g_Mask.originX = ox;
    g_Mask.originZ = oz;
    g_Mask.width = w;
    g_Mask.height = h;
    g_Mask.world = world;
}

void Terrain_DropFeatureMask() { g_Mask.world = nullptr; }

// Call after the features have changed, with the array and count from before. The rectangle is in
// cells, ends included, and must cover the changed footprints both as they were and as they are,
// since nothing outside it is refreshed.
void Terrain_UpdateFeatureMask(GameWorld *world, const FeatureInstance *oldArray, int oldCount, int x0, int z0, int x1,
                               int z1)
{
    // A grid that did not match the old state cannot be patched; disowning it makes the next query
    // build it anew.
    if (!world || !GridKeyMatches(world, oldArray, oldCount)) {
        g_Grid.world = nullptr;
        return;
    }
    // Stored before the early return below, so a change wholly outside the grid still leaves the
    // key current.
    StoreGridKey(world);
    x1 = std::min(x1, g_Grid.width - 1);
    z1 = std::min(z1, g_Grid.height - 1);
    x0 = std::max(x0, 0);
    z0 = std::max(z0, 0);
    if (x1 < x0 || z1 < z0) return;
    FillGrid(world, x0, z0, x1 + 1, z1 + 1);
}

// Releases the grid and forgets both its key and any failed allocation, so the next query may
// build it again. The mask is disowned as well.
void Terrain_DropFeatureCache()
{
    Mem_FreeIfSet(g_Grid.cells);
    g_Grid = BlockingGrid{};
    g_Mask.world = nullptr;
}

// Writes 1 for a passable cell and 0 for a blocked one, in cells with both ends included; the rest
// of the buffer keeps its contents. It reads the feature list directly and needs neither mask nor
// grid.
void Terrain_FillPassabilityRect(GameWorld *world, int limit, uint8_t *buffer, int width, int height, int x0, int z0,
                                 int x1, int z1)
{
    if (!world || !buffer || width <= 0 || height <= 0) return;
    x1 = std::min(x1, width - 1);
    z1 = std::min(z1, height - 1);
    x0 = std::max(x0, 0);
    z0 = std::max(z0, 0);
    if (x1 < x0 || z1 < z0) return;
    // Slope is tested at the middle of each cell, so cell 2 is tested at 40. A cell whose middle
    // lies beyond the map gets 0.
    for (int j = z0; j <= z1; ++j)
        for (int i = x0; i <= x1; ++i)
            buffer[(size_t)j * width + i] =
                Terrain_SlopeOk(world, 16 * i + 8, 16 * j + 8, limit) && !IsVoidCell(world, i, j) ? 1 : 0;
    // Must follow the loop above, which writes every cell of the rectangle and would erase these
    // zeros.
    ForBlockedCells(world, x0, z0, x1 + 1, z1 + 1, [buffer, width](int x, int z) { buffer[(size_t)z * width + x] = 0; });
}

void Terrain_FillPassability(GameWorld *world, int limit, uint8_t *buffer, int width, int height)
{
    Terrain_FillPassabilityRect(world, limit, buffer, width, height, 0, 0, width - 1, height - 1);
}

uint64_t Terrain_BlockingGridBuilds() { return g_GridBuilds; }
