#include <gtest/gtest.h>

#include "render/fx_draw.h"
#include "render/world_pass.h"
#include "units/fx_anim.h"
#include "units/particles.h"

TEST(FxDraw, FlashShapeOverItsLife)
{
    Particle p{};
    p.flashWidth = 40;
    p.flashHeight = 20;
    p.flashStrength = 16;
    int32_t intensity, hw, hh, core;
    p.age = 0;
    ASSERT_EQ(Particles_FlashShape(&p, &intensity, &hw, &hh, &core), 1);
    EXPECT_EQ(intensity, 152);
    EXPECT_EQ(hw, int(40 * 1.25f * 276 / 256));
    EXPECT_EQ(hh, int(20 * 1.25f * 268 / 256));
    EXPECT_EQ(core, int(16 * 9.6f * 0.0625f * 170 / 256));
    p.age = 10;  // f = 5: full core, halo shrinking
    ASSERT_EQ(Particles_FlashShape(&p, &intensity, &hw, &hh, &core), 1);
    EXPECT_EQ(intensity, (58 - 58 * 5) / 13 + 182);
    EXPECT_EQ(hw, int(40 * 1.25f * (256 - 40) / 256));
    EXPECT_EQ(core, int(16 * 9.6f * 0.0625f));
    p.age = 47;
    EXPECT_EQ(Particles_FlashShape(&p, &intensity, &hw, &hh, &core), 1);
    p.age = 48;
    EXPECT_EQ(Particles_FlashShape(&p, &intensity, &hw, &hh, &core), 0);
    p.age = 0;
    p.flashStrength = 0;  // no strength: no light
    EXPECT_EQ(Particles_FlashShape(&p, &intensity, &hw, &hh, &core), 0);
}

TEST(FxDraw, GlowingParticlesShowByPositionOnly)
{
    int shown = 0;
    for (int k = 0; k < 1600; ++k) {
        const int x = k * 37, z = k * 11;
        const int first = Particles_GlowShows(x, z);
        EXPECT_EQ(Particles_GlowShows(x, z), first);
        shown += first;
    }
    // Ten of sixteen positions show.
    EXPECT_NEAR(shown, 1000, 80);
}

TEST(FxDraw, LayersOfParticles)
{
    Particle free{}, attached{}, decal{};
    free.unitSlot = -1;
    attached.unitSlot = 7;  // its unit is not shown this frame
    decal.unitSlot = -1;
    decal.groundDecal = 1;
    EXPECT_EQ(Particles_InLayer(&free, PARTICLE_LAYER_FREE), 1);
    EXPECT_EQ(Particles_InLayer(&free, PARTICLE_LAYER_UNSHOWN), 0);
    EXPECT_EQ(Particles_InLayer(&attached, PARTICLE_LAYER_UNSHOWN), 1);
    EXPECT_EQ(Particles_InLayer(&attached, 7), 0);
    EXPECT_EQ(Particles_InLayer(&attached, PARTICLE_LAYER_FREE), 0);
    for (int layer : {PARTICLE_LAYER_FREE, PARTICLE_LAYER_UNSHOWN, 0})
        EXPECT_EQ(Particles_InLayer(&decal, layer), 0);
}

TEST(FxDraw, BilinearSampleWeighsByAlpha)
{
    FxAnim a{};
    uint32_t strip[4] = {0xFF0000FFu, 0x00FFFFFFu, 0xFF00FF00u, 0xFF000000u};  // 2 x 2, one frame
    int32_t w = 2, h = 2, zero = 0;
    a.frameCount = 1;
    a.cellWidth = 2;
    a.strip = strip;
    a.frameWidths = &w;
    a.frameHeights = &h;
    a.frameXOffsets = a.frameYOffsets = &zero;
    float out[3];
    FxAnim_SampleBilinear(&a, 0, 0.0f, 0.0f, out);
    EXPECT_FLOAT_EQ(out[0], 255);
    EXPECT_FLOAT_EQ(out[1], 0);
    FxAnim_SampleBilinear(&a, 0, 0.5f, 0.0f, out);  // half of a transparent texel adds nothing
    EXPECT_FLOAT_EQ(out[0], 127.5f);
    EXPECT_FLOAT_EQ(out[1], 0);
    FxAnim_SampleBilinear(&a, 0, 1.5f, 1.5f, out);  // three of the four texels lie outside
    EXPECT_FLOAT_EQ(out[0] + out[1] + out[2], 0);
    FxAnim_SampleBilinear(&a, 1, 0, 0, out);
    EXPECT_FLOAT_EQ(out[0], 0);
}
