// The 3D view on a real GL context: init, whole frames read back, picking
// at the sky, and frames that leave the simulation alone.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>

#include "render/gl3d.h"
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
    // A low camera: sky in the top rows, ground (untextured: the terrain
    // program's plain colour, never the sky) at the bottom.
    g_View3D.camera.pitch = 0.25f;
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
