// The scene of classic_view_scene.h through the classic backend in the
// program's own OpenGL window: outside the fog it shows what the software
// renderer shows (within 2 a channel), with the depth path on and off, and
// the fog clouds on the simulation clock come out the same twice.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "battle/classic_view_scene.h"
#include "render/classic_view.h"
#include "render/fog_clouds.h"
#include "render/gl3d.h"
#include "render/model_depth.h"
#include "render/model_raster.h"
#include "render/shadow_layers.h"
#include "support/gl_window.h"

namespace {

// Each test builds its own world and scene inside the window that the base fixture opens. view_ is
// made after that window and must be gone before it closes, so SetUp and TearDown mirror each
// other.
class ClassicViewGl : public GlWindowTest {
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that call, so it has to be
        // checked here. Leaving early keeps view_ null, which TearDown relies on.
        if (IsSkipped() || HasFatalFailure()) return;
        view_ = std::make_unique<ViewWorld>();
        ASSERT_TRUE(view_->ok());
        scene_ = BuildViewScene(*view_);
        ASSERT_TRUE(scene_.ok);
        ModelDepth_Forget();
        ClassicView_SetFogSimClock(1);
    }
    void TearDown() override
    {
        ClassicView_SetFogSimClock(0);
        // Null when SetUp left early. Otherwise the scene, caches and buffers go while the world
        // and the renderer still exist, then the world, then the window.
        if (view_) {
            ClearViewScene();
            Units_ReleaseDrawCaches();
            ClassicView_Shutdown(&app);
            ModelDepth_Forget();
            Units_FreeDrawBuffers();
            view_.reset();
        }
        GlWindowTest::TearDown();
    }
    SurfacePtr Draw()
    {
        SDL_SetRenderDrawBlendMode(app.renderer, SDL_BLENDMODE_NONE);
        // This grey is the 100 from which ExpectProbes works out its shadow colour; change both
        // together.
        SDL_SetRenderDrawColor(app.renderer, 100, 100, 100, 255);
        SDL_RenderClear(app.renderer);
        ClassicView_GetBackend()->draw(view_->world(), &app, nullptr);
        return ReadBack();
    }
    void ExpectProbes(SDL_Surface *p)
    {
        // Half the ground's height is taken off y: with a ground of 20, the first shadow probe
        // reads row 84 - 10 = 74.
        const int b = scene_.ground / 2;
        HealthBar bar;
        ASSERT_EQ(Units_HealthBarFor(view_->world(), scene_.selected, &bar), 1);
        EXPECT_TRUE(PixelIs(p, bar.x + 15, bar.y + 2, {0, 255, 0, 255}, 2));
        EXPECT_TRUE(PixelIs(p, bar.x, bar.y + 2, {0, 0, 0, 255}, 2));
        // Black blended over the grey, in whole numbers: an alpha of 128 would give 100 * 127 /
        // 255 = 49.
        const int dark = 100 * (255 - SHADOW_ALPHA) / 255;
        EXPECT_TRUE(PixelIs(p, 119, 84 - b, {dark, dark, dark, 255}, 2));
        // Both models' shadows fall here, yet the expected colour is that of a single one:
        // overlapping shadows must not add up.
        EXPECT_TRUE(PixelIs(p, 119, 104 - b, {dark, dark, dark, 255}, 2));
        EXPECT_TRUE(PixelIs(p, 56, 140 - b - 20, {0, 200, 0, 255}, 2));
        EXPECT_TRUE(PixelIs(p, 32, 94, {dark, dark, dark, 255}, 2));
        EXPECT_TRUE(PixelIs(p, 19, 71, {220, 0, 0, 255}, 2));
        EXPECT_TRUE(PixelIs(p, 140, 60, {100, 100, 100, 255}, 2));
    }

    std::unique_ptr<ViewWorld> view_;
    ViewScene scene_;
};

TEST_F(ClassicViewGl, MatchesTheSoftwareProbesWithTheDepthPathOnAndOff)
{
    for (const char *depth : {"1", "0"}) {
        SCOPED_TRACE(std::string("VGR_MODEL_DEPTH=") + depth);
        env.Set("VGR_MODEL_DEPTH", depth);
        // Comes after the variable is set, so that the next draw goes by the new value and not by
        // what the previous round left.
        ModelDepth_Forget();
        SurfacePtr p = Draw();
        ASSERT_TRUE(p);
        ExpectProbes(p.get());
        // Never-seen ground is covered whatever the clouds do.
        EXPECT_TRUE(PixelIs(p.get(), 300, 230, {0, 0, 0, 255}, 2));
    }
}

TEST_F(ClassicViewGl, CloudsOnTheSimulationClockAreTheSameTwice)
{
    SurfacePtr first = Draw();
    SurfacePtr second = Draw();
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->h, second->h);
    const size_t bytes = size_t(first->pitch) * first->h;
    // Compared byte for byte with no tolerance: no tick runs between the two draws, so clouds on
    // the simulation clock have not moved.
    EXPECT_EQ(std::vector<uint8_t>((uint8_t *)first->pixels, (uint8_t *)first->pixels + bytes),
              std::vector<uint8_t>((uint8_t *)second->pixels, (uint8_t *)second->pixels + bytes));
    // Explored ground out of sight is clouded over.
    EXPECT_NE(PixelAt(first.get(), 300, 100), (Rgba{100, 100, 100, 255}));
}

}  // namespace
