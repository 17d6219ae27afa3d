// The 3D view's models: one GPU mesh per (model name, team colour, texture
// override), made from a replacement glTF model "models3d/<name>.glb" when
// there is one (its pieces tied by name to the unit's Q3M pieces, so the
// unit's script moves it), else from the unit's Q3M model. Each mesh is cut
// into draw runs that one GL3D draw can pose, and its flat pieces lying on
// the ground are marked. Entries live until ModelStore_FreeAll; lookups find
// nothing while GL3D is not ready. Main thread only.
#pragma once
#include <cstdint>

#include "render/gl3d.h"
#include "render/model_bake.h"
#include "units/mesh.h"

struct GltfDocument;

constexpr int MODEL_STORE_MAX_ENTRIES = 512;
constexpr int MODEL_STORE_MAX_MISSING = 512;
constexpr int MODEL_STORE_MAX_TEXTURES = 512;
constexpr int MODEL_STORE_MAX_RUNS = 96;
constexpr int MODEL_STORE_NAME = 32;

// A draw run: GL3D's record (platform texture for Q3M batches, the glTF
// material's textures and factors otherwise).
using ModelDrawRun = GL3DDrawRun;

struct ModelStoreEntry {
    char name[MODEL_STORE_NAME];             // as the caller gave it
    int32_t colour;                          // 0..11
    char textureOverride[MODEL_STORE_NAME];  // empty: the model's own textures
    BakedMesh *mesh;
    GL3DMesh *gpuMesh;
    ModelDrawRun runs[MODEL_STORE_MAX_RUNS];
    int32_t runCount;
    float boundsMin[3], boundsMax[3];  // model units
    float radius;                      // world units
    float height;
    float horizontalExtent;
    uint8_t fromGltf;
    int16_t pieceMap[MESH_MAX_PIECES];  // glTF piece -> Q3M piece of the same name, or -1
    int32_t scriptPieceCount;           // pieces of the unit's Q3M model, 0 without one
    uint8_t groundFlags[MESH_MAX_PIECES];
    int32_t groundPieceCount;
};

// A model's GPU textures for its draw runs (glTF); NULL for Q3M models.
struct ModelGpuMaterial {
    GL3DTexture *baseColour, *normal, *metalRough, *emissive;
    float emissiveColour[3];
    float metallic, roughness, normalScale, alphaCutoff;
    uint8_t blend, doubleSided, glow;
};

const ModelStoreEntry *ModelStore_Get(const char *name, int colour);
// The entry of the model retextured with `textureOverride` (NULL or empty:
// its own textures). A colour of 12 or more counts as 0.
const ModelStoreEntry *ModelStore_GetRetextured(const char *name, int colour, const char *textureOverride);
// Only a glTF model, in colour 0.
const ModelStoreEntry *ModelStore_GetGltf(const char *name);
// Frees every entry, shared texture and remembered missing name.
void ModelStore_FreeAll(void);
// How many times the store tried to read a model (a glTF file or a Q3M
// bake) since the last ModelStore_FreeAll.
int ModelStore_ReadsTried(void);  // for tests

// Flags the pieces of the mesh that lie flat on the ground at rest (and
// their flat or empty children): the number flagged.
int ModelStore_MarkGroundPieces(const BakedMesh *mesh, uint8_t flags[MESH_MAX_PIECES]);
// map[i] := the first Q3M piece named like glTF piece i (ASCII case
// ignored), or -1; the number of pieces matched.
int ModelStore_MatchPieces(const BakedMesh *gltfMesh, const BakedMesh *q3mMesh, int16_t map[MESH_MAX_PIECES]);
// Uploads the mesh and cuts its draw runs into the entry (which takes the
// mesh). NULL after freeing the entry and its mesh when the upload fails.
// materials: one per batch for glTF meshes, NULL for Q3M meshes.
ModelStoreEntry *ModelStore_BuildDrawRuns(ModelStoreEntry *entry, BakedMesh *mesh,
                                          const ModelGpuMaterial *materials);
// Frees one entry that is not in the store (tests, failed builds).
void ModelStore_FreeEntry(ModelStoreEntry *entry);
