// Baked meshes: the vertex limit, 33 textures and 129 nodes with a fake
// atlas, quad corners, colour 15 cached as colour 0, and piece transforms
// and positions against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "data/texture.h"
#include "datakit/q3m.h"
#include "datakit/uvd.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "units/mesh.h"
#include "units/obj3d.h"
#include "units/qsb_vm.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"

namespace {

constexpr int32_t U = 65536;

// 40 textures of 64 x 32 pixels; the region of texture i is (i / 64, 0.25,
// 1 / 64, 0.5).
GpuTexture g_Textures[40];

// Knows the names "t0" to "t39" and returns null for others. The region is in fractions of the
// atlas, so "t3" starts at x = 3/64.
GpuTexture *FakeTexture(const char *name, int, float region[4])
{
    if (name[0] != 't') return nullptr;
    int i = atoi(name + 1);
    if (i < 0 || i >= 40) return nullptr;
    // The handle is the entry's own address, a distinct non-null value and not a real SDL texture;
    // it must not reach a draw call.
    g_Textures[i].handle = reinterpret_cast<SDL_Texture *>(&g_Textures[i]);
    g_Textures[i].width = 64;
    g_Textures[i].height = 32;
    region[0] = float(i) / 64;
    region[1] = 0.25f;
    region[2] = 1.0f / 64;
    region[3] = 0.5f;
    return &g_Textures[i];
}
int FakeGroup(GpuTexture *t, TexAtlasBandInfo *out)
{
    // Stores the texture's index as the band count, so a test can read from a batch which texture
    // its group was asked for.
    out->bandCount = uint8_t(t - g_Textures);
    return 0;
}
int FakeAnim(const char *name) { return name[0] == 't' ? 7 : 0; }

// Writes the nodes as a model file, loads it back and owns the result. The game is mounted just
// inside the constructor, so the tree has to live on without its files.
struct TreeHolder {
    Q3MModel *model = nullptr;
    explicit TreeHolder(const KitQ3mNode &root)
    {
        std::vector<uint8_t> bytes = KitQ3m_Write(root);
        MountedGame game({{"objects3d/m.q3m", bytes}});
        // A fatal ASSERT can't be used in a constructor, so a failed load is recorded here and the
        // test goes on; root() then copes with a null model.
        EXPECT_EQ(Obj3D_Load(&model, "objects3d/m.q3m"), 0);
    }
    ~TreeHolder() { Obj3D_Free(model); }
    const Q3MNode *root() const { return model ? model->root : nullptr; }
};

// One node with one prim. With no texture name the prim takes its colour from the palette index
// given.
KitQ3mNode Triangle(const std::string &name, const std::string &texture = "", int colour = 0)
{
    KitQ3mNode n;
    n.name = name;
    n.vertices = {{0, 0, 0}, {U, 0, 0}, {0, U, 0}};
    n.prims = {{colour, texture, {0, 1, 2}}};
    return n;
}

class MeshBake : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The braces leave the calls not set below null.
        MeshAtlasCalls fake{};  // no palettes or shade bands here
        fake.getTexture = FakeTexture;
        fake.groupForTexture = FakeGroup;
        fake.findAnim = FakeAnim;
        Mesh_SetAtlasCalls(&fake);
    }
    void TearDown() override { Mesh_SetAtlasCalls(nullptr); }
};

}  // namespace

TEST_F(MeshBake, VertexLimitCountsEveryBakeablePrim)
{
    // 1024 prims of 64 corners: 65536 vertices. The 33 textures leave some
    // prims out of batches, but the limit counts them all.
    KitQ3mNode n;
    n.name = "big";
    n.vertices = {{0, 0, 0}, {U, 0, 0}, {0, U, 0}};
    std::vector<uint16_t> corners(64);
    // Corners may repeat vertices: three vertices serve 64 corners, because the bake counts
    // corners and not distinct vertices.
    for (int k = 0; k < 64; k++) corners[k] = uint16_t(k % 3);
    for (int p = 0; p < 1024; p++) n.prims.push_back({0, "t" + std::to_string(p % 40), corners});
    TreeHolder tree(n);
    ASSERT_NE(tree.root(), nullptr);
    // Capture starts after the tree is loaded, so the text compared comes from the bake alone.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Mesh_Bake(tree.root(), nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh_Bake: 65536 verts exceeds uint16 index range\n");

    // One corner less gives 1023 * 64 + 63 = 65535, which passes the limit.
    n.prims.back().indices.resize(63);
    TreeHolder smaller(n);
    BakedMesh *m = Mesh_Bake(smaller.root(), nullptr, 0, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->batchCount, 32);
    EXPECT_LT(m->vertexCount, 65535);  // texture 32..39 prims left out
    Mesh_Free(m);
}

TEST_F(MeshBake, ThirtyThreeTexturesAndQuadCorners)
{
    KitQ3mNode root;
    root.name = "root";
    root.vertices = {{0, 0, 0}, {U, 0, 0}, {U, U, 0}, {0, U, 0}, {0, 2 * U, 0}};
    // Textures t0 to t31 fill the 32 batches, so the prim of t32 finds no place.
    for (int i = 0; i < 33; i++) root.prims.push_back({0, "t" + std::to_string(i), {0, 1, 2}});
    root.prims.push_back({0, "t3", {0, 1, 2, 3, 4}});  // a pentagon of texture 3
    root.prims.push_back({5, "", {0, 1, 2}});          // untextured: left out, 32 batches exist
    TreeHolder tree(root);
    BakedMesh *m = Mesh_Bake(tree.root(), nullptr, 0, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->batchCount, 32);
    EXPECT_EQ(m->primCount, 33);  // 32 textures and the pentagon
    EXPECT_EQ(m->vertexCount, 32 * 3 + 5);
    // A prim of n corners becomes n - 2 triangles, so the pentagon adds 3 to the 32 single ones.
    EXPECT_EQ(m->triangleCount, 32 + 3);
    // Three indices from the triangle of t3 and nine from the pentagon's three triangles.
    EXPECT_EQ(m->batches[3].indexCount, 12);
    EXPECT_EQ(m->batches[3].group.bandCount, 3);
    // The pentagon lies in batch 3 after its triangle: corners 0..3, then 2.
    const MeshPrim *penta = nullptr;
    // Found by its five corners, so the test doesn't rely on where the bake puts it among the
    // prims.
    for (int i = 0; i < m->primCount; i++)
        if (m->prims[i].vertexCount == 5) penta = &m->prims[i];
    ASSERT_NE(penta, nullptr);
    EXPECT_EQ(penta->batch, 3);
    EXPECT_EQ(penta->anim, 7);
    // The texture region is drawn in by 1/32 of its size on each side: 0.5 / 32 in height, and
    // (1/64) / 32 = 1/2048 in width, which takes 1/1024 off the whole width.
    const float half = 0.5f / 32;
    const float left = 3.0f / 64 + 1.0f / 2048, width = 1.0f / 64 - 1.0f / 1024;
    const float top = 0.25f + half, height = 0.5f - 2 * half;
    // Corners 0 to 3 run round the region from the left top; the fifth has no corner of its own
    // and repeats that of corner 2.
    const float want[5][2] = {{left, top}, {left + width, top}, {left + width, top + height}, {left, top + height},
                              {left + width, top + height}};
    for (int k = 0; k < 5; k++) {
        EXPECT_FLOAT_EQ(m->texcoords[2 * (penta->firstVertex + k)], want[k][0]) << k;
        EXPECT_FLOAT_EQ(m->texcoords[2 * (penta->firstVertex + k) + 1], want[k][1]) << k;
        // Textured prims get white vertices, which leave the texture's colours unchanged.
        EXPECT_EQ(m->colours[penta->firstVertex + k], 0xFFFFFFFFu);
    }
    Mesh_Free(m);
}

TEST_F(MeshBake, NodesPastTheLimitBakeUnderPieceZero)
{
    KitQ3mNode root = Triangle("root", "", 2);
    // The root, n1 to n128 and "deep" make 130 nodes. Pieces 0 to 127 go to the root and n1 to
    // n127; n128 and "deep" are past the limit.
    for (int i = 1; i < 129; i++) root.children.push_back(Triangle("n" + std::to_string(i)));
    root.children.back().children.push_back(Triangle("deep"));
    TreeHolder tree(root);
    uint32_t palette[256];
    // Each entry carries its own index in the low byte, so a baked colour shows which entry it
    // came from.
    for (int i = 0; i < 256; i++) palette[i] = 0xFF000000u | uint32_t(i);
    testing::internal::CaptureStderr();
    BakedMesh *m = Mesh_Bake(tree.root(), palette, 0, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(err, "Mesh_Bake: node count exceeds 128, truncating\n");
    EXPECT_EQ(m->pieceCount, 128);
    // Truncating drops pieces, not geometry: all 130 triangles are baked.
    EXPECT_EQ(m->vertexCount, 130 * 3);
    EXPECT_EQ(m->batchCount, 1);
    EXPECT_EQ(m->colours[0], 0xFF000002u);
    EXPECT_EQ(m->vertexPieces[129 * 3], 0);  // node 130 ("deep")
    EXPECT_EQ(m->vertexPieces[127 * 3], 127);
    // Each node has one triangle, so triangle 127 belongs to piece 127. Keys fall as piece numbers
    // rise: 0 here, and 127 * 4096 = 520192 for piece 0.
    EXPECT_EQ(m->triangleKeys[127], (127u - 127u) * 4096u);
    EXPECT_EQ(m->triangleKeys[0], 127u * 4096u);
    EXPECT_EQ(m->pieces[1].parent, 0);
    EXPECT_STREQ(m->pieces[127].name, "n127");
    Mesh_Free(m);
    EXPECT_EQ(Mesh_Bake(nullptr, nullptr, 0, nullptr), nullptr);
}

TEST_F(MeshBake, PieceTransformsAndPlaces)
{
    KitQ3mNode root = Triangle("base");
    root.x = 10 * U;
    KitQ3mNode arm = Triangle("arm");
    arm.y = 4 * U;
    arm.z = 2 * U;
    root.children = {arm};
    TreeHolder tree(root);
    BakedMesh *m = Mesh_Bake(tree.root(), nullptr, 0, nullptr);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->pieceCount, 2);
    EXPECT_EQ(m->pieces[1].offset[1], 4 * U);
    // Bounds include the summed node offsets: x reaches 10 + 1 from the root's own triangle, y
    // reaches 4 + 1 from the arm's.
    EXPECT_FLOAT_EQ(m->boundsMax[0], 11.0f * U);
    EXPECT_FLOAT_EQ(m->boundsMax[1], 5.0f * U);

    // At rest: identity rotations, translations the summed offsets.
    PieceTransform t[2];
    // A null state array means every piece at rest. The output array needs room for pieceCount
    // entries.
    Mesh_ComputePieceTransforms(m, nullptr, t);
    EXPECT_FLOAT_EQ(t[1].translation[0], 10.0f * U);
    EXPECT_FLOAT_EQ(t[1].translation[1], 4.0f * U);
    EXPECT_FLOAT_EQ(t[1].translation[2], 2.0f * U);
    EXPECT_FLOAT_EQ(t[0].rotation[0], 1.0f);
    EXPECT_FLOAT_EQ(t[0].rotation[4], 1.0f);

    // The root turned a quarter about y (16384 script units, negated):
    // ay = -pi/2, so the child's offset (0, 4, 2) turns to (-2, 4, 0).
    QsbPieceState st[2] = {};
    st[0].angle[1] = 16384;
    st[1].position[0] = 3 * U;  // moves -3 along x in model space
    st[1].hidden = 1;
    Mesh_ComputePieceTransforms(m, st, t);
    // Radians per script unit, negated: 65536 units make a full turn, so 16384 gives about
    // -1.5708.
    float ay = 16384 * -9.58738e-5f;
    float sy = std::sin(ay), cy = std::cos(ay);
    // Local child translation (-3, 4, 2); rotated by the root's rows.
    float lx = -3.0f * U, ly = 4.0f * U, lz = 2.0f * U;
    // With sy = -1 and cy near 0, (-3, 4, 2) turns to (-2, 4, -3), and the root's offset brings x
    // to 8. The tolerance of 64 is about a thousandth of a unit and absorbs float rounding.
    EXPECT_NEAR(t[1].translation[0], cy * lx + sy * lz + 10.0f * U, 64);
    EXPECT_NEAR(t[1].translation[1], ly, 64);
    EXPECT_NEAR(t[1].translation[2], -sy * lx + cy * lz, 64);
    EXPECT_EQ(t[1].hidden, 1);

    Unit u{};
    u.x = 1000;
    u.z = 500;
    u.heading = 0;
    // Computed again at rest, since t still holds the turned pose.
    Mesh_ComputePieceTransforms(m, nullptr, t);
    MeshPiecePlace place{1, 0, 0, 0};
    ASSERT_EQ(Mesh_PlaceAtPiece(&place, &u, m, t), 1);
    // At heading 0 the arm's model x of 10 is subtracted from the unit's x, while its z of 2 is
    // added; results are in whole units.
    EXPECT_EQ(place.x, 1000 - 10);
    EXPECT_EQ(place.z, 500 + 2);
    EXPECT_EQ(place.height, 4);
    // Pieces are numbered from 0, so 2 is the first number outside this mesh of two.
    place.piece = 2;
    EXPECT_EQ(Mesh_PlaceAtPiece(&place, &u, m, t), 0);
    Mesh_Free(m);
}

TEST_F(MeshBake, ColourFifteenCachesAsZero)
{
    KitUvd def = KitUvd_Preset(KitUvdKind::Melee, "MODELLED", "SELVANE");
    // The capital letter is deliberate: the model's file name is in lower case and must still be
    // found.
    KitUvd_Set(def, "objectname", "Modelled");
    std::string text = KitUvd_Text(def);
    MountedGame game({{"units/a.uvd", {text.begin(), text.end()}}, {"objects3d/modelled.q3m", KitQ3m_Write(Triangle("b"))}});
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 1);
    UnitDef *d = Units_GetDef(0);
    EXPECT_EQ(ensure_mesh_baked(d, 15), 0);
    ASSERT_NE(d->bakedMeshes[0], nullptr);
    BakedMesh *first = d->bakedMeshes[0];
    // Asking for colour 0 finds the slot that colour 15 filled and must keep the same mesh, not
    // bake another.
    EXPECT_EQ(ensure_mesh_baked(d, 0), 0);
    EXPECT_EQ(d->bakedMeshes[0], first);
    for (int c = 1; c < 12; c++) EXPECT_EQ(d->bakedMeshes[c], nullptr);
    Units_FreeDefs();
}

TEST_F(MeshBake, MissingModelLookedForOnceUntilTheDefsAreReadAgain)
{
    KitUvd def = KitUvd_Preset(KitUvdKind::Melee, "MODELLED", "SELVANE");
    KitUvd_Set(def, "objectname", "Modelled");
    std::string text = KitUvd_Text(def);
    const KitFile uvd{"units/a.uvd", {text.begin(), text.end()}};
    const std::string line = "ensure_mesh_baked: Obj3D_Load failed for objects3d/modelled.q3m\n";
    {
        MountedGame game({uvd});
        ASSERT_TRUE(game.ok());
        ASSERT_EQ(Units_LoadDefs(0), 1);
        UnitDef *d = Units_GetDef(0);
        testing::internal::CaptureStderr();
        // The first call prints the line; the next two fail again but silently, since the miss is
        // remembered.
        for (int spawn = 0; spawn < 3; spawn++) EXPECT_EQ(ensure_mesh_baked(d, 2), -1);
        // Misses are kept by cached colour: 14 shares the slot of 0, so it prints a second line
        // and the call for 0 after it prints none.
        EXPECT_EQ(ensure_mesh_baked(d, 14), -1);  // colour 0: looked for once more
        EXPECT_EQ(ensure_mesh_baked(d, 0), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        size_t lines = 0;
        for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) lines++;
        EXPECT_EQ(lines, 2u) << err;
        Units_FreeDefs();
    }
    // The data changed and the defs were read anew: the model is found.
    MountedGame game({uvd, {"objects3d/modelled.q3m", KitQ3m_Write(Triangle("b"))}});
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 1);
    EXPECT_EQ(ensure_mesh_baked(Units_GetDef(0), 2), 0);
    EXPECT_NE(Units_GetDef(0)->bakedMeshes[2], nullptr);
    Units_FreeDefs();
}

TEST_F(MeshBake, CorpseMeshesCachedAndMissingOnesReportedOnce)
{
    MountedGame game({{"objects3d/wreck.q3m", KitQ3m_Write(Triangle("w"))}});
    ASSERT_TRUE(game.ok());
    // The feature table is global; its count is put back at the end to drop the three defs added
    // here.
    const int before = g_FeatureDefs.count;
    FeatureDef wreck{}, lost{}, sprite{};
    strcpy(wreck.object, "Wreck");
    strcpy(lost.object, "lost");
    // The sprite def names no object, so it has no mesh to look for.
    const int w = KitAddFeatureDef(wreck), l = KitAddFeatureDef(lost), s = KitAddFeatureDef(sprite);
    BakedMesh *m = Corpses_GetMesh(w, 14);
    ASSERT_NE(m, nullptr);
    // Colours 14 and 0 share one cached corpse mesh, as they do for units.
    EXPECT_EQ(Corpses_GetMesh(w, 0), m);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Corpses_GetMesh(l, 1), nullptr);
    EXPECT_EQ(Corpses_GetMesh(l, 1), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "Corpses: no model objects3d/lost.q3m\n";
    ASSERT_NE(err.find(line), std::string::npos);
    EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos);  // once
    EXPECT_EQ(Corpses_GetMesh(s, 0), nullptr);
    // An index of -1 is accepted and gives no mesh.
    EXPECT_EQ(Corpses_GetMesh(-1, 0), nullptr);
    Corpses_FreeMeshes();
    g_FeatureDefs.count = before;
}
