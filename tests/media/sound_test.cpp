// Sound effects engine: voices, priorities and stealing, pan and volume, and
// what reaches the mixed output.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "datakit/wav.h"
#include "media/disk_audio.h"
#include "media/sound.h"

namespace {

SoundSample *Tone(double hz, double seconds, int channels = 1, int bits = 16, int rate = 22050)
{
    KitTone opts;
    opts.frequency = hz;
    opts.seconds = seconds;
    opts.channels = channels;
    opts.bits = bits;
    opts.rate = rate;
    const std::vector<uint8_t> wav = KitWav_Tone(opts);
    return Sound_DecodeSample(wav.data(), wav.size());
}

// Starts the engine on the disk driver; the output lands in `file`.
class DiskSound : public ::testing::Test {
protected:
    void StartEngine(int delayMs)
    {
        file_ = dir_.Path("mix.raw");
        UseDiskAudio(file_, delayMs);
        ASSERT_EQ(VGR_Sound_Init(), 0);
        ASSERT_NE(Sound_GetEngine(), nullptr);
        rate_ = Sound_GetEngine()->rate;
    }
    void TearDown() override
    {
        Sound_StopAll();
        for (SoundSample *s : samples_) Sound_FreeSample(s);
        Sound_Shutdown();
    }
    SoundSample *Keep(SoundSample *s)
    {
        samples_.push_back(s);
        return s;
    }
    std::vector<int16_t> StopAndRead()
    {
        Sound_StopAll();
        Sound_Shutdown();  // closes the output file
        return ReadPcm16(file_);
    }

    TempDir dir_;
    std::string file_;
    int rate_ = 48000;
    std::vector<SoundSample *> samples_;
};

} // namespace

TEST(SoundPosition, VolumeAndPanAgainstTheView)
{
    struct Case {
        int x, y;
        int volume, pan;
    } cases[] = {
        {100, 50, 127, 32},   // left edge
        {164, 50, 127, 64},   // centre
        {228, 50, 127, 96},   // right edge
        {36, 50, 64, 0},      // 64 units left of the view
        {229, 50, 64, 96},    // just outside on the right: quieter, not silent
        {150, 201, 64, 57},   // below the view: the height doesn't move the pan
        {1000, 50, 64, 127},  // far right clamps
    };
    for (const Case &c : cases) {
        int volume = -1, pan = -1;
        Sound_VolumePanAt(c.x, c.y, 100, 0, 128, 200, &volume, &pan);
        EXPECT_EQ(volume, c.volume) << c.x << "," << c.y;
        EXPECT_EQ(pan, c.pan) << c.x << "," << c.y;
    }
    int pan = -1;
    Sound_VolumePanAt(5, 5, 0, 0, 0, 10, nullptr, &pan);
    EXPECT_EQ(pan, 64);
}

TEST(SoundNames, OnlyContainedPathsPass)
{
    EXPECT_EQ(Media_IsContainedPath("click"), 1);
    EXPECT_EQ(Media_IsContainedPath("Movies/Gui/logo..bik"), 1);
    EXPECT_EQ(Media_IsContainedPath("a/../b"), 0);
    EXPECT_EQ(Media_IsContainedPath("..\\x"), 0);
    EXPECT_EQ(Media_IsContainedPath(".."), 0);
    EXPECT_EQ(Media_IsContainedPath("/etc/passwd"), 0);
    EXPECT_EQ(Media_IsContainedPath(nullptr), 0);
}

TEST(SoundEngineDown, EveryCallIsHarmless)
{
    ASSERT_FALSE(Sound_IsReady());
    EXPECT_EQ(Sound_GetEngine(), nullptr);
    EXPECT_EQ(Sound_FreeVoiceCount(), 8);
    EXPECT_EQ(Sound_DecodeSample("RIFF", 4), nullptr);
    SoundSample fake{};
    uint8_t pcm[4] = {};
    fake.pcm = pcm;
    fake.frames = 1;
    EXPECT_EQ(Sound_PlaySample(&fake, 127, 64, 7), 0);
    Sound_ReapVoices();
    Sound_StopAll();
    Sound_Shutdown();
}

TEST_F(DiskSound, DecodesEightAndSixteenBitMonoAndStereo)
{
    StartEngine(5);
    const SoundEngine *eng = Sound_GetEngine();
    EXPECT_EQ(eng->channels, 2);
    for (int channels : {1, 2}) {
        for (int bits : {8, 16}) {
            SoundSample *s = Keep(Tone(440, 0.5, channels, bits));
            ASSERT_NE(s, nullptr) << channels << "ch " << bits << " bit";
            EXPECT_EQ(s->channels, 2);
            EXPECT_EQ(s->rate, eng->rate);
            EXPECT_EQ(s->format, SOUND_FMT_S16);
            EXPECT_NEAR((double)s->frames, 0.5 * eng->rate, eng->rate * 0.01);
        }
    }
    const uint8_t junk[64] = {1, 2, 3};
    EXPECT_EQ(Sound_DecodeSample(junk, sizeof junk), nullptr);
}

TEST_F(DiskSound, FullLeftPanLeavesTheRightChannelSilent)
{
    StartEngine(5);
    SoundSample *s = Keep(Tone(1000, 0.3));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Sound_PlaySample(s, 127, 0, 7), 1);
    for (int i = 0; i < 200 && Sound_FreeVoiceCount() < 8; i++) {
        SDL_Delay(10);
        Sound_ReapVoices();
    }
    EXPECT_EQ(Sound_FreeVoiceCount(), 8) << "the ended voice is reaped";
    const std::vector<int16_t> pcm = StopAndRead();
    const size_t start = FirstSoundFrame(pcm, 2);
    ASSERT_LT(start, pcm.size() / 2);
    EXPECT_GT(ToneLevel(pcm, 2, 0, start, 4096, rate_, 1000), 0.2);
    EXPECT_EQ(PeakLevel(pcm, 2, 1), 0);
}

TEST_F(DiskSound, PrioritiesDecideWhichVoiceIsStolen)
{
    StartEngine(20);
    SoundSample *s = Keep(Tone(300, 3.0));
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 8; i++) ASSERT_EQ(Sound_PlaySample(s, 100, 64, 7), 1);
    EXPECT_EQ(Sound_FreeVoiceCount(), 0);
    EXPECT_EQ(Sound_PlaySample(s, 100, 64, 7), 0) << "equal priority never steals";
    const uint32_t oldest = Sound_GetVoice(0)->startOrder;
    ASSERT_EQ(Sound_PlaySample(s, 100, 64, 8), 1);
    EXPECT_EQ(Sound_GetVoice(0)->priority, 8) << "the oldest voice's slot was taken";
    EXPECT_GT(Sound_GetVoice(0)->startOrder, oldest);

    Sound_StopAll();
    const int priorities[8] = {7, 5, 7, 4, 7, 7, 4, 7};
    for (int p : priorities) ASSERT_EQ(Sound_PlaySample(s, 100, 64, p), 1);
    // The two priority-4 voices are slots 3 and 6; the older (3) goes first.
    EXPECT_EQ(Sound_PickVoice(6), 3);
    EXPECT_EQ(Sound_GetVoice(3)->active, 0);
    EXPECT_EQ(Sound_FreeVoiceCount(), 1);
}

TEST_F(DiskSound, StolenVoiceIsNoLongerHeard)
{
    StartEngine(5);
    const double freqs[8] = {350, 450, 550, 650, 750, 850, 950, 1050};
    SoundSample *tones[8];
    for (int i = 0; i < 8; i++) tones[i] = Keep(Tone(freqs[i], 2.0));
    SoundSample *newcomer = Keep(Tone(1500, 2.0));
    for (SoundSample *t : tones) ASSERT_EQ(Sound_PlaySample(t, 40, 64, 7), 1);
    ASSERT_EQ(Sound_PlaySample(newcomer, 40, 64, 1), 0) << "a lower priority finds no voice";
    ASSERT_EQ(Sound_PlaySample(newcomer, 40, 64, 8), 1);
    SDL_Delay(150);
    const std::vector<int16_t> pcm = StopAndRead();
    // The last stretch before the voices were stopped lies well after the
    // steal, however the threads were scheduled.
    size_t end = pcm.size() / 2;
    while (end > 0 && pcm[(end - 1) * 2] == 0 && pcm[(end - 1) * 2 + 1] == 0) end--;
    ASSERT_GT(end, FirstSoundFrame(pcm, 2) + 8192 + 1024);
    const size_t start = end - 8192;
    EXPECT_LT(ToneLevel(pcm, 2, 0, start, 8192, rate_, 350), 0.01) << "the oldest voice was stolen";
    EXPECT_GT(ToneLevel(pcm, 2, 0, start, 8192, rate_, 1500), 0.03);
    for (int i = 1; i < 8; i++) EXPECT_GT(ToneLevel(pcm, 2, 0, start, 8192, rate_, freqs[i]), 0.03) << freqs[i];
}

TEST_F(DiskSound, SwitchingOffSilencesAndRefusesUntilOn)
{
    StartEngine(20);
    SoundSample *s = Keep(Tone(500, 2.0));
    ASSERT_EQ(Sound_PlaySample(s, 127, 64, 7), 1);
    ASSERT_EQ(Sound_PlaySample(s, 127, 64, 7), 1);
    Sound_SetEnabled(0);
    EXPECT_EQ(Sound_IsEnabled(), 0);
    EXPECT_EQ(Sound_FreeVoiceCount(), 8);
    EXPECT_EQ(Mix_Playing(0) + Mix_Playing(1), 0);
    EXPECT_EQ(Sound_PlaySample(s, 127, 64, 7), 0);
    Sound_SetEnabled(5);
    EXPECT_EQ(Sound_IsEnabled(), 1);
    EXPECT_EQ(Sound_PlaySample(s, 127, 64, 7), 1);

    Sound_SetMasterVolume(300);
    EXPECT_EQ(Sound_GetMasterVolume(), 127);
    Sound_SetMasterVolume(0);
    EXPECT_EQ(Sound_PlaySample(s, 127, 64, 7), 1) << "a silent sound still takes a voice";
    EXPECT_EQ(Sound_FreeVoiceCount(), 6);
}

TEST_F(DiskSound, EmptySampleStealsNothing)
{
    StartEngine(20);
    SoundSample *s = Keep(Tone(500, 2.0));
    for (int i = 0; i < 8; i++) ASSERT_EQ(Sound_PlaySample(s, 127, 64, 1), 1);
    SoundSample empty = *s;
    empty.frames = 0;
    EXPECT_EQ(Sound_PlaySample(&empty, 127, 64, 7), 0);
    EXPECT_EQ(Sound_FreeVoiceCount(), 0) << "no voice was given up for it";
}
