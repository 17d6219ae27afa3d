// Stand-in until the mesh baker is built: a mesh is its piece array, one
// piece per model node in tree order.
#include "units/mesh.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "units/obj3d.h"
#include "units/unit_defs.h"

void Mesh_Free(BakedMesh *mesh)
{
    if (!mesh) return;
    Mem_FreeIfSet(mesh->pieces);
    Mem_Free(mesh);
}

// Siblings in a loop, recursion only into children.
static void AddPieces(const Q3MNode *node, BakedMesh *mesh)
{
    for (; node; node = node->nextSibling) {
        if (mesh->pieceCount < MESH_MAX_PIECES) {
            snprintf(mesh->pieces[mesh->pieceCount].name, sizeof mesh->pieces[0].name, "%s", node->name);
            mesh->pieceCount++;
        }
        AddPieces(node->firstChild, mesh);
    }
}

int Mesh_LoadNamedModel(const char *objectname, Q3MModel **out, char *path, int pathSize)
{
    *out = nullptr;
    if (pathSize > 0) path[0] = 0;
    if (!objectname || !objectname[0]) return -1;
    snprintf(path, size_t(pathSize), "objects3d/%.31s.q3m", objectname);
    for (char *p = path; *p; p++)
        if (*p >= 'A' && *p <= 'Z') *p = char(*p + 32);
    return Obj3D_Load(out, path) == 0 ? 0 : -1;
}

int ensure_mesh_baked(UnitDef *def, int colour)
{
    if (!def) return -1;
    if (colour < 0 || colour > 11) colour = 0;
    if (def->bakedMeshes[colour]) return 0;
    if (!def->objectname[0]) return -1;
    char path[64];
    Q3MModel *model = nullptr;
    if (Mesh_LoadNamedModel(def->objectname, &model, path, sizeof path) != 0) {
        fprintf(stderr, "ensure_mesh_baked: Obj3D_Load failed for %s\n", path);
        return -1;
    }
    BakedMesh *mesh = static_cast<BakedMesh *>(Mem_Calloc(1, sizeof(BakedMesh)));
    MeshPiece *pieces = static_cast<MeshPiece *>(Mem_Calloc(MESH_MAX_PIECES, sizeof(MeshPiece)));
    if (!mesh || !pieces || !model->root) {
        Mem_FreeIfSet(mesh);
        Mem_FreeIfSet(pieces);
        Obj3D_Free(model);
        fprintf(stderr, "ensure_mesh_baked: Mesh_Bake failed for %s\n", def->unitname);
        return -1;
    }
    mesh->pieces = pieces;
    AddPieces(model->root, mesh);
    Obj3D_Free(model);
    def->bakedMeshes[colour] = mesh;
    return 0;
}
