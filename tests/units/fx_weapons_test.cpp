// Effect animations, effect definitions and weapon definitions: registration
// and timing, the three definition loaders, every weapon kind from kit UVDs,
// the damage rule and the hailstorm measures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/rng.h"
#include "datakit/effects.h"
#include "datakit/sides.h"
#include "datakit/uvd.h"
#include "support/mount_game.h"
#include "units/effects.h"
#include "units/feature_sprite.h"
#include "units/fx_anim.h"
#include "units/particles.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"

namespace {

// Copies the characters without a terminating null, so the mounted file is exactly as long as the
// text.
std::vector<uint8_t> Bytes(const std::string &s) { return {s.begin(), s.end()}; }

// The demo's effect set plus the extra files a test names, mounted; effect
// state starts empty and is forgotten afterwards.
class FxFixture : public ::testing::Test {
protected:
    // With demo set to false only the extra files are mounted, which is how a test checks what
    // happens when the demo's definitions are absent.
    void Mount(KitFileList extra = {}, bool demo = true)
    {
        KitFileList files;
        if (demo) KitEffects_AddDemo(files);
        for (KitFile &f : extra) {
            // An extra file takes the place of a demo file with the same path. Without this the
            // list would hold two entries for one path, and which of them is read would be up to
            // the mount. Files with other paths simply join the demo's.
            std::erase_if(files, [&](const KitFile &g) { return g.path == f.path; });
            files.push_back(std::move(f));
        }
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
    }
    // The registries cleared here are global and outlive a test, so they are emptied before the
    // test as well as after it. TearDown does so before it drops the mount, so nothing cached from
    // the mounted files is left when the mount goes.
    void SetUp() override { Forget(); }
    void TearDown() override
    {
        Forget();
        game_.reset();
    }
    static void Forget()
    {
        FxAnim_Shutdown(nullptr);
        Effects_ForgetDefs();
        Effects_ForgetDamageFlames();
        FeatureSprite_Clear();
    }
    // Parses a UVD whose WEAPON1 is the given section.
    UnitDef ParseWeapon(const KitKvtNode &weapon)
    {
        KitUvd u;
        KitUvd_Add(u, "unitname", "TESTUNIT");
        // The caller's section has to be named WEAPON1. It then becomes weapons[0] of the parsed
        // def, the entry the tests look at.
        u.sections.push_back(weapon);
        TempDir dir;
        // This function returns a value, so it uses EXPECT: the ASSERT macros return without a
        // value and compile only in void functions.
        EXPECT_TRUE(dir.Write("t.uvd", KitUvd_Text(u)));
        KitFileList files;
        KitEffects_AddDemo(files);
        files.push_back({"units/t.uvd", Bytes(KitUvd_Text(u))});
        if (!game_) game_ = std::make_unique<MountedGame>(files);
        else {
            // The old mount is destroyed before the new one is built. A plain assignment would
            // construct the second MountedGame while the first still exists and destroy the first
            // only afterwards.
            game_.reset();
            game_ = std::make_unique<MountedGame>(files);
        }
        // The def is parsed into a local and handed back by value, so its weapons stay readable
        // after a later call has replaced the mount. The yardmap goes with it: the caller has to
        // free it.
        UnitDef d;
        EXPECT_EQ(Units_ParseDef("units/t.uvd", &d), 0);
        return d;
    }
    std::unique_ptr<MountedGame> game_;
};

}  // namespace

using FxAnims = FxFixture;

// Nothing is mounted here: registering records the names only, and the art is looked for later.
// That is why made-up names get an index too.
TEST_F(FxAnims, RegistrationFoldsCaseAndSequenceAndCutsLongNames)
{
    // A null or empty sequence stands for the file's own name, and letter case is ignored, so the
    // next two calls find this entry again. A different sequence of the same file makes an entry
    // of its own.
    int a = FxAnim_Register("bigsmoke", "bigsmoke");
    EXPECT_GE(a, 0);
    EXPECT_EQ(FxAnim_Register("Bigsmoke", nullptr), a);
    EXPECT_EQ(FxAnim_Register("BIGSMOKE", ""), a);
    EXPECT_NE(FxAnim_Register("bigsmoke", "other"), a);
    EXPECT_EQ(FxAnim_Register("", "x"), -1);
    EXPECT_EQ(FxAnim_Register(nullptr, "x"), -1);
    // The name ends up in a path below data/anims, so one that climbs out of that folder is
    // refused, just like an empty or null name.
    EXPECT_EQ(FxAnim_Register("../evil", "x"), -1);
    // A name longer than the field finds its own entry again instead of
    // adding one at every call.
    std::string longName(60, 'q');
    int l = FxAnim_Register(longName.c_str(), longName.c_str());
    EXPECT_EQ(FxAnim_Register(longName.c_str(), longName.c_str()), l);
    // The 60 letters are cut to one less than the field, which leaves room for the terminating
    // null. The lookup has to cut the name in the same way before comparing, or the second call
    // above would not find the entry.
    EXPECT_EQ(strlen(FxAnim_Get(l)->file), size_t(FXANIM_NAME - 1));
    int before = FxAnim_Count();
    // The loop starts at the present count and uses names not registered before, so every call
    // adds one entry and the table is exactly full at the end. After that a new name gets -1,
    // while a name already in the table is still found.
    for (int i = before; i < FXANIM_MAX; ++i) EXPECT_GE(FxAnim_Register(("fx" + std::to_string(i)).c_str(), nullptr), 0);
    EXPECT_EQ(FxAnim_Count(), FXANIM_MAX);
    EXPECT_EQ(FxAnim_Register("onemore", nullptr), -1);
    EXPECT_EQ(FxAnim_Count(), FXANIM_MAX);
    EXPECT_EQ(FxAnim_Register("bigsmoke", nullptr), a);
}

TEST_F(FxAnims, DurationsAndFrameAt)
{
    // The three frames have durations 0, 1 and 3. A duration unit lasts two ticks and a duration
    // of 0 counts as 1, so the frames take 2, 2 and 6 ticks, together the 10 expected from
    // FxAnim_GetDuration.
    Mount({{"data/anims/dur.pxa", Kit_WritePxa({KitEffects_Sequence("dur", {0, 1, 3})})}});
    int a = FxAnim_Register("dur", nullptr);
    EXPECT_EQ(FxAnim_FrameCount(a), 3);
    EXPECT_EQ(FxAnim_DurationCount(a), 3);
    EXPECT_EQ(FxAnim_GetDuration(a), 10);
    EXPECT_EQ(FxAnim_FrameDuration(a, 2), 3);
    // A frame past the end gives the last frame's duration, here 3. A negative frame, or an
    // animation without art, gives 65535 instead.
    EXPECT_EQ(FxAnim_FrameDuration(a, 9), 3);
    EXPECT_EQ(FxAnim_FrameDuration(a, -1), 65535);
    // Ages 0 and 1 show frame 0, ages 2 and 3 frame 1, ages 4 to 9 frame 2. From age 10 on the
    // result is 3, one past the last frame, which tells the caller that the animation is over. A
    // negative age counts as the start.
    const int expected[] = {0, 0, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3};
    for (int age = 0; age < 12; ++age) EXPECT_EQ(FxAnim_FrameAt(a, age), expected[age]) << age;
    EXPECT_EQ(FxAnim_FrameAt(a, -5), 0);
    EXPECT_EQ(FxAnim_FrameCount(-1), 0);
    EXPECT_EQ(FxAnim_FrameDuration(FxAnim_Register("missing", nullptr), 0), 65535);
}

TEST_F(FxAnims, SixteenBitFileWinsAndSequencesFallBack)
{
    // The sequences have different numbers of frames, so the frame count alone tells which one was
    // picked: for "both" 1 means the .pxa and 2 the _4444.pxb, for "seqs" 1, 2 or 3 means the
    // first, the one named like the file or the one asked for.
    Mount({{"data/anims/both.pxa", Kit_WritePxa({KitEffects_Sequence("both", {1})})},
           {"data/anims/both_4444.pxb", Kit_WritePxa({KitEffects_Sequence16("both", {1, 1})})},
           {"data/anims/seqs.pxa", Kit_WritePxa({KitEffects_Sequence("first", {1}), KitEffects_Sequence("seqs", {1, 1}),
                                                 KitEffects_Sequence("named", {1, 1, 1})})},
           {"data/anims/nolike.pxa", Kit_WritePxa({KitEffects_Sequence("first", {1, 1, 1, 1})})}});
    int both = FxAnim_Register("both", nullptr);
    EXPECT_EQ(FxAnim_FrameCount(both), 2);
    ASSERT_EQ(FxAnim_LoadArt(FxAnim_Get(both)), 0);
    EXPECT_EQ(FxAnim_Get(both)->cellWidth, 8);
    EXPECT_EQ(FxAnim_FrameCount(FxAnim_Register("seqs", "named")), 3);
    EXPECT_EQ(FxAnim_FrameCount(FxAnim_Register("seqs", "absent")), 2);  // named like the file
    EXPECT_EQ(FxAnim_FrameCount(FxAnim_Register("nolike", "absent")), 4);  // the first
    int missing = FxAnim_Register("nothing", nullptr);
    EXPECT_EQ(FxAnim_LoadArt(FxAnim_Get(missing)), -1);
    // The loaded field is set even though loading failed. It says that an attempt was made, not
    // that there is art, so callers must go by the return value or the strip.
    EXPECT_EQ(FxAnim_Get(missing)->loaded, 1);
}

TEST_F(FxAnims, StripIsLaidOutAndResetDecodesAgain)
{
    Mount();
    int e = FxAnim_Register("flames", "flameb");
    FxAnim *a = FxAnim_Get(e);
    ASSERT_EQ(FxAnim_LoadArt(a), 0);
    EXPECT_EQ(a->frameCount, 4);
    EXPECT_EQ(a->cellWidth, 12);
    EXPECT_EQ(a->cellHeight, 16);
    EXPECT_EQ(a->frameXOffsets[0], 6);
    int32_t generation = FxAnim_ArtGeneration();
    // The reset drops the decoded strip but keeps the registration, so index e and pointer a both
    // stay usable, and the next FxAnim_LoadArt decodes the file again. The generation number goes
    // up, by which a holder of something made from the old strip can tell that it is stale.
    Units_Reset();
    EXPECT_EQ(a->loaded, 0);
    EXPECT_EQ(a->strip, nullptr);
    EXPECT_GT(FxAnim_ArtGeneration(), generation);
    EXPECT_EQ(FxAnim_Register("flames", "flameb"), e);
    EXPECT_EQ(FxAnim_LoadArt(a), 0);
}

TEST_F(FxAnims, HugeStripFailsToLoad)
{
    // 2 frames of 4096 x 4096: 128 MiB of strip.
    KitPxaSequence s{"huge", {}};
    for (int i = 0; i < 2; ++i) {
        KitPxaFrame f;
        f.width = 4096;
        f.height = 4096;
        f.format = KIT_PXA_RLE;
        // One index per pixel. The strip takes four bytes a pixel, so each frame alone comes to 64
        // MiB once decoded.
        f.indices.assign(size_t(4096) * 4096, 0);
        s.frames.push_back(f);
    }
    Mount({{"data/anims/huge.pxa", Kit_WritePxa({s})}}, false);
    EXPECT_EQ(FxAnim_LoadArt(FxAnim_Get(FxAnim_Register("huge", nullptr))), -1);
}

using FxDefs = FxFixture;

TEST_F(FxDefs, ExplosionClassesSkipClassesWithoutLayers)
{
    std::string longName(50, 'L');
    Mount({{"gamedata/explosions/explosions.kvt",
            Bytes(KitEffects_Explosions({
                {"Blood Explosion", {{0, "smoke", ""}}},
                {"broken", {{0, "../x", ""}, {3, "", "smoke"}}},
                {"custom one", {{0, "SMOKE", "SmokeB"}, {5, "explode", ""}, {9, "smoke", ""}}},
                {longName, {{0, "smoke", ""}}},
            }))}});
    // The lookup comes first because it reads the file on demand, while
    // Projectiles_ExplosionClasses returns the table only as it stands. The end of this test shows
    // the difference: after Units_FreeDefs the count stays 0 until the next lookup.
    EXPECT_EQ(Projectiles_FindExplosionClass("blood EXPLOSION"), 0);
    const ExplosionClassTable *t = Projectiles_ExplosionClasses();
    // Four classes are in the file. Both layers of "broken" are unusable, one for its path and one
    // for its empty file name, so the class is left out and the later ones move up: "custom one"
    // becomes 1 and the long name 2.
    ASSERT_EQ(t->count, 3);
    EXPECT_EQ(t->classes[0].custom, 0);
    EXPECT_STREQ(t->classes[1].name, "custom one");
    EXPECT_EQ(t->classes[1].custom, 1);
    ASSERT_EQ(t->classes[1].layerCount, 2);
    EXPECT_STREQ(FxAnim_Get(t->classes[1].layers[0])->sequence, "smokeb");
    // These values follow the positions in the file, not those in the table: position 1, "broken",
    // gives -1, and position 2, "custom one", gives class 1 because the table has closed the gap.
    EXPECT_EQ(t->scriptClasses[0], 0);
    EXPECT_EQ(t->scriptClasses[1], -1);
    EXPECT_EQ(t->scriptClasses[2], 1);
    EXPECT_EQ(Projectiles_FindExplosionClass("broken"), -1);
    EXPECT_EQ(Projectiles_FindExplosionClass(""), -1);
    EXPECT_EQ(Projectiles_FindExplosionClass(longName.c_str()), 2);
    // Forgotten with the definitions and read again.
    Units_FreeDefs();
    EXPECT_EQ(Projectiles_ExplosionClasses()->count, 0);
    EXPECT_EQ(Projectiles_FindExplosionClass("custom one"), 1);
}

TEST_F(FxDefs, MissingExplosionFileLeavesAnEmptyTable)
{
    Mount({}, false);
    // The capture must start before the lookup, since the file is tried and the message written
    // inside that call. GetCapturedStderr also ends the capture.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Projectiles_FindExplosionClass("small smoke explosion"), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Projectiles: explosions.kvt unavailable"), std::string::npos);
}

TEST_F(FxDefs, EffectsTableAndDamageFlames)
{
    std::string longName(45, 'e');
    // The key more.kvt has a path of its own, so the demo's flames.kvt stays mounted beside it and
    // the lists are made up from both files.
    Mount({{"gamedata/effects/effects.kvt", Bytes(KitEffects_Table({{"FlameBeam", true}, {"plain", false}, {longName, true}}))},
           {"gamedata/damageflames/more.kvt",
            Bytes(KitEffects_DamageFlames({{"SmallFlame", "flames", "flamea"}, {"largeflame", "flames", "absent"},
                                           {"largeflame", "nofile", "x"}, {"other", "flames", "flamea"}}))}});
    EXPECT_EQ(Projectiles_LoadEffectsTable("flamebeam"), 1);
    EXPECT_EQ(Projectiles_LoadEffectsTable("plain"), 0);
    EXPECT_EQ(Projectiles_LoadEffectsTable(longName.c_str()), 1);
    EXPECT_EQ(Projectiles_LoadEffectsTable(nullptr), 0);
    EXPECT_EQ(Projectiles_LightmapSize("LARGE"), 3);
    // The size name has to match as a whole apart from case; a longer word that merely begins with
    // "large" gives 0, the value for no lightmap.
    EXPECT_EQ(Projectiles_LightmapSize("larger"), 0);
    Particles_LoadDamageFlames();
    const DamageFlameLists *f = Particles_DamageFlames();
    // flames.kvt of the demo: one a list; more.kvt: "SmallFlame" is not
    // "smallflame", "absent" falls back to the first sequence, "nofile" fails.
    EXPECT_EQ(f->counts[0], 1);
    EXPECT_EQ(f->counts[1], 1);
    EXPECT_EQ(f->counts[2], 2);
    EXPECT_EQ(FxAnim_Get(f->anims[2][0])->fxPalette, 1);
    EXPECT_EQ(FxAnim_Get(f->anims[2][0])->translucent, 1);
    // The reset empties the flame lists, and Particles_DamageFlames does not read them again by
    // itself: Particles_LoadDamageFlames has to be called anew.
    Units_Reset();
    EXPECT_EQ(Particles_DamageFlames()->counts[2], 0);
}

using WeaponDefs = FxFixture;

TEST_F(WeaponDefs, KeysBecomeFields)
{
    using K = KitKvtNode;
    struct Case {
        const char *label;
        std::vector<KitKvtNode> keys;
        // A std::function and not a plain function pointer, because the case "names cut" captures
        // the test's locals. The string it uses is declared before the table and so outlives it.
        std::function<void(const WeaponDef &)> check;
    };
    const std::string longName(40, 'w');
    const Case cases[] = {
        {"defaults", {},
         [](const WeaponDef &w) {
             EXPECT_EQ(w.reloadTicks, 60);
             EXPECT_EQ(w.switchReloadTicks, 60);
             EXPECT_EQ(w.burstRateTicks, 1);
             EXPECT_EQ(w.beamEmitTicks, 20);
             EXPECT_EQ(w.beamLifeTicks, 14);
             EXPECT_EQ(w.innerColour[0], 255);
             EXPECT_EQ(w.middleColour[1], 230);
             EXPECT_EQ(w.outerColour[0], 180);
             EXPECT_EQ(w.veteranlevel, 10);
             EXPECT_FLOAT_EQ(w.gravityadjustment, 1.0f);
             EXPECT_EQ(w.explosionClassIndex, -1);
             EXPECT_EQ(w.shadowAnim, -1);
             EXPECT_EQ(w.ringAnims[0], -1);
             EXPECT_EQ(w.wanderAnims[1], -1);
             EXPECT_EQ(w.artKind, 0);
         }},
        {"reload 0, burst rate 0", {K::Key("reloadtime", "0"), K::Key("burstrate", "0")},
         [](const WeaponDef &w) {
             // A reload of 0 is held to 3 ticks and a burst rate of 0 to 1. Without a key of its
             // own the switch reload takes the reload's value, here 3 and in the defaults 60.
             EXPECT_EQ(w.reloadTicks, 3);
             EXPECT_EQ(w.burstRateTicks, 1);
             EXPECT_EQ(w.switchReloadTicks, 3);
         }},
        {"saturating times", {K::Key("reloadtime", "1e30"), K::Key("burstrate", "1e30"), K::Key("switchreloadtime", "1e30")},
         [](const WeaponDef &w) {
             // 1e30 seconds in ticks is far beyond 32 bits, and converting such a number straight
             // to an int is undefined in C++. The parser therefore has to limit the value before
             // it converts.
             EXPECT_EQ(w.reloadTicks, INT32_MAX);
             EXPECT_EQ(w.burstRateTicks, INT32_MAX);
             EXPECT_EQ(w.switchReloadTicks, INT32_MAX);
         }},
        {"edge effectiveness high", {K::Key("edgeeffectiveness", "1.5"), K::Key("burst", "-4"), K::Key("sprayangle", "-1")},
         [](const WeaponDef &w) {
             EXPECT_FLOAT_EQ(w.edgeeffectiveness, 1.0f);
             EXPECT_EQ(w.burst, 0);
             EXPECT_EQ(w.sprayangle, 0);
         }},
        {"edge effectiveness low", {K::Key("edgeeffectiveness", "-2")},
         [](const WeaponDef &w) { EXPECT_FLOAT_EQ(w.edgeeffectiveness, 0.0f); }},
        // Too large for a float: read as infinity, then held to 1 like any large value.
        {"edge effectiveness past a float", {K::Key("edgeeffectiveness", "1e39")},
         [](const WeaponDef &w) { EXPECT_FLOAT_EQ(w.edgeeffectiveness, 1.0f); }},
        {"edge effectiveness past a float, negative", {K::Key("edgeeffectiveness", "-1e39")},
         [](const WeaponDef &w) { EXPECT_FLOAT_EQ(w.edgeeffectiveness, 0.0f); }},
        {"model with extension", {K::Key("model", "Arrow.Q3M"), K::Key("veteranmodel", "GoldArrow.q3m")},
         [](const WeaponDef &w) {
             // The extension is cut whatever its case and the name is stored in lower case. A name
             // that is nothing but the extension is kept whole, as the next case shows, so the art
             // name does not become empty.
             EXPECT_EQ(w.artKind, 1);
             EXPECT_STREQ(w.artName, "arrow");
             EXPECT_STREQ(w.veteranModel, "goldarrow");
         }},
        {"model only the extension", {K::Key("model", ".Q3M")},
         [](const WeaponDef &w) { EXPECT_STREQ(w.artName, ".q3m"); }},
        {"effect art", {K::Key("weaponart", "FireBall")},
         [](const WeaponDef &w) {
             EXPECT_EQ(w.artKind, 2);
             EXPECT_STREQ(w.artName, "fireball");
         }},
        {"turn to stone beam", {K::Key("type", "Line Of Sight"), K::Key("subtype", "TurnToStone")},
         [](const WeaponDef &w) {
             // Turning to stone needs both keys: with the type "line of sight" it is beam kind 3
             // with special effect 2, with the type "missile" the same subtype has no effect. Mind
             // control is taken from the subtype alone.
             EXPECT_EQ(w.beamKind, 3);
             EXPECT_EQ(w.isBeam, 1);
             EXPECT_EQ(w.specialEffect, 2);
             EXPECT_EQ(w.artKind, 0);
         }},
        {"turn to stone not a beam", {K::Key("type", "missile"), K::Key("subtype", "turntostone")},
         [](const WeaponDef &w) { EXPECT_EQ(w.specialEffect, 0); }},
        {"mind control", {K::Key("subtype", "MindControl")}, [](const WeaponDef &w) { EXPECT_EQ(w.specialEffect, 1); }},
        {"lightning", {K::Key("type", "line of sight"), K::Key("subtype", "Lightning"), K::Key("emittime", "1")},
         [](const WeaponDef &w) {
             EXPECT_EQ(w.beamKind, 1);
             EXPECT_EQ(w.artKind, 3);
             EXPECT_EQ(w.beamLifeTicks, 2);
             EXPECT_EQ(w.effectTranslucent, 0);
         }},
        {"colours", {K::Key("innercolor", "10 20"), K::Key("middlecolor", "300 -5 7"),
                     K::Key("outercolor", "99999999999999999999 1 x")},
         [](const WeaponDef &w) {
             // Components are held to 0..255 one by one: 300 becomes 255 and -5 becomes 0, and a
             // number too long for an integer ends at 255 instead of wrapping. A component that is
             // absent or is no number does not spoil the others; here it reads 255.
             EXPECT_EQ(w.innerColour[0], 10);
             EXPECT_EQ(w.innerColour[1], 20);
             EXPECT_EQ(w.innerColour[2], 255);
             EXPECT_EQ(w.middleColour[0], 255);
             EXPECT_EQ(w.middleColour[1], 0);
             EXPECT_EQ(w.middleColour[2], 7);
             EXPECT_EQ(w.outerColour[0], 255);
             EXPECT_EQ(w.outerColour[1], 1);
             EXPECT_EQ(w.outerColour[2], 255);
         }},
        {"guided", {K::Key("type", "Guided missile"), K::Key("turnrate", "99999"), K::Key("aimtolerance", "-1")},
         [](const WeaponDef &w) {
             // The two keys treat values out of range differently: the turn rate stops at 65535,
             // while an aim tolerance of -1 wraps round to the largest 16-bit value. A turn rate
             // counts only for a guided type, as the next case shows.
             EXPECT_EQ(w.guidedTurnRate, 65535);
             EXPECT_EQ(w.aimtolerance, 0xFFFFu);
         }},
        {"not guided", {K::Key("turnrate", "500")}, [](const WeaponDef &w) { EXPECT_EQ(w.guidedTurnRate, 0); }},
        {"dropped", {K::Key("type", "ballistic"), K::Key("subtype", "dropped")},
         [](const WeaponDef &w) {
             // The subtype wins over the type: a dropped weapon is not ballistic even though its
             // type says so.
             EXPECT_EQ(w.droppedSubtype, 1);
             EXPECT_EQ(w.ballistic, 0);
         }},
        {"names cut", {K::Key("explosionclass", longName), K::Key("soundhit", longName), K::Key("damagetype", "PARALYZER")},
         [&](const WeaponDef &w) {
             EXPECT_EQ(strlen(w.explosionclass), 31u);
             EXPECT_EQ(strlen(w.soundhit), 23u);
             EXPECT_EQ(w.paralyzer, 1);
         }},
        {"shadow art", {K::Key("shadowpxa", "smoke"), K::Key("shadowart", "smokeb"), K::Key("gravityadjustment", "-1")},
         [](const WeaponDef &w) {
             EXPECT_GE(w.shadowAnim, 0);
             // A negative gravity adjustment is not taken; the field keeps its default of 1.
             EXPECT_FLOAT_EQ(w.gravityadjustment, 1.0f);
         }},
        {"flags keep bit 0", {K::Key("unitsonly", "2"), K::Key("groundbounce", "3"), K::Key("nimbus", "2"),
                              K::Key("lightmap", "small")},
         [](const WeaponDef &w) {
             // The first two flags keep only the lowest bit, so 2 reads as 0 and 3 as 1. The
             // nimbus flag takes 2 as set.
             EXPECT_EQ(w.unitsonly, 0);
             EXPECT_EQ(w.groundbounce, 1);
             EXPECT_EQ(w.nimbus, 1);
             EXPECT_EQ(w.lightMapSize, 1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A name goes in front of the case's own keys, so even the case "defaults" parses a
        // section that is not empty.
        std::vector<KitKvtNode> keys = {K::Key("name", "w")};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        UnitDef d = ParseWeapon(K::Section("WEAPON1", keys));
        c.check(d.weapons[0]);
        Units_FreeDefs();
        // The def was parsed into a local and not into the table that Units_FreeDefs clears, so
        // its yardmap has to be freed by hand.
        free(d.yardmap);
    }
}

TEST_F(WeaponDefs, EveryKindFromKitPresets)
{
    // The five defs live side by side until the end of the test although every ParseWeapon call
    // mounts other files. Registered animations are not forgotten between the calls, so the
    // indices in the earlier weapons stay valid.
    UnitDef flame = ParseWeapon(KitEffects_Weapon(KitWeaponKind::FlameBeam));
    const WeaponDef &f = flame.weapons[0];
    EXPECT_EQ(f.beamKind, 2);
    EXPECT_EQ(f.artKind, 3);
    EXPECT_EQ(f.beamEmitTicks, 60);
    EXPECT_EQ(f.beamLifeTicks, 14);
    EXPECT_EQ(f.effectTranslucent, 1);
    EXPECT_EQ(f.reloadTicks, 150);
    EXPECT_EQ(f.innerColour[1], 200);
    EXPECT_EQ(f.explosionClassIndex, 3);

    UnitDef rings = ParseWeapon(KitEffects_Weapon(KitWeaponKind::RemoteRings));
    const WeaponDef &r = rings.weapons[0];
    EXPECT_EQ(r.radiusArtKind, 1);
    EXPECT_EQ(r.remoteOrWandering, 1);
    EXPECT_EQ(r.ringcount, 3);
    EXPECT_EQ(r.ringDelayTicks, 30);
    EXPECT_EQ(r.ringDurationTicks, 60);
    EXPECT_GE(r.ringAnims[0], 0);
    // Two rings with the same art share one registered entry, so an index does not identify a
    // ring.
    EXPECT_EQ(r.ringAnims[1], r.ringAnims[0]);

    UnitDef hail = ParseWeapon(KitEffects_Weapon(KitWeaponKind::Hailstorm));
    const WeaponDef &h = hail.weapons[0];
    EXPECT_EQ(h.radiusArtKind, 2);
    EXPECT_GE(h.hailstormAnim, 0);
    EXPECT_EQ(h.explosionClassIndex, 0);
    EXPECT_EQ(h.remoteDurationTicks, 120);
    EXPECT_EQ(h.buildUpTicks, 30);
    // hail_4444: 8 x 16, hot spot (4, 8), opaque rows 0..7 and columns 0..3:
    // lowest opaque row 7, drop max(0, 7 - 8 - 4) = 0; centre (32 + 2 x 48) /
    // 64 = 2, offset 2 - 4 = -2. Impact: smoke frames 16 wide, hot spot 8:
    // mean of (16 - 16) / 2 = 0; centre offset 0 - (-2) = 2.
    EXPECT_EQ(h.hailDropOffset, 0);
    EXPECT_EQ(h.hailCentreOffset, 2);

    UnitDef wisp = ParseWeapon(KitEffects_Weapon(KitWeaponKind::Wandering));
    const WeaponDef &w = wisp.weapons[0];
    EXPECT_EQ(w.wandering, 1);
    EXPECT_EQ(w.remoteOrWandering, 1);
    EXPECT_EQ(w.wanderDuration, 90);
    EXPECT_EQ(w.wanderVariationTime, 15);
    EXPECT_EQ(w.maxvariation, 40);
    // 15 x 65536 / 30 = 32768: one sub-step of half a unit.
    EXPECT_EQ(w.wanderSubSteps, 1);
    EXPECT_EQ(w.wanderStepDistance, 32768);
    EXPECT_GE(w.wanderAnims[0], 0);  // registered without art: the art is read at first use
    EXPECT_NE(w.wanderAnims[0], w.wanderAnims[2]);

    UnitDef ball = ParseWeapon(KitEffects_Weapon(KitWeaponKind::Ballistic));
    EXPECT_EQ(ball.weapons[0].ballistic, 1);
    EXPECT_STREQ(ball.weapons[0].artName, "boulder");
    EXPECT_EQ(ball.weapons[0].lightMapSize, 2);
    EXPECT_EQ(ball.weapons[0].explosionClassIndex, 1);
    for (UnitDef *d : {&flame, &rings, &hail, &wisp, &ball}) free(d->yardmap);
}

TEST_F(WeaponDefs, DamageTableAndRule)
{
    std::vector<KitKvtNode> keys = {KitKvtNode::Key("default", "100")};
    // Twenty categories are offered and 16 fit. They keep the file's order and the rest are
    // dropped. Had the default taken a place in the table, the last entry would be cat14 and not
    // cat15.
    for (int i = 0; i < 20; ++i) keys.push_back(KitKvtNode::Key("cat" + std::to_string(i), "2"));
    UnitDef many = ParseWeapon(KitKvtNode::Section("WEAPON1", {KitKvtNode::Key("name", "m"), KitKvtNode::Section("DAMAGE", keys)}));
    EXPECT_EQ(many.weapons[0].damageCount, 16);
    EXPECT_STREQ(many.weapons[0].damage[15].category, "cat15");

    UnitDef d = ParseWeapon(KitEffects_Weapon(KitWeaponKind::DamageTable));
    const WeaponDef &w = d.weapons[0];
    EXPECT_EQ(w.defaultDamage, 100);
    ASSERT_EQ(w.damageCount, 3);
    EXPECT_FLOAT_EQ(w.damage[2].multiplier, 0.0f);
    UnitDef target{};
    const struct {
        // The default damage of 100 is multiplied by the entry that matches the target's category,
        // case ignored: 0.5 gives 50 and 2.25 gives 225. A multiplier of 0 is a real entry and
        // gives no damage, whereas an empty or unlisted category gets the full default, as does a
        // null target.
        const char *category;
        int damage;
    } cases[] = {{"", 100}, {"cavalry", 50}, {"CAVALRY", 50}, {"walls", 225}, {"Ghosts", 0}, {"infantry", 100}};
    for (const auto &c : cases) {
        strcpy(target.damagecategory, c.category);
        EXPECT_EQ(Weapon_DamageFor(&w, &target), c.damage) << c.category;
    }
    EXPECT_EQ(Weapon_DamageFor(&w, nullptr), 100);
    free(d.yardmap);
    free(many.yardmap);
}

TEST(WeaponMeasures, WanderStepsAndHailOffsets)
{
    // The speed is in units a second and the distance in 1/65536 units per sub-step, at 30 ticks a
    // second and at most 16 units a step. 480 is exactly 16 units a tick and needs one step; 481
    // needs two of 525380. At 1e12 the steps stop at 255 and the distance at 16 units. For 0 or
    // less the distance is 1, so it is never zero.
    const struct {
        double velocity;
        int steps;
        int32_t distance;
    } wander[] = {{0, 1, 1}, {-500, 1, 1}, {15, 1, 32768}, {480, 1, 1048576}, {481, 2, 525380}, {1e12, 255, 0x0FF00000 / 255}};
    for (const auto &c : wander) {
        uint8_t steps;
        int32_t distance;
        Weapon_WanderSteps(c.velocity, &steps, &distance);
        EXPECT_EQ(steps, c.steps) << c.velocity;
        EXPECT_EQ(distance, c.distance) << c.velocity;
        EXPECT_LE(distance, 16 << 16);
    }
    // 6 x 6 frame, hot spot (3, 1); opaque pixels at row 4, x 1 and 2, and at
    // row 2, x 5 (within 3 rows of the lowest), and a faint one at row 5.
    std::vector<uint32_t> px(36, 0);
    px[4 * 6 + 1] = px[4 * 6 + 2] = 0xFF000000u;
    px[2 * 6 + 5] = 0x40000000u;
    // The top byte is the opacity, and 0x3F is just too faint while the 0x40 above still counts.
    // If this pixel counted, the lowest row would be 5 and the drop 5 - 1 - 3 = 1 instead of 0.
    px[5 * 6 + 0] = 0x3F000000u;
    int drop, centre;
    Weapon_HailOffsets16(px.data(), 6, 6, 3, 1, &drop, &centre);
    EXPECT_EQ(drop, 0);        // 4 - 1 - 3
    EXPECT_EQ(centre, 3 - 3);  // (3 + 2 x 8) / 6 = 3
    std::vector<uint32_t> clear(36, 0);
    // Without an opaque pixel the lowest row is taken as -1. The hot spot at -9 lifts the result
    // above zero, since the drop is held to 0 or more and an ordinary hot spot would hide the
    // value behind that limit.
    Weapon_HailOffsets16(clear.data(), 6, 6, 1, -9, &drop, &centre);
    EXPECT_EQ(drop, 5);   // -1 + 9 - 3
    EXPECT_EQ(centre, 2); // no opaque pixel: the half width
}

namespace {

// The table's count is the end of the used range and includes slots freed in the middle, so the
// live ones are added up through inUse, which has to be 0 or 1 for this.
int LiveParticles()
{
    int n = 0;
    const ParticleTable *t = Particles_Table();
    for (int i = 0; i < t->count; ++i) n += t->slots[i].inUse;
    return n;
}

class ParticlesTest : public FxFixture {
protected:
    void SetUp() override
    {
        // An override replaces the fixture's SetUp, so the base has to be called by hand.
        // Units_Reset then gives every test an empty particle table and the effects' random seed
        // at its start value of 1.
        FxFixture::SetUp();
        Units_Reset();
    }
    void TearDown() override
    {
        Units_Reset();
        FxFixture::TearDown();
    }
};

}  // namespace

TEST_F(ParticlesTest, ExplosionLayersFollowPointAndTick)
{
    Mount();
    int cls = Projectiles_FindExplosionClass("small smoke explosion");
    ASSERT_EQ(Projectiles_ExplosionClasses()->classes[cls].layerCount, 2);
    // Same point, same tick: same layer; over many ticks both layers appear.
    int seen[2] = {};
    // The layer depends only on the point and the tick, so these 64 rounds turn out the same on
    // every run. The table is cleared after each round, but only once both particles have been
    // compared.
    for (uint32_t tick = 0; tick < 64; ++tick) {
        Units_SetTick(int32_t(tick));
        Explosions_Spawn(cls, 100, 200, 5);
        Explosions_Spawn(cls, 100, 200, 5);
        const ParticleTable *t = Particles_Table();
        const Particle &a = t->slots[t->count - 2], &b = t->slots[t->count - 1];
        EXPECT_EQ(a.anim, b.anim);
        seen[a.anim == Projectiles_ExplosionClasses()->classes[cls].layers[0] ? 0 : 1]++;
        Particles_Clear();
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    // An index below or beyond the table is ignored, so callers may pass the -1 of a weapon
    // without an explosion class.
    Explosions_Spawn(-1, 0, 0, 0);
    Explosions_Spawn(99, 0, 0, 0);
    EXPECT_EQ(LiveParticles(), 0);
}

TEST_F(ParticlesTest, ExplosionsOverAHundredTicks)
{
    Mount();
    int cls = Projectiles_FindExplosionClass("medium smoke explosion");  // "explode": durations 1 1 2 2 3
    ASSERT_GE(cls, 0);
    int anim = Projectiles_ExplosionClasses()->classes[cls].layers[0];
    // Two ticks per duration unit: 2 x (1 + 1 + 2 + 2 + 3) = 18.
    EXPECT_EQ(FxAnim_GetDuration(anim), 18);
    int spawned = 0;
    for (int tick = 0; tick < 100; ++tick) {
        if (tick % 10 == 0) {
            Explosions_Spawn(cls, tick, 0, 0);
            ++spawned;
            // Once a freed low slot has been reused, the last slot may hold the older explosion.
            // Both have the same lifetime, so the check holds either way.
            EXPECT_EQ(Particles_Table()->slots[Particles_Table()->count - 1].lifetime, 18);
        }
        // The tick comes after the spawn, so an explosion's first tick counts in the round that
        // spawned it. The one from round 0 has had 17 ticks after round 16 and is gone after round
        // 17.
        Projectiles_TickParticles();
        // Each lives 18 ticks: the one before is still alive for seven ticks.
        EXPECT_EQ(LiveParticles(), (tick % 10) < 7 && tick >= 10 ? 2 : 1) << tick;
    }
    EXPECT_EQ(spawned, 10);
    // The last explosion started in round 90 and has had ten of its 18 ticks, so 20 more are
    // plenty. The count falls back to 0 as well, because the used range shrinks when the slots at
    // its end are free.
    for (int i = 0; i < 20; ++i) Projectiles_TickParticles();
    EXPECT_EQ(LiveParticles(), 0);
    EXPECT_EQ(Particles_Table()->count, 0);
}

TEST_F(ParticlesTest, RingsOfRemoteWeapons)
{
    UnitDef d = ParseWeapon(KitEffects_Weapon(KitWeaponKind::RemoteRings));
    const WeaponDef &w = d.weapons[0];
    Projectiles_SpawnRadiusArt(&w, -1, 500, 600, 7);
    const ParticleTable *t = Particles_Table();
    ASSERT_EQ(LiveParticles(), 48);
    for (int i = 0; i < 48; ++i) {
        const Particle &p = t->slots[i];
        // Three rings of 16 particles each, stored ring after ring in the empty table, so i / 16
        // is the ring: its delays are 0, 30 and 60.
        EXPECT_EQ(p.delay, (i / 16) * 30) << i;
        EXPECT_EQ(p.lifetime, 60);
        EXPECT_EQ(p.loop, 1);
    }
    // Ring particle 0 heads along +x: 96 units over 60 ticks.
    EXPECT_EQ(t->slots[0].xSpeed, int32_t(96.0 / 60 * 65536));
    // Particle 4 of 16 is a quarter turn on from particle 0 and has no speed along x.
    EXPECT_EQ(t->slots[4].xSpeed, 0);
    // Each ring lives 60 ticks after its delay of 0, 30 or 60.
    const struct {
        int tick, live;
    } expected[] = {{58, 48}, {59, 32}, {88, 32}, {89, 16}, {118, 16}, {119, 0}};
    // The tick runs on from row to row instead of starting again. After the row for tick 59, 60
    // ticks have passed and the first ring is gone; the second ends after 30 + 60 = 90 ticks, at
    // tick 89.
    int tick = 0;
    for (const auto &e : expected) {
        for (; tick <= e.tick; ++tick) Projectiles_TickParticles();
        EXPECT_EQ(LiveParticles(), e.live) << e.tick;
    }
    // The speed was cut to 104857, and 60 steps of it come to 6291420, just short of 96 x 65536 =
    // 6291456, so the whole part is 95. The freed slot still holds its last position.
    EXPECT_EQ(t->slots[0].x, 500 + 96 - 1);
    free(d.yardmap);
}

TEST_F(ParticlesTest, HailstormDropsLandAsExplosions)
{
    UnitDef d = ParseWeapon(KitEffects_Weapon(KitWeaponKind::Hailstorm));
    const WeaponDef &w = d.weapons[0];
    Projectiles_SpawnRadiusArt(&w, -1, 1000, 1000, 3);
    // 120 ticks x 10 a second / 60 = 20 drops, each with a smoke trail of 3 or 4.
    int drops = 0;
    const ParticleTable *t = Particles_Table();
    for (int i = 0; i < t->count; ++i) {
        const Particle &p = t->slots[i];
        if (p.anim != w.hailstormAnim) continue;
        ++drops;
        EXPECT_EQ(p.landingClass, w.explosionClassIndex);
        // The first drop waits for the 30 ticks of build-up and each further one 120 / 20 = 6
        // ticks more, so the twentieth starts after 144.
        EXPECT_EQ(p.delay, (drops - 1) * 120 / 20 + 30);
        // The sprite starts up-wind of its landing point, within the circle.
        int m = 60000 / 600;
        // The wind's shift is first split into 101 whole steps and then multiplied back, which
        // loses the remainder just as whole-number speeds do. Shifting the negative product right
        // rounds down, so the landing point comes out 50 less in x and 34 less in z than the
        // start.
        int lx = p.x + ((-0x320000 / (m + 1)) * (m + 1) >> 16), lz = p.z + ((-0x220000 / (m + 1)) * (m + 1) >> 16);
        EXPECT_LE((lx - 1000) * (lx - 1000) + (lz - 1000) * (lz - 1000), 32 * 32);
        EXPECT_EQ(p.height, 1000);
        EXPECT_EQ(p.screenOffsetX, w.hailCentreOffset);
    }
    EXPECT_EQ(drops, 20);
    EXPECT_GE(LiveParticles(), 20 * 4);
    EXPECT_LE(LiveParticles(), 20 * 5);
    // Every drop lands (about 100 ticks of fall after its delay) and leaves
    // an explosion of its class.
    const ExplosionClass &impact = Projectiles_ExplosionClasses()->classes[w.explosionClassIndex];
    // A set of points, because an explosion is seen again in every tick it lives and would
    // otherwise be counted many times.
    std::set<std::pair<int, int>> landed;
    for (int tick = 0; tick < 400; ++tick) {
        Projectiles_TickParticles();
        for (int i = 0; i < t->count; ++i) {
            const Particle &p = t->slots[i];
            if (p.inUse && p.byDurations && !p.additive && (p.anim == impact.layers[0] || p.anim == impact.layers[1]))
                landed.insert({p.x, p.z});
        }
    }
    int explosions = int(landed.size());
    EXPECT_EQ(explosions, 20);
    EXPECT_EQ(LiveParticles(), 0);
    free(d.yardmap);
}

TEST_F(ParticlesTest, FlashSizesAndTheScriptLimit)
{
    const struct {
        int size, w, h, strength;
    } flashes[] = {{1, 39, 31, 14}, {2, 52, 42, 16}, {3, 91, 73, 21}};
    for (const auto &f : flashes) {
        // Cleared each time so that the new flash is in slot 0. It has no animation, hence the -1
        // below.
        Particles_Clear();
        Explosions_SpawnLightFlash(f.size, 10, 20);
        const Particle &p = Particles_Table()->slots[0];
        EXPECT_EQ(p.flashWidth, f.w);
        EXPECT_EQ(p.flashHeight, f.h);
        EXPECT_EQ(p.flashStrength, f.strength);
        EXPECT_EQ(p.lifetime, 48);
        EXPECT_EQ(p.anim, -1);
    }
    Particles_Clear();
    // Flash sizes run from 1 to 3; 0 and 4 on either side spawn nothing, and neither does a flash
    // without width.
    Explosions_SpawnLightFlash(0, 0, 0);
    Explosions_SpawnLightFlash(4, 0, 0);
    Particles_SpawnFlash(0, 10, 10, 0, 0, 0, 0);
    EXPECT_EQ(LiveParticles(), 0);
    Particles_SpawnFlash(1000, 1000, 1 << 30, 0, 0, 0, 0);
    // Oversized measures stop at 255 instead of wrapping, even for a strength of 1 << 30.
    EXPECT_EQ(Particles_Table()->slots[0].flashWidth, 255);
    EXPECT_EQ(Particles_Table()->slots[0].flashStrength, 255);

    Particles_Clear();
    Particles_SetScriptEffects(1);
    // Particles_Alloc only hands out a slot; setting inUse is the caller's part and marks it as
    // taken. The loop ends at the null that Alloc returns when the limit is reached.
    for (Particle *q; (q = Particles_Alloc());) q->inUse = 1;
    EXPECT_EQ(Particles_Table()->count, PARTICLE_SCRIPT_MAX);
    // The lower limit holds only while script effects are switched on. With the switch off again
    // the rest of the table is available, so scripts cannot use up the room for other effects.
    Particles_SetScriptEffects(0);
    int more = 0;
    for (Particle *q; (q = Particles_Alloc());) {
        q->inUse = 1;
        ++more;
    }
    EXPECT_EQ(more, PARTICLE_MAX - PARTICLE_SCRIPT_MAX);
    // A freed slot low in the table is handed out first.
    Particles_Free(&Particles_Table()->slots[5]);
    Particle *p = Particles_Alloc();
    EXPECT_EQ(p, &Particles_Table()->slots[5]);
    // A reused slot comes back with its fields reset; -1 stands for no unit and no landing
    // explosion, since 0 would be a valid index for both.
    EXPECT_EQ(p->unitSlot, -1);
    EXPECT_EQ(p->landingClass, -1);
}

TEST_F(ParticlesTest, SparksSmokeAndLanding)
{
    Mount();
    Particle *spark = Particles_Alloc();
    spark->inUse = 1;
    spark->sparkOwner = 9;
    spark->colour = 0xFF29DEDE;
    spark->rampPeriod = 3;
    // The timer starts at a full period, so the first colour change comes with the third tick.
    // Five changes are done after 15 ticks, and the end of the sixth period removes the spark.
    spark->rampTimer = 3;
    spark->xSpeed = 0x18000;  // 1.5 a tick
    spark->verticalSpeed = 1 << 16;
    for (int i = 0; i < 3; ++i) Projectiles_TickParticles();
    EXPECT_EQ(spark->colour, 0xFF25C2C2u);
    // Three steps of 1.5 make 4.5. The position field shows whole units, and the fraction is
    // carried from tick to tick; dropping it each time would give 3.
    EXPECT_EQ(spark->x, 4);
    EXPECT_EQ(spark->height, 3);
    for (int i = 0; i < 12; ++i) Projectiles_TickParticles();
    EXPECT_EQ(spark->colour, 0xFF0F2F2Fu);
    EXPECT_TRUE(spark->inUse);
    for (int i = 0; i < 3; ++i) Projectiles_TickParticles();
    EXPECT_FALSE(spark->inUse);

    Particles_Clear();
    Particle *smoke = Particles_Alloc();
    smoke->inUse = 1;
    smoke->smokeOwner = 4;
    smoke->driftStepLimit = 3;
    int ticks = 0;
    // The limit of 100 keeps the test from hanging if the smoke does not end; the bounds below
    // would then fail.
    while (smoke->inUse && ticks < 100) {
        Projectiles_TickParticles();
        ++ticks;
    }
    // Three drift steps: the first at once, then 8..14 ticks each.
    EXPECT_GE(ticks, 1 + 2 * 8);
    EXPECT_LE(ticks, 1 + 2 * 14);
    EXPECT_NE(g_EffectsRandomSeed, 1u);

    Particles_Clear();
    int cls = Projectiles_FindExplosionClass("medium smoke explosion");
    Particle *fall = Particles_SpawnSprite(FxAnim_Register("ring", nullptr), 0, 0, 10, -(1 << 16));
    ASSERT_NE(fall, nullptr);
    // With a lifetime of 0 the sprite still falls for seven ticks, so it is the landing that ends
    // it and not its age.
    fall->lifetime = 0;
    fall->landingClass = int16_t(cls);
    fall->stopHeight = 4 << 16;
    int t = 0;
    while (fall->inUse && t < 50) {
        Projectiles_TickParticles();
        ++t;
    }
    EXPECT_EQ(t, 7);  // 10 -> 4 in six steps, landing at the seventh
    // The falling sprite still holds slot 0 when its explosion is allocated, so the explosion is
    // in slot 1. It stands at the stop height.
    EXPECT_EQ(Particles_Table()->slots[1].anim, Projectiles_ExplosionClasses()->classes[cls].layers[0]);
    EXPECT_EQ(Particles_Table()->slots[1].height, 4);
}

TEST_F(ParticlesTest, SimulationGeneratorUntouched)
{
    Rng_Seed(12345);
    // Effects must draw their random numbers from a generator of their own, because a draw from
    // the simulation's would change what the simulation does next. The state is noted after
    // seeding and must be the same after hail and smoke have run.
    uint32_t state = Rng_GetState();
    UnitDef d = ParseWeapon(KitEffects_Weapon(KitWeaponKind::Hailstorm));
    Projectiles_SpawnRadiusArt(&d.weapons[0], -1, 300, 300, 1);
    Particle *smoke = Particles_Alloc();
    smoke->inUse = 1;
    smoke->smokeOwner = 1;
    smoke->driftStepLimit = 5;
    for (int i = 0; i < 300; ++i) Projectiles_TickParticles();
    EXPECT_EQ(Rng_GetState(), state);
    // Shows that random numbers were in fact drawn; otherwise the unchanged state above would
    // prove nothing.
    EXPECT_NE(g_EffectsRandomSeed, 1u);
    Units_Reset();
    EXPECT_EQ(g_EffectsRandomSeed, 1u);
    EXPECT_EQ(Particles_Table()->count, 0);
    free(d.yardmap);
}

using FeatureSprites = FxFixture;

TEST_F(FeatureSprites, CacheKeysFailuresAndLimit)
{
    Mount({{"data/anims/tree.pxa", Kit_WritePxa({KitEffects_Sequence("Pine", {4, 5}, 10, 20)})},
           {"data/anims/pine_4444.pxb", Kit_WritePxa({KitEffects_Sequence16("pine", {1})})}});
    uint32_t palette[256] = {};
    testing::internal::CaptureStderr();
    FeatureSprite *a = FeatureSprite_Get("tree", "pine", palette);
    FeatureSprite *b = FeatureSprite_Get("TREE", "PINE", palette);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(log.find("loaded"), log.rfind("loaded"));  // loaded once
    EXPECT_EQ(a->frameCount, 2);
    EXPECT_EQ(a->widths[1], 10);
    EXPECT_EQ(a->yOffsets[0], 10);
    EXPECT_EQ(a->durations[1], 5);
    ASSERT_NE(a->frames[0], nullptr);

    // A named sprite does not collide with a file sprite of the same name.
    FeatureSprite *named = FeatureSprite_GetNamed("pine");
    ASSERT_NE(named, nullptr);
    EXPECT_NE(named, FeatureSprite_Get("pine", "pine", palette));
    // The star keeps sprites fetched by name apart from those fetched by file and sequence, so
    // equal names cannot meet in the cache.
    EXPECT_STREQ(named->fileKey, "*pine");
    EXPECT_EQ(named->frameCount, 1);
    EXPECT_EQ(named->durations, nullptr);

    testing::internal::CaptureStderr();
    EXPECT_EQ(FeatureSprite_Get("nofile", "x", palette), nullptr);
    // Failures are cached as well, under the same folded keys, so a missing file or sequence is
    // tried and reported once and not at every call.
    EXPECT_EQ(FeatureSprite_Get("NOFILE", "X", palette), nullptr);
    EXPECT_EQ(FeatureSprite_Get("tree", "oak", palette), nullptr);
    EXPECT_EQ(FeatureSprite_Get("tree", "oak", palette), nullptr);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("failed to open"), log.rfind("failed to open"));
    EXPECT_EQ(log.find("has no sequence oak"), log.rfind("has no sequence oak"));
    // find and rfind also agree when the text is absent, as both then return npos; this line makes
    // sure that the message was written at all.
    EXPECT_NE(log.find("has no sequence oak"), std::string::npos);
    EXPECT_EQ(FeatureSprite_Get("", "x", palette), nullptr);
    EXPECT_EQ(FeatureSprite_Get("tree", nullptr, palette), nullptr);
    EXPECT_EQ(FeatureSprite_GetNamed(""), nullptr);
    EXPECT_EQ(FeatureSprite_Get("../tree", "pine", palette), nullptr);

    // Long keys find their own entry again.
    std::string longName(60, 'z');
    int before = FeatureSprite_Count();
    FeatureSprite_Get(longName.c_str(), "s", palette);
    FeatureSprite_Get(longName.c_str(), "s", palette);
    // The load fails, yet the entry takes a place in the cache. The second call must cut the long
    // key as the first did, or the count would rise by two.
    EXPECT_EQ(FeatureSprite_Count(), before + 1);

    testing::internal::CaptureStderr();
    for (int i = FeatureSprite_Count(); i < FEATURE_SPRITE_MAX; ++i)
        FeatureSprite_Get(("gone" + std::to_string(i)).c_str(), "s", palette);
    // The failed lookups have filled the cache. A new key now gets null without adding an entry,
    // while sprites already held are still found, as the last lookup of "tree" shows.
    EXPECT_EQ(FeatureSprite_Count(), FEATURE_SPRITE_MAX);
    EXPECT_EQ(FeatureSprite_Get("another", "s", palette), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(FeatureSprite_Count(), FEATURE_SPRITE_MAX);
    EXPECT_EQ(FeatureSprite_Get("tree", "Pine", palette), a);

    // Emptied with the definitions: the next battle's palette counts.
    Units_FreeDefs();
    EXPECT_EQ(FeatureSprite_Count(), 0);
}

TEST_F(ParticlesTest, BuildSparklesBySideAndNimbusWithoutUnit)
{
    Mount();
    UnitDef def{};
    const struct {
        // Only the first three letters count and their case matters: "OBRITH" is matched by OBR,
        // but "gvd" is not GVD and gets the sparkles used for an unknown or empty side.
        const char *side, *anim;
    } cases[] = {{"GVD", "gulvardbuild"}, {"OBRITH", "ombrithbuild"}, {"IXT", "ixtrabuild"}, {"gvd", "selvanebuild"}, {"", "selvanebuild"}};
    for (const auto &c : cases) {
        strcpy(def.side, c.side);
        int e = Sides_BuildAnim(&def);
        ASSERT_GE(e, 0) << c.side;
        EXPECT_STREQ(FxAnim_Get(e)->file, c.anim);
        EXPECT_EQ(FxAnim_Get(e)->glow, 1);
        EXPECT_EQ(Sides_BuildAnim(&def), e);
        EXPECT_EQ(FxAnim_GetDuration(e), 8);
    }
    EXPECT_EQ(Sides_BuildAnim(nullptr), -1);
    WeaponDef w{};
    w.nimbus = 1;
    // Slot 0 holds no living unit after the reset in SetUp, and -1 is no slot, so neither call may
    // leave a particle.
    Particles_SpawnNimbus(0, &w);
    Particles_SpawnNimbus(-1, &w);
    EXPECT_EQ(Particles_Table()->count, 0);
}

TEST_F(ParticlesTest, BuildSparklesFollowThePrefixNotTheSideRecord)
{
    // Every loaded side names sparkles of its own (VRN is none of the fixed
    // prefixes, GVD names a file whose sequence is its own name); the
    // prefix table alone decides, case and all.
    KitSide vrn = KitSide_Make("VORNHOLD", "VRN", "VRNMONARCH");
    KitSide gvd = KitSide_Make("GULVARD", "GVD", "GVDKING");
    KitSide bare = KitSide_Make("BARE", "BAR", "BARKING");
    vrn.keys.push_back({"buildsparklypxa", "fx"});
    vrn.keys.push_back({"buildsparklyanim", "VRNbuild"});
    gvd.keys.push_back({"buildsparklypxa", "gulvardbuild"});
    gvd.keys.push_back({"buildsparklyanim", ""});
    // The side records are really loaded from this file, so the test would notice if a side's own
    // sparkle keys were used. BAR has no such keys and gets the same art as VRN, which does.
    Mount({{"gamedata/sidedata.kvt", Bytes(KitSides_Text({vrn, gvd, bare}))}});
    UnitDef def{};
    const struct {
        const char *side, *art;
    } cases[] = {{"VRN", "selvanebuild"}, {"vrn", "selvanebuild"}, {"GVD", "gulvardbuild"},
                 {"BAR", "selvanebuild"}, {"OBR", "ombrithbuild"}, {"", "selvanebuild"}};
    for (const auto &c : cases) {
        strcpy(def.side, c.side);
        const int e = Sides_BuildAnim(&def);
        ASSERT_GE(e, 0) << c.side;
        EXPECT_STREQ(FxAnim_Get(e)->file, c.art) << c.side;
        // The file and the sequence have the same name for the fixed sparkles, so the "fx" and the
        // empty sequence in the records above would show up here.
        EXPECT_STREQ(FxAnim_Get(e)->sequence, c.art) << c.side;
        EXPECT_EQ(FxAnim_Get(e)->glow, 1) << c.side;
        EXPECT_EQ(Sides_BuildAnim(&def), e) << c.side;
    }
    // The demo's fixed sparkles are real art with frames to time particles by.
    strcpy(def.side, "VRN");
    EXPECT_EQ(FxAnim_GetDuration(Sides_BuildAnim(&def)), 8);
}
