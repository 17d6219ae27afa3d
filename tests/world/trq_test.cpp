/*
 * Checks how a TRQ map is loaded, queried, tiled and freed, and what is left of it when the file
 * is damaged. The tests describe a small map in a KitTrqDesc, turn it into file bytes with
 * KitTrq_Build, pass them to the loader and compare the TRQMap fields with values worked out by
 * hand. Several also capture the loader's messages on standard error, so their wording is part of
 * what is tested. A record that holds a loaded map goes through TRQ_Free before it is loaded into
 * again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "datakit/trq.h"
#include "support/mount_game.h"
#include "world/trq.h"

namespace {

// Entry i repeats i in its three low bytes, so entry 5 is 0xFF050505. No two entries are equal, so
// a converted minimap pixel shows which index it came from.
uint32_t g_Palette[256];

struct PaletteInit {
    PaletteInit()
    {
        for (int i = 0; i < 256; ++i) g_Palette[i] = 0xFF000000u | (uint32_t)i * 0x010101u;
    }
} g_PaletteInit;

// Loads kit bytes through the same path as a file read (an allocator block).
int LoadBytes(TRQMap *map, const std::vector<uint8_t> &file)
{
    uint8_t *block = file.empty() ? nullptr : (uint8_t *)Mem_Alloc(file.size());
    if (block) std::memcpy(block, file.data(), file.size());
    // The block is handed over here and the helper keeps no pointer to it; once a load has
    // succeeded, the tests give it back through TRQ_Free.
    return TRQ_LoadBytes(map, "test.trq", block, (uint32_t)file.size(), g_Palette);
}

TEST(Trq, LoadsEveryPiece)
{
    KitTrqDesc desc;
    desc.width = 6;
    desc.height = 4;
    desc.seaLevel = 33;
    desc.featureNames = {"tree01", std::string(100, 'n')};
    // The 24 cells start without a feature. Index 7 is 1 * 6 + 1, cell (1, 1), and index 8 is cell
    // (2, 1).
    desc.featureLayer.assign(24, 0xFFFF);
    desc.featureLayer[7] = 1;
    desc.featureLayer[8] = TRQ_FEATURE_VOID;
    // 6 x 4 cells make 3 x 2 blocks with one id each. Block (2, 1) is index 1 * 3 + 2 = 5, hence
    // 0x66 below.
    desc.chunkIds = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    TRQMap map;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(LoadBytes(&map, KitTrq_Build(desc)), 0);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("TRQ: test.trq feature_names = 2 entries (first: tree01)"), std::string::npos) << log;
    EXPECT_EQ(map.width, 6);
    EXPECT_EQ(map.height, 4);
    EXPECT_EQ(map.seaLevel, 33);
    ASSERT_NE(map.cornerHeights, nullptr);
    EXPECT_EQ(map.cornerWidth, 7);
    EXPECT_EQ(map.cornerHeight, 5);
    ASSERT_EQ(map.featureNameCount, 2u);
    EXPECT_STREQ(map.featureNames[0], "tree01");
    EXPECT_EQ(std::strlen(map.featureNames[1]), 63u);  // a 100-character name is cut
    EXPECT_EQ(TRQ_FeatureAt(&map, 1, 1), 1);
    EXPECT_EQ(TRQ_FeatureAt(&map, 2, 1), TRQ_FEATURE_VOID);
    EXPECT_EQ(TRQ_FeatureAt(&map, 0, 0), 0xFFFF);
    EXPECT_EQ(TRQ_FeatureAt(&map, 6, 0), 0xFFFF);  // outside
    EXPECT_EQ(map.blocksAcross, 3);
    EXPECT_EQ(map.blocksDown, 2);
    EXPECT_EQ(TRQ_BlockChunkId(&map, 2, 1), 0x66u);
    ASSERT_NE(map.minimap, nullptr);
    EXPECT_EQ(map.minimapWidth, 8);
    EXPECT_EQ(map.minimap[3 * 8 + 2], g_Palette[5]);  // kit index (x + y)
    EXPECT_EQ(map.minimapBgWidth, 4);
    EXPECT_NE(map.minimapBg, nullptr);
    TRQ_Free(&map);
    EXPECT_EQ(map.fileBytes, nullptr);
    TRQ_Free(&map);  // harmless twice
    TRQ_Free(nullptr);
}

TEST(Trq, CornerHeightsOfASmallMap)
{
    KitTrqDesc desc;
    desc.width = 2;
    desc.height = 2;
    desc.heights = {10, 20, 30, 40};
    TRQMap map;
    ASSERT_EQ(LoadBytes(&map, KitTrq_Build(desc)), 0);
    // A corner takes the height of the cell at the same position, held to the last column and row.
    // Corner (2, 0) lies past the last cell and repeats 20; the third row repeats the second.
    const uint8_t expect[9] = {10, 20, 20, 30, 40, 40, 30, 40, 40};
    ASSERT_EQ(map.cornerWidth * map.cornerHeight, 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(map.cornerHeights[i], expect[i]) << i;
    TRQ_Free(&map);
}

TEST(Trq, BlockArraysNeedTwoCellsEachWay)
{
    KitTrqDesc desc;
    // A block spans 2 x 2 cells and a leftover cell is dropped, so 3 / 2 gives one block each way.
    desc.width = 3;
    desc.height = 3;
    TRQMap map;
    ASSERT_EQ(LoadBytes(&map, KitTrq_Build(desc)), 0);
    EXPECT_EQ(map.blocksAcross, 1);
    EXPECT_EQ(map.blocksDown, 1);
    EXPECT_NE(map.blockChunkIds, nullptr);
    TRQ_Free(&map);
    // One column gives 1 / 2 = 0 blocks across, so there are no block arrays despite the five
    // rows, and the map still loads.
    desc.width = 1;
    desc.height = 5;
    ASSERT_EQ(LoadBytes(&map, KitTrq_Build(desc)), 0);
    EXPECT_EQ(map.blockChunkIds, nullptr);
    EXPECT_EQ(map.blockColumns, nullptr);
    TRQ_Free(&map);
}

// What a damaged file is expected to lose. kRefused means that the whole load fails; the others
// name the single piece left out while the rest of the map loads.
enum Piece { kRefused, kNoFeatureLayer, kNoNames, kNoBlocks, kNoMinimap, kNoMinimapBg };

struct DamageCase {
    const char *what;
    KitTrqDamage damage;
    // The length in bytes to cut the file to, used with KitTrqDamage::Truncate; the other rows
    // pass 0.
    uint32_t truncateTo;
    Piece result;
    const char *message;  // what the load reports on standard error
};

// The sizes in the messages follow from the 8 x 6 map built by the test. Heights need 8 * 6 = 48
// bytes; the 4 x 3 = 12 blocks need 48 bytes of four-byte ids and 12 bytes each for columns and
// rows. A header takes 52 bytes, so 51 is one too few and 52 leaves nothing behind it.
const DamageCase kDamage[] = {
    {"bad magic", KitTrqDamage::BadMagic, 0, kRefused, "Unexpected magic number read from TRQ filetest.trq"},
    {"51 bytes", KitTrqDamage::Truncate, 51, kRefused, "TRQ: test.trq is 51 bytes, too short for a header"},
    {"header only", KitTrqDamage::Truncate, 52, kRefused, "tile_map out of range"},  // no height map: cannot be played
    {"height map past the end", KitTrqDamage::HeightsPastEnd, 0, kRefused, "tile_map out of range"},
    {"height map offset wraps in 32 bits", KitTrqDamage::HeightsWrapOffset, 0, kRefused, "need 48)"},
    {"map beyond the size cap", KitTrqDamage::HugeSize, 0, kRefused, "65536 x 65536 cells"},
    {"feature layer past the end", KitTrqDamage::FeatureLayerPastEnd, 0, kNoFeatureLayer,
     "TRQ: test.trq feature_layer out of range"},
    {"feature names at offset 0", KitTrqDamage::NamesOffsetZero, 0, kNoNames,
     "feature_names table out of range (off=0x0, count=1"},
    {"feature name count wraps in 32 bits", KitTrqDamage::NamesCountHuge, 0, kNoNames,
     "feature_names table out of range"},
    {"last feature name past the end", KitTrqDamage::NamesPastEnd, 0, kNoNames, "feature_names table out of range"},
    {"chunk ids past the end", KitTrqDamage::BlocksPastEnd, 0, kNoBlocks, "per-block arrays out of range"},
    {"block columns past the end", KitTrqDamage::BlockColumnsPastEnd, 0, kNoBlocks, "need 48/12/12)"},
    {"block rows past the end", KitTrqDamage::BlockRowsPastEnd, 0, kNoBlocks, "per-block arrays out of range"},
    {"minimap header past the end", KitTrqDamage::MinimapHeaderPastEnd, 0, kNoMinimap,
     "No minimap available for this TRQ file test.trq"},
    {"minimap 513 wide", KitTrqDamage::MinimapTooWide, 0, kNoMinimap, "minimap dims out of range (513 x 8)"},
    {"minimap 0 high", KitTrqDamage::MinimapZeroHigh, 0, kNoMinimap, "minimap dims out of range (8 x 0)"},
    {"minimap pixels truncated", KitTrqDamage::MinimapTruncated, 0, kNoMinimap,
     "TRQ: test.trq minimap pixel data truncated"},
    {"minimap background header past the end", KitTrqDamage::MinimapBgHeaderPastEnd, 0, kNoMinimapBg,
     "minimap_bg header past EOF"},
    {"minimap background too large", KitTrqDamage::MinimapBgTooLarge, 0, kNoMinimapBg,
     "minimap_bg dims invalid (4097 x 4"},
    {"minimap background pixels missing", KitTrqDamage::MinimapBgTruncated, 0, kNoMinimapBg,
     "minimap_bg dims invalid (4 x 4000, need 16000)"},
};

TEST(Trq, DamagedFilesAreRefusedOrLoadWithoutThePiece)
{
    for (const DamageCase &c : kDamage) {
        KitTrqDesc desc;
        desc.width = 8;
        desc.height = 6;
        desc.featureNames = {"rock"};
        desc.damage = c.damage;
        desc.truncateTo = c.truncateTo;
        TRQMap map;
        // The record starts as garbage, so a pointer that the loader leaves unset would show up
        // below as non-null. The loader has to clear the record itself, on failing paths too.
        std::memset(&map, 0x5A, sizeof map);
        ::testing::internal::CaptureStderr();
        int rc = LoadBytes(&map, KitTrq_Build(desc));
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
        if (c.result == kRefused) {
            EXPECT_EQ(rc, -1) << c.what;
            EXPECT_EQ(map.fileBytes, nullptr) << c.what << ": a refused load leaves the record zeroed";
            EXPECT_EQ(map.cornerHeights, nullptr) << c.what;
            TRQ_Free(&map);
            continue;
        }
        ASSERT_EQ(rc, 0) << c.what;
        EXPECT_NE(map.cornerHeights, nullptr) << c.what;
        // Comparing two truth values tests both directions: the damaged piece is null, and in the
        // other rows the same piece is present. Damage to one piece must not cost another.
        EXPECT_EQ(map.featureLayer == nullptr, c.result == kNoFeatureLayer) << c.what;
        EXPECT_EQ(map.featureNames == nullptr, c.result == kNoNames) << c.what;
        EXPECT_EQ(map.featureNameCount == 0, c.result == kNoNames) << c.what;
        EXPECT_EQ(map.blockChunkIds == nullptr, c.result == kNoBlocks) << c.what;
        EXPECT_EQ(map.blockColumns == nullptr, c.result == kNoBlocks) << c.what;
        EXPECT_EQ(map.blockRows == nullptr, c.result == kNoBlocks) << c.what;
        EXPECT_EQ(map.minimap == nullptr, c.result == kNoMinimap) << c.what;
        EXPECT_EQ(map.minimapBg == nullptr, c.result == kNoMinimapBg) << c.what;
        TRQ_Free(&map);
    }
}

TEST(Trq, MissingFileIsRefused)
{
    // The mounted game holds a different map, so the first load fails for want of the file and not
    // for want of a file system.
    MountedGame game({{"maps/Other.trq", KitTrq_Build(KitTrqDesc{})}});
    ASSERT_TRUE(game.ok());
    TRQMap map;
    std::memset(&map, 0x5A, sizeof map);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(TRQ_Load(&map, "maps/Missing.trq", g_Palette), -1);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Unable to read TRQ file from VFS maps/Missing.trq"), std::string::npos) << log;
    EXPECT_EQ(map.fileBytes, nullptr);
    EXPECT_EQ(map.width, 0);
    TRQ_Free(&map);
    ASSERT_EQ(TRQ_Load(&map, "maps/Other.trq", g_Palette), 0);  // and through the file system it loads
    EXPECT_EQ(map.width, 4);
    TRQ_Free(&map);
}

TEST(Trq, RepeatOfAMapWithoutLayerOrBlocks)
{
    // A 4 x 1 map has no blocks; a damaged layer leaves none: the repeat
    // fills the layer with "no feature" and keeps zero blocks.
    KitTrqDesc desc;
    desc.width = 4;
    desc.height = 1;
    desc.damage = KitTrqDamage::FeatureLayerPastEnd;
    TRQMap map;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(LoadBytes(&map, KitTrq_Build(desc)), 0);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(map.featureLayer, nullptr);
    ASSERT_EQ(map.blocksDown, 0);
    ASSERT_EQ(TRQ_Repeat(&map, 3), 0);
    EXPECT_EQ(map.width, 12);
    EXPECT_EQ(map.height, 3);
    ASSERT_NE(map.featureLayer, nullptr);
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(TRQ_FeatureAt(&map, x, z), 0xFFFF) << x << "," << z;
    // Block counts are multiplied by the repeat factor, not worked out anew from the new size: 2 *
    // 3 = 6 across and 0 * 3 = 0 down, although three rows would have room for one block.
    EXPECT_EQ(map.blocksAcross, 6);
    EXPECT_EQ(map.blocksDown, 0);
    EXPECT_EQ(map.blockChunkIds, nullptr);
    EXPECT_EQ(map.cornerWidth, 13);
    EXPECT_EQ(map.cornerHeight, 4);
    // Cell (9, 2) lies in the third copy both ways; 9 % 4 = 1 and 2 % 1 = 0 lead back to old cell
    // (1, 0).
    EXPECT_EQ(map.heightMap[2 * 12 + 9], map.heightMap[1]);
    TRQ_Free(&map);
}

TEST(Trq, HeaderOfZeroesIsRefusedForPlay)
{
    // 52 bytes: magic, then width 0, height 0 and every offset 0. Such a map
    // has no heights, so it cannot be played.
    std::vector<uint8_t> file(52, 0);
    file[1] = 0x40;
    TRQMap map;
    EXPECT_EQ(LoadBytes(&map, file), -1);
    EXPECT_EQ(map.fileBytes, nullptr);
    EXPECT_EQ(map.width, 0);
    TRQ_Free(&map);
}

TEST(Trq, SizeCapIsInclusive)
{
    // A one-row map at the cap loads; one cell more is refused.
    KitTrqDesc desc;
    desc.width = TRQ_MAX_SIDE;
    desc.height = 1;
    desc.minimapWidth = desc.minimapHeight = 1;
    TRQMap map;
    EXPECT_EQ(LoadBytes(&map, KitTrq_Build(desc)), 0);
    TRQ_Free(&map);
    desc.width = TRQ_MAX_SIDE + 1;
    EXPECT_EQ(LoadBytes(&map, KitTrq_Build(desc)), -1);
}

TEST(Trq, RepeatTilesTheMap)
{
    KitTrqDesc desc;
    desc.width = 4;
    desc.height = 4;
    // Multiples of 7 up to 105 differ in all 16 cells, so a cell copied to the wrong place is
    // noticed.
    for (int i = 0; i < 16; ++i) desc.heights.push_back((uint8_t)(i * 7));
    desc.featureLayer.assign(16, 0xFFFF);
    desc.featureLayer[5] = 3;
    desc.chunkIds = {1, 2, 3, 4};
    TRQMap map;
    ASSERT_EQ(LoadBytes(&map, KitTrq_Build(desc)), 0);
    // Copied out first, because TRQ_Repeat replaces this 5 x 5 corner grid with one of 9 x 9.
    std::vector<uint8_t> oldCorners(map.cornerHeights, map.cornerHeights + 25);

    EXPECT_EQ(TRQ_Repeat(&map, 1), 0);  // nothing to do
    EXPECT_EQ(map.width, 4);
    ASSERT_EQ(TRQ_Repeat(&map, 2), 0);
    ASSERT_EQ(map.width, 8);
    ASSERT_EQ(map.height, 8);
    EXPECT_EQ(map.blocksAcross, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            uint8_t v = map.heightMap[r * 8 + c];
            EXPECT_EQ(map.heightMap[r * 8 + c + 4], v);
            EXPECT_EQ(map.heightMap[(r + 4) * 8 + c], v);
            EXPECT_EQ(map.heightMap[(r + 4) * 8 + c + 4], v);
            EXPECT_EQ(TRQ_FeatureAt(&map, c + 4, r + 4), TRQ_FeatureAt(&map, c, r));
        }
    // Cell (5, 5) is cell (1, 1) of the last copy, old index 5. Block (3, 3) likewise is old block
    // (1, 1), index 3, with id 4.
    EXPECT_EQ(TRQ_FeatureAt(&map, 5, 5), 3);
    EXPECT_EQ(TRQ_BlockChunkId(&map, 3, 3), 4u);
    // The last row and column of the corner grid are the old grid's last row and column.
    for (int i = 0; i <= 8; ++i) {
        // Corner i maps to old corner i % 4, except at the end: 8 % 4 would give 0, the start of a
        // copy, while the outer edge repeats the last cell and so matches old corner 4. At the
        // seam, i = 4 takes corner 0 of the next copy.
        EXPECT_EQ(map.cornerHeights[8 * 9 + i], oldCorners[4 * 5 + (i == 8 ? 4 : i % 4)]) << i;
        EXPECT_EQ(map.cornerHeights[i * 9 + 8], oldCorners[(i == 8 ? 4 : i % 4) * 5 + 4]) << i;
    }
    // Repeating past the cap is refused and changes nothing.
    EXPECT_EQ(TRQ_Repeat(&map, TRQ_MAX_SIDE), -1);
    EXPECT_EQ(map.width, 8);
    TRQ_Free(&map);
    EXPECT_EQ(TRQ_Repeat(&map, 2), -1);  // no map
    // A null map counts as nothing to do and returns 0, unlike the freed map above, which returns
    // -1.
    EXPECT_EQ(TRQ_Repeat(nullptr, 2), 0);
}

TEST(Trq, NullArguments)
{
    TRQMap map;
    EXPECT_EQ(TRQ_Load(nullptr, "x.trq", g_Palette), -1);
    EXPECT_EQ(TRQ_Load(&map, nullptr, g_Palette), -1);
    EXPECT_EQ(TRQ_Load(&map, "x.trq", nullptr), -1);
}

}  // namespace
