// GL3D's six GLSL 1.20 programs: four for 3D frames, two for depth-tested
// sprites inside the classic view. GLSL 1.20 samples with texture2D.
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "render/gl3d_internal.h"

namespace {

// Position i holds the GLSL name of the GL3DUniform with value i. GL3D_BuildProgram looks up the
// whole table for each program, so names that a program does not declare are expected and give -1.
const char *const kUniformNames[U_COUNT] = {
    "u_vp",     "u_model",  "u_eye",    "u_light",    "u_tex",     "u_fog",      "u_mapsize", "u_nodes",
    "u_texscale", "u_textured", "u_alpha", "u_alphacut", "u_nsign", "u_usefog",  "u_nodebase", "u_tint",
    "u_tintmix", "u_ramp",  "u_nrmtex", "u_mrtex",    "u_emtex",   "u_hasnrm",   "u_hasmr",   "u_hasem",
    "u_emissive", "u_metallic", "u_roughness", "u_nrmscale", "u_blend", "u_time", "u_pulse",
};

// The position is the attribute slot: a_pos is 0, a_node is 4 and a_tan is 5. GL3D_BuildProgram
// binds these slots in each program, so code that sets vertex pointers can use fixed numbers. Its
// loop runs to 6 and has to grow with this table.
const char *const kAttributeNames[6] = {"a_pos", "a_nrm", "a_uv", "a_col", "a_node", "a_tan"};

// Comes first in each source, because GLSL accepts only blanks and comments before #version. The
// precision line is seen only by compilers that define GL_ES.
#define GL3D_HEADER "#version 120\n#ifdef GL_ES\nprecision highp float;\n#endif\n"

// Haze of the distance from the eye, and the fog picture's three states:
// unexplored (black, unlit), explored (half), in sight (whole).
#define GL3D_FOG_AND_HAZE                                                                   \
    "const vec3 HAZE_COLOUR = vec3(0.62, 0.70, 0.80);\n"                                    \
    "float Haze(float d) { return clamp((d - 2500.0) / 9000.0, 0.0, 0.55); }\n"             \
    "float Visibility(float f) { return f < 0.25 ? 0.0 : (f < 0.75 ? 0.5 : 1.0); }\n"       \
    "float Lit(float f) { return f >= 0.25 ? 1.0 : 0.0; }\n"

const char kTerrainVertex[] = GL3D_HEADER
    "attribute vec3 a_pos;\nattribute vec3 a_nrm;\nattribute vec2 a_uv;\n"
    "uniform mat4 u_vp;\nuniform vec3 u_light;\nuniform vec3 u_eye;\nuniform vec2 u_mapsize;\n"
    "varying vec2 v_uv;\nvarying float v_light;\nvarying vec2 v_fogpos;\nvarying float v_dist;\n"
    "void main() {\n"
    "  gl_Position = u_vp * vec4(a_pos, 1.0);\n"
    "  v_uv = a_uv;\n"
    "  v_light = 0.58 + 0.42 * max(dot(normalize(a_nrm), u_light), 0.0);\n"
    "  v_fogpos = a_pos.xz / u_mapsize;\n"
    "  v_dist = distance(a_pos, u_eye);\n"
    "}\n";

// A fog sample of 0.2 draws black, 0.5 half bright and 0.8 fully bright. Lit() also switches the
// haze off below 0.25; without it, distant unexplored ground would show up as grey instead of
// black. Haze starts at distance 2500, is 0.5 at 7000 and stays at its limit of 0.55 from 7450 on.
const char kTerrainFragment[] = GL3D_HEADER GL3D_FOG_AND_HAZE
    "uniform sampler2D u_tex;\nuniform sampler2D u_fog;\n"
    "varying vec2 v_uv;\nvarying float v_light;\nvarying vec2 v_fogpos;\nvarying float v_dist;\n"
    "void main() {\n"
    "  vec3 colour = texture2D(u_tex, v_uv).rgb * v_light;\n"
    "  float f = texture2D(u_fog, v_fogpos).r;\n"
    "  gl_FragColor = vec4(mix(colour * Visibility(f), HAZE_COLOUR, Haze(v_dist) * Lit(f)), 1.0);\n"
    "}\n";

// The node rows of both model programs: position and normal through the
// node's 3 x 4 matrix, then the model matrix.
#define GL3D_NODE_VERTEX_COMMON                                                                  \
    "attribute vec3 a_pos;\nattribute vec3 a_nrm;\nattribute vec2 a_uv;\nattribute vec4 a_col;\n" \
    "attribute float a_node;\n"                                                                  \
    "uniform mat4 u_vp;\nuniform mat4 u_model;\nuniform vec4 u_nodes[%d];\n"                     \
    "uniform vec2 u_texscale;\nuniform vec3 u_light;\nuniform vec3 u_eye;\n"                     \
    "uniform float u_nsign;\nuniform float u_nodebase;\n"                                        \
    "varying vec2 v_uv;\nvarying vec4 v_col;\nvarying float v_dist;\n"                           \
    "vec4 r0; vec4 r1; vec4 r2;\n"                                                               \
    "void LoadRows() {\n"                                                                        \
    "  int k = (int(a_node) - int(u_nodebase)) * 3;\n"                                           \
    "  r0 = u_nodes[k]; r1 = u_nodes[k + 1]; r2 = u_nodes[k + 2];\n"                             \
    "}\n"                                                                                        \
    "vec3 ThroughNode(vec3 v) { return vec3(dot(r0.xyz, v), dot(r1.xyz, v), dot(r2.xyz, v)); }\n"

// a_node counts nodes over the whole model, while u_nodes holds only the present batch, which
// starts at u_nodebase. Node 70 with base 64 gives k = 18, so its matrix is in rows 18 to 20. The
// w parts of the rows are the translation, which is added to the position but must not reach the
// normal. A u_nsign of -1 turns the normals round.
const char kNodeVertex[] = GL3D_HEADER GL3D_NODE_VERTEX_COMMON
    "varying float v_light;\n"
    "void main() {\n"
    "  LoadRows();\n"
    "  vec3 p = ThroughNode(a_pos) + vec3(r0.w, r1.w, r2.w);\n"
    "  vec4 world = u_model * vec4(p, 1.0);\n"
    "  vec3 n = normalize(mat3(u_model) * ThroughNode(a_nrm)) * u_nsign;\n"
    "  gl_Position = u_vp * world;\n"
    "  v_uv = a_uv * u_texscale;\n"
    "  v_col = a_col;\n"
    "  v_light = 0.5 + 0.5 * max(dot(n, u_light), 0.0);\n"
    "  v_dist = distance(world.xyz, u_eye);\n"
    "}\n";

// The cut at 0.2 tests the alpha before u_alpha is applied, so a model faded to 0.1 keeps its
// solid pixels and loses only the texture's holes. The tint is mixed in after lighting and before
// haze, so tinted models still fade with distance. The fog picture is not sampled here.
const char kNodeFragment[] = GL3D_HEADER GL3D_FOG_AND_HAZE
    "uniform sampler2D u_tex;\nuniform float u_textured;\nuniform float u_alpha;\n"
    "uniform vec3 u_tint;\nuniform float u_tintmix;\n"
    "varying vec2 v_uv;\nvarying vec4 v_col;\nvarying float v_dist;\nvarying float v_light;\n"
    "void main() {\n"
    "  vec4 t = u_textured > 0.5 ? texture2D(u_tex, v_uv) : vec4(1.0);\n"
    "  vec4 c = t * v_col;\n"
    "  if (c.a < 0.2) discard;\n"
    "  vec3 lit = mix(c.rgb * v_light, u_tint, u_tintmix);\n"
    "  gl_FragColor = vec4(mix(lit, HAZE_COLOUR, Haze(v_dist)), c.a * u_alpha);\n"
    "}\n";

const char kPbrVertex[] = GL3D_HEADER GL3D_NODE_VERTEX_COMMON
    "attribute vec4 a_tan;\n"
    "varying vec3 v_normal;\nvarying vec3 v_tangent;\nvarying vec3 v_bitangent;\nvarying vec3 v_world;\n"
    "void main() {\n"
    "  LoadRows();\n"
    "  vec3 p = ThroughNode(a_pos) + vec3(r0.w, r1.w, r2.w);\n"
    "  vec4 world = u_model * vec4(p, 1.0);\n"
    "  mat3 m = mat3(u_model);\n"
    "  vec3 n = normalize(m * ThroughNode(a_nrm)) * u_nsign;\n"
    "  vec3 t = m * ThroughNode(a_tan.xyz);\n"
    "  float tl = length(t);\n"
    "  t = tl > 0.0 ? t / tl : vec3(0.0);\n"
    "  gl_Position = u_vp * world;\n"
    "  v_uv = a_uv * u_texscale;\n"
    "  v_col = a_col;\n"
    "  v_normal = n;\n"
    "  v_tangent = t;\n"
    "  v_bitangent = cross(n, t) * a_tan.w;\n"
    "  v_world = world.xyz;\n"
    "  v_dist = distance(world.xyz, u_eye);\n"
    "}\n";

// The green channel of u_mrtex scales roughness and the blue one metalness. Roughness 0.5 gives a
// shininess of 50 and a highlight factor of 0.625. A u_alphacut of 0 turns the cut off, and
// without u_blend the material's alpha counts as 1. A pulsing glow moves between 0.2 and 1.0 of
// its strength. Emission is added after lighting, so it also shows on unlit sides, but tint and
// haze still cover it.
const char kPbrFragment[] = GL3D_HEADER GL3D_FOG_AND_HAZE
    "uniform sampler2D u_tex;\nuniform sampler2D u_nrmtex;\nuniform sampler2D u_mrtex;\n"
    "uniform sampler2D u_emtex;\n"
    "uniform float u_textured;\nuniform float u_hasnrm;\nuniform float u_hasmr;\nuniform float u_hasem;\n"
    "uniform float u_alpha;\nuniform float u_alphacut;\nuniform float u_blend;\n"
    "uniform float u_metallic;\nuniform float u_roughness;\nuniform float u_nrmscale;\n"
    "uniform float u_time;\nuniform float u_pulse;\nuniform vec3 u_emissive;\n"
    "uniform vec3 u_light;\nuniform vec3 u_eye;\nuniform vec3 u_tint;\nuniform float u_tintmix;\n"
    "varying vec2 v_uv;\nvarying vec4 v_col;\nvarying float v_dist;\n"
    "varying vec3 v_normal;\nvarying vec3 v_tangent;\nvarying vec3 v_bitangent;\nvarying vec3 v_world;\n"
    "void main() {\n"
    "  vec4 t = u_textured > 0.5 ? texture2D(u_tex, v_uv) : vec4(1.0);\n"
    "  vec4 c = t * v_col;\n"
    "  if (u_alphacut > 0.0 && c.a < u_alphacut) discard;\n"
    "  float alpha = u_blend > 0.5 ? c.a : 1.0;\n"
    "  vec3 N = normalize(v_normal);\n"
    "  if (u_hasnrm > 0.5 && dot(v_tangent, v_tangent) > 0.0 && dot(v_bitangent, v_bitangent) > 0.0) {\n"
    "    vec3 n = texture2D(u_nrmtex, v_uv).xyz * 2.0 - 1.0;\n"
    "    n.xy *= u_nrmscale;\n"
    "    N = normalize(n.x * v_tangent + n.y * v_bitangent + n.z * N);\n"
    "  }\n"
    "  float roughness = u_roughness;\n"
    "  float metal = u_metallic;\n"
    "  if (u_hasmr > 0.5) {\n"
    "    vec4 mr = texture2D(u_mrtex, v_uv);\n"
    "    roughness *= mr.g;\n"
    "    metal *= mr.b;\n"
    "  }\n"
    "  roughness = clamp(roughness, 0.04, 1.0);\n"
    "  vec3 L = normalize(u_light);\n"
    "  vec3 V = normalize(u_eye - v_world);\n"
    "  vec3 H = normalize(L + V);\n"
    "  float ndl = max(dot(N, L), 0.0);\n"
    "  float ndh = max(dot(N, H), 0.0);\n"
    "  float ndv = max(dot(N, V), 0.0);\n"
    "  float diffuse = 0.5 + 0.5 * ndl;\n"
    "  float shininess = mix(96.0, 4.0, roughness);\n"
    "  float specular = pow(ndh, shininess) * (1.0 - 0.75 * roughness) * ndl;\n"
    "  vec3 f0 = mix(vec3(0.04), c.rgb, metal);\n"
    "  float rim = pow(1.0 - ndv, 5.0) * (1.0 - roughness) * (1.0 - roughness);\n"
    "  vec3 fresnel = f0 + (1.0 - f0) * rim;\n"
    "  vec3 rgb = c.rgb * (1.0 - 0.9 * metal) * diffuse + fresnel * specular + fresnel * rim * 0.5;\n"
    "  float breathing = u_pulse > 0.5 ? 0.6 + 0.4 * sin(3.0 * u_time) : 1.0;\n"
    "  vec3 em = u_hasem > 0.5 ? texture2D(u_emtex, v_uv).rgb : vec3(1.0);\n"
    "  rgb += em * u_emissive * breathing;\n"
    "  rgb = mix(rgb, u_tint, u_tintmix);\n"
    "  gl_FragColor = vec4(mix(rgb, HAZE_COLOUR, Haze(v_dist)), alpha * u_alpha);\n"
    "}\n";

// Effect vertices arrive in world space with their own colour and have no normal, so they are not
// lit. The distance and the fog coordinate are computed as for terrain, which makes effects fade
// and darken like the ground below them.
const char kEffectsVertex[] = GL3D_HEADER
    "attribute vec3 a_pos;\nattribute vec2 a_uv;\nattribute vec4 a_col;\n"
    "uniform mat4 u_vp;\nuniform vec3 u_eye;\nuniform vec2 u_mapsize;\n"
    "varying vec2 v_uv;\nvarying vec4 v_col;\nvarying float v_dist;\nvarying vec2 v_fogpos;\n"
    "void main() {\n"
    "  gl_Position = u_vp * vec4(a_pos, 1.0);\n"
    "  v_uv = a_uv;\n"
    "  v_col = a_col;\n"
    "  v_dist = distance(a_pos, u_eye);\n"
    "  v_fogpos = a_pos.xz / u_mapsize;\n"
    "}\n";

// Alpha is multiplied by lit, so with alpha blending an effect over unexplored ground disappears
// instead of drawing a black shape. Over explored ground the colour is halved and the alpha kept.
// Without u_usefog the sample counts as 1.0, fully in sight.
const char kEffectsFragment[] = GL3D_HEADER GL3D_FOG_AND_HAZE
    "uniform sampler2D u_tex;\nuniform sampler2D u_fog;\n"
    "uniform float u_textured;\nuniform float u_alphacut;\nuniform float u_usefog;\n"
    "varying vec2 v_uv;\nvarying vec4 v_col;\nvarying float v_dist;\nvarying vec2 v_fogpos;\n"
    "void main() {\n"
    "  vec4 t = u_textured > 0.5 ? texture2D(u_tex, v_uv) : vec4(1.0);\n"
    "  vec4 c = t * v_col;\n"
    "  if (c.a < u_alphacut) discard;\n"
    "  float f = u_usefog > 0.5 ? texture2D(u_fog, v_fogpos).r : 1.0;\n"
    "  float lit = Lit(f);\n"
    "  gl_FragColor = vec4(mix(c.rgb * Visibility(f), HAZE_COLOUR, Haze(v_dist) * lit), c.a * lit);\n"
    "}\n";

// Here a_node is not a node number but the shade row, passed on for the ramp shader. That one
// samples at (row + 0.5) / 32, the middle of a texel: row 3 gives 0.109. Rows therefore run from 0
// to 31.
const char kClassicVertex[] = GL3D_HEADER
    "attribute vec3 a_pos;\nattribute vec2 a_uv;\nattribute vec4 a_col;\nattribute float a_node;\n"
    "uniform mat4 u_vp;\nuniform vec2 u_texscale;\n"
    "varying vec2 v_uv;\nvarying vec4 v_col;\nvarying float v_row;\n"
    "void main() {\n"
    "  gl_Position = u_vp * vec4(a_pos, 1.0);\n"
    "  v_uv = a_uv * u_texscale;\n"
    "  v_col = a_col;\n"
    "  v_row = a_node;\n"
    "}\n";

// A discarded pixel writes no depth either, so the empty parts of a sprite do not hide what is
// drawn behind them later.
const char kClassicFragment[] = GL3D_HEADER
    "uniform sampler2D u_tex;\nuniform float u_textured;\n"
    "varying vec2 v_uv;\nvarying vec4 v_col;\nvarying float v_row;\n"
    "void main() {\n"
    "  vec4 t = u_textured > 0.5 ? texture2D(u_tex, v_uv) : vec4(1.0);\n"
    "  if (t.a < 0.5 || v_col.a <= 0.0) discard;\n"
    "  gl_FragColor = t * v_col;\n"
    "}\n";

// The texture is a luminance-alpha index page; the ramp's row is the shade.
const char kClassicRampFragment[] = GL3D_HEADER
    "uniform sampler2D u_tex;\nuniform sampler2D u_ramp;\n"
    "varying vec2 v_uv;\nvarying vec4 v_col;\nvarying float v_row;\n"
    "void main() {\n"
    "  vec4 t = texture2D(u_tex, v_uv);\n"
    "  if (t.a < 0.5 || v_col.a <= 0.0) discard;\n"
    "  float i = floor(t.r * 255.0 + 0.5);\n"
    "  gl_FragColor = texture2D(u_ramp, vec2((i + 0.5) / 256.0, (v_row + 0.5) / 32.0)) * v_col;\n"
    "}\n";

// The driver's log of a shader or program, at most 2048 characters.
void PrintLog(const char *what, void(APIENTRY *getLog)(GLuint, GLsizei, GLsizei *, GLchar *), GLuint name)
{
    // One byte more than the driver is told about, and zeroed, so the text is terminated even if
    // the driver writes nothing.
    char log[2049] = {};
    GLsizei length = 0;
    getLog(name, 2048, &length, log);
    // The length becomes the precision of %.*s below. printf treats a negative precision as
    // absent, and one above 2048 would claim more than the driver was allowed to write.
    if (length < 0) length = 0;
    if (length > 2048) length = 2048;
    std::fprintf(stderr, "GL3D: %s failed: %.*s\n", what, int(length), log);
}

}  // namespace

GLuint GL3D_CompileShader(GLenum kind, const char *source)
{
    const GL3DFunctions &gl = g_GL3D.gl;
    GLuint shader = gl.CreateShader(kind);
    if (!shader) return 0;
    // A null length array tells GL that the source ends at its zero byte. GL copies the text, so
    // the caller may free it after this call.
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        PrintLog("shader", gl.GetShaderInfoLog, shader);
        // Only after the log has been printed, since the log belongs to the shader object.
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

// Compiles both shaders, links them and looks up the uniforms. The record is overwritten without
// deleting a program it already names, so pass an empty one. After -1 the name is 0 and the
// locations are -1.
int GL3D_BuildProgram(GL3DProgram *program, const char *vertexSource, const char *fragmentSource)
{
    const GL3DFunctions &gl = g_GL3D.gl;
    std::memset(program, 0, sizeof *program);
    // Zeroing is not enough, because 0 is a valid uniform location. GL ignores values sent to
    // location -1.
    for (GLint &location : program->uniforms) location = -1;
    GLuint vertex = GL3D_CompileShader(GL_VERTEX_SHADER, vertexSource);
    GLuint fragment = vertex ? GL3D_CompileShader(GL_FRAGMENT_SHADER, fragmentSource) : 0;
    if (!vertex || !fragment) {
        // The fragment shader is compiled only after the vertex shader has succeeded, so on this
        // path the vertex shader is the only one that can be left over.
        if (vertex) gl.DeleteShader(vertex);
        return -1;
    }
    GLuint name = gl.CreateProgram();
    gl.AttachShader(name, vertex);
    gl.AttachShader(name, fragment);
    // Has to come before the link, since slots bound later take effect only at the next link.
    // Binding a name that the program does not use is allowed.
    for (GLuint slot = 0; slot < 6; ++slot) gl.BindAttribLocation(name, slot, kAttributeNames[slot]);
    gl.LinkProgram(name);
    // The shaders are still attached, so GL only marks them here and frees them together with the
    // program. This covers the failed link below too.
    gl.DeleteShader(vertex);
    gl.DeleteShader(fragment);
    GLint ok = GL_FALSE;
    gl.GetProgramiv(name, GL_LINK_STATUS, &ok);
    if (!ok) {
        PrintLog("link", gl.GetProgramInfoLog, name);
        gl.DeleteProgram(name);
        return -1;
    }
    program->name = name;
    for (int u = 0; u < U_COUNT; ++u) program->uniforms[u] = gl.GetUniformLocation(name, kUniformNames[u]);
    return 0;
}

// Puts the size of u_nodes into a vertex source: three vec4 rows for each node, so 64 nodes give
// "192". Only the first "%d" is replaced and the rest is copied unchanged, so it is not read as a
// format. Returns null for a null source, a negative count, a missing mark or failed allocation.
// The caller frees the result with Mem_FreeIfSet.
char *GL3D_FormatNodeSource(const char *source, int nodes)
{
    if (!source || nodes < 0) return nullptr;
    const char *mark = std::strstr(source, "%d");
    if (!mark) return nullptr;
    char number[16];
    int digits = std::snprintf(number, sizeof number, "%d", nodes * 3);
    // The head ends before the mark, and the tail starts two characters later, after "%d".
    size_t head = size_t(mark - source), tail = std::strlen(mark + 2);
    char *out = static_cast<char *>(Mem_Alloc(head + size_t(digits) + tail + 1));
    if (!out) return nullptr;
    std::memcpy(out, source, head);
    std::memcpy(out + head, number, size_t(digits));
    // The extra byte copies the source's terminator, for which the allocation has added 1.
    std::memcpy(out + head + digits, mark + 2, tail + 1);
    return out;
}

// The node count is fixed in the source, so another batch size means building again. The first
// failure stops the chain and gives -1, but programs built before it stay in g_GL3D.programs.
int GL3D_BuildFramePrograms(int nodes)
{
    char *nodeVertex = GL3D_FormatNodeSource(kNodeVertex, nodes);
    char *pbrVertex = GL3D_FormatNodeSource(kPbrVertex, nodes);
    int rc = -1;
    if (nodeVertex && pbrVertex && GL3D_BuildProgram(&g_GL3D.programs[GL3D_PROG_TERRAIN], kTerrainVertex, kTerrainFragment) == 0 &&
        GL3D_BuildProgram(&g_GL3D.programs[GL3D_PROG_NODES], nodeVertex, kNodeFragment) == 0 &&
        GL3D_BuildProgram(&g_GL3D.programs[GL3D_PROG_PBR], pbrVertex, kPbrFragment) == 0 &&
        GL3D_BuildProgram(&g_GL3D.programs[GL3D_PROG_EFFECTS], kEffectsVertex, kEffectsFragment) == 0)
        rc = 0;
    // Both texts are freed whether or not the build worked; one of them may be null if its
    // formatting failed.
    Mem_FreeIfSet(nodeVertex);
    Mem_FreeIfSet(pbrVertex);
    return rc;
}

int GL3D_BuildClassicProgram(int ramp)
{
    GL3DProgram *program = &g_GL3D.programs[ramp ? GL3D_PROG_CLASSIC_RAMP : GL3D_PROG_CLASSIC];
    // Makes repeated calls cheap, so this can be called before each use. It also keeps
    // GL3D_BuildProgram from overwriting the record of a live program.
    if (program->name) return 0;
    if (ramp && g_GL3D.rampFailed) return -1;
    int rc = GL3D_BuildProgram(program, kClassicVertex, ramp ? kClassicRampFragment : kClassicFragment);
    if (rc != 0 && ramp) g_GL3D.rampFailed = 1;
    return rc;
}

// Expects a program that has been built. The values are copied from g_GL3D at this moment, so set
// camera, time and tint first. Uniforms that belong to one kind of draw, such as u_model or u_fog,
// are left to the caller.
void GL3D_UseProgram(GL3DProgram *program)
{
    const GL3DFunctions &gl = g_GL3D.gl;
    const GLint *u = program->uniforms;
    // Has to come first, because the glUniform calls act on the program in use.
    gl.UseProgram(program->name);
    // Needs no test of the location, as each of the six vertex shaders uses u_vp.
    gl.UniformMatrix4fv(u[U_VP], 1, GL_FALSE, g_GL3D.viewProjection);
    if (u[U_EYE] >= 0) gl.Uniform3f(u[U_EYE], g_GL3D.eye[0], g_GL3D.eye[1], g_GL3D.eye[2]);
    if (u[U_LIGHT] >= 0) gl.Uniform3f(u[U_LIGHT], g_GL3D.light[0], g_GL3D.light[1], g_GL3D.light[2]);
    if (u[U_TIME] >= 0) gl.Uniform1f(u[U_TIME], g_GL3D.time);
    if (u[U_TINTMIX] >= 0) gl.Uniform1f(u[U_TINTMIX], g_GL3D.tintMix);
    if (u[U_TINT] >= 0) gl.Uniform3f(u[U_TINT], g_GL3D.tint[0], g_GL3D.tint[1], g_GL3D.tint[2]);
    // Samplers take the number of a texture unit, not a texture name, so the main texture has to
    // be bound on unit 0.
    gl.Uniform1i(u[U_TEX], 0);
}
