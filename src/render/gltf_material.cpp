// glTF materials and their embedded pictures.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "data/png.h"
#include "data/texture.h"
#include "render/gltf.h"

namespace {

// The key must be NUL-terminated, as strlen measures it. A node of -1 or one that is not an object
// gives -1 again, so lookups can be chained without a test at each step.
int Member(const JsonDocument *json, int node, const char *key)
{
    return Json_FindMember(json, node, key, strlen(key));
}

// Gives null for -1, and the Json_Get functions turn null into their fallback. At(json,
// Member(...)) inside such a call therefore reads an absent member as its default.
const JsonNode *At(const JsonDocument *json, int node)
{
    return Json_Node(json, node);
}

// Changes only A to Z, whatever the locale; other bytes, UTF-8 sequences included, pass through.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whether the string node's raw bytes equal the word, letters ASCII case-insensitively.
bool StringIs(const JsonDocument *json, const JsonNode *n, const char *word)
{
    const size_t length = strlen(word);
    // The lengths must match before the loop runs, as the text is not NUL-terminated at the
    // string's end and the loop indexes it by the word's length.
    if (!n || n->kind != JSON_STRING || n->stringLength != length) return false;
    for (size_t i = 0; i < length; i++)
        if (Lower(json->text[n->stringStart + i]) != Lower(word[i])) return false;
    return true;
}

// Tries the word at each start that still leaves room for it, under the same letter rule as
// StringIs. In "RedGlow01" the word "glow" matches at offset 3.
bool StringContains(const JsonDocument *json, const JsonNode *n, const char *word)
{
    const size_t length = strlen(word);
    if (!n || n->kind != JSON_STRING || n->stringLength < length) return false;
    for (size_t at = 0; at + length <= n->stringLength; at++) {
        size_t i = 0;
        while (i < length && Lower(json->text[n->stringStart + at + i]) == Lower(word[i])) i++;
        if (i == length) return true;
    }
    return false;
}

float Clamp(float v, float low, float high)
{
    return std::min(std::max(v, low), high);
}

// A factor element: a number strictly inside (-1e30, 1e30), else the fallback.
float Factor(const JsonDocument *json, int array, int index, float fallback)
{
    return Json_ArrayFloat(json, array, index, fallback);
}

// A missing node and a wrong kind both give -1, so a caller's ">= 3" test also rejects a factor
// that is no array.
int ArrayLength(const JsonDocument *json, int node)
{
    const JsonNode *n = At(json, node);
    return n && n->kind == JSON_ARRAY ? n->childCount : -1;
}

}  // namespace

void Gltf_DefaultMaterial(GltfMaterial *m)
{
    memset(m, 0, sizeof *m);
    // Slot 0 is a real picture, so the zeroes from memset would name one; -1 stands for no
    // picture.
    m->baseColorImage = m->normalImage = m->metallicRoughnessImage = m->emissiveImage = -1;
    for (float &c : m->baseColor) c = 1.0f;
    m->metallic = 1.0f;
    m->roughness = 1.0f;
    m->normalScale = 1.0f;
}

// Turns an image index of the file into a slot of doc->images, or -1. The cache holds one entry
// per image index: -1 or more is a settled answer, so entries must start below -1 to be tried at
// all.
int Gltf_DecodeImage(GltfReader *reader, int i, int32_t *cache)
{
    const JsonDocument *json = &reader->json;
    const int image = i >= 0 ? Json_ArrayElement(json, reader->images, i) : -1;
    if (image < 0) return -1;
    // Only 128 image entries exist in a file that got this far.
    if (i >= GLTF_MAX_IMAGE_INDICES) return -1;
    if (cache[i] >= -1) return cache[i];
    // Failure is noted first, so each early return below leaves it in place, and a broken image
    // used by ten materials is examined and reported once.
    cache[i] = -1;
    if (Member(json, image, "uri") >= 0) {
        fprintf(stderr, "Gltf: image %d is a separate file, embed it\n", i);
        return -1;
    }
    const JsonNode *viewIndex = At(json, Member(json, image, "bufferView"));
    const int v = Json_GetInt(viewIndex, -1);
    const int view = v >= 0 ? Json_ArrayElement(json, reader->bufferViews, v) : -1;
    if (view < 0) return -1;
    if (!Gltf_BufferIsBin(At(json, Member(json, view, "buffer")))) return -1;
    const int64_t offset = Json_GetInt(At(json, Member(json, view, "byteOffset")), 0);
    const JsonNode *lengthNode = At(json, Member(json, view, "byteLength"));
    // Unlike byteOffset, which defaults to 0, the length has no default: a view without a usable
    // byteLength is refused.
    if (!lengthNode || lengthNode->kind != JSON_NUMBER || Json_GetInt(lengthNode, -1) < 0) return -1;
    const int64_t length = Json_GetInt(lengthNode, -1);
    // The sum is made in 64 bits. Two values near 2147483647 would overflow an int and could slip
    // past the comparison with binLength.
    if (length <= 0 || offset < 0 || offset + length > int64_t(reader->binLength)) return -1;
    GltfDocument *doc = reader->doc;
    // Images naming the same bytes share one slot: the picture is read once.
    for (int slot = 0; slot < doc->imageCount; slot++)
        if (reader->slotView[slot] == v) return cache[i] = slot;
    if (doc->imageCount >= GLTF_MAX_IMAGES) return -1;
    const uint8_t *bytes = reader->bin + offset;
    static const uint8_t pngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // The length test comes first, as memcmp reads eight bytes and the view may be shorter and end
    // the binary chunk.
    const bool png = length > 7 && memcmp(bytes, pngSignature, 8) == 0;
    const bool jpeg = length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8;
    if (!png && !jpeg) {
        fprintf(stderr, "Gltf: image %d is neither PNG nor JPEG\n", i);
        return -1;
    }
    // The slot is taken before decoding and is kept if decoding fails. Later images on the same
    // view then find it through slotView instead of trying the bytes again.
    const int slot = doc->imageCount++;
    reader->slotView[slot] = v;
    cache[i] = slot;
    // With decoding off the materials still get their slot numbers, but no pixels are read.
    if (!reader->decodeImages) return slot;
    // The size from the header is held to what the file may still decode
    // before a pixel is decoded: a small file cannot make the reader decode
    // and throw away picture after picture.
    int width = 0, height = 0;
    const int sized = png ? PNG_ReadSize(bytes, size_t(length), &width, &height)
                          : JPG_ReadSize(bytes, size_t(length), &width, &height);
    // Widened before multiplying: 65536 x 65536 is 4294967296, which does not fit an int.
    int64_t count = int64_t(width) * height;
    uint8_t *pixels = nullptr;
    int decoded = -1;
    if (sized == 0 && count > 0 && count <= PICTURE_MAX_PIXELS && reader->pixelsDecoded + count <= GLTF_MAX_FILE_PIXELS)
        decoded = png ? PNG_DecodeRGBA(bytes, size_t(length), &pixels, &width, &height)
                      : JPG_DecodeRGBA(bytes, size_t(length), &pixels, &width, &height);
    // The decoder writes width and height anew, so the count is made again and both limits are
    // tested against the decoded size, not just the header's.
    count = int64_t(width) * height;
    if (decoded != 0 || width <= 0 || height <= 0 || count > PICTURE_MAX_PIXELS ||
        reader->pixelsDecoded + count > GLTF_MAX_FILE_PIXELS) {
        // Reached with null pixels when the decoder was never called, and with a buffer when the
        // decoded size broke a limit, hence the conditional free.
        Mem_FreeIfSet(pixels);
        fprintf(stderr, "Gltf: image %d would not decode, that part draws untextured\n", i);
        return slot;
    }
    // Only pictures that are kept count towards the file's pixel total; from here the document's
    // slot holds the pixel buffer.
    reader->pixelsDecoded += count;
    doc->images[slot].pixels = pixels;
    doc->images[slot].width = width;
    doc->images[slot].height = height;
    return slot;
}

// Follows a texture info to its texture, then to the source image, and lets Gltf_DecodeImage find
// the slot. Any broken link gives -1. A missing texCoord means set 0, and a picture on another set
// than the material's is dropped.
int Gltf_BindTexture(GltfReader *reader, int info, int32_t *cache, int set)
{
    const JsonDocument *json = &reader->json;
    if (info < 0) return -1;
    const int c = Json_GetInt(At(json, Member(json, info, "texCoord")), 0);
    if (c != set) {
        fprintf(stderr, "Gltf: a picture is laid by TEXCOORD_%d where its material uses TEXCOORD_%d, left out\n", c, set);
        return -1;
    }
    const int t = Json_GetInt(At(json, Member(json, info, "index")), -1);
    const int texture = t >= 0 ? Json_ArrayElement(json, reader->textures, t) : -1;
    if (texture < 0 || At(json, texture)->kind != JSON_OBJECT) return -1;
    const JsonNode *source = At(json, Member(json, texture, "source"));
    if (!source || source->kind != JSON_NUMBER) return -1;
    return Gltf_DecodeImage(reader, Json_GetInt(source, -1), cache);
}

// Starts from the defaults, so a negative or unknown index still leaves a complete material in
// out. The coordinate set has to be chosen before the first picture is bound.
void Gltf_ReadMaterial(GltfReader *reader, int m, int32_t *cache, GltfMaterial *out)
{
    const JsonDocument *json = &reader->json;
    Gltf_DefaultMaterial(out);
    const int material = m >= 0 ? Json_ArrayElement(json, reader->materials, m) : -1;
    if (material < 0 || At(json, material)->kind != JSON_OBJECT) return;

    const JsonNode *name = At(json, Member(json, material, "name"));
    // The team colour needs the whole name to match, while the glow words may stand anywhere in
    // it: "TeamColor2" is no team colour, but "lamp_glow_2" glows.
    out->teamColour = StringIs(json, name, "teamcolor");
    out->glow = StringContains(json, name, "glow") || StringContains(json, name, "pulse");

    const JsonNode *alphaMode = At(json, Member(json, material, "alphaMode"));
    if (StringIs(json, alphaMode, "BLEND")) out->blend = 1;
    else if (StringIs(json, alphaMode, "MASK"))
        out->alphaCutoff = Json_GetFloat(At(json, Member(json, material, "alphaCutoff")), 0.5f);
    out->doubleSided = uint8_t(Json_IsTrue(At(json, Member(json, material, "doubleSided"))));

    const int pbr = Member(json, material, "pbrMetallicRoughness");
    const int baseInfo = Member(json, pbr, "baseColorTexture");
    const int mrInfo = Member(json, pbr, "metallicRoughnessTexture");
    const int normalInfo = Member(json, material, "normalTexture");
    const int emissiveInfo = Member(json, material, "emissiveTexture");
    int set = 0;
    // The first texture present, in this order, decides the set for the whole material. With
    // texCoord 1 on the base colour and 0 on the normal map the set is 1, and Gltf_BindTexture
    // leaves the normal map out.
    for (int info : {baseInfo, normalInfo, mrInfo, emissiveInfo}) {
        if (info < 0) continue;
        const JsonNode *c = At(json, Member(json, info, "texCoord"));
        const int v = Json_GetInt(c, -1);
        // Json_GetInt truncates, so 1.5 arrives as 1; comparing it with the stored number exposes
        // the fraction, and the set falls back to 0.
        const bool integral = c && c->kind == JSON_NUMBER && double(v) == c->number;
        set = integral && v >= 0 && v <= 7 ? v : 0;
        break;
    }
    out->texCoordSet = uint8_t(set);

    if (normalInfo >= 0) {
        out->normalImage = Gltf_BindTexture(reader, normalInfo, cache, set);
        out->normalScale = Json_GetFloat(At(json, Member(json, normalInfo, "scale")), 1.0f);
    }
    const int emissiveFactor = Member(json, material, "emissiveFactor");
    if (ArrayLength(json, emissiveFactor) >= 3)
        for (int i = 0; i < 3; i++) out->emissive[i] = Clamp(Factor(json, emissiveFactor, i, 0.0f), 0.0f, 1.0f);
    if (emissiveInfo >= 0) {
        out->emissiveImage = Gltf_BindTexture(reader, emissiveInfo, cache, set);
        // The default emissive colour is zero. A material with an emissive texture and no factor
        // gets 1 instead, while a factor that is written stands, even if it is all zeroes.
        if (emissiveFactor < 0) out->emissive[0] = out->emissive[1] = out->emissive[2] = 1.0f;
    }
    if (pbr >= 0) {
        const int baseFactor = Member(json, pbr, "baseColorFactor");
        if (ArrayLength(json, baseFactor) >= 4)
            for (int i = 0; i < 4; i++) out->baseColor[i] = Clamp(Factor(json, baseFactor, i, 1.0f), 0.0f, 1.0f);
        out->metallic = Clamp(Json_GetFloat(At(json, Member(json, pbr, "metallicFactor")), 1.0f), 0.0f, 1.0f);
        // Roughness has a floor of 0.04, so a file's 0 becomes 0.04; metallic may go down to 0.
        out->roughness = Clamp(Json_GetFloat(At(json, Member(json, pbr, "roughnessFactor")), 1.0f), 0.04f, 1.0f);
        out->baseColorImage = Gltf_BindTexture(reader, baseInfo, cache, set);
        out->metallicRoughnessImage = Gltf_BindTexture(reader, mrInfo, cache, set);
        // Tested after the base picture is bound, since the result decides it: with alpha at 0.999
        // or more and no picture to bring its own alpha, nothing would show through, so blending
        // is turned off.
        if (out->blend && out->baseColor[3] >= 0.999f && out->baseColorImage < 0) out->blend = 0;
    }
}
