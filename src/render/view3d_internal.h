// What the files of the 3D view share: the one state record, the terrain,
// the batch builder every sprite and marker pass draws through, and the
// passes themselves (each file holds one group of them).
#pragma once
#include <cstdint>

#include "render/gl3d.h"
#include "render/model_store.h"
#include "render/orbit_camera.h"

struct AppContext;
struct GameWorld;
struct TerrainGrid;
struct Unit;
struct UnitDef;
struct QsbPieceState;

constexpr int VIEW3D_MAX_TERRAIN_MESHES = 64;
constexpr int VIEW3D_BLOCKS_PER_MESH = 7000;
constexpr int VIEW3D_FEATURE_SPRITES = 256;
constexpr int VIEW3D_FEATURE_SHEETS = 96;
constexpr int VIEW3D_FX_SHEETS = 128;
constexpr int VIEW3D_LIFT_CACHE = 1024;
constexpr int VIEW3D_BATCH_FLOATS = 9;  // x, y, z, u, v, r, g, b, a
// A batch is drawn in pieces of at most this many vertices: 16-bit indices.
constexpr int VIEW3D_PIECE_VERTICES = 65536;
constexpr int VIEW3D_FOG_REFRESH = 6;

struct View3DTerrainRun {
    int32_t mesh;
    int32_t firstIndex;
    int32_t indexCount;
    int32_t chunk;
    float centre[3];
    float radius;
};

// Frame 0 of a sprite feature's own sequence.
struct View3DFeatureSprite {
    int32_t def;
    GL3DTexture *texture;  // NULL: the frame could not be had
    int32_t width, height, xOffset, yOffset;
};

// Frames of one animation packed into one texture. Effect strips lie side
// by side in one row; feature sheets fill rows of up to 2048 pixels.
struct View3DSheet {
    int32_t key;   // effect index, or feature definition x 4 + kind
    uint8_t tried;
    GL3DTexture *texture;
    int32_t frameCount, columns;
    int32_t cellWidth, cellHeight;
    int32_t textureWidth, textureHeight;
    int32_t *frames;  // width, height, x offset, y offset per frame
};

struct View3DLiftCacheEntry {
    const ModelStoreEntry *entry;
    int32_t def, rotation, x, z;
    float yaw;
    float result;
};

struct View3DGhostRequest {
    int32_t pending;
    int32_t def, colour, x, z, valid, rotation;
};

struct View3DState {
    int32_t ready;
    int32_t glStarted;
    AppContext *app;
    OrbitCamera camera;
    int32_t syncedX, syncedZ;
    int32_t viewX, viewY, viewWidth, viewHeight;
    float light[3];
    // What the terrain was built for.
    const GameWorld *builtWorld;
    const TerrainGrid *builtGrid;
    int32_t builtSource;
    // Terrain.
    GL3DMesh *meshes[VIEW3D_MAX_TERRAIN_MESHES];
    int32_t meshCount;
    View3DTerrainRun *runs;
    int32_t runCount;
    float mapWidth, mapHeight;
    GL3DTexture **chunkTextures;
    int32_t chunkCount;
    GL3DTexture *fogTexture;
    uint8_t *fogBytes;
    int32_t fogWidth, fogHeight, fogCounter;
    // Caches.
    View3DFeatureSprite featureSprites[VIEW3D_FEATURE_SPRITES];
    int32_t featureSpriteCount;
    View3DSheet featureSheets[VIEW3D_FEATURE_SHEETS];
    int32_t featureSheetCount;
    View3DSheet fxSheets[VIEW3D_FX_SHEETS];
    int32_t fxSheetCount;
    View3DLiftCacheEntry lifts[VIEW3D_LIFT_CACHE + 1];  // the last serves the build ghost
    float *scratchVertices;
    int32_t scratchVertexCapacity;
    uint16_t *scratchIndices;
    int32_t scratchIndexCapacity;
    // Pointer drag.
    int32_t dragging, dragX, dragY;
    // Statistics.
    double renderMs;
    int32_t frames;
    uint64_t windowStart;
    uint32_t beamCounter;
    Frustum frustum;
};

extern View3DState g_View3D;
extern View3DGhostRequest g_View3DGhost;

// ---- Terrain (view3d_terrain.cpp) ----
int View3D_BuildTerrain(GameWorld *world);
void View3D_FreeTerrain(void);
void View3D_DrawTerrainRuns(const Frustum *frustum);
void View3D_DrawMapSkirt(GameWorld *world);
// The apron's rings: the first reaches VIEW3D_APRON_FIRST units past the map
// edge, each next one twice as far, the last the given reach (the camera's
// far distance). Their outer distances into `outer`; the count.
constexpr int VIEW3D_APRON_RINGS = 12;
constexpr float VIEW3D_APRON_FIRST = 256.0f;
constexpr int VIEW3D_APRON_SEGMENTS = 64;  // pieces along one side of a ring, at most
int View3D_ApronRings(float reach, float *outer);
// The part of a convex polygon on the ground plane y = -1 (points x, z) on
// the inner side of a plane (a, b, c, d: ax + by + cz + d >= 0): at most
// count + 1 points into `out`; their count (0 when none is inside).
constexpr int VIEW3D_APRON_PIECE_CORNERS = 10;  // a quad cut by six planes
int View3D_ClipGroundPiece(const float (*in)[2], int count, const float plane[4], float (*out)[2]);
// The fog texture's frame step: refreshed on every sixth call.
void View3D_RefreshFog(GameWorld *world);

// ---- Batches (view3d_sprites.cpp) ----
// Grows the scratch arrays to at least the counts (vertices in batch
// vertices): 0, or -1 when they cannot grow.
int View3D_ReserveScratch(int vertices, int indices);
void View3D_FreeScratch(void);

// A batch that draws itself in pieces of at most VIEW3D_PIECE_VERTICES.
struct View3DBatch {
    const GL3DTexture *texture;
    int32_t alphaCut, blend;
    int32_t vertexCount, indexCount;  // of the open piece
    int32_t failed;
};
void View3D_BatchBegin(View3DBatch *batch, const GL3DTexture *texture, int alphaCut, int blend);
// Room for one item of n vertices and m indices: its first vertex's number
// inside the open piece (the base of its indices), or -1 (then the item is
// dropped). A piece that cannot hold the item is drawn first.
int View3D_BatchItem(View3DBatch *batch, int n, int m, float **outVertices, uint16_t **outIndices);
void View3D_BatchEnd(View3DBatch *batch);
// One batch vertex.
void View3D_PutVertex(float *out, float x, float y, float z, float u, float v, float r, float g, float b, float a);

struct View3DSprite {
    const GL3DTexture *texture;
    float x, z;
    float top, bottom;
    float left, width;
    float brightness;
    int32_t flat;
    float u0, u1, v0, v1;
};
int View3D_CompareSpriteTexture(const void *a, const void *b);
void View3D_DrawSpriteBatch(const View3DSprite *sprites, int count);
void View3D_DrawFeatures(GameWorld *world, const Frustum *frustum);
void View3D_DrawProjectilesAndParticles(GameWorld *world, const Frustum *frustum);
void View3D_DrawParticleDots(GameWorld *world, const Frustum *frustum);
const View3DSheet *View3D_GetFxSheet(int animation);
const View3DSheet *View3D_GetFeatureSheet(GameWorld *world, int def, int kind);
void View3D_SpriteFromSheet(View3DSprite *out, const View3DSheet *sheet, int frame, float x, float y, float z);
int View3D_SpriteFromFeatureSheet(View3DSprite *out, const View3DSheet *sheet, int frame, float x, float z,
                                  float ground, float depthOffset, float brightness);
void View3D_FreeFxSheets(void);
void View3D_FreeFeatureCaches(void);

// ---- Models (view3d_models.cpp) ----
void View3D_ModelMatrix(float out[16], float x, float y, float z, float yaw, float pitch, float roll, float scale);
// Fills the piece matrices (12 floats each) and hidden flags: the piece count.
int View3D_PoseModelPieces(const ModelStoreEntry *entry, const QsbPieceState *states, int stateCount,
                           float *matrices, uint8_t *hidden);
void View3D_DrawModel(const ModelStoreEntry *entry, const QsbPieceState *states, int stateCount, float x, float y,
                      float z, float yaw, float pitch, float roll, float alpha, int pieceMode, float lift);
void View3D_DrawUnits(GameWorld *world, const Frustum *frustum, int pass);
void View3D_DrawBuildingPads(GameWorld *world, const Frustum *frustum);
void View3D_DrawBuildGhost(GameWorld *world);
float View3D_GroundPieceLift(View3DLiftCacheEntry *cache, GameWorld *world, const ModelStoreEntry *entry, int def,
                             int rotation, int x, int z, float ground, float yaw, float pitch, float roll);
void View3D_ClearLiftCaches(void);

// ---- Beams, mist and markers (view3d_markers.cpp) ----
void View3D_DrawBeams(GameWorld *world);
void View3D_DrawJamCircles(GameWorld *world, const Frustum *frustum);
// One circle of jammed sight: its own blended batch.
void View3D_DrawJamCircle(GameWorld *world, int x, int z, int radius);
void View3D_DrawSelectionRings(GameWorld *world);
void View3D_DrawCloakRanges(GameWorld *world);
// The larger of the ground and a positive water level.
float View3D_SurfaceHeight(GameWorld *world, float x, float z);
