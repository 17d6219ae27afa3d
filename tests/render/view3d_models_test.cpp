// Posing and lifting models in the 3D view: the ground-piece lift and its
// cache, and the glTF pose cases.
#include <gtest/gtest.h>

#include <cstring>

#include "core/mem.h"
#include "render/view3d_fixture.h"
#include "render/view3d_internal.h"
#include "units/qsb_vm.h"

namespace {

constexpr float kUnit = 65536.0f;

// One flat square piece, half-side 32 world units, at height y (world units);
// further pieces are roots with no vertices.
BakedMesh *Pad(float y, int pieces = 1)
{
    auto *m = static_cast<BakedMesh *>(Mem_Calloc(1, sizeof(BakedMesh)));
    const float h = 32.0f * kUnit, yy = y * kUnit;
    const float corners[4][3] = {{-h, yy, -h}, {h, yy, -h}, {h, yy, h}, {-h, yy, h}};
    m->vertexCount = 4;
    m->triangleCount = 2;
    m->positions = static_cast<float *>(Mem_Calloc(12, sizeof(float)));
    std::memcpy(m->positions, corners, sizeof corners);
    m->vertexPieces = static_cast<uint16_t *>(Mem_Calloc(4, sizeof(uint16_t)));
    m->indices = static_cast<uint16_t *>(Mem_Calloc(6, sizeof(uint16_t)));
    const uint16_t tri[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(m->indices, tri, sizeof tri);
    m->pieceCount = pieces;
    m->pieces = static_cast<MeshPiece *>(Mem_Calloc(size_t(pieces), sizeof(MeshPiece)));
    for (int p = 0; p < pieces; ++p) {
        std::snprintf(m->pieces[p].name, sizeof m->pieces[p].name, "p%d", p);
        m->pieces[p].parent = -1;
        m->pieces[p].offset[0] = p * 65536;
    }
    return m;
}

struct PadEntry {
    ModelStoreEntry entry{};
    explicit PadEntry(BakedMesh *mesh)
    {
        entry.mesh = mesh;
        entry.groundFlags[0] = 1;
        entry.groundPieceCount = 1;
    }
    ~PadEntry() { Mesh_Free(entry.mesh); }
};

TEST(View3DLift, PadsComeToLieHalfAUnitAboveTheGround)
{
    const struct {
        float padY;
        float want;
    } cases[] = {{0.2f, 0.3f}, {10.0f, -9.5f}};
    for (const auto &c : cases) {
        FakeWorld w(8, 8, 1, nullptr, 40);
        PadEntry pad(Pad(c.padY));
        View3DLiftCacheEntry cache{};
        EXPECT_NEAR(View3D_GroundPieceLift(&cache, w.get(), &pad.entry, -1, 0, 128, 128, 40.0f, 0, 0, 0), c.want, 1e-4f)
            << "pad " << c.padY << " above flat ground";
    }
}

TEST(View3DLift, SlopeOutsideTheFootprintRaisesAtMost8)
{
    // Corner heights: 5 up to x = 64, 30 from x = 96 on.
    FakeWorld w(8, 8, 1, nullptr, 5);
    for (int cz = 0; cz < w->terrainMap.cornerHeight; ++cz)
        for (int cx = 6; cx < w->terrainMap.cornerWidth; ++cx) w.heights[size_t(cz) * w->terrainMap.cornerWidth + cx] = 30;
    PadEntry pad(Pad(0.0f));
    View3DLiftCacheEntry cache{};
    // A 1 x 1 footprint at (64, 64): the rectangle 48..64 lies on the low side.
    const float lift = View3D_GroundPieceLift(&cache, w.get(), &pad.entry, -1, 0, 64, 64, 0.0f, 0, 0, 0);
    EXPECT_NEAR(lift, 13.5f, 1e-4f);
    // Cached: the same pose answers the same even when the ground changed.
    std::fill(w.heights.begin(), w.heights.end(), uint8_t(0));
    EXPECT_NEAR(View3D_GroundPieceLift(&cache, w.get(), &pad.entry, -1, 0, 64, 64, 0.0f, 0, 0, 0), 13.5f, 1e-4f);
    // One unit away it is walked again.
    EXPECT_NEAR(View3D_GroundPieceLift(&cache, w.get(), &pad.entry, -1, 0, 65, 64, 0.0f, 0, 0, 0), 0.5f, 1e-4f);
}

TEST(View3DPose, GltfPiecesFollowTheirScriptPieces)
{
    PadEntry pad(Pad(0.0f, 3));
    ModelStoreEntry &e = pad.entry;
    e.fromGltf = 1;
    e.scriptPieceCount = 2;
    e.pieceMap[0] = 1;   // follows script piece 1
    e.pieceMap[1] = -1;  // no namesake: rest placement
    e.pieceMap[2] = 0;
    QsbPieceState states[2] = {};
    states[0].position[1] = 3 * 65536;
    states[1].position[1] = 7 * 65536;
    float m[MESH_MAX_PIECES * 12];
    uint8_t hidden[MESH_MAX_PIECES];
    ASSERT_EQ(View3D_PoseModelPieces(&e, states, 2, m, hidden), 3);
    float rest[MESH_MAX_PIECES * 12];
    View3D_PoseModelPieces(&e, nullptr, 0, rest, hidden);
    EXPECT_NE(m[10], rest[10]);        // piece 0 moved by script piece 1
    EXPECT_EQ(m[12 + 10], rest[12 + 10]);  // piece 1 at rest
    EXPECT_NE(m[24 + 10], rest[24 + 10]);  // piece 2 moved by script piece 0
    EXPECT_NE(m[10], m[24 + 10]);
    // A script with fewer states than the model's script pieces: rest pose.
    e.scriptPieceCount = 12;
    QsbPieceState ten[10] = {};
    ten[1].position[1] = 7 * 65536;
    View3D_PoseModelPieces(&e, ten, 10, m, hidden);
    EXPECT_EQ(std::memcmp(m, rest, 3 * 12 * sizeof(float)), 0);
}

}  // namespace
