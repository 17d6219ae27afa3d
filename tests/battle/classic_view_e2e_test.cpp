// The scene of classic_view_scene.h drawn whole through the classic
// backend on the software renderer.
#include <gtest/gtest.h>

#include <vector>

#include "battle/world_hash.h"
#include "core/rng.h"
#include "render/classic_view.h"
#include "battle/classic_view_scene.h"
#include "render/world_pass.h"
#include "render/shadow_layers.h"
#include "units/fx_anim.h"
#include "units/particles.h"
#include "units/selection.h"
#include "world/features.h"
#include "world/terrain.h"

class ClassicViewScene : public ClassicViewTest {
protected:
    void SetUp() override
    {
        ClassicViewTest::SetUp();
        scene_ = BuildViewScene(View());
        ASSERT_TRUE(scene_.ok);
        ground_ = scene_.ground;
        selected_ = scene_.selected;
    }
    void TearDown() override
    {
        ClearViewScene();
        ClassicViewTest::TearDown();
    }
    void DrawFrame()
    {
        Clear(100, 100, 100);
        ClassicView_GetBackend()->draw(world(), &app, nullptr);
        SDL_RenderFlush(app.renderer);
    }
    std::vector<uint8_t> Pixels() const
    {
        const uint8_t *p = static_cast<const uint8_t *>(surface_->pixels);
        return std::vector<uint8_t>(p, p + size_t(surface_->pitch) * surface_->h);
    }

    ViewScene scene_;
    int ground_ = 0, selected_ = -1;
};

TEST_F(ClassicViewScene, ProbesOfOneFrame)
{
    DrawFrame();
    const int b = ground_ / 2;  // how far the ground lifts what stands on it
    // The selected unit's health bar: full, green, over a black back.
    HealthBar bar;
    ASSERT_EQ(Units_HealthBarFor(world(), selected_, &bar), 1);
    EXPECT_TRUE(PixelIs(bar.x + 15, bar.y + 2, {0, 255, 0, 255}));
    EXPECT_TRUE(PixelIs(bar.x, bar.y + 2, {0, 0, 0, 255}));
    // Right of the two models: one shadow, and where both fall, no darker.
    const Rgba single = Pixel(119, 84 - b);
    const Rgba both = Pixel(119, 104 - b);
    const int dark = 100 * (255 - SHADOW_ALPHA) / 255;
    EXPECT_NEAR(single[0], dark, 2);
    EXPECT_NEAR(both[0], single[0], 1);
    // The tree stands in front of the unit behind it.
    EXPECT_TRUE(PixelIs(56, 140 - b - 20, {0, 200, 0, 255}));
    // Explored ground out of sight is dimmed; never-seen ground is black.
    EXPECT_TRUE(PixelIs(300, 100, {53, 53, 53, 255}, 1));
    EXPECT_TRUE(PixelIs(300, 230, {0, 0, 0, 255}));
    EXPECT_TRUE(PixelIs(140, 60, {100, 100, 100, 255}));
    // The tree's shadow up and left of its trunk, translucent black over the
    // ground; the shot in flight in its model's colour.
    EXPECT_NEAR(Pixel(32, 94)[0], dark, 2);
    EXPECT_TRUE(PixelIs(19, 71, {220, 0, 0, 255}));
}

TEST_F(ClassicViewScene, DrawingTwiceGivesTheSamePixelsAndChangesNoSimulation)
{
    DrawFrame();
    const std::vector<uint8_t> first = Pixels();
    const uint32_t hash = WorldHash_Compute();
    const uint32_t rng = Rng_GetState();
    for (int k = 0; k < 10; ++k) DrawFrame();
    EXPECT_EQ(Pixels(), first);
    EXPECT_EQ(WorldHash_Compute(), hash);
    EXPECT_EQ(Rng_GetState(), rng);
}
