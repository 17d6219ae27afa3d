/*
 * Checks ground height, slope and walkability, the caches that say where features block the way,
 * and the loading and drawing of ground pictures in chunks. The earlier tests build a small flat
 * world in memory, change corners or features and query it by world position, with 16 units to a
 * cell. The chunk tests go through a fake GPU layer that counts uploads and records draws in
 * globals, so they need no window. Their fixture clears those globals and installs the fake before
 * each test.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL_rect.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/mem.h"
#include "data/texture.h"
#include "datakit/features.h"
#include "datakit/jpeg.h"
#include "datakit/qar_writer.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "world/features.h"
#include "world/terrain.h"

namespace {

// ---- Heights, slopes and void cells ----

TEST(TerrainHeight, BilinearInIntegersAndClampedAtTheEdges)
{
    // Four cells of 16 units make the map 64 units wide, so 63 is the last position inside it.
    KitWorld w(KitFlatMap(4, 4));
    ASSERT_TRUE(w.ok());
    w.SetCorner(0, 0, 10);
    w.SetCorner(1, 0, 20);
    w.SetCorner(0, 1, 10);
    w.SetCorner(1, 1, 20);
    // Position 8 is halfway between the corners: 10 + (10 x 8) / 16 = 15.
    EXPECT_EQ(Terrain_GetHeight(w.get(), 8, 0), 15);
    EXPECT_EQ(Terrain_GetHeight(w.get(), -50, -50), Terrain_GetHeight(w.get(), 0, 0));
    EXPECT_EQ(Terrain_GetHeight(w.get(), 0, 0), 10);
    // A falling edge truncates toward zero: 20 + (-10 x 1) / 16 = 20.
    w.SetCorner(0, 0, 20);
    w.SetCorner(1, 0, 10);
    // Rounding down in place of truncating would give 19 here.
    EXPECT_EQ(Terrain_GetHeight(w.get(), 1, 0), 20);
    // Beyond the far edges the nearest edge answers.
    EXPECT_EQ(Terrain_GetHeight(w.get(), 5000, 5000), Terrain_GetHeight(w.get(), 63, 63));
    EXPECT_EQ(Terrain_GetHeight(nullptr, 8, 8), 0);
}

TEST(TerrainSlope, DefaultLimitAndMapBounds)
{
    KitWorld w(KitFlatMap(4, 4));
    ASSERT_TRUE(w.ok());
    // Four cells have five corners a side, so both loops run to 4 inclusive.
    for (int z = 0; z <= 4; ++z)
        for (int x = 0; x <= 4; ++x) w.SetCorner(x, z, 40);
    w.SetCorner(1, 0, 52);  // cell (0, 0) spans 12
    w.SetCorner(3, 0, 53);  // cells (2, 0) and (3, 0) span 13
    // Cell (0, 0) spans exactly the default limit, and the limit itself is still allowed. At x =
    // 40 lies cell (2, 0), whose span of 13 needs a limit of 13.
    EXPECT_EQ(Terrain_SlopeOk(w.get(), 8, 8, 0), 1);   // 0 means 12
    EXPECT_EQ(Terrain_SlopeOk(w.get(), 40, 8, 0), 0);
    EXPECT_EQ(Terrain_SlopeOk(w.get(), 40, 8, 13), 1);
    EXPECT_EQ(Terrain_SlopeOk(w.get(), 40, 8, -4), 0);
    // Positions off the map are refused however generous the limit is, whereas heights are clamped
    // to the nearest edge. The last position inside, 63, lies in flat cell (3, 2) and passes.
    EXPECT_EQ(Terrain_SlopeOk(w.get(), w->mapWidth, 8, 100), 0);
    EXPECT_EQ(Terrain_SlopeOk(w.get(), w->mapWidth - 1, 40, 100), 1);
    EXPECT_EQ(Terrain_SlopeOk(w.get(), -1, 8, 100), 0);
}

TEST(TerrainWalkable, VoidCellsNeverWalkable)
{
    // The layer is stored row by row, so index 1 * 4 + 2 = 6 is column 2, row 1. The 0xFFFF cells
    // are empty, and 0xFFFC marks the void one.
    KitTrqDesc d = KitFlatMap(4, 4);
    d.featureLayer.assign(16, 0xFFFF);
    d.featureLayer[1 * 4 + 2] = 0xFFFC;
    KitWorld w(d);
    ASSERT_TRUE(w.ok());
    // The offset of 5 puts the point inside the cell and not on its corner: (37, 21) falls in cell
    // (2, 1).
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 2 * 16 + 5, 16 + 5, 255), 0);
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 1 * 16 + 5, 16 + 5, 255), 1);
    uint8_t pass[16];
    Terrain_FillPassability(w.get(), 255, pass, 4, 4);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pass[i], i == 6 ? 0 : 1) << i;
}

// ---- Feature caches ----

class TerrainFeatures : public ::testing::Test {
protected:
    // Sets up a blocking wall of 2 x 1 cells and a bush that does not block. The tests place them
    // through the stored definition indexes.
    void SetUp() override
    {
        FeatureDef wall = KitDef("wall", 2, 1);
        wall.blocking = 1;
        wallDef_ = KitAddFeatureDef(wall);
        bushDef_ = KitAddFeatureDef(KitDef("bush"));
    }
    // Definitions are shared between worlds, so they are freed here or they would pile up from
    // test to test.
    void TearDown() override { Features_FreeDefs(); }
    int wallDef_ = -1, bushDef_ = -1;
};

TEST_F(TerrainFeatures, RemovalPatchesTheGridInPlace)
{
    KitWorld w(KitFlatMap(16, 16));
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(Features_Place(w.get(), bushDef_, 1, 1, 24, 24, 0, -1, 0), 0);
    // Features_Place returns the index of the new feature, here 1, which is what gets removed
    // below. The wall covers cells (4, 5) and (5, 5).
    ASSERT_EQ(Features_Place(w.get(), wallDef_, 4, 5, 80, 88, 0, -1, 0), 1);
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 4 * 16 + 3, 5 * 16 + 3, 255), 0);
    // (95, 95) is the last point inside the wall's second cell, and x = 96 is the first one past
    // it.
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 5 * 16 + 15, 5 * 16 + 15, 255), 0);
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 6 * 16, 5 * 16, 255), 1);
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 1 * 16 + 3, 1 * 16 + 3, 255), 1);  // not blocking
    // The queries above have already made the grid. An unchanged count from here on shows that it
    // was patched and not built anew.
    const uint64_t builds = Terrain_BlockingGridBuilds();
    ASSERT_EQ(Features_Remove(w.get(), 1), 0);
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 4 * 16 + 3, 5 * 16 + 3, 255), 1);
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 5 * 16 + 3, 5 * 16 + 3, 255), 1);
    EXPECT_EQ(Terrain_BlockingGridBuilds(), builds);
    // Placing again patches too.
    ASSERT_EQ(Features_Place(w.get(), wallDef_, 8, 8, 144, 136, 0, -1, FEATURE_FLAG_ROTATED), 1);
    // Rotated, the 2 x 1 wall stands on cells (8, 8) and (8, 9), which leaves (9, 8) free.
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 8 * 16 + 1, 9 * 16 + 1, 255), 0);
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 9 * 16 + 1, 8 * 16 + 1, 255), 1);
    EXPECT_EQ(Terrain_BlockingGridBuilds(), builds);
}

TEST_F(TerrainFeatures, RubbleBlocksOnlyUnderTheBattlefieldRules)
{
    for (int rules = 0; rules <= 1; ++rules) {
        KitWorld w(KitFlatMap(8, 8), rules);
        ASSERT_EQ(Features_Place(w.get(), bushDef_, 3, 3, 56, 56, 0, -1, 0), 0);
        // The flag is written straight into the feature, so nothing tells the cached grid about
        // it. Without the cache drop the old answer could remain.
        w->features[0].rubble = 1;
        Terrain_DropFeatureCache();
        EXPECT_EQ(Terrain_IsWalkable(w.get(), 3 * 16 + 8, 3 * 16 + 8, 255), rules ? 0 : 1);
        EXPECT_EQ(Features_Blocks(w.get(), 0), rules);
    }
}

TEST_F(TerrainFeatures, RectangleMaskAnswersInsideItsRectangle)
{
    KitWorld w(KitFlatMap(16, 16));
    ASSERT_EQ(Features_Place(w.get(), wallDef_, 2, 2, 48, 40, 0, -1, 0), 0);
    // The last four arguments are two corners, not a corner and a size, which is why 50, 50, 10,
    // 10 further down is an empty rectangle.
    Terrain_BuildFeatureMask(w.get(), 0, 0, 100, 100);
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 2 * 16 + 4, 2 * 16 + 4, 255), 0);
    // The mask holds what it saw: a later removal is not seen inside it...
    w->featureCount = 0;
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 2 * 16 + 4, 2 * 16 + 4, 255), 0);
    Terrain_DropFeatureMask();
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 2 * 16 + 4, 2 * 16 + 4, 255), 1);
    w->featureCount = 1;
    // ... and the cache drop disowns it too.
    Terrain_BuildFeatureMask(w.get(), 0, 0, 100, 100);
    Terrain_DropFeatureCache();
    w->featureCount = 0;
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 2 * 16 + 4, 2 * 16 + 4, 255), 1);
    w->featureCount = 1;
    Terrain_BuildFeatureMask(w.get(), 50, 50, 10, 10);  // empty: no mask
    // There is nothing to compare after these two calls; they have to return normally on an empty
    // rectangle and on a null world.
    Terrain_BuildFeatureMask(nullptr, 0, 0, 10, 10);
}

TEST_F(TerrainFeatures, PassabilityRectangleClipsAndMarksFootprints)
{
    KitWorld w(KitFlatMap(8, 8));
    ASSERT_EQ(Features_Place(w.get(), wallDef_, 3, 4, 64, 72, 0, -1, 0), 0);
    // The marker 7 is neither 0 nor 1, so any write outside the rectangle can be told apart from
    // an answer.
    std::vector<uint8_t> buf(64, 7);
    // The rectangle is columns 2 to 100 and rows 3 to 4, both ends included. The columns are
    // clipped to the buffer's last one, 7.
    Terrain_FillPassabilityRect(w.get(), 255, buf.data(), 8, 8, 2, 3, 100, 4);
    for (int z = 0; z < 8; ++z)
        for (int x = 0; x < 8; ++x) {
            const bool inRect = x >= 2 && z >= 3 && z <= 4;
            const bool wall = z == 4 && (x == 3 || x == 4);
            EXPECT_EQ(buf[z * 8 + x], !inRect ? 7 : wall ? 0 : 1) << x << "," << z;
        }
}

// ---- Terrain grid ----

TEST(TerrainGrid, ChunkIdLimit)
{
    // 65535 different chunk ids are the most a grid accepts; one more must make the setup fail and
    // return null.
    for (uint32_t distinct : {65535u, 65536u}) {
        KitTrqDesc d = KitFlatMap(512, 512);  // 256 x 256 = 65536 blocks
        d.minimapWidth = d.minimapHeight = 0;
        // Ids count down from the largest 32-bit value, so block 0 has the highest id and sorts
        // last, at index 65534. With 65535 distinct ids, block 65535 wraps round to the id of
        // block 0. Sorting them as signed numbers would go unnoticed with small ids in a test of
        // other values.
        for (uint32_t i = 0; i < 65536; ++i) d.chunkIds.push_back(0xFFFFFFFFu - (i % distinct));
        KitWorld w(d);
        ASSERT_TRUE(w.ok());
        TerrainGrid *grid = TerrainGrid_Init(&w->terrainMap);
        if (distinct == 65535) {
            ASSERT_NE(grid, nullptr);
            EXPECT_EQ(grid->chunkCount, 65535);
            EXPECT_EQ(grid->chunks[0].id, 0xFFFFFFFFu - 65534);  // increasing unsigned order
            EXPECT_EQ(grid->blocks[0].chunk, 65534);
            EXPECT_EQ(grid->blocks[65535].chunk, 65534);  // the one repeat
        } else {
            EXPECT_EQ(grid, nullptr);
        }
        // This also runs with a null grid in the refused case.
        Terrain_FreeChunks(grid, nullptr);
    }
}

// A GPU layer that keeps textures as records and notes every copy.
struct DrawCall {
    int texW, sx, sy, sw, sh, dx, dy, dw, dh;
};
std::vector<DrawCall> g_Draws;
int g_Uploads = 0;

// Pixels are ignored and only the size is kept. The record comes from Mem_Calloc because
// FakeDestroy gives it back with Mem_Free.
GpuTexture *FakeUpload(AppContext *, const void *, int w, int h)
{
    ++g_Uploads;
    GpuTexture *t = (GpuTexture *)Mem_Calloc(1, sizeof(GpuTexture));
    t->width = w;
    t->height = h;
    return t;
}
void FakeDestroy(AppContext *, GpuTexture *t) { Mem_Free(t); }
void FakeDraw(AppContext *, const GpuTexture *t, const SDL_Rect *s, const SDL_Rect *d)
{
    // The texture width is enough to tell the chunks apart later: 512 for chunk 1 and 256 for
    // chunk 10.
    g_Draws.push_back({t->width, s->x, s->y, s->w, s->h, d->x, d->y, d->w, d->h});
}
const TerrainGpuOps kFake = {FakeUpload, FakeDestroy, FakeDraw};

class TerrainChunks : public ::testing::Test {
protected:
    void SetUp() override
    {
        Terrain_SetGpuOps(&kFake);
        g_Draws.clear();
        g_Uploads = 0;
    }
    // The test body's world is already gone when this runs, so the fake layer stays installed for
    // that world's whole life.
    void TearDown() override { Terrain_SetGpuOps(nullptr); }
    AppContext app_{};
};

TEST_F(TerrainChunks, LoadsAndDrawsTilesUnderTheCamera)
{
    // A picture's file name is its chunk id in eight hex digits, so 0000000a is chunk 10.
    KitFileList files = {{"terrain/00000001.jpg", KitTerrain_ChunkJpeg(1, 512)},
                         {"terrain/0000000a.jpg", KitTerrain_ChunkJpeg(10, 256)}};
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    // 4 x 2 blocks: chunk 1 everywhere but three blocks of the small chunk 10
    // (tiles (7,7), (8,0) and (0,8)) and one of the missing chunk 3.
    KitTrqDesc d = KitFlatMap(8, 4);
    d.chunkIds = {1, 10, 10, 10, 1, 1, 3, 1};
    d.blockColumns = {0, 7, 8, 0, 1, 2, 0, 15};
    d.blockRows = {0, 7, 0, 8, 1, 1, 0, 15};
    KitWorld w(d);
    ASSERT_TRUE(w.ok());
    w->terrainGrid = TerrainGrid_Init(&w->terrainMap);
    ASSERT_NE(w->terrainGrid, nullptr);
    ASSERT_EQ(w->terrainGrid->chunkCount, 3);
    // The grid sorts chunks by id: index 0 is chunk 1, index 1 is the missing chunk 3 and index 2
    // is chunk 10.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Terrain_LoadChunk(w->terrainGrid, i, &app_), i == 1 ? -1 : 0) << i;
    EXPECT_EQ(Terrain_LoadChunk(w->terrainGrid, 0, &app_), 0);  // already loaded: no new upload
    EXPECT_EQ(g_Uploads, 2);
    EXPECT_EQ(w->terrainGrid->chunks[2].width, 256);
    EXPECT_EQ(Terrain_LoadChunk(w->terrainGrid, 3, &app_), -1);
    EXPECT_EQ(Terrain_LoadChunk(w->terrainGrid, -1, &app_), -1);
    // Chunk 0 is already loaded, but without an app context the call still fails.
    EXPECT_EQ(Terrain_LoadChunk(w->terrainGrid, 0, nullptr), -1);

    Terrain_DrawChunks(w.get(), &app_);
    // Drawn: every block but the missing chunk's. The small chunk holds 8 x 8
    // tiles: its tile (7,7) is its own, its tiles (8,0) and (0,8) are taken
    // from the tiles it holds, so the ground has no hole.
    ASSERT_EQ(g_Draws.size(), 7u);
    EXPECT_EQ(g_Draws[0].texW, 512);
    // Source positions are tile numbers times 32. The 512 picture holds 16 tiles a side, so tile
    // 15 starts at 480. The 256 picture holds 8, so column 8 comes from column 0.
    struct Want {
        int texW, sx, sy, dx, dy;
    } want[] = {{512, 0, 0, 0, 0},        {256, 7 * 32, 7 * 32, 32, 0}, {256, 0, 0, 64, 0}, {256, 0, 0, 96, 0},
                {512, 32, 32, 0, 32},     {512, 64, 32, 32, 32},        {512, 15 * 32, 15 * 32, 96, 32}};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(g_Draws[i].texW, want[i].texW) << i;
        EXPECT_EQ(g_Draws[i].sx, want[i].sx) << i;
        EXPECT_EQ(g_Draws[i].sy, want[i].sy) << i;
        EXPECT_EQ(g_Draws[i].dx, want[i].dx) << i;
        EXPECT_EQ(g_Draws[i].dy, want[i].dy) << i;
    }
    for (const DrawCall &c : g_Draws) EXPECT_TRUE(c.sw == 32 && c.sh == 32 && c.dw == 32 && c.dh == 32);

    // Camera 40 right, 8 down, a view of one block: columns 1..2, rows 0..1.
    g_Draws.clear();
    w->cameraX = 40;
    w->cameraZ = 8;
    w->viewWidth = 32;
    w->viewHeight = 32;
    Terrain_DrawChunks(w.get(), &app_);
    // (2,1) is the missing chunk.
    ASSERT_EQ(g_Draws.size(), 3u);
    // Blocks are drawn at their world position minus the camera: 32 - 40 = -8 and 64 - 40 = 24
    // across, 0 - 8 = -8 and 32 - 8 = 24 down.
    EXPECT_EQ(g_Draws[0].dx, -8);
    EXPECT_EQ(g_Draws[0].dy, -8);
    EXPECT_EQ(g_Draws[1].dx, 24);
    EXPECT_EQ(g_Draws[1].dy, -8);
    EXPECT_EQ(g_Draws[2].dx, -8);
    EXPECT_EQ(g_Draws[2].dy, 24);
}

TEST_F(TerrainChunks, DamagedAndOversizedPicturesAreRefusedBeforeDecoding)
{
    std::vector<uint8_t> good = KitTerrain_ChunkJpeg(1, 64);
    int w = 0, h = 0;
    // The unchanged picture has to pass first, so that the refusals below come from the damage
    // done to it.
    ASSERT_EQ(Terrain_JpegSize(good.data(), good.size(), &w, &h), 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);

    // Copies the valid picture and changes the size in its header alone; the picture data still
    // describes 64 x 64.
    auto resized = [&](int width, int height) {
        std::vector<uint8_t> j = good;
        KitJpeg_SetHeaderSize(j, width, height);
        return j;
    };
    std::vector<uint8_t> rgba(16, 200);
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"2049 wide", resized(2049, 64)},
        {"2049 high", resized(64, 2049)},
        {"65535 a side", resized(65535, 65535)},
        {"zero wide", resized(0, 64)},
        {"a PNG", Kit_EncodePng(rgba.data(), 2, 2)},
        {"start marker only", {0xFF, 0xD8}},
        {"cut in the first segment", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
        {"a segment longer than the file", {0xFF, 0xD8, 0xFF, 0xE0, 0x7F, 0xFF, 0, 0}},
        {"scan before any frame header", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0, 0}},
        {"empty", {}},
    };
    KitFileList files;
    for (size_t i = 0; i < std::size(cases); ++i) {
        char path[32];
        // Names count from 1 in hex, matching the chunk ids given to the map below, so case i is
        // found at chunk index i.
        std::snprintf(path, sizeof path, "terrain/%08zx.jpg", i + 1);
        files.push_back({path, cases[i].bytes});
    }
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    // Two cells across make one block per case, in a single row.
    KitTrqDesc d = KitFlatMap(2 * (uint32_t)std::size(cases), 2);
    for (size_t i = 0; i < std::size(cases); ++i) d.chunkIds.push_back((uint32_t)i + 1);
    KitWorld world(d);
    ASSERT_TRUE(world.ok());
    world->terrainGrid = TerrainGrid_Init(&world->terrainMap);
    ASSERT_NE(world->terrainGrid, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(Terrain_LoadChunk(world->terrainGrid, (int)i, &app_), -1);
        EXPECT_EQ(world->terrainGrid->chunks[i].texture, nullptr);
    }
    // No refused picture may reach the GPU layer, and drawing afterwards must skip their blocks.
    EXPECT_EQ(g_Uploads, 0);
    Terrain_DrawChunks(world.get(), &app_);
    EXPECT_TRUE(g_Draws.empty());
}

}  // namespace
