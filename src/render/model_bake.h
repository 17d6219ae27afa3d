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
constexpr float MODEL_UNITS_PER_GLTF_UNIT = 65536.0f;

struct ModelMaterial {
    int32_t baseColorImage, normalImage, metallicRoughnessImage, emissiveImage;  // slots, -1 none
    float emissive[3];
    float metallic, roughness, normalScale, alphaCutoff;
    uint8_t blend, doubleSided, glow;
};

// The mesh (free with Mesh_Free), or NULL with one line on stderr for a
// refused model. Its extraA holds 3 normal floats a vertex and extraB,
// when some primitive has a normal picture or brought tangents, 4 tangent
// floats a vertex; batches carry no atlas texture and pieces no points. `name`
// serves only the messages; teamColour is in the vertex-colour layout;
// outMaterials get one entry per batch, in batch order.
BakedMesh *ModelStore_BuildMesh(const GltfDocument *doc, const char *name, uint32_t teamColour,
                                ModelMaterial outMaterials[MODEL_MAX_MATERIALS]);
int ModelStore_ValidateMesh(const BakedMesh *mesh, const char *name);  // for tests
void ModelStore_ComputeNormals(BakedMesh *mesh, int firstVertex, int endVertex, int firstIndex, int endIndex);
int ModelStore_ComputeTangents(BakedMesh *mesh, int firstVertex, int endVertex, int firstIndex, int endIndex);
void ModelStore_FreeMesh(BakedMesh *mesh);
