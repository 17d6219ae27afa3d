// The GL3D layer: entry points, saving and restoring SDL's GL state, 3D
// frames, classic batches, textures and meshes.
#include "render/gl3d.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "render/gl3d_internal.h"

// Draws terrain, models, effects and depth-tested sprite batches with direct OpenGL calls inside
// the context that SDL's renderer uses. One shared record holds the entry points, shader programs,
// stream buffers and current camera, fog and tint. Initialisation fills that record, and neither a
// frame nor a batch opens until it is ready. A 3D frame or a classic batch flushes SDL's queue,
// saves SDL's GL state, draws, and puts the state back at its end; the two cannot be open
// together. Texture creation and updates borrow the same save and restore when neither is open.
GL3DState g_GL3D;

namespace {

// A reference and not a copy, so each memset of g below wipes the shared record itself.
GL3DState &g = g_GL3D;
// Kept outside the shared record so that the memsets during initialisation and shutdown do not
// lose it. Null means SDL's own lookup.
GL3DProcLoader s_loader = nullptr;

void *SdlLoader(const char *name) { return SDL_GL_GetProcAddress(name); }

// One vertex attribute: its shader slot, its number of floats, and its byte offset from the start
// of the vertex.
struct Attribute {
    GLuint slot;
    GLint components;
    int offset;
};

// The floats field is the size of a whole vertex and gives the stride. Just the first count
// entries of attributes are used; the rest are zero.
struct Layout {
    int floats;
    int count;
    Attribute attributes[6];
};

// Indexed by a mesh's layout number, so the order of rows matters. In the second row 3 + 3 + 2 + 4
// + 1 gives 13 floats, and its last attribute starts after 12 of them, at byte 48. The third row
// skips slot 1. The functions that take a layout number test it against 0..3, so another row means
// changing those tests too.
const Layout kLayouts[4] = {
    {8, 3, {{0, 3, 0}, {1, 3, 12}, {2, 2, 24}}},
    {13, 5, {{0, 3, 0}, {1, 3, 12}, {2, 2, 24}, {3, 4, 32}, {4, 1, 48}}},
    {9, 3, {{0, 3, 0}, {2, 2, 12}, {3, 4, 20}}},
    {17, 6, {{0, 3, 0}, {1, 3, 12}, {2, 2, 24}, {3, 4, 32}, {4, 1, 48}, {5, 4, 52}}},
};

// The attributes cover 3 + 2 + 4 + 1 = 10 floats, ending at byte 40, so the vertex size constant
// can't be smaller than 10.
const Layout kClassicLayout = {GL3D_CLASSIC_VERTEX_FLOATS, 4, {{0, 3, 0}, {2, 2, 12}, {3, 4, 20}, {4, 1, 36}}};

void ClearErrors()
{
    // Bounded: a driver without a context may report an error every time.
    for (int i = 0; i < 32 && g.gl.GetError() != GL_NO_ERROR; ++i) {
    }
}

void SetEnabled(GLenum cap, int on)
{
    if (on)
        g.gl.Enable(cap);
    else
        g.gl.Disable(cap);
}

// Starts at 0 because GL leaves the variable alone when a query fails; the caller then gets 0 and
// not a stray value.
GLint GetInt(GLenum what)
{
    GLint value = 0;
    g.gl.GetIntegerv(what, &value);
    return value;
}

// GL ties each attribute pointer to the array buffer bound at the time of the call, so the vertex
// buffer must be bound first. Slots 0..7 are switched off beforehand, or an array left on by a
// wider layout would still be read during the draw.
void ApplyLayout(const Layout &layout)
{
    for (GLuint slot = 0; slot < 8; ++slot) g.gl.DisableVertexAttribArray(slot);
    const GLsizei stride = GLsizei(layout.floats * sizeof(float));
    for (int i = 0; i < layout.count; ++i) {
        const Attribute &a = layout.attributes[i];
        // With a buffer bound, GL takes the pointer argument as a byte offset into that buffer,
        // hence the cast from an integer.
        g.gl.VertexAttribPointer(a.slot, a.components, GL_FLOAT, GL_FALSE, stride,
                                 reinterpret_cast<const void *>(intptr_t(a.offset)));
        g.gl.EnableVertexAttribArray(a.slot);
    }
}

int IsOpenGlRenderer(SDL_Renderer *renderer)
{
    // Matched whole: "opengles2" is not the desktop driver our shaders need.
    SDL_RendererInfo info;
    return SDL_GetRendererInfo(renderer, &info) == 0 && info.name && std::strcmp(info.name, "opengl") == 0;
}

// Does nothing when no SDL texture is held. The unbind acts on the active texture unit, so callers
// run it before they bind their own texture there; afterwards it could undo their binding.
void ReleaseSdlTexture()
{
    if (g.boundSdlTexture) {
        SDL_GL_UnbindTexture(g.boundSdlTexture);
        g.boundSdlTexture = nullptr;
    }
}

// Binds an SDL texture on the active unit; its size factors to scale.
int BindSdlTexture(SDL_Texture *texture, float scale[2])
{
    ReleaseSdlTexture();
    scale[0] = scale[1] = 1.0f;
    // Set before the attempt, so that a failed bind also sends GL3D_RestoreRendererState down the
    // path for a touched SDL texture.
    g.sdlTextureTouched = 1;
    if (SDL_GL_BindTexture(texture, &scale[0], &scale[1]) != 0) {
        // A failed bind may have left the factors half written. They go back to 1 so the caller
        // can still draw, untextured.
        scale[0] = scale[1] = 1.0f;
        return -1;
    }
    g.boundSdlTexture = texture;
    return 0;
}

// A null texture unbinds the unit. The unit stays active afterwards, so callers that end on
// another unit switch back to unit 0 themselves.
void BindTextureOn(GLenum unit, const GL3DTexture *texture)
{
    g.gl.ActiveTexture(unit);
    g.gl.BindTexture(GL_TEXTURE_2D, texture ? texture->name : 0);
}

// Names of 0 are skipped, which lets a failed initialisation clean up after building just some of
// the programs. The names are not cleared here; callers wipe the whole record next.
void DeletePrograms()
{
    for (GL3DProgram &program : g.programs)
        if (program.name) g.gl.DeleteProgram(program.name);
}

// Index ranges are checked here: the driver would read past the buffer.
int RangeFits(const GL3DMesh *mesh, int first, int count)
{
    // Compares with the space left instead of adding first and count, which could overflow. With
    // 300 indices, first 290 and count 12 fail because 12 is more than the 10 that remain.
    return first >= 0 && count > 0 && first <= mesh->indexCount && count <= mesh->indexCount - first;
}

void DrawIndexed(int first, int count)
{
    // The start is a byte offset into the bound index buffer: index 6 of 16-bit indices begins at
    // byte 12. It is widened before multiplying so that a large index can't overflow an int.
    g.gl.DrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT,
                      reinterpret_cast<const void *>(intptr_t(first) * intptr_t(sizeof(uint16_t))));
}

// Replaces the whole contents of both stream buffers and leaves them bound, which ApplyLayout and
// DrawIndexed rely on straight afterwards. Nothing from an earlier upload can be drawn again after
// this.
void StreamUpload(const float *vertices, size_t vertexBytes, const uint16_t *indices, int indexCount)
{
    g.gl.BindBuffer(GL_ARRAY_BUFFER, g.streamVertexBuffer);
    g.gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexBytes), vertices, GL_STREAM_DRAW);
    g.gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.streamIndexBuffer);
    g.gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(indexCount) * sizeof(uint16_t)), indices,
                    GL_STREAM_DRAW);
}

// SDL may leave its own row length set after updating a texture: our
// uploads are always tightly packed.
void PrepareUpload(GLint alignment)
{
    g.gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    g.gl.PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// Works on the texture bound on the active unit, so it has to follow NewTexture.
void SetTextureParameters(GLint minFilter, GLint magFilter)
{
    g.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    g.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    g.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// A new texture record with its GL name bound on the active unit.
GL3DTexture *NewTexture(int width, int height)
{
    auto *texture = static_cast<GL3DTexture *>(Mem_Calloc(1, sizeof(GL3DTexture)));
    if (!texture) return nullptr;
    texture->width = width;
    texture->height = height;
    // Remembered so that GL3DReal_FreeTexture can tell a name of the current context from one of a
    // lost context.
    texture->context = SDL_GL_GetCurrentContext();
    g.gl.GenTextures(1, &texture->name);
    g.gl.BindTexture(GL_TEXTURE_2D, texture->name);
    return texture;
}

// A power of two has a single bit set, so clearing the lowest bit leaves 0: 64 & 63 is 0, while 96
// & 95 is 64. Zero and negative values are refused first.
int IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

// Takes effect at the next full initialisation, not on entry points already loaded. Null goes back
// to SDL's lookup.
void GL3D_SetProcLoader(GL3DProcLoader loader) { s_loader = loader; }

// Returns -1 at the first required entry point that can't be found, leaving those before it filled
// in, so GL3DReal_Init wipes the record on failure. Optional ones are stored even when null, and
// must be tested before they are called.
int GL3D_LoadEntryPoints(GL3DProcLoader loader)
{
    if (!loader) loader = SdlLoader;
    void *found = nullptr;
#define GL3D_LOAD_REQUIRED(ret, name, params)                      \
    found = loader("gl" #name);                                    \
    if (!found) {                                                  \
        std::fprintf(stderr, "GL3D: no gl" #name "\n");            \
        return -1;                                                 \
    }                                                              \
    g.gl.name = reinterpret_cast<ret(APIENTRY *) params>(found);
#define GL3D_LOAD_OPTIONAL(ret, name, params) \
    g.gl.name = reinterpret_cast<ret(APIENTRY *) params>(loader("gl" #name));
    GL3D_REQUIRED_ENTRY_POINTS(GL3D_LOAD_REQUIRED)
    GL3D_OPTIONAL_ENTRY_POINTS(GL3D_LOAD_OPTIONAL)
#undef GL3D_LOAD_REQUIRED
#undef GL3D_LOAD_OPTIONAL
    return 0;
}

int GL3D_NodesForVec4s(int vec4Uniforms)
{
    // Sixteen vec4s stay free for the other uniforms; a node takes three.
    int nodes = (vec4Uniforms - 16) / 3;
    // 1024 vec4s would give 336 nodes and are cut to 64; 128 give (128 - 16) / 3 = 37; a failed
    // query giving 0 ends at 8. The upper bound must not exceed the 64 nodes that the rows array
    // in GL3DReal_DrawModel holds.
    return std::clamp(nodes, 8, 64);
}

// Calling it again with the same renderer and the same current context returns at once. Anything
// else starts from an empty record, and each failure leaves it empty too, so ready is either 0 or
// stands for a complete setup. The renderer's GL context must be current.
int GL3DReal_Init(SDL_Window *window, SDL_Renderer *renderer)
{
    void *context = SDL_GL_GetCurrentContext();
    if (g.ready && renderer && g.renderer == renderer && context && g.context == context) return 0;
    // The programs of a lost context went with it.
    std::memset(&g, 0, sizeof g);
    if (!window || !renderer) return -1;
    if (!IsOpenGlRenderer(renderer)) {
        std::fprintf(stderr, "GL3D: the renderer is not the OpenGL renderer\n");
        return -1;
    }
    if (!context) {
        std::fprintf(stderr, "GL3D: the renderer has no GL context\n");
        return -1;
    }
    if (GL3D_LoadEntryPoints(s_loader) != 0) {
        std::memset(&g, 0, sizeof g);
        return -1;
    }
    g.window = window;
    g.renderer = renderer;
    g.context = context;
    GLint components = 0;
    g.gl.GetIntegerv(GL_MAX_VERTEX_UNIFORM_COMPONENTS, &components);
    ClearErrors();
    // The limit counts single floats and a vec4 takes four of them.
    g.nodesPerDraw = GL3D_NodesForVec4s(components / 4);
    if (GL3D_BuildFramePrograms(g.nodesPerDraw) != 0) {
        // Programs built before the failure must be deleted while their names are still in the
        // record; the memset then forgets them.
        DeletePrograms();
        std::memset(&g, 0, sizeof g);
        return -1;
    }
    g.gl.GenBuffers(1, &g.streamVertexBuffer);
    g.gl.GenBuffers(1, &g.streamIndexBuffer);
    const GLubyte *version = g.gl.GetString(GL_VERSION);
    std::fprintf(stderr, "GL3D: %s, %d nodes per draw\n", version ? (const char *)version : "?", g.nodesPerDraw);
    g.mapWidth = g.mapHeight = 1.0f;
    // Set last, since the other functions take it to mean that the entry points, programs and
    // buffers exist.
    g.ready = 1;
    return 0;
}

// The GL context must still be current for the deletes. Meshes and textures are not tracked here:
// freeing one after this gives back its memory but makes no GL call, so their owners should free
// them first.
void GL3DReal_Shutdown(void)
{
    if (g.ready) {
        DeletePrograms();
        g.gl.DeleteBuffers(1, &g.streamVertexBuffer);
        g.gl.DeleteBuffers(1, &g.streamIndexBuffer);
    }
    std::memset(&g, 0, sizeof g);
}

int GL3DReal_IsReady(void) { return g.ready; }
SDL_Renderer *GL3D_GetRenderer(void) { return g.ready ? g.renderer : nullptr; }
int GL3DReal_NodesPerDraw(void) { return g.nodesPerDraw; }
int GL3D_GetClassicDepthBits(void) { return g.classicDepthBits; }

// Floats per vertex for a layout number, or 0 for a number outside the table.
int GL3D_LayoutFloats(int layout)
{
    if (layout < 0 || layout > 3) return 0;
    return kLayouts[layout].floats;
}

// Asks the driver once. A count of 0 means not asked yet, so a framebuffer without depth is stored
// as -1 to keep it from being asked again. GL answers for the framebuffer bound now, which is why
// the callers turn away a renderer that has a render target set.
void GL3D_QueryClassicDepth(void)
{
    if (!g.ready || g.classicDepthBits != 0) return;
    GLint bits = GetInt(GL_DEPTH_BITS);
    g.classicDepthBits = bits < 1 ? -1 : bits;
    ClearErrors();
    std::fprintf(stderr, "GL3D: classic view depth %d bits\n", g.classicDepthBits);
}

// ---------------------------------------------------------------------------
// SDL's state

void GL3D_SaveRendererState(void)
{
    // There is one slot and no stack: a second save before the restore would overwrite SDL's state
    // with ours. GL3D_SaveStateIfIdle guards against that.
    if (!g.ready) return;
    const GL3DFunctions &gl = g.gl;
    GL3DSavedState &s = g.saved;
    s.program = GetInt(GL_CURRENT_PROGRAM);
    s.activeTexture = GetInt(GL_ACTIVE_TEXTURE);
    // Texture bindings belong to a unit. This reads the unit SDL left active, then unit 1 is made
    // active just long enough to read its binding too.
    s.texture2D = GetInt(GL_TEXTURE_BINDING_2D);
    gl.ActiveTexture(GL_TEXTURE1);
    s.texture2DUnit1 = GetInt(GL_TEXTURE_BINDING_2D);
    gl.ActiveTexture(GLenum(s.activeTexture));
    s.arrayBuffer = GetInt(GL_ARRAY_BUFFER_BINDING);
    s.elementArrayBuffer = GetInt(GL_ELEMENT_ARRAY_BUFFER_BINDING);
    gl.GetIntegerv(GL_VIEWPORT, s.viewport);
    gl.GetIntegerv(GL_SCISSOR_BOX, s.scissorBox);
    s.blendSrcRgb = GetInt(GL_BLEND_SRC_RGB);
    s.blendDstRgb = GetInt(GL_BLEND_DST_RGB);
    s.blendSrcAlpha = GetInt(GL_BLEND_SRC_ALPHA);
    s.blendDstAlpha = GetInt(GL_BLEND_DST_ALPHA);
    s.blendEquationRgb = GetInt(GL_BLEND_EQUATION_RGB);
    s.blendEquationAlpha = GetInt(GL_BLEND_EQUATION_ALPHA);
    s.cullFaceMode = GetInt(GL_CULL_FACE_MODE);
    s.frontFace = GetInt(GL_FRONT_FACE);
    s.depthFunc = GetInt(GL_DEPTH_FUNC);
    s.blend = gl.IsEnabled(GL_BLEND);
    s.scissorTest = gl.IsEnabled(GL_SCISSOR_TEST);
    s.depthTest = gl.IsEnabled(GL_DEPTH_TEST);
    s.cullFace = gl.IsEnabled(GL_CULL_FACE);
    s.texture2DEnabled = gl.IsEnabled(GL_TEXTURE_2D);
    GLboolean mask = GL_TRUE;
    gl.GetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    s.depthWriteMask = mask;
    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    gl.GetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    for (int i = 0; i < 4; ++i) s.colourWriteMask[i] = colourMask[i];
    gl.GetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColour);
    gl.GetFloatv(GL_CURRENT_COLOR, s.currentColour);
    // Covers the same eight slots that ApplyLayout switches off.
    for (GLuint i = 0; i < 8; ++i) {
        GLint on = 0;
        gl.GetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
        s.attribArrays[i] = on ? 1 : 0;
    }
    s.vertexArray = gl.IsEnabled(GL_VERTEX_ARRAY);
    s.colourArray = gl.IsEnabled(GL_COLOR_ARRAY);
    s.texCoordArray = gl.IsEnabled(GL_TEXTURE_COORD_ARRAY);
    // Forgets textures from before the save, so the restore reacts only to SDL textures bound
    // after this point.
    g.boundSdlTexture = nullptr;
    g.sdlTextureTouched = 0;
    ClearErrors();
}

void GL3D_RestoreRendererState(void)
{
    if (!g.ready) return;
    const GL3DFunctions &gl = g.gl;
    const GL3DSavedState &s = g.saved;
    for (GLuint i = 0; i < 8; ++i) {
        if (s.attribArrays[i])
            gl.EnableVertexAttribArray(i);
        else
            gl.DisableVertexAttribArray(i);
    }
    gl.BindBuffer(GL_ARRAY_BUFFER, GLuint(s.arrayBuffer));
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(s.elementArrayBuffer));
    gl.UseProgram(GLuint(s.program));
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, GLuint(s.texture2DUnit1));
    // SDL's active unit must be back before the texture steps below, since both the unbind and the
    // bind act on the active unit.
    gl.ActiveTexture(GLenum(s.activeTexture));
    if (g.sdlTextureTouched) {
        // Binding through SDL made it forget its texture state: it binds
        // again at its next textured draw and expects texturing off.
        ReleaseSdlTexture();
        // Bound after the release, so the saved name is what remains on the unit. Texturing goes
        // off whatever the saved flag says.
        gl.BindTexture(GL_TEXTURE_2D, GLuint(s.texture2D));
        gl.Disable(GL_TEXTURE_2D);
    } else {
        gl.BindTexture(GL_TEXTURE_2D, GLuint(s.texture2D));
        SetEnabled(GL_TEXTURE_2D, s.texture2DEnabled);
    }
    gl.Viewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    gl.Scissor(s.scissorBox[0], s.scissorBox[1], s.scissorBox[2], s.scissorBox[3]);
    SetEnabled(GL_SCISSOR_TEST, s.scissorTest);
    SetEnabled(GL_BLEND, s.blend);
    gl.BlendFuncSeparate(GLenum(s.blendSrcRgb), GLenum(s.blendDstRgb), GLenum(s.blendSrcAlpha),
                         GLenum(s.blendDstAlpha));
    gl.BlendEquationSeparate(GLenum(s.blendEquationRgb), GLenum(s.blendEquationAlpha));
    SetEnabled(GL_DEPTH_TEST, s.depthTest);
    gl.DepthFunc(GLenum(s.depthFunc));
    gl.DepthMask(s.depthWriteMask);
    gl.ColorMask(s.colourWriteMask[0], s.colourWriteMask[1], s.colourWriteMask[2], s.colourWriteMask[3]);
    SetEnabled(GL_CULL_FACE, s.cullFace);
    gl.CullFace(GLenum(s.cullFaceMode));
    gl.FrontFace(GLenum(s.frontFace));
    gl.ClearColor(s.clearColour[0], s.clearColour[1], s.clearColour[2], s.clearColour[3]);
    // The fixed-function calls here and below may be null, so each is tested; the client arrays
    // are restored only when both of their calls exist.
    if (gl.Color4f) gl.Color4f(s.currentColour[0], s.currentColour[1], s.currentColour[2], s.currentColour[3]);
    if (gl.EnableClientState && gl.DisableClientState) {
        const GLenum arrays[3] = {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY};
        const uint8_t on[3] = {s.vertexArray, s.colourArray, s.texCoordArray};
        for (int i = 0; i < 3; ++i) {
            if (on[i])
                gl.EnableClientState(arrays[i]);
            else
                gl.DisableClientState(arrays[i]);
        }
    }
    ClearErrors();
}

// Returns 1 when it saved, and the caller must then restore; 0 means nothing to undo. Inside a
// frame or batch SDL's state is already in the slot and must not be overwritten. The flush comes
// first so that SDL's queued drawing runs under SDL's own state.
int GL3D_SaveStateIfIdle(void)
{
    if (!g.ready || g.inFrame3D || g.inClassic) return 0;
    SDL_RenderFlush(g.renderer);
    GL3D_SaveRendererState();
    return 1;
}

// ---------------------------------------------------------------------------
// 3D frames

void GL3DReal_BeginFrame3D(SDL_Renderer *renderer, int width, int height, const SDL_Rect *view, float red, float green,
                       float blue)
{
    // A refused call changes nothing, and the draws that follow do nothing either because
    // inFrame3D stays 0.
    if (!g.ready || g.inFrame3D || g.inClassic || renderer != g.renderer) return;
    const GL3DFunctions &gl = g.gl;
    SDL_RenderFlush(renderer);
    GL3D_SaveRendererState();
    g.inFrame3D = 1;
    // From logical pixels to the drawable, with GL's origin at the bottom.
    const int64_t w0 = std::max(width, 1), h0 = std::max(height, 1);
    const SDL_Rect whole = {0, 0, int(w0), int(h0)};
    const SDL_Rect &r = view ? *view : whole;
    int dwInt = 0, dhInt = 0;
    SDL_GL_GetDrawableSize(g.window, &dwInt, &dhInt);
    const int64_t dw = dwInt, dh = dhInt;
    // Both edges are scaled and then subtracted, so neighbouring views share an edge despite
    // rounding. With 800x600 logical, a 1600x1200 drawable and a view at 100,50 of 200x100: x0 is
    // 200, y1 is 300, the width 600 - 200 = 400 and the height 300 - 100 = 200. GL's bottom edge
    // is then 1200 - 300 = 900.
    const int64_t x0 = dw * r.x / w0;
    const int64_t y1 = dh * (int64_t(r.y) + r.h) / h0;
    const int64_t vw = dw * (int64_t(r.x) + r.w) / w0 - x0;
    const int64_t vh = y1 - dh * r.y / h0;
    gl.Viewport(GLint(x0), GLint(dh - y1), GLsizei(vw), GLsizei(vh));
    // A clear ignores the viewport but obeys the scissor; without this, clearing the view would
    // wipe the whole window.
    gl.Scissor(GLint(x0), GLint(dh - y1), GLsizei(vw), GLsizei(vh));
    gl.Enable(GL_SCISSOR_TEST);
    // Clearing also obeys the colour and depth write masks, so both must be open before the clear.
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.DepthMask(GL_TRUE);
    gl.ClearColor(red, green, blue, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Enable(GL_DEPTH_TEST);
    // Equal depth passes, so geometry drawn first with colour writes off can be drawn again in
    // colour at the same depth.
    gl.DepthFunc(GL_LEQUAL);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_CULL_FACE);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.Disable(GL_TEXTURE_2D);
    for (GLuint i = 0; i < 8; ++i) gl.DisableVertexAttribArray(i);
}

void GL3DReal_EndFrame3D(void)
{
    if (!g.inFrame3D) return;
    GL3D_RestoreRendererState();
    g.inFrame3D = 0;
}

// A null argument keeps the earlier value, so one part can be changed alone. The values are only
// stored here.
void GL3DReal_SetCamera(const float viewProjection[16], const float eye[3], const float light[3])
{
    if (viewProjection) std::memcpy(g.viewProjection, viewProjection, sizeof g.viewProjection);
    if (eye) std::memcpy(g.eye, eye, sizeof g.eye);
    if (light) std::memcpy(g.light, light, sizeof g.light);
}

void GL3DReal_SetTime(float seconds) { g.time = seconds; }

// The mix is limited to 0..1, and a null colour stores black.
void GL3DReal_SetTint(const float colour[3], float mix)
{
    for (int i = 0; i < 3; ++i) g.tint[i] = colour ? colour[i] : 0.0f;
    g.tintMix = std::clamp(mix, 0.0f, 1.0f);
}

// The texture is borrowed, not owned, and freeing it does not clear this pointer: set another or
// null before freeing it. Map sizes of zero or less become 1.
void GL3DReal_SetFogTexture(GL3DTexture *texture, float mapWidth, float mapHeight)
{
    g.fogTexture = texture;
    g.mapWidth = mapWidth > 0.0f ? mapWidth : 1.0f;
    g.mapHeight = mapHeight > 0.0f ? mapHeight : 1.0f;
}

// Stored inverted so that a wiped record means writes are on. The same goes for the depth flag
// below. GL3DReal_DrawModel applies both; terrain and effects choose their depth mask themselves.
void GL3DReal_SetColourWrites(int flag) { g.colourWritesOff = !flag; }
void GL3DReal_SetDepthWrites(int flag) { g.depthWritesOff = !flag; }

void GL3DReal_DrawTerrain(const GL3DMesh *mesh, const GL3DTexture *texture, int firstIndex, int indexCount)
{
    if (!g.inFrame3D || !mesh || !RangeFits(mesh, firstIndex, indexCount)) return;
    const GL3DFunctions &gl = g.gl;
    GL3DProgram *program = &g.programs[GL3D_PROG_TERRAIN];
    GL3D_UseProgram(program);
    // Uniforms go to the program in use, so they must follow GL3D_UseProgram.
    gl.Uniform2f(program->uniforms[U_MAPSIZE], g.mapWidth, g.mapHeight);
    ReleaseSdlTexture();
    BindTextureOn(GL_TEXTURE0, texture);
    BindTextureOn(GL_TEXTURE1, g.fogTexture);
    gl.Uniform1i(program->uniforms[U_FOG], 1);
    // Unit 0 must be active again, as the next SDL bind or unbind acts on whichever unit is
    // active.
    gl.ActiveTexture(GL_TEXTURE0);
    gl.Disable(GL_BLEND);
    gl.DepthMask(GL_TRUE);
    gl.Disable(GL_CULL_FACE);
    gl.BindBuffer(GL_ARRAY_BUFFER, mesh->vertexBuffer);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->indexBuffer);
    ApplyLayout(kLayouts[GL3D_LAYOUT_TERRAIN]);
    DrawIndexed(firstIndex, indexCount);
}

void GL3DReal_DrawModel(const GL3DMesh *mesh, const float model[16], const float *nodeMatrices,
                    const uint8_t *hiddenFlags, int nodeCount, const GL3DDrawRun *runs, int runCount, float alpha)
{
    // Each run draws a range of the mesh's indices with its own span of nodes and its own
    // material. Unusable arguments drop the whole model, while a bad run inside the loop is
    // skipped and the others still draw.
    if (!g.inFrame3D || !mesh || !model || !nodeMatrices || nodeCount <= 0 || !runs || runCount <= 0) return;
    if (mesh->layout < 0 || mesh->layout > 3) return;
    const GL3DFunctions &gl = g.gl;
    const int pbr = mesh->layout == GL3D_LAYOUT_PBR;
    GL3DProgram *program = &g.programs[pbr ? GL3D_PROG_PBR : GL3D_PROG_NODES];
    const GLint *u = program->uniforms;
    GL3D_UseProgram(program);
    if (pbr) {
        gl.Uniform1i(u[U_NRMTEX], 1);
        gl.Uniform1i(u[U_MRTEX], 2);
        gl.Uniform1i(u[U_EMTEX], 3);
    }
    gl.UniformMatrix4fv(u[U_MODEL], 1, GL_FALSE, model);
    gl.Uniform1f(u[U_ALPHA], alpha);
    // Makes a depth-only draw. The mask is opened again at the end so that later draws get their
    // colours.
    if (g.colourWritesOff) gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // Model normals face out of the faces culling keeps, and the model
    // matrix's mirror carries them over as it does the faces: flipping them
    // again would light every model from behind.
    gl.Uniform1f(u[U_NSIGN], 1.0f);
    gl.BindBuffer(GL_ARRAY_BUFFER, mesh->vertexBuffer);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->indexBuffer);
    ApplyLayout(kLayouts[mesh->layout]);

    float rows[64 * 12];
    for (int r = 0; r < runCount; ++r) {
        const GL3DDrawRun &run = runs[r];
        if (!RangeFits(mesh, run.firstIndex, run.indexCount)) continue;
        // The span is cut to the nodes that exist: with 10 nodes, a run over 8..12 uses 8 and 9,
        // so n is 2. A run wider than nodesPerDraw is skipped, not split, so runs must be built to
        // fit GL3DReal_NodesPerDraw.
        const int first = std::max(run.firstNode, 0);
        const int last = std::min(run.lastNode, nodeCount - 1);
        const int n = last - first + 1;
        if (n < 1 || n > g.nodesPerDraw) continue;
        for (int i = 0; i < n; ++i) {
            const int node = first + i;
            float *row = &rows[i * 12];
            if (hiddenFlags && hiddenFlags[node]) {
                // A zero matrix collapses the hidden node's vertices to one point, so its
                // triangles cover no pixels and the run's index range need not change.
                std::memset(row, 0, 12 * sizeof(float));
                continue;
            }
            const float *m = &nodeMatrices[node * 12];
            // The source holds nine matrix terms followed by the translation in m[9] to m[11].
            // Each output row takes three terms and its own translation, so the second row is
            // m[3], m[4], m[5], m[10].
            const float out[12] = {m[0], m[1], m[2], m[9], m[3], m[4], m[5], m[10], m[6], m[7], m[8], m[11]};
            std::memcpy(row, out, sizeof out);
        }
        gl.Uniform4fv(u[U_NODES], 3 * n, rows);
        // The uploaded rows start at 0 for the run's first node, while node numbers count from the
        // start of the mesh, so the difference goes along with them.
        gl.Uniform1f(u[U_NODEBASE], float(first));

        float scale[2] = {1.0f, 1.0f};
        int textured = 0;
        gl.ActiveTexture(GL_TEXTURE0);
        if (run.sdlTexture) {
            // An SDL texture takes precedence over the run's own. If it can't be bound, the run is
            // still drawn, as untextured.
            textured = BindSdlTexture(run.sdlTexture, scale) == 0;
        } else {
            ReleaseSdlTexture();
            BindTextureOn(GL_TEXTURE0, run.texture);
            textured = run.texture != nullptr;
        }
        gl.Uniform2f(u[U_TEXSCALE], scale[0], scale[1]);
        gl.Uniform1f(u[U_TEXTURED], textured ? 1.0f : 0.0f);

        // An alpha below 1 blends each run of the model, even one whose material is opaque.
        int blended = alpha < 1.0f;
        int culled = 1;
        if (pbr) {
            BindTextureOn(GL_TEXTURE1, run.normalTexture);
            BindTextureOn(GL_TEXTURE2, run.metalRoughTexture);
            BindTextureOn(GL_TEXTURE3, run.emissiveTexture);
            gl.ActiveTexture(GL_TEXTURE0);
            gl.Uniform1f(u[U_HASNRM], run.normalTexture ? 1.0f : 0.0f);
            gl.Uniform1f(u[U_HASMR], run.metalRoughTexture ? 1.0f : 0.0f);
            gl.Uniform1f(u[U_HASEM], run.emissiveTexture ? 1.0f : 0.0f);
            gl.Uniform3f(u[U_EMISSIVE], run.emissive[0], run.emissive[1], run.emissive[2]);
            gl.Uniform1f(u[U_METALLIC], run.metallic);
            gl.Uniform1f(u[U_ROUGHNESS], run.roughness);
            gl.Uniform1f(u[U_NRMSCALE], run.normalScale);
            gl.Uniform1f(u[U_ALPHACUT], run.alphaCutoff);
            gl.Uniform1f(u[U_BLEND], run.blend ? 1.0f : 0.0f);
            gl.Uniform1f(u[U_PULSE], run.pulse ? 1.0f : 0.0f);
            blended = blended || run.blend;
            culled = !run.doubleSided;
        }
        if (blended) {
            gl.Enable(GL_BLEND);
            gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // Blended surfaces are tested against depth but don't write it; otherwise they would
            // hide what is drawn behind them later.
            gl.DepthMask(GL_FALSE);
        } else {
            gl.Disable(GL_BLEND);
            gl.DepthMask(g.depthWritesOff ? GL_FALSE : GL_TRUE);
        }
        if (culled) {
            gl.Enable(GL_CULL_FACE);
            gl.CullFace(GL_BACK);
            // Clockwise triangles count as front faces here, the reverse of GL's default. The
            // normal sign set above depends on this choice.
            gl.FrontFace(GL_CW);
        } else {
            gl.Disable(GL_CULL_FACE);
        }
        DrawIndexed(run.firstIndex, run.indexCount);
    }
    // Units 2 and 3 are not part of the saved state, so they are emptied here rather than left
    // holding this model's textures.
    for (GLenum unit = GL_TEXTURE3; unit >= GL_TEXTURE1; --unit) BindTextureOn(unit, nullptr);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.Disable(GL_CULL_FACE);
    gl.DepthMask(GL_TRUE);
    gl.Disable(GL_BLEND);
    if (g.colourWritesOff) gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void GL3DReal_DrawEffects(const float *vertices, int vertexCount, const uint16_t *indices, int indexCount,
                      const GL3DTexture *texture, int alphaCut, int blend)
{
    if (!g.inFrame3D || !vertices || !indices || vertexCount <= 0 || indexCount <= 0) return;
    const GL3DFunctions &gl = g.gl;
    GL3DProgram *program = &g.programs[GL3D_PROG_EFFECTS];
    const GLint *u = program->uniforms;
    GL3D_UseProgram(program);
    ReleaseSdlTexture();
    BindTextureOn(GL_TEXTURE0, texture);
    gl.Uniform1f(u[U_TEXTURED], texture ? 1.0f : 0.0f);
    // Without the cut the threshold is 0.
    gl.Uniform1f(u[U_ALPHACUT], alphaCut ? 0.5f : 0.0f);
    // Fog needs a fog texture and geometry that is blended or textured; opaque plain-coloured
    // geometry stays unfogged.
    gl.Uniform1f(u[U_USEFOG], g.fogTexture && (blend || texture) ? 1.0f : 0.0f);
    gl.Uniform2f(u[U_MAPSIZE], g.mapWidth, g.mapHeight);
    BindTextureOn(GL_TEXTURE1, g.fogTexture);
    gl.Uniform1i(u[U_FOG], 1);
    gl.ActiveTexture(GL_TEXTURE0);
    if (blend) {
        gl.Enable(GL_BLEND);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.DepthMask(GL_FALSE);
    } else {
        gl.Disable(GL_BLEND);
        gl.DepthMask(GL_TRUE);
    }
    gl.Disable(GL_CULL_FACE);
    // The upload must come before ApplyLayout, which points into the buffer it leaves bound. At 9
    // floats a vertex, a quad of 4 vertices takes 144 bytes.
    StreamUpload(vertices, size_t(vertexCount) * kLayouts[GL3D_LAYOUT_EFFECTS].floats * sizeof(float), indices,
                 indexCount);
    ApplyLayout(kLayouts[GL3D_LAYOUT_EFFECTS]);
    DrawIndexed(0, indexCount);
    gl.DepthMask(GL_TRUE);
    gl.Disable(GL_BLEND);
}

// ---------------------------------------------------------------------------
// Classic batches

int GL3D_PrepareClassicPrograms(SDL_Renderer *renderer)
{
    // Builds both classic programs ahead of the first batch and returns 0 only when both exist,
    // which is stricter than GL3D_BeginClassic: that one can do without the ramp program.
    if (!g.ready || renderer != g.renderer || SDL_GetRenderTarget(renderer)) return -1;
    int saved = GL3D_SaveStateIfIdle();
    GL3D_QueryClassicDepth();
    int rc = -1;
    if (g.classicDepthBits >= 16) {
        int sprite = GL3D_BuildClassicProgram(0);
        int ramp = GL3D_BuildClassicProgram(1);
        rc = sprite == 0 && ramp == 0 ? 0 : -1;
    }
    if (saved) GL3D_RestoreRendererState();
    return rc;
}

int GL3D_BeginClassic(SDL_Renderer *renderer, int clearDepth)
{
    // Returns 0 when the batch is open, and only then may GL3D_EndClassic be expected to restore
    // anything. The checks come before the save, so most refusals leave GL's drawing state as it
    // was; the depth check comes after it and has to restore by itself.
    if (!g.ready || g.inFrame3D || g.inClassic || !renderer || renderer != g.renderer) return -1;
    float scaleX = 0.0f, scaleY = 0.0f;
    SDL_RenderGetScale(renderer, &scaleX, &scaleY);
    // Vertices are mapped one to one from the viewport's pixels, so a scaled renderer or a render
    // target is refused.
    if (scaleX != 1.0f || scaleY != 1.0f || SDL_GetRenderTarget(renderer)) return -1;
    if (GL3D_BuildClassicProgram(0) != 0) return -1;
    GL3D_BuildClassicProgram(1);  // without it the batch draws unshaded
    int outW = 0, outH = 0;
    SDL_Rect view;
    if (SDL_GetRendererOutputSize(renderer, &outW, &outH) != 0) return -1;
    SDL_RenderGetViewport(renderer, &view);
    if (outW <= 0 || outH <= 0 || view.w <= 0 || view.h <= 0) return -1;

    const GL3DFunctions &gl = g.gl;
    SDL_RenderFlush(renderer);
    GL3D_SaveRendererState();
    GL3D_QueryClassicDepth();
    if (g.classicDepthBits < 16) {
        GL3D_RestoreRendererState();
        return -1;
    }
    // SDL counts y from the top and GL from the bottom: in an output 600 high, a view at y 50 and
    // 400 high starts at 600 - 50 - 400 = 150.
    gl.Viewport(view.x, outH - view.y - view.h, view.w, view.h);
    // Off before the clear, so that SDL's clip rectangle can't limit which part of the depth
    // buffer is cleared.
    gl.Disable(GL_SCISSOR_TEST);
    gl.DepthMask(GL_TRUE);
    if (clearDepth) gl.Clear(GL_DEPTH_BUFFER_BIT);
    if (SDL_RenderIsClipEnabled(renderer)) {
        SDL_Rect clip;
        SDL_RenderGetClipRect(renderer, &clip);
        // The clip rectangle is relative to the viewport, so the view's offset is added: with that
        // same view, a clip at y 10 and 100 high starts at 600 - 10 - 100 - 50 = 440.
        gl.Scissor(clip.x + view.x, outH - clip.y - clip.h - view.y, clip.w, clip.h);
        gl.Enable(GL_SCISSOR_TEST);
    }
    // Canvas x 0..w to -1..1, y 0..h to 1..-1, z to 1 - 2z (larger z nearer).
    const float m[16] = {2.0f / float(view.w), 0, 0, 0, 0, -2.0f / float(view.h), 0, 0, 0, 0, -2.0f, 0, -1, 1, 1, 1};
    // Column by column, with the translation last. In an 800x600 view the point (400, 150, 0.25)
    // becomes (0, 0.5, 0.5).
    std::memcpy(g.classicMatrix, m, sizeof m);
    gl.Enable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.BindBuffer(GL_ARRAY_BUFFER, g.streamVertexBuffer);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.streamIndexBuffer);
    // Makes the first draw of the batch select its program and send this batch's matrix.
    g.classicProgram = nullptr;
    g.inClassic = 1;
    return 0;
}

void GL3D_DrawClassic(SDL_Texture *texture, const GL3DTexture *indexTexture, const GL3DTexture *rampTexture,
                      const float *vertices, int vertexCount, const uint16_t *indices, int indexCount, int pass)
{
    if (!g.inClassic || !vertices || !indices || vertexCount <= 0 || indexCount <= 0) return;
    const GL3DFunctions &gl = g.gl;
    // Ramp shading needs both textures and a built program. If one is missing, the draw falls back
    // to the SDL texture, or to plain colours without one.
    const int ramp = indexTexture && rampTexture && g.programs[GL3D_PROG_CLASSIC_RAMP].name;
    GL3DProgram *program = &g.programs[ramp ? GL3D_PROG_CLASSIC_RAMP : GL3D_PROG_CLASSIC];
    const GLint *u = program->uniforms;
    // The matrix and sampler units are kept by each program, so they are sent only when the
    // program changes within the batch.
    if (program != g.classicProgram) {
        gl.UseProgram(program->name);
        gl.UniformMatrix4fv(u[U_VP], 1, GL_FALSE, g.classicMatrix);
        gl.Uniform1i(u[U_TEX], 0);
        if (u[U_RAMP] >= 0) gl.Uniform1i(u[U_RAMP], 1);
        g.classicProgram = program;
    }
    if (ramp) {
        ReleaseSdlTexture();
        BindTextureOn(GL_TEXTURE1, rampTexture);
        BindTextureOn(GL_TEXTURE0, indexTexture);
        gl.Uniform2f(u[U_TEXSCALE], 1.0f, 1.0f);
    } else {
        float scale[2] = {1.0f, 1.0f};
        int textured = 0;
        gl.ActiveTexture(GL_TEXTURE0);
        if (texture) textured = BindSdlTexture(texture, scale) == 0;
        gl.Uniform1f(u[U_TEXTURED], textured ? 1.0f : 0.0f);
        gl.Uniform2f(u[U_TEXSCALE], scale[0], scale[1]);
    }
    if (pass == GL3D_PASS_TRANSLUCENT) {
        // Only pixels at exactly the stored depth are blended, so the same vertices must have gone
        // through a depth-writing pass first. Where sprites overlap, that pass left the nearest
        // depth, so hidden layers don't show through.
        gl.DepthFunc(GL_EQUAL);
        gl.DepthMask(GL_FALSE);
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.Enable(GL_BLEND);
        gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl.BlendEquation(GL_FUNC_ADD);
    } else {
        const GLboolean colour = pass == GL3D_PASS_DEPTH_ONLY ? GL_FALSE : GL_TRUE;
        // Strictly nearer wins, so at equal depth what was drawn first stays.
        gl.DepthFunc(GL_LESS);
        gl.DepthMask(GL_TRUE);
        gl.ColorMask(colour, colour, colour, colour);
        gl.Disable(GL_BLEND);
    }
    StreamUpload(vertices, size_t(vertexCount) * GL3D_CLASSIC_VERTEX_FLOATS * sizeof(float), indices, indexCount);
    ApplyLayout(kClassicLayout);
    DrawIndexed(0, indexCount);
    // Not held between draws, so the caller is free to change or destroy the texture after this
    // returns.
    ReleaseSdlTexture();
}

void GL3D_EndClassic(void)
{
    if (!g.inClassic) return;
    BindTextureOn(GL_TEXTURE1, nullptr);
    g.gl.ActiveTexture(GL_TEXTURE0);
    GL3D_RestoreRendererState();
    g.inClassic = 0;
    g.classicProgram = nullptr;
}

// ---------------------------------------------------------------------------
// Resources

GL3DMesh *GL3DReal_CreateMesh(int layout, const float *vertices, int vertexCount, const uint16_t *indices,
                          int indexCount)
{
    // Copies the vertices and indices into GL buffers, so the caller keeps its arrays. Index
    // values are not compared with vertexCount; they must stay below it. Being 16-bit, they can
    // reach at most 65536 vertices.
    if (!g.ready || layout < 0 || layout > 3 || !vertices || !indices || vertexCount <= 0 || indexCount <= 0)
        return nullptr;
    auto *mesh = static_cast<GL3DMesh *>(Mem_Calloc(1, sizeof(GL3DMesh)));
    if (!mesh) return nullptr;
    const GL3DFunctions &gl = g.gl;
    mesh->layout = layout;
    mesh->vertexCount = vertexCount;
    mesh->indexCount = indexCount;
    gl.GenBuffers(1, &mesh->vertexBuffer);
    gl.GenBuffers(1, &mesh->indexBuffer);
    gl.BindBuffer(GL_ARRAY_BUFFER, mesh->vertexBuffer);
    gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(vertexCount) * kLayouts[layout].floats * sizeof(float)),
                  vertices, GL_STATIC_DRAW);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->indexBuffer);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(indexCount) * sizeof(uint16_t)), indices,
                  GL_STATIC_DRAW);
    // Nothing is saved here; the draw functions bind the buffers they need, so both bindings are
    // simply emptied.
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return mesh;
}

void GL3DReal_FreeMesh(GL3DMesh *mesh)
{
    if (!mesh) return;
    // After a shutdown the GL calls are no longer loaded, so just the record is freed.
    if (g.ready) {
        g.gl.DeleteBuffers(1, &mesh->vertexBuffer);
        g.gl.DeleteBuffers(1, &mesh->indexBuffer);
    }
    Mem_Free(mesh);
}

GL3DTexture *GL3DReal_CreateTextureRGBA(const void *pixels, int width, int height, int mipmaps, int linear)
{
    if (!g.ready || !pixels || width <= 0 || height <= 0) return nullptr;
    int saved = GL3D_SaveStateIfIdle();
    GL3DTexture *texture = NewTexture(width, height);
    if (texture) {
        // Mipmaps are made only for power-of-two sizes and when the driver offers the call;
        // otherwise the request is quietly dropped. The minifying filter has to follow this
        // result, because a mipmap filter on a texture without its smaller levels makes it
        // incomplete.
        const int mip = mipmaps && IsPowerOfTwo(width) && IsPowerOfTwo(height) && g.gl.GenerateMipmap;
        const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
        SetTextureParameters(mip ? GL_LINEAR_MIPMAP_LINEAR : filter, filter);
        PrepareUpload(4);
        g.gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        if (mip) g.gl.GenerateMipmap(GL_TEXTURE_2D);
    }
    if (saved) GL3D_RestoreRendererState();
    return texture;
}

GL3DTexture *GL3DReal_CreateTextureL8(const uint8_t *bytes, int width, int height)
{
    if (!g.ready || !bytes || width <= 0 || height <= 0) return nullptr;
    int saved = GL3D_SaveStateIfIdle();
    GL3DTexture *texture = NewTexture(width, height);
    if (texture) {
        SetTextureParameters(GL_LINEAR, GL_LINEAR);
        // Rows are one byte per pixel. At the usual alignment of 4, a width of 5 would be read as
        // 8 bytes a row, skewing the picture and running past the end. The alignment goes back to
        // 4 after the upload.
        PrepareUpload(1);
        g.gl.TexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, width, height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes);
        g.gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    if (saved) GL3D_RestoreRendererState();
    return texture;
}

void GL3DReal_UpdateTextureL8(GL3DTexture *texture, const uint8_t *bytes, int width, int height)
{
    // The size must match the one at creation, because the upload replaces texels in the existing
    // storage and can't resize it.
    if (!g.ready || !texture || !bytes || !texture->name || width != texture->width || height != texture->height)
        return;
    int saved = GL3D_SaveStateIfIdle();
    g.gl.BindTexture(GL_TEXTURE_2D, texture->name);
    PrepareUpload(1);
    g.gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes);
    g.gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (saved) GL3D_RestoreRendererState();
}

GL3DTexture *GL3D_CreateTextureLA(const uint8_t *bytes, int width, int height)
{
    if (!g.ready || !bytes || width <= 0 || height <= 0) return nullptr;
    int saved = GL3D_SaveStateIfIdle();
    // Old errors are dropped first, so that the check after the upload speaks for this texture
    // alone.
    ClearErrors();
    GL3DTexture *texture = NewTexture(width, height);
    if (texture) {
        SetTextureParameters(GL_NEAREST, GL_NEAREST);
        PrepareUpload(2);
        g.gl.TexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, width, height, 0, GL_LUMINANCE_ALPHA,
                        GL_UNSIGNED_BYTE, bytes);
        g.gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // A refused format or size ends in null and not in an empty texture. The name and the
        // record are both released.
        if (g.gl.GetError() != GL_NO_ERROR) {
            g.gl.DeleteTextures(1, &texture->name);
            Mem_Free(texture);
            texture = nullptr;
        }
    }
    if (saved) GL3D_RestoreRendererState();
    return texture;
}

// Expects 256 x 32 pixels of 4 bytes, 32768 bytes in all; the length can't be checked here.
// Nearest filtering keeps neighbouring entries from blending.
GL3DTexture *GL3D_CreateRampTexture(const void *pixels256x32)
{
    if (!g.ready || !pixels256x32) return nullptr;
    int saved = GL3D_SaveStateIfIdle();
    GL3DTexture *texture = NewTexture(256, 32);
    if (texture) {
        SetTextureParameters(GL_NEAREST, GL_NEAREST);
        PrepareUpload(4);
        g.gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels256x32);
    }
    if (saved) GL3D_RestoreRendererState();
    return texture;
}

void GL3DReal_FreeTexture(GL3DTexture *texture)
{
    // The record is freed in any case. The GL name is deleted only in the context that made it,
    // since in another context the same number could belong to a different texture.
    if (!texture) return;
    // A texture of a lost context went with it.
    if (g.ready && texture->name && texture->context == SDL_GL_GetCurrentContext())
        g.gl.DeleteTextures(1, &texture->name);
    Mem_Free(texture);
}
