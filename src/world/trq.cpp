/*
 * Turns the bytes of a TRQ file into a TRQMap whose views mostly point straight into those bytes.
 * TRQ_Load reads the file and hands the buffer to TRQ_LoadBytes, which takes the sections in turn
 * and tests each offset with Fits before reading there. A bad header or missing heights fail the
 * load, while other bad sections are logged and stay null, which the accessors and TRQ_Repeat
 * allow for. TRQ_Repeat needs a loaded map and moves the cell and block views into a buffer of its
 * own. TRQ_Free ends the life of every view.
 */
#include "world/trq.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "data/vfs.h"

// True when size bytes starting at offset lie inside a file of the given length.
static bool Fits(uint64_t offset, uint64_t size, uint64_t length) { return offset <= length && size <= length - offset; }

void TRQ_Free(TRQMap *map)
{
    if (!map) return;
    Mem_FreeIfSet(map->repeatBuffer);
    Mem_FreeIfSet(map->minimap);
    Mem_FreeIfSet(map->featureNames);
    Mem_FreeIfSet(map->cornerHeights);
    Mem_FreeIfSet(map->fileBytes);
    // The views into fileBytes and repeatBuffer dangle once those are freed. Zeroing clears them
    // with the owned pointers, so a second call finds only nulls.
    std::memset(map, 0, sizeof *map);
}

// There is one more corner than cells each way, so the last row and column repeat the edge:
// heights a b / c d become a b b / c d d / c d d. Both w and h must be at least 1.
static void BuildCorners(uint8_t *corners, const uint8_t *heights, int w, int h)
{
    for (int r = 0; r <= h; ++r) {
        const uint8_t *row = heights + (size_t)(r < h ? r : h - 1) * w;
        uint8_t *dst = corners + (size_t)r * (w + 1);
        std::memcpy(dst, row, (size_t)w);
        dst[w] = row[w - 1];
    }
}

int TRQ_LoadBytes(TRQMap *map, const char *name, uint8_t *bytes, uint32_t length, const uint32_t *palette)
{
    if (!map) {
        // Ownership of bytes passes on entry, so each return before map->fileBytes is set has to
        // free them itself.
        Mem_FreeIfSet(bytes);
        return -1;
    }
    // Old contents are overwritten, not freed: a map that still owns a load must go through
    // TRQ_Free first.
    std::memset(map, 0, sizeof *map);
    if (!name) name = "";
    // The last header field starts at byte 48 and takes 4, hence the 52-byte minimum.
    if (!bytes || length < TRQ_HEADER_BYTES) {
        std::fprintf(stderr, "TRQ: %s is %u bytes, too short for a header\n", name, length);
        Mem_FreeIfSet(bytes);
        return -1;
    }
    if (Bytes_GetU32(bytes) != TRQ_MAGIC) {
        std::fprintf(stderr, "Unexpected magic number read from TRQ file%s\n", name);
        Mem_Free(bytes);
        return -1;
    }
    const uint32_t w = Bytes_GetU32(bytes + 4), h = Bytes_GetU32(bytes + 8);
    // Maps come from other players: a map must have cells, and its size is
    // capped so that world units (cells x 16) and every grid sized from it fit.
    if (w == 0 || h == 0 || w > (uint32_t)TRQ_MAX_SIDE || h > (uint32_t)TRQ_MAX_SIDE) {
        std::fprintf(stderr, "TRQ: %s is %u x %u cells; a playable map has 1 to %d cells a side\n", name, w, h,
                     TRQ_MAX_SIDE);
        Mem_Free(bytes);
        return -1;
    }
    map->width = (int32_t)w;
    map->height = (int32_t)h;
    map->seaLevel = (int32_t)Bytes_GetU32(bytes + 12);
    // From here the map owns the buffer, and failure paths call TRQ_Free instead of freeing bytes.
    map->fileBytes = bytes;
    map->fileLength = length;
    // A block is 2 x 2 cells and an odd last column or row gets none: 5 cells make 2 blocks, 1
    // cell makes 0.
    map->blocksAcross = (int32_t)(w / 2);
    map->blocksDown = (int32_t)(h / 2);

    const uint64_t cells = (uint64_t)w * h;
    const uint32_t offHeights = Bytes_GetU32(bytes + 16), offLayer = Bytes_GetU32(bytes + 20);
    const uint32_t offNames = Bytes_GetU32(bytes + 24), nameCount = Bytes_GetU32(bytes + 28);
    const uint32_t offIds = Bytes_GetU32(bytes + 32), offCols = Bytes_GetU32(bytes + 36), offRows = Bytes_GetU32(bytes + 40);
    const uint32_t offMini = Bytes_GetU32(bytes + 44), offBg = Bytes_GetU32(bytes + 48);

    // One byte a cell. A bad offset and a failed allocation both leave cornerHeights null, which
    // the check below turns into a refusal.
    if (!Fits(offHeights, cells, length)) {
        std::fprintf(stderr, "TRQ: %s tile_map out of range (off=0x%x, need %zu)\n", name, offHeights, (size_t)cells);
    } else {
        map->heightMap = bytes + offHeights;
        map->cornerHeights = (uint8_t *)Mem_Alloc((size_t)(w + 1) * (h + 1));
        if (map->cornerHeights) {
            map->cornerWidth = (int32_t)w + 1;
            map->cornerHeight = (int32_t)h + 1;
            BuildCorners(map->cornerHeights, map->heightMap, (int)w, (int)h);
        }
    }
    // Every height query of the battle reads the corner grid: without it the
    // map cannot be played.
    if (!map->cornerHeights) {
        std::fprintf(stderr, "TRQ: %s has no height map; the map cannot be played\n", name);
        TRQ_Free(map);
        return -1;
    }

    // Two bytes a cell. Loading goes on without the layer, and TRQ_FeatureAt then answers 0xFFFF
    // everywhere.
    if (!Fits(offLayer, cells * 2, length))
        std::fprintf(stderr, "TRQ: %s feature_layer out of range (off=0x%x, need %zu)\n", name, offLayer,
                     (size_t)(cells * 2));
    else
        map->featureLayer = bytes + offLayer;

    if (nameCount != 0) {
        // The product needs 64 bits: 32537632 entries of 132 bytes would wrap to 128 in 32 bits
        // and pass the range test.
        const uint64_t need = (uint64_t)nameCount * TRQ_NAME_ENTRY_BYTES;
        // Offset 0 is the header itself, so it is refused although Fits could accept it.
        if (offNames == 0 || !Fits(offNames, need, length)) {
            std::fprintf(stderr, "TRQ: %s feature_names table out of range (off=0x%x, count=%u, file=%u)\n", name,
                         offNames, nameCount, length);
        } else if ((map->featureNames = (char(*)[64])Mem_Alloc((size_t)nameCount * 64)) != nullptr) {
            map->featureNameCount = nameCount;
            for (uint32_t i = 0; i < nameCount; ++i) {
                // The name follows 4 skipped bytes. The scan stops after 63 characters, so it
                // stays inside the 132-byte entry even without a terminator, and zeroing the rest
                // of the slot ends the string.
                const char *src = (const char *)bytes + offNames + (uint64_t)i * TRQ_NAME_ENTRY_BYTES + 4;
                size_t n = 0;
                while (n < 63 && src[n]) ++n;
                std::memcpy(map->featureNames[i], src, n);
                std::memset(map->featureNames[i] + n, 0, 64 - n);
            }
            std::fprintf(stderr, "TRQ: %s feature_names = %u entries (first: %s)\n", name, nameCount,
                         map->featureNames[0]);
        }
    }

    if (map->blocksAcross > 0 && map->blocksDown > 0) {
        const uint64_t m = (uint64_t)map->blocksAcross * map->blocksDown;
        // Ids take 4 bytes a block, columns and rows 1 each. The three views are set together or
        // not at all; the block counts stay set either way.
        if (!Fits(offIds, 4 * m, length) || !Fits(offCols, m, length) || !Fits(offRows, m, length)) {
            std::fprintf(stderr,
                         "TRQ: %s per-block arrays out of range (0x20=0x%x 0x24=0x%x 0x28=0x%x, need %zu/%zu/%zu)\n",
                         name, offIds, offCols, offRows, (size_t)(4 * m), (size_t)m, (size_t)m);
        } else {
            map->blockChunkIds = bytes + offIds;
            map->blockColumns = bytes + offCols;
            map->blockRows = bytes + offRows;
        }
    }

    // Two 32-bit sizes precede the pixels, so those 8 bytes must fit before the sizes can be read.
    if (!Fits(offBg, 8, length)) {
        std::fprintf(stderr, "TRQ: %s minimap_bg header past EOF (off=0x%x, size=%u)\n", name, offBg, length);
    } else {
        const uint32_t bw = Bytes_GetU32(bytes + offBg), bh = Bytes_GetU32(bytes + offBg + 4);
        const uint64_t need = (uint64_t)bw * bh;
        if (bw < 1 || bw > 4096 || bh < 1 || bh > 4096 || !Fits((uint64_t)offBg + 8, need, length)) {
            std::fprintf(stderr, "TRQ: %s minimap_bg dims invalid (%u x %u, need %zu)\n", name, bw, bh, (size_t)need);
        } else {
            map->minimapBg = bytes + offBg + 8;
            map->minimapBgWidth = (int32_t)bw;
            map->minimapBgHeight = (int32_t)bh;
        }
    }

    // A missing or malformed minimap still returns 0, with map->minimap null and its size 0.
    if (!Fits(offMini, 8, length)) {
        std::fprintf(stderr, "No minimap available for this TRQ file %s\n", name);
        return 0;
    }
    const uint32_t mw = Bytes_GetU32(bytes + offMini), mh = Bytes_GetU32(bytes + offMini + 4);
    if (mw == 0 || mw > 512 || mh == 0 || mh > 512) {
        std::fprintf(stderr, "TRQ: %s minimap dims out of range (%u x %u)\n", name, mw, mh);
        return 0;
    }
    const uint64_t pixels = (uint64_t)mw * mh;
    if (!Fits((uint64_t)offMini + 8, pixels, length)) {
        std::fprintf(stderr, "TRQ: %s minimap pixel data truncated\n", name);
        return 0;
    }
    map->minimap = (uint32_t *)Mem_Alloc((size_t)pixels * 4);
    if (!map->minimap) {
        std::fprintf(stderr, "Unable to load minimap data from TRQ file%s\n", name);
        // Unlike a bad minimap, a failed allocation fails the whole load; this also frees bytes.
        TRQ_Free(map);
        return -1;
    }
    const uint8_t *src = bytes + offMini + 8;
    // A byte index cannot pass the end of a 256-entry palette. Without a palette the pixels are 0.
    for (uint64_t i = 0; i < pixels; ++i) map->minimap[i] = palette ? palette[src[i]] : 0;
    map->minimapWidth = (int32_t)mw;
    map->minimapHeight = (int32_t)mh;
    return 0;
}

int TRQ_Load(TRQMap *map, const char *path, const uint32_t *palette)
{
    if (!map || !path || !palette) return -1;
    // Cleared before the read, so a failed read leaves an empty map that TRQ_Free accepts.
    std::memset(map, 0, sizeof *map);
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    if (VFS_ReadFile(path, &bytes, &length) != 0) {
        std::fprintf(stderr, "Unable to read TRQ file from VFS %s\n", path);
        return -1;
    }
    return TRQ_LoadBytes(map, path, bytes, length, palette);
}

// Lays k copies of the map each way: 100 x 60 cells with k = 3 become 300 x 180. A null map or a
// factor below 2 counts as success and changes nothing. The checks and both allocations precede
// the first change, so -1 leaves the map as it was.
int TRQ_Repeat(TRQMap *map, int k)
{
    if (!map || k < 2) return 0;
    if (map->width <= 0 || map->height <= 0 || !map->cornerHeights) return -1;
    const int64_t W64 = (int64_t)k * map->width, H64 = (int64_t)k * map->height;
    if (W64 > TRQ_MAX_SIDE || H64 > TRQ_MAX_SIDE) {
        std::fprintf(stderr, "TRQ: repeating %d x %d cells %d times exceeds %d cells a side\n", map->width,
                     map->height, k, TRQ_MAX_SIDE);
        return -1;
    }
    const int w = map->width, h = map->height, W = (int)W64, H = (int)H64;
    const int bw = map->blocksAcross, bh = map->blocksDown, BW = bw * k, BH = bh * k;
    const size_t cells = (size_t)W * H, blocks = (size_t)BW * BH;

    uint8_t *corners = (uint8_t *)Mem_Alloc((size_t)(W + 1) * (H + 1));
    // A cell takes 3 bytes (height 1, feature 2) and a block 6 (id 4, column 1, row 1): 100 x 100
    // cells with 50 x 50 blocks need 30000 + 15000.
    uint8_t *buffer = (uint8_t *)Mem_Alloc(cells * 3 + blocks * 6);
    if (!corners || !buffer) {
        Mem_FreeIfSet(corners);
        Mem_FreeIfSet(buffer);
        return -1;
    }
    // On a seam the next copy's first corner wins; only the far edge reads the source's last one.
    // With w = 4 and k = 2, column 4 reads 0 and column 8 reads 4.
    for (int r = 0; r <= H; ++r)
        for (int c = 0; c <= W; ++c)
            corners[(size_t)r * (W + 1) + c] =
                map->cornerHeights[(size_t)(r == H ? h : r % h) * (w + 1) + (c == W ? w : c % w)];

    uint8_t *heights = buffer;
    uint8_t *layer = heights + cells;
    uint8_t *ids = layer + cells * 2;
    uint8_t *cols = ids + blocks * 4;
    uint8_t *rows = cols + blocks;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            size_t at = (size_t)r * W + c, from = (size_t)(r % h) * w + (c % w);
            heights[at] = map->heightMap ? map->heightMap[from] : 0;
            // A missing layer is written out as 0xFFFF, the answer TRQ_FeatureAt gives without
            // one.
            Bytes_PutU16(layer + at * 2, map->featureLayer ? Bytes_GetU16(map->featureLayer + from * 2) : 0xFFFF);
        }
    // With bh or bw at 0, BH or BW is 0 too, so the remainders below never divide by zero.
    for (int r = 0; r < BH; ++r)
        for (int c = 0; c < BW; ++c) {
            size_t at = (size_t)r * BW + c, from = (size_t)(r % bh) * bw + (c % bw);
            uint32_t id = map->blockChunkIds ? Bytes_GetU32(map->blockChunkIds + from * 4) : 0;
            Bytes_PutU32(ids + at * 4, id);
            cols[at] = map->blockColumns ? map->blockColumns[from] : 0;
            rows[at] = map->blockRows ? map->blockRows[from] : 0;
        }

    // Freed only now, because after an earlier repeat the loops above read from this buffer.
    // fileBytes stays, as minimapBg still points into it.
    Mem_FreeIfSet(map->repeatBuffer);
    Mem_Free(map->cornerHeights);
    map->repeatBuffer = buffer;
    map->cornerHeights = corners;
    map->cornerWidth = W + 1;
    map->cornerHeight = H + 1;
    map->width = W;
    map->height = H;
    map->heightMap = heights;
    map->featureLayer = layer;
    map->blocksAcross = BW;
    map->blocksDown = BH;
    // Without blocks, ids would point at the end of the buffer, so the views become null.
    bool haveBlocks = blocks > 0;
    map->blockChunkIds = haveBlocks ? ids : nullptr;
    map->blockColumns = haveBlocks ? cols : nullptr;
    map->blockRows = haveBlocks ? rows : nullptr;
    return 0;
}

uint16_t TRQ_FeatureAt(const TRQMap *map, int x, int z)
{
    if (!map || !map->featureLayer || x < 0 || z < 0 || x >= map->width || z >= map->height) return 0xFFFF;
    // Row by row, two bytes a cell: at width 100, x = 5, z = 2 is cell 205, byte 410.
    return Bytes_GetU16(map->featureLayer + ((size_t)z * map->width + x) * 2);
}

uint32_t TRQ_BlockChunkId(const TRQMap *map, int bx, int bz)
{
    // The 0 given for a bad position can also be a stored id.
    if (!map || !map->blockChunkIds || bx < 0 || bz < 0 || bx >= map->blocksAcross || bz >= map->blocksDown) return 0;
    return Bytes_GetU32(map->blockChunkIds + ((size_t)bz * map->blocksAcross + bx) * 4);
}
