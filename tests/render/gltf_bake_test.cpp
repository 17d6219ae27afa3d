// Baking read glTF models into meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "core/mem.h"
#include "datakit/gltf.h"
#include "render/gltf.h"
#include "render/model_bake.h"

namespace {

// Opaque red, the same value that a red base colour bakes to in the batch test.
constexpr uint32_t kTeam = 0xFF0000FFu;

// A document made in memory, freed as the reader's are.
struct Doc {
    // Zeroed, so the counts start at 0 and unused pointers are null. It comes from Mem_Calloc
    // because Gltf_FreeDocument releases it.
    GltfDocument *doc = static_cast<GltfDocument *>(Mem_Calloc(1, sizeof(GltfDocument)));
    Doc()
    {
        doc->scale = 1.0f;
        // Room for the largest allowed number is taken at once, so the array never moves and a
        // reference returned by Add stays good while more primitives are added.
        doc->primitives = static_cast<GltfPrimitive *>(Mem_Calloc(GLTF_MAX_PRIMITIVES, sizeof(GltfPrimitive)));
    }
    // Frees the document with the arrays that Add hung on it. A copied Doc would free the same
    // document twice, so a Doc is not to be copied.
    ~Doc() { Gltf_FreeDocument(doc); }
    // Returns the new piece's index, which later calls use as parent or as the piece of a
    // primitive. The root is added first with parent -1. There is no check for room.
    int AddPiece(const char *name, int parent, float x = 0, float y = 0, float z = 0)
    {
        GltfPiece &p = doc->pieces[doc->pieceCount];
        snprintf(p.name, sizeof p.name, "%s", name);
        p.parent = parent;
        p.offset[0] = x;
        p.offset[1] = y;
        p.offset[2] = z;
        return doc->pieceCount++;
    }
    // Vertex k at (k, k % 2, 0) unless positions are given; triangles (0, 1, 2), (3, 4, 5)... over the vertices.
    GltfPrimitive &Add(int piece, int vertexCount, const std::vector<float> &positions = {}, std::vector<uint16_t> indices = {})
    {
        GltfPrimitive &p = doc->primitives[doc->primitiveCount++];
        p.piece = piece;
        // Tests start from the default material and change single fields through the returned
        // reference before they bake.
        Gltf_DefaultMaterial(&p.material);
        p.vertexCount = vertexCount;
        // Zeroed, so z stays 0 in the default positions, and all texture coordinates are 0 until a
        // test fills them.
        p.positions = static_cast<float *>(Mem_Calloc(size_t(vertexCount) * 3, sizeof(float)));
        p.texCoords = static_cast<float *>(Mem_Calloc(size_t(vertexCount) * 2, sizeof(float)));
        // The y of 0, 1, 0, 1 makes a zigzag, so each default triangle has an area and a usable
        // normal.
        for (int k = 0; k < vertexCount; k++) {
            p.positions[3 * k] = float(k);
            p.positions[3 * k + 1] = float(k % 2);
        }
        // Copies all that was given, so positions must not hold more than three floats for each
        // vertex.
        if (!positions.empty()) memcpy(p.positions, positions.data(), positions.size() * sizeof(float));
        // Vertices that do not fill a last triangle are left unused: 10 vertices give three
        // triangles and leave vertex 9 on none.
        if (indices.empty())
            for (int k = 0; k + 2 < vertexCount; k += 3) indices.insert(indices.end(), {uint16_t(k), uint16_t(k + 1), uint16_t(k + 2)});
        p.triangleCount = int(indices.size() / 3);
        p.indices = static_cast<uint16_t *>(Mem_Alloc(indices.size() * sizeof(uint16_t)));
        memcpy(p.indices, indices.data(), indices.size() * sizeof(uint16_t));
        return p;
    }
};

// Bakes a document on construction and keeps the mesh, its materials and what was printed. A
// refused bake leaves mesh null and the reason in messages.
struct Baked {
    BakedMesh *mesh = nullptr;
    ModelMaterial materials[MODEL_MAX_MATERIALS];
    std::string messages;
    explicit Baked(const GltfDocument *doc)
    {
        // Only one stderr capture can be open at a time, so it is closed again before the
        // constructor returns and tests may start their own.
        testing::internal::CaptureStderr();
        mesh = ModelStore_BuildMesh(doc, "test", kTeam, materials);
        messages = testing::internal::GetCapturedStderr();
    }
    // Also runs after a refused bake, with a null mesh.
    ~Baked() { ModelStore_FreeMesh(mesh); }
};

TEST(GltfBake, VerticesBecomeModelUnitsWithZMirrored)
{
    Doc d;
    d.AddPiece("root", -1);
    d.Add(0, 3, {1, 2, 3, 0, 0, 0, 0, 1, 0});
    Baked b(d.doc);
    ASSERT_NE(b.mesh, nullptr) << b.messages;
    // One glTF unit is 65536 model units, so x = 1 becomes 65536 and y = 2 becomes 131072. z = 3
    // becomes -196608, scaled and negated.
    EXPECT_FLOAT_EQ(b.mesh->positions[0], 65536.0f);
    EXPECT_FLOAT_EQ(b.mesh->positions[1], 131072.0f);
    EXPECT_FLOAT_EQ(b.mesh->positions[2], -196608.0f);
    // The bounds are those of the mirrored vertices. In the source the lowest z was 0, but after
    // the mirroring the vertex at z = 3 is the lowest.
    EXPECT_FLOAT_EQ(b.mesh->boundsMin[2], -196608.0f);
}

TEST(GltfBake, TrianglesAreOffsetAndSwapped)
{
    Doc d;
    d.AddPiece("root", -1);
    // Ten vertices make three triangles, so the second primitive's indices start at 9 while its
    // vertices start at 10. The unused vertex 9 still counts.
    d.Add(0, 10);
    d.Add(0, 3);
    Baked b(d.doc);
    ASSERT_NE(b.mesh, nullptr) << b.messages;
    ASSERT_EQ(b.mesh->triangleCount, 4);
    const uint16_t *last = b.mesh->indices + 9;
    // The source triangle (0, 1, 2) is moved up by 10 and its last two corners change places,
    // giving 10, 12, 11. Mirroring z turns the winding round, and the swap turns it back.
    EXPECT_EQ(last[0], 10);
    EXPECT_EQ(last[1], 12);
    EXPECT_EQ(last[2], 11);
}

TEST(GltfBake, OpaqueBatchComesFirstAndColourOnlyDifferencesShareOne)
{
    Doc d;
    d.AddPiece("root", -1);
    // The blended primitive is added first, so the order of batches checked below cannot come from
    // the order in the document.
    d.Add(0, 3).material.blend = 1;
    GltfPrimitive &red = d.Add(0, 3);
    red.material.baseColor[1] = red.material.baseColor[2] = 0.0f;
    GltfPrimitive &team = d.Add(0, 3);
    team.material.teamColour = 1;
    // A different texture coordinate set does not split the batch either.
    team.material.texCoordSet = 1;
    Baked b(d.doc);
    ASSERT_NE(b.mesh, nullptr) << b.messages;
    ASSERT_EQ(b.mesh->batchCount, 2);
    EXPECT_EQ(b.materials[0].blend, 0);
    EXPECT_EQ(b.materials[1].blend, 1);
    EXPECT_EQ(b.mesh->batches[0].firstIndex, 0);
    // Two opaque triangles share the first batch, six indices, and the blended one has the other
    // three.
    EXPECT_EQ(b.mesh->batches[0].indexCount, 6);
    EXPECT_EQ(b.mesh->batches[1].indexCount, 3);
    // The opaque batch's vertices come first: red, then the team-coloured ones, then white.
    EXPECT_EQ(b.mesh->colours[0], 0xFF0000FFu);
    // Each primitive has three vertices, so entries 0, 3 and 6 are the first vertex of each in
    // baked order. The last is the white, blended one.
    EXPECT_EQ(b.mesh->colours[3], kTeam);
    EXPECT_EQ(b.mesh->colours[6], 0xFFFFFFFFu);
}

TEST(GltfBake, VertexLimit)
{
    // The last accepted total and the first refused one. Both make 21845 triangles, since 32770
    // vertices leave one over, so only the vertex count can decide.
    for (int total : {65535, 65536}) {
        Doc d;
        d.AddPiece("root", -1);
        d.Add(0, 32766);
        d.Add(0, total - 32766);
        Baked b(d.doc);
        if (total == 65535) {
            EXPECT_NE(b.mesh, nullptr) << b.messages;
        } else {
            EXPECT_EQ(b.mesh, nullptr);
            EXPECT_EQ(b.messages, "Model test refused, 65536 vertices is past what one model holds\n");
        }
    }
}

TEST(GltfBake, ThirtyThreeMaterialsAreRefused)
{
    for (const KitGltfVariant &v : KitGltf_Variants()) {
        if (strcmp(v.name, "33-materials") != 0) continue;
        GltfDocument *doc = nullptr;
        // The reader accepts this file; the limit on materials is met only when baking.
        ASSERT_EQ(Gltf_ParseGlb(&doc, v.bytes.data(), v.bytes.size(), 1), 0);
        Baked b(doc);
        EXPECT_EQ(b.mesh, nullptr);
        EXPECT_EQ(b.messages, "Model test refused, more materials than one model holds\n");
        Gltf_FreeDocument(doc);
    }
}

TEST(GltfBake, NormalsArePerPrimitiveAndAnUnusedVertexPointsUp)
{
    Doc d;
    d.AddPiece("root", -1);
    // Two primitives sharing the same corner position with different faces.
    d.Add(0, 4, {0, 0, 0, 1, 0, 0, 0, 0, 1, 5, 5, 5});
    // Its first two corners lie where two of the first primitive's do. Normals averaged by
    // position would tilt both.
    d.Add(0, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    Baked b(d.doc);
    ASSERT_NE(b.mesh, nullptr) << b.messages;
    // Three floats a vertex: n[9] to n[11] belong to vertex 3, and n[14] is the z of vertex 4, the
    // first of the second primitive. Signs are dropped where only the axis matters.
    const float *n = b.mesh->extraA;
    // First primitive: the xz-plane triangle, its normal along y.
    EXPECT_NEAR(std::fabs(n[1]), 1.0f, 1e-6f);
    EXPECT_NEAR(n[0], 0.0f, 1e-6f);
    // Vertex 3 is on no triangle.
    EXPECT_FLOAT_EQ(n[9], 0.0f);
    EXPECT_FLOAT_EQ(n[10], 1.0f);
    EXPECT_FLOAT_EQ(n[11], 0.0f);
    // Second primitive: the xy-plane triangle, along z, unaffected by the first.
    EXPECT_NEAR(std::fabs(n[14]), 1.0f, 1e-6f);
}

TEST(GltfBake, TriangleWithEqualUvsAddsNoTangent)
{
    Doc d;
    d.AddPiece("root", -1);
    GltfPrimitive &p = d.Add(0, 6, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0});
    // Tangents are needed for a normal map, so the material names one. The document holds no
    // images, as baking works with the index alone.
    p.material.normalImage = 0;
    // On the first triangle u runs along x and v along y. The second has one point for all its
    // corners, so its area in texture space is 0 and no direction can be worked out from it.
    const float uv[12] = {0, 0, 1, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    memcpy(p.texCoords, uv, sizeof uv);
    Baked b(d.doc);
    ASSERT_NE(b.mesh, nullptr) << b.messages;
    ASSERT_NE(b.mesh->extraB, nullptr);
    // The textured triangle's tangent runs along +x; the flat one falls back to (0, 1, 0) x n.
    const float *t = b.mesh->extraB;
    EXPECT_NEAR(t[0], 1.0f, 1e-5f);
    // Vertex 3 is the first of the flat triangle. Normals take three floats a vertex and tangents
    // four, hence 9 and 12.
    const float *n = b.mesh->extraA + 9;
    const float *flat = b.mesh->extraB + 12;
    // (0, 1, 0) x n works out as (n.z, 0, -n.x), which the three checks follow.
    EXPECT_NEAR(flat[0], n[2], 1e-5f);
    EXPECT_NEAR(flat[1], 0.0f, 1e-5f);
    EXPECT_NEAR(flat[2], -n[0], 1e-5f);
    EXPECT_FLOAT_EQ(flat[3], -1.0f);
}

TEST(GltfBake, PieceOffsetsRoundAndAHugeScaleIsRefused)
{
    Doc d;
    // 0.5 along z becomes -32768, mirrored like the vertices.
    d.AddPiece("root", -1, 1, 0, 0.5f);
    // 1.00001 x 65536 is about 65536.66, so rounding gives 65537 where cutting off would give
    // 65536.
    d.AddPiece("arm", 0, 0, 1.00001f, 0);
    d.Add(1, 3);
    Baked b(d.doc);
    ASSERT_NE(b.mesh, nullptr) << b.messages;
    EXPECT_EQ(b.mesh->pieces[0].offset[0], 65536);
    EXPECT_EQ(b.mesh->pieces[0].offset[2], -32768);
    EXPECT_EQ(b.mesh->pieces[1].offset[1], 65537);
    EXPECT_EQ(b.mesh->pieces[1].parent, 0);
    EXPECT_STREQ(b.mesh->pieces[1].name, "arm");
    d.doc->scale = 999999.0f;
    // 1000 x 999999 x 65536 is about 6.6e13, far beyond a 32-bit integer.
    d.doc->pieces[0].offset[0] = 1000.0f;
    Baked huge(d.doc);
    EXPECT_EQ(huge.mesh, nullptr);
    EXPECT_EQ(huge.messages, "Model test refused, a piece lies past what model units reach\n");
}

TEST(GltfBake, EachValidationCheckIsMetByOneBrokenMesh)
{
    Doc d;
    d.AddPiece("root", -1);
    d.AddPiece("arm", 0);
    d.Add(0, 3);
    d.Add(1, 3);
    d.Add(1, 3).material.blend = 1;
    Baked good(d.doc);
    ASSERT_NE(good.mesh, nullptr) << good.messages;
    ASSERT_EQ(good.mesh->batchCount, 2);
    // This mesh has nine vertices and nine indices: vertices 0 to 2 on piece 0 and the rest on
    // piece 1. Batch 0 holds indices 0 to 5, and the blended batch 1 holds 6 to 8. The cases below
    // lean on these numbers: vertex 9 does not exist, and six indices from 6 would end at 12.
    BakedMesh &m = *good.mesh;
    const struct {
        const char *reason;
        std::function<void(BakedMesh &)> breakIt;
    } cases[] = {
        {"its piece count", [](BakedMesh &x) { x.pieceCount = 0; }},
        {"its vertex count", [](BakedMesh &x) { x.vertexCount = 65536; }},
        {"its triangle count", [](BakedMesh &x) { x.triangleCount = 0; }},
        {"an array it should have", [](BakedMesh &x) { x.colours = nullptr; }},
        {"its batch count", [](BakedMesh &x) { x.batchCount = 33; }},
        {"a root with a parent", [](BakedMesh &x) { x.pieces[0].parent = 0; }},
        {"a piece whose parent does not come before it", [](BakedMesh &x) { x.pieces[1].parent = 1; }},
        {"a vertex on no piece", [](BakedMesh &x) { x.vertexPieces[8] = 2; }},
        {"an index past its vertices", [](BakedMesh &x) { x.indices[8] = 9; }},
        {"a triangle across two pieces", [](BakedMesh &x) { x.indices[0] = 3; }},
        {"an empty batch", [](BakedMesh &x) { x.batches[1].indexCount = 0; }},
        {"a batch off a triangle", [](BakedMesh &x) { x.batches[1].firstIndex = 5; }},
        {"a batch past its indices", [](BakedMesh &x) { x.batches[1].indexCount = 6; }},
        {"a batch out of piece order",
         [](BakedMesh &x) {
             // Both triangles still lie on one piece each, but batch 0 now goes from piece 1 to
             // piece 0, so only the order is broken.
             for (int k = 0; k < 3; k++) std::swap(x.indices[k], x.indices[3 + k]);
         }},
        {"batches that do not cover its triangles", [](BakedMesh &x) { x.batchCount = 1; }},
    };
    for (const auto &c : cases) {
        // Copies the struct but not what its pointers lead to. The arrays that cases write into
        // are replaced with vectors, so each case starts from a good mesh. The vectors own that
        // memory, so the copy must not go to ModelStore_FreeMesh.
        BakedMesh copy = m;
        std::vector<uint16_t> indices(m.indices, m.indices + 3 * m.triangleCount);
        std::vector<uint16_t> vertexPieces(m.vertexPieces, m.vertexPieces + m.vertexCount);
        std::vector<MeshPiece> pieces(m.pieces, m.pieces + m.pieceCount);
        copy.indices = indices.data();
        copy.vertexPieces = vertexPieces.data();
        copy.pieces = pieces.data();
        c.breakIt(copy);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ModelStore_ValidateMesh(&copy, "broken"), -1) << c.reason;
        // The whole output is compared, so a mesh is refused with one message and the checks stop
        // there.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Model broken refused, ") + c.reason + "\n");
    }
    testing::internal::CaptureStderr();
    // A null mesh is reported and not read, and a null name prints as a question mark.
    EXPECT_EQ(ModelStore_ValidateMesh(nullptr, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Model ? refused, nothing was built\n");
    // The mesh the cases were copied from still passes.
    EXPECT_EQ(ModelStore_ValidateMesh(&m, "good"), 0);
}

TEST(GltfBake, DemoUnitBakesWithItsPieces)
{
    const auto bytes = KitGltf_DemoUnit();
    GltfDocument *doc = nullptr;
    ASSERT_EQ(Gltf_ParseGlb(&doc, bytes.data(), bytes.size(), 1), 0);
    Baked b(doc);
    ASSERT_NE(b.mesh, nullptr) << b.messages;
    ASSERT_EQ(b.mesh->pieceCount, 4);
    const char *q3mPieces[] = {"base", "turret", "barrel", "light"};
    // Letter case is ignored, because the model spells its names in mixed case, such as Base and
    // BARREL.
    for (int i = 0; i < 4; i++) EXPECT_EQ(strcasecmp(b.mesh->pieces[i].name, q3mPieces[i]), 0) << i;
    EXPECT_EQ(b.mesh->batchCount, 2);  // TeamColor and the textured hull
    EXPECT_EQ(b.mesh->vertexCount, 14);
    EXPECT_EQ(b.materials[0].baseColorImage, 0);  // the base piece comes first, in the hull
    // The document goes before b does, so freeing the mesh must not need it.
    Gltf_FreeDocument(doc);
}

}  // namespace
