#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "render/fx_draw.h"
#include "render/shadow_layers.h"
#include "render/view_fixture.h"
#include "render/world_pass.h"
#include "units/feature_sprite.h"
#include "support/gpu_recorder.h"
#include "units/mesh.h"
#include "units/unit_api.h"
#include "units/draw_hooks.h"
#include "units/fx_anim.h"
#include "units/particles.h"
#include "units/projectiles.h"
#include "world/features.h"
#include "world/terrain.h"

TEST(WorldPassGlow, AlphaOverTheBuild)
{
    struct Case {
        int hp, maxHp, alpha;
    } cases[] = {{0, 60, 0}, {30, 60, 255}, {15, 60, 127}, {45, 60, 127}, {60, 60, 0}, {99, 60, 0}, {-5, 60, 0},
                 {5, 0, 0}};
    for (const Case &c : cases) EXPECT_EQ(Units_BuildGlowAlpha(c.hp, c.maxHp), c.alpha) << c.hp << "/" << c.maxHp;
}


namespace {

// The fixture's tree sprite, green, as a feature definition; with its
// shadow sequence (drawn as a shadow) or without.
int AddViewTree(GameWorld *w, const char *name, bool shadow)
{
    w->featurePalette.entries[VIEW_TREE_INDEX][1] = 200;
    FeatureDef tree = KitDef(name);
    std::snprintf(tree.spriteFile, sizeof tree.spriteFile, "viewtree");
    std::snprintf(tree.sequence, sizeof tree.sequence, "viewtree");
    if (shadow) {
        std::snprintf(tree.shadowSequence, sizeof tree.shadowSequence, "viewtreeshad");
        tree.shadowTransparency = 1;
    }
    tree.height = 20;
    return KitAddFeatureDef(tree);
}

}  // namespace

class WorldPassTest : public ClassicViewTest
{
protected:
    // Trees of a new sprite def in sight with shadows on, `perRow` to a row
    // two cells apart, drawn through the classic view.
    void PlaceSpriteTrees(const char *name, int count, int perRow)
    {
        FillFog(1, FOG_IN_SIGHT);
        Units_SetDrawShadows(1);
        ClassicView_Register();
        world()->cameraX = world()->cameraZ = 0;
        const int def = AddViewTree(world(), name, true);
        for (int k = 0; k < count; ++k)
            ASSERT_GE(Features_Place(world(), def, 2 + k % perRow * 2, 3 + k / perRow * 2, 0, 0, 0, -1, 0), 0);
    }
};

TEST_F(WorldPassTest, HealthBarsAsExactRectangles)
{
    world()->cameraX = 0;
    world()->cameraZ = 0;
    struct Case {
        int hp, maxHp, fill;
        uint8_t r, g;
    } cases[] = {{19, 60, 9, 255, 0}, {20, 60, 10, 255, 255}, {40, 60, 20, 0, 255}, {60, 60, 30, 0, 255},
                 {5, 0, 30, 0, 255}};
    for (const Case &c : cases) {
        const int s = Spawn("FIGHTER", 1, 100, 120);
        U(s).hp = c.hp;
        U(s).maxHp = c.maxHp;
        HealthBar bar;
        ASSERT_EQ(Units_HealthBarFor(world(), s, &bar), 1);
        const float ground = float(Terrain_GetHeight(world(), 100, 120)) + Units_GetLift(world(), &U(s));
        EXPECT_EQ(bar.x, 100 - 16);
        EXPECT_EQ(bar.y, int(120 - ground * 0.5f) + 8);
        EXPECT_EQ(bar.fillWidth, c.fill) << c.hp;
        EXPECT_EQ(bar.r, c.r) << c.hp;
        EXPECT_EQ(bar.g, c.g) << c.hp;
        Clear(50, 50, 50);
        Units_DrawHealthBars(world(), &app);
        EXPECT_TRUE(PixelIs(bar.x, bar.y + 2, {0, 0, 0, 255}));  // the black back's first column
        EXPECT_TRUE(PixelIs(bar.x + c.fill, bar.y + 2, {c.r, c.g, 0, 255}));
        EXPECT_TRUE(PixelIs(bar.x + c.fill + 1, bar.y + 2, {0, 0, 0, 255}));
        EXPECT_TRUE(PixelIs(bar.x + 32, bar.y + 2, {50, 50, 50, 255}));
        U(s).state = 0;
        U(s).hp = 0;
    }
}

TEST_F(WorldPassTest, OtherPlayersBarsNeedTheSetupFlagAndSight)
{
    FillFog(1, FOG_IN_SIGHT);
    const int enemy = Spawn("FIGHTER", 2, 100, 120);
    HealthBar bar;
    EXPECT_EQ(Units_HealthBarFor(world(), enemy, &bar), 0);
    world()->lineup.cheatCodesAllowed = 1;
    EXPECT_EQ(Units_HealthBarFor(world(), enemy, &bar), 1);
    // A cloaked enemy shows no bar, unless everything is revealed.
    U(enemy).cloaked = 1;
    EXPECT_EQ(Units_HealthBarFor(world(), enemy, &bar), 0);
    Fog_SetRevealAll(1);
    EXPECT_EQ(Units_HealthBarFor(world(), enemy, &bar), 1);
    Fog_SetRevealAll(0);
    U(enemy).cloaked = 0;
    FillFog(1, FOG_EXPLORED);
    EXPECT_EQ(Units_HealthBarFor(world(), enemy, &bar), 0);
    // Off the view: no bar.
    const int own = Spawn("FIGHTER", 1, 900, 900);
    EXPECT_EQ(Units_HealthBarFor(world(), own, &bar), 0);
}

TEST_F(WorldPassTest, VisibleOrderKeepsSlotsAndPutsFliersLast)
{
    FillFog(1, FOG_IN_SIGHT);
    const int a = Spawn("FIGHTER", 1, 100, 150);
    const int flier = Spawn("FLIER", 1, 140, 20);
    const int b = Spawn("FIGHTER", 1, 160, 150);
    const int c = Spawn("FIGHTER", 1, 200, 90);
    const int far = Spawn("FIGHTER", 1, 900, 900);  // beyond the view's margin
    U(flier).airborne = 1;
    ASSERT_EQ(Units_CollectVisible(world()), 4);
    int n = 0;
    const int32_t *v = Units_VisibleUnits(&n);
    EXPECT_EQ(std::vector<int>(v, v + n), (std::vector<int>{c, a, b, flier}));
    EXPECT_EQ(Units_DrawDepth(&U(flier)), INT32_MAX);
    EXPECT_EQ(Units_DrawDepth(&U(a)), 150 >> 4);
    (void)far;
}

TEST_F(WorldPassTest, EqualUnitsAreDrawnInChunksOf32And8)
{
    FillFog(1, FOG_IN_SIGHT);
    UnitDef *def = Units_GetDef(Def("BIGBOX"));
    ASSERT_EQ(ensure_mesh_baked(def, 1), 0);
    ASSERT_EQ(def->bakedMeshes[1]->vertexCount, 2000);
    std::vector<int32_t> slots;
    for (int k = 0; k < 40; ++k) slots.push_back(Spawn("BIGBOX", 1, 100 + k, 100));
    GpuRecorder rec(GpuRecorder::kOnly);
    rec.KeepGeometry(false);
    Units_DrawBatch(&app, world(), Def("BIGBOX"), 1, slots.data(), 40);
    std::vector<int> totals;
    for (const GpuCall *c : rec.Of(GPU_OP_GEOMETRY))
        if (totals.empty() || totals.back() != c->vertexCount) totals.push_back(c->vertexCount);
    EXPECT_EQ(totals, (std::vector<int>{32 * 2000, 8 * 2000}));
}

TEST_F(WorldPassTest, HalfBuiltFrameShowsNoModel)
{
    FillFog(1, FOG_IN_SIGHT);
    const int s = Spawn("FACTORY", 1, 150, 150);
    U(s).underConstruction = 1;
    U(s).maxHp = 60;
    U(s).hp = 30;
    const int32_t slot = s;
    {
        GpuRecorder rec(GpuRecorder::kOnly);
        Units_DrawBatch(&app, world(), U(s).defIndex, U(s).colour, &slot, 1);
        EXPECT_TRUE(rec.Of(GPU_OP_GEOMETRY).empty());
    }
    U(s).hp = 31;
    GpuRecorder rec(GpuRecorder::kOnly);
    Units_DrawBatch(&app, world(), U(s).defIndex, U(s).colour, &slot, 1);
    EXPECT_FALSE(rec.Of(GPU_OP_GEOMETRY).empty());
}

TEST_F(WorldPassTest, OverlappingShadowsAreAsDarkAsOne)
{
    FillFog(1, FOG_IN_SIGHT);
    Units_SetDrawShadows(1);
    world()->cameraX = world()->cameraZ = 0;
    const int a = Spawn("FIGHTER", 1, 100, 120);
    const int b = Spawn("FIGHTER", 1, 120, 120);  // boxes 32 wide: they overlap
    const int32_t slots[2] = {a, b};
    Clear(100, 100, 100);
    Units_DrawShadows(world(), &app, slots, 2, 0);
    const int dark = 100 * (255 - SHADOW_ALPHA) / 255;
    const int ground = (std::max(Terrain_GetHeight(world(), 110, 120), int(world()->seaLevel)) >> 1);
    const int y = 120 - ground;
    EXPECT_TRUE(PixelIs(100 + 5 - 8, y, {dark, dark, dark, 255}, 2));  // a alone
    EXPECT_TRUE(PixelIs(110 + 5, y, {dark, dark, dark, 255}, 2));      // both
    EXPECT_TRUE(PixelIs(120 + 5 + 8, y, {dark, dark, dark, 255}, 2));  // b alone
    EXPECT_TRUE(PixelIs(120 + 5 + 40, y, {100, 100, 100, 255}));
    // A shadow reaching past the left edge is clipped, not lost.
    Clear(100, 100, 100);
    U(a).x = 2;
    Units_DrawShadows(world(), &app, slots, 1, 0);
    EXPECT_TRUE(PixelIs(0, y, {dark, dark, dark, 255}, 2));
    // Shadows off: nothing.
    Units_SetDrawShadows(0);
    Clear(100, 100, 100);
    Units_DrawShadows(world(), &app, slots, 2, 0);
    EXPECT_TRUE(PixelIs(115, y, {100, 100, 100, 255}));
}

TEST_F(WorldPassTest, EqualWhiteoutsShareOneFlush)
{
    FillFog(1, FOG_IN_SIGHT);
    world()->cameraX = world()->cameraZ = 0;
    const int a = Spawn("FIGHTER", 1, 100, 120);
    const int b = Spawn("ARCHER", 1, 160, 120);
    for (int s : {a, b}) {
        U(s).whiteout = 1;
        U(s).whiteoutTimer = 68;
    }
    Clear(20, 20, 20);
    ASSERT_EQ(Units_CollectVisible(world()), 2);
    int before = LightLayer_CompositeCount();
    Units_DrawSorted(&app, world(), 2);
    EXPECT_EQ(LightLayer_CompositeCount() - before, 1);
    // Full whiteout is white.
    const float ground = float(Terrain_GetHeight(world(), 100, 120));
    EXPECT_TRUE(PixelIs(100, int(120 - (ground + 8) * 0.5f), {255, 255, 255, 255}, 2));
    U(b).whiteoutTimer = 34;
    ASSERT_EQ(Units_CollectVisible(world()), 2);
    before = LightLayer_CompositeCount();
    Units_DrawSorted(&app, world(), 2);
    EXPECT_EQ(LightLayer_CompositeCount() - before, 2);
}

TEST_F(WorldPassTest, TreeRepaintsOverTheUnitBehindItOnly)
{
    FillFog(1, FOG_IN_SIGHT);
    ClassicView_Register();
    world()->cameraX = world()->cameraZ = 0;
    const int def = AddViewTree(world(), "VIEWTREE", false);
    // The tree stands on cell row 9; one unit behind it (row 8), one in
    // front (row 10), both overlapping its sprite.
    ASSERT_GE(Features_Place(world(), def, 3, 9, 56, 152, 0, -1, 0), 0);
    Spawn("FIGHTER", 1, 56, 140);
    Spawn("FIGHTER", 1, 72, 160);
    Clear(100, 100, 100);
    Units_DrawFeatures(world(), &app);
    Units_DrawWorld(world(), &app);
    const int b = Terrain_GetHeight(world(), 56, 140) / 2;
    EXPECT_TRUE(PixelIs(48, 140 - b - 20, {0, 200, 0, 255}));  // over the unit behind
    EXPECT_FALSE(PixelIs(62, 160 - b - 20, {0, 200, 0, 255}));  // under the one in front
    EXPECT_GT(Units_DrawRectCount(), 0);
    Features_FreeDefs();
}

TEST_F(WorldPassTest, CorpsesAreDrawnAsModelsWithTheirShadows)
{
    FillFog(1, FOG_IN_SIGHT);
    Units_SetDrawShadows(1);
    world()->cameraX = world()->cameraZ = 0;
    FeatureDef corpse = KitDef("FIGHTERCORPSE");
    std::snprintf(corpse.object, sizeof corpse.object, "fighter");
    const int def = KitAddFeatureDef(corpse);
    ASSERT_GE(Features_Place(world(), def, 6, 6, 104, 104, 0, -1, 0), 0);
    {
        GpuRecorder rec(GpuRecorder::kOnly);
        Corpses_DrawModels(&app, world());
        EXPECT_FALSE(rec.Of(GPU_OP_GEOMETRY).empty());
    }
    Clear(100, 100, 100);
    Features_DrawModelShadows(world(), &app);
    const int dark = 100 * (255 - SHADOW_ALPHA) / 255;
    const int y = 104 - std::max(Terrain_GetHeight(world(), 104, 104), int(world()->seaLevel)) / 2;
    EXPECT_TRUE(PixelIs(104 + 5 + 4, y, {dark, dark, dark, 255}, 2));
    EXPECT_TRUE(PixelIs(104 + 60, y, {100, 100, 100, 255}));
    // Not shown to the viewer: neither.
    FillFog(1, FOG_UNSEEN);
    GpuRecorder rec(GpuRecorder::kOnly);
    Corpses_DrawModels(&app, world());
    Features_DrawModelShadows(world(), &app);
    EXPECT_TRUE(rec.Of(GPU_OP_GEOMETRY).empty());
    Features_FreeDefs();
}

// Feature sprites and their shadows drawn through the classic view, frame
// after frame with their textures kept, give the picture of each frame
// uploaded afresh for its one drawing.
TEST_F(WorldPassTest, KeptSpriteTexturesDrawTheSamePictureAsFreshOnes)
{
    // Overlapping trees, so that shadows fall over sprites and sprites over shadows.
    PlaceSpriteTrees("KEPTTREE", 12, 4);
    ASSERT_FALSE(HasFatalFailure());

    // The reference: every drawing with a texture made, uploaded and destroyed for it.
    Clear(100, 100, 100);
    uint32_t pal[256];
    Palette_ToArgb(&world()->featurePalette, pal, nullptr);
    const FeatureSprite *body = FeatureSprite_Get("viewtree", "viewtree", pal);
    const FeatureSprite *shade = FeatureSprite_Get("viewtree", "viewtreeshad", pal);
    ASSERT_TRUE(body && shade && body->frameCount > 0 && shade->frameCount > 0);
    auto fresh = [&](const FeatureSprite *s, int x, int y, bool shadow) {
        SDL_Texture *t = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                           s->widths[0], s->heights[0]);
        ASSERT_NE(t, nullptr);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        if (shadow) {
            SDL_SetTextureColorMod(t, 0, 0, 0);
            SDL_SetTextureAlphaMod(t, SHADOW_ALPHA);
        }
        SDL_UpdateTexture(t, nullptr, s->frames[0], s->widths[0] * 4);
        const SDL_Rect d{x - s->xOffsets[0], y - s->yOffsets[0], s->widths[0], s->heights[0]};
        SDL_RenderCopy(app.renderer, t, nullptr, &d);
        SDL_DestroyTexture(t);
    };
    for (int i = 0; i < world()->featureCount; ++i) {
        int x = 0, y = 0;
        ASSERT_TRUE(Features_ScreenPosition(world(), i, &x, &y));
        fresh(shade, x, y, true);
        fresh(body, x, y, false);
    }
    SDL_RenderFlush(app.renderer);
    const std::vector<uint8_t> want((const uint8_t *)surface_->pixels,
                                    (const uint8_t *)surface_->pixels + surface_->pitch * surface_->h);
    // Trees and shadows both in the picture.
    const int dark = 100 * (255 - SHADOW_ALPHA) / 255;
    int green = 0, shaded = 0;
    for (size_t i = 0; i + 3 < want.size(); i += 4) {
        green += want[i] == 0 && want[i + 1] == 200 && want[i + 2] == 0;
        shaded += std::abs(want[i] - dark) <= 2 && want[i] == want[i + 1] && want[i] == want[i + 2];
    }
    EXPECT_GT(green, 0);
    EXPECT_GT(shaded, 0);
    for (int frame = 0; frame < 3; ++frame) {
        Clear(100, 100, 100);
        Units_DrawFeatures(world(), &app);
        SDL_RenderFlush(app.renderer);
        const std::vector<uint8_t> got((const uint8_t *)surface_->pixels,
                                       (const uint8_t *)surface_->pixels + surface_->pitch * surface_->h);
        EXPECT_TRUE(got == want) << "frame " << frame;
    }
    Units_ReleaseDrawCaches();
    Features_FreeDefs();
}

// A new battle's art (a new art generation) makes the kept sprite textures
// again; the old ones belong to the live renderer and are freed, so battle
// after battle the renderer holds no more than one battle's textures.
TEST_F(WorldPassTest, NewArtFreesTheKeptSpriteTexturesOfTheLiveRenderer)
{
    PlaceSpriteTrees("NEWARTTREE", 6, 3);
    ASSERT_FALSE(HasFatalFailure());
    auto drawAndCount = [&] {
        Clear(100, 100, 100);
        Units_DrawFeatures(world(), &app);
        SDL_RenderFlush(app.renderer);
        return SDL_GetNumAllocations();
    };
    drawAndCount();
    FxAnim_ResetArt();
    const int settled = drawAndCount();
    for (int battle = 0; battle < 4; ++battle) {
        FxAnim_ResetArt();
        EXPECT_EQ(drawAndCount(), settled) << "after new art " << battle + 2;
    }
    Units_ReleaseDrawCaches();
    Features_FreeDefs();
}

// Battle after battle over one live renderer: each battle's teardown and the
// next one's start (new definitions, new sprites, new art) leave the
// renderer holding no more textures than one battle's trees need.
TEST_F(WorldPassTest, BattleAfterBattleKeepsOneBattlesSpriteTextures)
{
    auto battle = [&](int n) {
        view_ = std::make_unique<ViewWorld>();
        EXPECT_TRUE(view_->ok());
        char name[16];
        std::snprintf(name, sizeof name, "RESETTREE%d", n);
        PlaceSpriteTrees(name, 6, 3);
        Clear(100, 100, 100);
        Units_DrawFeatures(world(), &app);
        SDL_RenderFlush(app.renderer);
        const int held = SDL_GetNumAllocations();
        Features_FreeDefs();
        view_.reset();  // the battle's teardown resets the units, their art and their draw caches
        return held;
    };
    view_.reset();
    const int settled = battle(0);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(battle(n), settled) << "battle " << n + 1;
    view_ = std::make_unique<ViewWorld>();
}

namespace {

// A 6 x 6 effect frame with its hot spot in the middle.
KitFileList PassEffectArt()
{
    KitPxaSequence seq{"passfx", {Kit_PxaSolidFrame(6, 6, KIT_PAL_CREAM)}};
    seq.frames[0].xOffset = 3;
    seq.frames[0].yOffset = 3;
    return {{"data/anims/passfx.pxa", Kit_WritePxa({seq})}};
}

}  // namespace

// The classic pass's effects: particles by their layers and blending, shot
// frames, sinking corpses.
class FxPassTest : public WorldPassTest
{
protected:
    void SetUp() override
    {
        view_ = std::make_unique<ViewWorld>(PassEffectArt());
        ASSERT_TRUE(view_->ok());
        OpenSurface(320, 240);
        FillFog(1, FOG_IN_SIGHT);
        world()->cameraX = world()->cameraZ = 0;
        // The art's colour in the map palette it is decoded with.
        const uint8_t art[3] = {150, 120, 40};
        std::memcpy(world()->terrainPalette.entries[KIT_PAL_CREAM], art, 3);
        anim_ = FxAnim_Register("passfx", "passfx");
        ASSERT_EQ(FxAnim_EnsureTexture(&app, anim_), 0);
        fx_ = FxAnim_Get(anim_);
        ASSERT_NE(fx_, nullptr);
        ASSERT_NE(fx_->texture, nullptr);
    }
    void TearDown() override
    {
        Particles_Clear();
        Projectiles_Clear();
        WorldPassTest::TearDown();
    }
    Particle *AddParticle(int x, int z, int unitSlot)
    {
        Particle *p = Particles_Alloc();
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        p->anim = int16_t(anim_);
        p->x = x;
        p->z = z;
        p->unitSlot = int16_t(unitSlot);
        p->inUse = 1;
        return p;
    }
    // Index of the copy of the effect frame drawn with its hot spot at
    // screen x (one copy expected), or -1.
    int FrameDrawnAt(const GpuRecorder &rec, int x) const
    {
        int found = -1;
        for (size_t k = 0; k < rec.Calls().size(); ++k) {
            const GpuCall &c = rec.Calls()[k];
            if (c.op == GPU_OP_TEXTURE && c.texture == fx_->texture && c.dest.x == x - 3) {
                EXPECT_EQ(found, -1) << "drawn twice at " << x;
                found = int(k);
            }
        }
        return found;
    }
    // The effect texture's blend mode and colour modulation alpha in force
    // at call k.
    std::pair<int, int> BlendAt(const GpuRecorder &rec, int k) const
    {
        int mode = -1, alpha = -1;
        for (int i = 0; i < k; ++i) {
            const GpuCall &c = rec.Calls()[size_t(i)];
            if (c.texture != fx_->texture) continue;
            if (c.op == GPU_OP_TEXTURE_BLEND) mode = c.mode;
            if (c.op == GPU_OP_COLOUR_MOD) alpha = c.colour[3];
        }
        return {mode, alpha};
    }
    int anim_ = -1;
    FxAnim *fx_ = nullptr;
};

// Only the particles drawn with their unit go with it: a build sparkle behind
// a unit is drawn before it (before every unit when its unit is not drawn);
// the unit's smoke and flames, not drawn with it, come over it. A flame on a
// piece is half transparent, even of additive art.
TEST_F(FxPassTest, ParticlesOfAUnitByTheirFlags)
{
    const int unit = Spawn("FIGHTER", 1, 160, 150);
    const int away = Spawn("FIGHTER", 1, 900, 900);  // not drawn this frame
    fx_->additive = 1;
    Particle *behind = AddParticle(150, 140, unit);
    behind->drawnWithUnit = 1;
    Particle *orphan = AddParticle(40, 40, away);
    orphan->drawnWithUnit = 1;
    AddParticle(175, 160, unit);  // smoke of the unit
    Particle *flame = AddParticle(190, 150, unit);
    flame->pieceOwner = U(unit).handle;
    GpuRecorder rec(GpuRecorder::kOnly);
    Units_DrawWorld(world(), &app);
    const auto geometry = rec.Of(GPU_OP_GEOMETRY);
    ASSERT_FALSE(geometry.empty());
    const int unitDrawn = int(geometry.front() - rec.Calls().data());
    const int atBehind = FrameDrawnAt(rec, 150), atOrphan = FrameDrawnAt(rec, 40);
    const int atSmoke = FrameDrawnAt(rec, 175), atFlame = FrameDrawnAt(rec, 190);
    ASSERT_GE(atOrphan, 0);
    EXPECT_LT(atOrphan, atBehind);
    EXPECT_LT(atBehind, unitDrawn);
    EXPECT_GT(atSmoke, unitDrawn) << "the unit's smoke is drawn under the unit";
    EXPECT_GT(atFlame, unitDrawn);
    EXPECT_EQ(BlendAt(rec, atSmoke), std::make_pair(int(GPU_BLEND_ADD), int(fx_->alpha)));
    EXPECT_EQ(BlendAt(rec, atFlame), std::make_pair(int(GPU_BLEND_ALPHA), 128)) << "a piece's flame";
    EXPECT_EQ(BlendAt(rec, int(rec.Calls().size())).first, GPU_BLEND_ALPHA);
}

// A shot frame of additive art adds to what lies beneath it; other art
// covers it.
TEST_F(FxPassTest, AdditiveShotFramesAddToWhatLiesBeneath)
{
    ASSERT_EQ(Projectiles_ResetTable(1), 0);
    Projectile &shot = Projectiles_GetTable()->slots[0];
    shot = Projectile{};
    shot.inUse = 1;
    shot.kind = 1;
    shot.artKind = 2;
    shot.art = int16_t(anim_);
    shot.shadow = -1;
    shot.x = 100;
    shot.z = 100;
    const uint32_t c = fx_->strip[0];
    const int art[3] = {int(c & 255), int((c >> 8) & 255), int((c >> 16) & 255)};
    // Neither black nor bright enough to saturate: the two modes differ.
    ASSERT_GT(art[0] + art[1] + art[2], 60);
    ASSERT_LT(std::min({art[0], art[1], art[2]}), 155);
    for (int additive : {0, 1}) {
        fx_->additive = uint8_t(additive);
        Clear(100, 100, 100);
        Units_DrawWorld(world(), &app);
        Rgba want{0, 0, 0, 255};
        for (int ch = 0; ch < 3; ++ch) want[size_t(ch)] = additive ? std::min(255, 100 + art[ch]) : art[ch];
        EXPECT_TRUE(PixelIs(100, 100, want, 2)) << "additive " << additive;
        EXPECT_TRUE(PixelIs(110, 100, {100, 100, 100, 255})) << "beside the frame";
    }
}

// A fading corpse sinks by (fade - 1) / 16 world units, half that on screen.
TEST_F(FxPassTest, FadingCorpsesSink)
{
    FeatureDef corpse = KitDef("SINKCORPSE");
    std::snprintf(corpse.object, sizeof corpse.object, "fighter");
    const int def = KitAddFeatureDef(corpse);
    const int index = Features_Place(world(), def, 6, 6, 104, 104, 0, -1, 0);
    ASSERT_GE(index, 0);
    auto drawn = [&](int fade) {
        world()->features[index].fade = int16_t(fade);
        GpuRecorder rec(GpuRecorder::kOnly);
        Units_DrawWorld(world(), &app);
        const auto geometry = rec.Of(GPU_OP_GEOMETRY);
        return geometry.empty() ? std::vector<float>{} : geometry.front()->positions;
    };
    const std::vector<float> whole = drawn(0);
    ASSERT_FALSE(whole.empty());
    const struct {
        int fade;
        float lower;  // screen pixels
    } cases[] = {{1, 0.0f}, {17, 0.5f}, {113, 3.5f}, {-4, 0.0f}};
    for (const auto &c : cases) {
        const std::vector<float> now = drawn(c.fade);
        ASSERT_EQ(now.size(), whole.size()) << c.fade;
        for (size_t k = 0; k < now.size(); k += 2) {
            EXPECT_FLOAT_EQ(now[k], whole[k]) << c.fade;
            EXPECT_NEAR(now[k + 1], whole[k + 1] + c.lower, 1e-3f) << "fade " << c.fade << " vertex " << k / 2;
        }
    }
    Features_FreeDefs();
}
