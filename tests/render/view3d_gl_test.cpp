// The 3D view on a real GL context: init, whole frames read back, picking
// at the sky, and frames that leave the simulation alone.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>

#include "render/gl3d.h"
#include "render/orbit_camera.h"
#include "render/view3d.h"
#include "render/view3d_fixture.h"
#include "render/view3d_internal.h"
#include "support/gl_window.h"
#include "support/pixels.h"
#include "support/sim_hash.h"

namespace {

class View3DWindow : public GlWindowTest {
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        app.scale = 1.0f;
        app.canvasW = windowW;
        app.windowW = windowW;
        app.windowH = windowH;
        app.canvasH = windowH;
    }
    void TearDown() override
    {
        View3D_Shutdown(&app);
        GlWindowTest::TearDown();
    }
};

TEST_F(View3DWindow, InitTwiceStartsOnce)
{
    ASSERT_EQ(View3D_Init(&app), 0);
    EXPECT_EQ(View3D_Init(&app), 0);
    EXPECT_TRUE(View3D_IsReady());
    EXPECT_TRUE(GL3D_IsReady());
}

TEST_F(View3DWindow, WholeFrameShowsSkyAboveTheGround)
{
    ASSERT_EQ(View3D_Init(&app), 0);
    FakeWorld w(32, 32, 1, nullptr, 20);
    w->seaLevel = 0;
    SDL_SetRenderDrawColor(app.renderer, 255, 0, 255, 255);
    SDL_RenderClear(app.renderer);
    View3D_Draw(w.get(), &app, nullptr);
    // A low camera, high enough over the ground to keep its tilt: sky in
    // the top rows, ground (untextured: the terrain program's plain colour,
    // never the sky) at the bottom.
    g_View3D.camera.pitch = 0.25f;
    g_View3D.camera.distance = 400.0f;
    View3D_Draw(w.get(), &app, nullptr);
    SurfacePtr picture = ReadBack();
    ASSERT_TRUE(picture);
    EXPECT_TRUE(PixelIs(picture.get(), windowW / 2, 2, {140, 173, 219, 255}, 3));
    EXPECT_FALSE(PixelIs(picture.get(), windowW / 2, windowH - 3, {140, 173, 219, 255}, 3));
    int32_t x = 0, z = 0;
    EXPECT_EQ(View3D_ScreenToWorld(w.get(), &app, windowW / 2, 2, &x, &z), 0);
    EXPECT_EQ(View3D_PickUnit(w.get(), &app, windowW / 2, 2), -1);
    EXPECT_EQ(View3D_ScreenToWorld(w.get(), &app, windowW / 2, windowH - 3, &x, &z), 1);
}

// The window pixel where the view's camera puts a world point; false when
// it falls behind the eye or off the window.
bool ProjectWithView(int windowW, int windowH, float x, float y, float z, int *px, int *py)
{
    float m[16];
    OrbitCam_ViewProjection(&g_View3D.camera, m);
    float c[4];
    for (int r = 0; r < 4; ++r) c[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
    if (c[3] <= 0.0f) return false;
    *px = int((c[0] / c[3] * 0.5f + 0.5f) * float(windowW));
    *py = int((0.5f - c[1] / c[3] * 0.5f) * float(windowH));
    return *px >= 0 && *px < windowW && *py >= 0 && *py < windowH;
}

// A low camera at the north edge of the map, looking out over it: past the
// edge lies black ground all the way to the haze, and the sky stays above.
TEST_F(View3DWindow, BlackGroundPastTheMapEdgeAndTheSkyAbove)
{
    ASSERT_EQ(View3D_Init(&app), 0);
    FakeWorld w(32, 32, 1, nullptr, 20);
    w->seaLevel = 0;
    View3D_Draw(w.get(), &app, nullptr);
    OrbitCamera &camera = g_View3D.camera;
    camera.targetX = 512.0f;
    camera.targetZ = 0.0f;
    camera.yaw = 0.0f;  // the eye south of the target, looking north
    camera.pitch = 0.25f;
    camera.distance = 400.0f;
    View3D_Draw(w.get(), &app, nullptr);
    SurfacePtr picture = ReadBack();
    ASSERT_TRUE(picture);
    const Rgba sky = {140, 173, 219, 255};
    EXPECT_TRUE(PixelIs(picture.get(), windowW / 2, 2, sky, 3));
    // Ground 100, 1500 and 2000 units past the edge: black, nearer than
    // the haze begins (the haze's distance is drawn from the corners of
    // long triangles, so a little of it may show).
    for (float past : {100.0f, 1500.0f, 2000.0f}) {
        int x = 0, y = 0;
        ASSERT_TRUE(ProjectWithView(windowW, windowH, 512.0f, -1.0f, -past, &x, &y)) << past;
        EXPECT_TRUE(PixelIs(picture.get(), x, y, {0, 0, 0, 255}, 24)) << past << " units past the edge, at " << x
                                                                       << ", " << y;
    }
    // Far out the haze lightens it, but it is ground, not sky.
    int x = 0, y = 0;
    ASSERT_TRUE(ProjectWithView(windowW, windowH, 512.0f, -1.0f, -9000.0f, &x, &y));
    EXPECT_FALSE(PixelIs(picture.get(), x, y, sky, 12)) << "at " << x << ", " << y;
}

TEST_F(View3DWindow, FramesLeaveTheSimulationAlone)
{
    ASSERT_EQ(View3D_Init(&app), 0);
    FakeWorld w(32, 32);
    w->seaLevel = 5;
    const uint32_t before = SimHash_Tables();
    for (int i = 0; i < 10; ++i) View3D_Draw(w.get(), &app, nullptr);
    EXPECT_EQ(SimHash_Tables(), before);
}

}  // namespace
