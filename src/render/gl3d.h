// GL3D: a thin OpenGL 2.1 layer that shares the SDL renderer's GL context.
// It draws whole 3D frames (terrain, node-animated models, effects) and short
// depth-tested batches of sprite triangles inside SDL's own frame. Before it
// touches the context it flushes SDL's queued drawing and saves the GL state
// SDL relies on; afterwards it puts all of it back. OpenGL is reached only
// through entry points looked up by name with SDL's loader.
#pragma once
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;

// Vertex layouts (all components float). Attribute slots are fixed:
// 0 a_pos, 1 a_nrm, 2 a_uv, 3 a_col, 4 a_node, 5 a_tan.
enum : int32_t {
    GL3D_LAYOUT_TERRAIN = 0,  // pos 3, nrm 3, uv 2
    GL3D_LAYOUT_NODES = 1,    // pos 3, nrm 3, uv 2, col 4, node 1
    GL3D_LAYOUT_EFFECTS = 2,  // pos 3, uv 2, col 4
    GL3D_LAYOUT_PBR = 3,      // as GL3D_LAYOUT_NODES, plus tan 4
};

// Classic sprite vertex: x, y, z (canvas pixels; z 0..1, larger is nearer),
// u, v, r, g, b, a (0..1), shade row (0..31).
constexpr int GL3D_CLASSIC_VERTEX_FLOATS = 10;

// Passes of a classic batch.
enum : int32_t {
    GL3D_PASS_OPAQUE = 0,       // depth test less, depth and colour written
    GL3D_PASS_DEPTH_ONLY = 1,   // the same test, only depth written
    GL3D_PASS_TRANSLUCENT = 2,  // depth equal, colour blended, depth kept
};

struct GL3DTexture {
    uint32_t name;
    int32_t width;
    int32_t height;
    void *context;  // the GL context it was made in
};

struct GL3DMesh {
    uint32_t vertexBuffer;
    uint32_t indexBuffer;
    int32_t layout;
    int32_t vertexCount;
    int32_t indexCount;
};

// One draw range of a model.
struct GL3DDrawRun {
    SDL_Texture *sdlTexture;
    GL3DTexture *texture;
    int32_t firstIndex;
    int32_t indexCount;
    int32_t firstNode;
    int32_t lastNode;
    GL3DTexture *normalTexture;
    GL3DTexture *metalRoughTexture;
    GL3DTexture *emissiveTexture;
    float emissive[3];
    float metallic;
    float roughness;
    float normalScale;
    float alphaCutoff;
    uint8_t blend;
    uint8_t doubleSided;
    uint8_t pulse;
};

// Every piece of GL state the SDL renderer relies on. Unit 1's texture is
// kept too: SDL caches that binding for multi-plane textures.
struct GL3DSavedState {
    int32_t program;
    int32_t activeTexture;
    int32_t texture2D;       // binding of the active unit
    int32_t texture2DUnit1;  // binding of unit 1
    int32_t arrayBuffer;
    int32_t elementArrayBuffer;
    int32_t viewport[4];
    int32_t scissorBox[4];
    int32_t blendSrcRgb, blendDstRgb, blendSrcAlpha, blendDstAlpha;
    int32_t blendEquationRgb, blendEquationAlpha;
    int32_t cullFaceMode;
    int32_t frontFace;
    int32_t depthFunc;
    uint8_t blend, scissorTest, depthTest, cullFace, texture2DEnabled;
    uint8_t depthWriteMask;
    uint8_t colourWriteMask[4];
    float clearColour[4];
    float currentColour[4];
    uint8_t attribArrays[8];
    uint8_t vertexArray, colourArray, texCoordArray;
};

// Set-up and queries.
int GL3D_Init(SDL_Window *window, SDL_Renderer *renderer);  // 0 / -1
void GL3D_Shutdown(void);
int GL3D_IsReady(void);
SDL_Renderer *GL3D_GetRenderer(void);  // NULL unless ready
int GL3D_NodesPerDraw(void);
int GL3D_LayoutFloats(int layout);  // 8, 13, 9, 17; 0 for an unknown layout (for tests)
// Depth bits of the classic view's window: 0 not asked yet, -1 none.
int GL3D_GetClassicDepthBits(void);
void GL3D_QueryClassicDepth(void);
int GL3D_PrepareClassicPrograms(SDL_Renderer *renderer);  // 0 / -1

// Node matrices a draw can carry for this many vec4 vertex uniforms (8..64).
int GL3D_NodesForVec4s(int vec4Uniforms);

// 3D frames.
void GL3D_BeginFrame3D(SDL_Renderer *renderer, int width, int height, const SDL_Rect *view, float red, float green,
                       float blue);
void GL3D_EndFrame3D(void);
void GL3D_SetCamera(const float viewProjection[16], const float eye[3], const float light[3]);
void GL3D_SetTime(float seconds);
void GL3D_SetTint(const float colour[3], float mix);  // NULL colour: black
void GL3D_SetFogTexture(GL3DTexture *texture, float mapWidth, float mapHeight);
void GL3D_SetColourWrites(int flag);
void GL3D_SetDepthWrites(int flag);
void GL3D_DrawTerrain(const GL3DMesh *mesh, const GL3DTexture *texture, int firstIndex, int indexCount);
// nodeMatrices: 12 floats a node, a row-major 3 x 3 matrix then a translation.
void GL3D_DrawModel(const GL3DMesh *mesh, const float model[16], const float *nodeMatrices,
                    const uint8_t *hiddenFlags, int nodeCount, const GL3DDrawRun *runs, int runCount, float alpha);
void GL3D_DrawEffects(const float *vertices, int vertexCount, const uint16_t *indices, int indexCount,
                      const GL3DTexture *texture, int alphaCut, int blend);

// Classic batches, inside SDL's own frame. Refused (-1) under a render
// target, at a render scale other than 1 and with fewer than 16 depth bits.
int GL3D_BeginClassic(SDL_Renderer *renderer, int clearDepth);
void GL3D_DrawClassic(SDL_Texture *texture, const GL3DTexture *indexTexture, const GL3DTexture *rampTexture,
                      const float *vertices, int vertexCount, const uint16_t *indices, int indexCount, int pass);
void GL3D_EndClassic(void);

// Resources.
GL3DMesh *GL3D_CreateMesh(int layout, const float *vertices, int vertexCount, const uint16_t *indices,
                          int indexCount);
void GL3D_FreeMesh(GL3DMesh *mesh);
GL3DTexture *GL3D_CreateTextureRGBA(const void *pixels, int width, int height, int mipmaps, int linear);
GL3DTexture *GL3D_CreateTextureL8(const uint8_t *bytes, int width, int height);
void GL3D_UpdateTextureL8(GL3DTexture *texture, const uint8_t *bytes, int width, int height);
GL3DTexture *GL3D_CreateTextureLA(const uint8_t *bytes, int width, int height);
GL3DTexture *GL3D_CreateRampTexture(const void *pixels256x32);
void GL3D_FreeTexture(GL3DTexture *texture);

// State.
void GL3D_SaveRendererState(void);
void GL3D_RestoreRendererState(void);
int GL3D_SaveStateIfIdle(void);  // 1 when it saved: restore afterwards

// The calls of the 3D view behind their GL3D_* names. The OpenGL layer's
// table is the default; tests and benchmarks swap in one that records the
// calls without a context.
struct GL3DOps {
    int (*init)(SDL_Window *window, SDL_Renderer *renderer);
    void (*shutdown)(void);
    int (*isReady)(void);
    int (*nodesPerDraw)(void);
    void (*beginFrame3D)(SDL_Renderer *renderer, int width, int height, const SDL_Rect *view, float red, float green,
                         float blue);
    void (*endFrame3D)(void);
    void (*setCamera)(const float viewProjection[16], const float eye[3], const float light[3]);
    void (*setTime)(float seconds);
    void (*setTint)(const float colour[3], float mix);
    void (*setFogTexture)(GL3DTexture *texture, float mapWidth, float mapHeight);
    void (*setColourWrites)(int flag);
    void (*setDepthWrites)(int flag);
    void (*drawTerrain)(const GL3DMesh *mesh, const GL3DTexture *texture, int firstIndex, int indexCount);
    void (*drawModel)(const GL3DMesh *mesh, const float model[16], const float *nodeMatrices, const uint8_t *hiddenFlags,
                      int nodeCount, const GL3DDrawRun *runs, int runCount, float alpha);
    void (*drawEffects)(const float *vertices, int vertexCount, const uint16_t *indices, int indexCount,
                        const GL3DTexture *texture, int alphaCut, int blend);
    GL3DMesh *(*createMesh)(int layout, const float *vertices, int vertexCount, const uint16_t *indices,
                            int indexCount);
    void (*freeMesh)(GL3DMesh *mesh);
    GL3DTexture *(*createTextureRGBA)(const void *pixels, int width, int height, int mipmaps, int linear);
    GL3DTexture *(*createTextureL8)(const uint8_t *bytes, int width, int height);
    void (*updateTextureL8)(GL3DTexture *texture, const uint8_t *bytes, int width, int height);
    void (*freeTexture)(GL3DTexture *texture);
};
// Replaces the table (NULL: the OpenGL layer's); returns the one it replaced.
const GL3DOps *GL3D_SetOps(const GL3DOps *ops);  // for tests

// Test seams. The loader GL3D_Init uses (NULL: SDL_GL_GetProcAddress), and
// the look-up itself: 0, or -1 with "GL3D: no <name>" for the first
// required entry point the loader lacks.
typedef void *(*GL3DProcLoader)(const char *name);
void GL3D_SetProcLoader(GL3DProcLoader loader);  // for tests
int GL3D_LoadEntryPoints(GL3DProcLoader loader);

// A copy of a model program's source with the node array's "%d" replaced by
// nodes x 3 (free with Mem_Free); NULL without a "%d" or memory.
char *GL3D_FormatNodeSource(const char *source, int nodes);
