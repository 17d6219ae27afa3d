// Sound classes, the sample cache, play calls, ambient feature sounds and the
// fallen sound, over a kit game folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/kvt.h"
#include "data/vfs.h"
#include "datakit/game_folder.h"
#include "datakit/soundclass.h"
#include "datakit/wav.h"
#include "media/sound.h"
#include "media/soundclass.h"
#include "support/disk_audio.h"

namespace {

std::vector<uint8_t> ToneWav(double hz, double seconds)
{
    KitTone opts;
    opts.frequency = hz;
    opts.seconds = seconds;
    return KitWav_Tone(opts);
}

class SoundClasses : public ::testing::Test {
protected:
    // Builds the archive, mounts it and starts the engine before the classes are loaded, since the
    // class files are read through the mounted data. The sounds sit in three places, sounds/,
    // english/sounds/ and the root, to exercise the lookup. hit1, hit2 and thud have no file, so
    // they can be picked but not played.
    void SetUp() override
    {
        // The order of events matters: "select" comes first and therefore answers for event names
        // the class doesn't have.
        KitUnitSoundClass knight{"Knight", false,
                                 {{"select", {{"click", 1}, {"yes", 1}}}, {"Move", {{"march", 1}}}}};
        // The flag makes this a prioritized class, whose sounds carry weights; 3 and 1 give shotA
        // three draws in four.
        KitUnitSoundClass archer{"Archer", true, {{"attack", {{"shotA", 3}, {"shotB", 1}}}}};
        KitUnitSoundClass empty{"Empty", false, {}};  // no events: dropped
        KitUnitSoundClass brook{"Brook", false, {{"ambient", {{"water", 1}}}}};
        KitHitClass flesh{"flesh", {{"sword", {"hit1", "hit2"}}, {"arrow", {"thud"}}, {"none", {}}}};
        KitHitClass hollow{"hollow", {{"nothing", {}}}};  // no kinds with sounds: dropped
        // "sound1" is missing, so only sound0 counts even though sound2 exists.
        const std::string gapped = "[Gapped]\n{\n\tprioritized=0;\n\t[select]\n\t{\n\t\tsound0=click;\n"
                                   "\t\tsound2=yes;\n\t}\n}\n";
        KitArchive data;
        data.name = "data.qar";
        data.members = {
            {"gamedata/soundclasses/units.kvt", Kit_Bytes(KitSoundClass_WriteUnit({knight, archer, empty, brook}))},
            {"gamedata/soundclasses/gapped.kvt", Kit_Bytes(gapped)},
            {"gamedata/soundclasses/SoundClasses.KVT", Kit_Bytes(KitSoundClass_WriteHit({flesh, hollow}))},
            {"gamedata/soundclasses/readme.txt", Kit_Bytes("not a class file")},
            {"sounds/click.wav", ToneWav(800, 0.05)},
            {"sounds/march.wav", ToneWav(300, 0.05)},
            {"english/sounds/yes.wav", ToneWav(600, 0.05)},
            {"water.wav", ToneWav(200, 2.0)},
            {"sounds/long.wav", ToneWav(250, 3.0)},
            {"sounds/broken.wav", Kit_Bytes("RIFF....WAVEjunk")},
        };
        KitGameFolder layout;
        layout.archives.push_back(data);
        KitGamePaths paths;
        ASSERT_EQ(KitGame_Write(dir_.path(), layout, &paths), 0);
        ASSERT_EQ(VFS_Init(paths.gameDir.c_str()), 0);
        UseDiskAudio(dir_.Path("mix.raw"), 20);
        ASSERT_EQ(VGR_Sound_Init(), 0);
        // The summary line is printed during the load and kept for the test that checks it, so it
        // does not clutter the other tests.
        testing::internal::CaptureStderr();
        loaded_ = SoundClass_LoadAll();
        loadLog_ = testing::internal::GetCapturedStderr();
        // The tests compare the number of cached entries, so they start from an empty cache.
        SoundCache_Clear();
    }
    // The cache goes first, while the engine is still up, because its samples may be playing. The
    // data files are closed last.
    void TearDown() override
    {
        SoundCache_Free();
        SoundClass_Reset();
        Sound_Shutdown();
        VFS_Shutdown();
    }
    TempDir dir_;
    int loaded_ = -1;
    std::string loadLog_;
};

} // namespace

TEST_F(SoundClasses, LoadsUnitAndHitClasses)
{
    EXPECT_EQ(loaded_, 0);
    // The escaped bytes are the UTF-8 form of the arrow in the message. The three files include
    // the one with the upper-case extension but not readme.txt. The four unit classes are Knight,
    // Archer, Brook and Gapped.
    EXPECT_NE(loadLog_.find("SoundClass: loaded 3 files \xE2\x86\x92 4 unit classes, 1 hit classes"), std::string::npos)
        << loadLog_;
    const SoundClassTable *t = SoundClass_GetTable();
    EXPECT_GE(SoundClass_Find("knight"), 0);
    EXPECT_EQ(SoundClass_Find("Empty"), -1);
    EXPECT_EQ(SoundClass_Find("Brook"), SoundClass_Find("Archer") + 1) << "the dropped class's slot is reused";
    const UnitSoundClass &archer = t->unitClasses[SoundClass_Find("Archer")];
    EXPECT_EQ(archer.prioritized, 1);
    // The sum of the weights 3 and 1, against which a pick is drawn.
    EXPECT_FLOAT_EQ(archer.events[0].weightSum, 4.0f);
    const UnitSoundClass &gapped = t->unitClasses[SoundClass_Find("Gapped")];
    EXPECT_EQ(gapped.events[0].soundCount, 1);
    EXPECT_STREQ(SoundClass_PickEvent(SoundClass_Find("Gapped"), "select"), "click");
    ASSERT_EQ(t->hitCount, 1);
    // "sword" and "arrow" stay; "none" has no sounds and takes no slot.
    EXPECT_EQ(t->hitClasses[0].kindCount, 2) << "a kind without sounds is dropped";
}

TEST_F(SoundClasses, MissingFolderIsReported)
{
    // The data mounted by SetUp is replaced by a folder without class files. TearDown then closes
    // this second one.
    VFS_Shutdown();
    TempDir other;
    KitGameFolder layout;
    // The archive holds another definition file, so mounting succeeds and only the class folder is
    // missing.
    layout.archives.push_back(KitArchive{"data.qar", {{"gamedata/other.kvt", Kit_Bytes("[a]\n{\n}\n")}}, {}, {}});
    KitGamePaths paths;
    ASSERT_EQ(KitGame_Write(other.path(), layout, &paths), 0);
    ASSERT_EQ(VFS_Init(paths.gameDir.c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(SoundClass_LoadAll(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("SoundClass: no KVT files found in gamedata/soundclasses/"),
              std::string::npos);
    // The classes loaded by SetUp are gone as well: a failed load leaves an empty table, not the
    // previous one.
    EXPECT_EQ(SoundClass_GetTable()->unitCount, 0);
}

TEST_F(SoundClasses, PicksFollowWeightsAndFallBackToTheFirstEvent)
{
    const int archer = SoundClass_Find("Archer");
    // The picks draw from rand, so a fixed seed makes the run repeatable with a given C library.
    srand(12345);
    int first = 0;
    for (int i = 0; i < 4000; i++) first += strcmp(SoundClass_PickEvent(archer, "attack"), "shotA") == 0;
    // With 4000 draws the share varies by about 0.007 (one standard deviation), so 0.04 allows for
    // chance yet would catch an even split of 0.5.
    EXPECT_NEAR(first / 4000.0, 0.75, 0.04) << "weights 3 and 1";
    const int knight = SoundClass_Find("Knight");
    EXPECT_STREQ(SoundClass_PickEvent(knight, "MOVE"), "march");
    const char *fallback = SoundClass_PickEvent(knight, "oktobuild");
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(!strcmp(fallback, "click") || !strcmp(fallback, "yes")) << "the first event answers";
    EXPECT_EQ(SoundClass_PickEvent(-1, nullptr), nullptr);
    EXPECT_EQ(SoundClass_PickEvent(999, nullptr), nullptr);

    EXPECT_STREQ(SoundClass_PickHit("FLESH", "arrow"), "thud");
    // An unknown kind falls back to the first kind of the class, here "sword", just as an unknown
    // event does. An unknown class has nothing to fall back on and gives null.
    const char *hit = SoundClass_PickHit("flesh", "unknown");
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(!strcmp(hit, "hit1") || !strcmp(hit, "hit2"));
    EXPECT_EQ(SoundClass_PickHit("stone", nullptr), nullptr);
}

TEST_F(SoundClasses, CacheKeepsNamesAsAskedAndRemembersFailures)
{
    // The cache is keyed by the name as asked, extension included, while the search on disk
    // accepts both forms. That is why one file ends up as two samples.
    SoundSample *a = SoundCache_Get("Click.WAV");
    SoundSample *b = SoundCache_Get("click");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b) << "two entries for one file";
    EXPECT_EQ(SoundCache_Count(), 2);
    EXPECT_EQ(SoundCache_Get("CLICK"), b) << "names compare without case";
    EXPECT_NE(SoundCache_Get("yes"), nullptr) << "english/sounds/";
    EXPECT_NE(SoundCache_Get("water"), nullptr) << "the data root";

    EXPECT_EQ(SoundCache_Get("broken"), nullptr);
    EXPECT_EQ(SoundCache_Get("nowhere"), nullptr);
    EXPECT_EQ(SoundCache_Get("../../etc/passwd"), nullptr);
    const int count = SoundCache_Count();
    // A marker that is never dereferenced. It shows that Find really writes null for a remembered
    // failure, while its return value of 1 says that the name is known.
    SoundSample *cached = reinterpret_cast<SoundSample *>(1);
    EXPECT_EQ(SoundCache_Find("nowhere", &cached), 1);
    EXPECT_EQ(cached, nullptr);
    EXPECT_EQ(SoundCache_Get("nowhere"), nullptr);
    EXPECT_EQ(SoundCache_Count(), count) << "a failed name is not looked for again";
    // Empty and null names are refused without an entry, as the count further down rises only by
    // the long name.
    EXPECT_EQ(SoundCache_Get(""), nullptr);
    EXPECT_EQ(SoundCache_Get(nullptr), nullptr);
    const std::string longName(80, 'q');
    EXPECT_EQ(SoundCache_Get(longName.c_str()), nullptr);
    EXPECT_EQ(SoundCache_Get(longName.c_str()), nullptr);
    EXPECT_EQ(SoundCache_Count(), count + 1) << "a name past 63 characters is cached once";

    // The cache grows past its first 256 entries.
    for (int i = 0; i < 300; i++) SoundCache_Add(("n" + std::to_string(i)).c_str(), nullptr);
    EXPECT_EQ(SoundCache_Find("n299", nullptr), 1);
    EXPECT_EQ(SoundCache_Find("click", &cached), 1);
    // Growing must keep the entries found so far, with the same sample pointers, since callers may
    // still hold them.
    EXPECT_EQ(cached, b);
}

// The cache holds what its budget allows: a sound past it is refused with
// one line, stays silent without being decoded again, and fits once the
// cache is cleared.
TEST_F(SoundClasses, CacheRefusesASoundPastItsBudget)
{
    // The budget is global, so the old value is kept and put back at the end; otherwise later
    // tests would run with 1 MB.
    const size_t previous = SoundCache_SetBudget(size_t(1) << 20);
    SoundSample *water = SoundCache_Get("water");
    ASSERT_NE(water, nullptr);
    const size_t held = SoundCache_Bytes();
    EXPECT_EQ(held, Sound_SampleBytes(water));
    EXPECT_GT(held, water->pcmBytes) << "the mixer's copy counts";
    testing::internal::CaptureStderr();
    EXPECT_EQ(SoundCache_Get("long"), nullptr);
    // The refusal is remembered under the name, so this second request stays silent. The exact
    // comparison below would fail on a second line.
    EXPECT_EQ(Sound_PlayName("long", 127, 7), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sound: long is refused: the loaded sounds would hold more than 1 MB\n");
    EXPECT_EQ(SoundCache_Bytes(), held);
    EXPECT_EQ(Sound_PlayName("click", 127, 7), 1) << "a short sound still fits";
    SoundCache_Clear();
    EXPECT_EQ(SoundCache_Bytes(), 0u);
    // The same sound fits now, which shows that the refusal was about the room left and that
    // clearing also forgets it.
    EXPECT_NE(SoundCache_Get("long"), nullptr);
    SoundCache_SetBudget(previous);
}

TEST_F(SoundClasses, PlayCallsUsePriorityAndSwitches)
{
    EXPECT_EQ(Sound_PlayNameDefault("click"), 1);
    EXPECT_EQ(Sound_GetVoice(0)->priority, 7);
    // The class and kind resolve to "thud", but without a file nothing starts and no voice is
    // used. The next sound is therefore found on voice 1.
    EXPECT_EQ(Sound_PlayHitAt("flesh", "arrow", 10, 10, 0, 0, 100, 100), 0) << "thud.wav does not exist";
    EXPECT_EQ(Sound_PlayNameAt("march", 4, 10, 10, 0, 0, 100, 100), 1);
    EXPECT_EQ(Sound_GetVoice(1)->priority, 4);
    EXPECT_EQ(Sound_PlayUnitEvent("Knight", "Move"), 1);
    // This switch silences unit events alone; the engine stays on and the fallen sound below still
    // plays.
    Sound_SetUnitSounds(0);
    EXPECT_EQ(Sound_GetUnitSounds(), 0);
    EXPECT_EQ(Sound_PlayUnitEvent("Knight", "Move"), 0);
    Sound_SetUnitSounds(3);
    EXPECT_EQ(Sound_PlayUnitEvent("Knight", nullptr), 0);
    EXPECT_EQ(Sound_PlayClassEvent("Nobody", "Move", 127, 7), 0);
    EXPECT_EQ(Sound_PlayName("", 127, 7), 0);
    EXPECT_EQ(Sound_MakeFallen(), 1);
    SoundSample *fallen = nullptr;
    // The made sound is kept in the cache under a name of its own, like a loaded file.
    ASSERT_EQ(SoundCache_Find("#fallen", &fallen), 1);
    ASSERT_NE(fallen, nullptr);
    EXPECT_EQ(fallen->format, SOUND_FMT_S16) << "kept as the synthesised file holds it";
    EXPECT_EQ(fallen->channels, 1);
    EXPECT_EQ(fallen->rate, 22050);
    // 1.1 seconds at 22050 Hz.
    EXPECT_EQ(fallen->frames, 24255u);
    EXPECT_EQ(Sound_MakeFallen(), 1);
    SoundCache_Clear();
    EXPECT_EQ(Sound_FreeVoiceCount(), 8) << "clearing the cache stops every voice first";
    EXPECT_EQ(SoundCache_Count(), 0);
}

TEST_F(SoundClasses, CacheDecodesWhileTheEngineIsDown)
{
    Sound_Shutdown();
    SoundSample *march = SoundCache_Get("march");
    ASSERT_NE(march, nullptr) << "a sound that decodes is not cached as missing";
    EXPECT_EQ(march->rate, 22050);
    EXPECT_EQ(Sound_PlayName("march", 127, 7), 0);
    // The result reports playing, not making: without an engine it is 0, but the sample is still
    // built and cached.
    EXPECT_EQ(Sound_MakeFallen(), 0);
    SoundSample *fallen = nullptr;
    EXPECT_EQ(SoundCache_Find("#fallen", &fallen), 1);
    EXPECT_NE(fallen, nullptr);
    // Once the engine runs, the cached samples play.
    ASSERT_EQ(VGR_Sound_Init(), 0);
    // The sample decoded while the engine was down is used as it is; nothing has to be cleared or
    // loaded again.
    EXPECT_EQ(Sound_PlayName("march", 127, 7), 1);
    EXPECT_EQ(Sound_MakeFallen(), 1);
}

TEST(FallenSound, SynthesisedWav)
{
    // 44 bytes of header and 24255 samples of 2 bytes: 44 + 48510 = 48554.
    EXPECT_EQ(Sound_FallenWavSize(), 48554u);
    // The filler value lets the next check see whether a refused call wrote anything. One byte too
    // few has to refuse the whole sound, not shorten it.
    std::vector<uint8_t> buf(48554, 0xEE);
    EXPECT_EQ(Sound_SynthFallenWav(buf.data(), 48553), 0u);
    EXPECT_EQ(buf[0], 0xEE) << "nothing written into a short buffer";
    EXPECT_EQ(Sound_SynthFallenWav(nullptr, 48554), 0u);
    ASSERT_EQ(Sound_SynthFallenWav(buf.data(), buf.size()), 48554u);
    // Little-endian fields: 0xBDA2 is 48546, the file size less 8; 0x5622 is the rate of 22050;
    // 0xAC44 is 44100 bytes per second; 0xBD7E is the 48510 bytes of samples.
    const uint8_t header[44] = {'R', 'I', 'F', 'F', 0xA2, 0xBD, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0,
                                2, 0, 16, 0, 'd', 'a', 't', 'a', 0x7E, 0xBD, 0, 0};
    EXPECT_EQ(memcmp(buf.data(), header, 44), 0);
    // An independent reading of the formula, sample by sample.
    double phase = 0;
    int worst = 0;
    for (int i = 0; i < 24255; i++) {
        const double t = i / 22050.0;
        // Stays 0 for the first half, then climbs to 1 over the second and lowers the pitch by up
        // to 3 percent, from 110 Hz to about 106.7 Hz.
        const double d = t > 0.55 ? (t - 0.55) / 0.55 : 0.0;
        // The frequency changes with time, through a slow 5 Hz wobble and the fall in pitch, so
        // the phase is added up sample by sample. Multiplying the current frequency by t would
        // give a different wave.
        phase += (std::sin(10 * M_PI * t) * 0.004 + 1) * ((1 - d * 0.03) * 110) * 2 * M_PI / 22050;
        const double h = ((t - 0.09) - 0.45) / 0.55;
        // The envelope rises until 0.09 s, holds until 0.54 s and then falls as a square, reaching
        // 0 at 1.09 s. Halfway down, h is 0.5 and the level is 0.25.
        const double e = t < 0.09 ? t / 0.09 : t < 0.54 ? 1.0 : h >= 1 ? 0.0 : (1 - h) * (1 - h);
        double v = 0.55 * std::sin(2 * M_PI * 58 * t) * std::exp(-18 * t) +
                   0.42 * e * (0.55 * std::sin(2 * phase) + std::sin(phase) + 0.28 * std::sin(3 * phase) +
                               0.12 * std::sin(4 * phase));
        // Limited before scaling, so the result stays within 26000 either way and fits 16 bits.
        v = std::fmax(-1.0, std::fmin(1.0, v));
        const int want = (int)(v * 26000);
        // The two bytes are joined low byte first, and the cast brings back the sign.
        const int got = (int16_t)(buf[44 + 2 * i] | (buf[45 + 2 * i] << 8));
        worst = std::max(worst, std::abs(got - want));
    }
    // One step of difference is allowed, since the two computations may round differently before
    // the fraction is cut off.
    EXPECT_LE(worst, 1);
}

// ---- Reading definition files: the limits and the weights ----

namespace {

// Parses the text and hands it to one of the two readers.
void ReadText(const std::string &text, bool hit)
{
    KvtReader *reader = Kvt_OpenText("test.kvt", text.data(), text.size());
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(Kvt_Parse(reader), 0);
    if (hit) SoundClass_ReadHitClasses(reader);
    else SoundClass_ReadUnitClass(reader);
    Kvt_Close(reader);
}

// `count` sections named prefix0, prefix1, ... each holding `body`.
std::string Sections(const std::string &prefix, int count, const std::string &body)
{
    std::string out;
    // The body may itself be the result of another call, which is how nested sections are built
    // below.
    for (int i = 0; i < count; i++) out += "[" + prefix + std::to_string(i) + "]\n{\n" + body + "}\n";
    return out;
}

// `count` keys sound0=s0; sound1=s1; ...
std::string NumberedSounds(int count)
{
    std::string out;
    for (int i = 0; i < count; i++) out += "sound" + std::to_string(i) + "=s" + std::to_string(i) + ";\n";
    return out;
}

} // namespace

TEST(SoundClassRead, LimitsOfClassesEventsKindsAndSounds)
{
    // There is no fixture here and the class table is global, so the test empties it first. The
    // pointer in t stays usable across the resets that follow.
    SoundClass_Reset();
    const SoundClassTable *t = SoundClass_GetTable();
    // A prioritized event: every key is a sound, at most 16; a weight that
    // is not a number reads as 0.
    std::string weighted = "[Weighted]\n{\nprioritized=1;\n[pick]\n{\nnever=abc;\n";
    for (int i = 0; i < 17; i++) weighted += "w" + std::to_string(i) + "=2;\n";
    weighted += "}\n}\n";
    ReadText(weighted, false);
    ASSERT_EQ(t->unitCount, 1);
    const UnitSoundEvent &pick = t->unitClasses[0].events[0];
    EXPECT_EQ(pick.soundCount, 16);
    EXPECT_STREQ(pick.sounds[0].name, "never");
    EXPECT_EQ(pick.sounds[0].weight, 0.0f);
    // 18 keys are offered and 16 kept: "never" with weight 0 and w0 to w14 with 2 each, so 15 * 2
    // = 30.
    EXPECT_FLOAT_EQ(pick.weightSum, 30.0f);
    srand(3);
    for (int i = 0; i < 200; i++) ASSERT_STRNE(SoundClass_PickEvent(0, "pick"), "never") << "weight 0 is never drawn";

    // 18 events of which the first 16 count, an event without sounds among
    // them; sound keys stop at sound15.
    SoundClass_Reset();
    ReadText("[Busy]\n{\n[quiet]\n{\n}\n" + Sections("e", 17, NumberedSounds(20)) + "}\n", false);
    ASSERT_EQ(t->unitCount, 1);
    EXPECT_EQ(t->unitClasses[0].eventCount, 16);
    EXPECT_STREQ(t->unitClasses[0].events[0].name, "quiet");
    EXPECT_EQ(SoundClass_PickEvent(0, "quiet"), nullptr) << "an event without sounds";
    EXPECT_EQ(t->unitClasses[0].events[1].soundCount, 16);
    // The kept 16 are "quiet" and e0 to e14. An event without sounds still takes a slot, unlike a
    // hit kind without sounds.
    EXPECT_STREQ(t->unitClasses[0].events[15].name, "e14");

    // At most the first 64 sections of a file, and 512 classes in all.
    SoundClass_Reset();
    const std::string seventy = Sections("c", 70, "[select]\n{\nsound0=x;\n}\n");
    ReadText(seventy, false);
    EXPECT_EQ(t->unitCount, 64);
    EXPECT_EQ(SoundClass_Find("c64"), -1);
    // Reading the file again adds its classes once more rather than merging equal names. Nine
    // reads of 64 would make 576, so the total limit of 512 is what stops it.
    for (int i = 0; i < 8; i++) ReadText(seventy, false);
    EXPECT_EQ(t->unitCount, 512);

    // Hit classes: the first 8 subsections are kinds, 32 classes at most.
    ReadText(Sections("h", 40, Sections("k", 10, NumberedSounds(2))), true);
    EXPECT_EQ(t->hitCount, 32);
    EXPECT_EQ(t->hitClasses[0].kindCount, 8);
    EXPECT_EQ(t->hitClasses[0].kinds[7].soundCount, 2);
    EXPECT_STREQ(t->hitClasses[0].kinds[7].name, "k7");
    // Leaves the global table empty for the tests that follow.
    SoundClass_Reset();
}
