// glTF materials and their embedded pictures.
#include <gtest/gtest.h>

#include <string>

#include "core/mem.h"
#include "data/png.h"
#include "datakit/gltf.h"
#include "datakit/jpeg.h"
#include "render/gltf.h"
#include "support/gltf_read.h"

namespace {

using Read = GltfRead;

int Count(const std::string &text, const std::string &part)
{
    int n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa". The part must not be empty, or every position would match.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// One triangle per material (primitive i uses material i), with the given
// pictures embedded as images 0.. and one texture per image.
std::vector<uint8_t> Model(const std::string &materials, int materialCount,
                           const std::vector<std::vector<uint8_t>> &pictures = {}, const std::string &textures = "")
{
    // Views and primitives add their bytes to b and give back the JSON that refers to them, so Glb
    // must come last, once everything is in the buffer.
    KitGltfBin b;
    std::string images, autoTextures;
    for (size_t i = 0; i < pictures.size(); i++) {
        const int view = b.AddView(pictures[i].data(), pictures[i].size());
        images += std::string(i ? "," : "") + "{\"bufferView\":" + std::to_string(view) + "}";
        // Without a textures argument, texture i simply names image i, so a material's texture
        // index is also its picture's index.
        autoTextures += std::string(i ? "," : "") + "{\"source\":" + std::to_string(i) + "}";
    }
    std::string prims;
    for (int i = 0; i < materialCount; i++)
        prims += (i ? "," : "") + KitGltf_Primitive(b, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, i, {0, 0, 1, 0, 0, 1});
    std::string rest = "\"materials\":" + materials + ",\"meshes\":[{\"primitives\":[" + prims + "]}],\"nodes\":[{\"mesh\":0}]";
    // With no pictures both arrays are left out, and a textures argument is then ignored.
    if (!pictures.empty())
        rest += ",\"images\":[" + images + "],\"textures\":" + (textures.empty() ? "[" + autoTextures + "]" : textures);
    return b.Glb(rest);
}

TEST(GltfMaterial, FactorsFlagsAndAlphaModes)
{
    const auto png = KitGltf_FlatPng(2, 2);
    // The lambdas capture nothing, so they convert to plain function pointers and fit in the
    // table. The name cases show that "TeamColor" marks a team material while "teamcolor2" does
    // not, and that "GLOW" counts in capitals and inside a longer name.
    const struct {
        const char *material;
        void (*check)(const GltfMaterial &);
    } cases[] = {
        {"{\"name\":\"TeamColor\"}", [](const GltfMaterial &m) { EXPECT_TRUE(m.teamColour); }},
        {"{\"name\":\"teamcolor2\"}", [](const GltfMaterial &m) { EXPECT_FALSE(m.teamColour); }},
        {"{\"name\":\"Lamp_GLOW\"}", [](const GltfMaterial &m) { EXPECT_TRUE(m.glow); }},
        {"{\"name\":\"pulsed\"}", [](const GltfMaterial &m) { EXPECT_TRUE(m.glow); }},
        {"{\"name\":\"Hull\"}", [](const GltfMaterial &m) { EXPECT_FALSE(m.glow || m.teamColour); }},
        {"{\"alphaMode\":\"MASK\"}", [](const GltfMaterial &m) { EXPECT_FLOAT_EQ(m.alphaCutoff, 0.5f); }},
        {"{\"alphaMode\":\"mask\",\"alphaCutoff\":0.25}", [](const GltfMaterial &m) { EXPECT_FLOAT_EQ(m.alphaCutoff, 0.25f); }},
        {"{\"alphaMode\":\"BLEND\",\"pbrMetallicRoughness\":{}}", [](const GltfMaterial &m) { EXPECT_EQ(m.blend, 0); }},
        {"{\"alphaMode\":\"BLEND\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,0.5]}}",
         [](const GltfMaterial &m) { EXPECT_EQ(m.blend, 1); }},
        {"{\"alphaMode\":\"BLEND\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}",
         [](const GltfMaterial &m) {
             // BLEND alone leaves blend at 0 when the factor is opaque and there is no picture. A
             // base colour picture is enough to turn it on, as is a factor alpha of 0.5.
             EXPECT_EQ(m.blend, 1);
             EXPECT_EQ(m.baseColorImage, 0);
         }},
        {"{\"doubleSided\":1}", [](const GltfMaterial &m) { EXPECT_EQ(m.doubleSided, 1); }},
        {"{\"pbrMetallicRoughness\":{\"roughnessFactor\":0,\"metallicFactor\":2}}",
         [](const GltfMaterial &m) {
             // Roughness has a floor of 0.04, so 0 is raised to it, and metallic 2 is cut to 1.
             EXPECT_FLOAT_EQ(m.roughness, 0.04f);
             EXPECT_FLOAT_EQ(m.metallic, 1.0f);
         }},
        {"{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.1,0.2,0.3]}}",
         [](const GltfMaterial &m) {
             // A factor with three numbers is dropped whole. The colour stays white; the first
             // three are not used with an alpha filled in.
             for (float c : m.baseColor) EXPECT_FLOAT_EQ(c, 1.0f);
         }},
        {"{\"pbrMetallicRoughness\":{\"baseColorFactor\":[2,-1,\"x\",0.5]}}",
         [](const GltfMaterial &m) {
             // With four entries each is judged alone: 2 is cut to 1, -1 is raised to 0, the
             // string falls back to 1 and 0.5 is kept.
             EXPECT_FLOAT_EQ(m.baseColor[0], 1.0f);
             EXPECT_FLOAT_EQ(m.baseColor[1], 0.0f);
             EXPECT_FLOAT_EQ(m.baseColor[2], 1.0f);
             EXPECT_FLOAT_EQ(m.baseColor[3], 0.5f);
         }},
        {"{\"emissiveTexture\":{\"index\":0}}",
         [](const GltfMaterial &m) {
             // The glTF default for emissiveFactor is black, which would multiply the picture
             // away. With a picture and no factor the reader uses white, so the three channels add
             // up to 3.
             EXPECT_EQ(m.emissiveImage, 0);
             EXPECT_FLOAT_EQ(m.emissive[0] + m.emissive[1] + m.emissive[2], 3.0f);
         }},
        {"{\"emissiveTexture\":{\"index\":0},\"emissiveFactor\":[0.5,0,0]}",
         [](const GltfMaterial &m) {
             // A factor that is written out wins over that white, even where its channels are
             // zero.
             EXPECT_FLOAT_EQ(m.emissive[0], 0.5f);
             EXPECT_FLOAT_EQ(m.emissive[1], 0.0f);
         }},
        {"{\"normalTexture\":{\"index\":0,\"scale\":0.5}}",
         [](const GltfMaterial &m) {
             EXPECT_EQ(m.normalImage, 0);
             EXPECT_FLOAT_EQ(m.normalScale, 0.5f);
         }},
    };
    for (const auto &c : cases) {
        // Each material is read alone, in a model of its own with one triangle and one picture, so
        // no case can affect the next.
        Read r(Model(std::string("[") + c.material + "]", 1, {png}));
        // A failed read ends the test here, before the check looks at a material that may not be
        // there.
        ASSERT_EQ(r.result, 0) << c.material << r.messages;
        // A failure inside a lambda reports only the lambda's own line; the trace adds the
        // material it was checking.
        SCOPED_TRACE(c.material);
        c.check(r.Material());
    }
}

TEST(GltfMaterial, TextureOnAnotherSetIsLeftOut)
{
    KitGltfBin b;
    const auto png = KitGltf_FlatPng(2, 2);
    const int view = b.AddView(png.data(), png.size());
    const int pos = b.AddFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int uv0 = b.AddFloats({0, 0, 1, 0, 0, 1}, "VEC2");
    // The first u is 0.5 here and 0 in the other set, so the first stored coordinate tells which
    // set the primitive took.
    const int uv1 = b.AddFloats({0.5f, 0, 1, 0, 0, 1}, "VEC2");
    Read r(b.Glb("\"images\":[{\"bufferView\":" + std::to_string(view) + "}],\"textures\":[{\"source\":0}],"
                 "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0,\"texCoord\":1}},"
                 "\"normalTexture\":{\"index\":0}}],"
                 "\"meshes\":[{\"primitives\":[{\"material\":0,\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                 ",\"TEXCOORD_0\":" + std::to_string(uv0) + ",\"TEXCOORD_1\":" + std::to_string(uv1) +
                 "}}]}],\"nodes\":[{\"mesh\":0}]"));
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.Material().texCoordSet, 1);
    // A material carries one texCoordSet. The base colour picture asks for set 1 and decides it;
    // the normal picture, on set 0 by default, is dropped with a message while the read still
    // succeeds.
    EXPECT_EQ(r.Material().normalImage, -1);
    EXPECT_EQ(r.Material().baseColorImage, 0);
    EXPECT_NE(r.messages.find("Gltf: a picture is laid by TEXCOORD_0 where its material uses TEXCOORD_1, left out\n"),
              std::string::npos);
    EXPECT_FLOAT_EQ(r.doc->primitives[0].texCoords[0], 0.5f);
}

TEST(GltfMaterial, SharedPictureTakesOneSlotAndAFailureIsNotRetried)
{
    // The two materials use different textures, but both textures name image 0. Slots therefore
    // have to be shared by image, not by texture.
    const std::string twoUsers = "[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}},"
                                 "{\"emissiveTexture\":{\"index\":1}}]";
    const std::string textures = "[{\"source\":0},{\"source\":0}]";
    Read shared(Model(twoUsers, 2, {KitGltf_FlatPng(4, 4)}, textures));
    ASSERT_EQ(shared.result, 0);
    EXPECT_EQ(shared.doc->imageCount, 1);
    EXPECT_EQ(shared.Material(0).baseColorImage, 0);
    EXPECT_EQ(shared.Material(1).emissiveImage, 0);
    ASSERT_NE(shared.doc->images[0].pixels, nullptr);

    // The header claims 5 x 5 while the data holds 4 x 4, so decoding fails. Two materials ask for
    // the picture, and the single message shows that the failed slot is remembered and reused.
    Read broken(Model(twoUsers, 2, {KitGltf_PngWithSize(KitGltf_FlatPng(4, 4), 5, 5)}, textures));
    ASSERT_EQ(broken.result, 0);
    EXPECT_EQ(Count(broken.messages, "Gltf: image 0 would not decode, that part draws untextured\n"), 1);
    EXPECT_EQ(broken.doc->images[0].pixels, nullptr);
    EXPECT_EQ(broken.Material(1).emissiveImage, 0);  // the slot stays, without pixels
}

TEST(GltfMaterial, JpegPicturesDecodeAndUndecodedFilesKeepSlots)
{
    // The pixels are all zero because only the size and the presence of decoded pixels are
    // checked.
    uint8_t rgba[8 * 8 * 4] = {};
    const std::string material = "[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}]";
    const auto jpeg = Kit_EncodeJpeg(rgba, 8, 8, 90);
    Read decoded(Model(material, 1, {jpeg}));
    ASSERT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.doc->images[0].width, 8);
    ASSERT_NE(decoded.doc->images[0].pixels, nullptr);
    // With 0 as the second argument the file is read without decoding its pictures. The slot is
    // still made, so image indices in materials stay the same either way.
    Read slotsOnly(Model(material, 1, {jpeg}), 0);
    ASSERT_EQ(slotsOnly.result, 0);
    EXPECT_EQ(slotsOnly.doc->imageCount, 1);
    EXPECT_EQ(slotsOnly.doc->images[0].pixels, nullptr);
}

TEST(GltfMaterial, PictureSizeLimits)
{
    const auto big = KitGltf_FlatPng(4096, 4096);
    uint8_t *pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(PNG_DecodeRGBA(big.data(), big.size(), &pixels, &w, &h), 0);
    EXPECT_EQ(w, 4096);
    // The decoded block belongs to the caller and is released with Mem_Free. The pointer keeps its
    // old value and w is still 4096, so the checks below show that a refused picture resets both
    // outputs.
    Mem_Free(pixels);
    const auto over = KitGltf_FlatPng(4097, 4097);
    EXPECT_EQ(PNG_DecodeRGBA(over.data(), over.size(), &pixels, &w, &h), -1);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(w, 0);
}

TEST(GltfMaterial, HugeHeaderIsRefusedBeforeAnyPixelBlock)
{
    // At four bytes a pixel, 30000 x 30000 would need 3.6 GB. The file is built before the first
    // reading of the statistics, so only the decoder's own allocations could make the counts
    // differ.
    const auto lying = KitGltf_PngWithSize(KitGltf_FlatPng(4, 4), 30000, 30000);
    MemStats before, after;
    Mem_GetStats(&before);
    uint8_t *pixels = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(PNG_DecodeRGBA(lying.data(), lying.size(), &pixels, &w, &h), -1);
    Mem_GetStats(&after);
    EXPECT_EQ(after.allocations, before.allocations);
    // A width of zero is refused as well, with no empty picture returned.
    const auto zero = KitGltf_PngWithSize(KitGltf_FlatPng(4, 4), 0, 4);
    EXPECT_EQ(PNG_DecodeRGBA(zero.data(), zero.size(), &pixels, &w, &h), -1);
}

// Thirty-two "images" entries naming one 4096 x 4096 picture: it is decoded
// once (64 MB of pixels), not once an entry.
TEST(GltfMaterial, ImagesOfOneBufferViewAreDecodedOnce)
{
    KitGltfBin b;
    const auto picture = KitGltf_FlatPng(4096, 4096);
    const int view = b.AddView(picture.data(), picture.size());
    std::string images, textures, materials, prims;
    // Entry i of each list leads to the next: primitive i to material i, to texture i, to image i.
    // All 32 images then meet in the one buffer view.
    for (int i = 0; i < 32; i++) {
        const std::string comma = i ? "," : "";
        images += comma + "{\"bufferView\":" + std::to_string(view) + "}";
        textures += comma + "{\"source\":" + std::to_string(i) + "}";
        materials += comma + "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":" + std::to_string(i) + "}}}";
        prims += comma + KitGltf_Primitive(b, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, i, {0, 0, 1, 0, 0, 1});
    }
    const auto model = b.Glb("\"materials\":[" + materials + "],\"meshes\":[{\"primitives\":[" + prims +
                             "]}],\"nodes\":[{\"mesh\":0}],\"images\":[" + images + "],\"textures\":[" + textures + "]");
    MemStats before, after;
    // The model is already built, so the difference between the two readings covers only the read
    // itself.
    Mem_GetStats(&before);
    Read r(model);
    Mem_GetStats(&after);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.messages, "");
    // Images are matched by their buffer view, so 32 entries become one slot and every material
    // points at slot 0. Decoding each would have taken 32 x 64 MB, or 2 GB.
    EXPECT_EQ(r.doc->imageCount, 1);
    for (int i = 0; i < 32; i++) EXPECT_EQ(r.Material(i).baseColorImage, 0) << i;
    ASSERT_NE(r.doc->images[0].pixels, nullptr);
    // One picture block of 64 MB was ever made; the rest are the model's small arrays.
    EXPECT_LT(uint64_t(after.bytesEver - before.bytesEver), (uint64_t(64) << 20) + (uint64_t(4) << 20));
}

TEST(GltfMaterial, FileTotalOfDecodedPixelsIsBounded)
{
    // Five different 4096 x 4096 pictures: four fit the file's total, the
    // fifth draws untextured and is refused by its header, never decoded.
    std::vector<std::vector<uint8_t>> pictures;
    std::string materials = "[";
    for (int i = 0; i < 5; i++) {
        // The low byte of the colour differs, and each picture gets a buffer view of its own, so
        // none of the five can share a slot.
        pictures.push_back(KitGltf_FlatPng(4096, 4096, 0xFF000000u | uint32_t(i)));
        materials += std::string(i ? "," : "") + "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":" +
                     std::to_string(i) + "}},\"doubleSided\":" + std::to_string(i) + "}";
    }
    const auto model = Model(materials + "]", 5, pictures);
    MemStats before, after;
    Mem_GetStats(&before);
    Read r(model);
    Mem_GetStats(&after);
    // Four pictures at 64 MB make 256 MB, with 4 MB of room for the model's arrays. A fifth pixel
    // block would bring the total to 320 MB and fail here.
    EXPECT_LT(uint64_t(after.bytesEver - before.bytesEver), (uint64_t(256) << 20) + (uint64_t(4) << 20));
    ASSERT_EQ(r.result, 0);
    // The refused picture still has its slot, so the indices of the others do not move.
    EXPECT_EQ(r.doc->imageCount, 5);
    for (int i = 0; i < 4; i++) EXPECT_NE(r.doc->images[i].pixels, nullptr) << i;
    EXPECT_EQ(r.doc->images[4].pixels, nullptr);
    // Comparing the whole text also shows that the first four pictures gave no message.
    EXPECT_EQ(r.messages, "Gltf: image 4 would not decode, that part draws untextured\n");
}

}  // namespace
