// The GL3D_* calls of the 3D view, forwarded to the current table so that
// tests can record them without a GL context.
#include "render/gl3d.h"

#include "render/gl3d_internal.h"

namespace {

// The entries are matched to the members of GL3DOps by position alone. Swapping two with the same
// signature, such as GL3DReal_SetColourWrites and GL3DReal_SetDepthWrites, still compiles but
// sends each call to the wrong body.
const GL3DOps kReal = {
    GL3DReal_Init,          GL3DReal_Shutdown,      GL3DReal_IsReady,         GL3DReal_NodesPerDraw,
    GL3DReal_BeginFrame3D,  GL3DReal_EndFrame3D,    GL3DReal_SetCamera,       GL3DReal_SetTime,
    GL3DReal_SetTint,       GL3DReal_SetFogTexture, GL3DReal_SetColourWrites, GL3DReal_SetDepthWrites,
    GL3DReal_DrawTerrain,   GL3DReal_DrawModel,     GL3DReal_DrawEffects,     GL3DReal_CreateMesh,
    GL3DReal_FreeMesh,      GL3DReal_CreateTextureRGBA, GL3DReal_CreateTextureL8, GL3DReal_UpdateTextureL8,
    GL3DReal_FreeTexture,
};

// Never null, because it starts at the real table and GL3D_SetOps replaces a null argument with
// that table. The forwarding functions below depend on this and call through it without a test.
const GL3DOps *s_ops = &kReal;

}  // namespace

// Returns the table that was in force, so that a caller can put it back afterwards. With the real
// table current, passing a recorder returns &kReal; passing null next returns the recorder and
// restores the real table. Only the pointer is kept, so the table has to live as long as it is
// current, and the members that get called must be set.
const GL3DOps *GL3D_SetOps(const GL3DOps *ops)
{
    const GL3DOps *previous = s_ops;
    s_ops = ops ? ops : &kReal;
    return previous;
}

// Goes to the table current at this moment. Changing tables later does not initialise the new one
// or shut down the old one.
int GL3D_Init(SDL_Window *window, SDL_Renderer *renderer) { return s_ops->init(window, renderer); }
void GL3D_Shutdown(void) { s_ops->shutdown(); }
int GL3D_IsReady(void) { return s_ops->isReady(); }
int GL3D_NodesPerDraw(void) { return s_ops->nodesPerDraw(); }
void GL3D_BeginFrame3D(SDL_Renderer *renderer, int width, int height, const SDL_Rect *view, float red, float green,
                       float blue)
{
    s_ops->beginFrame3D(renderer, width, height, view, red, green, blue);
}
void GL3D_EndFrame3D(void) { s_ops->endFrame3D(); }
void GL3D_SetCamera(const float viewProjection[16], const float eye[3], const float light[3])
{
    s_ops->setCamera(viewProjection, eye, light);
}
void GL3D_SetTime(float seconds) { s_ops->setTime(seconds); }
void GL3D_SetTint(const float colour[3], float mix) { s_ops->setTint(colour, mix); }
void GL3D_SetFogTexture(GL3DTexture *texture, float mapWidth, float mapHeight)
{
    s_ops->setFogTexture(texture, mapWidth, mapHeight);
}
void GL3D_SetColourWrites(int flag) { s_ops->setColourWrites(flag); }
void GL3D_SetDepthWrites(int flag) { s_ops->setDepthWrites(flag); }
void GL3D_DrawTerrain(const GL3DMesh *mesh, const GL3DTexture *texture, int firstIndex, int indexCount)
{
    s_ops->drawTerrain(mesh, texture, firstIndex, indexCount);
}
void GL3D_DrawModel(const GL3DMesh *mesh, const float model[16], const float *nodeMatrices,
                    const uint8_t *hiddenFlags, int nodeCount, const GL3DDrawRun *runs, int runCount, float alpha)
{
    s_ops->drawModel(mesh, model, nodeMatrices, hiddenFlags, nodeCount, runs, runCount, alpha);
}
void GL3D_DrawEffects(const float *vertices, int vertexCount, const uint16_t *indices, int indexCount,
                      const GL3DTexture *texture, int alphaCut, int blend)
{
    s_ops->drawEffects(vertices, vertexCount, indices, indexCount, texture, alphaCut, blend);
}
// The handle comes from the table current now, while GL3D_FreeMesh goes to the one current at that
// later time. Free meshes and textures before changing tables, or one implementation receives
// handles made by the other.
GL3DMesh *GL3D_CreateMesh(int layout, const float *vertices, int vertexCount, const uint16_t *indices, int indexCount)
{
    return s_ops->createMesh(layout, vertices, vertexCount, indices, indexCount);
}
void GL3D_FreeMesh(GL3DMesh *mesh) { s_ops->freeMesh(mesh); }
GL3DTexture *GL3D_CreateTextureRGBA(const void *pixels, int width, int height, int mipmaps, int linear)
{
    return s_ops->createTextureRGBA(pixels, width, height, mipmaps, linear);
}
GL3DTexture *GL3D_CreateTextureL8(const uint8_t *bytes, int width, int height)
{
    return s_ops->createTextureL8(bytes, width, height);
}
void GL3D_UpdateTextureL8(GL3DTexture *texture, const uint8_t *bytes, int width, int height)
{
    s_ops->updateTextureL8(texture, bytes, width, height);
}
void GL3D_FreeTexture(GL3DTexture *texture) { s_ops->freeTexture(texture); }
