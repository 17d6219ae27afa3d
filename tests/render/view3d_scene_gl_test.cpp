// The classic view tests' scene in the 3D view on a real GL context: sky at
// the top, a unit's model where the camera projects it, and the read-back
// of the GL layer around a whole 3D frame.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <memory>

#include "battle/classic_view_scene.h"
#include "render/view3d.h"
#include "render/view3d_internal.h"
#include "support/gl_window.h"
#include "world/terrain.h"

namespace {

const Rgba kSky = {140, 173, 219, 255};

class View3DSceneGl : public GlWindowTest {
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        app.scale = 1.0f;
        app.canvasW = app.windowW = windowW;
        app.canvasH = app.windowH = windowH;
        view_ = std::make_unique<ViewWorld>();
        ASSERT_TRUE(view_->ok());
        scene_ = BuildViewScene(*view_);
        ASSERT_TRUE(scene_.ok);
        GameWorld *w = view_->world();
        w->terrainGrid = TerrainGrid_Init(&w->terrainMap);
        ASSERT_NE(w->terrainGrid, nullptr);
        w->ready = 1;
        // The boxes' palette colour, bright against the untextured ground.
        w->terrainPalette.entries[KIT_PAL_BLUE][0] = 40;
        w->terrainPalette.entries[KIT_PAL_BLUE][1] = 80;
        w->terrainPalette.entries[KIT_PAL_BLUE][2] = 250;
        Fog_SetRevealAll(1);
        ASSERT_EQ(View3D_Init(&app), 0);
    }
    void TearDown() override
    {
        View3D_Shutdown(&app);
        if (view_) {
            ClearViewScene();
            Units_ReleaseDrawCaches();
            Fog_SetRevealAll(0);
            view_.reset();
        }
        GlWindowTest::TearDown();
    }
    // The window pixel the camera projects a world point to.
    static void Project(const float p[3], int w, int h, int *x, int *y)
    {
        float m[16];
        OrbitCam_ViewProjection(View3D_GetCamera(), m);
        float c[4];
        for (int r = 0; r < 4; ++r) c[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        *x = int((c[0] / c[3] * 0.5f + 0.5f) * float(w));
        *y = int((0.5f - c[1] / c[3] * 0.5f) * float(h));
    }
    SurfacePtr Draw()
    {
        SDL_SetRenderDrawColor(app.renderer, 255, 0, 255, 255);
        SDL_RenderClear(app.renderer);
        View3D_Draw(view_->world(), &app, nullptr);
        return ReadBack();
    }
    std::unique_ptr<ViewWorld> view_;
    ViewScene scene_;
};

TEST_F(View3DSceneGl, SkyAboveAndTheUnitWhereItProjects)
{
    GameWorld *w = view_->world();
    Draw();  // builds the terrain and centres the camera
    OrbitCamera *cam = View3D_GetCamera();
    const Unit &unit = *Units_GetRecord(scene_.selected);
    cam->targetX = float(unit.x);
    cam->targetZ = float(unit.z);
    // Tilted low enough that the top of the view looks above the horizon
    // (lower, black ground reaches the top all the way to the far distance).
    cam->pitch = 0.3f;
    cam->distance = 160.0f;
    cam->yaw = 0.0f;
    SurfacePtr with = Draw();
    ASSERT_TRUE(with);
    EXPECT_TRUE(PixelIs(with.get(), windowW / 2, 1, kSky, 3));
    const float centre[3] = {float(unit.x), float(Terrain_GetHeight(w, unit.x, unit.z)) + 8.0f, float(unit.z)};
    int px = 0, py = 0;
    Project(centre, windowW, windowH, &px, &py);
    ASSERT_GT(px, 0);
    ASSERT_LT(px, windowW);
    ASSERT_GT(py, 0);
    ASSERT_LT(py, windowH);
    const Rgba drawn = PixelAt(with.get(), px, py);
    // The same frame without the unit shows something else there.
    Units_GetRecord(scene_.selected)->state = UNIT_FREE;
    SurfacePtr without = Draw();
    Units_GetRecord(scene_.selected)->state = UNIT_ALIVE;
    const Rgba behind = PixelAt(without.get(), px, py);
    EXPECT_NE(std::memcmp(&drawn, &behind, sizeof drawn), 0) << "pixel " << px << ", " << py;
    EXPECT_FALSE(PixelIs(with.get(), px, py, kSky, 3));
    // The box's south face, turned to the light (which comes from the south
    // and above), lit by half plus half its share: not the bare half that
    // a face turned away keeps.
    EXPECT_GT(drawn[2], drawn[0] + 40);
    EXPECT_NEAR(drawn[2], 250.0f * (0.5f + 0.5f * 0.48f / 0.9964436f), 6.0f);
}

}  // namespace
