/*
 * Turns a parsed glTF document into one flat mesh record with a shared vertex array, a shared
 * index array and one index range per merged material. ModelStore_BuildMesh first sums and limits
 * the sizes, then allocates, places the pieces, and copies primitives batch by batch and piece by
 * piece. Missing normals are filled in straight after a primitive's positions and indices, and
 * tangents after its normals, since each step reads the one before. Validate then goes over the
 * finished record, and a failure at any stage frees what was built and returns null.
 */
#include "render/model_bake.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/mem.h"

namespace {

// Passing a null pointer to a %s conversion is undefined, so a nameless model is printed as "?".
const char *NameOf(const char *name)
{
    return name ? name : "?";
}

// The fields compared here must stay the same set that FromGltf copies. A field copied but not
// compared would let two different materials share one batch, and the first one met would win. The
// numbers are compared exactly, so even a tiny difference in roughness makes a separate material.
bool SameMaterial(const ModelMaterial &a, const GltfMaterial &b)
{
    return a.baseColorImage == b.baseColorImage && a.normalImage == b.normalImage &&
           a.metallicRoughnessImage == b.metallicRoughnessImage && a.emissiveImage == b.emissiveImage &&
           a.blend == b.blend && a.doubleSided == b.doubleSided && a.glow == b.glow && a.metallic == b.metallic &&
           a.roughness == b.roughness && a.normalScale == b.normalScale && a.alphaCutoff == b.alphaCutoff &&
           memcmp(a.emissive, b.emissive, sizeof a.emissive) == 0;
}

ModelMaterial FromGltf(const GltfMaterial &m)
{
    ModelMaterial out{};
    out.baseColorImage = m.baseColorImage;
    out.normalImage = m.normalImage;
    out.metallicRoughnessImage = m.metallicRoughnessImage;
    out.emissiveImage = m.emissiveImage;
    memcpy(out.emissive, m.emissive, sizeof out.emissive);
    out.metallic = m.metallic;
    out.roughness = m.roughness;
    out.normalScale = m.normalScale;
    out.alphaCutoff = m.alphaCutoff;
    out.blend = m.blend;
    out.doubleSided = m.doubleSided;
    out.glow = m.glow;
    return out;
}

// Component 0 lands in the lowest byte and component 3 in the highest, each clamped to 0..1 and
// rounded to the nearest step. For example {1, 0.5, 0, 1} gives bytes 255, 128, 0, 255, packed as
// 0xFF0080FF.
uint32_t PackColour(const float c[4])
{
    uint32_t packed = 0;
    for (int i = 0; i < 4; i++) {
        float v = c[i] < 0.0f ? 0.0f : c[i] > 1.0f ? 1.0f : c[i];
        // A NaN fails both clamp comparisons and comes through unchanged. It is caught here
        // because converting it to an integer is undefined.
        if (!(v == v)) v = 0.0f;
        packed |= uint32_t(v * 255.0f + 0.5f) << (8 * i);
    }
    return packed;
}

void Sub(const float *a, const float *b, float out[3])
{
    for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}

void Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float Length(const float a[3])
{
    return std::sqrt(Dot(a, a));
}

// Returns false so that a check can report and leave in one statement.
bool Fail(const char *name, const char *reason)
{
    fprintf(stderr, "Model %s refused, %s\n", NameOf(name), reason);
    return false;
}

// The order of the checks matters: counts and pointers come before the loops that rely on them,
// and indices are proven in range before they are used to look up vertexPieces. The first failed
// check ends the run, so at most one reason is printed.
bool Validate(const BakedMesh *m, const char *name)
{
    if (!m) return Fail(name, "nothing was built");
    if (m->pieceCount < 1 || m->pieceCount > GLTF_MAX_PIECES) return Fail(name, "its piece count");
    if (m->vertexCount < 1 || m->vertexCount > MESH_MAX_VERTICES) return Fail(name, "its vertex count");
    if (m->triangleCount < 1) return Fail(name, "its triangle count");
    if (!m->positions || !m->texcoords || !m->colours || !m->indices || !m->vertexPieces || !m->pieces)
        return Fail(name, "an array it should have");
    if (m->batchCount < 1 || m->batchCount > MODEL_MAX_MATERIALS) return Fail(name, "its batch count");
    if (m->pieces[0].parent != -1) return Fail(name, "a root with a parent");
    // Parents must come earlier in the array, so one forward pass can place every piece and no
    // cycle is possible. Pieces after the first may also be roots, with parent -1.
    for (int p = 0; p < m->pieceCount; p++)
        if (m->pieces[p].parent < -1 || m->pieces[p].parent >= p)
            return Fail(name, "a piece whose parent does not come before it");
    for (int v = 0; v < m->vertexCount; v++)
        if (m->vertexPieces[v] >= m->pieceCount) return Fail(name, "a vertex on no piece");
    // Widened to 64 bits before multiplying, because three times a large triangle count can
    // overflow an int.
    const int64_t indexCount = int64_t(m->triangleCount) * 3;
    for (int64_t i = 0; i < indexCount; i++)
        if (m->indices[i] >= m->vertexCount) return Fail(name, "an index past its vertices");
    // A triangle belongs to the piece of its first corner. The other two must agree, or the
    // triangle would stretch when the pieces move apart.
    for (int64_t t = 0; t < m->triangleCount; t++) {
        const uint16_t *c = m->indices + 3 * t;
        const uint16_t piece = m->vertexPieces[c[0]];
        if (m->vertexPieces[c[1]] != piece || m->vertexPieces[c[2]] != piece)
            return Fail(name, "a triangle across two pieces");
    }
    int64_t covered = 0;
    for (int b = 0; b < m->batchCount; b++) {
        const MeshBatch &batch = m->batches[b];
        if (batch.firstIndex < 0 || batch.indexCount < 1) return Fail(name, "an empty batch");
        if (batch.firstIndex % 3 != 0 || batch.indexCount % 3 != 0) return Fail(name, "a batch off a triangle");
        if (int64_t(batch.firstIndex) + batch.indexCount > indexCount) return Fail(name, "a batch past its indices");
        // Piece numbers may repeat or rise within a batch but never fall, so each piece's
        // triangles form one unbroken run there. Pieces 0, 0, 2, 3 pass, while 0, 2, 0 is refused.
        // The first corner is enough to test, as the loop above has shown that all three corners
        // agree.
        int previous = -1;
        for (int i = batch.firstIndex; i < batch.firstIndex + batch.indexCount; i += 3) {
            const int piece = m->vertexPieces[m->indices[i]];
            if (piece < previous) return Fail(name, "a batch out of piece order");
            previous = piece;
        }
        covered += batch.indexCount;
    }
    // The batch sizes must add up to the whole index array: with 10 triangles, batches of 12 and
    // 18 indices make the required 30.
    if (covered != indexCount) return Fail(name, "batches that do not cover its triangles");
    return true;
}

}  // namespace

int ModelStore_ValidateMesh(const BakedMesh *mesh, const char *name)
{
    return Validate(mesh, name) ? 0 : -1;
}

// Both ranges are half open, and the indices in the range must refer only to vertices in the
// vertex range, since only those are cleared and normalised. Each face normal is scaled to length
// 1 before it is added, so large and small triangles count equally. A vertex shared by faces
// facing (1,0,0) and (0,1,0) ends up near (0.707, 0.707, 0).
void ModelStore_ComputeNormals(BakedMesh *m, int firstVertex, int endVertex, int firstIndex, int endIndex)
{
    for (int v = firstVertex; v < endVertex; v++) m->extraA[3 * v] = m->extraA[3 * v + 1] = m->extraA[3 * v + 2] = 0.0f;
    for (int i = firstIndex; i + 2 < endIndex; i += 3) {
        const uint16_t *c = m->indices + i;
        float e1[3], e2[3], n[3];
        Sub(m->positions + 3 * c[1], m->positions + 3 * c[0], e1);
        Sub(m->positions + 3 * c[2], m->positions + 3 * c[0], e2);
        Cross(e1, e2, n);
        const float length = Length(n);
        // A triangle with no area has no direction. Skipping the division avoids dividing by zero,
        // and what it then adds is negligible.
        if (length > 1e-12f)
            for (float &x : n) x /= length;
        for (int k = 0; k < 3; k++)
            for (int j = 0; j < 3; j++) m->extraA[3 * c[k] + j] += n[j];
    }
    for (int v = firstVertex; v < endVertex; v++) {
        float *n = m->extraA + 3 * v;
        const float length = Length(n);
        if (length > 1e-12f) {
            for (int j = 0; j < 3; j++) n[j] /= length;
        } else {
            // Vertices used by no triangle, or whose face normals cancel out, get a unit vector
            // along y so that later steps still have a usable normal.
            n[0] = 0.0f;
            n[1] = 1.0f;
            n[2] = 0.0f;
        }
    }
}

// Needs positions, texture coordinates, indices and finished normals for the range. Returns -1
// only when the working memory cannot be had; an empty vertex range succeeds without doing
// anything.
int ModelStore_ComputeTangents(BakedMesh *m, int firstVertex, int endVertex, int firstIndex, int endIndex)
{
    const int count = endVertex - firstVertex;
    if (count <= 0) return 0;
    float *sums = static_cast<float *>(Mem_Calloc(size_t(count) * 6, sizeof(float)));
    if (!sums) return -1;
    // One zeroed block holds both sums: s gathers the direction in which the first texture
    // coordinate grows, u that of the second. Both are indexed from firstVertex, not from the
    // start of the mesh.
    float *s = sums, *u = sums + size_t(count) * 3;
    for (int i = firstIndex; i + 2 < endIndex; i += 3) {
        const uint16_t a = m->indices[i], b = m->indices[i + 1], c = m->indices[i + 2];
        const float *ta = m->texcoords + 2 * a, *tb = m->texcoords + 2 * b, *tc = m->texcoords + 2 * c;
        const float ds1 = tb[0] - ta[0], dt1 = tb[1] - ta[1], ds2 = tc[0] - ta[0], dt2 = tc[1] - ta[1];
        // Twice the signed area of the triangle in texture space. With coordinates (0,0), (1,0),
        // (0,1) it is 1, so s receives e1 and u receives e2. Near zero the picture has no
        // direction across the triangle and the division below would blow up, so the triangle is
        // skipped.
        const float det = ds1 * dt2 - ds2 * dt1;
        if (std::fabs(det) < 1e-12f) continue;
        float e1[3], e2[3];
        Sub(m->positions + 3 * b, m->positions + 3 * a, e1);
        Sub(m->positions + 3 * c, m->positions + 3 * a, e2);
        const float r = 1.0f / det;
        for (uint16_t corner : {a, b, c}) {
            const int k = corner - firstVertex;
            for (int j = 0; j < 3; j++) {
                s[3 * k + j] += (e1[j] * dt2 - e2[j] * dt1) * r;
                u[3 * k + j] += (e2[j] * ds1 - e1[j] * ds2) * r;
            }
        }
    }
    for (int k = 0; k < count; k++) {
        const float *n = m->extraA + 3 * (firstVertex + k);
        float t[3];
        // Removes the part of the summed direction that lies along the normal, which leaves the
        // tangent in the surface plane.
        const float d = Dot(n, s + 3 * k);
        for (int j = 0; j < 3; j++) t[j] = s[3 * k + j] - n[j] * d;
        float length = Length(t);
        if (length < 1e-12f) {
            // Without a usable direction, some vector perpendicular to the normal is chosen. The
            // helper axis is y unless the normal is itself close to y, when x is used, because the
            // cross product of nearly parallel vectors would vanish.
            const float axis[3] = {std::fabs(n[1]) >= 0.9f ? 1.0f : 0.0f, std::fabs(n[1]) >= 0.9f ? 0.0f : 1.0f, 0.0f};
            Cross(axis, n, t);
            length = Length(t);
            if (length > 1e-12f)
                for (float &x : t) x /= length;
        } else {
            for (float &x : t) x /= length;
        }
        float nt[3];
        Cross(n, t, nt);
        float *out = m->extraB + 4 * (firstVertex + k);
        out[0] = t[0];
        out[1] = t[1];
        out[2] = t[2];
        // The sign is chosen so that cross(n, t) times out[3] points against the growth of the
        // second texture coordinate. Mirrored texture mapping therefore gets the opposite sign
        // from unmirrored.
        out[3] = Dot(nt, u + 3 * k) < 0.0f ? 1.0f : -1.0f;
    }
    Mem_Free(sums);
    return 0;
}

void ModelStore_FreeMesh(BakedMesh *mesh)
{
    Mesh_Free(mesh);
}

BakedMesh *ModelStore_BuildMesh(const GltfDocument *doc, const char *name, uint32_t teamColour,
                                ModelMaterial outMaterials[MODEL_MAX_MATERIALS])
{
    if (!doc || !outMaterials || doc->pieceCount < 1 || doc->pieceCount > GLTF_MAX_PIECES || doc->primitiveCount < 1 ||
        !doc->primitives)
        return nullptr;

    // Merge materials; base colour, team colour and coordinate set go into the vertices instead.
    ModelMaterial merged[MODEL_MAX_MATERIALS];
    int mergedCount = 0;
    uint8_t materialOf[GLTF_MAX_PRIMITIVES];
    bool needTangents = false;
    // Summed in 64 bits, so the limits below are tested against true totals before anything is
    // narrowed to 32 bits or allocated.
    int64_t vertices = 0, triangles = 0;
    for (int p = 0; p < doc->primitiveCount; p++) {
        const GltfPrimitive &prim = doc->primitives[p];
        int found = 0;
        while (found < mergedCount && !SameMaterial(merged[found], prim.material)) found++;
        if (found == mergedCount) {
            if (mergedCount == MODEL_MAX_MATERIALS) {
                fprintf(stderr, "Model %s refused, more materials than one model holds\n", NameOf(name));
                return nullptr;
            }
            merged[mergedCount++] = FromGltf(prim.material);
        }
        materialOf[p] = uint8_t(found);
        if (prim.material.normalImage >= 0 || prim.tangents) needTangents = true;
        vertices += prim.vertexCount;
        triangles += prim.triangleCount;
    }
    // Two passes put unblended materials first and keep first-met order within each group. Blend
    // flags 1, 0, 1, 0 give the order 1, 3, 0, 2.
    int order[MODEL_MAX_MATERIALS], batchCount = 0;
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < mergedCount; i++)
            if ((merged[i].blend != 0) == (pass == 1)) order[batchCount++] = i;
    if (vertices <= 0 || vertices > MESH_MAX_VERTICES || triangles < 1) {
        fprintf(stderr, "Model %s refused, %lld vertices is past what one model holds\n", NameOf(name), (long long)vertices);
        return nullptr;
    }

    // Zeroed, so that members not yet set are null or zero when a later failure hands the
    // half-built record to ModelStore_FreeMesh.
    BakedMesh *m = static_cast<BakedMesh *>(Mem_Calloc(1, sizeof(BakedMesh)));
    if (!m) return nullptr;
    const size_t v = size_t(vertices);
    m->pieces = static_cast<MeshPiece *>(Mem_Calloc(size_t(doc->pieceCount), sizeof(MeshPiece)));
    m->positions = static_cast<float *>(Mem_Alloc(v * 3 * sizeof(float)));
    m->extraA = static_cast<float *>(Mem_Alloc(v * 3 * sizeof(float)));
    // Zeroed, unlike the other vertex arrays, because primitives with neither a normal picture nor
    // their own tangents never write their part of it.
    m->extraB = needTangents ? static_cast<float *>(Mem_Calloc(v * 4, sizeof(float))) : nullptr;
    m->texcoords = static_cast<float *>(Mem_Alloc(v * 2 * sizeof(float)));
    m->colours = static_cast<uint32_t *>(Mem_Alloc(v * sizeof(uint32_t)));
    m->vertexPieces = static_cast<uint16_t *>(Mem_Alloc(v * sizeof(uint16_t)));
    m->indices = static_cast<uint16_t *>(Mem_Alloc(size_t(triangles) * 3 * sizeof(uint16_t)));
    if (!m->pieces || !m->positions || !m->extraA || (needTangents && !m->extraB) || !m->texcoords ||
        !m->colours || !m->vertexPieces || !m->indices) {
        ModelStore_FreeMesh(m);
        return nullptr;
    }
    m->vertexCount = int32_t(vertices);
    m->triangleCount = int32_t(triangles);

    const double d = double(doc->scale) * MODEL_UNITS_PER_GLTF_UNIT;
    // Each piece's place in the rest pose, summed from the rounded offsets down its chain of
    // parents. It serves only the bounds; vertex positions stay relative to their own piece.
    double rest[GLTF_MAX_PIECES][3];
    for (int l = 0; l < doc->pieceCount; l++) {
        const GltfPiece &src = doc->pieces[l];
        MeshPiece &piece = m->pieces[l];
        // The parent's rest entry must already be filled when it is read below. For piece 0 this
        // leaves -1 as the only accepted parent.
        if (src.parent < -1 || src.parent >= l) {
            ModelStore_FreeMesh(m);
            return nullptr;
        }
        memcpy(piece.name, src.name, sizeof piece.name);
        piece.name[31] = '\0';
        piece.parent = int16_t(src.parent);
        const double scaled[3] = {d * src.offset[0], d * src.offset[1], -d * src.offset[2]};
        for (int i = 0; i < 3; i++) {
            // Offsets are whole model units in 32 bits; a scale past that cannot be drawn.
            const double r = std::nearbyint(scaled[i]);
            // Written as a negated range test so that NaN is refused too. At scale 1 an x offset
            // of 32768 becomes 2147483648 and is refused, while the same offset along z is negated
            // to -2147483648 and just fits.
            if (!(r >= -2147483648.0 && r <= 2147483647.0)) {
                fprintf(stderr, "Model %s refused, a piece lies past what model units reach\n", NameOf(name));
                ModelStore_FreeMesh(m);
                return nullptr;
            }
            piece.offset[i] = int32_t(r);
            rest[l][i] = (src.parent < 0 ? 0.0 : rest[src.parent][i]) + piece.offset[i];
        }
    }
    m->pieceCount = doc->pieceCount;
    for (int i = 0; i < 3; i++) {
        // Starts inside out, so the first vertex sets both ends.
        m->boundsMin[i] = 1e30f;
        m->boundsMax[i] = -1e30f;
    }

    int written = 0, indicesWritten = 0;
    for (int b = 0; b < batchCount; b++) {
        const int material = order[b];
        const int firstIndex = indicesWritten;
        // Walking the pieces in ascending order inside each batch gives the piece order that
        // Validate demands. A primitive has one material and one piece, so it is copied at most
        // once.
        for (int t = 0; t < doc->pieceCount; t++) {
            for (int p = 0; p < doc->primitiveCount; p++) {
                const GltfPrimitive &prim = doc->primitives[p];
                if (materialOf[p] != material || prim.piece != t) continue;
                const uint32_t colour = prim.material.teamColour ? teamColour : PackColour(prim.material.baseColor);
                // Primitive indices count from the primitive's own first vertex, so f is added to
                // each. With f at 100, corners 0, 1, 2 are stored as 100, 102, 101.
                const int f = written;
                for (int k = 0; k < prim.vertexCount; k++) {
                    const int out = f + k;
                    const float *pos = prim.positions + 3 * k;
                    float *dst = m->positions + 3 * out;
                    dst[0] = float(d * pos[0]);
                    dst[1] = float(d * pos[1]);
                    dst[2] = float(-d * pos[2]);
                    if (prim.normals) {
                        m->extraA[3 * out] = prim.normals[3 * k];
                        m->extraA[3 * out + 1] = prim.normals[3 * k + 1];
                        m->extraA[3 * out + 2] = -prim.normals[3 * k + 2];
                    }
                    if (m->extraB && prim.tangents) {
                        m->extraB[4 * out] = prim.tangents[4 * k];
                        m->extraB[4 * out + 1] = prim.tangents[4 * k + 1];
                        m->extraB[4 * out + 2] = -prim.tangents[4 * k + 2];
                        // Mirroring one axis reverses the direction of a cross product, so the
                        // handedness flips along with z to keep the second texture direction
                        // right.
                        m->extraB[4 * out + 3] = -prim.tangents[4 * k + 3];
                    }
                    m->texcoords[2 * out] = prim.texCoords[2 * k];
                    m->texcoords[2 * out + 1] = prim.texCoords[2 * k + 1];
                    m->colours[out] = colour;
                    m->vertexPieces[out] = uint16_t(t);
                    for (int i = 0; i < 3; i++) {
                        // Bounds cover the model in its rest pose, hence the piece's place is
                        // added here but not to the stored position.
                        const float placed = float(rest[t][i] + dst[i]);
                        if (placed < m->boundsMin[i]) m->boundsMin[i] = placed;
                        if (placed > m->boundsMax[i]) m->boundsMax[i] = placed;
                    }
                }
                written += prim.vertexCount;
                const int primFirstIndex = indicesWritten;
                for (int tri = 0; tri < prim.triangleCount; tri++) {
                    const uint16_t *c = prim.indices + 3 * tri;
                    // z is mirrored: the second and third corners swap to keep the winding.
                    m->indices[indicesWritten++] = uint16_t(f + c[0]);
                    m->indices[indicesWritten++] = uint16_t(f + c[2]);
                    m->indices[indicesWritten++] = uint16_t(f + c[1]);
                }
                // Must follow the index loop, as it reads this primitive's swapped indices and
                // mirrored positions. Until then its part of extraA is uninitialised.
                if (!prim.normals) ModelStore_ComputeNormals(m, f, written, primFirstIndex, indicesWritten);
                if (m->extraB && prim.tangents) {
                    for (int k = f; k < written; k++) {
                        float *tg = m->extraB + 4 * k;
                        const float *n = m->extraA + 3 * k;
                        const float dn = Dot(n, tg);
                        // Supplied tangents may not be exactly perpendicular to the normal, so the
                        // part along it is taken out and the rest rescaled. The sign in the fourth
                        // component is left alone.
                        for (int j = 0; j < 3; j++) tg[j] -= n[j] * dn;
                        const float length = Length(tg);
                        if (length > 1e-6f) {
                            for (int j = 0; j < 3; j++) tg[j] /= length;
                        } else {
                            // A tangent parallel to its normal has nothing left to scale, so all
                            // four components become zero, as they are for vertices without
                            // tangents.
                            tg[0] = tg[1] = tg[2] = tg[3] = 0.0f;
                        }
                    }
                } else if (m->extraB && prim.material.normalImage >= 0 &&
                           ModelStore_ComputeTangents(m, f, written, primFirstIndex, indicesWritten) != 0) {
                    ModelStore_FreeMesh(m);
                    return nullptr;
                }
            }
        }
        m->batches[b].firstIndex = firstIndex;
        m->batches[b].indexCount = indicesWritten - firstIndex;
        // A material whose primitives brought no triangles would leave an empty batch, which
        // Validate does not accept either.
        if (m->batches[b].indexCount < 1) {
            ModelStore_FreeMesh(m);
            return nullptr;
        }
        m->batchCount = b + 1;
        // Entry b must match batch b, so the material is stored in drawing order and not in the
        // order it was first met.
        outMaterials[b] = merged[material];
    }
    if (!Validate(m, name)) {
        ModelStore_FreeMesh(m);
        return nullptr;
    }
    return m;
}
