// Baked meshes: a model baked for one team colour, with one piece per model
// node that unit scripts bind to by name.
// Stand-in until the mesh baker is built: only the pieces' names and count.
#pragma once
#include <cstdint>

constexpr int MESH_MAX_PIECES = 128;

struct MeshPiece {
    char name[32];  // at most 31 characters, NUL-terminated
};

struct BakedMesh {
    MeshPiece *pieces;   // in node order
    int32_t pieceCount;  // 0..128
};

// Frees the record and its arrays; NULL is ignored.
void Mesh_Free(BakedMesh *mesh);

struct UnitDef;
struct Q3MModel;
// Reads "objects3d/<name>.q3m" (the name lower-cased, at most 31
// characters), writing the path it tried: 0, or -1 (empty name, no model).
int Mesh_LoadNamedModel(const char *objectname, Q3MModel **out, char *path, int pathSize);
// Bakes the def's model for the colour (12 and above: 0) unless it is
// cached: 0, or -1 (no object name, no model, a failed bake).
int ensure_mesh_baked(UnitDef *def, int colour);
