// GL3D in the program's own OpenGL window (Xvfb with Mesa): start-up, the
// renderer state it must leave as SDL had it, refused batches, and what the
// shader programs draw.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "render/gl3d.h"
#include "render/gl3d_internal.h"
#include "support/gl_window.h"

namespace {

// The test's own reader of the GL state SDL relies on, independent of GL3D's.
struct GlReader {
    // APIENTRY gives these pointers the calling convention of the driver's own functions, which on
    // some platforms is not the compiler's default.
    void(APIENTRY *GetIntegerv)(GLenum, GLint *);
    void(APIENTRY *GetBooleanv)(GLenum, GLboolean *);
    void(APIENTRY *GetFloatv)(GLenum, GLfloat *);
    GLboolean(APIENTRY *IsEnabled)(GLenum);
    void(APIENTRY *GetVertexAttribiv)(GLuint, GLenum, GLint *);
    void(APIENTRY *ActiveTexture)(GLenum);

    // Looks the functions up by name through SDL, so a GL context must already be current. False
    // means at least one name was not found, and Snapshot must then not be called, since it uses
    // the pointers unchecked.
    bool Load()
    {
        // The cast takes its type from the field itself, so the two cannot drift apart when a
        // signature is edited.
        GetIntegerv = reinterpret_cast<decltype(GetIntegerv)>(SDL_GL_GetProcAddress("glGetIntegerv"));
        GetBooleanv = reinterpret_cast<decltype(GetBooleanv)>(SDL_GL_GetProcAddress("glGetBooleanv"));
        GetFloatv = reinterpret_cast<decltype(GetFloatv)>(SDL_GL_GetProcAddress("glGetFloatv"));
        IsEnabled = reinterpret_cast<decltype(IsEnabled)>(SDL_GL_GetProcAddress("glIsEnabled"));
        GetVertexAttribiv =
            reinterpret_cast<decltype(GetVertexAttribiv)>(SDL_GL_GetProcAddress("glGetVertexAttribiv"));
        ActiveTexture = reinterpret_cast<decltype(ActiveTexture)>(SDL_GL_GetProcAddress("glActiveTexture"));
        return GetIntegerv && GetBooleanv && GetFloatv && IsEnabled && GetVertexAttribiv && ActiveTexture;
    }

    // Every item, a line each, so a difference names itself.
    std::string Snapshot()
    {
        // Taking a snapshot must leave the state as it found it, because the text is compared with
        // another taken later. The one thing changed on the way is the active texture unit, which
        // is put back after the loop over the units.
        std::ostringstream out;
        // GL writes as many values as the item has, whatever count says: four for the viewport and
        // the scissor box. So v holds four, and count sets how many are printed.
        auto ints = [&](const char *name, GLenum what, int count) {
            GLint v[4] = {};
            GetIntegerv(what, v);
            out << name << ":";
            for (int i = 0; i < count; ++i) out << " " << v[i];
            out << "\n";
        };
        auto enabled = [&](const char *name, GLenum what) { out << name << ": " << int(IsEnabled(what)) << "\n"; };
        ints("program", GL_CURRENT_PROGRAM, 1);
        GLint active = 0;
        // Read before the loop below moves the active unit, both to report it and to restore it.
        GetIntegerv(GL_ACTIVE_TEXTURE, &active);
        out << "active texture: " << active << "\n";
        // The 2D binding query answers for the unit that is active, so this line shows what SDL's
        // next bind would replace.
        ints("binding of the active unit", GL_TEXTURE_BINDING_2D, 1);
        // The binding of a unit can be read only while that unit is active, hence the switch. The
        // lines come out as "unit 1 binding: 5", a form one of the tests searches for.
        for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
            ActiveTexture(unit);
            out << "unit " << (unit - GL_TEXTURE0) << " ";
            ints("binding", GL_TEXTURE_BINDING_2D, 1);
        }
        // Without this, unit 1 would stay active after the snapshot and SDL's next bind would go
        // to the wrong unit.
        ActiveTexture(GLenum(active));
        ints("array buffer", GL_ARRAY_BUFFER_BINDING, 1);
        ints("element array buffer", GL_ELEMENT_ARRAY_BUFFER_BINDING, 1);
        ints("viewport", GL_VIEWPORT, 4);
        ints("scissor box", GL_SCISSOR_BOX, 4);
        ints("blend src rgb", GL_BLEND_SRC_RGB, 1);
        ints("blend dst rgb", GL_BLEND_DST_RGB, 1);
        ints("blend src alpha", GL_BLEND_SRC_ALPHA, 1);
        ints("blend dst alpha", GL_BLEND_DST_ALPHA, 1);
        ints("blend equation rgb", GL_BLEND_EQUATION_RGB, 1);
        ints("blend equation alpha", GL_BLEND_EQUATION_ALPHA, 1);
        ints("cull face mode", GL_CULL_FACE_MODE, 1);
        ints("front face", GL_FRONT_FACE, 1);
        ints("depth func", GL_DEPTH_FUNC, 1);
        enabled("blend", GL_BLEND);
        enabled("scissor test", GL_SCISSOR_TEST);
        enabled("depth test", GL_DEPTH_TEST);
        enabled("cull face", GL_CULL_FACE);
        enabled("texture 2D", GL_TEXTURE_2D);
        GLboolean b[4] = {};
        GetBooleanv(GL_DEPTH_WRITEMASK, b);
        out << "depth write mask: " << int(b[0]) << "\n";
        GetBooleanv(GL_COLOR_WRITEMASK, b);
        out << "colour write mask: " << int(b[0]) << int(b[1]) << int(b[2]) << int(b[3]) << "\n";
        GLfloat f[4] = {};
        GetFloatv(GL_COLOR_CLEAR_VALUE, f);
        out << "clear colour: " << f[0] << " " << f[1] << " " << f[2] << " " << f[3] << "\n";
        GetFloatv(GL_CURRENT_COLOR, f);
        out << "current colour: " << f[0] << " " << f[1] << " " << f[2] << " " << f[3] << "\n";
        // Attribute arrays are switched on by index, so one left enabled by a shader draw would
        // still be read by whoever draws next. The first eight are watched.
        for (GLuint i = 0; i < 8; ++i) {
            GLint on = 0;
            GetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
            out << "attribute array " << i << ": " << on << "\n";
        }
        // These three are the fixed-function client arrays, a separate set of switches from the
        // generic attribute arrays above.
        enabled("vertex array", GL_VERTEX_ARRAY);
        enabled("colour array", GL_COLOR_ARRAY);
        enabled("texture coordinate array", GL_TEXTURE_COORD_ARRAY);
        return out.str();
    }
};

// A map of 64 x 48 world units seen from straight above, filling the view:
// x to the right, z downwards, higher y nearer.
constexpr float kMapW = 64.0f, kMapH = 48.0f;
// Stored column by column, so the last four numbers are the translation. Clip x is 2x/64 - 1 and
// clip y is 1 - 2z/48: the corner (0, 0) lands top left at (-1, 1) and (32, 24) in the centre.
// Clip z is -0.001y, so greater heights get smaller depths. The pixel checks take the window as
// 320 x 240, which makes 5 pixels per world unit.
const float kMapView[16] = {2.0f / kMapW, 0, 0, 0, 0, 0, -0.001f, 0, 0, -2.0f / kMapH, 0, 0, -1, 1, 0, 1};
const float kEye[3] = {32.0f, 50.0f, 24.0f};  // near: no haze
const float kUp[3] = {0.0f, 1.0f, 0.0f};

// Terrain layout: position, normal (up), texture coordinates.
std::vector<float> TerrainQuad()
{
    // The corners run top left, top right, bottom right, bottom left, the order kQuad expects. All
    // normals point up, and the texture spans the map once.
    return {0, 0, 0, 0, 1, 0, 0, 0, kMapW, 0, 0, 0, 1, 0, 1, 0, kMapW, 0, kMapH, 0, 1, 0, 1, 1,
            0, 0, kMapH, 0, 1, 0, 0, 1};
}

// Two triangles sharing the diagonal from corner 0 to corner 2. It fits the vertices of all the
// quad builders here because they list their corners in the same order around the rectangle.
const uint16_t kQuad[6] = {0, 1, 2, 0, 2, 3};

// Effects layout over the rectangle x0..x1, z0..z1 at height y.
std::vector<float> EffectQuad(float x0, float z0, float x1, float z1, float y, const float rgba[4])
{
    // Nine floats a vertex: position, texture coordinates, colour. The height y goes between the
    // corner's x and z, so the table holds only the parts that differ.
    std::vector<float> v;
    const float corners[4][4] = {{x0, z0, 0, 0}, {x1, z0, 1, 0}, {x1, z1, 1, 1}, {x0, z1, 0, 1}};
    for (const auto &c : corners) v.insert(v.end(), {c[0], y, c[1], c[2], c[3], rgba[0], rgba[1], rgba[2], rgba[3]});
    return v;
}

// Classic sprite vertices of a canvas rectangle at depth z, one texture
// coordinate for all four corners (or the whole texture with u < 0).
std::vector<float> ClassicQuad(float x0, float y0, float x1, float y1, float z, const float rgba[4], float row,
                               float u = -1, float v = -1)
{
    // Ten floats a vertex: position, texture coordinates, colour, then the ramp row. The sign of u
    // alone decides for both coordinates, so a v passed with a negative u is ignored.
    std::vector<float> out;
    const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
    for (const auto &c : corners)
        out.insert(out.end(), {c[0], c[1], z, u < 0 ? c[2] : u, u < 0 ? c[3] : v, rgba[0], rgba[1], rgba[2],
                               rgba[3], row});
    return out;
}

// Fixture for the tests below: it adds the state reader to the window and renderer of
// GlWindowTest, and keeps the text the last Init printed. GL3D itself is not started by SetUp, so
// each test calls for it when it is ready.
class GL3DWindow : public GlWindowTest {
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be asked for here. Going on would look up GL functions without knowing that there is
        // a window to ask.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(reader.Load());
    }
    int Init()
    {
        // Google Test allows one stderr capture at a time, so Init must not be called while a test
        // has its own capture open.
        testing::internal::CaptureStderr();
        int rc = GL3D_Init(app.window, app.renderer);
        initLog = testing::internal::GetCapturedStderr();
        return rc;
    }
    void StartFrame(const SDL_Rect *view = nullptr, float red = 0, float green = 0, float blue = 1)
    {
        // The camera is set ahead of the frame it belongs to. With the default arguments the frame
        // covers the whole window and clears to blue, a colour that shows plainly where nothing
        // was drawn.
        GL3D_SetCamera(kMapView, kEye, kUp);
        GL3D_BeginFrame3D(app.renderer, windowW, windowH, view, red, green, blue);
    }
    GlReader reader{};
    std::string initLog;
};

const float kWhite[4] = {1, 1, 1, 1};
const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};

}  // namespace

TEST_F(GL3DWindow, InitBuildsItsProgramsOnce)
{
    // Start-up is expected to build the programs from terrain to effects and to leave the two
    // classic ones at name 0 until they are asked for.
    ASSERT_EQ(Init(), 0) << initLog;
    EXPECT_NE(initLog.find("GL3D: "), std::string::npos);
    EXPECT_NE(initLog.find(", 64 nodes per draw\n"), std::string::npos) << initLog;
    EXPECT_EQ(GL3D_NodesPerDraw(), 64);
    EXPECT_EQ(GL3D_GetRenderer(), app.renderer);
    for (int p = GL3D_PROG_TERRAIN; p <= GL3D_PROG_EFFECTS; ++p) EXPECT_NE(g_GL3D.programs[p].name, 0u) << p;
    EXPECT_EQ(g_GL3D.programs[GL3D_PROG_CLASSIC].name, 0u);
    EXPECT_EQ(g_GL3D.programs[GL3D_PROG_CLASSIC_RAMP].name, 0u);
    // Zero stands for not measured yet. After the classic programs are prepared it is the real
    // number of bits, or -1 in a window that has no depth buffer.
    EXPECT_EQ(GL3D_GetClassicDepthBits(), 0);

    testing::internal::CaptureStderr();
    EXPECT_EQ(GL3D_PrepareClassicPrograms(app.renderer), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("GL3D: classic view depth "), std::string::npos);
    EXPECT_NE(g_GL3D.programs[GL3D_PROG_CLASSIC].name, 0u);
    EXPECT_NE(g_GL3D.programs[GL3D_PROG_CLASSIC_RAMP].name, 0u);
    // The platform asked for a depth buffer for its OpenGL window.
    EXPECT_GE(GL3D_GetClassicDepthBits(), 24);

    // Again on the same renderer and context: nothing is rebuilt.
    GLuint terrain = g_GL3D.programs[GL3D_PROG_TERRAIN].name;
    // The empty log and the unchanged program name together show the early way out. The classic
    // programs, made after the first start-up, must survive it too.
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(initLog, "");
    EXPECT_EQ(g_GL3D.programs[GL3D_PROG_TERRAIN].name, terrain);
    EXPECT_NE(g_GL3D.programs[GL3D_PROG_CLASSIC].name, 0u);
}

namespace {
// Stands in for SDL's loader and passes all names through except one, so a single entry point is
// missing from an otherwise working driver.
void *LoaderWithoutUniform4fv(const char *name)
{
    return std::strcmp(name, "glUniform4fv") == 0 ? nullptr : SDL_GL_GetProcAddress(name);
}
}  // namespace

TEST_F(GL3DWindow, AMissingEntryPointStopsInit)
{
    // The loader is a global setting. It is put back with nullptr before the last Init, which
    // would otherwise fail in the same way, as would the tests that follow.
    GL3D_SetProcLoader(LoaderWithoutUniform4fv);
    EXPECT_EQ(Init(), -1);
    GL3D_SetProcLoader(nullptr);
    EXPECT_EQ(initLog, "GL3D: no glUniform4fv\n");
    EXPECT_EQ(GL3D_IsReady(), 0);
    // A failed start must not block a later one: with the usual loader back, the same window and
    // renderer work.
    EXPECT_EQ(Init(), 0);
}

TEST_F(GL3DWindow, SdlStateSurvivesABatchAndAFrame)
{
    ASSERT_EQ(Init(), 0);
    // What the batch and the frame draw with, made before SDL draws.
    const uint8_t white[4] = {255, 255, 255, 255};
    GL3DTexture *whiteTexture = GL3D_CreateTextureRGBA(white, 1, 1, 0, 0);
    // Full sight over the whole map, so the fog takes nothing from the colours checked later.
    const uint8_t fog[4] = {255, 255, 255, 255};
    GL3DTexture *fogTexture = GL3D_CreateTextureL8(fog, 4, 1);
    // One texel of two bytes, index 7 and alpha 255. Which index it is makes no difference here,
    // because the whole ramp below holds the value 200.
    const uint8_t index[2] = {7, 255};
    GL3DTexture *indexTexture = GL3D_CreateTextureLA(index, 1, 1);
    std::vector<uint8_t> ramp(256 * 32 * 4, 200);
    GL3DTexture *rampTexture = GL3D_CreateRampTexture(ramp.data());
    std::vector<float> terrain = TerrainQuad();
    GL3DMesh *terrainMesh = GL3D_CreateMesh(GL3D_LAYOUT_TERRAIN, terrain.data(), 4, kQuad, 6);
    // A node model quad (node 0) with both windings, facing up to the light.
    std::vector<float> model;
    for (const auto &c : {std::pair{8.f, 8.f}, {24.f, 8.f}, {24.f, 24.f}, {8.f, 24.f}})
        model.insert(model.end(), {c.first, 2, c.second, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0});
    // The same two triangles in both directions, so one copy of the quad faces the viewer
    // whichever winding is culled.
    const uint16_t bothWindings[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    GL3DMesh *modelMesh = GL3D_CreateMesh(GL3D_LAYOUT_NODES, model.data(), 4, bothWindings, 12);
    ASSERT_TRUE(whiteTexture && fogTexture && indexTexture && rampTexture && terrainMesh && modelMesh);

    // SDL draws with its clip on and a blended texture.
    SDL_Texture *blue = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
    ASSERT_NE(blue, nullptr);
    // In ABGR8888 the top byte is alpha, 0x80, and the next one blue. Blended over black this
    // gives about 128 of blue, the value checked for SDL's own texture near the end.
    const std::vector<uint32_t> texels(16, 0x80FF0000u);  // blue at half alpha
    SDL_UpdateTexture(blue, nullptr, texels.data(), 16);
    SDL_SetTextureBlendMode(blue, SDL_BLENDMODE_BLEND);
    // Covers x 8 to 307 and y 8 to 227. The fills and the batch below cross its left edge on
    // purpose.
    const SDL_Rect clip = {8, 8, 300, 220};
    SDL_RenderSetClipRect(app.renderer, &clip);
    const SDL_Rect blueRect = {20, 200, 20, 20};
    SDL_RenderCopy(app.renderer, blue, nullptr, &blueRect);
    // A planar picture: SDL binds its second plane on texture unit 1.
    SDL_Texture *planar = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STATIC, 4, 4);
    ASSERT_NE(planar, nullptr);
    // A 4 x 4 picture in this format has 16 bytes of brightness and two colour planes of 2 x 2,
    // all zero here.
    const uint8_t planes[16 + 4 + 4] = {};
    SDL_UpdateTexture(planar, nullptr, planes, 4);
    const SDL_Rect planarRect = {60, 200, 8, 8};
    SDL_RenderCopy(app.renderer, planar, nullptr, &planarRect);
    // SDL may hold its draws in a queue, so they are forced out to GL first. Otherwise the
    // snapshot would show the state from before them.
    SDL_RenderFlush(app.renderer);
    const std::string before = reader.Snapshot();
    // Makes sure unit 1 really has a texture bound. With nothing there, a batch that lost the
    // binding would pass unnoticed.
    EXPECT_EQ(before.find("unit 1 binding: 0\n"), std::string::npos) << before;

    // A classic batch through both programs and all three passes (the
    // first quad reaches past the clip's left edge), then a 3D frame in the
    // top-right quarter: terrain, a model, effects.
    std::vector<float> sprite = ClassicQuad(0, 120, 40, 140, 0.5f, kRed, 0);
    std::vector<float> shaded = ClassicQuad(50, 120, 90, 140, 0.5f, kWhite, 3, 0.5f, 0.5f);
    std::vector<float> effect = EffectQuad(40, 30, 60, 44, 3, kGreen);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A node is nine floats of rotation and scale followed by a translation of three, here the
    // identity at the origin.
    const float node[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    GL3DDrawRun run{};
    run.indexCount = 12;
    const SDL_Rect view = {160, 0, 160, 120};
    GL3D_SetFogTexture(fogTexture, kMapW, kMapH);
    // Takes the state as it should be and compares twice, after the batch and after the frame, so
    // a difference points to one of them. An ASSERT in here leaves the lambda only, not the test.
    auto batchAndFrame = [&](const std::string &before) {
        ASSERT_EQ(GL3D_BeginClassic(app.renderer, 1), 0);
        for (int pass : {GL3D_PASS_OPAQUE, GL3D_PASS_DEPTH_ONLY, GL3D_PASS_TRANSLUCENT})
            GL3D_DrawClassic(nullptr, nullptr, nullptr, sprite.data(), 4, kQuad, 6, pass);
        GL3D_DrawClassic(nullptr, indexTexture, rampTexture, shaded.data(), 4, kQuad, 6, GL3D_PASS_OPAQUE);
        GL3D_EndClassic();
        EXPECT_EQ(reader.Snapshot(), before);
        // The view is half the window in both directions, so one world unit is 2.5 pixels. The
        // effect from x 40 to 60 covers pixels 100 to 150 of the view, and is checked at 125.
        StartFrame(&view);
        GL3D_DrawTerrain(terrainMesh, whiteTexture, 0, 6);
        GL3D_DrawModel(modelMesh, identity, node, nullptr, 1, &run, 1, 1.0f);
        GL3D_DrawEffects(effect.data(), 4, kQuad, 6, nullptr, 0, 1);
        GL3D_EndFrame3D();
        EXPECT_EQ(reader.Snapshot(), before);
    };
    batchAndFrame(before);

    // SDL's next fill lands in place, in colour and inside its clip.
    SDL_SetRenderDrawColor(app.renderer, 255, 255, 0, 255);
    // Covers x 100 to 129. The checks at 99 and 130 sit one pixel outside on either side, so a
    // viewport or projection left wrong by a single pixel is caught.
    const SDL_Rect fill = {100, 150, 30, 20};
    SDL_RenderFillRect(app.renderer, &fill);
    // Starts at x 0 but the clip begins at 8: pixel 12 must be filled and pixel 4 must stay black,
    // which shows that SDL's scissor is in force again.
    const SDL_Rect edge = {0, 180, 30, 10};
    SDL_RenderFillRect(app.renderer, &edge);
    SurfacePtr picture = ReadBack();
    ASSERT_NE(picture, nullptr);
    const Rgba yellow = {255, 255, 0, 255}, black = {0, 0, 0, 255};
    EXPECT_TRUE(PixelIs(picture.get(), 115, 160, yellow));
    EXPECT_TRUE(PixelIs(picture.get(), 99, 160, black));
    EXPECT_TRUE(PixelIs(picture.get(), 130, 160, black));
    EXPECT_TRUE(PixelIs(picture.get(), 12, 185, yellow));
    EXPECT_TRUE(PixelIs(picture.get(), 4, 185, black));
    // What the batch and the frame drew is there too (the clip held for the batch).
    EXPECT_TRUE(PixelIs(picture.get(), 20, 130, {255, 0, 0, 255}));
    // Inside the red sprite, which starts at x 0, but left of the clip.
    EXPECT_TRUE(PixelIs(picture.get(), 4, 130, black));
    EXPECT_TRUE(PixelIs(picture.get(), 70, 130, {200, 200, 200, 255}));
    EXPECT_TRUE(PixelIs(picture.get(), 160 + 2, 118, {255, 255, 255, 255}));  // terrain
    EXPECT_TRUE(PixelIs(picture.get(), 160 + 40, 40, {255, 0, 0, 255}));      // model
    EXPECT_TRUE(PixelIs(picture.get(), 160 + 125, 92, {0, 255, 0, 255}, 1));  // effect
    // Two pixels left of the view. Black here means the frame's blue clear kept to its rectangle.
    EXPECT_TRUE(PixelIs(picture.get(), 158, 40, black));                      // outside the view
    EXPECT_TRUE(PixelIs(picture.get(), 30, 210, {0, 0, 128, 255}, 2));        // SDL's own texture

    // Again with SDL's clip off: the scissor test stays off for SDL.
    SDL_RenderSetClipRect(app.renderer, nullptr);
    // SDL applies a changed clip when it draws, so a fill and a flush are needed before the new
    // state can be read.
    SDL_RenderFillRect(app.renderer, &edge);
    SDL_RenderFlush(app.renderer);
    batchAndFrame(reader.Snapshot());
    SDL_SetRenderDrawColor(app.renderer, 255, 0, 255, 255);
    // Lies wholly below the old clip, which ended at y 227, and reaches past both its sides. A
    // scissor left on from the first round would cut it away.
    const SDL_Rect corner = {0, 230, 320, 10};
    SDL_RenderFillRect(app.renderer, &corner);
    picture = ReadBack();
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(PixelIs(picture.get(), 2, 235, {255, 0, 255, 255}));
    EXPECT_TRUE(PixelIs(picture.get(), 318, 235, {255, 0, 255, 255}));

    SDL_DestroyTexture(blue);
    SDL_DestroyTexture(planar);
    GL3D_FreeMesh(terrainMesh);
    GL3D_FreeMesh(modelMesh);
    for (GL3DTexture *t : {whiteTexture, fogTexture, indexTexture, rampTexture}) GL3D_FreeTexture(t);
}

TEST_F(GL3DWindow, BatchWithAnSdlTextureLeavesSdlDrawingRight)
{
    ASSERT_EQ(Init(), 0);
    SDL_Texture *green = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 2, 2);
    ASSERT_NE(green, nullptr);
    // Opaque green in ABGR8888: alpha FF, blue 00, green FF, red 00.
    const uint32_t greens[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
    SDL_UpdateTexture(green, nullptr, greens, 8);
    SDL_Texture *red = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 2, 2);
    const uint32_t reds[4] = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
    SDL_UpdateTexture(red, nullptr, reds, 8);
    // SDL draws the red texture last, then the batch binds the green one.
    const SDL_Rect first = {0, 0, 10, 10};
    SDL_RenderCopy(app.renderer, red, nullptr, &first);
    ASSERT_EQ(GL3D_BeginClassic(app.renderer, 1), 0);
    std::vector<float> sprite = ClassicQuad(20, 20, 60, 60, 0.5f, kWhite, 0);
    // The vertex colour is white, so the sprite shows the green of the SDL texture unchanged.
    GL3D_DrawClassic(green, nullptr, nullptr, sprite.data(), 4, kQuad, 6, GL3D_PASS_OPAQUE);
    GL3D_EndClassic();
    // SDL must bind its red texture again, and fill untextured.
    const SDL_Rect again = {100, 20, 20, 20};
    // SDL remembers which texture it bound last and skips a repeated bind. If that memory still
    // said red after the batch, this copy would come out green.
    SDL_RenderCopy(app.renderer, red, nullptr, &again);
    SDL_SetRenderDrawColor(app.renderer, 0, 0, 255, 255);
    const SDL_Rect fill = {150, 20, 20, 20};
    SDL_RenderFillRect(app.renderer, &fill);
    SurfacePtr picture = ReadBack();
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(PixelIs(picture.get(), 40, 40, {0, 255, 0, 255}));
    EXPECT_TRUE(PixelIs(picture.get(), 110, 30, {255, 0, 0, 255}));
    EXPECT_TRUE(PixelIs(picture.get(), 160, 30, {0, 0, 255, 255}));
    SDL_DestroyTexture(green);
    SDL_DestroyTexture(red);
}

TEST_F(GL3DWindow, ClassicBatchRefusedUnderATargetOrAScale)
{
    ASSERT_EQ(Init(), 0);
    // The classic programs are made first, so the refusals below can come only from the render
    // target or the scale.
    ASSERT_EQ(GL3D_PrepareClassicPrograms(app.renderer), 0);
    SDL_Texture *target =
        SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, 32, 32);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(SDL_SetRenderTarget(app.renderer, target), 0);
    // Clearing and flushing makes SDL carry out the switch to the target in GL, so that the
    // snapshot holds the target's state and not the window's.
    SDL_RenderClear(app.renderer);
    SDL_RenderFlush(app.renderer);
    std::string before = reader.Snapshot();
    EXPECT_EQ(GL3D_BeginClassic(app.renderer, 1), -1);
    // Refused too, although the programs already exist: the check of the target comes before any
    // early success.
    EXPECT_EQ(GL3D_PrepareClassicPrograms(app.renderer), -1);
    EXPECT_EQ(reader.Snapshot(), before);
    SDL_SetRenderTarget(app.renderer, nullptr);

    SDL_RenderSetScale(app.renderer, 2.0f, 2.0f);
    SDL_RenderClear(app.renderer);
    SDL_RenderFlush(app.renderer);
    before = reader.Snapshot();
    EXPECT_EQ(GL3D_BeginClassic(app.renderer, 1), -1);
    EXPECT_EQ(reader.Snapshot(), before);
    SDL_RenderSetScale(app.renderer, 1.0f, 1.0f);

    // With the target and the scale back to normal the batch starts, so a refusal leaves nothing
    // behind that blocks later ones.
    ASSERT_EQ(GL3D_BeginClassic(app.renderer, 1), 0);
    // One batch at a time, and no 3D frame inside it.
    EXPECT_EQ(GL3D_BeginClassic(app.renderer, 1), -1);
    GL3D_BeginFrame3D(app.renderer, windowW, windowH, nullptr, 0, 0, 0);
    // Beginning a frame returns nothing, so the flag is the evidence that the call was turned
    // down.
    EXPECT_EQ(g_GL3D.inFrame3D, 0);
    GL3D_EndClassic();
    SDL_DestroyTexture(target);
}

TEST_F(GL3DWindow, ClassicBatchRefusedWithoutADepthBuffer)
{
    // A window of our own without depth bits, and its own renderer.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    // The depth size set above takes effect when the window and its context are created, so it has
    // to come before this call.
    SDL_Window *window =
        SDL_CreateWindow("no depth", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    testing::internal::CaptureStderr();
    // Called directly and not through Init, which would use the fixture's window and open a second
    // stderr capture inside this one.
    ASSERT_EQ(GL3D_Init(window, renderer), 0);
    SDL_RenderClear(renderer);
    SDL_RenderFlush(renderer);
    // Taken after start-up and a flushed clear, so it covers just the refused batch.
    const std::string before = reader.Snapshot();
    EXPECT_EQ(GL3D_BeginClassic(renderer, 1), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reader.Snapshot(), before);
    // Minus one, not the 0 of an unmeasured buffer: the depth was looked for and found missing.
    EXPECT_EQ(GL3D_GetClassicDepthBits(), -1);
    EXPECT_NE(err.find("GL3D: classic view depth -1 bits\n"), std::string::npos) << err;
    EXPECT_EQ(GL3D_PrepareClassicPrograms(renderer), -1);
    // GL3D's objects belong to this renderer's context, so they are released while it still
    // exists.
    GL3D_Shutdown();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

TEST_F(GL3DWindow, TerrainFollowsTheFog)
{
    ASSERT_EQ(Init(), 0);
    const uint8_t white[4] = {255, 255, 255, 255};
    GL3DTexture *texture = GL3D_CreateTextureRGBA(white, 1, 1, 0, 1);
    // Explored on the left half, unexplored on the right.
    const uint8_t fog[4] = {128, 128, 26, 26};
    GL3DTexture *fogTexture = GL3D_CreateTextureL8(fog, 4, 1);
    std::vector<float> terrain = TerrainQuad();
    GL3DMesh *mesh = GL3D_CreateMesh(GL3D_LAYOUT_TERRAIN, terrain.data(), 4, kQuad, 6);
    ASSERT_TRUE(texture && fogTexture && mesh);
    // Another size changes nothing.
    const uint8_t dark[8] = {};
    // The call returns nothing, so the picture has to tell. Had these eight zero texels been
    // taken, the left half would turn black and the first check below would fail.
    GL3D_UpdateTextureL8(fogTexture, dark, 8, 1);

    GL3D_SetFogTexture(fogTexture, kMapW, kMapH);
    StartFrame();
    // Four fog texels over 64 units are 16 units each, with the change at x 32, pixel 160. Pixels
    // 64 and 256 are at x 12.8 and 51.2, each between the centres of two equal texels, so
    // filtering does not alter the values.
    GL3D_DrawTerrain(mesh, texture, 0, 6);
    GL3D_EndFrame3D();
    SurfacePtr picture = ReadBack();
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(PixelIs(picture.get(), 64, 120, {128, 128, 128, 255}, 1));  // fog 0.5: half bright
    EXPECT_TRUE(PixelIs(picture.get(), 256, 120, {0, 0, 0, 255}));         // fog 0.1: black

    const uint8_t seen[4] = {255, 255, 255, 255};
    // Same 4 x 1 size as the texture, so this update is taken, and the next frame shows both
    // halves at full brightness.
    GL3D_UpdateTextureL8(fogTexture, seen, 4, 1);
    StartFrame();
    GL3D_DrawTerrain(mesh, texture, 0, 6);
    GL3D_EndFrame3D();
    picture = ReadBack();
    EXPECT_TRUE(PixelIs(picture.get(), 64, 120, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelIs(picture.get(), 256, 120, {255, 255, 255, 255}));
    GL3D_FreeMesh(mesh);
    GL3D_FreeTexture(texture);
    GL3D_FreeTexture(fogTexture);
}

TEST_F(GL3DWindow, EffectsVanishOverUnexploredGround)
{
    ASSERT_EQ(Init(), 0);
    const uint8_t fog[4] = {255, 255, 26, 26};
    GL3DTexture *fogTexture = GL3D_CreateTextureL8(fog, 4, 1);
    ASSERT_NE(fogTexture, nullptr);
    GL3D_SetFogTexture(fogTexture, kMapW, kMapH);
    StartFrame(nullptr, 0, 0, 1);
    // Opaque white over the whole map. Its alpha, not its colour, must follow the fog: darkening
    // the colour would leave black on the right instead of the blue clear.
    std::vector<float> effect = EffectQuad(0, 0, kMapW, kMapH, 1, kWhite);
    GL3D_DrawEffects(effect.data(), 4, kQuad, 6, nullptr, 0, 1);
    GL3D_EndFrame3D();
    SurfacePtr picture = ReadBack();
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(PixelIs(picture.get(), 64, 120, {255, 255, 255, 255}));  // in sight
    EXPECT_TRUE(PixelIs(picture.get(), 256, 120, {0, 0, 255, 255}));     // alpha 0: the clear colour stays
    GL3D_FreeTexture(fogTexture);
}

TEST_F(GL3DWindow, ModelRunsHiddenNodesAndNodeBase)
{
    ASSERT_EQ(Init(), 0);
    // Three quads on nodes 0, 1 and 2; each drawn in both windings.
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    // Quad q covers x 16q to 16q + 16 and z 0 to 16, which is 80 x 80 pixels. The centres are at
    // pixels 40, 120 and 200, the points checked below.
    for (int q = 0; q < 3; ++q) {
        const float x0 = 16.0f * q, x1 = x0 + 16.0f;
        const float *colour = q == 2 ? kGreen : kRed;
        for (const auto &c : {std::pair{x0, 0.f}, {x1, 0.f}, {x1, 16.f}, {x0, 16.f}})
            vertices.insert(vertices.end(), {c.first, 2, c.second, 0, 1, 0, 0, 0, colour[0], colour[1],
                                             colour[2], 1, float(q)});
        // First vertex of the quad. For q = 2 it is 8, and the twelve indices are 8 9 10, 8 10 11
        // and the same two triangles turned round. So quad q starts at index 12q, and the runs
        // below use 0 and 24.
        const uint16_t b = uint16_t(4 * q);
        indices.insert(indices.end(), {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3), b,
                                       uint16_t(b + 2), uint16_t(b + 1), b, uint16_t(b + 3), uint16_t(b + 2)});
    }
    GL3DMesh *mesh = GL3D_CreateMesh(GL3D_LAYOUT_NODES, vertices.data(), 12, indices.data(), 36);
    ASSERT_NE(mesh, nullptr);
    const int nodeCount = 101;
    std::vector<float> nodes(size_t(nodeCount) * 12, 0.0f);
    // Ones at 0, 4 and 8 are the diagonal of the 3 x 3 part, so the nodes start out as identities.
    // The translation is at 9 to 11.
    for (int n = 0; n < nodeCount; ++n) nodes[n * 12 + 0] = nodes[n * 12 + 4] = nodes[n * 12 + 8] = 1.0f;
    nodes[2 * 12 + 11] = 24.0f;  // node 2 moves 24 units south
    std::vector<uint8_t> hidden(nodeCount, 0);
    // Hides the second quad by its node, though its indices lie in the same run as the first
    // quad's and are submitted with them.
    hidden[1] = 1;
    auto run = [](int firstIndex, int indexCount, int firstNode, int lastNode) {
        GL3DDrawRun r{};
        r.firstIndex = firstIndex, r.indexCount = indexCount, r.firstNode = firstNode, r.lastNode = lastNode;
        return r;
    };
    // The last two runs name the same indices and differ just in their node range. The range 0 to
    // 100 exceeds the 64 nodes of a draw and must be left out, while 2 to 2 must work.
    const GL3DDrawRun runs[3] = {
        run(0, 24, 0, 1),    // quads 0 and 1; node 1 hidden
        run(24, 12, 0, 100),  // 101 nodes: more than a draw carries
        run(24, 12, 2, 2),    // quad 2 alone, node base 2
    };
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    StartFrame(nullptr, 0, 0, 1);
    // Two runs only. The third would paint the very pixels that have to stay blue to show that the
    // second was dropped.
    GL3D_DrawModel(mesh, identity, nodes.data(), hidden.data(), nodeCount, runs, 2, 1.0f);
    GL3D_EndFrame3D();
    SurfacePtr picture = ReadBack();
    ASSERT_NE(picture, nullptr);
    const Rgba blue = {0, 0, 255, 255};
    EXPECT_TRUE(PixelIs(picture.get(), 40, 40, {255, 0, 0, 255}));
    EXPECT_TRUE(PixelIs(picture.get(), 120, 40, blue));  // hidden node
    EXPECT_TRUE(PixelIs(picture.get(), 200, 40, blue));  // run too wide
    // Where quad 2 would be if its run had been drawn: moved 24 units, it covers z 24 to 40,
    // pixels 120 to 200.
    EXPECT_TRUE(PixelIs(picture.get(), 200, 160, blue));

    StartFrame(nullptr, 0, 0, 1);
    // The vertices still carry node number 2 while the run starts at node 2, so the number has to
    // be taken relative to the run's first node. The quad must appear at its shifted place and not
    // at the old one.
    GL3D_DrawModel(mesh, identity, nodes.data(), hidden.data(), nodeCount, runs + 2, 1, 1.0f);
    GL3D_EndFrame3D();
    picture = ReadBack();
    EXPECT_TRUE(PixelIs(picture.get(), 200, 40, blue));
    EXPECT_TRUE(PixelIs(picture.get(), 200, 160, {0, 255, 0, 255}));
    GL3D_FreeMesh(mesh);
}

TEST_F(GL3DWindow, RampProgramTakesTheShadeTableTexel)
{
    ASSERT_EQ(Init(), 0);
    // Texel (x, y) of the ramp is (x, 8 y, 77).
    std::vector<uint8_t> ramp(256 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t *t = &ramp[(size_t(y) * 256 + x) * 4];
            // Red gives the column and green the row, so a wrong pixel tells which table entry was
            // read.
            t[0] = uint8_t(x), t[1] = uint8_t(8 * y), t[2] = 77, t[3] = 255;
        }
    GL3DTexture *rampTexture = GL3D_CreateRampTexture(ramp.data());
    const uint8_t page[4] = {255, 255, 0, 255};  // indices 255 and 0, both opaque
    GL3DTexture *indexTexture = GL3D_CreateTextureLA(page, 2, 1);
    ASSERT_TRUE(rampTexture && indexTexture);
    ASSERT_EQ(GL3D_BeginClassic(app.renderer, 1), 0);
    // u 0.25 is the centre of the first of two texels, index 255, and the row is 31. These are the
    // last column and row of the table, where being off by half a texel would show: red 255, green
    // 8 x 31 = 248.
    std::vector<float> top = ClassicQuad(10, 10, 50, 50, 0.5f, kWhite, 31, 0.25f, 0.5f);
    // The opposite corner of the table: u 0.75 picks index 0, and row 0 leaves just the constant
    // blue of 77.
    std::vector<float> bottom = ClassicQuad(60, 10, 100, 50, 0.5f, kWhite, 0, 0.75f, 0.5f);
    GL3D_DrawClassic(nullptr, indexTexture, rampTexture, top.data(), 4, kQuad, 6, GL3D_PASS_OPAQUE);
    GL3D_DrawClassic(nullptr, indexTexture, rampTexture, bottom.data(), 4, kQuad, 6, GL3D_PASS_OPAQUE);
    GL3D_EndClassic();
    SurfacePtr picture = ReadBack();
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(PixelIs(picture.get(), 30, 30, {255, 248, 77, 255}));
    EXPECT_TRUE(PixelIs(picture.get(), 80, 30, {0, 0, 77, 255}));
    GL3D_FreeTexture(rampTexture);
    GL3D_FreeTexture(indexTexture);
}

TEST_F(GL3DWindow, LaterSliceDrawnFirstStaysInFront)
{
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(GL3D_BeginClassic(app.renderer, 1), 0);
    // Slice 1 (nearer) first, then slice 0 over part of it.
    std::vector<float> near = ClassicQuad(10, 10, 60, 60, 0.75f, kRed, 0);
    std::vector<float> far = ClassicQuad(40, 40, 90, 90, 0.25f, kGreen, 0);
    GL3D_DrawClassic(nullptr, nullptr, nullptr, near.data(), 4, kQuad, 6, GL3D_PASS_OPAQUE);
    GL3D_DrawClassic(nullptr, nullptr, nullptr, far.data(), 4, kQuad, 6, GL3D_PASS_OPAQUE);
    GL3D_EndClassic();
    SurfacePtr picture = ReadBack();
    ASSERT_NE(picture, nullptr);
    // Both quads cover 40 to 60, and without a working depth test the second would have painted
    // this point green. Pixel (80, 80) belongs to the second quad alone and shows that it was
    // drawn at all.
    EXPECT_TRUE(PixelIs(picture.get(), 50, 50, {255, 0, 0, 255}));
    EXPECT_TRUE(PixelIs(picture.get(), 80, 80, {0, 255, 0, 255}));
}

TEST_F(GL3DWindow, TexturesIgnoreSdlsRowLength)
{
    ASSERT_EQ(Init(), 0);
    // SDL uploads from rows 64 pixels apart and may leave that row length set.
    SDL_Texture *sdl = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
    ASSERT_NE(sdl, nullptr);
    std::vector<uint32_t> wide(64 * 4, 0xFFFFFFFFu);
    // The pitch is 256 bytes, 64 pixels, for a texture only 4 pixels wide, so SDL has to tell GL
    // about the longer rows.
    SDL_UpdateTexture(sdl, nullptr, wide.data(), 64 * 4);
    const uint8_t quarters[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // The rows of quarters are 8 bytes apart. With a row length of 64 still set, GL would look for
    // the second row 256 bytes on, far past the end of this 16-byte array.
    GL3DTexture *texture = GL3D_CreateTextureRGBA(quarters, 2, 2, 0, 0);
    ASSERT_NE(texture, nullptr);
    StartFrame(nullptr, 0, 0, 0);
    std::vector<float> effect = EffectQuad(0, 0, kMapW, kMapH, 1, kWhite);
    GL3D_DrawEffects(effect.data(), 4, kQuad, 6, texture, 0, 0);
    GL3D_EndFrame3D();
    SurfacePtr picture = ReadBack();
    ASSERT_NE(picture, nullptr);
    // The four points are the centres of the four texels, so filtering does not mix the colours.
    // The two lower ones are those a wrong row length would spoil.
    EXPECT_TRUE(PixelIs(picture.get(), 80, 60, {255, 0, 0, 255}));
    EXPECT_TRUE(PixelIs(picture.get(), 240, 60, {0, 255, 0, 255}));
    EXPECT_TRUE(PixelIs(picture.get(), 80, 180, {0, 0, 255, 255}));
    EXPECT_TRUE(PixelIs(picture.get(), 240, 180, {255, 255, 255, 255}));
    GL3D_FreeTexture(texture);
    SDL_DestroyTexture(sdl);
}

TEST_F(GL3DWindow, PbrEmissiveBreathes)
{
    ASSERT_EQ(Init(), 0);
    // A black quad facing away from the light: only its emissive term shows.
    std::vector<float> vertices;
    for (const auto &c : {std::pair{0.f, 0.f}, {kMapW, 0.f}, {kMapW, kMapH}, {0.f, kMapH}})
        vertices.insert(vertices.end(), {c.first, 2, c.second, 0, -1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1});
    const uint16_t bothWindings[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    GL3DMesh *mesh = GL3D_CreateMesh(GL3D_LAYOUT_PBR, vertices.data(), 4, bothWindings, 12);
    ASSERT_NE(mesh, nullptr);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float node[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    GL3DDrawRun run{};
    run.indexCount = 12;
    run.emissive[0] = run.emissive[1] = run.emissive[2] = 1.0f;
    run.roughness = 1.0f;
    run.normalScale = 1.0f;
    // The wanted values fit 0.6 + 0.4 sin(3t) for a pulsing run. At t = 0 that is 0.6, or 153; at
    // pi/6 the sine is 1, giving 255; at pi/2 it is -1, giving 0.2, or 51. Without the pulse the
    // emissive stays at its full 1.0.
    const struct {
        int pulse;
        float seconds;
        int want;
    } cases[] = {{0, 0.5235988f, 255}, {1, 0.5235988f, 255}, {1, 1.5707964f, 51}, {1, 0.0f, 153}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "pulse " << c.pulse << " at " << c.seconds << " s");
        run.pulse = uint8_t(c.pulse);
        // The clock is handed in by the caller, so the brightness of a frame can be predicted
        // exactly. It has to be set before the model is drawn.
        GL3D_SetTime(c.seconds);
        StartFrame(nullptr, 0, 0, 1);
        GL3D_DrawModel(mesh, identity, node, nullptr, 1, &run, 1, 1.0f);
        GL3D_EndFrame3D();
        SurfacePtr picture = ReadBack();
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(PixelIs(picture.get(), 160, 120, {c.want, c.want, c.want, 255}, 1));
    }
    GL3D_FreeMesh(mesh);
}
