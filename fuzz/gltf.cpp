// glTF replacement models as mods bring them: GLB bytes read with their
// pictures decoded, then baked into a mesh.
#include <cstdint>

#include "render/gltf.h"
#include "render/model_bake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    GltfDocument *doc = nullptr;
    if (Gltf_ParseGlb(&doc, data, size, 1) != 0) return 0;
    ModelMaterial materials[MODEL_MAX_MATERIALS];
    ModelStore_FreeMesh(ModelStore_BuildMesh(doc, "fuzz", 0xFF0000FFu, materials));
    Gltf_FreeDocument(doc);
    return 0;
}
