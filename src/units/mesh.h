// Baked meshes: a Q3M model baked for one team colour into flat vertex
// arrays grouped by texture, fan-triangulated polygons, one piece per model
// node that unit scripts bind to by name and animate, and per-polygon
// records for the 2D rasteriser. Vertices stay in piece-local model units
// (65536 to a world unit).
#pragma once
#include <cstdint>

struct GpuTexture;
struct Q3MModel;
struct Q3MNode;
struct QsbPieceState;
struct Unit;
struct UnitDef;

constexpr int MESH_MAX_PIECES = 128;
constexpr int MESH_MAX_BATCHES = 32;
constexpr int MESH_MAX_VERTICES = 65535;
constexpr int MESH_MAX_TRIANGLE_NUMBER = 4095;

struct MeshPiece {
    char name[32];      // at most 31 characters, NUL-terminated
    int16_t parent;     // -1 for the root and children of a node past the limit
    uint8_t pointCount; // min(2, the node's vertex count)
    int32_t offset[3];  // from the parent, model units
    float points[2][3]; // the node's first two vertices
};

// How the texture atlas lays the shade rows of a texture's group out: the
// rasteriser draws a face from the band that holds its shade row, at the
// row's brightness relative to that band. Filled by the atlas.
constexpr int TEXATLAS_SHADE_ROWS = 32;
struct TexAtlasBandInfo {
    float bandHeight;  // fraction of the texture height one band takes
    uint8_t bandCount;
    uint8_t band[TEXATLAS_SHADE_ROWS];        // the band holding each shade row
    uint8_t brightness[TEXATLAS_SHADE_ROWS];  // relative to the band's own row, 255 equal
};

struct MeshBatch {
    GpuTexture *texture;  // NULL: the untextured polygons
    int32_t firstIndex;
    int32_t indexCount;
    TexAtlasBandInfo group;
};

struct MeshPrim {
    float normal[3];
    int32_t firstVertex;  // 32 bits: vertices run up to 65535
    int32_t vertexCount;
    int16_t piece;
    uint8_t batch;
    uint8_t colour;
    int16_t anim;
};

struct PieceTransform {
    float rotation[9];   // row-major
    float translation[3];
    uint8_t hidden;
    uint8_t noShadow;  // the piece casts no shadow
};

struct BakedMesh {
    float *positions;      // 3 a vertex
    float *texcoords;      // 2 a vertex
    uint32_t *colours;     // palette colour, or 0xFFFFFFFF for a textured prim
    uint16_t *indices;     // 3 a triangle
    uint16_t *vertexPieces;
    uint32_t *triangleKeys;
    float *extraA, *extraB;  // only meshes from other model formats; NULL here
    int32_t vertexCount;
    int32_t triangleCount;
    MeshPrim *prims;
    int32_t primCount;
    const uint32_t *palette;
    // The palette's 32 shade rows of 256 colours for untextured faces, or
    // NULL: then the rasteriser keeps each face's own colour.
    const uint32_t *shadedPalette;
    MeshBatch batches[MESH_MAX_BATCHES];
    int32_t batchCount;
    MeshPiece *pieces;     // in node order
    int32_t pieceCount;    // 0..128
    float boundsMin[3], boundsMax[3];
};

// The texture atlas lives above the units: it registers these at start-up.
// Until then no texture is found (every prim bakes untextured).
struct MeshAtlasCalls {
    GpuTexture *(*getTexture)(const char *name, int colour, float outRegion[4]);
    int (*groupForTexture)(GpuTexture *texture, TexAtlasBandInfo *out);
    int (*findAnim)(const char *name);
    // For the side palettes and the planning of shade bands: a palette's
    // 256 plain colours (NULL when it cannot be loaded), the 32 shade rows
    // of 256 colours of a palette those colours came from (NULL for any
    // other table, such as the terrain's), and the shade rows noted as used
    // before the bands are trimmed.
    const uint32_t *(*paletteColors)(const char *name);
    const uint32_t *(*paletteShadeRows)(const uint32_t *colours);
    void (*noteShadeUse)(const char *entry, int shadeRow);
    void (*noteModelShadeUse)(const char *model, int shadeRow);
    int (*needsBandTrim)();
    void (*trimShadeBands)();
};
void Mesh_SetAtlasCalls(const MeshAtlasCalls *calls);
// The registered calls (every one NULL until the atlas registers).
const MeshAtlasCalls *Mesh_AtlasCalls();

// NULL for a NULL tree or a failure (message on standard error). Without a
// palette the world's terrain palette is used; a non-empty override
// replaces every prim's texture name. Untextured vertices take the plain
// colours; a palette the atlas holds also gives its shade rows as the
// mesh's shaded palette, so the rasteriser lights those faces.
BakedMesh *Mesh_Bake(const Q3MNode *root, const uint32_t *palette, int colour, const char *textureOverride);
void Mesh_Free(BakedMesh *mesh);
// Reads "objects3d/<name>.q3m" (the name lower-cased, at most 31
// characters), writing the path it tried: 0, or -1 (empty name, no model).
int Mesh_LoadNamedModel(const char *objectname, Q3MModel **out, char *path, int pathSize);
BakedMesh *Mesh_BakeModelFile(const char *name, int colour);
BakedMesh *Mesh_BakeModelRetextured(const char *name, int colour, const char *texture);
// Bakes the def's model for the colour (12 and above: 0) unless it is
// cached: 0, or -1 (no object name, no model, a failed bake). A failure is
// remembered in the def (bakeFailed) and answered at once until the defs
// are read again.
int ensure_mesh_baked(UnitDef *def, int colour);
int Units_BakeMonarchMeshes();
// The corpse model of a feature definition for a colour, cached; a model
// that failed stays failed (and silent) until the cache is emptied.
BakedMesh *Corpses_GetMesh(int featureDef, int colour);
void Corpses_FreeMeshes();

// One transform per piece from the script's piece states (or rest).
void Mesh_ComputePieceTransformsRaw(const BakedMesh *mesh, const QsbPieceState *states, PieceTransform *out);
void Mesh_ComputePieceTransforms(const BakedMesh *mesh, const QsbPieceState *states, PieceTransform *out);
// The unit def's first baked mesh with at most 128 pieces, with transforms
// from the unit's script; NULL otherwise.
const BakedMesh *Mesh_GetPieceTransforms(const Unit *unit, PieceTransform *out);

// A piece's world position: the piece index is read from the record.
struct MeshPiecePlace {
    int32_t piece;
    int32_t x, z, height;
};
int Mesh_PlaceAtPiece(MeshPiecePlace *place, const Unit *unit, const BakedMesh *mesh, const PieceTransform *transforms);
int Mesh_PlaceAtUnitPiece(MeshPiecePlace *place, const Unit *unit);

// The model store lives above the units: it registers its ground piece
// marker at start-up (flags[i] = 1 for a piece that lies on the ground; the
// number marked). Until then no piece is a ground piece.
typedef int (*MeshGroundPieceMarker)(const BakedMesh *mesh, uint8_t flags[MESH_MAX_PIECES]);
void Mesh_SetGroundPieceMarker(MeshGroundPieceMarker marker);
// The box of the mesh's vertices posed at rest, leaving out hidden and
// ground pieces: 1 when any vertex counted, else 0 (also for meshes of more
// than 128 pieces).
int Mesh_UprightBounds(const BakedMesh *mesh, float outMin[3], float outMax[3]);
