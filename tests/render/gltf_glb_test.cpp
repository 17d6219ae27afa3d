// The glTF binary model reader: container, node tree, accessors, primitives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "datakit/gltf.h"
#include "render/gltf.h"
#include "support/gltf_read.h"

namespace {

using Read = GltfRead;

TEST(GltfGlb, DamagedVariantsAreRefusedOrReadWithTheirMessage)
{
    for (const KitGltfVariant &v : KitGltf_Variants()) {
        Read r(v.bytes);
        // A message does not have to mean a refusal: some variants may be read and still print
        // one. The document is there exactly when the read succeeds.
        EXPECT_EQ(r.result == 0, v.reads) << v.name << ": " << r.messages;
        EXPECT_EQ(r.doc != nullptr, v.reads) << v.name;
        // The expected message must appear as the end of a line, and others may stand beside it. A
        // variant with an empty message must print nothing at all.
        if (*v.message) EXPECT_NE(r.messages.find(std::string(v.message) + "\n"), std::string::npos) << v.name << ": " << r.messages;
        else EXPECT_EQ(r.messages, "") << v.name;
    }
}

TEST(GltfGlb, OversizedLengthIsRefusedUnread)
{
    const std::vector<uint8_t> good = KitGltf_Triangle();
    GltfDocument *doc = nullptr;
    // The length given is far more than the buffer holds, so it must be refused before any byte is
    // read on the strength of it.
    EXPECT_EQ(Gltf_ParseGlb(&doc, good.data(), size_t(GLTF_MAX_FILE) + 1, 1), -1);
    EXPECT_EQ(doc, nullptr);
    // Null data is refused even with a plausible length.
    EXPECT_EQ(Gltf_ParseGlb(&doc, nullptr, 100, 1), -1);
}

// Builds a file with one mesh of one triangle, whose first vertex is (1, 2, 3), around the
// caller's node array. The text in more goes straight after the nodes, so it has to begin with a
// comma.
std::vector<uint8_t> Tree(const std::string &nodes, const std::string &more = "")
{
    KitGltfBin b;
    const std::string prim = KitGltf_Primitive(b, {1, 2, 3, 0, 0, 0, 0, 1, 0}, {0, 1, 2});
    return b.Glb("\"meshes\":[{\"primitives\":[" + prim + "]}],\"nodes\":" + nodes + more);
}

// Compares with a small tolerance, since rotations pass through decimal text and float arithmetic.
void ExpectOffset(const GltfPiece &p, float x, float y, float z)
{
    EXPECT_NEAR(p.offset[0], x, 1e-5f) << p.name;
    EXPECT_NEAR(p.offset[1], y, 1e-5f) << p.name;
    EXPECT_NEAR(p.offset[2], z, 1e-5f) << p.name;
}

TEST(GltfGlb, RotatedParentTurnsTheChildOffsetInWorldAxes)
{
    // The quaternion (0, h, 0, h) is a quarter turn about y, which takes (x, y, z) to (z, y, -x).
    const float h = std::sqrt(0.5f);
    Read r(Tree("[{\"mesh\":0,\"translation\":[1,0,0],\"rotation\":[0," + std::to_string(h) + ",0," + std::to_string(h) +
                "],\"children\":[1]},{\"translation\":[1,0,0]}]"));
    ASSERT_EQ(r.result, 0) << r.messages;
    ASSERT_EQ(r.doc->pieceCount, 2);
    ExpectOffset(r.doc->pieces[0], 1, 0, 0);
    // The child's own offset (1, 0, 0) comes out as (0, 0, -1). It is still relative to the
    // parent, whose own offset of 1 along x is not added in.
    ExpectOffset(r.doc->pieces[1], 0, 0, -1);
    EXPECT_EQ(r.doc->pieces[1].parent, 0);
    // The mesh's vertex (1, 2, 3) is turned by the piece's rotation, not moved.
    EXPECT_NEAR(r.doc->primitives[0].positions[0], 3, 1e-5f);
    EXPECT_NEAR(r.doc->primitives[0].positions[1], 2, 1e-5f);
    EXPECT_NEAR(r.doc->primitives[0].positions[2], -1, 1e-5f);
}

TEST(GltfGlb, MatrixOverridesTrsAndAShortMatrixIsIgnored)
{
    // glTF matrices are stored by column, so the translation is in elements 12 to 14: 5, 6, 7.
    const std::string matrix16 = "[1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1]";
    const std::string matrix15 = "[1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7]";
    Read full(Tree("[{\"mesh\":0,\"matrix\":" + matrix16 + ",\"translation\":[1,1,1]}]"));
    ASSERT_EQ(full.result, 0);
    ExpectOffset(full.doc->pieces[0], 5, 6, 7);
    Read shortOne(Tree("[{\"mesh\":0,\"matrix\":" + matrix15 + ",\"translation\":[1,1,1]}]"));
    ASSERT_EQ(shortOne.result, 0);
    // With 15 numbers the matrix does not count, and the node's own translation is used.
    ExpectOffset(shortOne.doc->pieces[0], 1, 1, 1);
}

TEST(GltfGlb, ZeroQuaternionIsTheIdentity)
{
    // A quaternion of length 0 cannot be normalised by division. It is taken as no rotation, and
    // the vertex stays at (1, 2, 3).
    Read r(Tree("[{\"mesh\":0,\"rotation\":[0,0,0,0]}]"));
    ASSERT_EQ(r.result, 0);
    const float *p = r.doc->primitives[0].positions;
    EXPECT_FLOAT_EQ(p[0], 1);
    EXPECT_FLOAT_EQ(p[1], 2);
    EXPECT_FLOAT_EQ(p[2], 3);
}

TEST(GltfGlb, UnnamedPiecesAreNamedByPieceIndex)
{
    // Node 0 is the root; its children come in the order 3, 1, 2.
    Read r(Tree("[{\"mesh\":0,\"children\":[3,1,2],\"name\":\"Hull\"},{\"name\":\"\"},{},{\"name\":\"AVeryLongNameThatGoesPastThirtyOneBytes\"}]"));
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.doc->pieceCount, 4);
    EXPECT_STREQ(r.doc->pieces[0].name, "Hull");
    // Cut to 31 characters, which with the ending zero fill 32 bytes.
    EXPECT_STREQ(r.doc->pieces[1].name, "AVeryLongNameThatGoesPastThirty");
    // This is node 1, whose name is empty, but it is the third piece, so the number is 2. Node 2
    // has no name at all and becomes node3 in the same way.
    EXPECT_STREQ(r.doc->pieces[2].name, "node2");
    EXPECT_STREQ(r.doc->pieces[3].name, "node3");
}

TEST(GltfGlb, IndexSizesGiveTheSameTriangles)
{
    std::vector<uint16_t> first;
    // The glTF codes for 8, 16 and 32-bit unsigned indices. All three end up as the same 16-bit
    // indices.
    for (uint32_t type : {5121u, 5123u, 5125u}) {
        KitGltfBin b;
        const int pos = b.AddFloats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3");
        const int idx = b.AddIndices({0, 1, 2, 2, 1, 3}, type);
        Read r(b.Glb("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                     "},\"indices\":" + std::to_string(idx) + "}]}],\"nodes\":[{\"mesh\":0}]"));
        ASSERT_EQ(r.result, 0) << type;
        const GltfPrimitive &p = r.doc->primitives[0];
        ASSERT_EQ(p.triangleCount, 2);
        std::vector<uint16_t> got(p.indices, p.indices + 6);
        EXPECT_EQ(got, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3})) << type;
    }
}

TEST(GltfGlb, StridesAndNormalizedIntegers)
{
    KitGltfBin b;
    // Positions interleaved with 4 bytes of padding: stride 16.
    std::vector<float> interleaved = {0, 0, 0, 99, 1, 0, 0, 99, 0, 1, 0, 99};
    // If the stride were ignored, the second vertex would start at the padding and its x would
    // read 99, not 1.
    const int posView = b.AddView(interleaved.data(), interleaved.size() * 4, 16);
    const int pos = b.AddAccessor(posView, 5126, 3, "VEC3");
    // Three coordinate pairs in bytes: (0, 255), (255, 0) and (128, 128).
    const std::vector<uint8_t> uv = {0, 255, 255, 0, 128, 128};
    const int uvView = b.AddView(uv.data(), uv.size());
    // Two accessors over the same bytes differ only in this flag, so any difference in the results
    // comes from it. 255 reads as 1.0 here and as 255.0 through the other.
    const int uvNorm = b.AddAccessor(uvView, 5121, 3, "VEC2", ",\"normalized\":true");
    const int uvRaw = b.AddAccessor(uvView, 5121, 3, "VEC2");
    auto model = [&](int uvAccessor) {
        // The primitive has no indices, so its three vertices are taken as they come.
        return b.Glb("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                     ",\"TEXCOORD_0\":" + std::to_string(uvAccessor) + "}}]}],\"nodes\":[{\"mesh\":0}]");
    };
    Read norm(model(uvNorm));
    ASSERT_EQ(norm.result, 0);
    const GltfPrimitive &p = norm.doc->primitives[0];
    EXPECT_FLOAT_EQ(p.positions[3], 1);
    EXPECT_FLOAT_EQ(p.positions[7], 1);
    EXPECT_FLOAT_EQ(p.texCoords[1], 1.0f);
    EXPECT_FLOAT_EQ(p.texCoords[4], 128 / 255.0f);
    // Without "normalized" integers keep their value.
    Read raw(model(uvRaw));
    ASSERT_EQ(raw.result, 0);
    EXPECT_FLOAT_EQ(raw.doc->primitives[0].texCoords[1], 255.0f);
}

TEST(GltfGlb, MissingTexCoordSetFallsBackToTheFirst)
{
    KitGltfBin b;
    // The primitive is given one set of coordinates, while its material asks for set 1.
    const std::string prim = KitGltf_Primitive(b, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, 0, {0.25f, 0, 1, 0, 0, 1});
    Read r(b.Glb("\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0,\"texCoord\":1}}}],"
                 "\"meshes\":[{\"primitives\":[" + prim + "]}],\"nodes\":[{\"mesh\":0}]"));
    ASSERT_EQ(r.result, 0);
    // Only a warning: the read succeeds, and the first set's 0.25 is what arrives.
    EXPECT_NE(r.messages.find("Gltf: a primitive has no TEXCOORD_1, its first set stands in\n"), std::string::npos);
    EXPECT_FLOAT_EQ(r.doc->primitives[0].texCoords[0], 0.25f);
}

TEST(GltfGlb, ModeAndScale)
{
    // A scale of 0.5 is taken as it is. 1e6 and -2 are out of range and fall back to 1, the value
    // used when no scale is given, and the file is still read.
    const struct {
        std::string more;
        float scale;
    } cases[] = {
        {",\"extras\":{\"vgr_scale\":0.5}", 0.5f},
        {",\"extras\":{\"vgr_scale\":1e6}", 1.0f},
        {",\"extras\":{\"vgr_scale\":-2}", 1.0f},
        {"", 1.0f},
    };
    for (const auto &c : cases) {
        Read r(Tree("[{\"mesh\":0}]", c.more));
        ASSERT_EQ(r.result, 0) << c.more;
        EXPECT_FLOAT_EQ(r.doc->scale, c.scale) << c.more;
    }
    // The scale is also found in a node's extras, not only at the top level of the file.
    Read nodeScale(Tree("[{\"mesh\":0,\"extras\":{\"vgr_scale\":2}}]"));
    ASSERT_EQ(nodeScale.result, 0);
    EXPECT_FLOAT_EQ(nodeScale.doc->scale, 2.0f);
}

TEST(GltfGlb, DemoUnitReadsWithItsPieces)
{
    Read r(KitGltf_DemoUnit());
    ASSERT_EQ(r.result, 0) << r.messages;
    EXPECT_EQ(r.messages, "");
    ASSERT_EQ(r.doc->pieceCount, 4);
    // The reader keeps the spelling of names as it stands in the file, capitals included.
    EXPECT_STREQ(r.doc->pieces[0].name, "Base");
    EXPECT_STREQ(r.doc->pieces[2].name, "BARREL");
    EXPECT_EQ(r.doc->primitiveCount, 4);
    EXPECT_EQ(r.doc->imageCount, 1);
    EXPECT_EQ(r.doc->images[0].width, 8);
    EXPECT_TRUE(r.doc->primitives[1].material.teamColour);
}

}  // namespace
