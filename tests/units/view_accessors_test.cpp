// What the views read of the unit engines: beams and their fades, particle
// frames, effect frames, feature sprite frames, petrified art, the sides'
// build palettes.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data/texture.h"
#include "datakit/effects.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"
#include "datakit/sides.h"
#include "support/mount_game.h"
#include "support/soft_renderer.h"
#include "units/draw_queries.h"
#include "units/feature_sprite.h"
#include "units/fx_anim.h"
#include "units/particles.h"
#include "units/projectiles.h"
#include "world/features.h"
#include "world/sides.h"
#include "world/world.h"

namespace {

// The fade follows the ticks between first and last: 1 or 2 give 84, 3 gives 108, 5 gives 169 and
// 7 the full 256. No gap, or last before first, counts as full too.
TEST(ViewAccessors, BeamFadeByTheTicksOfEachSide)
{
    struct Case {
        int first, last, want;
    };
    const Case cases[] = {{10, 10, 256}, {10, 11, 84},  {10, 12, 84},   {10, 13, 108}, {10, 15, 169},
                          {10, 17, 256}, {13, 10, 256}};
    for (const Case &c : cases) EXPECT_EQ(Projectiles_GetBeamFade(c.first, c.last), c.want) << c.first << ".." << c.last;
}

// Index 0 and 1 are the beam list's own entries; from 2 on come the qualifying projectiles in
// table order. A shot qualifies when it is in use, marked as a beam, not of kind 5, not finished,
// without a usable model and not fired by a unit's weapon. The rows that are not drawn break one
// condition each.
TEST(ViewAccessors, BeamsAreTheStandaloneOnesThenTheShotsDrawnAsBeams)
{
    Projectiles_Clear();
    BeamList *list = Projectiles_Beams();
    list->count = 2;
    list->entries[0] = {};
    list->entries[0].shot.originX = 100;
    list->entries[0].age = 3;
    list->entries[0].lifetime = 14;
    list->entries[1] = {};
    list->entries[1].shot.originX = 200;
    list->entries[1].age = 12;
    list->entries[1].lifetime = 14;
    struct Row {
        const char *what;
        uint8_t inUse, beam, kind, emitterDone, artKind;
        // Art -1 is no entry: with artKind 1 it means a model that is not there, so the shot falls
        // back to being drawn as a beam.
        int16_t art;
        bool drawn;
    };
    const Row rows[] = {
        {"a beam shot", 1, 1, 0, 0, 3, -1, true},       {"a free slot", 0, 1, 0, 0, 3, -1, false},
        {"a flame beam", 1, 1, 5, 0, 3, -1, false},     {"finished", 1, 1, 0, 1, 3, -1, false},
        {"with a model", 1, 1, 0, 0, 1, 0, false},      {"model art, no entry", 1, 1, 0, 0, 1, -1, true},
        {"not a beam", 1, 0, 0, 0, 0, -1, false},       {"another beam shot", 1, 1, 2, 0, 3, -1, true},
        {"a weapon's bolt", 1, 1, 0, 0, 3, -1, false},
    };
    // A unit's weapon fired that bolt: its beam-list copy draws it, not the shot.
    const int weaponBolt = int(std::size(rows)) - 1;
    ProjectileTable *t = Projectiles_GetTable();
    t->count = int32_t(std::size(rows));
    std::vector<int> drawn;
    for (int i = 0; i < t->count; i++) {
        Projectile &p = t->slots[i];
        p = {};
        p.inUse = rows[i].inUse;
        p.beam = rows[i].beam;
        p.kind = rows[i].kind;
        p.emitterDone = rows[i].emitterDone;
        p.artKind = rows[i].artKind;
        p.art = rows[i].art;
        // The origin names the row it came from, so the later loop can tell which shot a beam
        // index returned.
        p.originX = 1000 + i;
        p.age = int16_t(2 * i);
        p.ticksLeft = 3;
        // The shooter columns run parallel to the slots by index. A definition of -1 marks a shot
        // that no unit's weapon fired.
        Projectiles_GetShooterColumns()->def[i] = int16_t(i == weaponBolt ? 0 : -1);
        if (rows[i].drawn) drawn.push_back(i);
    }
    ASSERT_EQ(Projectiles_CountBeams(), 2 + int(drawn.size()));
    int first = -1, last = -1;
    const Projectile *b = Projectiles_GetBeam(0, &first, &last);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->originX, 100);
    // For a list entry the pair is age and lifetime, 3 and 14, so 11 ticks remain and the fade is
    // full. For a shot it is age and age plus ticksLeft, such as 10 and 13 for row 5.
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 14);
    EXPECT_EQ(Projectiles_GetBeamFade(first, last), 256) << "young: full";
    b = Projectiles_GetBeam(1, &first, &last);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->originX, 200);
    EXPECT_EQ(Projectiles_GetBeamFade(first, last), 84) << "its last ticks fade it";
    for (size_t k = 0; k < drawn.size(); k++) {
        b = Projectiles_GetBeam(2 + int(k), &first, &last);
        ASSERT_NE(b, nullptr) << rows[drawn[k]].what;
        EXPECT_EQ(b->originX, 1000 + drawn[k]) << rows[drawn[k]].what;
        EXPECT_EQ(first, 2 * drawn[k]);
        EXPECT_EQ(last, 2 * drawn[k] + 3);
        EXPECT_EQ(Projectiles_GetBeamFade(first, last), 108) << "two ticks on each side";
    }
    EXPECT_EQ(Projectiles_GetBeam(Projectiles_CountBeams(), &first, &last), nullptr) << "after the last";
    // Past the end the outputs are cleared, so the values of the last beam do not linger.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(Projectiles_GetBeam(-1, nullptr, nullptr), nullptr);
    // The tables are shared by the whole program, so the test leaves them empty for the next one.
    Projectiles_Clear();
    EXPECT_EQ(Projectiles_CountBeams(), 0);
}

// The rules are tried in order: a fixed frame, then a lifetime of 1, which shows frame 0, then age
// divided by ticks per frame, where 0 ticks counts as 2. Age 7 gives 7 / 2 = 3 and 7 / 4 = 1.
TEST(ViewAccessors, ParticleFramesByTheirRule)
{
    struct Case {
        const char *what;
        uint8_t fixed;
        int16_t fixedFrame;
        uint16_t lifetime, age;
        uint8_t ticksPerFrame;
        int want;
    };
    const Case cases[] = {
        {"a lifetime of one shows frame 0", 0, 0, 1, 7, 0, 0},
        {"two ticks a frame when unset", 0, 0, 0, 7, 0, 3},
        {"its own ticks a frame", 0, 0, 0, 7, 4, 1},
        {"a fixed frame whatever the age", 1, 5, 0, 7, 4, 5},
        {"a fixed frame before the lifetime rule", 1, 2, 1, 7, 0, 2},
    };
    for (const Case &c : cases) {
        Particle p{};
        p.anim = -1;
        p.hasFixedFrame = c.fixed;
        p.fixedFrame = c.fixedFrame;
        p.lifetime = c.lifetime;
        p.age = c.age;
        p.ticksPerFrame = c.ticksPerFrame;
        EXPECT_EQ(Particles_GetFrame(&p), c.want) << c.what;
    }
    EXPECT_EQ(Particles_GetFrame(nullptr), 0);
}

// Builds solid frames of the given sizes with the offset at the bottom centre: a 10 by 4 frame
// gets 5 and 3. Different sizes let a test tell by width and height which frame it got.
KitPxaSequence Sized(const std::string &name, std::vector<std::pair<int, int>> sizes, uint32_t duration = 1)
{
    KitPxaSequence seq{name, {}};
    for (auto [w, h] : sizes) {
        KitPxaFrame f = Kit_PxaSolidFrame(w, h, 7);
        f.xOffset = w / 2;
        f.yOffset = h - 1;
        f.duration = duration;
        seq.frames.push_back(f);
    }
    return seq;
}

TEST(ViewAccessors, EffectFramesAndTheParticleLifetimeRule)
{
    MountedGame game({{"data/anims/glow.pxa", Kit_WritePxa({Sized("glow", {{8, 6}, {10, 4}, {6, 6}, {4, 4}, {2, 2}}, 3)})}});
    ASSERT_TRUE(game.ok());
    const int glow = FxAnim_Register("glow", "glow");
    // The index is not checked here: art that cannot be loaded shows later, when FxAnim_GetFrames
    // answers 0 and leaves no strip.
    const int missing = FxAnim_Register("nosuchart", "nosuchart");
    ASSERT_GE(glow, 0);
    FxAnimFrames f{};
    EXPECT_EQ(FxAnim_GetFrames(glow, nullptr), 0);
    EXPECT_EQ(FxAnim_GetFrames(-1, &f), 0);
    EXPECT_EQ(FxAnim_GetFrames(FxAnim_Count(), &f), 0);
    EXPECT_EQ(FxAnim_GetFrames(missing, &f), 0) << "art that does not load";
    EXPECT_EQ(f.strip, nullptr);
    ASSERT_EQ(FxAnim_GetFrames(glow, &f), 5);
    ASSERT_NE(f.strip, nullptr);
    EXPECT_EQ(f.frameCount, 5);
    // One cell size serves the whole strip, so it must hold the largest frame, 10 wide and 6 high;
    // the true sizes are in widths and heights.
    EXPECT_GE(f.cellWidth, 10);
    EXPECT_GE(f.cellHeight, 6);
    EXPECT_EQ(f.widths[1], 10);
    EXPECT_EQ(f.heights[1], 4);
    EXPECT_EQ(f.xOffsets[1], 5);
    EXPECT_EQ(f.yOffsets[1], 3);

    // The lifetime rule spreads the five frames over the particle's life;
    // the durations rule follows the file.
    Particle p{};
    p.anim = int16_t(glow);
    p.lifetime = 9;
    // A lifetime of 9 runs over ages 0 to 8, and the last of them shows the last frame, 4. Age 4,
    // the middle, shows frame 2.
    for (auto [age, want] : {std::pair{0, 0}, {2, 1}, {4, 2}, {8, 4}}) {
        p.age = uint16_t(age);
        EXPECT_EQ(Particles_GetFrame(&p), want) << "age " << age;
    }
    p.lifetime = 0;
    p.byDurations = 1;
    p.age = 7;
    EXPECT_EQ(Particles_GetFrame(&p), FxAnim_FrameAt(glow, 7));
    FxAnim_Shutdown(nullptr);
}

// Mounts three sides, a tree file with two sequences and one stone file, and points g_World at a
// world of its own. def_ names the tree sprites and leaves its object unset, so it counts as a
// sprite feature and not as a model.
class FeatureFrames : public SoftRendererTest {
protected:
    void SetUp() override
    {
        SoftRendererTest::SetUp();
        KitSide third = KitSide_Make("OMBRITH", "OMB", "OMBMONARCH");
        // The third side loses its stone entry but keeps the frozen one, which the petrified art
        // test relies on.
        std::erase_if(third.keys, [](const auto &kv) { return kv.first == "stonepxa"; });
        const std::string sides = KitSides_Text({KitSide_Make("SELVANE", "SEL", "SELMONARCH"),
                                                 KitSide_Make("VORNHOLD", "VRN", "VRNMONARCH"), third});
        game_ = std::make_unique<MountedGame>(KitFileList{
            {"gamedata/sidedata.kvt", {sides.begin(), sides.end()}},
            {"data/anims/trees.pxa", Kit_WritePxa({Sized("pine", {{8, 12}, {6, 10}, {4, 8}}),
                                                   Sized("pineburnt", {{5, 5}, {3, 3}})})},
            {"data/anims/SELstone.pxa", Kit_WritePxa({Sized("SELstone", {{9, 9}, {7, 7}})})},
        });
        ASSERT_TRUE(game_->ok());
        Sides_Reset();
        world_ = std::make_unique<GameWorld>();
        for (int i = 0; i < 256; i++)
            for (int c = 0; c < 3; c++) world_->featurePalette.entries[i][c] = uint8_t(i);
        g_World = world_.get();
        std::snprintf(def_.spriteFile, sizeof def_.spriteFile, "trees");
        std::snprintf(def_.sequence, sizeof def_.sequence, "pine");
        std::snprintf(def_.burnSequence, sizeof def_.burnSequence, "pineburnt");
    }
    void TearDown() override
    {
        // The cache's textures go before their renderer.
        FeatureSprite_Clear();
        FxAnim_Shutdown(nullptr);
        // Cleared before the fixture's members go, since world_ owns what it points to.
        g_World = nullptr;
        Sides_Reset();
        game_.reset();
        SoftRendererTest::TearDown();
    }
    std::unique_ptr<MountedGame> game_;
    std::unique_ptr<GameWorld> world_;
    FeatureDef def_{};
};

// The two getters treat a frame past the end differently: FeatureSprite_GetFrame falls back to
// frame 0, FeatureSprite_GetStateFrame holds the last one, so 7 gives 8 by 12 and 9 gives 4 by 8.
// Both return the sequence's frame count, or 0 when there is no art.
TEST_F(FeatureFrames, OwnSequenceAndStatesAsTextures)
{
    struct Case {
        const char *what;
        int state;  // -1: FeatureSprite_GetFrame
        int frame;
        int count, w, h;
    };
    const Case cases[] = {
        {"own frame 1", -1, 1, 3, 6, 10},           {"own frame past the end: frame 0", -1, 7, 3, 8, 12},
        {"own frame -1: frame 0", -1, -1, 3, 8, 12}, {"normal state", FEATURE_STATE_NORMAL, 2, 3, 4, 8},
        {"normal past the end: last", FEATURE_STATE_NORMAL, 9, 3, 4, 8},
        {"burnt", FEATURE_STATE_BURNT, 0, 2, 5, 5}, {"burnt past the end: last", FEATURE_STATE_BURNT, 4, 2, 3, 3},
        {"stone of side 0", FEATURE_STATE_STONE, 0, 2, 9, 9},
        {"frozen art missing", FEATURE_STATE_FROZEN, 0, 0, 0, 0}, {"no such state", 4, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        GpuTexture *tex = nullptr;
        // The -1 values show that a failed lookup writes zeros to the sizes and does not leave
        // them untouched.
        int w = -1, h = -1, x = -1, y = -1;
        const int n = c.state < 0 ? FeatureSprite_GetFrame(&def_, &app, c.frame, &tex, &w, &h, &x, &y)
                                  : FeatureSprite_GetStateFrame(&def_, c.state, &app, c.frame, &tex, &w, &h, &x, &y);
        EXPECT_EQ(n, c.count) << c.what;
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(h, c.h) << c.what;
        EXPECT_EQ(tex != nullptr, c.count > 0) << c.what;
        if (!tex) continue;
        EXPECT_EQ(x, w / 2) << c.what;
        EXPECT_EQ(y, h - 1) << c.what;
        int tw = 0, th = 0;
        ASSERT_EQ(GPU_GetTextureSize(tex, &tw, &th), 0);
        EXPECT_EQ(tw, w) << c.what;
        EXPECT_EQ(th, h) << c.what;
    }
    GpuTexture *a = nullptr, *b = nullptr;
    FeatureSprite_GetFrame(&def_, &app, 1, &a, nullptr, nullptr, nullptr, nullptr);
    FeatureSprite_GetFrame(&def_, &app, 1, &b, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(a, b) << "made once";
    // A new renderer gets textures of its own (the cache is released before
    // the old renderer goes, as the battle reset does).
    FeatureSprite_Clear();
    Open(32, 32);
    FeatureSprite_GetFrame(&def_, &app, 1, &b, nullptr, nullptr, nullptr, nullptr);
    // Not compared with the old pointer: a new texture may get the address of the released one.
    ASSERT_NE(b, nullptr);

    // Here a still holds a texture pointer from above, so the null check proves that a failed call
    // clears it.
    EXPECT_EQ(FeatureSprite_GetFrame(nullptr, &app, 0, &a, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(FeatureSprite_GetFrame(&def_, nullptr, 0, &a, nullptr, nullptr, nullptr, nullptr), 0);
    std::snprintf(def_.object, sizeof def_.object, "SELruin");
    EXPECT_EQ(FeatureSprite_GetStateFrame(&def_, FEATURE_STATE_NORMAL, &app, 0, &a, nullptr, nullptr, nullptr, nullptr),
              0)
        << "a model feature";
}

// The first three letters of the model name pick the side, in any case. An unknown prefix falls
// back to the first side, SEL; a known side without stone art gives null instead. Stone wins when
// both flags are set.
TEST_F(FeatureFrames, PetrifiedArtOfTheSideNamedByTheModel)
{
    struct Case {
        const char *object;
        uint8_t stone, frozen;
        const char *want;
    };
    const Case cases[] = {
        {"VRNruin", 1, 0, "VRNstone"}, {"VRNruin", 0, 1, "VRNfrozen"}, {"vrnruin", 1, 1, "VRNstone"},
        {"VRNruin", 0, 0, nullptr},    {"xyzruin", 1, 0, "SELstone"},  {"OMBruin", 1, 0, nullptr},
        {"OMBruin", 0, 1, "OMBfrozen"},
    };
    for (const Case &c : cases) {
        FeatureDef d{};
        std::snprintf(d.object, sizeof d.object, "%s", c.object);
        d.isStone = c.stone;
        d.isFrozen = c.frozen;
        const char *art = Features_GetPetrifiedArt(&d);
        if (!c.want) EXPECT_EQ(art, nullptr) << c.object;
        else EXPECT_STREQ(art ? art : "(null)", c.want) << c.object;
    }
    EXPECT_EQ(Features_GetPetrifiedArt(nullptr), nullptr);
}

// The red of colour 5 marks which mount a palette came from; both sides get the same palette.
KitFileList SideFiles(uint8_t red)
{
    const std::string text = KitSides_Text({KitSide_Make("SELVANE", "SEL", "SELMONARCH"),
                                            KitSide_Make("VORNHOLD", "VRN", "VRNMONARCH")});
    KitPalette pal = Kit_DefaultPalette();
    pal.rgb[5][0] = red;
    KitFileList files = {{"gamedata/sidedata.kvt", {text.begin(), text.end()}}};
    for (const char *prefix : {"SEL", "VRN"})
        files.push_back({std::string("palettes/") + prefix + "build.pal", Kit_WritePcxPalette(pal)});
    return files;
}

TEST(ViewAccessors, SidePalettesFollowTheMountedGameAndMakeRoom)
{
    {
        MountedGame game(SideFiles(200));
        ASSERT_TRUE(game.ok());
        Sides_Load();
        const uint32_t *sel = Units_GetSidePalette("SEL");
        ASSERT_NE(sel, nullptr);
        EXPECT_EQ(sel[5] & 0xFF, 200u) << "red in the low byte";
        // The same pointer means the palette is kept and not built again. It is not used after the
        // sixteen lookups below, which may push its entry out.
        EXPECT_EQ(Units_GetSidePalette("SEL"), sel) << "kept";
        EXPECT_EQ(Units_GetSidePalette(""), nullptr);
        EXPECT_EQ(Units_GetSidePalette("NOBODYKNOWSTHISSIDE"), nullptr);
        EXPECT_EQ(Units_GetSidePalette("NOBODYKNOWSTHISSIDE"), nullptr) << "a long prefix finds its own entry";
        // Sixteen more prefixes: the oldest entries make room, never a
        // permanent refusal.
        for (int i = 0; i < 16; i++) Units_GetSidePalette(("X" + std::to_string(i)).c_str());
        ASSERT_NE(Units_GetSidePalette("VRN"), nullptr);
    }
    // A new mod set: the colours come from its files.
    MountedGame game(SideFiles(90));
    ASSERT_TRUE(game.ok());
    Sides_Load();
    const uint32_t *vrn = Units_GetSidePalette("VRN");
    ASSERT_NE(vrn, nullptr);
    // 90 and not 200 shows that nothing read from the first game, unmounted at the end of the
    // inner block, was carried over.
    EXPECT_EQ(vrn[5] & 0xFF, 90u);
}

}  // namespace
