// glTF replacement models as mods bring them: GLB bytes read with their
// pictures decoded.
#include <cstdint>

#include "render/gltf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    GltfDocument *doc = nullptr;
    if (Gltf_ParseGlb(&doc, data, size, 1) != 0) return 0;
    Gltf_FreeDocument(doc);
    return 0;
}
