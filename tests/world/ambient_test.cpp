/*
 * Exercises the ambient sounds of map features against a real sound engine and a small game folder
 * written to a temporary directory. The fixture brings up files, sound and sound classes, while
 * AmbientWorld supplies a camera, a feature list and the global feature definitions the code under
 * test reads. The tests then call AmbientSound_Update in runs of 20, since one call in 20 looks at
 * the features. They follow each feature through AmbientSound_Countdown, where -1 means no
 * countdown has been set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "data/vfs.h"
#include "datakit/game_folder.h"
#include "datakit/soundclass.h"
#include "datakit/wav.h"
#include "media/sound.h"
#include "media/soundclass.h"
#include "support/disk_audio.h"
#include "world/ambient.h"
#include "world/features.h"
#include "world/world.h"

namespace {

std::vector<uint8_t> ToneWav(double hz, double seconds)
{
    KitTone opts;
    opts.frequency = hz;
    opts.seconds = seconds;
    return KitWav_Tone(opts);
}

// One sounding class on a sound engine that writes to a file.
class AmbientSounds : public ::testing::Test {
protected:
    // The order matters: the folder is written before VFS_Init mounts it, disk audio is chosen
    // before VGR_Sound_Init, and the classes load only once files and sound are up. TearDown goes
    // the other way, and dir_ is destroyed after it, as a member of the fixture.
    void SetUp() override
    {
        KitUnitSoundClass brook{"Brook", false, {{"ambient", {{"water", 1}}}}};
        KitArchive data;
        data.name = "data.qar";
        data.members = {
            {"gamedata/soundclasses/units.kvt", Kit_Bytes(KitSoundClass_WriteUnit({brook}))},
            {"water.wav", ToneWav(200, 2.0)},
            {"sounds/long.wav", ToneWav(250, 3.0)},
        };
        KitGameFolder layout;
        layout.archives.push_back(data);
        KitGamePaths paths;
        ASSERT_EQ(KitGame_Write(dir_.path(), layout, &paths), 0);
        ASSERT_EQ(VFS_Init(paths.gameDir.c_str()), 0);
        UseDiskAudio(dir_.Path("mix.raw"), 20);
        ASSERT_EQ(VGR_Sound_Init(), 0);
        testing::internal::CaptureStderr();
        ASSERT_EQ(SoundClass_LoadAll(), 0);
        testing::internal::GetCapturedStderr();
        SoundCache_Clear();
    }
    void TearDown() override
    {
        AmbientSound_Reset();
        SoundCache_Free();
        SoundClass_Reset();
        Sound_Shutdown();
        VFS_Shutdown();
    }
    TempDir dir_;
};


struct AmbientWorld {
    std::unique_ptr<GameWorld> world = std::make_unique<GameWorld>();
    std::vector<FeatureInstance> features;
    std::vector<FeatureDef> defs;

    AmbientWorld()
    {
        FeatureDef brook{};
        strcpy(brook.name, "brook");
        strcpy(brook.soundClass, "Brook");
        brook.soundDelay = 20;  // one update between sounds
        brook.footprintX = 2;
        brook.footprintZ = 2;
        FeatureDef rock{};
        strcpy(rock.name, "rock");  // no sound
        defs = {brook, rock};
        // The global table points into this object's defs, so defs must not grow after this; the
        // destructor clears the pointer before the vector goes.
        g_FeatureDefs.defs = defs.data();
        g_FeatureDefs.count = (int32_t)defs.size();
        world->cameraX = 0;
        world->cameraZ = 0;
        world->viewWidth = 640;
        world->viewHeight = 480;
    }
    ~AmbientWorld()
    {
        g_FeatureDefs.defs = nullptr;
        g_FeatureDefs.count = 0;
    }
    void Add(int cellX, int cellZ, int def)
    {
        FeatureInstance f{};
        f.cellX = (uint16_t)cellX;
        f.cellZ = (uint16_t)cellZ;
        f.definition = def;
        features.push_back(f);
        // push_back may move the array, so the world's pointer and count are set again after each
        // addition.
        world->features = features.data();
        world->featureCount = (int32_t)features.size();
    }
    // Runs 20 ticks: one ambient pass.
    void Pass()
    {
        for (int i = 0; i < 20; i++) AmbientSound_Update(world.get());
    }
};

} // namespace

TEST(AmbientInterval, DelayVarianceAndClamp)
{
    FeatureDef def{};
    def.soundDelay = 600;
    // The interval counts passes of 20 ticks: 600 / 20 = 30. A delay of 5 would give 0 and is
    // raised to 1, and 600000 would give 30000 and is cut to 2047.
    EXPECT_EQ(AmbientSound_Interval(&def), 30);
    def.soundDelay = 5;
    EXPECT_EQ(AmbientSound_Interval(&def), 1);
    def.soundDelay = 600000;
    EXPECT_EQ(AmbientSound_Interval(&def), 2047);
    def.soundDelay = 600;
    // A delay of 600 give or take 200 spans 400 to 800 ticks, so 20 to 40 passes.
    def.soundVariance = 200;
    int low = 1 << 30, high = 0;
    for (int i = 0; i < 2000; i++) {
        const int v = AmbientSound_Interval(&def);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_GE(low, 20);
    EXPECT_LE(high, 40);
    EXPECT_LT(low, 23) << "the variance reaches both ends";
    EXPECT_GT(high, 37);
}

TEST_F(AmbientSounds, SoundsTakeOnlyFreeVoices)
{
    AmbientWorld w;
    for (int i = 0; i < 5; i++) w.Add(2 + i * 4, 3, 0);
    // The rock stands inside the 640-wide view, so its missing countdown comes from the missing
    // sound class and not from its place.
    w.Add(30, 3, 1);
    SoundSample *longTone = SoundCache_Get("long");
    ASSERT_NE(longTone, nullptr);
    // Six long tones leave two voices, fewer than the five brooks want.
    for (int i = 0; i < 6; i++) ASSERT_EQ(Sound_PlaySample(longTone, 10, 64, 7), 1);
    ASSERT_EQ(Sound_FreeVoiceCount(), 2);

    for (int i = 0; i < 19; i++) AmbientSound_Update(w.world.get());
    EXPECT_EQ(AmbientSound_Countdown(2, 3, 0), -1) << "only every 20th call looks at features";
    AmbientSound_Update(w.world.get());
    for (int i = 0; i < 5; i++) EXPECT_EQ(AmbientSound_Countdown(2 + i * 4, 3, 0), 1);
    EXPECT_EQ(AmbientSound_Countdown(30, 3, 1), -1) << "a feature without a sound class";

    w.Pass();
    EXPECT_EQ(Sound_FreeVoiceCount(), 0) << "two ambient sounds played";
    EXPECT_EQ(AmbientSound_Countdown(2, 3, 0), 1) << "played, and a new interval set";
    EXPECT_EQ(AmbientSound_Countdown(6, 3, 0), 1);
    for (int i = 2; i < 5; i++) EXPECT_EQ(AmbientSound_Countdown(2 + i * 4, 3, 0), 1) << "waiting its turn";
    int ambient = 0;
    // Ambient sounds are told apart by priority 1, so the long tones must not carry that priority.
    for (int v = 0; v < 32; v++)
        if (Sound_GetVoice(v)->active && Sound_GetVoice(v)->priority == 1) ambient++;
    EXPECT_EQ(ambient, 2);

    w.Pass();
    EXPECT_EQ(AmbientSound_Countdown(10, 3, 0), 1) << "no free voice: nothing moves";
}

TEST_F(AmbientSounds, SoundsWaitWhileUnseen)
{
    AmbientWorld w;
    w.Add(100, 3, 0);  // centre x = 1616: right of the view
    w.Add(2, 3, 0);
    w.Pass();
    EXPECT_EQ(AmbientSound_Countdown(100, 3, 0), -1);
    EXPECT_EQ(AmbientSound_Countdown(2, 3, 0), 1);
    w.world->lineup.lineOfSight = 1;  // with fog on and nothing seen yet
    w.Pass();
    EXPECT_EQ(AmbientSound_Countdown(2, 3, 0), 1) << "hidden from the viewer: the countdown keeps";
    w.world->lineup.lineOfSight = 0;
    // The view now spans x 1200 to 1840. It takes in 1616 and leaves out the brook at cell 2,
    // whose centre is 2 * 16 + 16 = 48.
    w.world->cameraX = 1200;
    w.Pass();
    EXPECT_EQ(AmbientSound_Countdown(100, 3, 0), 1) << "seen now";
    EXPECT_EQ(AmbientSound_Countdown(2, 3, 0), 1);
    AmbientSound_Update(nullptr);
}

