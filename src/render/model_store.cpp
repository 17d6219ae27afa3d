/*
 * Finds render-ready models by linear search through one process-wide table and builds the ones
 * not there yet. A lookup that misses tries a glTF file through Load first, then, unless only glTF
 * was asked for, bakes the Q3M model; both ways end in ModelStore_BuildDrawRuns, which uploads the
 * vertices and fills the entry. AddEntry then makes the table the owner, so the pointers handed
 * out stay valid until ModelStore_FreeAll. Names that gave no model are kept as well, which spares
 * the file reads on later lookups.
 */
#include "render/model_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/text.h"
#include "data/texture.h"
#include "data/vfs.h"
#include "render/gltf.h"
#include "units/unit_api.h"
#include "units/unit_table.h"

namespace {

// One uploaded picture of a glTF file, keyed by lower-case model name and image index. Team
// colours of one model have separate entries and meshes but meet here: colours 0 and 3 that both
// use image 2 get the same texture.
struct SharedTexture {
    char name[MODEL_STORE_NAME];  // lower case, compared byte for byte
    int32_t slot;
    GL3DTexture *texture;
};

// A lookup that found no model: by name alone for glTF-only lookups.
struct MissingModel {
    char name[MODEL_STORE_NAME];
    int32_t colour;  // -1: the glTF-only lookup
    char textureOverride[MODEL_STORE_NAME];
};

// Rows are only appended, never removed singly, so each count is also the next free index. All
// zero bytes is the valid empty state, which ModelStore_FreeAll relies on.
struct ModelStore {
    ModelStoreEntry *entries[MODEL_STORE_MAX_ENTRIES];
    int32_t entryCount;
    MissingModel missing[MODEL_STORE_MAX_MISSING];
    int32_t missingCount;
    SharedTexture textures[MODEL_STORE_MAX_TEXTURES];
    int32_t textureCount;
    // Goes up by more than one for a lookup: a plain name without a glTF file counts 1 for that
    // attempt and 1 for the Q3M bake. A glTF model also counts 2, since its Q3M is baked for the
    // piece names.
    int32_t readsTried;
};

ModelStore g_ModelStore;

int SameName(const char *a, const char *b) { return Text_EqualNoCase(a, b); }

// Cuts the name after MODEL_STORE_NAME - 1 characters and lowers only ASCII letters, so the result
// does not depend on the locale and is always terminated.
void LowerName(const char *name, char out[MODEL_STORE_NAME])
{
    size_t i = 0;
    for (; name[i] && i < MODEL_STORE_NAME - 1; ++i) {
        const char c = name[i];
        out[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    out[i] = 0;
}

const MissingModel *FindMissing(const char *name, int colour, const char *textureOverride)
{
    for (int i = 0; i < g_ModelStore.missingCount; ++i) {
        const MissingModel &m = g_ModelStore.missing[i];
        if (m.colour == colour && SameName(m.name, name) && SameName(m.textureOverride, textureOverride)) return &m;
    }
    return nullptr;
}

void RememberMissing(const char *name, int colour, const char *textureOverride)
{
    // With the table full the miss is not recorded; the name still yields nothing, but each later
    // lookup reads the files again.
    if (g_ModelStore.missingCount >= MODEL_STORE_MAX_MISSING) return;
    MissingModel &m = g_ModelStore.missing[g_ModelStore.missingCount++];
    Text_Copy(m.name, sizeof m.name, name);
    m.colour = colour;
    Text_Copy(m.textureOverride, sizeof m.textureOverride, textureOverride);
}

// Does not check for room: both lookups compare entryCount with the maximum before they load
// anything. NULL passes straight through, so the result of a failed build can be handed in
// directly.
ModelStoreEntry *AddEntry(ModelStoreEntry *entry)
{
    if (!entry) return nullptr;
    g_ModelStore.entries[g_ModelStore.entryCount++] = entry;
    return entry;
}

// The two kinds of mesh come from different builders and need their own release function, so
// fromGltf must be set before an entry can be freed.
void FreeMeshOf(const ModelStoreEntry *entry, BakedMesh *mesh)
{
    if (!mesh) return;
    if (entry && entry->fromGltf)
        ModelStore_FreeMesh(mesh);
    else
        Mesh_Free(mesh);
}

GL3DTexture *GetTexture(const char *lowerName, const GltfDocument *doc, int slot)
{
    if (slot < 0) return nullptr;
    // The table is searched before the document is looked at, because for a name that is already
    // loaded the document may come without pixels, and the existing texture is then the one to
    // use.
    for (int i = 0; i < g_ModelStore.textureCount; ++i) {
        const SharedTexture &t = g_ModelStore.textures[i];
        if (t.slot == slot && std::strcmp(t.name, lowerName) == 0) return t.texture;
    }
    if (!doc || slot >= doc->imageCount) return nullptr;
    const GltfImage &image = doc->images[slot];
    if (!image.pixels || image.width < 1 || image.height < 1) return nullptr;
    GL3DTexture *texture = GL3D_CreateTextureRGBA(image.pixels, image.width, image.height, 1, 1);
    if (!texture) return nullptr;
    // A texture that finds no row would have no owner to free it later, so it is released at once
    // and the material goes without that picture.
    if (g_ModelStore.textureCount >= MODEL_STORE_MAX_TEXTURES) {
        GL3D_FreeTexture(texture);
        return nullptr;
    }
    SharedTexture &row = g_ModelStore.textures[g_ModelStore.textureCount++];
    Text_Copy(row.name, sizeof row.name, lowerName);
    row.slot = slot;
    row.texture = texture;
    return texture;
}

// Leaves the mesh with the caller when the allocation fails. The piece map starts at -1 because 0
// is a valid piece index; Q3M entries keep it that way.
ModelStoreEntry *NewEntry(const char *name, int colour, const char *textureOverride, BakedMesh *mesh, int fromGltf)
{
    auto *entry = static_cast<ModelStoreEntry *>(Mem_Calloc(1, sizeof(ModelStoreEntry)));
    if (!entry) return nullptr;
    Text_Copy(entry->name, sizeof entry->name, name);
    entry->colour = colour;
    Text_Copy(entry->textureOverride, sizeof entry->textureOverride, textureOverride ? textureOverride : "");
    entry->mesh = mesh;
    entry->fromGltf = uint8_t(fromGltf ? 1 : 0);
    for (int16_t &m : entry->pieceMap) m = -1;
    return entry;
}

// A glTF model for the name, or NULL.
ModelStoreEntry *Load(const char *name, int colour)
{
    char lower[MODEL_STORE_NAME];
    LowerName(name, lower);
    // The name becomes part of a file path, so one holding a dot, slash, colon or backslash is
    // refused before any read is counted. ModelStore_GetRetextured then goes on to the Q3M bake.
    if (std::strpbrk(lower, "./:\\")) return nullptr;
    // True when an entry of any colour already came from this glTF file; its pictures are then in
    // the shared table, and the loader is passed 0 instead of 1.
    int shared = 0;
    for (int i = 0; i < g_ModelStore.entryCount && !shared; ++i)
        shared = g_ModelStore.entries[i]->fromGltf && SameName(g_ModelStore.entries[i]->name, lower);
    char path[64];
    std::snprintf(path, sizeof path, "models3d/%s.glb", lower);
    ++g_ModelStore.readsTried;
    GltfDocument *doc = nullptr;
    if (Gltf_LoadFile(&doc, path, shared ? 0 : 1) != 0 || !doc) {
        uint8_t *bytes = nullptr;
        uint32_t length = 0;
        doc = nullptr;
        if (VFS_ReadLooseFile(path, &bytes, &length) == 0) {
            Gltf_ParseGlb(&doc, bytes, length, shared ? 0 : 1);
            Mem_FreeIfSet(bytes);
        }
        if (!doc) return nullptr;
    }
    ModelMaterial materials[MODEL_MAX_MATERIALS];
    BakedMesh *mesh = ModelStore_BuildMesh(doc, name, Units_GetColourARGB(colour), materials);
    if (!mesh) {
        Gltf_FreeDocument(doc);
        return nullptr;
    }
    ModelStoreEntry *entry = NewEntry(name, colour, "", mesh, 1);
    if (!entry) {
        ModelStore_FreeMesh(mesh);
        Gltf_FreeDocument(doc);
        return nullptr;
    }
    ModelGpuMaterial gpu[MODEL_MAX_MATERIALS] = {};
    // Normal maps need the per-vertex tangents in extraB; without them the picture is not even
    // uploaded.
    const int hasTangents = mesh->extraB != nullptr;
    for (int k = 0; k < mesh->batchCount && k < MODEL_MAX_MATERIALS; ++k) {
        const ModelMaterial &m = materials[k];
        ModelGpuMaterial &g = gpu[k];
        g.baseColour = GetTexture(lower, doc, m.baseColorImage);
        g.normal = hasTangents ? GetTexture(lower, doc, m.normalImage) : nullptr;
        g.metalRough = GetTexture(lower, doc, m.metallicRoughnessImage);
        g.emissive = GetTexture(lower, doc, m.emissiveImage);
        std::memcpy(g.emissiveColour, m.emissive, sizeof g.emissiveColour);
        g.metallic = m.metallic;
        g.roughness = m.roughness;
        g.normalScale = m.normalScale;
        g.alphaCutoff = m.alphaCutoff;
        g.blend = m.blend;
        g.doubleSided = m.doubleSided;
        g.glow = m.glow;
    }
    Gltf_FreeDocument(doc);
    int matches = 0;
    ++g_ModelStore.readsTried;
    // Baked only for its piece names and count, then dropped, so the colour passed does not
    // matter. Without a Q3M model the map stays at -1 and scriptPieceCount at 0.
    if (BakedMesh *q3m = Mesh_BakeModelFile(name, 0)) {
        matches = ModelStore_MatchPieces(mesh, q3m, entry->pieceMap);
        entry->scriptPieceCount = q3m->pieceCount;
        Mesh_Free(q3m);
    }
    const int pieces = mesh->pieceCount, vertices = mesh->vertexCount;
    if (!ModelStore_BuildDrawRuns(entry, mesh, gpu)) return nullptr;
    std::fprintf(stderr, "ModelStore: %s from %s, %d piece(s), %d verts, %d follow the script%s\n", name, path, pieces,
                 vertices, matches, shared ? ", pictures shared" : "");
    return entry;
}

}  // namespace

// The order matters: existing entry, remembered miss, room in the table, glTF, Q3M. A glTF model
// is tried only without a texture override. Negative colours also count as 0, so the value is
// normalised before it serves as a key.
const ModelStoreEntry *ModelStore_GetRetextured(const char *name, int colour, const char *textureOverride)
{
    if (!name || !name[0] || !GL3D_IsReady()) return nullptr;
    if (colour < 0 || colour >= 12) colour = 0;
    if (!textureOverride) textureOverride = "";
    for (int i = 0; i < g_ModelStore.entryCount; ++i) {
        const ModelStoreEntry *e = g_ModelStore.entries[i];
        if (e->colour == colour && SameName(e->name, name) && SameName(e->textureOverride, textureOverride)) return e;
    }
    if (FindMissing(name, colour, textureOverride)) return nullptr;
    if (g_ModelStore.entryCount >= MODEL_STORE_MAX_ENTRIES) return nullptr;
    if (!textureOverride[0])
        if (ModelStoreEntry *entry = Load(name, colour)) return AddEntry(entry);
    ++g_ModelStore.readsTried;
    BakedMesh *mesh = Mesh_BakeModelRetextured(name, colour, textureOverride[0] ? textureOverride : nullptr);
    // A mesh without vertices or triangles counts as no model and is remembered. Failures further
    // down, of memory or upload, are not, so the next lookup tries again.
    if (!mesh || mesh->vertexCount < 1 || mesh->triangleCount < 1) {
        if (mesh) Mesh_Free(mesh);
        RememberMissing(name, colour, textureOverride);
        return nullptr;
    }
    ModelStoreEntry *entry = NewEntry(name, colour, textureOverride, mesh, 0);
    if (!entry) {
        Mesh_Free(mesh);
        return nullptr;
    }
    return AddEntry(ModelStore_BuildDrawRuns(entry, mesh, nullptr));
}

const ModelStoreEntry *ModelStore_Get(const char *name, int colour)
{
    return ModelStore_GetRetextured(name, colour, nullptr);
}

const ModelStoreEntry *ModelStore_GetGltf(const char *name)
{
    if (!name || !name[0] || !GL3D_IsReady()) return nullptr;
    for (int i = 0; i < g_ModelStore.entryCount; ++i) {
        const ModelStoreEntry *e = g_ModelStore.entries[i];
        // Shares the colour 0 entry with ModelStore_Get when that one came from glTF; a Q3M entry
        // of the same name is passed over.
        if (e->fromGltf && e->colour == 0 && SameName(e->name, name)) return e;
    }
    // Colour -1 keeps these misses apart from those of ModelStore_GetRetextured, which hold 0..11:
    // a name without a glTF file may still have a Q3M model.
    if (FindMissing(name, -1, "")) return nullptr;
    if (g_ModelStore.entryCount >= MODEL_STORE_MAX_ENTRIES) return nullptr;
    if (ModelStoreEntry *entry = Load(name, 0)) return AddEntry(entry);
    RememberMissing(name, -1, "");
    return nullptr;
}

// Copes with a half-built entry, whose GPU mesh is still NULL. The textures named in the runs
// belong to the shared table and are left alone.
void ModelStore_FreeEntry(ModelStoreEntry *entry)
{
    if (!entry) return;
    if (entry->gpuMesh) GL3D_FreeMesh(entry->gpuMesh);
    FreeMeshOf(entry, entry->mesh);
    Mem_Free(entry);
}

void ModelStore_FreeAll(void)
{
    for (int i = 0; i < g_ModelStore.entryCount; ++i) ModelStore_FreeEntry(g_ModelStore.entries[i]);
    for (int i = 0; i < g_ModelStore.textureCount; ++i) GL3D_FreeTexture(g_ModelStore.textures[i].texture);
    std::memset(&g_ModelStore, 0, sizeof g_ModelStore);
}

int ModelStore_ReadsTried(void) { return g_ModelStore.readsTried; }

int ModelStore_MatchPieces(const BakedMesh *gltfMesh, const BakedMesh *q3mMesh, int16_t map[MESH_MAX_PIECES])
{
    if (!map) return 0;
    // Cleared before the meshes are checked, so the caller gets a full map even when one is
    // missing. For example glTF pieces base, turret, flag against Q3M pieces turret, base give 1,
    // 0, -1 and return 2.
    for (int i = 0; i < MESH_MAX_PIECES; ++i) map[i] = -1;
    if (!gltfMesh || !q3mMesh) return 0;
    const int n = std::min<int>(gltfMesh->pieceCount, MESH_MAX_PIECES);
    const int q = std::min<int>(q3mMesh->pieceCount, MESH_MAX_PIECES);
    int matched = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < q; ++j) {
            if (SameName(gltfMesh->pieces[i].name, q3mMesh->pieces[j].name)) {
                map[i] = int16_t(j);
                ++matched;
                break;
            }
        }
    }
    return matched;
}

// Measures each piece's lowest and highest vertex in its own space, then adds its rest height. At
// scale 1 a piece spanning 0.1..0.3 with rest height 0.1 is 0.2 thick with its base at 0.2, so it
// is flagged; with rest height 2 its base is at 2.1 and it is not.
int ModelStore_MarkGroundPieces(const BakedMesh *mesh, uint8_t flags[MESH_MAX_PIECES])
{
    if (!mesh || !flags) return 0;
    std::memset(flags, 0, MESH_MAX_PIECES);
    const int n = std::min<int>(mesh->pieceCount, MESH_MAX_PIECES);
    if (n < 1) return 0;
    float low[MESH_MAX_PIECES], high[MESH_MAX_PIECES];
    uint8_t used[MESH_MAX_PIECES] = {};
    for (int v = 0; v < mesh->vertexCount; ++v) {
        const int p = mesh->vertexPieces ? mesh->vertexPieces[v] : 0;
        if (p >= n) continue;
        const float y = mesh->positions[3 * v + 1];
        if (!used[p]) {
            low[p] = high[p] = y;
            used[p] = 1;
        } else {
            low[p] = std::min(low[p], y);
            high[p] = std::max(high[p], y);
        }
    }
    PieceTransform rest[MESH_MAX_PIECES];
    Mesh_ComputePieceTransforms(mesh, nullptr, rest);
    const float s = Units_GetModelScale();
    auto flat = [&](int p) { return (high[p] - low[p]) * s < 0.5f; };
    int count = 0;
    for (int p = 0; p < n; ++p) {
        if (!used[p] || !flat(p)) continue;
        const float base = (low[p] + rest[p].translation[1]) * s;
        if (base > -0.5f && base < 0.5f) {
            flags[p] = 1;
            ++count;
        }
    }
    // Children need only be flat or empty here; their own height is not tested. The pass runs in
    // index order, so a flag travels down a chain as long as each parent has a lower index than
    // its child.
    for (int p = 0; p < n; ++p) {
        const int parent = mesh->pieces[p].parent;
        if (flags[p] || parent < 0 || parent >= n || !flags[parent]) continue;
        if (!used[p] || flat(p)) {
            flags[p] = 1;
            ++count;
        }
    }
    return count;
}

ModelStoreEntry *ModelStore_BuildDrawRuns(ModelStoreEntry *entry, BakedMesh *mesh, const ModelGpuMaterial *materials)
{
    if (!entry || !mesh) return nullptr;
    // Set before anything can fail, so that freeing the entry on an error path frees the mesh too.
    entry->mesh = mesh;
    // Floats a vertex: 0..2 position, 3..5 normal, 6..7 texture coordinates, 8..11 colour, 12
    // piece number, and with materials 13..16 the tangent from extraB. This must agree with the
    // GL3D layout chosen at the upload below.
    const int floats = materials ? 17 : 13;
    const int vertexCount = mesh->vertexCount;
    float *records = static_cast<float *>(Mem_Calloc(size_t(std::max(vertexCount, 1)) * floats, sizeof(float)));
    float *faceNormals = nullptr;
    if (records && !mesh->extraA) {
        // Q3M meshes bring no normals: each vertex sums its faces' normals.
        faceNormals = static_cast<float *>(Mem_Calloc(size_t(std::max(vertexCount, 1)) * 3, sizeof(float)));
        if (faceNormals) {
            for (int t = 0; t < mesh->triangleCount; ++t) {
                const uint16_t *tri = mesh->indices + 3 * t;
                if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount) continue;
                const float *a = mesh->positions + 3 * tri[0], *b = mesh->positions + 3 * tri[1],
                            *c = mesh->positions + 3 * tri[2];
                const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                              e1[0] * e2[1] - e1[1] * e2[0]};
                const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                // Skips triangles without area, and NaN as well, since the comparison is false for
                // it. The others are added at unit length, so a large face weighs no more than a
                // small one.
                if (!(length > 0.0f)) continue;
                for (int k = 0; k < 3; ++k)
                    for (int i = 0; i < 3; ++i) faceNormals[3 * tri[k] + i] += n[i] / length;
            }
        }
    }
    if (!records || (!mesh->extraA && !faceNormals)) {
        Mem_FreeIfSet(records);
        Mem_FreeIfSet(faceNormals);
        ModelStore_FreeEntry(entry);
        return nullptr;
    }
    const float *normals = mesh->extraA ? mesh->extraA : faceNormals;
    // Vertices are filled batch by batch because the batch decides whether they are textured. One
    // shared by two batches takes the later batch's choice; one that no triangle uses stays zero.
    for (int b = 0; b < mesh->batchCount; ++b) {
        const MeshBatch &batch = mesh->batches[b];
        const int textured = materials ? materials[b].baseColour != nullptr : batch.texture != nullptr;
        for (int i = batch.firstIndex; i < batch.firstIndex + batch.indexCount && i < 3 * mesh->triangleCount; ++i) {
            const int v = mesh->indices[i];
            if (v >= vertexCount) continue;
            float *r = records + size_t(v) * floats;
            std::memcpy(r, mesh->positions + 3 * v, 3 * sizeof(float));
            const float *n = normals + 3 * v;
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (length > 0.0f) {
                r[3] = n[0] / length;
                r[4] = n[1] / length;
                r[5] = n[2] / length;
            } else {
                r[3] = 0.0f;
                r[4] = 1.0f;
                r[5] = 0.0f;
            }
            r[6] = mesh->texcoords ? mesh->texcoords[2 * v] : 0.0f;
            r[7] = mesh->texcoords ? mesh->texcoords[2 * v + 1] : 0.0f;
            const uint32_t colour = mesh->colours ? mesh->colours[v] : 0xFFFFFFFFu;
            // The lowest byte is red: 0xFF004080 gives 0.502, 0.251, 0 and alpha 1. A textured
            // batch then has its colour set to white so that the vertex colour does not tint the
            // picture, while alpha is kept.
            for (int k = 0; k < 4; ++k) r[8 + k] = float((colour >> (8 * k)) & 0xFF) / 255.0f;
            if (textured) r[8] = r[9] = r[10] = 1.0f;
            r[12] = float(mesh->vertexPieces ? mesh->vertexPieces[v] : 0);
            if (floats == 17 && mesh->extraB) std::memcpy(r + 13, mesh->extraB + 4 * v, 4 * sizeof(float));
        }
    }
    Mem_FreeIfSet(faceNormals);
    entry->gpuMesh = GL3D_CreateMesh(materials ? GL3D_LAYOUT_PBR : GL3D_LAYOUT_NODES, records, vertexCount,
                                     mesh->indices, 3 * mesh->triangleCount);
    Mem_Free(records);
    if (!entry->gpuMesh) {
        ModelStore_FreeEntry(entry);
        return nullptr;
    }

    // Runs: consecutive triangles of a batch whose pieces span fewer than P.
    const int P = std::max(1, GL3D_NodesPerDraw());
    int stopped = 0;
    for (int b = 0; b < mesh->batchCount && !stopped; ++b) {
        const MeshBatch &batch = mesh->batches[b];
        const int firstTriangle = batch.firstIndex / 3, endTriangle = (batch.firstIndex + batch.indexCount) / 3;
        int t = firstTriangle;
        while (t < endTriangle && !stopped) {
            int low = 1 << 30, high = -1, end = t;
            // Takes triangles while the piece range stays below P; l and h are trial values, kept
            // only once the triangle fits. With P = 4 and triangles on pieces (0,1), (2,3), (3,5),
            // the first two span 0..3, the third would make 5 - 0 = 5, so the run ends with 6
            // indices and the next starts at 3..5.
            for (; end < endTriangle; ++end) {
                int l = low, h = high;
                for (int k = 0; k < 3; ++k) {
                    const int v = mesh->indices[3 * end + k];
                    const int p = mesh->vertexPieces && v < vertexCount ? mesh->vertexPieces[v] : 0;
                    l = std::min(l, p);
                    h = std::max(h, p);
                }
                if (h - l >= P) break;
                low = l;
                high = h;
            }
            // end == t means a single triangle spans too many pieces; t could not advance and the
            // loop would never finish. Cutting stops for all batches, and the entry is still
            // returned with the runs made so far.
            if (end == t || entry->runCount >= MODEL_STORE_MAX_RUNS) {
                std::fprintf(stderr, "ModelStore: %s has too many draw runs\n", entry->name);
                stopped = 1;
                break;
            }
            ModelDrawRun &run = entry->runs[entry->runCount++];
            std::memset(&run, 0, sizeof run);
            if (materials) {
                const ModelGpuMaterial &m = materials[b];
                run.texture = m.baseColour;
                run.normalTexture = m.normal;
                run.metalRoughTexture = m.metalRough;
                run.emissiveTexture = m.emissive;
                std::memcpy(run.emissive, m.emissiveColour, sizeof run.emissive);
                run.metallic = m.metallic;
                run.roughness = m.roughness;
                run.normalScale = m.normalScale;
                run.alphaCutoff = m.alphaCutoff;
                run.blend = m.blend;
                run.doubleSided = m.doubleSided;
                run.pulse = m.glow;
            } else {
                run.sdlTexture = batch.texture ? GPU_GetSdlTexture(batch.texture) : nullptr;
            }
            run.firstIndex = 3 * t;
            run.indexCount = 3 * (end - t);
            run.firstNode = low;
            run.lastNode = high;
            t = end;
        }
    }
    entry->groundPieceCount = ModelStore_MarkGroundPieces(mesh, entry->groundFlags);
    const float s = Units_GetModelScale();
    std::memcpy(entry->boundsMin, mesh->boundsMin, sizeof entry->boundsMin);
    std::memcpy(entry->boundsMax, mesh->boundsMax, sizeof entry->boundsMax);
    float largest = 0.0f;
    for (int i = 0; i < 3; ++i) largest = std::max({largest, std::fabs(mesh->boundsMin[i]), std::fabs(mesh->boundsMax[i])});
    // A box corner lies at most sqrt(3), about 1.732, times the largest coordinate from the
    // origin, so 1.75 encloses the bounds. At scale 1, bounds of (-10,0,-6) to (10,8,6) give 17.5
    // against a farthest corner at 14.1.
    entry->radius = 1.75f * s * largest;
    // Measured from the model origin up, not from the lowest point; the horizontal extent below
    // likewise is the farthest reach from the origin along x or z, not a width.
    entry->height = s * mesh->boundsMax[1];
    entry->horizontalExtent = s * std::max({std::fabs(mesh->boundsMin[0]), std::fabs(mesh->boundsMax[0]),
                                            std::fabs(mesh->boundsMin[2]), std::fabs(mesh->boundsMax[2])});
    return entry;
}
