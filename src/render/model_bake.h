// Baking a read glTF model into the mesh record the units subsystem draws
// and poses: materials merged into at most 32 batches (opaque first),
// vertices in model units and mirrored axes, base colours and team colours
// painted into the vertex colours, normals and tangents completed, and the
// finished mesh checked before anything may upload it. No GPU needed.
#pragma once
#include <cstdint>

#include "render/gltf.h"
#include "units/mesh.h"

constexpr int MODEL_MAX_MATERIALS = 32;
constexpr int MODEL_MAX_VERTICES = 65535;
constexpr float MODEL_UNITS_PER_GLTF_UNIT = 65536.0f;

struct ModelMaterial {
    int32_t baseColorImage, normalImage, metallicRoughnessImage, emissiveImage;  // slots, -1 none
    float emissive[3];
    float metallic, roughness, normalScale, alphaCutoff;
    uint8_t blend, doubleSided, glow;
};

struct ModelBatch {
    int32_t firstIndex;
    int32_t indexCount;
};

struct ModelPiece {
    char name[32];
    int16_t parent;     // -1 for a root
    int32_t offset[3];  // from the parent, model units, rounded
};

// The units module's BakedMesh carries only its pieces' names so far; the
// rest of what a glTF model bakes into is kept here beside it until that
// record holds these arrays itself.
struct ModelMesh {
    BakedMesh *mesh;          // the pieces' names, for unit scripts
    int32_t vertexCount;      // 1..65535
    int32_t triangleCount;
    float *positions;         // 3 a vertex, model units, relative to the vertex's piece
    float *normals;           // 3 a vertex
    float *tangents;          // 4 a vertex, or NULL
    float *texCoords;         // 2 a vertex
    uint32_t *colours;        // red in the lowest byte
    uint16_t *vertexPieces;
    uint16_t *indices;        // 3 a triangle
    ModelBatch batches[MODEL_MAX_MATERIALS];
    int32_t batchCount;
    ModelPiece pieces[GLTF_MAX_PIECES];
    int32_t pieceCount;
    float boundsMin[3], boundsMax[3];
};

// The mesh, or NULL with one line on stderr for a refused model. `name`
// serves only the messages; teamColour is in the vertex-colour layout;
// outMaterials get one entry per batch, in batch order.
ModelMesh *ModelStore_BuildMesh(const GltfDocument *doc, const char *name, uint32_t teamColour,
                                ModelMaterial outMaterials[MODEL_MAX_MATERIALS]);
int ModelStore_ValidateMesh(const ModelMesh *mesh, const char *name);
void ModelStore_ComputeNormals(ModelMesh *mesh, int firstVertex, int endVertex, int firstIndex, int endIndex);
int ModelStore_ComputeTangents(ModelMesh *mesh, int firstVertex, int endVertex, int firstIndex, int endIndex);
void ModelStore_FreeMesh(ModelMesh *mesh);
