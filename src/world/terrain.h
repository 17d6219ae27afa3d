// The ground of a battle: the terrain grid (per 32-unit block its chunk
// image and tile), chunk textures and their drawing, ground heights and
// slopes, and the walkability test with its two caches of blocking features
// (a small rectangle mask and a lazily built whole-map grid).
#pragma once
#include <cstddef>
#include <cstdint>

struct AppContext;
struct GameWorld;
struct GpuTexture;
struct SDL_Rect;
struct TRQMap;
struct FeatureInstance;

constexpr int TERRAIN_BLOCK_SIZE = 32;       // world units a block
constexpr int TERRAIN_TILE_SIZE = 32;        // pixels of a chunk tile
constexpr int TERRAIN_MAX_CHUNKS = 65535;    // chunk indices are 16-bit
constexpr int TERRAIN_DEFAULT_SLOPE = 12;    // a slope limit of 0 or less
constexpr int TERRAIN_MASK_SIDE = 160;       // cells a side of the rectangle mask
// Chunk images come in map packs from other players: anything larger a side
// is refused before it is decoded.
constexpr int TERRAIN_MAX_CHUNK_SIDE = 2048;

struct TerrainBlock {
    uint16_t chunk;    // index into the chunk table
    uint8_t column;    // tile column inside the chunk image
    uint8_t row;       // tile row
};
static_assert(sizeof(TerrainBlock) == 4, "a block entry is 4 bytes");

struct TerrainChunk {
    uint32_t id;
    int32_t width, height;   // 0 until loaded
    GpuTexture *texture;     // NULL until loaded
};

struct TerrainGrid {
    int32_t blocksAcross, blocksDown;
    TerrainBlock *blocks;    // row by row
    int32_t chunkCount;
    TerrainChunk *chunks;    // increasing unsigned id
};

// The renderer calls the terrain makes, replaceable so that tests can record
// what would be drawn without a window.
struct TerrainGpuOps {
    GpuTexture *(*upload)(AppContext *app, const void *pixels, int width, int height);
    void (*destroy)(AppContext *app, GpuTexture *texture);
    void (*draw)(AppContext *app, const GpuTexture *texture, const SDL_Rect *source, const SDL_Rect *dest);
};
// NULL restores the renderer's own calls.
void Terrain_SetGpuOps(const TerrainGpuOps *ops);  // for tests and benchmarks

// A new grid for the map's blocks, or NULL (no blocks, 65536 distinct chunk
// ids or more, out of memory).
TerrainGrid *TerrainGrid_Init(const TRQMap *map);
// Loads one chunk's image into a texture: 0, or -1 (the block then shows nothing).
int Terrain_LoadChunk(TerrainGrid *grid, int index, AppContext *app);
// Destroys every chunk texture and frees the grid; NULL is ignored.
void Terrain_FreeChunks(TerrainGrid *grid, AppContext *app);
// Draws the blocks under the world's camera, one world unit a canvas pixel.
void Terrain_DrawChunks(GameWorld *world, AppContext *app);

// Width and height from a JPEG's frame header without decoding it: 0, or -1
// when no frame header is found inside the bytes.
int Terrain_JpegSize(const uint8_t *bytes, size_t length, int *outWidth, int *outHeight);

// Ground height at a world point; points outside answer the nearest edge.
int Terrain_GetHeight(GameWorld *world, int x, int z);
// 1 when the cell's corners differ by at most the limit (0 or less: 12).
int Terrain_SlopeOk(GameWorld *world, int x, int z, int limit);
// Slope, void cells and the footprints of blocking features.
int Terrain_IsWalkable(GameWorld *world, int x, int z, int limit);

// The rectangle mask over world units [x0, x1] x [z0, z1], at most 160 cells a side.
void Terrain_BuildFeatureMask(GameWorld *world, int x0, int z0, int x1, int z1);
void Terrain_DropFeatureMask();
// Keeps the whole-map grid current after one feature change: oldArray and
// oldCount are the features as they were before it; cells x0..x1, z0..z1
// inclusive are refilled (an empty rectangle only adopts the new array).
void Terrain_UpdateFeatureMask(GameWorld *world, const FeatureInstance *oldArray, int oldCount, int x0, int z0, int x1,
                               int z1);
// Frees the whole-map grid and disowns the rectangle mask.
void Terrain_DropFeatureCache();

// One byte per 16-unit cell, 1 = passable.
void Terrain_FillPassability(GameWorld *world, int limit, uint8_t *buffer, int width, int height);  // for tests
void Terrain_FillPassabilityRect(GameWorld *world, int limit, uint8_t *buffer, int width, int height, int x0, int z0,
                                 int x1, int z1);

// How often the whole-map blocking grid was filled from scratch (for the
// performance probe).
uint64_t Terrain_BlockingGridBuilds();  // for tests
