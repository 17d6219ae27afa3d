// GL3D without a GL context: node counts, node sources, layouts, the entry
// point look-up, and calls that must do nothing when GL3D is not ready.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "render/gl3d.h"

namespace {

// The required entry points in the order they are looked up, then the optional ones.
const char *const kRequired[] = {
    "glEnable", "glDisable", "glIsEnabled", "glGetIntegerv", "glGetBooleanv", "glGetFloatv", "glGetError",
    "glGetString", "glViewport", "glScissor", "glClear", "glClearColor", "glDepthFunc", "glDepthMask",
    "glColorMask", "glCullFace", "glFrontFace", "glBlendFunc", "glBlendFuncSeparate", "glBlendEquation",
    "glBlendEquationSeparate", "glActiveTexture", "glBindTexture", "glGenTextures", "glDeleteTextures",
    "glTexImage2D", "glTexSubImage2D", "glTexParameteri", "glPixelStorei", "glGenBuffers", "glDeleteBuffers",
    "glBindBuffer", "glBufferData", "glCreateShader", "glShaderSource", "glCompileShader", "glGetShaderiv",
    "glGetShaderInfoLog", "glDeleteShader", "glCreateProgram", "glAttachShader", "glLinkProgram",
    "glGetProgramiv", "glGetProgramInfoLog", "glUseProgram", "glDeleteProgram", "glGetUniformLocation",
    "glBindAttribLocation", "glUniform1i", "glUniform1f", "glUniform2f", "glUniform3f", "glUniform4fv",
    "glUniformMatrix4fv", "glVertexAttribPointer", "glEnableVertexAttribArray", "glDisableVertexAttribArray",
    "glGetVertexAttribiv", "glDrawElements"};
// A loader that has none of these still gets 0 back from GL3D_LoadEntryPoints, while one name
// absent from kRequired makes it -1.
const char *const kOptional[] = {"glGenerateMipmap", "glEnableClientState", "glDisableClientState", "glColor4f"};

// Every name FakeLoader has been asked for, in call order. It grows across calls and tests, so a
// test clears it before comparing.
std::vector<std::string> s_asked;
// The one name FakeLoader answers with null. Empty means nothing is missing, because no entry
// point has an empty name.
std::string s_missing;

// Records the request and hands back a pointer that is not null but is no function either. The
// look-up may store what it gets here but must not call it.
void *FakeLoader(const char *name)
{
    s_asked.push_back(name);
    // Static, so the address handed out stays valid after the call returns.
    static char something;
    return s_missing == name ? nullptr : &something;
}

}  // namespace

TEST(GL3D, NodesPerDrawFromVertexUniforms)
{
    // A node takes three vec4s, as the source test below shows. 64 vec4s give 16 nodes, 48 vec4s
    // with 16 left over, and three more vec4s, 67, give exactly one more node. 1024 stops at 64
    // nodes, and 32, 0 and -5 all end at the floor of 8.
    const struct {
        int vec4s, nodes;
    } cases[] = {{64, 16}, {1024, 64}, {32, 8}, {67, 17}, {0, 8}, {-5, 8}};
    for (const auto &c : cases) EXPECT_EQ(GL3D_NodesForVec4s(c.vec4s), c.nodes) << c.vec4s << " vec4s";
}

TEST(GL3D, FormatNodeSource)
{
    // The mark becomes three times the node count, so 16 nodes make 48. Running the text through a
    // printf function would misread the later percent signs and look for arguments that were not
    // passed.
    char *source = GL3D_FormatNodeSource("uniform vec4 u_nodes[%d];\nfloat a = 5.0 % 2.0; // %s\n", 16);
    ASSERT_NE(source, nullptr);
    // Only the node array's mark is replaced; other percent signs stay.
    EXPECT_STREQ(source, "uniform vec4 u_nodes[48];\nfloat a = 5.0 % 2.0; // %s\n");
    // The caller owns the returned text and releases it with Mem_Free, here before the pointer is
    // used again.
    Mem_Free(source);
    // 64 nodes make 192, three digits in place of the two characters of the mark, so the result is
    // longer than the source.
    source = GL3D_FormatNodeSource("u_nodes[%d]", 64);
    ASSERT_NE(source, nullptr);
    EXPECT_STREQ(source, "u_nodes[192]");
    Mem_Free(source);
    // Without a mark there is nowhere to put the count, and the answer is null, as it is for a
    // null source. Neither leaves anything to free.
    EXPECT_EQ(GL3D_FormatNodeSource("no mark", 8), nullptr);
    EXPECT_EQ(GL3D_FormatNodeSource(nullptr, 8), nullptr);
}

TEST(GL3D, LayoutFloats)
{
    const int want[] = {8, 13, 9, 17};
    for (int layout = 0; layout < 4; ++layout) EXPECT_EQ(GL3D_LayoutFloats(layout), want[layout]);
    // One step outside the four layouts at either end gives 0.
    EXPECT_EQ(GL3D_LayoutFloats(-1), 0);
    EXPECT_EQ(GL3D_LayoutFloats(4), 0);
}

TEST(GL3D, EntryPointsAreLookedUpInOrder)
{
    s_asked.clear();
    // Another test may have left a name here, which would make this look-up fail.
    s_missing.clear();
    EXPECT_EQ(GL3D_LoadEntryPoints(FakeLoader), 0);
    std::vector<std::string> want(std::begin(kRequired), std::end(kRequired));
    want.insert(want.end(), std::begin(kOptional), std::end(kOptional));
    // 59 required and 4 optional names. The fixed total notices a name dropped from these lists
    // even if the loader drops it too.
    EXPECT_EQ(want.size(), 63u);
    EXPECT_EQ(s_asked, want);
    // Optional ones may be missing.
    for (const char *name : kOptional) {
        s_missing = name;
        EXPECT_EQ(GL3D_LoadEntryPoints(FakeLoader), 0) << name;
    }
}

TEST(GL3D, AMissingEntryPointStopsTheLookUp)
{
    // Fails each required name in turn, so that no single look-up can go unchecked.
    for (size_t i = 0; i < std::size(kRequired); ++i) {
        s_asked.clear();
        s_missing = kRequired[i];
        testing::internal::CaptureStderr();
        EXPECT_EQ(GL3D_LoadEntryPoints(FakeLoader), -1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "GL3D: no " + s_missing + "\n");
        // The failed request is recorded too: when the first name, i = 0, is missing, exactly one
        // name has been asked for.
        EXPECT_EQ(s_asked.size(), i + 1) << "nothing after " << s_missing;
    }
}

TEST(GL3D, NothingHappensWhenNotReady)
{
    // One capture spans both GL3D_Init calls, which is why the message is searched for below and
    // not compared whole.
    testing::internal::CaptureStderr();
    EXPECT_EQ(GL3D_Init(nullptr, nullptr), -1);
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer *software = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(software, nullptr);
    // SDL_CreateWindow needs the video subsystem. The software renderer above draws into a surface
    // and has no window of its own.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window *window = SDL_CreateWindow("gl3d", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // A renderer that is not the OpenGL one is refused before GL is touched.
    EXPECT_EQ(GL3D_Init(window, software), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("GL3D: the renderer is not the OpenGL renderer"), std::string::npos) << err;
    // A refused GL3D_Init leaves no half-made state: not ready, and no renderer remembered.
    EXPECT_EQ(GL3D_IsReady(), 0);
    EXPECT_EQ(GL3D_GetRenderer(), nullptr);
    EXPECT_EQ(GL3D_BeginClassic(software, 1), -1);
    EXPECT_EQ(GL3D_PrepareClassicPrograms(software), -1);
    EXPECT_EQ(GL3D_SaveStateIfIdle(), 0);
    // Four bytes are exactly enough for one RGBA pixel, for 2 x 2 pixels of one byte, and for 1 x
    // 2 pixels of two bytes.
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(GL3D_CreateTextureRGBA(bytes, 1, 1, 0, 0), nullptr);
    EXPECT_EQ(GL3D_CreateTextureL8(bytes, 2, 2), nullptr);
    EXPECT_EQ(GL3D_CreateTextureLA(bytes, 1, 2), nullptr);
    EXPECT_EQ(GL3D_CreateRampTexture(bytes), nullptr);
    const float vertices[9] = {};
    const uint16_t indices[3] = {0, 0, 0};
    EXPECT_EQ(GL3D_CreateMesh(GL3D_LAYOUT_EFFECTS, vertices, 1, indices, 3), nullptr);
    // Draws outside a frame or batch are ignored.
    GL3D_BeginFrame3D(software, 8, 8, nullptr, 0, 0, 0);
    // The begin call above opened no frame, since GL3D is not ready, so this draw and the end call
    // have nothing to work on.
    GL3D_DrawEffects(vertices, 1, indices, 3, nullptr, 0, 0);
    GL3D_EndFrame3D();
    GL3D_DrawClassic(nullptr, nullptr, nullptr, vertices, 1, indices, 3, GL3D_PASS_OPAQUE);
    GL3D_EndClassic();
    GL3D_FreeTexture(nullptr);
    GL3D_FreeMesh(nullptr);
    // Shutting down without a successful GL3D_Init must be harmless too.
    GL3D_Shutdown();
    // The renderer goes before the surface, because it draws into the surface's pixels.
    SDL_DestroyRenderer(software);
    SDL_FreeSurface(surface);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
