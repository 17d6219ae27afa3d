// Q3M model files: a tree of named nodes (the pieces), each with an offset
// from its parent, its own vertices and its polygons ("prims"), each prim
// either textured or drawn in a palette colour. The tree is short-lived: the
// mesh baker and the model measures read it and free it at once.
//
// The reader trusts nothing in the file: every offset, size and count sum is
// done in 64 bits, sibling chains are walked in a loop and only children
// recurse (at most OBJ3D_MAX_DEPTH levels), a node header may be reached only
// once (a cycle or a node shared by two parents refuses the model), a model
// holds no more nodes than its file has room for headers, and at most
// OBJ3D_MAX_VERTICES vertices, far above what a bake can take. Freeing is
// iterative.
#pragma once
#include <cstdint>

struct GpuTexture;

constexpr int OBJ3D_HEADER_SIZE = 52;
constexpr int OBJ3D_PRIM_SIZE = 32;
constexpr int OBJ3D_MAX_NODE_VERTS = 10000;
constexpr int OBJ3D_MAX_NODE_PRIMS = 10000;
constexpr int OBJ3D_MAX_PRIM_INDICES = 64;
constexpr int OBJ3D_MAX_DEPTH = 256;
constexpr int OBJ3D_MAX_VERTICES = 1000000;

struct Q3MPrim {
    char texture[32];   // empty: the prim takes its colour
    int32_t colour;     // palette index
    int32_t indexCount; // 0..64
    uint16_t *indices;  // owned, each below the node's vertex count; NULL when indexCount is 0
};

struct Q3MNode {
    char name[32];
    int32_t x, y, z;          // offset from the parent, in the file's units
    int32_t vertexCount;      // 0..10000
    float *vertices;          // owned, 3 floats a vertex
    int32_t primCount;        // 0..10000
    Q3MPrim *prims;           // owned
    int32_t selectionPrim;    // as the file gives it (-1 none); users check it against primCount
    Q3MNode *firstChild;      // owned
    Q3MNode *nextSibling;     // owned
};

struct Q3MModel {
    Q3MNode *root;
};

// Reads "path" (a loose file first while the preference is on, then the
// VFS) and parses its tree. 0 with a new model in *out, or -1 with one line
// on standard error; *out holds no model after a failure.
int Obj3D_Load(Q3MModel **out, const char *path);
// Parses the node at offset with its first child and next sibling chains.
// NULL after one logged line; nothing stays allocated.
Q3MNode *Obj3D_ParseNode(const uint8_t *bytes, uint32_t length, uint32_t offset);
void Obj3D_Free(Q3MModel *model);
// Frees the node, its children and its next siblings.
void Obj3D_FreeNode(Q3MNode *node);

// Stores the flag as 0 or 1; while 1 (as at start-up), model loading looks
// for a loose model file in the game folder before the archives.
void Obj3D_SetPreferLooseFiles(int flag);
int Obj3D_PrefersLooseFiles();

// The texture atlas lives in a higher layer, so the tree dump reaches it
// through this hook: the atlas registers its lookup (name, team colour, out
// region u, v, width, height) when it starts. Until then, and after
// Obj3D_SetTextureLookup(NULL), no texture is found.
using Obj3DTextureLookup = GpuTexture *(*)(const char *name, int colour, float outRegion[4]);
void Obj3D_SetTextureLookup(Obj3DTextureLookup lookup);

// Writes the tree to standard error, one line a node and one a prim,
// indented two spaces a level (at most 60).
void Obj3D_DumpTree(const Q3MNode *node, int depth, int colour);
