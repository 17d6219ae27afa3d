// The TRQ terrain map of a battle: size, sea level, height map and corner
// heights, feature layer and names, per-block chunk table and two minimaps.
// TRQ files travel in map packs from other players, so every offset and size
// is checked in 64-bit arithmetic and the map size is capped.
#pragma once
#include <cstdint>

constexpr uint32_t TRQ_MAGIC = 0x4000;
constexpr uint32_t TRQ_HEADER_BYTES = 52;
constexpr int32_t TRQ_MAX_SIDE = 8192;           // cells a side, also after TRQ_Repeat
constexpr uint32_t TRQ_NAME_ENTRY_BYTES = 132;
constexpr uint16_t TRQ_FEATURE_NONE_MIN = 0xFFF0;
constexpr uint16_t TRQ_FEATURE_VOID = 0xFFFC;

struct TRQMap {
    int32_t width, height;     // cells of 16 world units
    int32_t seaLevel;

    uint32_t *minimap;         // owned, palette-converted pixels
    int32_t minimapWidth, minimapHeight;

    uint8_t *fileBytes;        // owned
    uint32_t fileLength;

    const uint8_t *heightMap;  // view, width x height
    uint8_t *cornerHeights;    // owned, (width + 1) x (height + 1)
    int32_t cornerWidth, cornerHeight;

    const uint8_t *featureLayer;   // view, width x height u16 little-endian (read with TRQ_FeatureAt)
    char (*featureNames)[64];      // owned
    uint32_t featureNameCount;

    const uint8_t *minimapBg;      // view
    int32_t minimapBgWidth, minimapBgHeight;

    const uint8_t *blockChunkIds;  // view, u32 little-endian per block
    const uint8_t *blockColumns;   // view
    const uint8_t *blockRows;      // view
    int32_t blocksAcross, blocksDown;

    uint8_t *repeatBuffer;     // owned, after TRQ_Repeat
};

// 0 or -1. The palette (256 entries) converts the minimap. A map that cannot
// be played (no height map, no cells, or more than TRQ_MAX_SIDE a side) is
// refused.
int TRQ_Load(TRQMap *map, const char *path, const uint32_t *palette);
// Builds the map from bytes already in memory; takes ownership of bytes
// (allocated with Mem_Alloc) whatever the result.
int TRQ_LoadBytes(TRQMap *map, const char *name, uint8_t *bytes, uint32_t length, const uint32_t *palette);
void TRQ_Free(TRQMap *map);
int TRQ_Repeat(TRQMap *map, int factor);

// Accessors that read the little-endian views; 0xFFFF / 0 when absent or out of range.
uint16_t TRQ_FeatureAt(const TRQMap *map, int x, int z);
uint32_t TRQ_BlockChunkId(const TRQMap *map, int bx, int bz);  // for tests and fuzzers
