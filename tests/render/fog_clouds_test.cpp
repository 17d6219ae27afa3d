/*
 * Checks the fog clouds from the explored map to the picture: the density and unexplored grids
 * computed for a window of fog cells, the window a view needs, the quads gathered in a batch, and
 * the opacities, styles and texture. The grids and the batch belong to the module and are reached
 * through its accessors, so a test computes or empties them before it reads them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/fog_clouds.h"
#include "world/sides.h"

TEST(FogClouds, DensityAroundOneCellInSight)
{
    // 20 x 20 explored cells, one in sight at (10, 10).
    std::vector<uint8_t> map(400, 1);
    map[10 * 20 + 10] = 2;
    const FogCloudWindow win{5, 5, 10, 10};
    ASSERT_EQ(FogClouds_ComputeGrids(map.data(), 20, 20, win), 0);
    const uint16_t *G = FogClouds_Density();
    // The grid is four columns wider than the window, so gw is 14 here and fog cell (10, 10) sits
    // at row 6, column 6, index 6 * 14 + 6 = 90.
    const int gw = win.cols + 4;
    // Grid cell (i, j) belongs to fog cell (c0 + j - 1, r0 + i - 1).
    auto at = [&](int cx, int cz) { return G[(cz - win.r0 + 1) * gw + (cx - win.c0 + 1)]; };
    EXPECT_EQ(at(10, 10), 73);
    EXPECT_EQ(at(11, 10), 164);
    EXPECT_EQ(at(10, 9), 164);
    EXPECT_EQ(at(11, 11), 210);
    EXPECT_EQ(at(9, 9), 210);
    // The cell in sight thins the clouds only in its direct and diagonal neighbours; two cells
    // away the density is back at the full 256.
    EXPECT_EQ(at(12, 10), 256);
    EXPECT_EQ(at(6, 6), 256);
}

TEST(FogClouds, AllInSightIsClearAndOffMapIsUnexplored)
{
    std::vector<uint8_t> map(400, 2);
    // The grid spans fog cells 4 to 15 on both axes, well inside the 20 x 20 map, so no cell off
    // the map can add density.
    const FogCloudWindow win{5, 5, 8, 8};
    ASSERT_EQ(FogClouds_ComputeGrids(map.data(), 20, 20, win), 0);
    const int gw = win.cols + 4;
    for (int i = 0; i < win.rows + 4; ++i)
        for (int j = 0; j < gw; ++j) {
            EXPECT_EQ(FogClouds_Density()[i * gw + j], 0);
            EXPECT_EQ(FogClouds_Unexplored()[i * gw + j], 0);
        }
    // A window past the map's edge: cells off the map are not in sight and
    // unexplored.
    const FogCloudWindow edge{-3, -3, 4, 4};
    ASSERT_EQ(FogClouds_ComputeGrids(map.data(), 20, 20, edge), 0);
    // Index 0 belongs to fog cell (-4, -4), one before the window's first cell and off the map.
    EXPECT_EQ(FogClouds_Density()[0], 256);
    EXPECT_EQ(FogClouds_Unexplored()[0], 1);
}

TEST(FogClouds, WindowOfAView)
{
    const FogCloudWindow w = FogClouds_Window(100, 200, 640, 480);
    EXPECT_EQ(w.c0, 2);   // (100 - 16) / 32
    EXPECT_EQ(w.r0, 7);   // (200 + 48) / 32
    // The far edges fall at (740 - 16) / 32 = 22.6 and (680 + 48) / 32 = 22.75, and the window
    // ends at 23, so a partly covered last cell counts.
    EXPECT_EQ(w.cols, 23 - 2);
    EXPECT_EQ(w.rows, 23 - 7);
}

TEST(FogClouds, QuadsAreCutWhereTheTextureWraps)
{
    FogCloudBatch *batch = FogClouds_Batch();
    ASSERT_NE(batch, nullptr);
    batch->app = nullptr;  // nothing is drawn
    const uint8_t colour[3] = {10, 20, 30};
    const float corners[4] = {0, 100, 200, 50};
    struct Case {
        float su, sv;
        int quads;
    } cases[] = {{0, 0, 1}, {500, 0, 2}, {0, 508, 2}, {500, 508, 4}};
    // Offsets 500 and 508 lie just short of the texture's 512 texels, so the quad crosses the wrap
    // and is cut on that axis; crossing on both gives 2 x 2 = 4 pieces.
    for (const Case &c : cases) {
        batch->quads = 0;
        FogClouds_AddQuad(batch, 10, 20, 32 * 4, corners, c.su, c.sv, 6.6f, colour);
        ASSERT_EQ(batch->quads, c.quads) << c.su << " " << c.sv;
    }
    // Two column pieces meet at the cut: u runs to 1 and starts again at 0.
    batch->quads = 0;
    FogClouds_AddQuad(batch, 10, 20, 128, corners, 500, 0, 6.6f, colour);
    ASSERT_EQ(batch->quads, 2);
    // A quad takes 8 position floats, 8 uv floats and 16 colour bytes: index 2 is the x of the
    // first piece's second corner, index 8 that of the second piece's first.
    EXPECT_FLOAT_EQ(batch->positions[2], batch->positions[8 + 0]);
    EXPECT_FLOAT_EQ(batch->uv[2], 1.0f);
    EXPECT_FLOAT_EQ(batch->uv[8], 0.0f);
    // Corner alphas: top-left 0, bottom-right 200.
    EXPECT_EQ(batch->colours[3], 0);
    // The whole quad's bottom-right corner ends up in the second piece, so its alpha is at byte 16
    // + 2 * 4 + 3 = 27.
    EXPECT_EQ(batch->colours[16 + 2 * 4 + 3], 200);
    EXPECT_EQ(batch->colours[0], 10);
    batch->quads = 0;
}

TEST(FogClouds, BreathingAndLayerAlphas)
{
    EXPECT_NEAR(FogClouds_Breath(0), 0.15f, 1e-5);
    EXPECT_NEAR(FogClouds_Breath(5125), 0.70f, 1e-5);
    EXPECT_NEAR(FogClouds_Breath(10250), 0.15f, 1e-5);
    float a[3];
    FogClouds_LayerAlphas(0.6f, 0, a);
    EXPECT_NEAR(a[0] * 256, 138, 0.5);
    // Together the layers cover with the style's opacity whatever J is.
    for (uint32_t t : {0u, 3000u, 5125u}) {
        FogClouds_LayerAlphas(0.6f, t, a);
        // What shows through is the product of what each layer lets pass, and for opacity 0.6 that
        // must be 0.4. At time 0 the first layer passes 1 - 138 / 255 = 0.46, so the other two
        // together pass about 0.87.
        const double through = (1 - a[0] * 256 / 255) * (1 - a[1] * 256 / 255) * (1 - a[2] * 256 / 255);
        EXPECT_NEAR(1 - through, 0.6, 1e-4) << t;
    }
}

TEST(FogClouds, StylesBySideName)
{
    SideRecord side{};
    std::snprintf(side.name, sizeof side.name, "selvane");
    EXPECT_FLOAT_EQ(FogClouds_StyleFor(&side)->opacity, 0.60f);
    std::snprintf(side.name, sizeof side.name, "GULVARD");
    EXPECT_FLOAT_EQ(FogClouds_StyleFor(&side)->contrast, 0.61f);
    std::snprintf(side.name, sizeof side.name, "ORRIN");
    EXPECT_FLOAT_EQ(FogClouds_StyleFor(&side)->opacity, 0.535f);
    EXPECT_FLOAT_EQ(FogClouds_StyleFor(nullptr)->brightness, 0.58f);
}

TEST(FogClouds, PictureIsGreyAndItsFirstTexelFlat)
{
    std::vector<uint8_t> px(512 * 512 * 4);
    FogClouds_MakeTexture(px.data(), 0.58f, 0.30f);
    EXPECT_EQ(px[0], 148);  // trunc(0.58 x 255 + 0.5)
    EXPECT_EQ(px[3], 255);
    int lo = 255, hi = 0;
    for (size_t k = 4; k < px.size(); k += 4) {
        ASSERT_EQ(px[k], px[k + 1]);
        ASSERT_EQ(px[k], px[k + 2]);
        lo = std::min<int>(lo, px[k]);
        hi = std::max<int>(hi, px[k]);
    }
    // Brightness 0.58, contrast 0.30: from (0.58 - 0.30) to (0.58 + 0.30).
    EXPECT_GE(lo, 71);
    // 0.28 x 255 = 71.4 and 0.88 x 255 = 224.4, so the limits 71 and 225 leave room for rounding.
    EXPECT_LE(hi, 225);
    EXPECT_GT(hi - lo, 60);  // it is noise, not flat
    std::vector<uint8_t> again(px.size());
    // The same brightness and contrast must give the same bytes, so the noise may not depend on an
    // earlier call.
    FogClouds_MakeTexture(again.data(), 0.58f, 0.30f);
    EXPECT_EQ(px, again);
}
