/*
 * Builds glTF 2 binary files in memory: the JSON is put together as text while the geometry and
 * pictures collect in one binary buffer. KitGltfBin keeps the two in step, since each piece of
 * data added yields an index that later JSON text refers to. Its Glb or Members must come after
 * the last addition, because they write down the views, accessors and buffer length as they stand
 * at that moment. On top of this sit a small PNG writer, a demo unit and a list of good and
 * damaged models with the result expected from reading each.
 */
#include "datakit/gltf.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>


using Bytes = std::vector<uint8_t>;

namespace {

// Appends the low byte first, the order GLB headers use.
void PutU32(Bytes &out, uint32_t v)
{
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

// Overwrites four bytes already in the buffer, so at + 4 must not pass its end. Used to fill in or
// falsify header fields after packing.
void SetU32(Bytes &out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) out[at + i] = uint8_t(v >> (8 * i));
}

// High byte first, as PNG stores its numbers; GLB fields go through SetU32 instead.
void SetU32BigEndian(Bytes &out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) out[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Appends one GLB chunk: length, type, data, then padding up to a multiple of 4. The padding is
// worked out from the whole output's size, so out must already be aligned when the chunk starts;
// the 12-byte file header keeps that true.
void PutChunk(Bytes &out, uint32_t type, const Bytes &data, uint8_t pad)
{
    PutU32(out, uint32_t(data.size()));
    PutU32(out, type);
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 4) out.push_back(pad);
}

// No items give an empty string, so the caller's brackets still form a valid empty array.
std::string Join(const std::vector<std::string> &items)
{
    std::string s;
    for (size_t i = 0; i < items.size(); i++) s += (i ? "," : "") + items[i];
    return s;
}

// Nine significant digits are enough to tell any two floats apart; 1/40 prints as 0.025.
std::string Num(double v)
{
    char text[64];
    snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// Square of two triangles on the xz plane, in a node; used by several variants.
const std::vector<float> kQuad = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1};
// Both triangles share the diagonal from corner 0 to corner 2. In this order they face down the y
// axis, the opposite of the demo unit's flat pieces.
const std::vector<uint32_t> kQuadIndices = {0, 1, 2, 0, 2, 3};

// Packs the square as mesh 0 under the caller's node array. The text in more lands right behind
// that array, so it has to begin with a comma.
Bytes Simple(const std::string &nodes, const std::string &more = "")
{
    KitGltfBin b;
    const std::string prim = KitGltf_Primitive(b, kQuad, kQuadIndices);
    return b.Glb("\"meshes\":[{\"primitives\":[" + prim + "]}],\"nodes\":" + nodes + more);
}

// A model whose only primitive carries the given accessor JSON as POSITION,
// over a BIN of 64 bytes holding floats 0..15.
Bytes WithPositionAccessor(const std::string &accessor, const std::string &view)
{
    Bytes bin(64);
    for (int i = 0; i < 16; i++) {
        // The values cycle through 0, 1, 2, so every position an accessor can pick inside the
        // buffer is finite and small. A refusal then comes from the accessor or view, not from the
        // numbers.
        const float f = float(i % 3);
        memcpy(&bin[4 * i], &f, 4);
    }
    // The buffer's declared length stays 64 whatever the view claims, which lets a variant
    // describe a view that runs past it.
    const std::string json = "{\"bufferViews\":[" + view + "],\"accessors\":[" + accessor +
                             "],\"buffers\":[{\"byteLength\":64}],\"meshes\":[{\"primitives\":[{\"attributes\":"
                             "{\"POSITION\":0}}]}],\"nodes\":[{\"mesh\":0}]}";
    return KitGltf_Pack(json, bin);
}

}  // namespace

// Lays out the 12-byte header and then the chunks. An empty bin writes no BIN chunk at all,
// whatever binFirst says.
Bytes KitGltf_Pack(const std::string &json, const Bytes &bin, bool binFirst)
{
    Bytes out;
    // Stored low byte first, this reads as the letters glTF.
    PutU32(out, 0x46546C67u);
    PutU32(out, 2);
    // Holds the place of the total size at byte 8, which is known only after the chunks are
    // written.
    PutU32(out, 0);
    const Bytes text(json.begin(), json.end());
    if (binFirst && !bin.empty()) PutChunk(out, 0x004E4942u, bin, 0);
    // JSON is padded with spaces because they are harmless to a parser after the closing brace,
    // while zero bytes would not be.
    PutChunk(out, 0x4E4F534Au, text, ' ');
    if (!binFirst && !bin.empty()) PutChunk(out, 0x004E4942u, bin, 0);
    SetU32(out, 8, uint32_t(out.size()));
    return out;
}

// Copies the bytes into the buffer and returns the new view's index. Each view first moves up to a
// multiple of 4: after a view of 6 bytes at offset 0 the next one starts at 8, so floats and
// 32-bit indices stay aligned.
int KitGltfBin::AddView(const void *data, size_t length, int stride)
{
    while (bin.size() % 4) bin.push_back(0);
    const size_t offset = bin.size();
    const uint8_t *p = static_cast<const uint8_t *>(data);
    bin.insert(bin.end(), p, p + length);
    std::string view = "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" + std::to_string(length);
    // Stride 0 leaves the member out, which glTF takes as tightly packed elements.
    if (stride) view += ",\"byteStride\":" + std::to_string(stride);
    views.push_back(view + "}");
    return int(views.size()) - 1;
}

// Nothing here is checked against the view, so a caller can describe data that do not fit. Text in
// extra goes in before the closing brace and must start with its own comma.
int KitGltfBin::AddAccessor(int view, uint32_t componentType, int count, const char *type, const std::string &extra)
{
    accessors.push_back("{\"bufferView\":" + std::to_string(view) + ",\"componentType\":" + std::to_string(componentType) +
                        ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"" + extra + "}");
    return int(accessors.size()) - 1;
}

// The type name sets how many floats make one element: 12 floats as VEC3 give a count of 4, as
// VEC2 a count of 6. Any other name counts single floats. The floats are copied as they lie in
// memory, and glTF wants them little-endian, so the host must be too.
int KitGltfBin::AddFloats(const std::vector<float> &values, const char *type)
{
    const int components = !strcmp(type, "VEC2") ? 2 : !strcmp(type, "VEC3") ? 3 : !strcmp(type, "VEC4") ? 4 : 1;
    const int view = AddView(values.data(), values.size() * sizeof(float));
    return AddAccessor(view, 5126, int(values.size()) / components, type);
}

// Writes each index in the width its component type calls for: 5121 one byte, 5123 two, anything
// else four. Higher bits are dropped, so 300 stored as 5121 would become 44; the caller picks a
// type wide enough.
int KitGltfBin::AddIndices(const std::vector<uint32_t> &indices, uint32_t componentType)
{
    Bytes data;
    for (uint32_t i : indices) {
        if (componentType == 5121) data.push_back(uint8_t(i));
        else if (componentType == 5123) data.insert(data.end(), {uint8_t(i), uint8_t(i >> 8)});
        else PutU32(data, i);
    }
    return AddAccessor(AddView(data.data(), data.size()), componentType, int(indices.size()), "SCALAR");
}

// Ends with a comma, so at least one more member has to follow before the closing brace.
std::string KitGltfBin::Members() const
{
    return "\"bufferViews\":[" + Join(views) + "],\"accessors\":[" + Join(accessors) + "],\"buffers\":[{\"byteLength\":" +
           std::to_string(bin.size()) + "}],";
}

Bytes KitGltfBin::Glb(const std::string &rest) const
{
    return KitGltf_Pack("{" + Members() + rest + "}", bin);
}

// Stores the vertex data in b and returns the JSON of one primitive pointing at them, so that text
// is valid only in a file built from the same b. Empty normals, texture coordinates or indices and
// a negative material leave their member out. The arrays' lengths are not compared, which the
// variants use to make mismatched files.
std::string KitGltf_Primitive(KitGltfBin &b, const std::vector<float> &positions, const std::vector<uint32_t> &indices,
                              int material, const std::vector<float> &texCoords, const std::vector<float> &normals)
{
    std::string attributes = "\"POSITION\":" + std::to_string(b.AddFloats(positions, "VEC3"));
    if (!normals.empty()) attributes += ",\"NORMAL\":" + std::to_string(b.AddFloats(normals, "VEC3"));
    if (!texCoords.empty()) attributes += ",\"TEXCOORD_0\":" + std::to_string(b.AddFloats(texCoords, "VEC2"));
    std::string prim = "{\"attributes\":{" + attributes + "}";
    if (!indices.empty()) prim += ",\"indices\":" + std::to_string(b.AddIndices(indices));
    if (material >= 0) prim += ",\"material\":" + std::to_string(material);
    return prim + "}";
}

// The materials text is a whole JSON array, and when given the triangle uses its first entry. The
// text in more is added last and begins with a comma.
Bytes KitGltf_Triangle(const std::string &materials, const std::string &more)
{
    KitGltfBin b;
    const std::string prim =
        KitGltf_Primitive(b, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, materials.empty() ? -1 : 0, {0, 0, 1, 0, 0, 1});
    std::string rest = "\"meshes\":[{\"primitives\":[" + prim + "]}],\"nodes\":[{\"mesh\":0}]";
    if (!materials.empty()) rest += ",\"materials\":" + materials;
    return b.Glb(rest + more);
}

Bytes KitGltf_FlatPng(int width, int height, uint32_t rgba)
{
    // Written row by row through zlib: large flat pictures stay cheap to make.
    Bytes row(1 + size_t(width) * 4);
    // Pixels start at byte 1, because byte 0 of a PNG row names its filter and stays 0 for none.
    // Red comes from the lowest byte of rgba and alpha from the highest.
    for (size_t i = 1; i < row.size(); i += 4)
        for (int c = 0; c < 4; c++) row[i + c] = uint8_t(rgba >> (8 * c));
    z_stream z{};
    deflateInit(&z, 1);
    Bytes packed;
    uint8_t out[65536];
    // Takes one step more than there are rows: the last one supplies no input and asks zlib to
    // finish, which flushes what it still holds.
    for (int y = 0; y <= height; y++) {
        z.next_in = y < height ? row.data() : nullptr;
        z.avail_in = y < height ? uInt(row.size()) : 0;
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        // A completely filled output buffer may mean more is waiting, so deflate runs again on the
        // same row until it leaves some room.
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            deflate(&z, flush);
            packed.insert(packed.end(), out, out + (sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    auto chunk = [](Bytes &png, const char *type, const Bytes &data) {
        Bytes lengthAndType(8);
        // The length counts the data alone, not the four type letters.
        SetU32BigEndian(lengthAndType, 0, uint32_t(data.size()));
        memcpy(&lengthAndType[4], type, 4);
        png.insert(png.end(), lengthAndType.begin(), lengthAndType.end());
        png.insert(png.end(), data.begin(), data.end());
        uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
        crc = crc32(crc, data.data(), uInt(data.size()));
        Bytes tail(4);
        SetU32BigEndian(tail, 0, uint32_t(crc));
        png.insert(png.end(), tail.begin(), tail.end());
    };
    Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header(13);
    // The 13 header bytes are width, height, depth, colour type, and three that stay 0: deflate
    // compression, standard filtering, no interlacing.
    SetU32BigEndian(header, 0, uint32_t(width));
    SetU32BigEndian(header, 4, uint32_t(height));
    header[8] = 8;  // bits a channel
    header[9] = 6;  // RGBA
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

// Changes the size a PNG claims while its pixel data stay as they were. Expects the header chunk
// first: width lies at 16, height at 20 and the checksum at 29. Input shorter than the 33 bytes of
// signature and header chunk comes back unchanged.
Bytes KitGltf_PngWithSize(Bytes png, uint32_t width, uint32_t height)
{
    if (png.size() < 33) return png;
    SetU32BigEndian(png, 16, width);
    SetU32BigEndian(png, 20, height);
    // The checksum covers the 4 type letters and 13 header bytes, 17 from offset 12. Renewing it
    // keeps a reader from rejecting the picture for its checksum before it looks at the size.
    SetU32BigEndian(png, 29, uint32_t(crc32(0, png.data() + 12, 17)));
    return png;
}

// Builds a unit of four nodes: the base carries the turret and the light, and the turret carries
// the barrel. Offsets add up along that chain, so the barrel sits at height 3 + 1.5 = 4.5 and 6
// along z.
Bytes KitGltf_DemoUnit()
{
    KitGltfBin b;
    // Opaque, with red C0, green 80 and blue 30, since the lowest byte is red.
    const Bytes png = KitGltf_FlatPng(8, 8, 0xFF3080C0u);
    const int pngView = b.AddView(png.data(), png.size());
    const std::vector<float> uv = {0, 0, 1, 0, 1, 1, 0, 1};
    // Counter-clockwise seen from above: the flat pieces face up, as a
    // camera over the unit sees them.
    const std::vector<uint32_t> up = {0, 2, 1, 0, 3, 2};
    // The material numbers follow the array below: 1 is Hull with the texture, 0 is TeamColor. The
    // mesh numbers used by the nodes likewise follow the order of the meshes array, so reordering
    // either one means renumbering.
    const std::string base = KitGltf_Primitive(b, {-4, 0, -4, 4, 0, -4, 4, 0, 4, -4, 0, 4}, up, 1, uv);
    const std::string turret = KitGltf_Primitive(b, {-2, 0, -2, 2, 0, -2, 2, 0, 2, -2, 0, 2}, up, 0, uv);
    const std::string barrel = KitGltf_Primitive(b, {0, 0, 0, 0.5f, 0, 0, 0, 0, 4}, {0, 2, 1}, 0);
    const std::string light = KitGltf_Primitive(b, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, 1);
    const std::string rest =
        "\"images\":[{\"bufferView\":" + std::to_string(pngView) + ",\"mimeType\":\"image/png\"}],"
        "\"textures\":[{\"source\":0}],"
        "\"materials\":[{\"name\":\"TeamColor\",\"pbrMetallicRoughness\":{\"metallicFactor\":0}},{\"name\":\"Hull\",\"pbrMetallicRoughness\":"
        "{\"baseColorTexture\":{\"index\":0},\"metallicFactor\":0.2}}],"
        "\"meshes\":[{\"primitives\":[" + base + "]},{\"primitives\":[" + turret + "]},{\"primitives\":[" + barrel +
        "]},{\"primitives\":[" + light + "]}],"
        "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
        "\"nodes\":[{\"name\":\"Base\",\"mesh\":0,\"children\":[1,3]},"
        "{\"name\":\"Turret\",\"mesh\":1,\"translation\":[0,3,0],\"children\":[2]},"
        "{\"name\":\"BARREL\",\"mesh\":2,\"translation\":[0,1.5,6]},"
        "{\"name\":\"Light\",\"mesh\":3,\"translation\":[3,3,0]}]";
    return b.Glb(rest);
}

// Each entry gives a name, the file's bytes, whether it should read, and the message that goes
// with it, left empty where none is stated. A message can also accompany a file that reads, as the
// image entries show. Most damage is a single change to an otherwise good file, so that the
// refusal has one cause.
std::vector<KitGltfVariant> KitGltf_Variants()
{
    std::vector<KitGltfVariant> v;
    const Bytes good = Simple("[{\"mesh\":0}]");
    v.push_back({"good", good, true, ""});

    // One byte short of the 12-byte file header plus the 8-byte head of the first chunk.
    v.push_back({"19-bytes", Bytes(good.begin(), good.begin() + 19), false, ""});
    Bytes magic = good;
    magic[0] = 'x';
    v.push_back({"bad-magic", magic, false, ""});
    Bytes version = good;
    // The version field is at byte 4 and the total size at byte 8.
    SetU32(version, 4, 1);
    v.push_back({"version-1", version, false, "Gltf: version 1, this reads glTF 2"});
    Bytes shortTotal = good;
    SetU32(shortTotal, 8, 19);
    v.push_back({"total-below-20", shortTotal, false, ""});
    Bytes longTotal = good;
    SetU32(longTotal, 8, uint32_t(good.size() + 4));
    v.push_back({"total-past-file", longTotal, false, ""});
    Bytes trailing = good;
    // The total field keeps its old value, so the nine bytes lie outside the declared file.
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    v.push_back({"bytes-after-total", trailing, true, ""});
    {
        KitGltfBin b;
        const std::string prim = KitGltf_Primitive(b, kQuad, kQuadIndices);
        const std::string json = "{" + b.Members() + "\"meshes\":[{\"primitives\":[" + prim + "]}],\"nodes\":[{\"mesh\":0}]}";
        // The glTF standard puts JSON first; the reader is expected to accept the other order as
        // well.
        v.push_back({"bin-first", KitGltf_Pack(json, b.bin, true), true, ""});
        Bytes second = KitGltf_Pack(json, b.bin);
        // Text that cannot parse, so the file reads only if the second JSON chunk is really
        // skipped.
        const Bytes junk = {'{', 'x'};
        PutChunk(second, 0x4E4F534Au, junk, ' ');
        // The total has to grow with the added chunk, or it would just be bytes after the end,
        // which is the case above.
        SetU32(second, 8, uint32_t(second.size()));
        v.push_back({"second-json-ignored", second, true, ""});
        Bytes past = KitGltf_Pack(json, b.bin);
        // Finds the length field of the BIN chunk: 12 for the file header, 8 for the JSON chunk's
        // head, then the JSON rounded up to a multiple of 4. With 101 bytes of JSON that is 12 + 8
        // + 104 = 124. The new length claims 4 bytes more than the buffer has.
        SetU32(past, 12 + 8 + ((json.size() + 3) & ~size_t(3)), uint32_t(b.bin.size() + 4));
        v.push_back({"bin-chunk-past-total", past, false, ""});
        Bytes noJson = KitGltf_Pack(json, b.bin);
        // Byte 16 is the type of the first chunk, so the JSON is still there but under an unknown
        // type.
        SetU32(noJson, 16, 0x12345678u);
        v.push_back({"no-json-chunk", noJson, false, ""});
    }
    // Exactly 20 bytes long, so it gets past the size check that stops the 19-byte file.
    v.push_back({"empty-json-chunk", KitGltf_Pack("", {}), false, ""});
    v.push_back({"json-broken", KitGltf_Pack("{\"nodes\":[{}", {}), false, "Gltf: the JSON chunk does not parse"});
    v.push_back({"json-root-array", KitGltf_Pack("[1]", {}), false, "Gltf: the JSON chunk does not parse"});
    v.push_back({"nodes-empty", KitGltf_Pack("{\"nodes\":[]}", {}), false, "Gltf: the file has no nodes"});
    v.push_back({"nodes-missing", KitGltf_Pack("{\"asset\":{}}", {}), false, "Gltf: the file has no nodes"});
    // The chosen scene has no roots, although the file does have a node with a mesh.
    v.push_back({"scene-without-nodes", Simple("[{\"mesh\":0}]", ",\"scene\":0,\"scenes\":[{\"nodes\":[]}]"), false, ""});
    // Node 2 is reached from both roots, 0 and 1, without any loop.
    v.push_back({"shared-child", Simple("[{\"mesh\":0,\"children\":[2]},{\"children\":[2]},{}]", ",\"scene\":0,\"scenes\":[{\"nodes\":[0,1]}]"),
                 false, "Gltf: node 2 is its own ancestor or is shared"});
    v.push_back({"cycle", Simple("[{\"mesh\":0,\"children\":[1]},{\"children\":[0]}]", ",\"scene\":0,\"scenes\":[{\"nodes\":[0]}]"), false,
                 "Gltf: node 0 is its own ancestor or is shared"});
    v.push_back({"scene-node-string", Simple("[{\"mesh\":0}]", ",\"scene\":0,\"scenes\":[{\"nodes\":[\"0\"]}]"), false, ""});
    {
        // One node with a mesh and 128 empty ones. The images below also start with one and add
        // 128, and no material uses them, so their number alone has to cause the refusal.
        std::string nodes = "[{\"mesh\":0}";
        for (int i = 1; i < 129; i++) nodes += ",{}";
        v.push_back({"129-nodes-no-scene", Simple(nodes + "]"), false, ""});
        std::string images = ",\"images\":[{}";
        for (int i = 1; i < 129; i++) images += ",{}";
        v.push_back({"129-images", Simple("[{\"mesh\":0}]", images + "]"), false, ""});
    }
    {
        KitGltfBin b;
        const std::string prim = KitGltf_Primitive(b, kQuad, kQuadIndices);
        // Drops the primitive's closing brace to add mode 1, which is lines in glTF. It is the
        // only primitive, so no triangles are left to draw.
        const std::string lines = prim.substr(0, prim.size() - 1) + ",\"mode\":1}";
        v.push_back({"lines-only", b.Glb("\"meshes\":[{\"primitives\":[" + lines + "]}],\"nodes\":[{\"mesh\":0}]"), false,
                     "Gltf: the file draws nothing"});
    }
    {
        KitGltfBin b;
        // Six floats make three whole VEC2 elements, so the type is the only thing wrong.
        const int pos = b.AddFloats({0, 0, 1, 0, 0, 1}, "VEC2");
        v.push_back({"position-vec2",
                     b.Glb("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                           "}}]}],\"nodes\":[{\"mesh\":0}]"),
                     false, ""});
    }
    {
        KitGltfBin b;
        // Three normals for four positions; the file should still read.
        const std::string prim = KitGltf_Primitive(b, kQuad, kQuadIndices, -1, {}, {0, 1, 0, 0, 1, 0, 0, 1, 0});
        v.push_back({"normal-count-differs", b.Glb("\"meshes\":[{\"primitives\":[" + prim + "]}],\"nodes\":[{\"mesh\":0}]"), true, ""});
    }
    {
        KitGltfBin b;
        // The square has vertices 0 to 3, so 4 is the first index out of range.
        const std::string prim = KitGltf_Primitive(b, kQuad, {0, 1, 4});
        v.push_back({"index-past-vertices", b.Glb("\"meshes\":[{\"primitives\":[" + prim + "]}],\"nodes\":[{\"mesh\":0}]"), false,
                     "Gltf: an index points past the vertices"});
    }
    {
        KitGltfBin b;
        // 21 floats are 7 vertices. Without indices every three make a triangle, and one is left
        // over.
        std::vector<float> seven(21, 0.0f);
        const std::string prim = KitGltf_Primitive(b, seven, {});
        v.push_back({"seven-vertices-no-indices", b.Glb("\"meshes\":[{\"primitives\":[" + prim + "]}],\"nodes\":[{\"mesh\":0}]"),
                     false, ""});
    }
    // Accessor bounds over a 64-byte view: 4 VEC3 floats at stride 12 end at 48.
    const std::string view64 = "{\"buffer\":0,\"byteLength\":64}";
    // glTF allows a stride of at most 252. Three elements at 256 would also need 2 * 256 + 12 =
    // 524 bytes of the 64.
    v.push_back({"stride-256", WithPositionAccessor("{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}",
                                                    "{\"buffer\":0,\"byteLength\":64,\"byteStride\":256}"),
                 false, ""});
    // The last element ends at 28 + 2 * 12 + 12 = 64, exactly the view's end.
    v.push_back({"last-element-at-view-end",
                 WithPositionAccessor("{\"bufferView\":0,\"byteOffset\":28,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}", view64),
                 true, ""});
    // Four bytes further on, the end is 68, one float past the view.
    v.push_back({"last-element-one-past",
                 WithPositionAccessor("{\"bufferView\":0,\"byteOffset\":32,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}", view64),
                 false, ""});
    // The view ends at 8 + 64 = 72 in a buffer of 64. The accessor itself would fit, as it needs
    // only 36 bytes of the view.
    v.push_back({"view-past-bin", WithPositionAccessor("{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}",
                                                       "{\"buffer\":0,\"byteOffset\":8,\"byteLength\":64}"),
                 false, ""});
    v.push_back({"sparse", WithPositionAccessor("{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"sparse\":{}}", view64),
                 false, ""});
    // The file has a single buffer, number 0.
    v.push_back({"buffer-1", WithPositionAccessor("{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}",
                                                  "{\"buffer\":1,\"byteLength\":64}"),
                 false, ""});
    v.push_back({"count-zero", WithPositionAccessor("{\"bufferView\":0,\"componentType\":5126,\"count\":0,\"type\":\"VEC3\"}", view64),
                 false, ""});
    v.push_back({"matrix-type", WithPositionAccessor("{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"MAT3\"}", view64),
                 false, ""});
    {
        const std::string textured = "[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}]";
        // The model still reads; the message only reports the picture that cannot be used.
        v.push_back({"image-uri", KitGltf_Triangle(textured, ",\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"a.png\"}]"), true,
                     "Gltf: image 0 is a separate file, embed it"});
        KitGltfBin b;
        // These two bytes open a JPEG, but nothing follows them, so the start alone must not be
        // enough to count as one.
        const Bytes two = {0xFF, 0xD8};
        const int twoView = b.AddView(two.data(), two.size());
        // A real 4 by 4 picture whose header claims 30000 by 30000, which as RGBA would take 3.6
        // billion bytes.
        const Bytes huge = KitGltf_PngWithSize(KitGltf_FlatPng(4, 4), 30000, 30000);
        const int hugeView = b.AddView(huge.data(), huge.size());
        const std::string prim = KitGltf_Primitive(b, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, 0, {0, 0, 1, 0, 0, 1});
        const std::string prim2 = KitGltf_Primitive(b, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, 1, {0, 0, 1, 0, 0, 1});
        // Ends with a comma because it goes in front of the other members. The two materials use
        // different textures, but both textures name image 0, so two parts depend on the same bad
        // picture.
        const std::string mats = "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}},"
                                 "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":1}}}],";
        const std::string meshes = "\"meshes\":[{\"primitives\":[" + prim + "," + prim2 + "]}],\"nodes\":[{\"mesh\":0}]";
        v.push_back({"image-two-bytes-ffd8",
                     b.Glb(mats + "\"textures\":[{\"source\":0},{\"source\":0}],\"images\":[{\"bufferView\":" +
                           std::to_string(twoView) + "}]," + meshes),
                     true, "Gltf: image 0 is neither PNG nor JPEG"});
        v.push_back({"png-header-30000",
                     b.Glb(mats + "\"textures\":[{\"source\":0},{\"source\":0}],\"images\":[{\"bufferView\":" +
                           std::to_string(hugeView) + "}]," + meshes),
                     true, "Gltf: image 0 would not decode, that part draws untextured"});
    }
    {
        KitGltfBin b;
        // JSON has no way to write NaN, but the value travels as raw bytes in the buffer, so the
        // text stays valid.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const std::string prim = KitGltf_Primitive(b, {0, 0, 0, nan, 0, 0, 0, 1, 0}, {0, 1, 2});
        v.push_back({"nan-position", b.Glb("\"meshes\":[{\"primitives\":[" + prim + "]}],\"nodes\":[{\"mesh\":0}]"), false, ""});
        KitGltfBin c;
        const float inf = std::numeric_limits<float>::infinity();
        // A bad normal is tolerated where a bad position is not: this file should read.
        const std::string prim2 = KitGltf_Primitive(c, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, -1, {}, {0, 1, 0, inf, 0, 0, 0, 1, 0});
        v.push_back({"infinite-normal", c.Glb("\"meshes\":[{\"primitives\":[" + prim2 + "]}],\"nodes\":[{\"mesh\":0}]"), true, ""});
        KitGltfBin d;
        // Still a finite float, so a test for NaN and infinity alone would let it through.
        const std::string prim3 = KitGltf_Primitive(d, {0, 0, 0, 1e31f, 0, 0, 0, 1, 0}, {0, 1, 2});
        v.push_back({"huge-position", d.Glb("\"meshes\":[{\"primitives\":[" + prim3 + "]}],\"nodes\":[{\"mesh\":0}]"), false, ""});
    }
    {
        // 33 materials differing in metallic factor: the file reads, the baker refuses it.
        KitGltfBin b;
        std::string prims, mats;
        for (int i = 0; i < 33; i++) {
            prims += (i ? "," : "") + KitGltf_Primitive(b, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, i);
            // The factors run from 0 to 32 / 40 = 0.8, all different and inside the 0 to 1 range
            // glTF allows, so no two materials are equal.
            mats += std::string(i ? "," : "") + "{\"pbrMetallicRoughness\":{\"metallicFactor\":" + Num(i / 40.0) + "}}";
        }
        v.push_back({"33-materials", b.Glb("\"materials\":[" + mats + "],\"meshes\":[{\"primitives\":[" + prims +
                                           "]}],\"nodes\":[{\"mesh\":0}]"),
                     true, ""});
    }
    {
        // 65536 vertices in two primitives that share one accessor of 32768.
        KitGltfBin b;
        std::vector<float> positions(32768 * 3);
        for (size_t i = 0; i < positions.size(); i++) positions[i] = float(i % 7);
        const int pos = b.AddFloats(positions, "VEC3");
        // Both primitives use only the first three vertices, yet each counts the whole accessor: 2
        // * 32768 = 65536.
        const std::string prim = "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"indices\":" +
                                 std::to_string(b.AddIndices({0, 1, 2})) + "}";
        v.push_back({"65536-vertices", b.Glb("\"meshes\":[{\"primitives\":[" + prim + "," + prim + "]}],\"nodes\":[{\"mesh\":0}]"),
                     true, ""});
    }
    {
        // 256 primitives naming one accessor of 65535 vertices: refused by count before their data are read.
        KitGltfBin b;
        std::vector<float> positions(65535 * 3, 0.5f);
        const int pos = b.AddFloats(positions, "VEC3");
        std::vector<uint32_t> indices(65535);
        // Every vertex is used once, in order: 65535 indices make 21845 whole triangles.
        for (size_t i = 0; i < indices.size(); i++) indices[i] = uint32_t(i);
        const int idx = b.AddIndices(indices);
        const std::string prim =
            "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"indices\":" + std::to_string(idx) + "}";
        std::string prims;
        for (int i = 0; i < 256; i++) prims += (i ? "," : "") + prim;
        // The count rises by 65535 with each primitive: 16 of them hold 1048560, just under the
        // limit, and the 17th brings it to the 1114095 in the message. The text therefore depends
        // on the reader stopping there rather than adding up all 256.
        v.push_back({"256-primitives-one-accessor",
                     b.Glb("\"meshes\":[{\"primitives\":[" + prims + "]}],\"nodes\":[{\"mesh\":0}]"), false,
                     "Gltf: the primitives hold 1114095 vertices, past the 1048576 one file may hold"});
    }
    return v;
}
