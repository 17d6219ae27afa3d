// The 3D view's model store over the recording GL3D layer: draw runs, piece
// matching, ground pieces and the lookups that find no model.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "datakit/gltf.h"
#include "render/model_store.h"
#include "support/gl3d_recorder.h"
#include "support/mount_game.h"

namespace {

// Builds small meshes by hand, gives them to the model store and checks the draw runs, vertex
// records, piece maps and ground flags that come back. A MeshSpec goes through MakeMesh() and,
// with a fresh entry, into ModelStore_BuildDrawRuns(), which splits the triangles into runs that
// fit the recorder's node limit. The later tests look models up by name instead. The store's cache
// and its read counter are global, so those tests empty the store before they count.
constexpr float kUnit = 65536.0f;  // model units a world unit

// A mesh of one batch: piece p has the given name and parent, and each
// triangle lists the pieces of its three corners.
struct MeshSpec {
    int pieces;
    std::vector<std::array<int, 3>> triangles;
    std::vector<int> parents;     // default -1
    // Entries 2p and 2p + 1 belong to piece p; pieces past the end of the list get 0 and 1.
    std::vector<float> pieceY;    // vertex heights (world units) per piece: low, high
};

// Each triangle gets three vertices of its own, so corners are never shared and vertex v is also
// index v. The mesh belongs to the caller until ModelStore_BuildDrawRuns() takes it over;
// otherwise Mesh_Free() must release it. Indices are 16 bits wide, which limits a spec to 21845
// triangles.
BakedMesh *MakeMesh(const MeshSpec &spec, const char *namePrefix = "piece")
{
    auto *m = static_cast<BakedMesh *>(Mem_Calloc(1, sizeof(BakedMesh)));
    const int triangles = int(spec.triangles.size());
    const int vertices = 3 * triangles;
    m->vertexCount = vertices;
    m->triangleCount = triangles;
    m->positions = static_cast<float *>(Mem_Calloc(size_t(vertices) * 3, sizeof(float)));
    m->texcoords = static_cast<float *>(Mem_Calloc(size_t(vertices) * 2, sizeof(float)));
    m->colours = static_cast<uint32_t *>(Mem_Calloc(size_t(vertices), sizeof(uint32_t)));
    m->indices = static_cast<uint16_t *>(Mem_Calloc(size_t(vertices), sizeof(uint16_t)));
    m->vertexPieces = static_cast<uint16_t *>(Mem_Calloc(size_t(vertices), sizeof(uint16_t)));
    m->pieces = static_cast<MeshPiece *>(Mem_Calloc(size_t(spec.pieces), sizeof(MeshPiece)));
    m->pieceCount = spec.pieces;
    for (int p = 0; p < spec.pieces; ++p) {
        std::snprintf(m->pieces[p].name, sizeof m->pieces[p].name, "%s%d", namePrefix, p);
        m->pieces[p].parent = int16_t(p < int(spec.parents.size()) ? spec.parents[p] : -1);
    }
    for (int t = 0; t < triangles; ++t) {
        for (int k = 0; k < 3; ++k) {
            const int v = 3 * t + k, p = spec.triangles[t][k];
            m->indices[v] = uint16_t(v);
            m->vertexPieces[v] = uint16_t(p);
            // The lowest byte is red: 0x80 red, 0x40 green, 0x20 blue, 0xFF alpha. The four
            // differ, so a swapped order shows in the vertex records.
            m->colours[v] = 0xFF204080u;
            float low = 0, high = 1;
            if (p < int(spec.pieceY.size()) / 2) {
                low = spec.pieceY[2 * p];
                high = spec.pieceY[2 * p + 1];
            }
            // The corners are (0, low, 0), (1, high, 0) and (2, high, 1) in world units, so
            // triangles with equal heights coincide.
            m->positions[3 * v] = float(k) * kUnit;
            m->positions[3 * v + 1] = (k == 0 ? low : high) * kUnit;
            m->positions[3 * v + 2] = float(k == 2) * kUnit;
        }
    }
    m->batchCount = 1;
    m->batches[0].firstIndex = 0;
    m->batches[0].indexCount = vertices;
    // Fixed bounds that fit the default heights; pieceY does not change them. The lower bounds
    // stay 0 from the zeroed allocation.
    m->boundsMax[0] = 2 * kUnit;
    m->boundsMax[1] = 1 * kUnit;
    m->boundsMax[2] = 1 * kUnit;
    return m;
}

// A zeroed entry that the store takes over. Its name is what the log lines checked below print.
ModelStoreEntry *NewEntry()
{
    auto *e = static_cast<ModelStoreEntry *>(Mem_Calloc(1, sizeof(ModelStoreEntry)));
    std::strcpy(e->name, "test");
    return e;
}

// One triangle per piece, pieces 0..n-1 in order.
MeshSpec PieceLadder(int n)
{
    MeshSpec spec{n, {}, {}, {}};
    for (int p = 0; p < n; ++p) spec.triangles.push_back({p, p, p});
    return spec;
}

TEST(ModelStore, RunsSpanFewerPiecesThanOneDrawTakes)
{
    // Each piece has one triangle, so 64 pieces at 8 nodes a draw make 8 runs of 24 indices, and
    // at 64 nodes a single run of 192.
    const struct {
        int nodes, runs;
    } cases[] = {{8, 8}, {16, 4}, {64, 1}};
    for (const auto &c : cases) {
        GL3DRecorder gl(c.nodes);
        ModelStoreEntry *e = ModelStore_BuildDrawRuns(NewEntry(), MakeMesh(PieceLadder(64)), nullptr);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->runCount, c.runs) << c.nodes << " nodes a draw";
        int covered = 0;
        for (int r = 0; r < e->runCount; ++r) {
            // Runs follow one another without gap or overlap: each starts where the indices
            // counted so far end.
            EXPECT_EQ(e->runs[r].firstIndex, covered);
            // The last node is included in the run, so pieces 0 to 7 differ by 7 and just fit 8
            // nodes.
            EXPECT_LT(e->runs[r].lastNode - e->runs[r].firstNode, c.nodes);
            covered += e->runs[r].indexCount;
        }
        EXPECT_EQ(covered, 3 * 64);
        ModelStore_FreeEntry(e);
        EXPECT_EQ(gl.LiveMeshes(), 0);
    }
}

TEST(ModelStore, RunsStopAt96WithOneLine)
{
    // With one node a draw each piece needs its own run, so 120 pieces ask for more runs than an
    // entry can hold.
    GL3DRecorder gl(1);
    testing::internal::CaptureStderr();
    ModelStoreEntry *e = ModelStore_BuildDrawRuns(NewEntry(), MakeMesh(PieceLadder(120)), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->runCount, MODEL_STORE_MAX_RUNS);
    // The whole log is compared, so a second line for the runs left out would fail the test. The
    // entry itself is kept, with the runs that fitted.
    EXPECT_EQ(log, "ModelStore: test has too many draw runs\n");
    ModelStore_FreeEntry(e);
}

TEST(ModelStore, TriangleSpanningTooManyPiecesEndsTheRuns)
{
    GL3DRecorder gl(8);
    // The second triangle spans pieces 0 to 9, ten in all, and no run of 8 nodes can hold it. The
    // runs end there, so the third triangle is left out too, although it would fit by itself.
    MeshSpec spec{10, {{0, 0, 1}, {0, 9, 9}, {2, 2, 2}}, {}, {}};
    testing::internal::CaptureStderr();
    ModelStoreEntry *e = ModelStore_BuildDrawRuns(NewEntry(), MakeMesh(spec), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->runCount, 1);
    EXPECT_EQ(e->runs[0].indexCount, 3);
    EXPECT_EQ(log, "ModelStore: test has too many draw runs\n");
    ModelStore_FreeEntry(e);
}

TEST(ModelStore, VertexRecordsAndBounds)
{
    GL3DRecorder gl(16);
    ModelStoreEntry *e = ModelStore_BuildDrawRuns(NewEntry(), MakeMesh(PieceLadder(2)), nullptr);
    ASSERT_NE(e, nullptr);
    const auto meshes = gl.Of(GL3D_OP_CREATE_MESH);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0]->layout, GL3D_LAYOUT_NODES);
    // A vertex record is 13 floats and a triangle has 3 vertices, so piece 1 begins at float 39.
    // The normal sits at 3 to 5, the colour at 8 to 11 and the piece index at 12.
    const float *v = meshes[0]->vertices.data() + 13 * 3;  // piece 1's first corner
    // Colour bytes in order red, green, blue, alpha; the piece index last.
    EXPECT_FLOAT_EQ(v[8], 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(v[9], 0x40 / 255.0f);
    EXPECT_FLOAT_EQ(v[10], 0x20 / 255.0f);
    EXPECT_FLOAT_EQ(v[11], 1.0f);
    EXPECT_FLOAT_EQ(v[12], 1.0f);
    // A face normal of unit length was made for the Q3M mesh.
    EXPECT_NEAR(v[3] * v[3] + v[4] * v[4] + v[5] * v[5], 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(e->radius, 3.5f);
    // Bounds are given in model units and come out in world units: 65536 becomes a height of 1,
    // and 131072 an extent of 2.
    EXPECT_FLOAT_EQ(e->height, 1.0f);
    EXPECT_FLOAT_EQ(e->horizontalExtent, 2.0f);
    ModelStore_FreeEntry(e);
}

TEST(ModelStore, FailedUploadFreesTheEntry)
{
    GL3DRecorder gl(16);
    gl.FailCreates(true);
    // The entry and the mesh belong to the call even when it fails, so the caller has nothing left
    // to free.
    EXPECT_EQ(ModelStore_BuildDrawRuns(NewEntry(), MakeMesh(PieceLadder(2)), nullptr), nullptr);
}

TEST(ModelStore, PiecesMatchAcrossLetterCase)
{
    BakedMesh *gltf = MakeMesh(PieceLadder(3), "part");
    BakedMesh *q3m = MakeMesh(PieceLadder(4), "PART");
    // Leaves the other mesh's third piece without a partner, though both meshes have a piece at
    // that index: names decide, not positions.
    std::strcpy(gltf->pieces[2].name, "Extra");
    int16_t map[MESH_MAX_PIECES];
    EXPECT_EQ(ModelStore_MatchPieces(gltf, q3m, map), 2);
    // The map is indexed by the Q3M piece and holds the glTF piece, or -1 for none. PART2 lost its
    // partner to the new name, and PART3 never had one.
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], 1);
    EXPECT_EQ(map[2], -1);
    EXPECT_EQ(map[3], -1);
    // Matching only compares the two meshes, so both still belong to the test.
    Mesh_Free(gltf);
    Mesh_Free(q3m);
}

TEST(ModelStore, GroundPieces)
{
    // Piece 0 lies flat at the ground; 1 is its flat child up high, 2 its
    // tall child, 3 a tall root piece, 4 a root 0.6 tall.
    MeshSpec spec{5, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}, {-1, 0, 0, -1, -1},
                  {-0.2f, 0.2f, 5.0f, 5.1f, 0.0f, 3.0f, 0.0f, 3.0f, 0.0f, 0.6f}};
    BakedMesh *mesh = MakeMesh(spec);
    uint8_t flags[MESH_MAX_PIECES];
    EXPECT_EQ(ModelStore_MarkGroundPieces(mesh, flags), 2);
    // Piece 1 is flagged at height 5 only through its parent; piece 2 has the same parent but is 3
    // tall. Piece 0, 0.4 tall, passes and piece 4, 0.6 tall, does not.
    const uint8_t want[5] = {1, 1, 0, 0, 0};
    for (int p = 0; p < 5; ++p) EXPECT_EQ(flags[p], want[p]) << "piece " << p;
    EXPECT_EQ(ModelStore_MarkGroundPieces(nullptr, flags), 0);
    Mesh_Free(mesh);
}

TEST(ModelStore, ModellessNameIsReadOnce)
{
    GL3DRecorder gl(16);
    // Starts the read counter at 0 and forgets names that earlier tests looked up.
    ModelStore_FreeAll();
    // A miss is remembered like a find, so the 999 later rounds add no reads. Otherwise a unit
    // without a model would go to disk on each frame it is drawn.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(ModelStore_Get("NoSuchUnit", 3), nullptr);
        EXPECT_EQ(ModelStore_GetGltf("NoSuchUnit"), nullptr);
        EXPECT_EQ(ModelStore_GetRetextured("NoSuchUnit", 3, "stone"), nullptr);
    }
    // A glTF file and a Q3M model for the plain lookup, a Q3M model retextured,
    // a glTF file for the glTF-only lookup.
    EXPECT_EQ(ModelStore_ReadsTried(), 4);
    ModelStore_FreeAll();
    EXPECT_EQ(ModelStore_ReadsTried(), 0);
}

TEST(ModelStore, NameRules)
{
    GL3DRecorder gl(16);
    ModelStore_FreeAll();
    // A name with a dot, slash, colon or backslash reads no glTF file.
    for (const char *name : {"a.b", "a/b", "c:x", "back\\slash"}) {
        const int before = ModelStore_ReadsTried();
        EXPECT_EQ(ModelStore_GetGltf(name), nullptr);
        EXPECT_EQ(ModelStore_ReadsTried(), before) << name;
    }
    EXPECT_EQ(ModelStore_Get("", 0), nullptr);
    EXPECT_EQ(ModelStore_Get(nullptr, 0), nullptr);
    // With GL not ready nothing could be uploaded, so the lookup gives up before it tries a file.
    gl.SetReady(false);
    const int before = ModelStore_ReadsTried();
    EXPECT_EQ(ModelStore_Get("Anything", 0), nullptr);
    EXPECT_EQ(ModelStore_ReadsTried(), before);
    ModelStore_FreeAll();
}

}  // namespace


namespace {

TEST(ModelStore, GltfModelInTwoColoursSharesItsPictures)
{
    GL3DRecorder gl(16);
    ModelStore_FreeAll();
    // The files must be mounted before the first lookup, since a miss would be remembered.
    MountedGame game({{"models3d/demo.glb", KitGltf_DemoUnit()}});
    ASSERT_TRUE(game.ok());
    testing::internal::CaptureStderr();
    // The three spellings DEMO, demo and Demo all reach demo.glb. The log line prints the name as
    // the first caller wrote it.
    const ModelStoreEntry *red = ModelStore_Get("DEMO", 0);
    const ModelStoreEntry *blue = ModelStore_Get("demo", 1);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(red, nullptr);
    ASSERT_NE(blue, nullptr);
    // Each colour has its own entry, though both come from one file.
    EXPECT_NE(red, blue);
    EXPECT_TRUE(red->fromGltf);
    EXPECT_NE(log.find("ModelStore: DEMO from models3d/demo.glb, 4 piece(s)"), std::string::npos) << log;
    EXPECT_NE(log.find("0 follow the script\n"), std::string::npos) << log;  // no Q3M model
    EXPECT_NE(log.find("0 follow the script, pictures shared\n"), std::string::npos) << log;
    // One upload of the picture serves both colours.
    int textured = 0;
    for (int r = 0; r < red->runCount; ++r)
        if (red->runs[r].texture) {
            ++textured;
            bool shared = false;
            // Sharing means the very same texture pointer, so any of blue's runs that holds it
            // will do.
            for (int b = 0; b < blue->runCount; ++b) shared = shared || blue->runs[b].texture == red->runs[r].texture;
            EXPECT_TRUE(shared);
        }
    // Without a textured run the loop above would have checked nothing.
    EXPECT_GT(textured, 0);
    EXPECT_EQ(gl.Of(GL3D_OP_CREATE_TEXTURE).size(), 1u);
    // The glTF-only lookup takes no colour and gives back the entry made for colour 0.
    EXPECT_EQ(ModelStore_GetGltf("Demo"), red);
    // Both entries hold the shared texture, yet it must be released exactly once for the count to
    // end at 0.
    ModelStore_FreeAll();
    EXPECT_EQ(gl.LiveTextures(), 0);
    EXPECT_EQ(gl.LiveMeshes(), 0);
}

}  // namespace
