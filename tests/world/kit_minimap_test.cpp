// The kit paints each map's minimap from its terrain: water exactly where the
// battle reads the ground below the sea, woods, low banks, plain and hills
// each in their own colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "datakit/pcx.h"
#include "datakit/trq.h"
#include "support/kit_world.h"
#include "world/terrain.h"
#include "world/trq.h"

namespace {

// A shore: ground rising three units a column from the sea in the west, a
// pond of uneven corners in the east, a sea level that cuts cells in half.
KitTrqDesc Shore()
{
    KitTrqDesc d;
    d.width = 24;
    d.height = 16;
    d.seaLevel = 40;
    for (uint32_t z = 0; z < d.height; ++z)
        for (uint32_t x = 0; x < d.width; ++x) {
            int v = std::min(60, 22 + int(x) * 3 + int(z % 3));
            if (x >= 17 && x <= 21 && z >= 5 && z <= 9) v = 30 + int((x * 7 + z * 5) % 13);
            d.heights.push_back(uint8_t(v));
        }
    return d;
}

}  // namespace

TEST(KitMinimap, WaterWhereTheBattleReadsTheGroundBelowTheSea)
{
    KitTrqDesc desc = Shore();
    KitTrq_PaintMinimaps(desc);
    ASSERT_EQ(desc.minimapBgWidth, desc.width);
    ASSERT_EQ(desc.minimapBgHeight, desc.height);
    KitWorld world(desc);
    ASSERT_TRUE(world.ok());
    const uint8_t water = KitTrq_MinimapIndex(KitMinimapGround::Water);
    int wet = 0, dry = 0;
    for (int z = 0; z < int(desc.height); ++z)
        for (int x = 0; x < int(desc.width); ++x) {
            const bool below = Terrain_GetHeight(world.get(), x * 16 + 8, z * 16 + 8) < world->seaLevel;
            const uint8_t shown = world->terrainMap.minimapBg[size_t(z) * desc.width + x];
            EXPECT_EQ(shown == water, below) << "cell (" << x << ", " << z << ")";
            (below ? wet : dry)++;
        }
    // Both the shore and the pond hold water and dry ground.
    EXPECT_GT(wet, 60);
    EXPECT_GT(dry, 200);
}

TEST(KitMinimap, WoodsBanksPlainAndHillsEachTheirColour)
{
    KitTrqDesc d;
    d.width = d.height = 40;
    d.seaLevel = 30;
    for (uint32_t z = 0; z < d.height; ++z)
        for (uint32_t x = 0; x < d.width; ++x) {
            int v = 50 + int((x * 7 + z * 5) % 4);  // rolling plain
            if (x < 4) v = 20;                       // the sea along the west edge
            if (z >= 30 && z < 36) v = 80;           // a ridge in the south
            d.heights.push_back(uint8_t(v));
        }
    d.featureNames = {"rock01", "Tree02"};
    d.featureLayer.assign(size_t(d.width) * d.height, 0xFFFF);
    d.featureLayer[size_t(10) * d.width + 20] = 1;  // a tree on the plain
    d.featureLayer[size_t(12) * d.width + 1] = 1;   // a tree in the sea
    d.featureLayer[size_t(14) * d.width + 20] = 0;  // a rock
    KitTrq_PaintMinimaps(d);
    struct Cell {
        const char *what;
        uint32_t x, z;
        KitMinimapGround ground;
    };
    const Cell cells[] = {
        {"open sea", 1, 20, KitMinimapGround::Water},
        {"a tree in the sea", 1, 12, KitMinimapGround::Water},
        {"the bank beside the sea", 4, 20, KitMinimapGround::Low},
        {"the plain", 20, 20, KitMinimapGround::Plain},
        {"a tree", 20, 10, KitMinimapGround::Wood},
        {"a rock on the plain", 20, 14, KitMinimapGround::Plain},
        {"the ridge", 20, 33, KitMinimapGround::High},
    };
    for (const Cell &c : cells)
        EXPECT_EQ(d.minimapBg[size_t(c.z) * d.width + c.x], KitTrq_MinimapIndex(c.ground)) << c.what;
    // Five grounds, five colours a player tells apart.
    const KitMinimapGround all[] = {KitMinimapGround::Water, KitMinimapGround::Low, KitMinimapGround::Plain,
                                    KitMinimapGround::High, KitMinimapGround::Wood};
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < a; ++b) EXPECT_NE(KitTrq_MinimapIndex(all[a]), KitTrq_MinimapIndex(all[b]));
    // The small picture is the same, a pixel a cell.
    EXPECT_EQ(d.minimap, d.minimapBg);
}

TEST(KitMinimap, TheSmallPictureKeepsWithin512ASide)
{
    KitTrqDesc d;
    d.width = 1100;
    d.height = 6;
    d.heights.assign(size_t(d.width) * d.height, 40);
    KitTrq_PaintMinimaps(d);
    EXPECT_EQ(d.minimapBgWidth, 1100u);
    // Every third cell, in the top-left corner of square art.
    ASSERT_EQ(d.minimapWidth, 367u);
    ASSERT_EQ(d.minimapHeight, 367u);
    EXPECT_EQ(d.minimap[366 + 367], KitTrq_MinimapIndex(KitMinimapGround::Plain));
    EXPECT_EQ(d.minimap[2 * 367], KIT_PAL_BLACK);
    TRQMap map;
    std::vector<uint8_t> bytes = KitTrq_Build(d);
    uint8_t *copy = static_cast<uint8_t *>(Mem_Alloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    static const uint32_t palette[256] = {};
    ASSERT_EQ(TRQ_LoadBytes(&map, "wide.trq", copy, uint32_t(bytes.size()), palette), 0);
    EXPECT_NE(map.minimap, nullptr);  // within the reader's 512
    EXPECT_EQ(map.minimapBgWidth, 1100);
    TRQ_Free(&map);
}
