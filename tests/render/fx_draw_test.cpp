#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "base/appcontext.h"
#include "support/gpu_recorder.h"
#include "units/projectiles.h"
#include "world/world.h"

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
    Particle free{}, attached{}, decal{}, ownedOnly{};
    free.unitSlot = -1;
    attached.unitSlot = 7;  // its unit is not shown this frame
    attached.drawnWithUnit = 1;
    ownedOnly.unitSlot = 7;  // a unit's particle not drawn with it: free
    decal.unitSlot = -1;
    decal.groundDecal = 1;
    EXPECT_EQ(Particles_InLayer(&free, PARTICLE_LAYER_FREE), 1);
    EXPECT_EQ(Particles_InLayer(&free, PARTICLE_LAYER_UNSHOWN), 0);
    EXPECT_EQ(Particles_InLayer(&ownedOnly, PARTICLE_LAYER_FREE), 1);
    EXPECT_EQ(Particles_InLayer(&ownedOnly, PARTICLE_LAYER_UNSHOWN), 0);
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

TEST(FxDraw, ShapeProjectilesBySizeAndColourOfTheirKind)
{
    GameWorld world{};
    world.cameraX = 100;
    world.cameraZ = 50;
    world.viewWidth = 640;
    world.viewHeight = 480;
    AppContext app{};
    ASSERT_EQ(Projectiles_ResetTable(6), 0);
    ProjectileTable *t = Projectiles_GetTable();
    // Kinds 1, 2, 3, 4 (not drawn without art), 5 (as "other"), then one
    // with an effect animation: only the first, second, third and fifth are
    // shapes. The first flies 40 high.
    const int kinds[6] = {1, 2, 3, 4, 5, 1};
    for (int i = 0; i < 6; ++i) {
        Projectile &p = t->slots[i];
        p = Projectile{};
        p.inUse = 1;
        p.kind = uint8_t(kinds[i]);
        p.x = 300 + 50 * i;
        p.z = 200;
        p.art = -1;
        p.shadow = -1;
    }
    t->slots[0].height = 40;
    t->slots[5].artKind = 2;
    GpuRecorder recorder(GpuRecorder::kOnly);
    Projectiles_DrawShapes(&world, &app);
    const auto squares = recorder.Of(GPU_OP_GEOMETRY);
    // Glow squares n = G, G - 4, ... above 5, a core, a 2 x 2 centre.
    struct Want {
        int cx, cy, halfSize;
        uint8_t r, g, b, a;
    } want[] = {
        {200, 130, 8, 230, 230, 210, 80},  {200, 130, 2, 245, 245, 225, 255}, {200, 130, 1, 255, 240, 180, 255},
        {250, 150, 16, 255, 130, 60, 80},  {250, 150, 12, 255, 130, 60, 80},  {250, 150, 8, 255, 130, 60, 80},
        {250, 150, 5, 245, 90, 35, 255},   {250, 150, 1, 255, 240, 180, 255}, {300, 150, 18, 110, 190, 255, 80},
        {300, 150, 14, 110, 190, 255, 80}, {300, 150, 10, 110, 190, 255, 80}, {300, 150, 6, 110, 190, 255, 80},
        {300, 150, 5, 80, 235, 255, 255},  {300, 150, 1, 255, 240, 180, 255}, {400, 150, 14, 255, 220, 90, 80},
        {400, 150, 10, 255, 220, 90, 80},  {400, 150, 6, 255, 220, 90, 80},   {400, 150, 4, 255, 180, 40, 255},
        {400, 150, 1, 255, 240, 180, 255},
    };
    ASSERT_EQ(squares.size(), std::size(want));
    for (size_t k = 0; k < squares.size(); ++k) {
        const GpuCall &c = *squares[k];
        const Want &w = want[k];
        ASSERT_EQ(c.vertexCount, 4);
        // The centre's square is (cx - 1, cy - 1) to (cx + 1, cy + 1).
        EXPECT_EQ(c.positions[0], float(w.cx - w.halfSize)) << k;
        EXPECT_EQ(c.positions[1], float(w.cy - w.halfSize)) << k;
        EXPECT_EQ(c.positions[4], float(w.cx + w.halfSize)) << k;
        EXPECT_EQ(c.positions[5], float(w.cy + w.halfSize)) << k;
        EXPECT_EQ(std::vector<uint8_t>(c.colours.begin(), c.colours.begin() + 4),
                  (std::vector<uint8_t>{w.r, w.g, w.b, w.a}))
            << k;
    }
    // Blending on for the shapes, the mode before put back after.
    const auto blends = recorder.Of(GPU_OP_BLEND);
    ASSERT_EQ(blends.size(), 2u);
    EXPECT_EQ(blends[0]->mode, GPU_BLEND_ALPHA);
    EXPECT_EQ(recorder.Calls().front().op, GPU_OP_BLEND);
    EXPECT_EQ(recorder.Calls().back().op, GPU_OP_BLEND);
    Projectiles_Clear();
}

TEST(FxDraw, BeamBrightnessByPassAndSpan)
{
    struct Case {
        int first, last, pass, alpha;
    } cases[] = {
        {4, 4, 0, 217},               // span 0: weight 256 in every pass
        {4, 4, 5, 60},
        {4, 5, 1, 146 * 120 / 256},   // span 1: 146 in passes 1..3
        {4, 5, 5, 84 * 60 / 256},     // and 84 elsewhere
        {4, 9, 2, 207 * 89 / 256},    // span 3
        {0, 0, 2, 256 * 89 / 256 * 154 / 256},  // a young beam is narrower
        {2, 2, 2, 256 * 89 / 256 * 205 / 256},
        {4, 4, 17, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Projectiles_BeamPassAlpha(c.first, c.last, c.pass), c.alpha) << c.first << " " << c.last << " " << c.pass;
    // The jitter changes with the frame and the point, never with anything else.
    EXPECT_EQ(Projectiles_BeamJitterHash(7, 3, 4), Projectiles_BeamJitterHash(7, 3, 4));
    EXPECT_NE(Projectiles_BeamJitterHash(7, 3, 4), Projectiles_BeamJitterHash(7, 4, 4));
    EXPECT_NE(Projectiles_BeamJitterHash(7, 3, 4), Projectiles_BeamJitterHash(7, 3, 5));
}
