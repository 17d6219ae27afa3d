// The classic view's model rasteriser: projects a baked mesh's vertices into
// the oblique screen space of the 2D view, shades every face by one fixed
// light, culls back faces, orders triangles by a height key, splits the
// triangles that cross the water line and hands indexed, textured,
// vertex-coloured triangle lists to the renderer. All buffers are
// process-wide and only grow; vertex contents are valid between the
// projection of a chunk and its drawing.
#pragma once
#include <cstdint>

#include "units/mesh.h"

struct AppContext;
struct GameWorld;
struct GpuTexture;
struct QsbPieceState;
struct Unit;

constexpr int MODEL_FIRST_VERTEX_CAPACITY = 1024;
constexpr int MODEL_FIRST_INDEX_CAPACITY = 4096;
constexpr int MODEL_CHUNK_VERTICES = 65000;
constexpr int MODEL_NEUTRAL_SHADE_ROW = 15;

struct ShadeParams {
    float contrast;
    int32_t scale;
    int32_t bias;
};
// Structures (a def whose bmcode is 0), corpses and projectile models.
constexpr ShadeParams kShadeFull = {1.0f, 16, 5};
// Units that move (a def with a bmcode): rows 13..17, the rows the shade
// band plan keeps for them.
constexpr ShadeParams kShadeMobile = {0.15f, 16, 5};

struct ModelPose {
    float x, z;        // world position
    float baseHeight;
    float heading, pitch, roll;
};

struct TriangleRecord {
    float key;      // the largest depth key of its vertices
    int32_t face;   // from the mesh's triangle keys, else the triangle number
    uint16_t a, b, c;
    uint16_t group;
};

struct ModelDrawBuffers {
    int32_t vertexCapacity;
    float *screen;       // 2 a vertex
    uint32_t *colour;    // bytes r, g, b, a
    float *uv;           // 2 a vertex
    float *height;       // world units, ground included
    float *depthKey;     // floor of the height above the model origin
    uint8_t *underWater;
    uint8_t *shadeRow;   // 15 + the band of the face's shade row
    // Per mesh vertex, from Mesh_ShadeFaces.
    uint32_t *shadedColour;
    float *vOffset;
    float *uOffset;
    uint8_t *shadedRow;
    int32_t indexCapacity;
    uint16_t *indices;
    int32_t triangleCapacity;
    TriangleRecord *triangles;
    PieceTransform *nodes;  // MESH_MAX_PIECES
    float waterLevel;
};

// Where and how one model instance is projected.
struct ModelPlacement {
    float x, z;          // world position
    float base;          // ground + lift, or a pose's base height
    float heading, pitch, roll;
    int32_t alphaFactor; // 255 plain, 128 cloaked or ghost
    uint8_t underWater;  // the whole model sits below the sea level
    float seaLevel;
    float cameraX, cameraY;
};

// Hands the units the atlas's calls, the depth path's availability and the
// release of these buffers (they lie below the drawing).
void Models_RegisterWithUnits();

ModelDrawBuffers *Mesh_DrawBuffers();
int Mesh_EnsureBuffers(int vertexCount, int indexCount);
void Units_FreeDrawBuffers();

int Units_FaceShadeLevel(const MeshPrim *face, const float light[3], int flat, const ShadeParams *params);
void Mesh_ShadeFaces(const BakedMesh *mesh, const PieceTransform *nodes, const QsbPieceState *states, int pieceCount,
                     float heading, float pitch, float roll, const ShadeParams *params);
// Projects the mesh's vertices into slots base.. with the node transforms
// of the buffers (shading must have run for this instance).
void Mesh_ProjectPlaced(const BakedMesh *mesh, const ModelPlacement *place, float scale, int base);
void Mesh_ProjectUnitModel(const BakedMesh *mesh, GameWorld *world, const Unit *unit, float scale, int base);
// The shade parameters of a unit's definition.
ShadeParams Units_ShadeParamsFor(const Unit *unit);

int Mesh_BuildTriangleList(const BakedMesh *mesh, int base, int cull);
int Mesh_IsFrontFacing(int a, int b, int c);
int Mesh_EmitTriangleClipped(int a, int b, int c, int indexPos, int *vertexPos);
int Mesh_LerpVertex(int newVertex, int from, int to, float t, uint32_t colour);
uint32_t Mesh_UnderWaterTint(uint32_t colour);
void Mesh_SortTriangles(TriangleRecord *records, int count);

void Mesh_DrawSortedByHeight(AppContext *app, const BakedMesh *mesh, int instances, int vertexTotal);
// The instances from firstInstance on, after the depth path drew the ones
// before (moves their vertices down to slot 0).
void Mesh_DrawSortedFrom(AppContext *app, const BakedMesh *mesh, int firstInstance, int instances, int vertexTotal);
void Mesh_DrawIndexed(AppContext *app, const GpuTexture *texture, int vertexTotal, int indexCount);
void Mesh_DrawPosed(AppContext *app, GameWorld *world, const BakedMesh *mesh, const ModelPose *poses, int count,
                    const ShadeParams *params);
// Buffers for a chunk of `instances` copies of the mesh (with room for
// water-line splits): 0, or -1 when they cannot grow.
int Mesh_PrepareChunk(const BakedMesh *mesh, int instances);
// Instances of the mesh one draw call may carry.
int Mesh_ChunkInstances(const BakedMesh *mesh);

// Build ghosts and previews: a definition's model at a point. mode 0 tints
// toward red (invalid placement), 1 toward green (valid), 2 plain (its
// preview script then spends the frame's budget); rotation 0..3.
enum : int32_t { MODEL_GHOST_INVALID = 0, MODEL_GHOST_VALID = 1, MODEL_GHOST_PLAIN = 2 };
void Units_DrawModelAt(AppContext *app, GameWorld *world, int defIndex, int colour, int x, int z, int alpha, int mode,
                       int rotation, int snap);

int Mesh_WhiteBounds(const BakedMesh *mesh, int vertexTotal, int outRect[4]);
void Mesh_DrawTrianglesToLayer(AppContext *app, const BakedMesh *mesh, int vertexTotal, int textured);
