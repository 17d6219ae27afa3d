#include "render/model_raster.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/mem.h"
#include "data/canvas.h"

#include "datakit/pcx.h"
#include "datakit/qar_writer.h"
#include "datakit/sides.h"
#include "datakit/textures.h"
#include "datakit/uvd.h"
#include "render/gl3d.h"
#include "render/model_depth.h"
#include "render/model_order.h"
#include "render/tex_atlas.h"
#include "render/world_pass.h"
#include "support/kit_world.h"
#include "support/model_fixtures.h"
#include "support/mount_game.h"
#include "support/soft_renderer.h"
#include "units/qsb_vm.h"
#include "units/render_facts.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_drawing.h"
#include "units/unit_table.h"
#include "world/features.h"

namespace {

struct MeshHolder {
    BakedMesh *mesh;
    explicit MeshHolder(BakedMesh *m) : mesh(m) {}
    ~MeshHolder() { Mesh_Free(mesh); }
    BakedMesh *operator->() const { return mesh; }
};

constexpr float kLight[3] = {0.4718717f, 0.78778577f, 0.39589235f};

ModelPlacement Place(float x, float z, float base, float heading = 0)
{
    ModelPlacement p{};
    p.x = x;
    p.z = z;
    p.base = base;
    p.heading = heading;
    p.alphaFactor = 255;
    return p;
}

// Poses (rest or the given states), shades and projects one instance at base 0.
void Project(const BakedMesh *m, const ModelPlacement &p, const QsbPieceState *states = nullptr,
             const ShadeParams &params = kShadeFull)
{
    ASSERT_EQ(Mesh_PrepareChunk(m, 1), 0);
    ModelDrawBuffers *b = Mesh_DrawBuffers();
    Mesh_ComputePieceTransforms(m, states, b->nodes);
    Mesh_ShadeFaces(m, b->nodes, states, states ? m->pieceCount : 0, p.heading, p.pitch, p.roll, &params);
    Mesh_ProjectPlaced(m, &p, 1.0f, 0);
}

// Sets vertex v of the buffers for the hand-made water cases.
void SetVertex(int v, float x, float y, float h, uint32_t colour)
{
    ModelDrawBuffers *b = Mesh_DrawBuffers();
    b->screen[2 * v] = x;
    b->screen[2 * v + 1] = y;
    b->uv[2 * v] = b->uv[2 * v + 1] = 0;
    b->height[v] = h;
    b->colour[v] = colour;
    b->shadeRow[v] = 15;
    b->underWater[v] = h <= b->waterLevel ? 1 : 0;
}

}  // namespace

TEST(ModelRaster, ShadeRowsOfAFaceLitHeadOn)
{
    MeshPrim face{};
    for (int k = 0; k < 3; k++) face.normal[k] = kLight[k];
    EXPECT_EQ(Units_FaceShadeLevel(&face, kLight, 0, &kShadeFull), 21);
    EXPECT_EQ(Units_FaceShadeLevel(&face, kLight, 0, &kShadeMobile), 16);
    EXPECT_EQ(Units_FaceShadeLevel(&face, kLight, 1, &kShadeFull), 15);
    // Turned away: clamped at row 0; a unit that moves stays within 13..17.
    for (float &n : face.normal) n = -n;
    EXPECT_EQ(Units_FaceShadeLevel(&face, kLight, 0, &kShadeFull), 0);
    EXPECT_EQ(Units_FaceShadeLevel(&face, kLight, 0, &kShadeMobile), 13);
}

TEST(ModelRaster, NoShadePieceAndShadedPalette)
{
    MeshHolder m(Model_BakeKit(KitQ3m_TwoPieceCube(8, "")));
    ASSERT_NE(m.mesh, nullptr);
    ModelShadeTable table;
    m->shadedPalette = table.colours.data();
    QsbPieceState states[2] = {};
    states[1].noShade = 1;
    Project(m.mesh, Place(0, 0, 0), states);
    const ModelDrawBuffers *b = Mesh_DrawBuffers();
    for (int f = 0; f < m->primCount; f++) {
        const MeshPrim &p = m->prims[f];
        const uint32_t c = b->shadedColour[p.firstVertex];
        const int row = int(c & 0xFF) / 8;
        if (p.piece == 1) {
            EXPECT_EQ(row, 15) << f;
        } else if (p.normal[1] > 0.9f) {
            EXPECT_EQ(row, 18) << f;  // the top: floor(0.788 x 16 + 0.5) + 5
        }
        EXPECT_EQ(int((c >> 8) & 0xFF), p.piece == 1 ? KIT_PAL_RED : KIT_PAL_GREEN) << f;
        EXPECT_EQ(b->shadedRow[p.firstVertex], 15) << f;
    }
}

TEST(ModelRaster, ProjectionAtTwoHeadings)
{
    KitQ3mNode n;
    n.name = "p";
    n.vertices = {{2 * 65536, 4 * 65536, 3 * 65536}, {0, 0, 0}, {65536, 0, 0}};
    n.prims = {{KIT_PAL_WHITE, "", {0, 1, 2}}};
    MeshHolder m(Model_BakeKit(n));
    ASSERT_NE(m.mesh, nullptr);
    struct Case {
        float heading, x, y;
    };
    // (x, z) = (100, 200), base 10, camera (30, 40): h = 4 + 10.
    for (Case c : {Case{0.0f, 68.0f, 156.0f}, Case{float(M_PI / 2), 67.0f, 151.0f}}) {
        ModelPlacement p = Place(100, 200, 10, c.heading);
        p.cameraX = 30;
        p.cameraY = 40;
        Project(m.mesh, p);
        const ModelDrawBuffers *b = Mesh_DrawBuffers();
        int v = 0;
        while (m->positions[3 * v] != 2 * 65536.0f) v++;
        EXPECT_NEAR(b->screen[2 * v], c.x, 1e-3) << c.heading;
        EXPECT_NEAR(b->screen[2 * v + 1], c.y, 1e-3) << c.heading;
        EXPECT_FLOAT_EQ(b->height[v], 14.0f);
        EXPECT_EQ(b->depthKey[v], 4.0f);
    }
}

// The kit's unit model as written: every box face turns out of its box (the
// normal the baker gives it points away from the box's centre), so the
// classic view keeps the tops and the faces turned south to the viewer and
// drops the bottoms. The 3D view agrees: its model matrix mirrors x and it
// keeps clockwise faces.
TEST(ModelRaster, KitUnitModelShowsItsOuterFaces)
{
    MeshHolder m(Model_BakeKit(KitQ3m_UnitModel(8, "")));
    ASSERT_NE(m.mesh, nullptr);
    std::vector<std::array<float, 4>> centre(size_t(m->pieceCount), {0, 0, 0, 0});
    for (int f = 0; f < m->primCount; f++) {
        const MeshPrim &p = m->prims[f];
        for (int k = 0; k < p.vertexCount && p.vertexCount == 4; k++) {
            for (int a = 0; a < 3; a++) centre[size_t(p.piece)][a] += m->positions[3 * (p.firstVertex + k) + a];
            centre[size_t(p.piece)][3] += 1;
        }
    }
    Project(m.mesh, Place(100, 100, 0));
    int tops = 0, bottoms = 0, souths = 0;
    for (int f = 0; f < m->primCount; f++) {
        const MeshPrim &p = m->prims[f];
        if (p.vertexCount != 4) continue;  // the light's triangle
        const std::array<float, 4> &c = centre[size_t(p.piece)];
        float out = 0;
        for (int a = 0; a < 3; a++) {
            float face = 0;
            for (int k = 0; k < 4; k++) face += m->positions[3 * (p.firstVertex + k) + a] / 4;
            out += p.normal[a] * (face - c[a] / c[3]);
        }
        EXPECT_GT(out, 0.0f) << "face " << f << " of piece " << p.piece;
        const int front = Mesh_IsFrontFacing(p.firstVertex, p.firstVertex + 1, p.firstVertex + 2);
        if (p.normal[1] > 0.9f) {
            tops++;
            EXPECT_EQ(front, 1) << "top " << f;
        } else if (p.normal[1] < -0.9f) {
            bottoms++;
            EXPECT_EQ(front, 0) << "bottom " << f;
        } else if (p.normal[2] > 0.9f) {
            souths++;
            EXPECT_EQ(front, 1) << "south " << f;
        }
    }
    EXPECT_EQ(tops, 3);  // base, turret, barrel
    EXPECT_EQ(bottoms, 2);  // turret and barrel (the base's is its selection prim)
    EXPECT_EQ(souths, 3);
}

TEST(ModelRaster, HiddenPiecesCollapse)
{
    MeshHolder m(Model_BakeKit(KitQ3m_TwoPieceCube(8, "")));
    ASSERT_NE(m.mesh, nullptr);
    QsbPieceState states[2] = {};
    states[1].hidden = 1;
    Project(m.mesh, Place(50, 60, 5), states);
    const ModelDrawBuffers *b = Mesh_DrawBuffers();
    int hidden = 0;
    for (int v = 0; v < m->vertexCount; v++) {
        if (m->vertexPieces[v] != 1) {
            EXPECT_NE(b->colour[v], 0u);
            continue;
        }
        hidden++;
        EXPECT_EQ(b->screen[2 * v], 0.0f);
        EXPECT_EQ(b->screen[2 * v + 1], 0.0f);
        EXPECT_EQ(b->colour[v], 0u);
        EXPECT_EQ(b->height[v], 0.0f);
    }
    EXPECT_EQ(hidden, 20);  // five sides of four
}

TEST(ModelRaster, WaterLineSplitsIntoThreeTriangles)
{
    ASSERT_EQ(Mesh_EnsureBuffers(16, 64), 0);
    ModelDrawBuffers *b = Mesh_DrawBuffers();
    b->waterLevel = 0;
    const uint32_t red = 0xFF0000C8u, green = 0xFF00C800u;
    struct Case {
        float h0, h1, h2;
        int P, Q, R;
    };
    // One vertex under (it is P) and two under (the one above is P).
    for (Case c : {Case{-2, 2, 2, 0, 1, 2}, Case{-2, 2, -2, 1, 2, 0}}) {
        SetVertex(0, 0, 0, c.h0, red);
        SetVertex(1, 10, 0, c.h1, green);
        SetVertex(2, 0, 10, c.h2, green);
        int vertexPos = 3;
        ASSERT_EQ(Mesh_EmitTriangleClipped(0, 1, 2, 0, &vertexPos), 9);
        EXPECT_EQ(vertexPos, 7);
        const int want[9] = {c.P, 3, 4, 5, c.Q, c.R, 5, c.R, 6};
        for (int i = 0; i < 9; i++) EXPECT_EQ(b->indices[i], want[i]) << i;
        EXPECT_FLOAT_EQ(b->height[3], 0.0f);  // on the water line
        EXPECT_FLOAT_EQ(b->height[6], 0.0f);
        // P's side takes o, the other side t: the under-water side is tinted.
        const bool pUnder = b->underWater[c.P];
        const uint32_t other = pUnder ? b->colour[c.Q] : b->colour[c.P];
        const uint32_t tinted = pUnder ? Mesh_UnderWaterTint(other) : other;
        const uint32_t plain = pUnder ? other : Mesh_UnderWaterTint(other);
        EXPECT_EQ(b->colour[3], tinted);
        EXPECT_EQ(b->colour[4], tinted);
        EXPECT_EQ(b->colour[5], plain);
        EXPECT_EQ(b->colour[6], plain);
    }
    EXPECT_EQ(Mesh_UnderWaterTint(0x80FFFFFFu), 0x80BCB890u);
    // All above, and no room for four more vertices: unsplit.
    SetVertex(0, 0, 0, 1, red);
    SetVertex(1, 10, 0, 1, green);
    SetVertex(2, 0, 10, 1, green);
    int vertexPos = 3;
    EXPECT_EQ(Mesh_EmitTriangleClipped(0, 1, 2, 0, &vertexPos), 3);
    SetVertex(0, 0, 0, -2, red);
    vertexPos = b->vertexCapacity - 3;
    EXPECT_EQ(Mesh_EmitTriangleClipped(0, 1, 2, 0, &vertexPos), 3);
    EXPECT_EQ(vertexPos, b->vertexCapacity - 3);
    vertexPos = 3;
    EXPECT_EQ(Mesh_EmitTriangleClipped(0, 1, 2, b->indexCapacity - 8, &vertexPos), b->indexCapacity - 5);
}

TEST(ModelRaster, EqualKeysSortInFaceOrderAndFlatTrianglesFaceFront)
{
    TriangleRecord r[4] = {{2, 7, 0, 0, 0, 0}, {1, 9, 1, 1, 1, 0}, {1, 3, 2, 2, 2, 0}, {2, 1, 3, 3, 3, 0}};
    Mesh_SortTriangles(r, 4);
    const int faces[4] = {3, 9, 1, 7};
    for (int i = 0; i < 4; i++) EXPECT_EQ(r[i].face, faces[i]) << i;
    ASSERT_EQ(Mesh_EnsureBuffers(8, 8), 0);
    SetVertex(0, 0, 0, 0, 1);
    SetVertex(1, 5, 5, 0, 1);
    SetVertex(2, 10, 10, 0, 1);
    EXPECT_EQ(Mesh_IsFrontFacing(0, 1, 2), 1);  // zero area
}

// The kit's models drawn on the software renderer, probed where the shade
// rows, the water line and the nearer face show.
class ModelScene : public SoftRendererTest {
protected:
    void TearDown() override
    {
        Units_FreeDrawBuffers();
        SoftRendererTest::TearDown();
    }
    // One unit of the def for seat 1 alone on a fresh table at (32, 40),
    // drawn by the classic view's batch on a fresh 64 x 48 picture. The flat
    // map lies at height 40: 20 pixels up.
    void DrawOneUnit(GameWorld *world, int def)
    {
        ASSERT_EQ(Units_ResetTable(0, 1), 0);
        testing::internal::CaptureStderr();
        const int32_t slot = Units_SpawnUncapped(def, 1, 0, 32, 40);
        if (slot >= 0) {
            Open(64, 48);
            Units_DrawBatch(&app, world, def, 0, &slot, 1);
        }
        testing::internal::GetCapturedStderr();
        ASSERT_GE(slot, 0);
        Flush();
    }
    ModelShadeTable table;
};

TEST_F(ModelScene, CubeShowsItsShadeRows)
{
    MeshHolder m(Model_BakeKit(KitQ3m_TwoPieceCube(8, "")));
    ASSERT_NE(m.mesh, nullptr);
    m->shadedPalette = table.colours.data();
    Project(m.mesh, Place(32, 20, 0));
    Mesh_DrawSortedByHeight(&app, m.mesh, 1, m->vertexCount);
    Flush();
    EXPECT_TRUE(PixelIs(26, 12, {144, KIT_PAL_GREEN, 0, 255}));  // body top, row 18
    EXPECT_TRUE(PixelIs(32, 26, {88, KIT_PAL_GREEN, 0, 255}));   // body front, row 11
    EXPECT_TRUE(PixelIs(32, 14, {144, KIT_PAL_RED, 0, 255}));    // lid top over the body
    EXPECT_TRUE(PixelIs(2, 2, {0, 0, 0, 255}));
}

TEST_F(ModelScene, ShipShowsTheWaterLine)
{
    MeshHolder m(Model_BakeKit(KitQ3m_ShipHull(16)));
    ASSERT_NE(m.mesh, nullptr);
    m->shadedPalette = table.colours.data();
    ModelPlacement p = Place(32, 4, 0);
    p.underWater = 1;
    p.seaLevel = 1;
    Mesh_DrawBuffers()->waterLevel = 1;
    Project(m.mesh, p);
    Mesh_DrawSortedByHeight(&app, m.mesh, 1, m->vertexCount);
    Flush();
    // The front face (row 11) runs from y = 4 + 16 - 4 (h 8) to 24 (h -8);
    // the water line at h 1 lies at y 19.5.
    const uint32_t shaded = 0xFF000000u | 88 | KIT_PAL_GOLD << 8;
    const uint32_t tinted = Mesh_UnderWaterTint(shaded);
    EXPECT_TRUE(PixelIs(32, 17, {88, KIT_PAL_GOLD, 0, 255}));
    EXPECT_TRUE(PixelIs(32, 22, {int(tinted & 0xFF), int((tinted >> 8) & 0xFF), 0, 255}));
}

TEST_F(ModelScene, BuildingShowsItsNearerFace)
{
    MeshHolder m(Model_BakeKit(KitQ3m_CutBuilding(8)));
    ASSERT_NE(m.mesh, nullptr);
    m->shadedPalette = table.colours.data();
    Project(m.mesh, Place(32, 24, 0), nullptr, kShadeFull);
    OrderContext ctx = {1, 0, 0, 0, 32, 24, 0};
    ModelOrder_SetContext(&ctx);
    ModelDrawBuffers *b = Mesh_DrawBuffers();
    const int count = Mesh_BuildTriangleList(m.mesh, 0, 1);
    Mesh_OrderTriangles(m.mesh, b->triangles, count);
    ModelOrder_SetContext(nullptr);
    int vertexPos = m->vertexCount, indexPos = 0;
    std::vector<TriangleRecord> recs(b->triangles, b->triangles + count);
    for (const TriangleRecord &r : recs) indexPos = Mesh_EmitTriangleClipped(r.a, r.b, r.c, indexPos, &vertexPos);
    Mesh_DrawIndexed(&app, nullptr, vertexPos, indexPos);
    Flush();
    // The tower (yellow, 8 tall, 32 deep) stands in front of the hall's
    // middle; the hall (blue) shows its top beside it. Rows of a structure
    // (full contrast): top 18, front 11.
    EXPECT_TRUE(PixelIs(32, 38, {88, KIT_PAL_YELLOW, 0, 255}));   // tower front
    EXPECT_TRUE(PixelIs(32, 20, {144, KIT_PAL_YELLOW, 0, 255}));  // tower top
    EXPECT_TRUE(PixelIs(18, 20, {144, KIT_PAL_BLUE, 0, 255}));    // hall top
}

TEST(ModelDepth, SubLevelsOfAnInstanceSlice)
{
    // 25.6 steps a world unit above the lowest visible vertex, from 1;
    // 700 units up is past the 14 bits and clamps to 16383.
    EXPECT_FLOAT_EQ(ModelDepth_Value(0, 0, 0, 1), 1.0f / 16384);
    EXPECT_FLOAT_EQ(ModelDepth_Value(1, 0, 0, 1), 26.0f / 16384);
    EXPECT_FLOAT_EQ(ModelDepth_Value(700, 0, 0, 1), 16383.0f / 16384);
    EXPECT_FLOAT_EQ(ModelDepth_Value(-3, 0, 0, 1), 1.0f / 16384);
    // Later slices lie nearer; a budget of 0 counts as 1.
    EXPECT_FLOAT_EQ(ModelDepth_Value(0, 0, 3, 4), (3 * 16384.0f + 1) / (4 * 16384.0f));
    EXPECT_FLOAT_EQ(ModelDepth_Value(0, 0, 0, 0), 1.0f / 16384);
}

TEST_F(ModelScene, SoftwareRendererHasNoDepthPath)
{
    EXPECT_EQ(Units_ModelDepthAvailable(&app), 0);
    EXPECT_EQ(GL3D_IsReady(), 0);
    MeshHolder m(Model_BakeKit(KitQ3m_TwoPieceCube(8, "")));
    ASSERT_NE(m.mesh, nullptr);
    Project(m.mesh, Place(32, 20, 0));
    EXPECT_EQ(Mesh_DrawDepthTested(&app, m.mesh, 1, m->vertexCount, 0), 0);
}

TEST_F(ModelScene, GhostsTintHalfwayTowardTheirPlacementColour)
{
    KitUvd cube = KitUvd_Preset(KitUvdKind::Factory, "KITCUBE", "SELVANE");
    KitUvd_Set(cube, "objectname", "kitcube");
    KitUvd_Set(cube, "bmcode", "0");
    KitUvd_Set(cube, "maxvelocity", "0");
    const std::string text = KitUvd_Text(cube);
    MountedGame game({{"units/kitcube.uvd", std::vector<uint8_t>(text.begin(), text.end())},
                      {"objects3d/kitcube.q3m", KitQ3m_Write(KitQ3m_TwoPieceCube(8, ""))}});
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 1);
    KitWorld world(KitFlatMap(8, 8));
    const KitPalette pal = Kit_DefaultPalette();
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) world->terrainPalette.entries[i][c] = pal.rgb[i][c];
    WorldInUse use(world.get());
    struct Case {
        int mode, r, g, b;
    };
    const uint8_t *green = pal.rgb[KIT_PAL_GREEN];
    for (Case c : {Case{MODEL_GHOST_INVALID, 200, 60, 60}, Case{MODEL_GHOST_VALID, 60, 220, 90}}) {
        testing::internal::CaptureStderr();
        // The flat map lies at height 40: 20 pixels up.
        Units_DrawModelAt(&app, world.get(), 0, 1, 32, 40, 255, c.mode, 0, 0);
        testing::internal::GetCapturedStderr();
        Flush();
        // The body's top: its palette colour, halfway toward the tint.
        EXPECT_TRUE(PixelIs(26, 12, {(green[0] + c.r) >> 1, (green[1] + c.g) >> 1, (green[2] + c.b) >> 1, 255}))
            << c.mode;
    }
    Units_FreeDefs();
}

// A unit's untextured faces wear its own side's model palette, not the
// map's terrain palette; models without a side (a model file, a corpse)
// wear the first side's.
TEST_F(ModelScene, UntexturedFacesWearTheirSidesModelPalette)
{
    KitFileList files;
    files.push_back({"gamedata/sidedata.kvt", Kit_Bytes(KitSides_Text({KitSide_Make("SELVANE", "SEL", "SELMONARCH"),
                                                                       KitSide_Make("VORNHOLD", "VRN", "VRNMONARCH")}))});
    KitSides_AddModelPalettes(files, {"SEL", "VRN"});
    files.push_back({"objects3d/kitcube.q3m", KitQ3m_Write(KitQ3m_TwoPieceCube(8, ""))});
    for (const char *side : {"SEL", "VRN"}) {
        KitUvd def = KitUvd_Preset(KitUvdKind::Melee, std::string(side) + "CUBE", side);
        KitUvd_Set(def, "objectname", "kitcube");
        files.push_back({std::string("units/") + side + "cube.uvd", Kit_Bytes(KitUvd_Text(def))});
    }
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 2);
    ASSERT_EQ(UI_Init(), 0);
    Models_RegisterWithUnits();
    KitWorld world(KitFlatMap(8, 8));
    const KitPalette terrain = Kit_DefaultPalette();
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) world->terrainPalette.entries[i][c] = terrain.rgb[i][c];
    WorldInUse use(world.get());
    FeatureDef wreck = KitDef("kitwreck");
    std::strncpy(wreck.object, "kitcube", sizeof wreck.object - 1);
    const int wreckDef = KitAddFeatureDef(wreck);
    const BakedMesh *sideMeshes[2] = {};
    for (int k = 0; k < 2; k++) {
        const char *side = k == 0 ? "SEL" : "VRN";
        const int def = Units_FindDefByName((std::string(side) + "CUBE").c_str());
        ASSERT_GE(def, 0);
        ASSERT_NO_FATAL_FAILURE(DrawOneUnit(world.get(), def));
        const KitPalette own = KitSide_ModelPalette(side);
        const uint8_t *green = own.rgb[KIT_PAL_GREEN];
        EXPECT_TRUE(PixelIs(26, 12, {green[0], green[1], green[2], 255})) << side << ": body top";
        EXPECT_FALSE(PixelIs(26, 12, {terrain.rgb[KIT_PAL_GREEN][0], terrain.rgb[KIT_PAL_GREEN][1],
                                      terrain.rgb[KIT_PAL_GREEN][2], 255}))
            << side << ": not the terrain's green";
        sideMeshes[k] = Units_GetDef(def)->bakedMeshes[0];
        ASSERT_NE(sideMeshes[k], nullptr);
    }
    const int n = sideMeshes[0]->vertexCount;
    ASSERT_EQ(sideMeshes[1]->vertexCount, n);
    EXPECT_NE(std::vector<uint32_t>(sideMeshes[0]->colours, sideMeshes[0]->colours + n),
              std::vector<uint32_t>(sideMeshes[1]->colours, sideMeshes[1]->colours + n));
    const std::vector<uint32_t> first(sideMeshes[0]->colours, sideMeshes[0]->colours + n);
    MeshHolder file(Mesh_BakeModelFile("KitCube", 14));
    const BakedMesh *corpse = Corpses_GetMesh(wreckDef, 3);
    for (const BakedMesh *m : {static_cast<const BakedMesh *>(file.mesh), corpse}) {
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->vertexCount, n);
        EXPECT_EQ(std::vector<uint32_t>(m->colours, m->colours + n), first) << "the first side's colours";
    }
    Units_ResetTable(0, 1);
    Units_FreeDefs();
    Features_FreeDefs();
    Mesh_SetAtlasCalls(nullptr);
    UI_Shutdown();
}

// A side's model palette that comes with a shade ramp lights its models'
// untextured faces through the ramp's rows in the classic view's batch: a
// structure's lit top (row 18) and its front in shadow (row 11) each take
// the palette's colour through its row, while the baked vertices keep the
// plain colours. Without a ramp every row is the palette itself.
TEST_F(ModelScene, UntexturedFacesAreLitThroughTheirSidesShadeRamp)
{
    const KitPalette own = KitSide_ModelPalette("SEL");
    const std::vector<uint8_t> ramp = KitShd_Ramp(own);
    const uint8_t *plain = own.rgb[KIT_PAL_GREEN];
    for (bool withRamp : {true, false}) {
        SCOPED_TRACE(withRamp ? "with its ramp" : "without a ramp");
        KitFileList files;
        files.push_back(
            {"gamedata/sidedata.kvt", Kit_Bytes(KitSides_Text({KitSide_Make("SELVANE", "SEL", "SELMONARCH")}))});
        KitSides_AddModelPalettes(files, {"SEL"});
        const size_t before = files.size();
        if (!withRamp) std::erase_if(files, [](const KitFile &f) { return f.path == "data/palettes/SEL.shd"; });
        ASSERT_EQ(files.size(), withRamp ? before : before - 1) << "the kit writes the side's ramp";
        KitUvd keep = KitUvd_Preset(KitUvdKind::Factory, "SELKEEP", "SEL");
        KitUvd_Set(keep, "objectname", "kitkeep");
        KitUvd_Set(keep, "bmcode", "0");
        KitUvd_Set(keep, "maxvelocity", "0");
        files.push_back({"units/selkeep.uvd", Kit_Bytes(KitUvd_Text(keep))});
        files.push_back({"objects3d/kitkeep.q3m", KitQ3m_Write(KitQ3m_TwoPieceCube(8, ""))});
        MountedGame game(files);
        ASSERT_TRUE(game.ok());
        ASSERT_EQ(Units_LoadDefs(0), 1);
        ASSERT_EQ(UI_Init(), 0);
        TexAtlas_ForgetPalettes();
        Models_RegisterWithUnits();
        KitWorld world(KitFlatMap(8, 8));
        WorldInUse use(world.get());
        const int def = Units_FindDefByName("SELKEEP");
        ASSERT_GE(def, 0);
        ASSERT_NO_FATAL_FAILURE(DrawOneUnit(world.get(), def));
        const auto lit = [&](int row) {
            const uint8_t *c = own.rgb[withRamp ? ramp[size_t(row) * 256 + KIT_PAL_GREEN] : KIT_PAL_GREEN];
            return Rgba{c[0], c[1], c[2], 255};
        };
        EXPECT_TRUE(PixelIs(26, 12, lit(18))) << "body top, lit";
        EXPECT_TRUE(PixelIs(32, 26, lit(11))) << "body front, in shadow";
        if (withRamp) {
            EXPECT_FALSE(PixelIs(32, 26, lit(18))) << "the rows differ";
        }
        const BakedMesh *mesh = Units_GetDef(def)->bakedMeshes[0];
        ASSERT_NE(mesh, nullptr);
        EXPECT_NE(mesh->shadedPalette, nullptr);
        int greens = 0;
        for (int f = 0; f < mesh->primCount; f++) {
            const MeshPrim &p = mesh->prims[f];
            if (p.colour != KIT_PAL_GREEN) continue;
            ++greens;
            EXPECT_EQ(mesh->colours[p.firstVertex] & 0xFFFFFFu, uint32_t(plain[0] | plain[1] << 8 | plain[2] << 16))
                << "face " << f << " keeps the plain colour";
        }
        EXPECT_GT(greens, 0);
        Units_ResetTable(0, 1);
        Units_FreeDefs();
        Mesh_SetAtlasCalls(nullptr);
        TexAtlas_ForgetPalettes();
        UI_Shutdown();
    }
}

// The classic view's batch shades a unit that moves at low contrast and a
// structure at full contrast, and neither is drawn above the shade row that
// the band plan keeps for its model.
std::vector<std::pair<std::string, int>> g_PlannedRows;
void NotePlannedRow(const char *model, int row) { g_PlannedRows.push_back({model, row}); }
int BandsNeedTrim() { return 1; }
void TrimNothing() {}

TEST_F(ModelScene, BatchShadesUnitsAndStructuresAsTheBandPlanKeepsThem)
{
    struct Case {
        const char *name, *object, *bmcode;
        int topRow, frontRow;
    };
    const Case cases[] = {{"KITROVER", "kitrover", "1", 15, 14}, {"KITKEEP", "kitkeep", "0", 18, 11}};
    KitFileList files;
    for (const Case &c : cases) {
        KitUvd def = KitUvd_Preset(KitUvdKind::Factory, c.name, "SELVANE");
        KitUvd_Set(def, "objectname", c.object);
        KitUvd_Set(def, "bmcode", c.bmcode);
        KitUvd_Set(def, "maxvelocity", c.bmcode[0] == '1' ? "2" : "0");
        const std::string text = KitUvd_Text(def);
        files.push_back({std::string("units/") + c.object + ".uvd", Kit_Bytes(text)});
        files.push_back({std::string("objects3d/") + c.object + ".q3m", KitQ3m_Write(KitQ3m_TwoPieceCube(8, ""))});
    }
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 2);
    MeshAtlasCalls plan{};
    plan.noteModelShadeUse = NotePlannedRow;
    plan.needsBandTrim = BandsNeedTrim;
    plan.trimShadeBands = TrimNothing;
    Mesh_SetAtlasCalls(&plan);
    g_PlannedRows.clear();
    testing::internal::CaptureStderr();
    Units_PlanShadeBands();
    testing::internal::GetCapturedStderr();
    Mesh_SetAtlasCalls(nullptr);
    KitWorld world(KitFlatMap(8, 8));
    WorldInUse use(world.get());
    for (const Case &c : cases) {
        const int def = Units_FindDefByName(c.name);
        ASSERT_GE(def, 0) << c.name;
        int planned = -1;
        for (const auto &p : g_PlannedRows)
            if (p.first == c.object) planned = p.second;
        ASSERT_EQ(Units_ResetTable(0, 1), 0);
        testing::internal::CaptureStderr();
        // The flat map lies at height 40: 20 pixels up.
        const int32_t slot = Units_SpawnUncapped(def, 1, 0, 32, 40);
        ASSERT_EQ(ensure_mesh_baked(Units_GetDef(def), 0), 0);
        testing::internal::GetCapturedStderr();
        ASSERT_GE(slot, 0);
        Units_GetDef(def)->bakedMeshes[0]->shadedPalette = table.colours.data();
        Open(64, 48);
        Units_DrawBatch(&app, world.get(), def, 0, &slot, 1);
        Flush();
        EXPECT_TRUE(PixelIs(26, 12, {8 * c.topRow, KIT_PAL_GREEN, 0, 255})) << c.name << ": body top";
        EXPECT_TRUE(PixelIs(32, 26, {8 * c.frontRow, KIT_PAL_GREEN, 0, 255})) << c.name << ": body front";
        // Probe colours name their row (red = row x 8).
        EXPECT_LE(Pixel(26, 12)[0] / 8, planned) << c.name << ": the lit top is drawn within the kept bands";
    }
    Units_ResetTable(0, 1);
    Units_FreeDefs();
}

TEST(ModelRaster, RegistersWithTheUnits)
{
    Models_RegisterWithUnits();
    const MeshAtlasCalls *calls = Mesh_AtlasCalls();
    EXPECT_NE(calls->getTexture, nullptr);
    EXPECT_NE(calls->paletteColors, nullptr);
    EXPECT_NE(calls->trimShadeBands, nullptr);
    EXPECT_EQ(Units_ModelDrawer(), &Units_DrawModelAt);
    // Freeing the definitions frees the draw buffers with them.
    ASSERT_EQ(Mesh_EnsureBuffers(8, 8), 0);
    Units_FreeDefs();
    EXPECT_EQ(Mesh_DrawBuffers()->vertexCapacity, 0);
    Mesh_SetAtlasCalls(nullptr);
}

TEST_F(ModelScene, OrderedBatchSharesTheOrderOfUnitsPosedAlike)
{
    KitUvd hall = KitUvd_Preset(KitUvdKind::Factory, "KITHALL", "SELVANE");
    KitUvd_Set(hall, "objectname", "kithall");
    KitUvd_Set(hall, "bmcode", "0");
    KitUvd_Set(hall, "maxvelocity", "0");
    const std::string text = KitUvd_Text(hall);
    MountedGame game({{"units/kithall.uvd", std::vector<uint8_t>(text.begin(), text.end())},
                      {"objects3d/kithall.q3m", KitQ3m_Write(KitQ3m_CutBuilding(4))}});
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 1);
    KitWorld world(KitFlatMap(8, 8));
    WorldInUse use(world.get());
    ASSERT_EQ(Units_ResetTable(0, 1), 0);
    testing::internal::CaptureStderr();
    const int32_t slots[2] = {Units_SpawnUncapped(0, 1, 0, 16, 60), Units_SpawnUncapped(0, 1, 0, 48, 60)};
    ASSERT_EQ(ensure_mesh_baked(Units_GetDef(0), 0), 0);
    testing::internal::GetCapturedStderr();
    ASSERT_GE(slots[0], 0);
    ASSERT_GE(slots[1], 0);
    BakedMesh *m = Units_GetDef(0)->bakedMeshes[0];
    m->shadedPalette = table.colours.data();
    ASSERT_EQ(Mesh_PrepareChunk(m, 2), 0);
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    for (int j = 0; j < 2; j++) Mesh_ProjectUnitModel(m, world.get(), &units[slots[j]], 1.0f, j * m->vertexCount);
    // Ordered alone, then with a second unit posed alike: the second one
    // takes the first one's order and tests nothing of its own.
    ModelOrder_FreeAll();
    ModelOrder_TakePairTests();
    ASSERT_EQ(Units_PrepareOrderedBatch(world.get(), m, slots, 1), 1);
    const int alone = ModelOrder_TakePairTests();
    EXPECT_GT(alone, 0);
    ModelOrder_FreeAll();
    ASSERT_EQ(Units_PrepareOrderedBatch(world.get(), m, slots, 2), 1);
    EXPECT_EQ(ModelOrder_TakePairTests(), alone);
    Units_DrawOrderedBatch(&app, m, 2, 2 * m->vertexCount);
    Flush();
    // Both towers' tops (structure row 18, yellow): the ground lies at 40.
    EXPECT_TRUE(PixelIs(16, 40, {144, KIT_PAL_YELLOW, 0, 255}));
    EXPECT_TRUE(PixelIs(48, 40, {144, KIT_PAL_YELLOW, 0, 255}));
    Units_ResetTable(0, 1);
    Units_FreeDefs();
}

TEST(ModelRaster, ModelShadeUseReachesItsTextures)
{
    KitFileList files = {{"textures/slv_models.pxa", KitTex_Models()},
                         {"objects3d/kitcube.q3m", KitQ3m_Write(KitQ3m_TwoPieceCube(8, KIT_TEX_PLAIN))}};
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    GameWorld *world = static_cast<GameWorld *>(Mem_Calloc(1, sizeof(GameWorld)));
    WorldInUse use(world);
    AppContext app{};
    testing::internal::CaptureStderr();
    ASSERT_EQ(TexAtlas_LoadAll(&app), 0);
    Units_NoteModelShadeUse("KITCUBE", 20);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(TexAtlas_Group(TexAtlas_FindEntry(KIT_TEX_PLAIN)->group)->highestShadeRow, 20);
    TexAtlas_FreeAll(&app);
    Mem_Free(world);
}

TEST_F(ModelScene, PosedModelsAndTheirWhiteBounds)
{
    MeshHolder m(Model_BakeKit(KitQ3m_TwoPieceCube(4, "")));
    ASSERT_NE(m.mesh, nullptr);
    m->shadedPalette = table.colours.data();
    const ModelPose poses[2] = {{16, 24, 0, 0, 0, 0}, {48, 24, 0, float(M_PI / 2), 0, 0}};
    Mesh_DrawPosed(&app, nullptr, m.mesh, poses, 2, &kShadeFull);
    Flush();
    // Both bodies' tops (row 18, green) beside their lids.
    EXPECT_TRUE(PixelIs(13, 20, {144, KIT_PAL_GREEN, 0, 255}));
    EXPECT_TRUE(PixelIs(45, 20, {144, KIT_PAL_GREEN, 0, 255}));
    // The shadow layer's bounds of the first instance: its box plus a pixel.
    Project(m.mesh, Place(16, 24, 0));
    int rect[4];
    ASSERT_EQ(Mesh_WhiteBounds(m.mesh, m->vertexCount, rect), 0);
    EXPECT_EQ(rect[0], 16 - 4 - 1);
    EXPECT_EQ(rect[1], 24 - 4 - 2 - 1);  // the body's far top edge: z - 4 - height 4 / 2
    EXPECT_EQ(rect[2], 8 + 3);
    EXPECT_EQ(Mesh_DrawBuffers()->colour[0] & 0x00FFFFFFu, 0x00FFFFFFu);
}
