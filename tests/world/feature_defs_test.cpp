/*
 * Checks how feature definitions and the animations they name are loaded, using small sets of game
 * files mounted for a single test. A typical test mounts its files, loads the definitions or asks
 * for an animation, then compares indexes, converted fields, file read counts and allocator blocks
 * with worked-out values. Definitions and animations sit in global tables, so the mount has to
 * come before the first load and the tables must be freed between tests. The exact read counts and
 * indexes hold only from that empty start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "datakit/features.h"
#include "datakit/qar_writer.h"
#include "support/mount_game.h"
#include "world/features.h"

namespace {

// Makes one mountable file with a definition per name, in the given order. Repeated names stay
// separate entries, which the duplicate test needs. The path doubles as the description.
KitFile DefFile(const std::string &path, const std::vector<std::string> &names)
{
    std::vector<KitFeatureDef> defs;
    for (const std::string &n : names) defs.push_back({n, {{"description", path}}});
    return {path, Kit_Bytes(KitFeatures_Text(defs))};
}

// Frees the definitions after a test whether or not it loaded any, since some tests here only
// touch animations. Those go too, so the next test counts file reads from zero.
class FeatureDefs : public ::testing::Test {
protected:
    void TearDown() override { Features_FreeDefs(); }
};

TEST_F(FeatureDefs, OneFolderDeepInFolderThenFileOrder)
{
    MountedGame game({
        DefFile("features/ab/a.kvt", {"ab_a"}),
        DefFile("features/a/z.kvt", {"a_z1", "a_z2"}),
        DefFile("features/a/b.kvt", {"a_b"}),
        DefFile("features/a/deeper/c.kvt", {"too_deep"}),
        DefFile("features/top.kvt", {"no_folder"}),
        DefFile("data/features/x/y.kvt", {"other_prefix"}),
    });
    ASSERT_TRUE(game.ok());
    // Four names of seven remain: ab_a, a_z1, a_z2 and a_b. Those in a nested folder, directly
    // under features or under data/features do not count.
    ASSERT_EQ(Features_LoadAll(), 4);
    const char *order[] = {"a_b", "a_z1", "a_z2", "ab_a"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(Features_GetDef(i)->name, order[i]) << i;
    // Lookup ignores case, as AB_A finding ab_a shows, so this -1 means the name was never loaded,
    // not that its case was wrong.
    EXPECT_EQ(Features_FindDef("TOO_DEEP"), -1);
    EXPECT_EQ(Features_FindDef("AB_A"), 3);
    EXPECT_EQ(Features_FindDef(nullptr), -1);
}

TEST_F(FeatureDefs, OtherPrefixWhenTheFirstHasNoFiles)
{
    // The file directly under features is not one folder deep, so the first prefix counts as empty
    // and the loader moves on to data/features. "flat" is therefore missing from the count of 2.
    MountedGame game({DefFile("data/features/x/y.kvt", {"other", "Other"}), DefFile("features/x.kvt", {"flat"})});
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Features_LoadAll(), 2);
    EXPECT_EQ(Features_FindDef("OTHER"), 0);  // a later equal name is stored but never found
    EXPECT_STREQ(Features_GetDef(1)->name, "Other");
}

TEST(FeaturePaths, CompareFoldersThenNames)
{
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"features/a/z.kvt", "features/ab/a.kvt", -1},  // '/' sorts before 'b'
        {"features/a/a.kvt", "features/a/b.kvt", -1},
        {"features/b/a.kvt", "features/a/z.kvt", 1},
        {"features/a/x.kvt", "features/a/x.kvt", 0},
        {"features/A/x.kvt", "features/a/x.kvt", -1},   // bytes, not letters
    };
    for (const Case &c : cases) {
        const int r = Features_ComparePaths(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST_F(FeatureDefs, KeyConversions)
{
    KitFeatureDef bare{"Bare", {}};
    KitFeatureDef halfSecond{"HalfSecond", {{"SoundClass", "brook"}, {"SoundDelay", "0.5"}, {"SoundVariance", "-2"}}};
    KitFeatureDef longName{"A_name_of_more_than_thirty_nine_characters_in_all", {{"world", "a_world_name_too_long"}}};
    MountedGame game({{"features/t/all.kvt",
                       Kit_Bytes(KitFeatures_Text({KitFeature_AllKeys("All"), bare, halfSecond, longName}))}});
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Features_LoadAll(), 4);
    const FeatureDef &a = *Features_GetDef(0);
    const FeatureDef &b = *Features_GetDef(1);
    const FeatureDef &h = *Features_GetDef(2);
    const FeatureDef &l = *Features_GetDef(3);
    // Values of different widths are widened to long so that one table can hold them. Times become
    // ticks at two rates: 2.5 s of decomposetime gives 75, or 30 a second, while 2.5 s of
    // SoundDelay gives 150, or 60 a second. The default delay of -60 is thus minus one second.
    struct IntCase {
        const char *what;
        long got, want;
    } ints[] = {
        {"nodisplayinfo keeps bit 0", a.noDisplayInfo, 1},
        {"shadtrans", a.shadowTransparency, 7},
        {"noshadow", a.noShadow, 1},
        {"nodrawundergray", a.noDrawUnderGrey, 1},
        {"footprintx", a.footprintX, 2},
        {"footprintz", a.footprintZ, 3},
        {"height", a.height, 300},
        {"blocking", a.blocking, 1},
        {"reclaimable", a.reclaimable, 1},
        {"indestructible", a.indestructible, 1},
        {"damage", a.damage, 70000},
        {"autoreclaimable", a.autoReclaimable, 0},
        {"decomposetime 2.5 s", a.decomposeTime, 75},
        {"resurrectable", a.resurrectable, 1},
        {"animatable", a.animatable, 1},
        {"isbuilding", a.isBuilding, 1},
        {"isstone keeps bit 0", a.isStone, 1},
        {"isfrozen keeps bit 0", a.isFrozen, 0},
        {"SoundDelay 2.5 s", a.soundDelay, 150},
        {"SoundVariance 0.5 s", a.soundVariance, 30},
        {"flamable keeps bit 0", a.flammable, 1},
        {"spreadchance keeps 8 bits", a.spreadChance, 300 & 0xFF},
        {"sparktime 3 s", a.sparkTime, 90},
        {"default footprintx", b.footprintX, 1},
        {"default footprintz", b.footprintZ, 1},
        {"default autoreclaimable", b.autoReclaimable, 1},
        {"default SoundDelay", b.soundDelay, -60},
        {"default spreadchance", b.spreadChance, 0},
        {"half-second delay", h.soundDelay, 30},
        {"negative variance", h.soundVariance, 0},
    };
    // A value cut to 8 bits keeps its low ones: 300 is 0x12C, so 0x2C or 44 stays. A height of 300
    // and a damage of 70000 must come through whole.
    for (const IntCase &c : ints) EXPECT_EQ(c.got, c.want) << c.what;
    struct TextCase {
        const char *what, *got, *want;
    } texts[] = {
        {"name", a.name, "All"},
        {"description", a.description, "A test feature"},
        {"world", a.world, "selvane"},
        {"category", a.category, "rocks"},
        {"filename", a.spriteFile, "trees"},
        {"seqname", a.sequence, "tree01"},
        {"seqnameshad", a.shadowSequence, "tree01shadow"},
        {"object", a.object, "rockmodel"},
        {"featuredead", a.deadFeature, "deadthing"},
        {"SoundClass", a.soundClass, "brook"},
        {"featureburnt", a.burntFeature, "burntthing"},
        {"seqnamedie", a.dieSequence, "tree01die"},
        {"seqnamedieshad", a.dieShadowSequence, "tree01dieshadow"},
        {"seqnameburn", a.burnSequence, "tree01burn"},
        {"seqnameburnshad", a.burnShadowSequence, "tree01burnshadow"},
        {"seqnamefrontflame", a.frontFlameSequence, "fire1"},
        {"seqnamebackflame", a.backFlameSequence, "fire2"},
        {"delay below a second clears the class", h.soundClass, ""},
        {"name cut to 39", l.name, "A_name_of_more_than_thirty_nine_charact"},
        {"world cut to 15", l.world, "a_world_name_to"},
    };
    // The pointers lead into the loaded definitions, so these checks have to run before anything
    // frees them. The half-second delay still converts to 30 ticks although its class is emptied.
    for (const TextCase &c : texts) EXPECT_STREQ(c.got, c.want) << c.what;
    EXPECT_FLOAT_EQ(a.sacredSite, 1.5f);
    EXPECT_FLOAT_EQ(a.energy, 12.25f);
}

// ---- Animations ----

std::vector<uint32_t> Durations(size_t n, uint32_t d) { return std::vector<uint32_t>(n, d); }

TEST_F(FeatureDefs, AnimationsRegisterAtMost512FramesAndPlayTheirDurations)
{
    std::vector<uint32_t> mixed = {0, 1, 5, 70000};
    MountedGame game({
        {"data/anims/trees.pxa", KitAnim_Write({{"long", Durations(600, 2)}, {"mixed", mixed}})},
        {"data/anims/fire1_1555.pxb", KitAnim_Write({{"other", {3}}, {"FIRE1", {4, 4}}}, true)},
    });
    ASSERT_TRUE(game.ok());
    const int longAnim = FeatureAnims_Find("TREES", "long");
    ASSERT_GE(longAnim, 0);
    // The file holds 600 frames; registration stops at 512 instead of refusing the sequence.
    EXPECT_EQ(FeatureAnims_Get(longAnim)->frameCount, 512);
    const int mixedAnim = FeatureAnims_Find("trees", "MIXED");
    ASSERT_GE(mixedAnim, 0);
    EXPECT_EQ(FeatureAnims_LoadAttempts(), 1);
    // 70000 is held at the 16-bit limit instead of wrapping round to 4464.
    EXPECT_EQ(FeatureAnims_FrameDuration(mixedAnim, 3), 65535);

    // Frames of 0 and 1 tick advance on the next step; 5 shows for 5 ticks.
    uint8_t active = 0;
    // A stale frame number, so that the check for 0 proves Start resets it.
    uint16_t frame = 9;
    int16_t delay = 0;
    FeatureAnim_Start(mixedAnim, &active, &frame, &delay);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(frame, 0);
    FeatureAnim_Step(mixedAnim, 0, &active, &frame, &delay);
    EXPECT_EQ(frame, 1);
    FeatureAnim_Step(mixedAnim, 0, &active, &frame, &delay);
    EXPECT_EQ(frame, 2);
    // The step that brought frame 2 in counts as its first tick. Four more keep it and the next
    // one moves on, which makes five.
    for (int t = 0; t < 4; ++t) {
        FeatureAnim_Step(mixedAnim, 0, &active, &frame, &delay);
        EXPECT_EQ(frame, 2);
    }
    FeatureAnim_Step(mixedAnim, 0, &active, &frame, &delay);
    EXPECT_EQ(frame, 3);
    EXPECT_EQ(delay, 32767);  // held at the channel's limit, never negative
    // Ends the last frame on the next step instead of after 32767 of them.
    delay = 1;
    FeatureAnim_Step(mixedAnim, 1, &active, &frame, &delay);
    EXPECT_EQ(frame, 0);  // looping
    EXPECT_EQ(active, 1);
    frame = 3;
    delay = 1;
    FeatureAnim_Step(mixedAnim, 0, &active, &frame, &delay);
    EXPECT_EQ(active, 0);
    // A failed lookup gives -1, so Start has to accept it and leave the channel idle with no
    // delay.
    FeatureAnim_Start(-1, &active, &frame, &delay);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(delay, 0);

    // Flames: the 4444 file is missing, the 1555 one holds the sequence.
    const int flame = FeatureAnims_FindFlame("fire1");
    ASSERT_GE(flame, 0);
    // Two frames belong to FIRE1, the second sequence in the file; "other" has one. The match is
    // by name, not by position.
    EXPECT_EQ(FeatureAnims_Get(flame)->frameCount, 2);
    EXPECT_STREQ(FeatureAnims_Get(flame)->fileKey, "*fire1");
    // One read for trees plus two for the flame: the 4444 name that fails and the 1555 name that
    // succeeds.
    EXPECT_EQ(FeatureAnims_LoadAttempts(), 3);
}

TEST_F(FeatureDefs, MissingFilesAreReadOnce)
{
    MountedGame game({{"data/anims/fire9.pxa", KitAnim_Write({{"whatever", {2}}})}});
    ASSERT_TRUE(game.ok());
    EXPECT_EQ(FeatureAnims_Find("nofile", "seq"), -1);
    EXPECT_EQ(FeatureAnims_Find("NOFILE", "other"), -1);
    // A failed read is remembered under the file's name in any case, so the second lookup adds no
    // attempt.
    EXPECT_EQ(FeatureAnims_LoadAttempts(), 1);
    // A flame sequence missing from the file that was found takes its first entry.
    const int flame = FeatureAnims_FindFlame("fire9");
    EXPECT_GE(flame, 0);
    EXPECT_EQ(FeatureAnims_FindFlame("FIRE9"), flame);
    // 1 + 3 attempts: the 4444 and 1555 names fail, then the plain file is found. The repeat in
    // capitals adds none.
    EXPECT_EQ(FeatureAnims_LoadAttempts(), 4);
    EXPECT_EQ(FeatureAnims_FindFlame("nothing"), -1);
    EXPECT_EQ(FeatureAnims_FindFlame("nothing"), -1);
    // A flame without any file costs three attempts the first time, 4 + 3 = 7, and none the second
    // time.
    EXPECT_EQ(FeatureAnims_LoadAttempts(), 7);
}

TEST_F(FeatureDefs, DamagedAnimationFilesRegisterOnlyWhatFits)
{
    struct Case {
        KitAnimDamage damage;
        int registered;  // of the two sequences; -1 when not checked exactly
    } cases[] = {
        {KitAnimDamage::None, 2},
        {KitAnimDamage::BadVersion, 0},
        {KitAnimDamage::TooShort, 0},
        {KitAnimDamage::SequenceCountHuge, -1},
        {KitAnimDamage::SequenceOffsetPastEnd, 1},
        {KitAnimDamage::SequenceOffsetWraps, 1},
        {KitAnimDamage::FrameTableCut, 0},
        {KitAnimDamage::FrameCountHuge, 1},
    };
    KitFileList files;
    for (size_t i = 0; i < std::size(cases); ++i) {
        KitPxaLayout layout;
        std::vector<uint8_t> file = KitAnim_Write({{"one", {3, 3}}, {"two", {4}}}, false, &layout);
        // The file is built whole and then spoiled at the places its layout reports, so a case
        // differs from a good file in one respect only.
        KitAnim_Damage(file, layout, cases[i].damage);
        files.push_back({"data/anims/d" + std::to_string(i) + ".pxa", file});
    }
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const std::string path = "data/anims/d" + std::to_string(i) + ".pxa";
        // The result is the number of sequences registered. Zero means the file was read but gave
        // nothing usable, unlike the -1 below for a file that is not there.
        const int n = FeatureAnims_LoadFile(path.c_str(), ("d" + std::to_string(i)).c_str());
        if (cases[i].registered >= 0)
            EXPECT_EQ(n, cases[i].registered);
        else
            EXPECT_GE(n, 2);
        for (int a = 0; FeatureAnims_Get(a); ++a) EXPECT_LE(FeatureAnims_Get(a)->frameCount, 512);
    }
    EXPECT_EQ(FeatureAnims_LoadFile("data/anims/none.pxa", "none"), -1);
}

TEST_F(FeatureDefs, AnimationSetsAndDurations)
{
    std::vector<KitFeatureDef> defs = {
        {"Tree", {{"filename", "trees"}, {"seqnamedie", "die"}, {"seqnameburn", "burn"},
                  {"seqnamefrontflame", "flame"}, {"featuredead", "STUMP"}, {"featureburnt", "nothing"}}},
        {"Stump", {}},
        {"Model", {{"object", "wreck"}, {"filename", "trees"}, {"seqnamedie", "die"}, {"featuredead", "stump"}}},
    };
    MountedGame game({{"features/w/t.kvt", Kit_Bytes(KitFeatures_Text(defs))},
                      {"data/anims/trees.pxa", KitAnim_Write({{"die", {0, 1, 5}}, {"burn", {2}}})},
                      {"data/anims/flame_4444.pxb", KitAnim_Write({{"flame", {3, 3}}}, true)}});
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Features_LoadAll(), 3);
    const FeatureAnimSet *tree = Features_GetAnimSet(0);
    ASSERT_NE(tree, nullptr);
    EXPECT_GE(tree->anims[FEATURE_ANIM_DIE], 0);
    EXPECT_GE(tree->anims[FEATURE_ANIM_FRONT_FLAME], 0);
    EXPECT_EQ(tree->anims[FEATURE_ANIM_BACK_FLAME], -1);
    // Names become indexes here: STUMP finds Stump at 1 whatever the case, and a name without a
    // definition becomes -1.
    EXPECT_EQ(tree->deadDef, 1);
    EXPECT_EQ(tree->burntDef, -1);
    // A duration of 0 counts as one tick, as it does in playback, so the total is 7 and not 6.
    EXPECT_EQ(Features_AnimDuration(0, FEATURE_ANIM_DIE), 1 + 1 + 5);
    EXPECT_EQ(Features_AnimDuration(0, FEATURE_ANIM_FRONT_FLAME), 6);
    EXPECT_EQ(Features_AnimDuration(0, FEATURE_ANIM_BACK_FLAME), -1);
    const FeatureAnimSet *model = Features_GetAnimSet(2);
    ASSERT_NE(model, nullptr);
    // This definition has an object, so its sprite sequences stay unset although the trees file
    // holds a "die". Its dead feature is still resolved.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(model->anims[c], -1);
    EXPECT_EQ(model->deadDef, 1);
    EXPECT_EQ(Features_GetAnimSet(3), nullptr);
    EXPECT_EQ(Features_AnimDuration(7, 0), -1);
}

// The animation tables are the allocator's (so the probe counts them and a
// wrong free is caught), and they go with the definitions.
TEST_F(FeatureDefs, AnimationTablesComeFromTheAllocatorAndGoWithTheDefinitions)
{
    std::vector<KitFeatureDef> defs = {{"Tree", {{"filename", "trees"}, {"seqnamedie", "die"}}}};
    MountedGame game({{"features/w/t.kvt", Kit_Bytes(KitFeatures_Text(defs))},
                      {"data/anims/trees.pxa", KitAnim_Write({{"die", {0, 1, 5}}})}});
    ASSERT_TRUE(game.ok());
    MemStats before{}, loaded{}, freed{};
    ASSERT_EQ(Features_LoadAll(), 1);
    // This count has to lie between loading and the first GetAnimSet, which builds the tables;
    // taken later it would already include them.
    Mem_GetStats(&before);
    ASSERT_NE(Features_GetAnimSet(0), nullptr);
    Mem_GetStats(&loaded);
    // The sets, the animations, their durations and the files read.
    EXPECT_EQ(loaded.liveBlocks - before.liveBlocks, 4u);
    // Gives back the four table blocks and the definitions' own: a count of N after loading, then
    // N + 4, ends at N - 1. TearDown frees once more with nothing loaded, which has to be
    // harmless.
    Features_FreeDefs();
    Mem_GetStats(&freed);
    EXPECT_EQ(before.liveBlocks - freed.liveBlocks, 1u) << "the definitions' own block";
}

}  // namespace
