// What the two halves of GL3D (the layer and its shader programs) share:
// the entry-point table, the program record and the one state record.
#pragma once
#include <SDL2/SDL_opengl.h>

#include "render/gl3d.h"

// Required entry points, in look-up order: X(return type, name without "gl", parameters).
#define GL3D_REQUIRED_ENTRY_POINTS(X)                                                                          \
    X(void, Enable, (GLenum))                                                                                  \
    X(void, Disable, (GLenum))                                                                                 \
    X(GLboolean, IsEnabled, (GLenum))                                                                          \
    X(void, GetIntegerv, (GLenum, GLint *))                                                                    \
    X(void, GetBooleanv, (GLenum, GLboolean *))                                                                \
    X(void, GetFloatv, (GLenum, GLfloat *))                                                                    \
    X(GLenum, GetError, (void))                                                                                \
    X(const GLubyte *, GetString, (GLenum))                                                                    \
    X(void, Viewport, (GLint, GLint, GLsizei, GLsizei))                                                        \
    X(void, Scissor, (GLint, GLint, GLsizei, GLsizei))                                                         \
    X(void, Clear, (GLbitfield))                                                                               \
    X(void, ClearColor, (GLfloat, GLfloat, GLfloat, GLfloat))                                                  \
    X(void, DepthFunc, (GLenum))                                                                               \
    X(void, DepthMask, (GLboolean))                                                                            \
    X(void, ColorMask, (GLboolean, GLboolean, GLboolean, GLboolean))                                           \
    X(void, CullFace, (GLenum))                                                                                \
    X(void, FrontFace, (GLenum))                                                                               \
    X(void, BlendFunc, (GLenum, GLenum))                                                                       \
    X(void, BlendFuncSeparate, (GLenum, GLenum, GLenum, GLenum))                                               \
    X(void, BlendEquation, (GLenum))                                                                           \
    X(void, BlendEquationSeparate, (GLenum, GLenum))                                                           \
    X(void, ActiveTexture, (GLenum))                                                                           \
    X(void, BindTexture, (GLenum, GLuint))                                                                     \
    X(void, GenTextures, (GLsizei, GLuint *))                                                                  \
    X(void, DeleteTextures, (GLsizei, const GLuint *))                                                         \
    X(void, TexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *))         \
    X(void, TexSubImage2D, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void *))      \
    X(void, TexParameteri, (GLenum, GLenum, GLint))                                                            \
    X(void, PixelStorei, (GLenum, GLint))                                                                      \
    X(void, GenBuffers, (GLsizei, GLuint *))                                                                   \
    X(void, DeleteBuffers, (GLsizei, const GLuint *))                                                          \
    X(void, BindBuffer, (GLenum, GLuint))                                                                      \
    X(void, BufferData, (GLenum, GLsizeiptr, const void *, GLenum))                                            \
    X(GLuint, CreateShader, (GLenum))                                                                          \
    X(void, ShaderSource, (GLuint, GLsizei, const GLchar *const *, const GLint *))                             \
    X(void, CompileShader, (GLuint))                                                                           \
    X(void, GetShaderiv, (GLuint, GLenum, GLint *))                                                            \
    X(void, GetShaderInfoLog, (GLuint, GLsizei, GLsizei *, GLchar *))                                          \
    X(void, DeleteShader, (GLuint))                                                                            \
    X(GLuint, CreateProgram, (void))                                                                           \
    X(void, AttachShader, (GLuint, GLuint))                                                                    \
    X(void, LinkProgram, (GLuint))                                                                             \
    X(void, GetProgramiv, (GLuint, GLenum, GLint *))                                                           \
    X(void, GetProgramInfoLog, (GLuint, GLsizei, GLsizei *, GLchar *))                                         \
    X(void, UseProgram, (GLuint))                                                                              \
    X(void, DeleteProgram, (GLuint))                                                                           \
    X(GLint, GetUniformLocation, (GLuint, const GLchar *))                                                     \
    X(void, BindAttribLocation, (GLuint, GLuint, const GLchar *))                                              \
    X(void, Uniform1i, (GLint, GLint))                                                                         \
    X(void, Uniform1f, (GLint, GLfloat))                                                                       \
    X(void, Uniform2f, (GLint, GLfloat, GLfloat))                                                              \
    X(void, Uniform3f, (GLint, GLfloat, GLfloat, GLfloat))                                                     \
    X(void, Uniform4fv, (GLint, GLsizei, const GLfloat *))                                                     \
    X(void, UniformMatrix4fv, (GLint, GLsizei, GLboolean, const GLfloat *))                                    \
    X(void, VertexAttribPointer, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void *))                    \
    X(void, EnableVertexAttribArray, (GLuint))                                                                 \
    X(void, DisableVertexAttribArray, (GLuint))                                                                \
    X(void, GetVertexAttribiv, (GLuint, GLenum, GLint *))                                                      \
    X(void, DrawElements, (GLenum, GLsizei, GLenum, const void *))

// Used when present.
#define GL3D_OPTIONAL_ENTRY_POINTS(X)             \
    X(void, GenerateMipmap, (GLenum))             \
    X(void, EnableClientState, (GLenum))          \
    X(void, DisableClientState, (GLenum))         \
    X(void, Color4f, (GLfloat, GLfloat, GLfloat, GLfloat))

// Turns one row of the lists into a function pointer member: X(void, Enable, (GLenum)) becomes
// void(APIENTRY *Enable)(GLenum);. APIENTRY has to stay in the type, because on 32-bit Windows the
// OpenGL entry points use another calling convention than plain C++ functions.
#define GL3D_DECLARE_ENTRY_POINT(ret, name, params) ret(APIENTRY *name) params;
// Both lists expand into members here, so a new entry point needs only a new row and its pointer
// type cannot drift from that row. The members are bare pointers without a wrapper. In g_GL3D,
// which has static storage, they start out null, so they must be loaded before the first call, and
// an optional one needs a null test at the place where it is used.
struct GL3DFunctions {
    GL3D_REQUIRED_ENTRY_POINTS(GL3D_DECLARE_ENTRY_POINT)
    GL3D_OPTIONAL_ENTRY_POINTS(GL3D_DECLARE_ENTRY_POINT)
};
#undef GL3D_DECLARE_ENTRY_POINT

// Uniforms GL3D sets by name, in look-up order.
enum GL3DUniform {
    // These values index both GL3DProgram::uniforms and kUniformNames in gl3d_programs.cpp, so the
    // two orders have to agree. U_NODES is 7 and the name at index 7 is "u_nodes". Inserting a
    // value here without inserting its name at the same place shifts the later look-ups by one,
    // and the compiler does not notice.
    U_VP, U_MODEL, U_EYE, U_LIGHT, U_TEX, U_FOG, U_MAPSIZE, U_NODES, U_TEXSCALE, U_TEXTURED, U_ALPHA,
    U_ALPHACUT, U_NSIGN, U_USEFOG, U_NODEBASE, U_TINT, U_TINTMIX, U_RAMP, U_NRMTEX, U_MRTEX, U_EMTEX,
    U_HASNRM, U_HASMR, U_HASEM, U_EMISSIVE, U_METALLIC, U_ROUGHNESS, U_NRMSCALE, U_BLEND, U_TIME, U_PULSE,
    // Has to stay last: it is the number of uniforms, now 31, and sizes the location array and the
    // name table. A value added without a name leaves a null string at the end of that table.
    U_COUNT
};

// One linked program with its uniform locations looked up in advance, so that drawing needs no
// look-up by string. GL3D_BuildProgram fills it, and GL3D_UseProgram reads it.
struct GL3DProgram {
    // Stays 0 until the link has succeeded. GL3D_BuildClassicProgram relies on this to tell a
    // built program from a missing one.
    GLuint name;
    GLint uniforms[U_COUNT];  // -1 where the program does not use one
};

// Indexes GL3DState::programs. GL3D_BuildFramePrograms builds the first four together, while the
// two classic ones are built one at a time by GL3D_BuildClassicProgram, so their records can be
// empty while the others are in use.
enum GL3DProgramId {
    GL3D_PROG_TERRAIN, GL3D_PROG_NODES, GL3D_PROG_PBR, GL3D_PROG_EFFECTS, GL3D_PROG_CLASSIC,
    GL3D_PROG_CLASSIC_RAMP, GL3D_PROG_COUNT
};

// Holds what outlives a single call: the entry points, the programs and the values that draws
// share. Camera, light, time and tint are only stored here; they reach a shader when
// GL3D_UseProgram copies them into its uniforms, so a change made after that call does not affect
// the program until the next one.
struct GL3DState {
    int ready;
    int inFrame3D;
    int inClassic;
    SDL_Window *window;
    SDL_Renderer *renderer;
    void *context;
    // Must be loaded before a shader or program is built, because the program functions call
    // through it without a test.
    GL3DFunctions gl;
    GL3DProgram programs[GL3D_PROG_COUNT];
    // Set once the ramp program has failed to build. Later requests then return -1 at once instead
    // of compiling the same source and printing the same log again. The plain classic program has
    // no such flag and is tried again on each request.
    int rampFailed;
    GLuint streamVertexBuffer;
    GLuint streamIndexBuffer;
    int nodesPerDraw;
    // Uploaded with the transpose argument GL_FALSE, so the 16 floats are in column-major order:
    // elements 12 to 14 hold the translation of an affine matrix.
    float viewProjection[16];
    float eye[3];
    // Points from the surface towards the light. The terrain and node vertex shaders take its dot
    // product with a unit normal without normalizing it, so it has to have length 1. A vector of
    // length 2 would double their directional part.
    float light[3];
    // In seconds. The PBR shader uses it as sin(3.0 * time), so a pulsing glow repeats about every
    // 2.09 seconds.
    float time;
    float tint[3];
    // Share of the tint in the final model colour, from 0 to 1: 0 leaves the shaded colour as it
    // is, 1 replaces it with the tint, and 0.25 keeps three quarters of it.
    float tintMix;
    GL3DTexture *fogTexture;
    float mapWidth, mapHeight;
    int colourWritesOff;
    int depthWritesOff;
    float classicMatrix[16];
    GL3DProgram *classicProgram;
    SDL_Texture *boundSdlTexture;  // bound through SDL_GL_BindTexture now
    int sdlTextureTouched;         // SDL's texture cache was trashed since the save
    int classicDepthBits;
    GL3DSavedState saved;
};

// The single instance that both halves read and write. Nothing here locks it, and the GL calls
// made through it act on the context current on the calling thread, so use it from the thread that
// owns that context.
extern GL3DState g_GL3D;

// Shader programs (the other half).
int GL3D_BuildProgram(GL3DProgram *program, const char *vertexSource, const char *fragmentSource);
// Returns 0 on failure, after printing the driver's log if the shader was created but did not
// compile. On success the caller owns the shader and has to delete it.
GLuint GL3D_CompileShader(GLenum kind, const char *source);
// Builds the four programs of 3D frames: 0 / -1.
int GL3D_BuildFramePrograms(int nodes);
// Builds one classic program when missing: 0 / -1.
int GL3D_BuildClassicProgram(int ramp);
// Makes the program current and sets the uniforms every 3D draw shares.
void GL3D_UseProgram(GL3DProgram *program);

// The OpenGL layer's own bodies of the calls in GL3DOps (gl3d_ops.cpp
// forwards the GL3D_* names to the current table).
int GL3DReal_Init(SDL_Window *window, SDL_Renderer *renderer);
// This and the GL3DReal_ functions below fill the GL3DOps table by position, so a changed
// signature has to be changed in that table type and in the forwarding function as well.
void GL3DReal_Shutdown(void);
int GL3DReal_IsReady(void);
int GL3DReal_NodesPerDraw(void);
void GL3DReal_BeginFrame3D(SDL_Renderer *renderer, int width, int height, const SDL_Rect *view, float red,
                           float green, float blue);
void GL3DReal_EndFrame3D(void);
// The array sizes in these parameters only document what is expected. The compiler passes plain
// pointers and does not check that the caller really has 16 or 3 floats.
void GL3DReal_SetCamera(const float viewProjection[16], const float eye[3], const float light[3]);
void GL3DReal_SetTime(float seconds);
void GL3DReal_SetTint(const float colour[3], float mix);
void GL3DReal_SetFogTexture(GL3DTexture *texture, float mapWidth, float mapHeight);
void GL3DReal_SetColourWrites(int flag);
void GL3DReal_SetDepthWrites(int flag);
void GL3DReal_DrawTerrain(const GL3DMesh *mesh, const GL3DTexture *texture, int firstIndex, int indexCount);
void GL3DReal_DrawModel(const GL3DMesh *mesh, const float model[16], const float *nodeMatrices,
                        const uint8_t *hiddenFlags, int nodeCount, const GL3DDrawRun *runs, int runCount, float alpha);
void GL3DReal_DrawEffects(const float *vertices, int vertexCount, const uint16_t *indices, int indexCount,
                          const GL3DTexture *texture, int alphaCut, int blend);
// Indices are 16 bits wide, so one mesh can address vertices 0 to 65535 at most; larger geometry
// has to be split over several meshes.
GL3DMesh *GL3DReal_CreateMesh(int layout, const float *vertices, int vertexCount, const uint16_t *indices,
                              int indexCount);
void GL3DReal_FreeMesh(GL3DMesh *mesh);
GL3DTexture *GL3DReal_CreateTextureRGBA(const void *pixels, int width, int height, int mipmaps, int linear);
GL3DTexture *GL3DReal_CreateTextureL8(const uint8_t *bytes, int width, int height);
void GL3DReal_UpdateTextureL8(GL3DTexture *texture, const uint8_t *bytes, int width, int height);
void GL3DReal_FreeTexture(GL3DTexture *texture);
