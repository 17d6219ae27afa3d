// Stand-in until the mesh baker is built: a mesh is its piece array.
#include "units/mesh.h"

#include "core/mem.h"

void Mesh_Free(BakedMesh *mesh)
{
    if (!mesh) return;
    Mem_FreeIfSet(mesh->pieces);
    Mem_Free(mesh);
}
