/*
 * Turns the bytes of a GLB file into a GltfDocument of pieces, flat vertex arrays and materials.
 * Gltf_LoadFile reads the file and passes its bytes to Gltf_ParseGlb, which splits the chunks,
 * parses the JSON, walks the node tree into pieces and then reads the primitives of each piece.
 * GltfReader carries the JSON, the BIN pointer and the running totals through these steps, while
 * GltfNodeWalk keeps the world transform and source node of each piece. The walk has to finish
 * first, because reading primitives looks up both in it. Accessor data passes through
 * Gltf_GetAccessorView, which checks the bounds before a byte is read. A refusal returns -1 up to
 * Gltf_ParseGlb, whose shared cleanup frees what was built so far.
 */
#include "render/gltf.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "data/vfs.h"

namespace {

constexpr uint32_t GLB_MAGIC = 0x46546C67u;
constexpr uint32_t CHUNK_JSON = 0x4E4F534Au;
constexpr uint32_t CHUNK_BIN = 0x004E4942u;
// Equals three times MAX_PRIMITIVE_TRIANGLES, so an index accessor for the largest allowed
// primitive still fits. Vertex attributes have the lower limit below.
constexpr int MAX_ACCESSOR_COUNT = 600000;
// With at most 65535 vertices the highest index is 65534, which fits the uint16_t indices of a
// GltfPrimitive.
constexpr int MAX_ATTRIBUTE_COUNT = 65535;
constexpr int MAX_PRIMITIVE_TRIANGLES = 200000;

// Builds the little-endian value byte by byte, so neither the alignment of p nor the host's byte
// order matters: the bytes 02 00 00 00 give 2. The caller must have checked that four bytes are
// there.
uint32_t ReadU32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Callers treat a negative result as a missing member.
int Member(const JsonDocument *json, int node, const char *key)
{
    return Json_FindMember(json, node, key, strlen(key));
}

const JsonNode *At(const JsonDocument *json, int node)
{
    return Json_Node(json, node);
}

// An index: a number in the signed 32-bit range, truncated; -1 otherwise.
int IndexOf(const JsonDocument *json, int node)
{
    const JsonNode *n = At(json, node);
    if (!n || n->kind != JSON_NUMBER) return -1;
    // A negative number in the file also ends as -1, so callers need a single test for missing,
    // mistyped and negative indices.
    const int32_t v = Json_GetInt(n, -1);
    return v >= 0 ? v : -1;
}

}  // namespace

// A missing or non-number member counts as the BIN chunk too. Only a number that truncates to
// something other than 0 gives 0, so 0 and 0.5 are accepted and 1 is not.
int Gltf_BufferIsBin(const JsonNode *buffer)
{
    // Buffer 0 is the BIN chunk; other buffers would be separate files.
    if (!buffer || buffer->kind != JSON_NUMBER) return 1;
    // The range is tested before the cast, because converting a double outside the int32_t range
    // is undefined. The test is negated so that NaN takes this branch as well.
    if (!(buffer->number >= -2147483648.0 && buffer->number <= 2147483647.0)) return 1;
    return int32_t(buffer->number) == 0;
}

namespace {

int IsObject(const JsonDocument *json, int node)
{
    const JsonNode *n = At(json, node);
    return n && n->kind == JSON_OBJECT;
}

// Matrices are row-major: element (r, c) is at 3 * r + c. out must not overlap a or b, since it is
// written while they are still being read.
void Matrix3Multiply(const float a[9], const float b[9], float out[9])
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

void Matrix3Apply(const float m[9], const float v[3], float out[3])
{
    // The input is copied first, so out may be the same array as v. ReadPiecePrimitives depends on
    // this to transform its arrays in place.
    const float x = v[0], y = v[1], z = v[2];
    out[0] = m[0] * x + m[1] * y + m[2] * z;
    out[1] = m[3] * x + m[4] * y + m[5] * z;
    out[2] = m[6] * x + m[7] * y + m[8] * z;
}

// A vector divided by its length when that exceeds the given floor.
void NormalizeAbove(float *v, float floor)
{
    // Only three floats are read and written, so a tangent keeps its fourth component. A vector at
    // or below the floor stays as it is, which avoids dividing by zero.
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > floor) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// Holds the arrays of one primitive while they are being read. There is no destructor, so a return
// before the pointers are handed over has to call Free, or the arrays leak.
struct PrimitiveArrays {
    float *positions = nullptr, *normals = nullptr, *tangents = nullptr, *texCoords = nullptr;
    uint16_t *indices = nullptr;
    void Free()
    {
        Mem_FreeIfSet(positions);
        Mem_FreeIfSet(normals);
        Mem_FreeIfSet(tangents);
        Mem_FreeIfSet(texCoords);
        Mem_FreeIfSet(indices);
        *this = PrimitiveArrays{};
    }
};

// The vertex count of an attribute accessor, -1 when it has no view.
int AccessorCount(const GltfReader *reader, int accessor)
{
    GltfAccessorView view;
    // A successful view has a count of at least 1, so the result is either positive or -1, never
    // 0.
    return Gltf_GetAccessorView(reader, accessor, &view) == 0 ? view.count : -1;
}

// Texture coordinates of one primitive: 0, or -1 refusing the file.
int ReadTexCoords(const GltfReader *reader, int attributes, int set, int vertexCount, float **out)
{
    const JsonDocument *json = &reader->json;
    // The prefix takes 9 characters and a set number from a uint8_t at most 3, so with the
    // terminator 13 of the 16 bytes are used.
    char name[16];
    snprintf(name, sizeof name, "TEXCOORD_%d", set);
    int accessor = IndexOf(json, Member(json, attributes, name));
    if (accessor < 0 && set != 0) {
        fprintf(stderr, "Gltf: a primitive has no %s, its first set stands in\n", name);
        accessor = IndexOf(json, Member(json, attributes, "TEXCOORD_0"));
    }
    // Without coordinates the vertices get zeros, so that a finished primitive has a texCoords
    // array in any case.
    if (accessor < 0) {
        *out = static_cast<float *>(Mem_Calloc(size_t(vertexCount) * 2, sizeof(float)));
        return *out ? 0 : -1;
    }
    int count = 0;
    *out = Gltf_ReadAccessorFloats(reader, accessor, 2, &count);
    if (!*out) return -1;
    // Unlike the optional attributes, a count that differs from the positions refuses the file
    // here. Later users take two floats for each vertex and would run past a shorter array.
    if (count != vertexCount) {
        Mem_Free(*out);
        *out = nullptr;
        return -1;
    }
    return 0;
}

// An optional attribute (NORMAL, TANGENT): dropped when unreadable or of another count.
float *ReadOptional(const GltfReader *reader, int attributes, const char *name, int components, int vertexCount)
{
    const int accessor = IndexOf(&reader->json, Member(&reader->json, attributes, name));
    if (accessor < 0) return nullptr;
    int count = 0;
    float *values = Gltf_ReadAccessorFloats(reader, accessor, components, &count);
    // A differing count would break the one-to-one match with the positions. Dropping the array
    // leaves a null pointer, which the primitive may carry, so the file still loads.
    if (values && count != vertexCount) {
        Mem_Free(values);
        values = nullptr;
    }
    return values;
}

// Produces 16-bit indices from 8, 16 or 32-bit ones, or numbers the vertices 0, 1, 2 and so on
// when the primitive has no "indices". *out and *outCount are set only on success, and the caller
// then owns the array.
int ReadIndices(const GltfReader *reader, int primitive, int vertexCount, uint16_t **out, int *outCount)
{
    const JsonDocument *json = &reader->json;
    const int accessor = IndexOf(json, Member(json, primitive, "indices"));
    int count = vertexCount;
    GltfAccessorView view{};
    if (accessor >= 0) {
        if (Gltf_GetAccessorView(reader, accessor, &view) != 0) return -1;
        if (view.components != 1 || (view.componentType != 5121 && view.componentType != 5123 && view.componentType != 5125))
            return -1;
        // Indices are taken three to a triangle, so a remainder refuses the file. A count of
        // 600000 makes 200000 triangles and still passes.
        if (view.count % 3 != 0 || view.count / 3 > MAX_PRIMITIVE_TRIANGLES) return -1;
        count = view.count;
    } else if (vertexCount % 3 != 0) {
        return -1;
    }
    uint16_t *indices = static_cast<uint16_t *>(Mem_Alloc(size_t(count) * sizeof(uint16_t)));
    if (!indices) return -1;
    for (int i = 0; i < count; i++) {
        // This value stays when there is no index accessor, so vertex i is used as index i.
        uint32_t v = uint32_t(i);
        if (accessor >= 0) {
            const uint8_t *p = view.data + view.stride * i;
            if (view.componentType == 5121) {
                v = p[0];
            } else if (view.componentType == 5123) {
                uint16_t s;
                // Copied with memcpy because offsets and strides from the file need not leave p
                // aligned for a 16-bit read.
                memcpy(&s, p, 2);
                v = s;
            } else {
                memcpy(&v, p, 4);
            }
        }
        // Tested on the 32-bit value before it is narrowed. An index of 65536 would otherwise
        // become 0 and silently pick the wrong vertex.
        if (v >= uint32_t(vertexCount)) {
            fprintf(stderr, "Gltf: an index points past the vertices\n");
            Mem_Free(indices);
            return -1;
        }
        indices[i] = uint16_t(v);
    }
    *out = indices;
    *outCount = count;
    return 0;
}

// The index count a primitive will have, for the file's running totals; -1
// when its indices cannot be read (the read itself then refuses the file).
int64_t PlannedIndexCount(const GltfReader *reader, int primitive, int vertexCount)
{
    const int accessor = IndexOf(&reader->json, Member(&reader->json, primitive, "indices"));
    // Matches ReadIndices, which makes one index per vertex in this case.
    if (accessor < 0) return vertexCount;
    return AccessorCount(reader, accessor);
}

// Appends the triangle primitives of one piece to buffer and raises *count for each. A node
// without a usable mesh returns 0 and simply draws nothing, while -1 refuses the whole file.
// Entries already appended are then left for Gltf_ParseGlb to free through *count.
int ReadPiecePrimitives(GltfReader *reader, const GltfNodeWalk *walk, int piece, GltfPrimitive *buffer, int *count)
{
    const JsonDocument *json = &reader->json;
    const int node = Json_ArrayElement(json, reader->nodes, walk->node[piece]);
    if (!IsObject(json, node)) return 0;
    const int meshIndex = IndexOf(json, Member(json, node, "mesh"));
    if (meshIndex < 0) return 0;
    const int mesh = Json_ArrayElement(json, reader->meshes, meshIndex);
    if (!IsObject(json, mesh)) return 0;
    const int primitives = Member(json, mesh, "primitives");
    if (primitives < 0) return 0;
    const JsonNode *list = At(json, primitives);
    const int listCount = list->kind == JSON_ARRAY ? list->childCount : 0;
    const float *w = walk->world[piece];
    for (int i = 0; i < listCount; i++) {
        // buffer has exactly GLTF_MAX_PRIMITIVES entries, so this keeps the write at the end of
        // the loop inside it.
        if (*count >= GLTF_MAX_PRIMITIVES) return -1;
        const int primitive = Json_ArrayElement(json, primitives, i);
        if (primitive < 0) return -1;
        if (!IsObject(json, primitive)) continue;
        const int modeNode = Member(json, primitive, "mode");
        // Mode 4 is a triangle list in glTF. A missing or unusable mode is read as 4 too, and
        // primitives of other modes are skipped without refusing the file.
        if (modeNode >= 0 && IndexOf(json, modeNode) >= 0 && IndexOf(json, modeNode) != 4) continue;
        const int attributes = Member(json, primitive, "attributes");
        if (!IsObject(json, attributes)) continue;
        const int position = IndexOf(json, Member(json, attributes, "POSITION"));
        if (position < 0) continue;

        // Count before reading: many primitives may share one large accessor.
        const int plannedVertices = AccessorCount(reader, position);
        // An unreadable position accessor adds nothing to the totals; the read below then refuses
        // the file.
        if (plannedVertices > 0) {
            const int64_t plannedIndices = PlannedIndexCount(reader, primitive, plannedVertices);
            // The totals live in the reader, so they grow across all pieces, and a mesh used by
            // several nodes counts each time. With primitives sharing one accessor of 60000
            // vertices, 17 reach 1020000 and pass, while the 18th reaches 1080000 and is refused
            // before its floats are allocated.
            reader->verticesSeen += plannedVertices;
            reader->trianglesSeen += plannedIndices > 0 ? plannedIndices / 3 : 0;
            if (reader->verticesSeen > GLTF_MAX_FILE_VERTICES) {
                fprintf(stderr, "Gltf: the primitives hold %lld vertices, past the %lld one file may hold\n",
                        (long long)reader->verticesSeen, (long long)GLTF_MAX_FILE_VERTICES);
                return -1;
            }
            if (reader->trianglesSeen > GLTF_MAX_FILE_TRIANGLES) {
                fprintf(stderr, "Gltf: the primitives hold %lld triangles, past the %lld one file may hold\n",
                        (long long)reader->trianglesSeen, (long long)GLTF_MAX_FILE_TRIANGLES);
                return -1;
            }
        }

        PrimitiveArrays a;
        int vertexCount = 0;
        a.positions = Gltf_ReadAccessorFloats(reader, position, 3, &vertexCount);
        if (!a.positions) return -1;
        a.normals = ReadOptional(reader, attributes, "NORMAL", 3, vertexCount);
        a.tangents = ReadOptional(reader, attributes, "TANGENT", 4, vertexCount);
        GltfMaterial material;
        const int materialNode = Member(json, primitive, "material");
        // The material has to be read before the texture coordinates, because its texCoordSet
        // decides which TEXCOORD attribute is loaded.
        Gltf_ReadMaterial(reader, materialNode >= 0 ? IndexOf(json, materialNode) : -1, reader->imageCache, &material);
        if (ReadTexCoords(reader, attributes, material.texCoordSet, vertexCount, &a.texCoords) != 0) {
            a.Free();
            return -1;
        }
        int indexCount = 0;
        if (ReadIndices(reader, primitive, vertexCount, &a.indices, &indexCount) != 0) {
            a.Free();
            return -1;
        }
        // Only the 3x3 part of the piece's world transform is applied. The translation stays out
        // of the vertices and is carried by the offsets of the pieces, so adding it here would
        // count it twice.
        for (int v = 0; v < vertexCount; v++) {
            Matrix3Apply(w, a.positions + 3 * v, a.positions + 3 * v);
            if (a.normals) {
                Matrix3Apply(w, a.normals + 3 * v, a.normals + 3 * v);
                // The world matrix may contain scale, which changes the length of the vector, so
                // it is brought back to 1.
                NormalizeAbove(a.normals + 3 * v, 1e-8f);
            }
            if (a.tangents) {
                Matrix3Apply(w, a.tangents + 4 * v, a.tangents + 4 * v);
                NormalizeAbove(a.tangents + 4 * v, 1e-8f);
            }
        }
        // Raising the count hands the arrays over: from here on they are freed through buffer and
        // no longer through a. Nothing after this point in the iteration can fail.
        GltfPrimitive &out = buffer[(*count)++];
        out.piece = piece;
        out.material = material;
        out.vertexCount = vertexCount;
        out.triangleCount = indexCount / 3;
        out.positions = a.positions;
        out.normals = a.normals;
        out.tangents = a.tangents;
        out.texCoords = a.texCoords;
        out.indices = a.indices;
    }
    return 0;
}

void CopyName(const JsonDocument *json, int nameNode, int piece, char out[32])
{
    const JsonNode *n = At(json, nameNode);
    if (n && n->kind == JSON_STRING && n->stringStart != JSON_NO_OFFSET && n->stringLength > 0) {
        // At most 31 bytes are copied, leaving room for the terminator, so a 40-byte name keeps
        // its first 31 bytes. A missing, empty or non-string name becomes "node" plus the piece
        // index, which can differ from the node's number in the file.
        const uint32_t length = n->stringLength < 31 ? n->stringLength : 31;
        memcpy(out, json->text + n->stringStart, length);
        out[length] = '\0';
        return;
    }
    snprintf(out, 32, "node%d", piece);
}

// The file's scale from "extras"."vgr_scale", 0 when there is none.
float ExtrasScale(const JsonDocument *json, int node)
{
    const int extras = Member(json, node, "extras");
    return Json_GetFloat(At(json, Member(json, extras, "vgr_scale")), 0.0f);
}

// Starts the walk at the nodes of the scene that "scene" selects. If that leads to no "nodes"
// member, it starts at the nodes that no other node lists as a child.
int WalkRoots(GltfReader *reader, GltfNodeWalk *walk, int root)
{
    const JsonDocument *json = &reader->json;
    const int sceneIndex = IndexOf(json, Member(json, root, "scene"));
    const int scenes = Member(json, root, "scenes");
    const int scene = sceneIndex >= 0 ? Json_ArrayElement(json, scenes, sceneIndex) : -1;
    const int sceneNodes = IsObject(json, scene) ? Member(json, scene, "nodes") : -1;
    if (sceneNodes >= 0) {
        const JsonNode *list = At(json, sceneNodes);
        // A scene whose node list is empty or not an array refuses the file; the search for roots
        // below is not tried in its place.
        if (list->kind != JSON_ARRAY || list->childCount == 0) return -1;
        for (int c = list->firstChild; c >= 0; c = json->nodes[c].nextSibling) {
            if (json->nodes[c].kind != JSON_NUMBER) return -1;
            const int32_t n = Json_GetInt(&json->nodes[c], -1);
            if (Gltf_WalkNodes(reader, walk, n, -1, 0) != 0) return -1;
        }
        return 0;
    }
    const JsonNode *nodes = At(json, reader->nodes);
    // isChild has GLTF_MAX_PIECES entries and the last loop indexes it by node number, so this
    // limit has to be checked first.
    if (nodes->childCount > GLTF_MAX_PIECES) return -1;
    uint8_t isChild[GLTF_MAX_PIECES] = {};
    for (int c = nodes->firstChild; c >= 0; c = json->nodes[c].nextSibling) {
        if (!IsObject(json, c)) continue;
        const int children = Member(json, c, "children");
        if (children < 0 || json->nodes[children].kind != JSON_ARRAY) continue;
        for (int k = json->nodes[children].firstChild; k >= 0; k = json->nodes[k].nextSibling) {
            if (json->nodes[k].kind != JSON_NUMBER) return -1;
            const int32_t n = Json_GetInt(&json->nodes[k], -1);
            if (n >= 0 && n < GLTF_MAX_PIECES) isChild[n] = 1;
        }
    }
    // If the nodes form only closed loops, each is somebody's child and nothing is walked. The
    // piece count then stays 0, which Gltf_ParseGlb refuses.
    for (int n = 0; n < nodes->childCount; n++)
        if (!isChild[n] && Gltf_WalkNodes(reader, walk, n, -1, 0) != 0) return -1;
    return 0;
}

}  // namespace

// Size in bytes of one component. An unknown type gives 0, which Gltf_GetAccessorView takes as a
// reason to refuse the accessor.
int Gltf_ComponentSize(uint32_t componentType)
{
    switch (componentType) {
    case 5120:
    case 5121: return 1;
    case 5122:
    case 5123: return 2;
    case 5125:
    case 5126: return 4;
    default: return 0;
    }
}

// Compares without regard to ASCII case, so "vec3" gives 3. Other types, such as "MAT4", match no
// entry and give 0, which makes the accessor unusable.
int Gltf_TypeComponents(const JsonDocument *json, int node)
{
    const JsonNode *n = At(json, node);
    if (!n || n->kind != JSON_STRING) return 0;
    static const struct {
        const char *name;
        int components;
    } types[] = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}};
    for (const auto &t : types) {
        // The string is compared by its stored length, and equal lengths also keep the index
        // within t.name.
        if (n->stringLength != strlen(t.name)) continue;
        bool same = true;
        for (uint32_t i = 0; i < n->stringLength && same; i++) {
            char c = json->text[n->stringStart + i];
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            same = c == t.name[i];
        }
        if (same) return t.components;
    }
    return 0;
}

// Fills m with rotation times scale, row-major, and t with the translation. Both are set in every
// case: an absent or malformed part falls back to its identity value. A usable "matrix" wins, and
// the separate members are then ignored.
void Gltf_NodeLocalTransform(const JsonDocument *json, int node, float m[9], float t[3])
{
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(m, identity, sizeof identity);
    t[0] = t[1] = t[2] = 0.0f;
    if (!IsObject(json, node)) return;
    const int matrix = Member(json, node, "matrix");
    if (matrix >= 0 && json->nodes[matrix].kind == JSON_ARRAY && json->nodes[matrix].childCount >= 16) {
        // glTF stores matrices column by column, so row r of column c is element 4 * c + r: row 0,
        // column 2 comes from element 8. The translation is the fourth column, elements 12 to 14.
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) m[3 * r + c] = Json_ArrayFloat(json, matrix, 4 * c + r, m[3 * r + c]);
        for (int i = 0; i < 3; i++) t[i] = Json_ArrayFloat(json, matrix, 12 + i, 0.0f);
        return;
    }
    const int translation = Member(json, node, "translation");
    if (translation >= 0 && json->nodes[translation].kind == JSON_ARRAY && json->nodes[translation].childCount >= 3)
        for (int i = 0; i < 3; i++) t[i] = Json_ArrayFloat(json, translation, i, 0.0f);
    float q[4] = {0, 0, 0, 1};
    const int rotation = Member(json, node, "rotation");
    if (rotation >= 0 && json->nodes[rotation].kind == JSON_ARRAY && json->nodes[rotation].childCount >= 4) {
        for (int i = 0; i < 4; i++) q[i] = Json_ArrayFloat(json, rotation, i, i == 3 ? 1.0f : 0.0f);
        const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        // The matrix formula below needs a unit quaternion. One too short to be normalized is
        // replaced by no rotation.
        if (length > 1e-6f) {
            for (float &c : q) c /= length;
        } else {
            q[0] = q[1] = q[2] = 0.0f;
            q[3] = 1.0f;
        }
    }
    float s[3] = {1, 1, 1};
    const int scale = Member(json, node, "scale");
    if (scale >= 0 && json->nodes[scale].kind == JSON_ARRAY && json->nodes[scale].childCount >= 3)
        for (int i = 0; i < 3; i++) s[i] = Json_ArrayFloat(json, scale, i, 1.0f);
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // Standard conversion of a unit quaternion. For z = w = 0.7071 and x = y = 0 the first two
    // rows come to about (0, -1, 0) and (1, 0, 0), a quarter turn that takes the x axis to the y
    // axis.
    const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                        2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                        2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    // Scaling column c by s[c] applies the scale along the node's own axes, before the rotation.
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 3; c++) m[3 * row + c] = r[3 * row + c] * s[c];
}

// Adds node n and its subtree depth first. n is a node number in the file, but parent is a piece
// index, or -1 for a root. A piece is numbered before its children are visited, so parents precede
// children and walk->world[parent] is complete when a child needs it. After -1 the document is
// only partly filled and has to be discarded.
int Gltf_WalkNodes(GltfReader *reader, GltfNodeWalk *walk, int n, int parent, int depth)
{
    const JsonDocument *json = &reader->json;
    GltfDocument *doc = reader->doc;
    if (depth > GLTF_MAX_PIECES) return -1;
    const int node = Json_ArrayElement(json, reader->nodes, n);
    if (node < 0) return -1;
    // visited covers only the first GLTF_MAX_PIECES node numbers. A loop through higher numbers is
    // still stopped by the piece limit below.
    if (n < GLTF_MAX_PIECES) {
        if (walk->visited[n]) {
            fprintf(stderr, "Gltf: node %d is its own ancestor or is shared\n", n);
            return -1;
        }
        walk->visited[n] = 1;
    }
    if (doc->pieceCount >= GLTF_MAX_PIECES) return -1;
    const int k = doc->pieceCount++;
    float m[9], t[3];
    Gltf_NodeLocalTransform(json, node, m, t);
    if (parent < 0) {
        memcpy(walk->world[k], m, sizeof m);
        memcpy(walk->translation[k], t, sizeof t);
    } else {
        // The world matrix is the parent's times the local one, and the local translation goes
        // through the parent's matrix before the parent's position is added. With a parent at (10,
        // 0, 0) scaled by 2, a child translation of (1, 0, 0) lands at (12, 0, 0), and its offset
        // below is (2, 0, 0).
        Matrix3Multiply(walk->world[parent], m, walk->world[k]);
        Matrix3Apply(walk->world[parent], t, walk->translation[k]);
        for (int i = 0; i < 3; i++) walk->translation[k][i] += walk->translation[parent][i];
    }
    // ReadPiecePrimitives uses this to get from the piece back to the node and its mesh.
    walk->node[k] = n;
    GltfPiece &piece = doc->pieces[k];
    CopyName(json, Member(json, node, "name"), k, piece.name);
    piece.parent = parent;
    for (int i = 0; i < 3; i++)
        piece.offset[i] = walk->translation[k][i] - (parent < 0 ? 0.0f : walk->translation[parent][i]);
    const int children = Member(json, node, "children");
    if (children >= 0 && json->nodes[children].kind == JSON_ARRAY) {
        for (int c = json->nodes[children].firstChild; c >= 0; c = json->nodes[c].nextSibling) {
            if (json->nodes[c].kind != JSON_NUMBER) return -1;
            if (Gltf_WalkNodes(reader, walk, Json_GetInt(&json->nodes[c], -1), k, depth + 1) != 0) return -1;
        }
    }
    return 0;
}

// Resolves accessor a to a strided range of the BIN chunk and proves that its elements lie inside
// both the buffer view and the chunk. Returns 0, or -1 with *out untouched. Readers rely on these
// checks and do none of their own on the addresses.
int Gltf_GetAccessorView(const GltfReader *reader, int a, GltfAccessorView *out)
{
    const JsonDocument *json = &reader->json;
    const int accessor = Json_ArrayElement(json, reader->accessors, a);
    if (!IsObject(json, accessor)) return -1;
    const int32_t count = Json_GetInt(At(json, Member(json, accessor, "count")), -1);
    const JsonNode *typeNode = At(json, Member(json, accessor, "componentType"));
    const uint32_t componentType = typeNode && typeNode->kind == JSON_NUMBER ? uint32_t(Json_GetInt(typeNode, 0)) : 0;
    const int components = Gltf_TypeComponents(json, Member(json, accessor, "type"));
    const int size = Gltf_ComponentSize(componentType);
    if (count <= 0 || count > MAX_ACCESSOR_COUNT || components == 0 || size == 0) return -1;
    // A sparse accessor replaces some elements with values stored elsewhere, which a plain strided
    // view cannot express.
    if (Member(json, accessor, "sparse") >= 0) return -1;
    const int viewIndex = IndexOf(json, Member(json, accessor, "bufferView"));
    const int view = viewIndex >= 0 ? Json_ArrayElement(json, reader->bufferViews, viewIndex) : -1;
    if (view < 0) return -1;
    const JsonNode *buffer = At(json, Member(json, view, "buffer"));
    if (!Gltf_BufferIsBin(buffer)) return -1;
    const int64_t o = Json_GetInt(At(json, Member(json, accessor, "byteOffset")), 0);
    const int64_t v = Json_GetInt(At(json, Member(json, view, "byteOffset")), 0);
    const int64_t n = Json_GetInt(At(json, Member(json, view, "byteLength")), -1);
    const int64_t g = Json_GetInt(At(json, Member(json, view, "byteStride")), 0);
    // The cast makes a negative stride huge, so one comparison refuses both negative strides and
    // those above 255.
    if (o < 0 || v < 0 || n <= 0 || uint32_t(g) > 255) return -1;
    const int64_t e = int64_t(size) * components;
    // A stride of 0 or none means tightly packed elements: a VEC3 of 4-byte floats then advances
    // by 12 bytes.
    const int64_t stride = g != 0 ? g : e;
    if (stride < e) return -1;
    const int64_t b = reader->binLength;
    // Each difference is taken only after its operands were compared, so none goes negative.
    // Without a BIN chunk b is 0, and since n is at least 1 the view is refused before the null
    // bin pointer is used.
    if (v > b || n > b - v || o > n) return -1;
    const int64_t last = stride * (count - 1);  // at most 255 x 600000: no overflow
    // The last element needs only its own bytes, not a full stride. With 3 elements of 12 bytes,
    // stride 16 and offset 0, it starts at 32, so a view of 44 bytes passes and one of 43 is
    // refused.
    if (last > n - o || n - o - last < e) return -1;
    const int32_t normalizedNode = Member(json, accessor, "normalized");
    const JsonNode *nn = At(json, normalizedNode);
    int normalized = 0;
    if (nn && nn->kind == JSON_BOOL) normalized = nn->number != 0.0;
    else if (nn && nn->kind == JSON_NUMBER) normalized = Json_GetInt(nn, 0) != 0;
    // Points into the bytes given to Gltf_ParseGlb and copies nothing, so the view must not
    // outlive them.
    out->data = reader->bin + v + o;
    out->stride = stride;
    out->count = count;
    out->components = components;
    out->componentType = componentType;
    out->normalized = normalized;
    return 0;
}

float *Gltf_ReadAccessorFloats(const GltfReader *reader, int accessor, int components, int *outCount)
{
    GltfAccessorView view;
    if (Gltf_GetAccessorView(reader, accessor, &view) != 0) return nullptr;
    // The component count has to match exactly, so a VEC4 is not accepted where three floats are
    // wanted. On each failure *outCount is left unwritten.
    if (view.components != components || view.count > MAX_ATTRIBUTE_COUNT) return nullptr;
    const size_t total = size_t(view.count) * size_t(components);
    float *values = static_cast<float *>(Mem_Alloc(total * sizeof(float)));
    if (!values) return nullptr;
    const int size = Gltf_ComponentSize(view.componentType);
    for (int i = 0; i < view.count; i++) {
        for (int j = 0; j < components; j++) {
            // The stride steps from element to element, and size from component to component
            // within one.
            const uint8_t *p = view.data + view.stride * i + size * j;
            float value = 0.0f;
            switch (view.componentType) {
            case 5120: {
                int8_t s;
                memcpy(&s, p, 1);
                value = view.normalized ? s / 127.0f : float(s);
                break;
            }
            // Normalized unsigned values map onto 0 to 1: a byte of 255 gives 1.0 and 51 gives
            // 0.2. Without the flag the integer is converted as it is.
            case 5121: value = view.normalized ? p[0] / 255.0f : float(p[0]); break;
            case 5122: {
                int16_t s;
                memcpy(&s, p, 2);
                value = view.normalized ? s / 32767.0f : float(s);
                break;
            }
            case 5123: {
                uint16_t s;
                memcpy(&s, p, 2);
                value = view.normalized ? s / 65535.0f : float(s);
                break;
            }
            case 5125: {
                uint32_t s;
                memcpy(&s, p, 4);
                value = float(s);
                break;
            }
            // Only 5126, the 32-bit float, reaches this case, because Gltf_GetAccessorView has
            // refused unknown types.
            default: memcpy(&value, p, 4); break;
            }
            // Non-finite or huge values would poison every sum built on them.
            if (!(std::fabs(value) < 1e30f)) {
                // NaN also ends up here, since its comparison is false and the test is negated.
                Mem_Free(values);
                return nullptr;
            }
            values[size_t(i) * components + j] = value;
        }
    }
    *outCount = view.count;
    return values;
}

// Frees the arrays inside the entries but not the block that holds the entries. Gltf_ParseGlb uses
// it on its scratch buffer and Gltf_FreeDocument on the final array, and each frees the block
// itself.
void Gltf_FreePrimitives(GltfPrimitive *primitives, int count)
{
    if (!primitives) return;
    for (int i = 0; i < count; i++) {
        Mem_FreeIfSet(primitives[i].positions);
        Mem_FreeIfSet(primitives[i].normals);
        Mem_FreeIfSet(primitives[i].tangents);
        Mem_FreeIfSet(primitives[i].texCoords);
        Mem_FreeIfSet(primitives[i].indices);
    }
}

// Accepts null and a partly built document: the document starts zeroed, so members not reached yet
// are null pointers or zero counts. The loop visits each image slot rather than trusting
// imageCount.
void Gltf_FreeDocument(GltfDocument *doc)
{
    if (!doc) return;
    Gltf_FreePrimitives(doc->primitives, doc->primitiveCount);
    Mem_FreeIfSet(doc->primitives);
    for (GltfImage &image : doc->images) Mem_FreeIfSet(image.pixels);
    Mem_Free(doc);
}

int Gltf_LoadFile(GltfDocument **out, const char *path, int decodeImages)
{
    if (out) *out = nullptr;
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    if (!out || !path || VFS_ReadFile(path, &bytes, &length) != 0) return -1;
    const int result = Gltf_ParseGlb(out, bytes, length, decodeImages);
    // The bytes are released whether or not parsing succeeded, so a document may not keep pointers
    // into them. Its vertex and index arrays are copies.
    Mem_FreeIfSet(bytes);
    return result;
}

int Gltf_ParseGlb(GltfDocument **out, const uint8_t *bytes, size_t length, int decodeImages)
{
    if (!out) return -1;
    *out = nullptr;
    // The file header takes 12 bytes and the first chunk header 8, so anything under 20 bytes
    // cannot hold a chunk.
    if (!bytes || length < 20 || length > GLTF_MAX_FILE) return -1;
    if (ReadU32(bytes) != GLB_MAGIC) return -1;
    const uint32_t version = ReadU32(bytes + 4);
    if (version != 2) {
        fprintf(stderr, "Gltf: version %u, this reads glTF 2\n", version);
        return -1;
    }
    const uint32_t total = ReadU32(bytes + 8);
    // The declared total bounds the parsing from here on. Bytes beyond it are ignored, while a
    // total larger than the buffer refuses the file.
    if (total < 20 || total > length) return -1;

    const uint8_t *jsonChunk = nullptr, *binChunk = nullptr;
    uint32_t jsonLength = 0, binLength = 0;
    // offset never passes total, because it only advances by amounts checked against remaining, so
    // the unsigned subtraction cannot wrap.
    for (uint32_t offset = 12; total - offset >= 8;) {
        const uint32_t remaining = total - offset - 8;
        const uint32_t chunkLength = ReadU32(bytes + offset);
        const uint32_t type = ReadU32(bytes + offset + 4);
        if (chunkLength > remaining) return -1;
        // The first chunk of each kind is used; repeated ones and other types are stepped over.
        if (type == CHUNK_JSON && !jsonChunk) {
            jsonChunk = bytes + offset + 8;
            jsonLength = chunkLength;
        } else if (type == CHUNK_BIN && !binChunk) {
            binChunk = bytes + offset + 8;
            binLength = chunkLength;
        }
        // Chunks start on 4-byte boundaries, so a length of 13 advances by 16. A final chunk
        // without its padding bytes ends the loop and is still used.
        const uint64_t padded = (uint64_t(chunkLength) + 3) & ~uint64_t(3);
        if (padded > remaining) break;
        offset += 8 + uint32_t(padded);
    }
    if (!jsonChunk || jsonLength == 0) return -1;

    char *text = static_cast<char *>(Mem_Alloc(size_t(jsonLength) + 1));
    if (!text) return -1;
    memcpy(text, jsonChunk, jsonLength);
    text[jsonLength] = '\0';
    // Zeroed memory matters here: the running totals, the visited flags and the piece count all
    // have to start at 0.
    GltfReader *reader = static_cast<GltfReader *>(Mem_Calloc(1, sizeof(GltfReader)));
    GltfDocument *doc = static_cast<GltfDocument *>(Mem_Calloc(1, sizeof(GltfDocument)));
    GltfNodeWalk *walk = static_cast<GltfNodeWalk *>(Mem_Calloc(1, sizeof(GltfNodeWalk)));
    GltfPrimitive *buffer = static_cast<GltfPrimitive *>(Mem_Calloc(GLTF_MAX_PRIMITIVES, sizeof(GltfPrimitive)));
    // Counts the entries of buffer that still own their arrays, which is what the cleanup below
    // frees.
    int primitiveCount = 0;
    int result = -1;
    // Runs once, so that a break from any step reaches the shared cleanup with result still -1.
    do {
        if (!reader || !doc || !walk || !buffer) break;
        doc->scale = 1.0f;
        reader->doc = doc;
        reader->decodeImages = decodeImages;
        reader->bin = binChunk;
        reader->binLength = binChunk ? binLength : 0;
        const JsonDocument *json = &reader->json;
        const int root = Json_Parse(&reader->json, text, jsonLength);
        if (root < 0 || json->nodes[root].kind != JSON_OBJECT) {
            fprintf(stderr, "Gltf: the JSON chunk does not parse\n");
            break;
        }
        reader->accessors = Member(json, root, "accessors");
        reader->bufferViews = Member(json, root, "bufferViews");
        reader->meshes = Member(json, root, "meshes");
        reader->materials = Member(json, root, "materials");
        reader->textures = Member(json, root, "textures");
        reader->images = Member(json, root, "images");
        reader->nodes = Member(json, root, "nodes");
        const JsonNode *nodes = At(json, reader->nodes);
        if (!nodes || nodes->kind != JSON_ARRAY || nodes->childCount == 0) {
            fprintf(stderr, "Gltf: the file has no nodes\n");
            break;
        }
        const JsonNode *images = At(json, reader->images);
        // imageCache has one entry for each possible "images" index, so a longer list is refused
        // before materials are read.
        if (images && images->childCount > GLTF_MAX_IMAGE_INDICES) break;
        // The scale on the root object comes first, then the first node with a positive one. Where
        // none is usable, or it reaches 1000000, the document keeps 1.
        float scale = ExtrasScale(json, root);
        for (int n = 0; !(scale > 0.0f) && n < nodes->childCount && n < GLTF_MAX_PIECES; n++)
            scale = ExtrasScale(json, Json_ArrayElement(json, reader->nodes, n));
        if (scale > 0.0f && scale < 1000000.0f) doc->scale = scale;
        // The zeroed cache would read as slot 0 for each image, so the entries are set to the mark
        // for not tried before the first material is read.
        for (int32_t &entry : reader->imageCache) entry = -2;

        if (WalkRoots(reader, walk, root) != 0) break;
        if (doc->pieceCount == 0) break;
        bool failed = false;
        for (int k = 0; k < doc->pieceCount && !failed; k++)
            failed = ReadPiecePrimitives(reader, walk, k, buffer, &primitiveCount) != 0;
        if (failed) break;
        if (primitiveCount == 0) {
            fprintf(stderr, "Gltf: the file draws nothing\n");
            break;
        }
        doc->primitives = static_cast<GltfPrimitive *>(Mem_Alloc(size_t(primitiveCount) * sizeof(GltfPrimitive)));
        if (!doc->primitives) break;
        // Copies the entries together with their array pointers, so the arrays themselves change
        // owner without being duplicated.
        memcpy(doc->primitives, buffer, size_t(primitiveCount) * sizeof(GltfPrimitive));
        doc->primitiveCount = primitiveCount;
        primitiveCount = 0;  // owned by the document now
        result = 0;
    } while (false);

    // After a success primitiveCount is 0 and nothing is freed here. After a failure this frees
    // the primitives read before it.
    if (buffer) Gltf_FreePrimitives(buffer, primitiveCount);
    Mem_FreeIfSet(buffer);
    Mem_FreeIfSet(walk);
    // The JSON document is embedded in the reader, so it has to be released before the reader's
    // memory is.
    if (reader) Json_Free(&reader->json);
    Mem_FreeIfSet(reader);
    Mem_Free(text);
    if (result != 0) {
        Gltf_FreeDocument(doc);
        return -1;
    }
    *out = doc;
    return 0;
}
