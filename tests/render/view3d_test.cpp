// The 3D view over the recording GL3D layer: terrain building, the skirt,
// fog refresh, batches in pieces, sprites, the camera ties to the classic
// scroll position and the backend's slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/appcontext.h"
#include "core/mem.h"
#include "render/orbit_camera.h"
#include "render/view3d.h"
#include "render/view3d_internal.h"
#include "support/gl3d_recorder.h"
#include "render/view3d_fixture.h"
#include "units/obj3d.h"
#include "world/fog.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Checks the 3D view by what it asks of the GL layer: the fixture's recorder keeps the calls, so
// tests count meshes, draws and vertices and read the floats themselves. The tests share the
// global g_View3D, which the fixture zeroes before and after a test. Most follow one path: make a
// FakeWorld, build its terrain or draw a frame, then look at g_View3D and the recorded calls.
// Where a test counts the calls of one step, it clears the recording just before that step. Camera
// tests also read the world's cameraX and cameraZ, which the 3D camera must keep in step.
class View3DTest : public testing::Test {
protected:
    // As a fixture member it is made before SetUp and outlives TearDown, so the frees in TearDown
    // still reach it and its live counts can be read afterwards.
    GL3DRecorder gl{16};
    void SetUp() override { std::memset(&g_View3D, 0, sizeof g_View3D); }
    // The order matters: first free, then count what is still alive, and zero the state last.
    // Zeroing first would lose the handles, and the meshes and textures would stay counted as
    // live.
    void TearDown() override
    {
        View3D_FreeTerrain();
        View3D_FreeScratch();
        ModelStore_FreeAll();
        EXPECT_EQ(gl.LiveMeshes(), 0);
        EXPECT_EQ(gl.LiveTextures(), 0);
        std::memset(&g_View3D, 0, sizeof g_View3D);
    }
};

TEST_F(View3DTest, MapOf64By64BlocksIsOneMeshOfTileRuns)
{
    // 64 x 64 blocks are 4096, under the 7000 that one mesh takes. Tiles are 16 blocks wide, so
    // the map has 4 x 4 = 16 of them, and with a single chunk a tile is one run.
    FakeWorld w(64, 64);
    testing::internal::CaptureStderr();
    ASSERT_EQ(View3D_BuildTerrain(w.get()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "View3D: terrain 4096 blocks, 1 meshes, 16 runs, 0 chunk textures\n");
    EXPECT_EQ(g_View3D.meshCount, 1);
    ASSERT_EQ(g_View3D.runCount, 16);
    for (int i = 0; i < 16; ++i) {
        // A tile has 16 x 16 = 256 blocks, and a block has 24 indices, which is 8 triangles.
        EXPECT_EQ(g_View3D.runs[i].indexCount, 24 * 256);
        // A tile is 512 x 512 units: its sphere stays within one.
        EXPECT_NEAR(g_View3D.runs[i].radius, 0.5f * std::sqrt(2.0f * 512 * 512), 1.0f);
    }
    EXPECT_TRUE(View3D_TerrainCurrent(w.get()));
    FakeWorld other(4, 4);
    // Terrain belongs to the world it was built from: another world is not current even though a
    // built terrain exists.
    EXPECT_FALSE(View3D_TerrainCurrent(other.get()));
}

TEST_F(View3DTest, ThreeChunksInATileAreThreeRuns)
{
    // A single tile whose columns 0 to 4 use chunk 0, 5 to 9 chunk 1 and 10 to 15 chunk 2. A run
    // has one chunk, so the tile falls into three runs, in chunk order.
    FakeWorld w(16, 16, 3, [](int c, int) { return c < 5 ? 0 : c < 10 ? 1 : 2; });
    ASSERT_EQ(View3D_BuildTerrain(w.get()), 0);
    ASSERT_EQ(g_View3D.runCount, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_View3D.runs[i].chunk, i);
    gl.Clear();
    View3D_DrawTerrainRuns(nullptr);
    EXPECT_EQ(gl.Of(GL3D_OP_TERRAIN).size(), 3u);
}

TEST_F(View3DTest, MoreThan7000BlocksSplitAcrossMeshes)
{
    // 10,000 blocks: 7000 fill the first mesh and 3000 go to the second. At 9 vertices a block the
    // first has 63,000, which 16-bit indices can still address.
    FakeWorld w(100, 100);
    ASSERT_EQ(View3D_BuildTerrain(w.get()), 0);
    EXPECT_EQ(g_View3D.meshCount, 2);
    const auto meshes = gl.Of(GL3D_OP_CREATE_MESH);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[0]->vertexCount, 9 * 7000);
    EXPECT_EQ(meshes[1]->vertexCount, 9 * 3000);
    // One tile and chunk group was cut at the mesh's end into two runs.
    int split = 0;
    // Counts the places where the run list passes from mesh 0 to mesh 1. One such place means the
    // runs of a mesh lie together in the list.
    for (int i = 1; i < g_View3D.runCount; ++i)
        split += g_View3D.runs[i].mesh == 1 && g_View3D.runs[i - 1].mesh == 0;
    EXPECT_EQ(split, 1);
}

TEST_F(View3DTest, BlockVerticesEdgesAndUnknownPictureSize)
{
    // Two blocks by one have 5 x 3 height corners, 16 units apart, so index r * 5 + 4 is the east
    // column of row r.
    FakeWorld w(2, 1);
    // A rising east edge: the last corner column repeats into the clamp.
    for (int r = 0; r < 3; ++r) w.heights[size_t(r) * 5 + 4] = 42;
    ASSERT_EQ(View3D_BuildTerrain(w.get()), 0);
    const auto meshes = gl.Of(GL3D_OP_CREATE_MESH);
    ASSERT_EQ(meshes.size(), 1u);
    // A terrain vertex is 8 floats: position in 0 to 2, normal in 3 to 5, texture coordinates in 6
    // and 7. A block's 9 vertices run row by row from its north-west corner.
    const std::vector<float> &v = meshes[0]->vertices;
    // Block 1's corner (2, 0) is the map's north-east corner.
    const float *ne = &v[8 * (9 + 2)];
    EXPECT_FLOAT_EQ(ne[0], 64.0f);
    EXPECT_FLOAT_EQ(ne[1], 42.0f);
    // Its normal's slope uses the clamped neighbour: -(42 - 10) / 32 = -1.
    EXPECT_NEAR(ne[3], -1.0f / std::sqrt(2.0f), 1e-5f);
    // Unknown picture size: mapped as 512 wide, inset by half a texel.
    EXPECT_FLOAT_EQ(v[6], 0.5f / 512.0f);
    // Vertex 2 is the block's east corner, 32 texels along; the half-texel inset there goes
    // inwards, to 31.5.
    EXPECT_FLOAT_EQ(v[8 * 2 + 6], 31.5f / 512.0f);
    // The first block's first triangle.
    const std::vector<uint16_t> first(meshes[0]->indices.begin(), meshes[0]->indices.begin() + 6);
    // Six indices are two triangles, which fill the north-west quarter of the block: corners 0 and
    // 1 on the north row, 3 and 4 on the next.
    EXPECT_EQ(first, (std::vector<uint16_t>{0, 3, 1, 1, 3, 4}));
}

TEST_F(View3DTest, MissingParts)
{
    FakeWorld w(4, 4);
    // The parts are taken away one after another and not put back: the build must return -1
    // without corner heights, without a world and without a terrain grid.
    w->terrainMap.cornerHeights = nullptr;
    EXPECT_EQ(View3D_BuildTerrain(w.get()), -1);
    EXPECT_EQ(View3D_BuildTerrain(nullptr), -1);
    w->terrainGrid = nullptr;
    EXPECT_EQ(View3D_BuildTerrain(w.get()), -1);
}

TEST_F(View3DTest, SkirtLimits)
{
    FakeWorld w(128, 128);  // 4096 x 4096
    // Low over the map's middle, looking north to the horizon.
    OrbitCam_Init(&g_View3D.camera, 2048.0f, 2048.0f, 640, 480);
    g_View3D.camera.pitch = 0.25f;
    g_View3D.camera.distance = 400.0f;
    g_View3D.camera.farClip = 20000.0f;
    gl.Clear();
    // No terrain is built here: the skirt needs just the world and the camera set above.
    View3D_DrawMapSkirt(w.get());
    auto draws = gl.Of(GL3D_OP_EFFECTS);
    ASSERT_EQ(draws.size(), 1u);
    // The wall's 2048 vertices, then the apron's.
    EXPECT_GT(draws[0]->vertexCount, 2048);
    EXPECT_EQ(draws[0]->blend, 0);
    EXPECT_EQ(draws[0]->texture, nullptr);
    // Black ground at -1, all of it inside the view, out to the far
    // distance straight ahead.
    float matrix[16];
    Frustum frustum;
    OrbitCam_ViewProjection(&g_View3D.camera, matrix);
    Frustum_FromMatrix(matrix, &frustum);
    float eye[3], right[3], up[3], forward[3];
    OrbitCam_GetEye(&g_View3D.camera, eye);
    OrbitCam_Basis(&g_View3D.camera, right, up, forward);
    const std::vector<float> &v = draws[0]->vertices;
    ASSERT_EQ(v.size(), size_t(draws[0]->vertexCount) * VIEW3D_BATCH_FLOATS);
    float farthest = 0.0f;
    // Starts behind the wall's vertices, since the checks for height, colour and view hold for the
    // apron.
    for (size_t i = 2048; i < size_t(draws[0]->vertexCount); ++i) {
        const float *p = &v[i * VIEW3D_BATCH_FLOATS];
        EXPECT_EQ(p[1], -1.0f);
        // Floats 5 to 7 of a batch vertex are red, green and blue; the sum is 0 for black.
        EXPECT_EQ(p[5] + p[6] + p[7], 0.0f);
        for (const float *plane : frustum.planes) {
            // The planes need not be of unit length. Dividing by the normal's length turns the
            // result into a distance, so the tolerance of 0.5 is in world units.
            const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
            EXPECT_GE((plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3]) / length, -0.5f)
                << "vertex " << i << " at " << p[0] << ", " << p[2] << " is outside the view";
        }
        // The offset from the eye, projected on the forward direction, is the depth in the view,
        // which is what the far clip distance measures.
        farthest = std::max(farthest,
                            (p[0] - eye[0]) * forward[0] + (p[1] - eye[1]) * forward[1] + (p[2] - eye[2]) * forward[2]);
    }
    EXPECT_NEAR(farthest, 20000.0f, 20.0f);
    // 4 (cx + cz) + 8 above 65535: no skirt at all.
    w->mapWidth = w->mapHeight = 16 * 8200;
    gl.Clear();
    View3D_DrawMapSkirt(w.get());
    EXPECT_TRUE(gl.Of(GL3D_OP_EFFECTS).empty());
}

// A piece of the apron keeps what lies on the inner side of a plane: all
// of it, none, or the part cut at the plane's line.
TEST(View3DApron, APieceIsCutAtAPlane)
{
    const float square[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    struct Case {
        const char *what;
        float plane[4];  // inside: ax + by + cz + d >= 0, on y = -1
        int kept;
        float low, high;  // the kept x range
    };
    // For the cut corner, inside means x + z + 15 >= 0. Corner (-10, -10) gives -5 and is out, the
    // other three are in, and two points on the cut line replace the lost one: 5 in all. In the
    // last case y = -1 cancels d = 1, which leaves x >= 0; ignoring the height would keep x down
    // to -1.
    const Case cases[] = {
        {"wholly inside", {1, 0, 0, 50}, 4, -10, 10},
        {"cut through its middle", {1, 0, 0, 0}, 4, 0, 10},
        {"wholly outside", {1, 0, 0, -50}, 0, 0, 0},
        {"its corner cut off", {1, 0, 1, 15}, 5, -10, 10},
        {"the plane's height counts", {1, 1, 0, 1}, 4, 0, 10},
    };
    for (const Case &c : cases) {
        // One plane adds at most one corner to a convex piece, so a square needs room for five.
        float out[5][2];
        const int n = View3D_ClipGroundPiece(square, 4, c.plane, out);
        EXPECT_EQ(n, c.kept) << c.what;
        float low = 1e9f, high = -1e9f;
        for (int i = 0; i < n; ++i) {
            // The plane's b is subtracted because the ground lies at y = -1. Points on the cut
            // line may miss zero by rounding.
            EXPECT_GE(c.plane[0] * out[i][0] - c.plane[1] + c.plane[2] * out[i][1] + c.plane[3], -1e-4f) << c.what;
            low = std::min(low, out[i][0]);
            high = std::max(high, out[i][0]);
        }
        // With nothing kept, low and high still have their starting values and say nothing.
        if (n > 0) {
            EXPECT_NEAR(low, c.low, 1e-4f) << c.what;
            EXPECT_NEAR(high, c.high, 1e-4f) << c.what;
        }
    }
}

// The apron's rings double out from the map's edge and end at the reach;
// no reach, no rings.
TEST(View3DApron, RingsDoubleOutToTheReach)
{
    struct Case {
        float reach;
        std::vector<float> rings;
    };
    // The last entry is the reach itself, not the next doubling: 20000 follows 16384. A reach
    // equal to a ring, such as 256, gives that ring once, and one below the first ring gives a
    // single ring at the reach.
    const Case cases[] = {
        {20000.0f, {256, 512, 1024, 2048, 4096, 8192, 16384, 20000}},
        {300.0f, {256, 300}},
        {256.0f, {256}},
        {100.0f, {100}},
        {0.0f, {}},
        // A reach past the last ring's doubling: the last ring takes it.
        {1e9f, {256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072, 262144, 1e9f}},
    };
    for (const Case &c : cases) {
        float rings[VIEW3D_APRON_RINGS];
        const int n = View3D_ApronRings(c.reach, rings);
        // Exact comparison is fine here: the rings are powers of two or the reach unchanged.
        EXPECT_EQ(std::vector<float>(rings, rings + n), c.rings) << "reach " << c.reach;
    }
}

TEST_F(View3DTest, FogRefreshesOnTheSixthFrame)
{
    FakeWorld w(64, 64);
    std::vector<uint8_t> fog(64 * 64, 0);
    w->fogWidth = w->fogHeight = 64;
    w->fogCellSize = 32;
    ASSERT_EQ(View3D_BuildTerrain(w.get()), 0);
    // Building the terrain also makes the fog texture, so the fog size has to be set on the world
    // before the build.
    ASSERT_NE(g_View3D.fogTexture, nullptr);
    EXPECT_EQ(g_View3D.fogWidth, 64);
    gl.Clear();
    View3D_RefreshFog(w.get());  // the first frame refreshes
    EXPECT_EQ(gl.Of(GL3D_OP_UPDATE_TEXTURE).size(), 1u);
    // Calls 2 to 6 upload nothing and call 7 does: one upload in six calls.
    for (int i = 0; i < 5; ++i) View3D_RefreshFog(w.get());
    EXPECT_EQ(gl.Of(GL3D_OP_UPDATE_TEXTURE).size(), 1u);
    View3D_RefreshFog(w.get());
    EXPECT_EQ(gl.Of(GL3D_OP_UPDATE_TEXTURE).size(), 2u);
}

// Batches are drawn whole in pieces of at most 65,536 vertices.
TEST_F(View3DTest, BatchesDrawWholeInPieces)
{
    // Each case needs more than one piece: 80,000, 70,200, 96,000 and 67,200 vertices. 54 does not
    // divide 65,536, so a piece holds at most 1213 beams, or 65,502 vertices, and the next beam
    // must open a new one.
    const struct {
        const char *what;
        int items, vertices, indices;
    } cases[] = {{"sprites", 20000, 4, 6}, {"beams", 1300, 54, 144}, {"rings", 2000, 48, 72}, {"cloak", 700, 96, 288}};
    for (const auto &c : cases) {
        gl.Clear();
        View3DBatch batch;
        View3D_BatchBegin(&batch, nullptr, 0, 1);
        for (int i = 0; i < c.items; ++i) {
            float *v;
            uint16_t *idx;
            // The item's indices must be offset by the returned base, which counts from the start
            // of the current piece, not of the whole batch.
            const int base = View3D_BatchItem(&batch, c.vertices, c.indices, &v, &idx);
            ASSERT_GE(base, 0);
            for (int k = 0; k < c.vertices; ++k) View3D_PutVertex(v + 9 * k, float(i), 0, 0, 0, 0, 1, 1, 1, 1);
            for (int k = 0; k < c.indices; ++k) idx[k] = uint16_t(base + k % c.vertices);
        }
        // Ending the batch draws what is still collected; without it the totals below would fall
        // short.
        View3D_BatchEnd(&batch);
        int vertices = 0, indices = 0;
        for (const GL3DCall *call : gl.Of(GL3D_OP_EFFECTS)) {
            EXPECT_LE(call->vertexCount, 65536) << c.what;
            // An index past its own piece's vertices would mean that an item kept the base of an
            // earlier piece.
            for (uint16_t i : call->indices) ASSERT_LT(int(i), call->vertexCount) << c.what;
            // Every item lies whole inside one piece.
            EXPECT_EQ(call->vertexCount % c.vertices, 0) << c.what;
            vertices += call->vertexCount;
            indices += call->indexCount;
        }
        EXPECT_EQ(vertices, c.items * c.vertices) << c.what;
        EXPECT_EQ(indices, c.items * c.indices) << c.what;
    }
}

TEST_F(View3DTest, JamMistRowsSegmentsAndTheMapEdge)
{
    FakeWorld w(64, 64);
    const struct {
        int radius, rows, segments;
    } cases[] = {{100, 5, 48}, {2000, 64, 256}};
    for (const auto &c : cases) {
        gl.Clear();
        View3D_DrawJamCircle(w.get(), 1024, 1024, c.radius);
        const auto draws = gl.Of(GL3D_OP_EFFECTS);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0]->vertexCount, c.rows * c.segments) << c.radius;
        // Neighbouring rows are joined by one quad, 6 indices, per segment: 5 rows of 48 give 6 x
        // 4 x 48 = 1152.
        EXPECT_EQ(draws[0]->indexCount, (6 * c.rows - 6) * c.segments) << c.radius;
        EXPECT_EQ(draws[0]->blend, 1);
        // The rim is clear, the inner rows faint.
        const std::vector<float> &v = draws[0]->vertices;
        // Float 8 of a batch vertex is its alpha. The last row begins at vertex (rows - 1) *
        // segments.
        EXPECT_FLOAT_EQ(v[9 * (c.rows - 1) * c.segments + 8], Fog_EdgeAlpha(1.0f));
        EXPECT_FLOAT_EQ(v[8], Fog_EdgeAlpha(0.0f));
    }
    // At the map's west edge the circle is squeezed onto the edge.
    gl.Clear();
    // Centre 20 with radius 100 would reach x = -80, so the lowest x must come out as exactly 0.
    View3D_DrawJamCircle(w.get(), 20, 1024, 100);
    const std::vector<float> &v = gl.Of(GL3D_OP_EFFECTS)[0]->vertices;
    float lowest = 1e9f;
    for (size_t i = 0; i < v.size(); i += 9) lowest = std::min(lowest, v[i]);
    EXPECT_FLOAT_EQ(lowest, 0.0f);
}

TEST_F(View3DTest, SpritesOfOneTextureAreOneBatch)
{
    GL3DTexture a{}, b{};
    std::vector<View3DSprite> sprites(6);
    for (int i = 0; i < 6; ++i) {
        sprites[size_t(i)] = {};
        sprites[size_t(i)].texture = i % 2 ? &a : &b;
        sprites[size_t(i)].width = 10;
        sprites[size_t(i)].top = 20;
        sprites[size_t(i)].brightness = 1;
    }
    // The textures alternate in the array. Sorting puts the three sprites of a texture side by
    // side, which makes two draws of 3 x 4 = 12 vertices.
    std::qsort(sprites.data(), sprites.size(), sizeof(View3DSprite), View3D_CompareSpriteTexture);
    View3D_DrawSpriteBatch(sprites.data(), 6);
    const auto draws = gl.Of(GL3D_OP_EFFECTS);
    ASSERT_EQ(draws.size(), 2u);
    for (const GL3DCall *d : draws) {
        EXPECT_EQ(d->vertexCount, 12);
        EXPECT_EQ(d->alphaCut, 1);
        EXPECT_EQ(d->blend, 0);
    }
}

TEST_F(View3DTest, FlatSpriteLiesOnTheGround)
{
    View3DSprite s{};
    s.x = 100;
    s.z = 200;
    s.flat = 1;
    s.bottom = 10.5f;
    s.top = 10.5f + 32.0f;  // a mana sprite 16 high covers twice its height in z
    s.left = 8;
    s.width = 16;
    s.brightness = 1;
    View3D_DrawSpriteBatch(&s, 1);
    const auto draws = gl.Of(GL3D_OP_EFFECTS);
    ASSERT_EQ(draws.size(), 1u);
    const std::vector<float> &v = draws[0]->vertices;
    // A flat sprite has all four corners at the height of its bottom; top minus bottom becomes its
    // depth in z instead.
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(v[9 * k + 1], 10.5f);
    // The depth of 32 is centred on z = 200, from 184 to 216. In x the sprite starts at 100 - 8 =
    // 92 and ends 16 further on, at 108.
    EXPECT_FLOAT_EQ(v[2], 184.0f);
    EXPECT_FLOAT_EQ(v[9 * 2 + 2], 216.0f);
    EXPECT_FLOAT_EQ(v[0], 92.0f);
    EXPECT_FLOAT_EQ(v[9], 108.0f);
}

// ---- Camera and classic scroll ----

TEST_F(View3DTest, EnteringCentresOverTheClassicView)
{
    FakeWorld w(128, 128);
    w->cameraX = 1000;
    w->cameraZ = 600;
    testing::internal::CaptureStderr();
    View3D_ResetCamera(w.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "View3D: camera over (1320, 840)\n");
    const OrbitCamera *cam = View3D_GetCamera();
    // The classic scroll position is the view's top-left corner, the 3D target its middle: 1000 +
    // 320 and 600 + 240.
    EXPECT_FLOAT_EQ(cam->targetX, 1320.0f);
    EXPECT_FLOAT_EQ(cam->targetZ, 840.0f);
    EXPECT_NEAR(cam->pitch, 1.1071488f, 1e-6f);
    EXPECT_NEAR(cam->distance, 579.4113f, 1e-3f);
}

TEST_F(View3DTest, SyncClampsWithTheClassicRule)
{
    // The scroll is the target less 320, kept between 0 and the map width less 640. Target 1998
    // gives 1678, cut to 2048 - 640 = 1408. On a map 512 wide the upper bound is negative, and 0
    // wins.
    const struct {
        int mapWidth;
        float target;
        int want;
    } cases[] = {{2048, 100.0f, 0}, {2048, 1998.0f, 1408}, {2048, 1000.0f, 680}, {512, 300.0f, 0}};
    for (const auto &c : cases) {
        FakeWorld w(c.mapWidth / 32, 64);
        g_View3D.camera.targetX = c.target;
        g_View3D.camera.targetZ = 1000.0f;
        View3D_SyncClassicScroll(w.get());
        EXPECT_EQ(w->cameraX, c.want) << c.mapWidth << " wide, target " << c.target;
        EXPECT_EQ(w->cameraZ, 1000 - 240);
    }
}

TEST_F(View3DTest, ScrollNeedsTheTerrainOfThisWorld)
{
    FakeWorld w(64, 64);
    AppContext app{};
    // Init refuses a null window or renderer, so the app's own address is used for both. Neither
    // may reach a real SDL call in this test.
    app.window = reinterpret_cast<SDL_Window *>(&app);
    app.renderer = reinterpret_cast<SDL_Renderer *>(&app);
    ASSERT_EQ(View3D_Init(&app), 0);
    View3D_ResetCamera(w.get());
    // A copy, not the pointer: View3D_GetCamera gives the live camera, which the scrolling below
    // changes.
    const OrbitCamera before = *View3D_GetCamera();
    View3D_Scroll(w.get(), 40, 0);  // before the first frame: nothing
    EXPECT_EQ(View3D_GetCamera()->targetX, before.targetX);
    EXPECT_EQ(w->cameraX, 0);
    ASSERT_EQ(View3D_BuildTerrain(w.get()), 0);
    View3D_Scroll(w.get(), 0, 0);
    EXPECT_EQ(View3D_GetCamera()->targetX, before.targetX);
    View3D_Scroll(w.get(), 40, 0);
    EXPECT_GT(View3D_GetCamera()->targetX, before.targetX);
    // A scroll moves the classic position too, so that leaving the 3D view shows the same place.
    EXPECT_EQ(w->cameraX, int(View3D_GetCamera()->targetX) - 320);
}

TEST_F(View3DTest, ZoomInForASecondAtAnyFrameRate)
{
    // Both rates cover one second, in 10 steps of 0.1 or 200 of 0.005, and must end at the same
    // distance.
    for (int fps : {10, 200}) {
        FakeWorld w(128, 128);
        AppContext app{};
        app.window = reinterpret_cast<SDL_Window *>(&app);
        app.renderer = reinterpret_cast<SDL_Renderer *>(&app);
        std::memset(&g_View3D, 0, sizeof g_View3D);
        ASSERT_EQ(View3D_Init(&app), 0);
        ASSERT_EQ(View3D_BuildTerrain(w.get()), 0);
        View3D_ResetCamera(w.get());
        // Set after the reset, which puts in a distance of its own.
        g_View3D.camera.distance = 2000.0f;
        View3DCameraKeys keys{};
        keys.held[VIEW3D_ZOOM_IN] = 1;
        for (int i = 0; i < fps; ++i) View3D_ControlCamera(w.get(), &app, &keys, 1.0f / float(fps), 0, 0, 0, 0);
        EXPECT_NEAR(g_View3D.camera.distance, 700.0f, 0.5f) << fps << " frames a second";
        // Freed before the next round zeroes g_View3D; otherwise the first round's mesh would stay
        // alive and fail the count in TearDown.
        View3D_FreeTerrain();
    }
}

TEST_F(View3DTest, InitTwiceStartsGlOnce)
{
    AppContext app{};
    EXPECT_EQ(View3D_Init(&app), -1);  // no window or renderer
    // The missing window is noticed before GL is touched.
    EXPECT_EQ(gl.Inits(), 0);
    app.window = reinterpret_cast<SDL_Window *>(&app);
    app.renderer = reinterpret_cast<SDL_Renderer *>(&app);
    EXPECT_EQ(View3D_Init(&app), 0);
    EXPECT_EQ(View3D_Init(&app), 0);
    EXPECT_EQ(gl.Inits(), 1);
    // Shut down first, because Init on a view that is already up returns 0 without starting GL
    // again, and the failing start below would not be tried.
    View3D_Shutdown(&app);
    EXPECT_EQ(View3D_IsReady(), 0);
    gl.SetReady(false);
    testing::internal::CaptureStderr();
    EXPECT_EQ(View3D_Init(&app), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "View3D: no usable GL context, staying classic\n");
}

TEST_F(View3DTest, OneFrameInPassOrderAndAStatisticsLineEvery300)
{
    FakeWorld w(32, 32);
    AppContext app{};
    app.window = reinterpret_cast<SDL_Window *>(&app);
    app.renderer = reinterpret_cast<SDL_Renderer *>(&app);
    app.windowW = 640;
    app.windowH = 480;
    ASSERT_EQ(View3D_Init(&app), 0);
    testing::internal::CaptureStderr();
    // The first draw builds the terrain and places the camera by itself, as the two log lines
    // show.
    View3D_Draw(w.get(), &app, nullptr);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("View3D: terrain 1024 blocks"), std::string::npos) << log;
    EXPECT_NE(log.find("View3D: camera over"), std::string::npos) << log;
    const std::vector<GL3DOp> ops = gl.Ops();
    auto at = [&](GL3DOp op) {
        for (size_t i = 0; i < ops.size(); ++i)
            if (ops[i] == op) return int(i);
        return -1;
    };
    // A missing operation gives -1, which would pass as being earlier. With BEGIN known to be
    // there, the comparisons below also prove that the other two were recorded.
    ASSERT_GE(at(GL3D_OP_BEGIN), 0);
    EXPECT_LT(at(GL3D_OP_BEGIN), at(GL3D_OP_TERRAIN));
    EXPECT_LT(at(GL3D_OP_TERRAIN), at(GL3D_OP_EFFECTS));  // then the skirt
    EXPECT_EQ(ops.back(), GL3D_OP_END);
    testing::internal::CaptureStderr();
    // Starts at 1 because the draw above was frame one: 600 frames in all, hence two statistics
    // lines.
    for (int i = 1; i < 600; ++i) View3D_Draw(w.get(), &app, nullptr);
    log = testing::internal::GetCapturedStderr();
    int lines = 0;
    for (size_t p = log.find("View3D: 300 frames"); p != std::string::npos; p = log.find("View3D: 300 frames", p + 1))
        ++lines;
    EXPECT_EQ(lines, 2);
}

TEST_F(View3DTest, SkyPointGivesNoGroundAndNoUnit)
{
    FakeWorld w(32, 32);
    AppContext app{};
    app.window = reinterpret_cast<SDL_Window *>(&app);
    app.renderer = reinterpret_cast<SDL_Renderer *>(&app);
    app.windowW = 640;
    app.windowH = 480;
    app.scale = 1.0f;
    ASSERT_EQ(View3D_Init(&app), 0);
    // One frame is drawn first so that the terrain and the camera exist for the queries below.
    View3D_Draw(w.get(), &app, nullptr);
    g_View3D.camera.pitch = 0.21f;  // low: the top of the view looks at the sky
    int32_t x = -1, z = -1;
    EXPECT_EQ(View3D_ScreenToWorld(w.get(), &app, 320, 0, &x, &z), 0);
    EXPECT_EQ(View3D_PickUnit(w.get(), &app, 320, 0), -1);
    // Outside the viewport: nothing either.
    EXPECT_EQ(View3D_ScreenToWorld(w.get(), &app, 700, 10, &x, &z), 0);
    // The centre meets the ground near the target, folded by half its height.
    g_View3D.camera.pitch = 1.1071488f;
    ASSERT_EQ(View3D_ScreenToWorld(w.get(), &app, 320, 240, &x, &z), 1);
    EXPECT_NEAR(x, g_View3D.camera.targetX, 2.0f);
    // The ground is 10 high, and the classic view shifts a point up by half its height, hence the
    // 5.
    EXPECT_NEAR(z, g_View3D.camera.targetZ - 5.0f, 3.0f);
}

TEST_F(View3DTest, ModelMatrixMirrorsX)
{
    float m[16];
    View3D_ModelMatrix(m, 1, 2, 3, 0, 0, 0, 2.0f);
    // Column by column: the scale of 2 is on the diagonal, negative for x, and the position stands
    // unscaled in entries 12 to 14. Mirroring one axis also turns the winding of the model's
    // triangles round.
    const float want[16] = {-2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], want[i]) << i;
}

}  // namespace
