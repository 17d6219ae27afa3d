// The depth-tested model path in the program's own OpenGL window (Xvfb
// with Mesa): when it is available, its slices and depth clears, a batch
// refused half way, and the kit's models drawn with the depth test as the
// sorted paths draw them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "datakit/pcx.h"
#include "world/world.h"
#include "datakit/textures.h"
#include "render/gl3d.h"
#include "render/model_depth.h"
#include "render/model_order.h"
#include "render/model_raster.h"
#include "render/tex_atlas.h"
#include "core/mem.h"
#include "support/gl_window.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "support/model_fixtures.h"

namespace {

// Fixture for the depth path inside a real GL window. The path keeps state between calls (its
// availability, the batch position and the begin hook), so each test starts from a forgotten state
// and puts the hook back to null at the end.
class ModelDepthGl : public GlWindowTest {
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        ModelDepth_Forget();
    }
    // The hook, the depth state and the draw buffers go before the base class takes down the
    // window they were used with.
    void TearDown() override
    {
        ModelDepth_SetBeginHook(nullptr);
        ModelDepth_Forget();
        Units_FreeDrawBuffers();
        GlWindowTest::TearDown();
    }
    // A triangle of colour index 1 (white) at rest, projected `count` times,
    // instance k at x = xs[k] (or 20), z 20.
    BakedMesh *Triangles(int count, const std::vector<float> &xs = {})
    {
        KitQ3mNode n;
        n.name = "t";
        // Coordinates are 16.16 fixed point, so 65536 is one world unit. Projection mirrors x,
        // which turns the -8 into +8 on screen: at x 20, z 20 the corners land on (20, 20), (28,
        // 20) and (20, 28), and probe (22, 22) lies inside.
        n.vertices = {{0, 0, 0}, {-8 * 65536, 0, 0}, {0, 0, 8 * 65536}};
        n.prims = {{KIT_PAL_WHITE, "", {0, 1, 2}}};
        BakedMesh *m = Model_BakeKit(n);
        if (!m) return nullptr;
        m->shadedPalette = table.colours.data();
        EXPECT_EQ(Mesh_PrepareChunk(m, count), 0);
        ModelDrawBuffers *b = Mesh_DrawBuffers();
        Mesh_ComputePieceTransforms(m, nullptr, b->nodes);
        for (int k = 0; k < count; k++) {
            Mesh_ShadeFaces(m, b->nodes, nullptr, 0, 0, 0, 0, &kShadeFull);
            ModelPlacement p{};
            p.x = k < int(xs.size()) ? xs[size_t(k)] : 20;
            p.z = 20;
            p.alphaFactor = 255;
            // Instance k writes its vertices from slot k * vertexCount, so the instances lie one
            // after another in the shared buffers. The draw calls rely on this layout when they
            // are given count * vertexCount as the total.
            Mesh_ProjectPlaced(m, &p, 1.0f, k * m->vertexCount);
        }
        return m;
    }
    // The probe palette: red is the shade row times 8 and green is the colour index. Meshes hold a
    // bare pointer into it, so it has to outlive their drawing.
    ModelShadeTable table;
};

// Lets the first batch begin and refuses the second. The counter is static and only its parity
// matters, so an odd number of calls in one run would swap the two answers for the next.
int StopSecondBatch(void *, int)
{
    static int calls;
    return ++calls % 2 == 0 ? -1 : 0;
}

}  // namespace

TEST_F(ModelDepthGl, OffByEnvironmentWithoutTouchingGl)
{
    if (!app.renderer) return;
    // GL is shut down first, so that GL3D_IsReady still being 0 after the query shows that the
    // refusal came from the environment alone. With the setting at 1 the same query brings GL up
    // again.
    GL3D_Shutdown();
    env.Set("VGR_MODEL_DEPTH", "0");
    EXPECT_EQ(Units_ModelDepthAvailable(&app), 0);
    EXPECT_EQ(GL3D_IsReady(), 0);
    ModelDepth_Forget();
    env.Set("VGR_MODEL_DEPTH", "1");
    EXPECT_EQ(Units_ModelDepthAvailable(&app), 1);
    EXPECT_EQ(GL3D_IsReady(), 1);
}

TEST_F(ModelDepthGl, TheInstanceAfterTheBudgetReopensWithOneClear)
{
    if (!app.renderer) return;
    ASSERT_EQ(Units_ModelDepthAvailable(&app), 1);
    BakedMesh *m = Triangles(1025);
    ASSERT_NE(m, nullptr);
    ModelDepth_ResetPosition();
    EXPECT_EQ(Mesh_DrawDepthTested(&app, m, 1025, 1025 * m->vertexCount, 0), 1025);
    const DepthBatchInfo info = ModelDepth_Info();
    const int bits = GL3D_GetClassicDepthBits();
    // Each instance slice takes 14 bits of depth, and the bits left over count the slices, up to
    // 1024. With 24 bits the budget is 1 << 10 = 1024; with 16 bits it is 1 << 2 = 4.
    const int budget = 1 << std::min(bits - 14, 10);
    EXPECT_EQ(info.budget, budget);
    // One clear opens the first batch and one more comes each time the budget is used up. For 1025
    // instances a budget of 1024 gives 2 clears, and a budget of 4 gives 1 + 1024 / 4 = 257.
    EXPECT_EQ(info.clears, 1 + (1025 - 1) / budget);
    // The position counts the slices used in the current batch, from 1 up to the budget. Both 1025
    // - 1024 and 1025 - 4 * 256 leave 1.
    EXPECT_EQ(info.position, 1025 - budget * ((1025 - 1) / budget));
    ModelDepth_CloseBatch();
    Mesh_Free(m);
}

TEST_F(ModelDepthGl, ARefusedReopenLeavesTheRestToTheSortedPath)
{
    if (!app.renderer) return;
    ASSERT_EQ(Units_ModelDepthAvailable(&app), 1);
    ASSERT_EQ(GL3D_PrepareClassicPrograms(app.renderer), 0);
    const int bits = GL3D_GetClassicDepthBits();
    const int budget = 1 << std::min(bits - 14, 10);
    // Every instance at x 20 but the last, at x 120.
    std::vector<float> xs(size_t(budget) + 1, 20.0f);
    // The last instance stands apart because at x 20 the ones already drawn would hide whether the
    // sorted path had drawn it.
    xs.back() = 120;
    BakedMesh *m = Triangles(budget + 1, xs);
    ASSERT_NE(m, nullptr);
    ModelDepth_ResetPosition();
    ModelDepth_SetBeginHook(StopSecondBatch);
    const int total = (budget + 1) * m->vertexCount;
    // The return value is the number of instances drawn before the refusal, which is also the
    // index of the first one left. The sorted call below starts there, so no instance is drawn
    // twice or skipped.
    const int drawn = Mesh_DrawDepthTested(&app, m, budget + 1, total, 0);
    EXPECT_EQ(drawn, budget);
    Mesh_DrawSortedFrom(&app, m, drawn, budget + 1, total);
    SurfacePtr picture = ReadBack();
    ASSERT_TRUE(picture);
    // White at row 18 (a flat face facing up): red 144, green 1.
    EXPECT_TRUE(PixelIs(picture.get(), 22, 22, {144, KIT_PAL_WHITE, 0, 255}, 2));
    EXPECT_TRUE(PixelIs(picture.get(), 122, 22, {144, KIT_PAL_WHITE, 0, 255}, 2));
    Mesh_Free(m);
}

// The scene of the software renderer's tests, drawn with the depth test
// and without: the same colours at the same probes.
TEST_F(ModelDepthGl, KitModelsMatchTheSortedPaths)
{
    if (!app.renderer) return;
    struct Probe {
        int x, y, r, g;
    };
    const KitQ3mNode cube = KitQ3m_TwoPieceCube(8, ""), ship = KitQ3m_ShipHull(16), building = KitQ3m_CutBuilding(8);
    // Gold at row 11 (11 * 8 = 88) passed through the program's own tint function, so the probe
    // checks where the tint falls and does not fix its numbers here.
    const uint32_t tinted = Mesh_UnderWaterTint(0xFF000000u | 88 | KIT_PAL_GOLD << 8);
    struct Scene {
        const KitQ3mNode *model;
        float x, z;
        int water;
        ShadeParams params;
        std::vector<Probe> probes;
    };
    // The models stand 100 pixels apart so that they never cover each other. The ship's two probes
    // lie on either side of its water line, which crosses the front face at y 19.5.
    const Scene scenes[] = {
        {&cube, 32, 20, 0, kShadeFull, {{26, 12, 144, KIT_PAL_GREEN}, {32, 26, 88, KIT_PAL_GREEN}, {32, 14, 144, KIT_PAL_RED}}},
        {&ship, 132, 4, 1, kShadeFull, {{132, 17, 88, KIT_PAL_GOLD}, {132, 22, int(tinted & 0xFF), int((tinted >> 8) & 0xFF)}}},
        {&building, 232, 24, 0, kShadeFull,
         {{232, 38, 88, KIT_PAL_YELLOW}, {232, 20, 144, KIT_PAL_YELLOW}, {218, 20, 144, KIT_PAL_BLUE}}},
    };
    for (int depth : {1, 0}) {
        // The earlier answer is dropped before the query, so that availability is worked out under
        // this pass's setting.
        ModelDepth_Forget();
        env.Set("VGR_MODEL_DEPTH", depth ? "1" : "0");
        ASSERT_EQ(Units_ModelDepthAvailable(&app), depth);
        ModelDepth_ResetPosition();
        for (const Scene &s : scenes) {
            BakedMesh *m = Model_BakeKit(*s.model);
            ASSERT_NE(m, nullptr);
            m->shadedPalette = table.colours.data();
            ASSERT_EQ(Mesh_PrepareChunk(m, 1), 0);
            ModelDrawBuffers *b = Mesh_DrawBuffers();
            Mesh_ComputePieceTransforms(m, nullptr, b->nodes);
            Mesh_ShadeFaces(m, b->nodes, nullptr, 0, 0, 0, 0, &s.params);
            ModelPlacement p{};
            p.x = s.x;
            p.z = s.z;
            p.alphaFactor = 255;
            p.underWater = uint8_t(s.water);
            p.seaLevel = s.water ? 1.0f : 0.0f;
            // The buffers are shared between the scenes, so the level is written for each one
            // before projection; otherwise the ship's level of 1 would carry over to the building.
            b->waterLevel = p.seaLevel;
            Mesh_ProjectPlaced(m, &p, 1.0f, 0);
            const int drawn = Mesh_DrawDepthTested(&app, m, 1, m->vertexCount, 0);
            EXPECT_EQ(drawn, depth);
            if (!drawn && s.model == &building) {
                // The building's own path: ordered triangles.
                OrderContext ctx = {1, 0, 0, 0, s.x, s.z, 0};
                ModelOrder_SetContext(&ctx);
                const int count = Mesh_BuildTriangleList(m, 0, 1);
                Mesh_OrderTriangles(m, b->triangles, count);
                ModelOrder_SetContext(nullptr);
                // Emission writes into the same draw buffers, so the ordered records are copied
                // out and the loop walks its own list.
                std::vector<TriangleRecord> recs(b->triangles, b->triangles + count);
                // Vertices added by a split at the water line go after the model's own. A split
                // triangle takes four new vertices and nine indices, an unsplit one three indices.
                int vertexPos = m->vertexCount, indexPos = 0;
                for (const TriangleRecord &r : recs)
                    indexPos = Mesh_EmitTriangleClipped(r.a, r.b, r.c, indexPos, &vertexPos);
                Mesh_DrawIndexed(&app, nullptr, vertexPos, indexPos);
            } else if (!drawn) {
                Mesh_DrawSortedByHeight(&app, m, 1, m->vertexCount);
            }
            ModelDepth_CloseBatch();
            Mesh_Free(m);
        }
        SurfacePtr picture = ReadBack();
        ASSERT_TRUE(picture);
        for (const Scene &s : scenes)
            for (const Probe &q : s.probes)
                EXPECT_TRUE(PixelIs(picture.get(), q.x, q.y, {q.r, q.g, 0, 255}, 2)) << "depth " << depth;
        // Without this clear the sorted pass could succeed on pixels left by the depth pass.
        SDL_SetRenderDrawColor(app.renderer, 0, 0, 0, 255);
        SDL_RenderClear(app.renderer);
    }
}

// A textured face in band shading (depth test on and off) and in GPU
// shading: the same colour, the ramp's row of the face's shade.
TEST_F(ModelDepthGl, TexturedFaceMatchesInBandAndGpuShading)
{
    if (!app.renderer) return;
    const KitPalette pal = Kit_DefaultPalette();
    const std::vector<uint8_t> ramp = KitShd_Ramp(pal);
    MountedGame game({{"textures/slv_models.pxa", KitTex_Models()},
                      {"data/palettes/slv_textures.pcx", Kit_WritePcxPalette(pal)},
                      {"data/palettes/slv_textures.shd", ramp}});
    ASSERT_TRUE(game.ok());
    GameWorld *world = static_cast<GameWorld *>(Mem_Calloc(1, sizeof(GameWorld)));
    WorldInUse use(world);
    Models_RegisterWithUnits();
    // The variable overrides the option, so it must be unset for the cases below to choose by
    // option.
    env.Unset("VGR_GPU_SHADING");
    // The body's top faces the sky: row 18.
    const uint8_t *want = pal.rgb[ramp[18 * 256 + KIT_TEX_PLAIN_INDEX]];
    struct Case {
        int gpu, depth;
    };
    for (Case c : {Case{0, 1}, Case{0, 0}, Case{1, 1}}) {
        ModelDepth_Forget();
        env.Set("VGR_MODEL_DEPTH", c.depth ? "1" : "0");
        // Option and depth setting come before the atlas loads, because loading settles the
        // shading mode and GPU shading depends on the depth path. The model is baked afterwards,
        // against the loaded atlas.
        TexAtlas_SetGpuShadingOption(c.gpu);
        testing::internal::CaptureStderr();
        ASSERT_EQ(TexAtlas_LoadAll(&app), 0);
        BakedMesh *m = Model_BakeKit(KitQ3m_TwoPieceCube(8, KIT_TEX_PLAIN));
        testing::internal::GetCapturedStderr();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(TexAtlas_GpuShading(), c.gpu);
        ASSERT_EQ(Mesh_PrepareChunk(m, 1), 0);
        ModelDrawBuffers *b = Mesh_DrawBuffers();
        Mesh_ComputePieceTransforms(m, nullptr, b->nodes);
        Mesh_ShadeFaces(m, b->nodes, nullptr, 0, 0, 0, 0, &kShadeFull);
        ModelPlacement p{};
        p.x = 32;
        p.z = 20;
        p.alphaFactor = 255;
        Mesh_ProjectPlaced(m, &p, 1.0f, 0);
        ModelDepth_ResetPosition();
        if (Mesh_DrawDepthTested(&app, m, 1, m->vertexCount, 0) < 1) Mesh_DrawSortedByHeight(&app, m, 1, m->vertexCount);
        ModelDepth_CloseBatch();
        SurfacePtr picture = ReadBack();
        ASSERT_TRUE(picture);
        EXPECT_TRUE(PixelIs(picture.get(), 26, 12, {want[0], want[1], want[2], 255}, 2))
            << "gpu " << c.gpu << " depth " << c.depth;
        Mesh_Free(m);
        TexAtlas_FreeAll(&app);
        SDL_SetRenderDrawColor(app.renderer, 0, 0, 0, 255);
        SDL_RenderClear(app.renderer);
    }
    // The option is shared by the whole program, so it goes back to 1 for the tests that follow.
    TexAtlas_SetGpuShadingOption(1);
    Mesh_SetAtlasCalls(nullptr);
    Mem_Free(world);
}

TEST_F(ModelDepthGl, TranslucentInstancesBlendOnceEach)
{
    if (!app.renderer) return;
    ASSERT_EQ(Units_ModelDepthAvailable(&app), 1);
    // Two half-transparent triangles, one over the other: each instance is
    // drawn alone (depth first, then colour where it is nearest) and blends
    // once over what lies below: 144 / 2 over black, then 144 / 2 over that.
    BakedMesh *m = Triangles(2);
    ASSERT_NE(m, nullptr);
    ModelDrawBuffers *b = Mesh_DrawBuffers();
    // Only the alpha byte changes, to 0x80 or about one half. It is done after projection, which
    // writes these colours.
    for (int v = 0; v < 2 * m->vertexCount; v++) b->colour[v] = (b->colour[v] & 0x00FFFFFFu) | 0x80000000u;
    ModelDepth_ResetPosition();
    EXPECT_EQ(Mesh_DrawDepthTested(&app, m, 2, 2 * m->vertexCount, 1), 2);
    EXPECT_EQ(ModelDepth_Info().position, 2);
    ModelDepth_CloseBatch();
    SurfacePtr picture = ReadBack();
    ASSERT_TRUE(picture);
    // The first blend gives 144 / 2 = 72 and the second 72 + 72 / 2 = 108. A lost instance would
    // leave 72, and an instance blending twice would go past 108.
    EXPECT_TRUE(PixelIs(picture.get(), 22, 22, {108, 1, 0, 255}, 2));
    Mesh_Free(m);
}

TEST_F(ModelDepthGl, GpuShadingAskedByOptionAndEnvironment)
{
    if (!app.renderer) return;
    MountedGame game({{"textures/slv_models.pxa", KitTex_Models()}});
    ASSERT_TRUE(game.ok());
    GameWorld *world = static_cast<GameWorld *>(Mem_Calloc(1, sizeof(GameWorld)));
    WorldInUse use(world);
    Models_RegisterWithUnits();  // GPU shading asks the depth path through the units
    struct Case {
        int option;
        const char *env;
        int gpu;
    };
    // The environment wins over the option in both directions: "0" turns shading off against
    // option 1, and "1" or "yes" turns it on against option 0. The option decides only when the
    // variable is unset.
    for (Case c : {Case{1, nullptr, 1}, Case{0, nullptr, 0}, Case{1, "0", 0}, Case{0, "1", 1}, Case{0, "yes", 1}}) {
        if (c.env)
            env.Set("VGR_GPU_SHADING", c.env);
        else
            env.Unset("VGR_GPU_SHADING");
        TexAtlas_SetGpuShadingOption(c.option);
        testing::internal::CaptureStderr();
        EXPECT_EQ(TexAtlas_LoadAll(&app), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(TexAtlas_GpuShading(), c.gpu) << c.option << " " << (c.env ? c.env : "-");
        // In GPU shading the bands are never trimmed: one band.
        EXPECT_EQ(TexAtlas_NeedsBandTrim(), c.gpu ? 0 : 1);
        TexAtlas_FreeAll(&app);
    }
    TexAtlas_SetGpuShadingOption(1);
    Mesh_SetAtlasCalls(nullptr);
    Mem_Free(world);
}
