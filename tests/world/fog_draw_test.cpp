/*
 * Checks the fog and mist drawing, first as geometry and then as pixels from a software renderer.
 * The fixture sets up a fog map for seat 1; tests edit its cells, have the quads built and compare
 * corner positions and alphas. Quads span the centres of neighbouring fog cells, so fog fades
 * across one cell instead of ending at its border. The mist over jammers is tested in steps: edge
 * alpha, disc geometry and the choice of circles. The last test draws both and reads the canvas
 * back.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "support/fake_units.h"
#include "support/kit_world.h"
#include "support/soft_renderer.h"
#include "world/fog.h"

namespace {

// A 512 x 512 map (16 x 16 fog cells), line of sight on, seat 1 viewing.
class FogDraw : public SoftRendererTest {
protected:
    void SetUp() override
    {
        SoftRendererTest::SetUp();
        ASSERT_TRUE(world.ok());
        ASSERT_EQ(StartFakeBattleFog(world.get()), 0);
        Fill(FOG_IN_SIGHT);
        // A view of 128 x 128 whose quads all lie on the map.
        world->cameraX = world->cameraZ = 64;
        // Across, cell centres 48 to 208 enclose the view. Down, the canvas starts 64 units below
        // cameraZ, so it shows z 128 to 256, between centres 112 and 272.
        world->viewWidth = world->viewHeight = 128;
    }
    void TearDown() override
    {
        // The reveal setting is not part of the world, so a test that turned it on would otherwise
        // pass it on to the next.
        Fog_SetRevealAll(0);
        Fog_Free(world.get());
        SoftRendererTest::TearDown();
    }
    void Fill(uint8_t v) { std::memset(world->fogMaps[1], v, 256); }
    uint8_t &Cell(int col, int row) { return world->fogMaps[1][row * 16 + col]; }

    // Corner alphas run clockwise from the top left: top left, top right, bottom right, bottom
    // left.
    struct Quad {
        float left, top;
        int alpha[4];
    };
    // Builds the geometry and returns the quads, checking on the way that each is 32 x 32 and is
    // made of two triangles sharing the diagonal from corner 0 to corner 2.
    std::vector<Quad> Quads(int exploredAlpha)
    {
        std::vector<Quad> out;
        const int n = Fog_BuildCellGeometry(world.get(), exploredAlpha);
        const SDL_Vertex *v = Fog_GeometryVertices();
        const int *ix = Fog_GeometryIndices();
        for (int q = 0; q < n; ++q) {
            const SDL_Vertex *c = v + 4 * q;
            out.push_back({c[0].position.x, c[0].position.y, {c[0].color.a, c[1].color.a, c[2].color.a, c[3].color.a}});
            EXPECT_EQ(c[2].position.x - c[0].position.x, 32.0f);
            EXPECT_EQ(c[2].position.y - c[0].position.y, 32.0f);
            const int b = 4 * q;
            const int want[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
            for (int k = 0; k < 6; ++k) EXPECT_EQ(ix[6 * q + k], want[k]);
        }
        return out;
    }

    KitWorld world{KitFlatMap(32, 32)};
    // Declared after world because it is constructed from it.
    FakeUnits units{world.get()};
};

TEST_F(FogDraw, NoQuadsForAClearViewOrTheRevealedViewer)
{
    EXPECT_TRUE(Quads(120).empty());
    Fill(FOG_UNSEEN);
    Fog_SetRevealAll(1);
    EXPECT_TRUE(Quads(120).empty());
}

TEST_F(FogDraw, CornerAlphasFadeOverOneCell)
{
    Cell(4, 4) = FOG_UNSEEN;
    const std::vector<Quad> quads = Quads(120);
    ASSERT_EQ(quads.size(), 4u);
    // The quad from cell (3, 3) to (4, 4): its centres at 32 x 3 + 16 - camera.
    EXPECT_EQ(quads[0].left, 48.0f);
    EXPECT_EQ(quads[0].top, 32.0f * 3 + 16 - 64 - 64);
    // The unseen cell (4, 4) is a different corner of each quad around it: bottom right of the
    // first, then bottom left, top right and top left.
    const int want[4][4] = {{0, 0, 255, 0}, {0, 0, 0, 255}, {0, 255, 0, 0}, {255, 0, 0, 0}};
    for (int q = 0; q < 4; ++q)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(quads[q].alpha[k], want[q][k]) << q << k;
}

TEST_F(FogDraw, ExploredAlphaOnlyWithLineOfSight)
{
    Cell(5, 5) = FOG_EXPLORED;
    std::vector<Quad> quads = Quads(120);
    ASSERT_EQ(quads.size(), 4u);
    // Quad 0 runs from cell (4, 4) to (5, 5), so the explored cell is its corner 2 and takes the
    // alpha passed in. Without line of sight explored cells count as clear.
    EXPECT_EQ(quads[0].alpha[2], 120);
    world->lineup.lineOfSight = 0;
    EXPECT_TRUE(Quads(120).empty());
}

TEST_F(FogDraw, CellsBeyondTheMapAreUnexplored)
{
    world->cameraX = 512 - 64;  // the view reaches past the right edge
    const std::vector<Quad> quads = Quads(120);
    ASSERT_FALSE(quads.empty());
    for (const Quad &q : quads) {
        // Only the quads with a corner in column 16 or beyond are made.
        EXPECT_GE(q.left + 32.0f + world->cameraX, 16 * 32 + 16.0f);
        EXPECT_EQ(q.alpha[1], 255);
        EXPECT_EQ(q.alpha[2], 255);
    }
}

TEST_F(FogDraw, MistEdgeAlphas)
{
    // The alpha is 0.16 at the centre and at 0.84 of the radius, peaks near 0.34 at 0.94 and is 0
    // from the rim outwards. The cast truncates: 0.16 * 255 = 40.8 gives 40.
    EXPECT_EQ((int)(Fog_EdgeAlpha(0.84f) * 255.0f), 40);
    EXPECT_EQ((int)(Fog_EdgeAlpha(0.94f) * 255.0f), 86);
    EXPECT_EQ(Fog_EdgeAlpha(1.0f), 0.0f);
    EXPECT_EQ(Fog_EdgeAlpha(2.0f), 0.0f);
    EXPECT_EQ(Fog_EdgeAlpha(0.0f), 0.16f);
    EXPECT_GT(Fog_EdgeAlpha(0.97f), 0.0f);
    EXPECT_LT(Fog_EdgeAlpha(0.97f), 0.34f);
}

TEST_F(FogDraw, MistDiscGeometry)
{
    // One spare element in each array keeps the 0x55 filling, so a write past the end shows up.
    SDL_Vertex v[FOG_MIST_VERTICES + 1];
    int ix[FOG_MIST_INDICES + 1];
    std::memset(v, 0x55, sizeof v);
    std::memset(ix, 0x55, sizeof ix);
    Fog_BuildMistGeometry(100.0f, 50.0f, 200, v, ix);
    EXPECT_EQ(v[0].position.x, 100.0f);
    EXPECT_EQ(v[0].position.y, 50.0f);
    EXPECT_EQ(v[0].color.a, 40);
    EXPECT_EQ(v[0].color.r, 196);
    EXPECT_EQ(v[0].color.g, 208);
    EXPECT_EQ(v[0].color.b, 240);
    const int ringAlpha[3] = {40, 86, 0};
    const float ring[3] = {0.84f, 0.94f, 1.0f};
    for (int e = 0; e < 3; ++e) {
        // Vertex 0 is the centre and ring e starts at 1 + 64 * e, pointing right. Sixteen of the
        // 64 steps make the quarter turn.
        EXPECT_EQ(v[1 + 64 * e].color.a, ringAlpha[e]);
        EXPECT_FLOAT_EQ(v[1 + 64 * e].position.x, 100.0f + 200.0f * ring[e]);
        EXPECT_FLOAT_EQ(v[1 + 64 * e + 16].position.y, 50.0f + 200.0f * ring[e]);  // a quarter turn
    }
    EXPECT_EQ(std::memcmp(&v[FOG_MIST_VERTICES], "\x55\x55\x55\x55", 4), 0);  // 193 written, no more
    EXPECT_EQ(ix[FOG_MIST_INDICES], 0x55555555);
    EXPECT_EQ(ix[0], 0);
    EXPECT_EQ(ix[1], 1);
    EXPECT_EQ(ix[2], 2);
    EXPECT_EQ(ix[3 * 63 + 2], 1);  // the fan closes
    // The fan's 64 triangles use indices 0 to 191, so the first band starts at 192.
    EXPECT_EQ(ix[192], 1);         // first band: (1, 65, 66) and (1, 66, 2)
    EXPECT_EQ(ix[193], 65);
    EXPECT_EQ(ix[194], 66);
    EXPECT_EQ(ix[197], 2);
    for (int i = 0; i < FOG_MIST_INDICES; ++i) ASSERT_LT(ix[i], FOG_MIST_VERTICES);
}

TEST_F(FogDraw, JamCirclesOnTheViewersSide)
{
    FakeUnitDef jam;
    jam.sightdistancejam = 150;
    jam.onoffable = 1;
    const int def = units.AddDef(jam);
    const int own = units.Add(def, 1, 100, 120);
    const int enemy = units.Add(def, 2, 300, 300);
    units[own].activated = units[enemy].activated = 1;
    // It belongs to the viewer's side too, but an onoffable jammer counts only while activated.
    const int off = units.Add(def, 1, 50, 50);  // switched off
    (void)off;
    FogJamCircle c[4];
    ASSERT_EQ(Fog_CollectJamCircles(world.get(), c, 4), 1);
    EXPECT_EQ(c[0].x, 100);
    EXPECT_EQ(c[0].z, 120);
    EXPECT_EQ(c[0].radius, 150);
    Fog_SetRevealAll(1);  // viewer 0 sees every circle
    EXPECT_EQ(Fog_CollectJamCircles(world.get(), c, 4), 2);
    // The count is capped by the array size passed in, here 1 of 2 circles.
    EXPECT_EQ(Fog_CollectJamCircles(world.get(), c, 1), 1);
    world->lineup.lineOfSight = 0;
    EXPECT_EQ(Fog_CollectJamCircles(world.get(), c, 4), 0);
    EXPECT_EQ(Fog_CollectJamCircles(nullptr, c, 4), 0);
}

TEST_F(FogDraw, SmokeRenderDarkensFogAndLaysMist)
{
    Open(64, 48);
    SDL_SetRenderDrawColor(app.renderer, 255, 255, 255, 255);
    SDL_RenderClear(app.renderer);
    // Canvas (x, y) shows world (x + 32, y + 32): cell centres at canvas 32k - 16.
    world->cameraX = 32;
    world->cameraZ = -32;
    world->viewWidth = 64;
    world->viewHeight = 48;
    Fill(FOG_IN_SIGHT);
    // Column 1 is the last clear one, with its centre at canvas x = 16; column 2 is unseen, with
    // its centre at 48. The fade lies between them, and x = 32 is halfway.
    for (int r = 0; r < 16; ++r)
        for (int c = 2; c < 16; ++c) Cell(c, r) = FOG_UNSEEN;
    // A mode is set beforehand so that the check below can tell whether drawing puts it back.
    SDL_SetRenderDrawBlendMode(app.renderer, SDL_BLENDMODE_MOD);
    Fog_DrawDimmed(world.get(), &app);
    SDL_BlendMode mode;
    SDL_GetRenderDrawBlendMode(app.renderer, &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_MOD);  // restored
    EXPECT_TRUE(PixelIs(4, 20, {255, 255, 255, 255}));  // between two clear cells
    EXPECT_TRUE(PixelIs(60, 20, {0, 0, 0, 255}));       // between two unseen cells
    const Rgba mid = Pixel(32, 20);                      // halfway from clear to unseen
    EXPECT_NEAR(mid[0], 128, 20);

    // The mist of an own jammer centred on the view brightens a black canvas.
    SDL_SetRenderDrawColor(app.renderer, 0, 0, 0, 255);
    SDL_RenderClear(app.renderer);
    FakeUnitDef jam;
    jam.sightdistancejam = 16;
    units.Add(units.AddDef(jam), 1, 64, 56);  // canvas (32, 24)
    Fog_DrawOverlay(world.get(), &app);
    // At the centre the mist colour is laid over black with alpha 40, about (30, 32, 37). The
    // corner (0, 0) is 40 pixels away, outside the radius of 16.
    EXPECT_TRUE(PixelIs(32, 24, {196 * 40 / 255, 208 * 40 / 255, 240 * 40 / 255, 255}, 3));
    EXPECT_TRUE(PixelIs(0, 0, {0, 0, 0, 255}));  // outside the disc
}

}  // namespace
