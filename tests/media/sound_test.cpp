// Sound effects engine: voices, priorities and stealing, pan and volume, and
// what reaches the mixed output.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "datakit/wav.h"
#include "media/sound.h"
#include "support/disk_audio.h"

namespace {

// The caller owns the result: fixture tests pass it to Keep, others free it themselves. The WAV
// bytes are gone when this returns, so the tests also rely on the sample not pointing into them.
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

// The tone as a file of one kind: 'w' WAV, 'f' FLAC, 'm' MP3.
std::vector<uint8_t> ToneFile(char kind, const KitTone &opts)
{
    return kind == 'f' ? KitFlac_Tone(opts) : kind == 'm' ? KitMp3_Tone(opts) : KitWav_Tone(opts);
}

// Starts the engine on the disk driver; the output lands in `file`.
class DiskSound : public ::testing::Test {
protected:
    // The driver and its file must be set before VGR_Sound_Init, which opens the device. The rate
    // is read back from the engine because the level measurements need the rate of the output, not
    // that of the samples.
    void StartEngine(int delayMs)
    {
        file_ = dir_.Path("mix.raw");
        UseDiskAudio(file_, delayMs);
        ASSERT_EQ(VGR_Sound_Init(), 0);
        ASSERT_NE(Sound_GetEngine(), nullptr);
        rate_ = Sound_GetEngine()->rate;
    }
    // Voices are stopped before the samples are freed, since a playing voice still reads their
    // memory. After StopAndRead the engine is already down and these calls run a second time,
    // which they have to tolerate.
    void TearDown() override
    {
        mixed_.Stop();
        Sound_StopAll();
        for (SoundSample *s : samples_) Sound_FreeSample(s);
        Sound_Shutdown();
    }
    // Hands the sample over to TearDown for freeing and returns it unchanged. A failed decode is
    // passed through as null, so the caller still has to check it.
    SoundSample *Keep(SoundSample *s)
    {
        samples_.push_back(s);
        return s;
    }
    // Ends the engine and returns the whole recording as interleaved stereo samples. Nothing can
    // be played afterwards, so a test calls it once, after its last sound.
    std::vector<int16_t> StopAndRead()
    {
        mixed_.Stop();
        Sound_StopAll();
        Sound_Shutdown();  // closes the output file
        return ReadPcm16(file_);
    }

    TempDir dir_;
    std::string file_;
    int rate_ = 48000;
    std::vector<SoundSample *> samples_;
    MixedFrames mixed_;
};

} // namespace

TEST(SoundPosition, VolumeAndPanAgainstTheView)
{
    // The view starts at x 100 and is 128 wide and 200 high. The expected pan follows 32 + (x -
    // 100) / 2, limited to 0..127: x 150 gives 32 + 25 = 57, x 36 gives 0, and x 1000 would give
    // 482 and is cut to 127. Volume is 127 inside, with the edges included, and 64 outside.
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
        // Starting from -1, which no result can be, shows an output that was left unwritten.
        int volume = -1, pan = -1;
        Sound_VolumePanAt(c.x, c.y, 100, 0, 128, 200, &volume, &pan);
        EXPECT_EQ(volume, c.volume) << c.x << "," << c.y;
        EXPECT_EQ(pan, c.pan) << c.x << "," << c.y;
    }
    int pan = -1;
    // A view of width 0 leaves nothing to scale by, so the pan falls back to the centre. The
    // volume pointer may be null when only the pan is wanted.
    Sound_VolumePanAt(5, 5, 0, 0, 0, 10, nullptr, &pan);
    EXPECT_EQ(pan, 64);
}

TEST(SoundNames, OnlyContainedPathsPass)
{
    EXPECT_EQ(Media_IsContainedPath("click"), 1);
    // Two dots inside a name are harmless; only a whole path part of ".." is refused. The
    // backslash counts as a separator too, as the "..\\x" case shows.
    EXPECT_EQ(Media_IsContainedPath("Movies/Gui/logo..bik"), 1);
    EXPECT_EQ(Media_IsContainedPath("a/../b"), 0);
    EXPECT_EQ(Media_IsContainedPath("..\\x"), 0);
    EXPECT_EQ(Media_IsContainedPath(".."), 0);
    EXPECT_EQ(Media_IsContainedPath("/etc/passwd"), 0);
    EXPECT_EQ(Media_IsContainedPath(nullptr), 0);
}

TEST(SoundEngineDown, EveryCallIsHarmless)
{
    // Relies on the tests before it in the same process having shut the engine down.
    ASSERT_FALSE(Sound_IsReady());
    EXPECT_EQ(Sound_GetEngine(), nullptr);
    EXPECT_EQ(Sound_FreeVoiceCount(), 8);
    EXPECT_EQ(Sound_DecodeSample("RIFF", 4), nullptr);
    // Decoding needs no engine; playing does.
    SoundSample *s = Tone(440, 0.1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rate, 22050);
    // Zero means that no voice was started, which is the answer for a sample that decoded
    // correctly but has no engine to play it.
    EXPECT_EQ(Sound_PlaySample(s, 127, 64, 7), 0);
    Sound_ReapVoices();
    Sound_StopAll();
    Sound_Shutdown();
    Sound_FreeSample(s);
}

// The sample's value (-1..1) of channel c at frame i, read in its own format.
static double SampleValue(const SoundSample *s, int c, size_t i)
{
    // Frames are interleaved, so the offset is counted in single samples and then scaled by their
    // size. Frame 2, channel 1 of a 24-bit stereo sound is at (2 * 2 + 1) * 3 = byte 15.
    const uint8_t *p = static_cast<const uint8_t *>(s->pcm) + (i * s->channels + c) * Sound_FormatBytes(s->format);
    switch (s->format) {
    // Eight-bit samples are unsigned, with silence at 128.
    case SOUND_FMT_U8: return (p[0] - 128) / 128.0;
    case SOUND_FMT_S16: return (int16_t)(p[0] | p[1] << 8) / 32768.0;
    // The three bytes go into the upper part of a 32-bit word so that their top bit becomes the
    // sign. Bytes 00 00 C0 become 0xC0000000, which divided by 2^31 is -0.5.
    case SOUND_FMT_S24: return (int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) / 2147483648.0;
    case SOUND_FMT_S32: return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24) / 2147483648.0;
    // The bytes need not be aligned for a float, so they are copied rather than read through a
    // cast pointer.
    case SOUND_FMT_F32: { float f; memcpy(&f, p, 4); return f; }
    // Far outside -1..1, so an unexpected format fails the comparison instead of passing as
    // silence.
    default: return 99.0;
    }
}

TEST(SoundDecode, LimitsOnRateChannelsLengthAndSize)
{
    KitTone silence;
    // Silence packs into a small FLAC file, so this case shows that the decoded length is what
    // counts, not the size of the file.
    silence.amplitude = 0;
    silence.rate = 8000;
    silence.seconds = SOUND_MAX_SECONDS + 1;
    // The accepted cases sit exactly on the limits: 1000 Hz, 192000 Hz, 8 channels and 300
    // seconds. For the size, 11 seconds at 192000 * 8 * 4 bytes per second make 67584000 bytes,
    // just above 64 MB (67108864), while 10 seconds would still fit.
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        const char *refusal;  // nullptr: decodes
    } cases[] = {
        {"1 Hz", KitWav_Raw(1, 1, 16, 16000), "sample rate of 1 Hz"},
        {"12.6 MHz in 50 bytes", KitWav_Raw(2, 12600000, 16, 6), "sample rate of 12600000 Hz"},
        {"999 Hz", KitWav_Raw(1, 999, 8, 100), "sample rate of 999 Hz"},
        {"1000 Hz", KitWav_Raw(1, 1000, 8, 100), nullptr},
        {"192 kHz", KitWav_Raw(2, 192000, 16, 400), nullptr},
        {"192001 Hz", KitWav_Raw(2, 192001, 16, 400), "sample rate of 192001 Hz"},
        {"8 channels", KitWav_Raw(8, 22050, 16, 1600), nullptr},
        {"9 channels", KitWav_Raw(9, 22050, 16, 1800), "9 channels"},
        {"300 s", KitWav_Raw(1, 1000, 8, 1000 * SOUND_MAX_SECONDS), nullptr},
        {"301 s", KitWav_Raw(1, 1000, 8, 1000 * (SOUND_MAX_SECONDS + 1)), "longer than 300 seconds"},
        {"301 s of FLAC silence", KitFlac_Tone(silence), "longer than 300 seconds"},
        // 11 s of 8 channels of 32-bit samples at 192 kHz: 67.6 MB.
        {"too many bytes", KitWav_Raw(8, 192000, 32, size_t(192000) * 8 * 4 * 11), "more than 64 MB"},
    };
    for (const Case &c : cases) {
        // An empty file would mean that the kit failed to build it, and the refusal would then
        // prove nothing about the limit.
        ASSERT_FALSE(c.file.empty()) << c.what;
        testing::internal::CaptureStderr();
        SoundSample *s = Sound_DecodeSample(c.file.data(), c.file.size());
        const std::string err = testing::internal::GetCapturedStderr();
        if (!c.refusal) {
            EXPECT_NE(s, nullptr) << c.what;
            EXPECT_EQ(err, "") << c.what;
            Sound_FreeSample(s);
            continue;
        }
        EXPECT_EQ(s, nullptr) << c.what;
        EXPECT_NE(err.find("Sound: a sound in memory is refused: "), std::string::npos) << c.what << ": " << err;
        EXPECT_NE(err.find(c.refusal), std::string::npos) << c.what << ": " << err;
        // A refusal costs exactly one line of log, however the decoder found it.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
        Sound_FreeSample(s);
    }
}

TEST(SoundDecode, KeepsTheFilesOwnFormatChannelsAndRate)
{
    struct Case {
        const char *what;
        int channels, bits, rate;
        bool floating;
        char kind;
        int format;
        // The bound is a little more than one step of the format: 1/128 is about 0.0078 for 8 bits
        // and 1/32768 about 0.00003 for 16 bits.
        double tolerance;
    } cases[] = {
        {"8-bit mono WAV", 1, 8, 22050, false, 'w', SOUND_FMT_U8, 0.01},
        {"16-bit stereo WAV", 2, 16, 44100, false, 'w', SOUND_FMT_S16, 1e-4},
        {"24-bit mono WAV", 1, 24, 48000, false, 'w', SOUND_FMT_S24, 1e-6},
        {"24-bit stereo WAV", 2, 24, 48000, false, 'w', SOUND_FMT_S24, 1e-6},
        {"32-bit stereo WAV", 2, 32, 11025, false, 'w', SOUND_FMT_S32, 1e-6},
        {"float mono WAV", 1, 32, 32000, true, 'w', SOUND_FMT_F32, 1e-6},
        {"16-bit stereo FLAC", 2, 16, 22050, false, 'f', SOUND_FMT_S16, 1e-4},
        // Lossy: the decoder's float output, near the tone after its onset.
        {"stereo MP3", 2, 16, 44100, false, 'm', SOUND_FMT_F32, 0.05},
    };
    for (const Case &c : cases) {
        KitTone opts;
        opts.frequency = 300;
        // The right channel carries another tone, so swapped or mixed channels cannot match. Mono
        // has no right channel and gets -1.
        opts.rightFrequency = c.channels == 2 ? 700 : -1;
        opts.seconds = 0.3;
        opts.channels = c.channels;
        opts.bits = c.bits;
        opts.rate = c.rate;
        opts.floating = c.floating;
        const std::vector<uint8_t> file = ToneFile(c.kind, opts);
        ASSERT_FALSE(file.empty()) << c.what;
        SoundSample *s = Sound_DecodeSample(file.data(), file.size());
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_EQ(s->format, c.format) << c.what;
        EXPECT_EQ(s->channels, c.channels) << c.what;
        EXPECT_EQ(s->rate, c.rate) << c.what;
        // The length has to match to the frame, for MP3 as well: 0.3 seconds at 44100 Hz are 13230
        // frames.
        EXPECT_EQ(s->frames, (uint64_t)std::llround(0.3 * c.rate)) << c.what;
        // The exact formats are probed at both ends, where a lost or added frame would show. The
        // MP3 is probed only well inside its 13230 frames.
        const std::vector<size_t> probes = c.kind == 'm' ? std::vector<size_t>{2000, 5001, 9000}
                                                          : std::vector<size_t>{0, 17, (size_t)s->frames - 1};
        for (size_t i : probes)
            for (int ch = 0; ch < c.channels; ch++)
                EXPECT_NEAR(SampleValue(s, ch, i), KitTone_Value(opts, ch, i), c.tolerance) << c.what << " frame " << i;
        Sound_FreeSample(s);
    }
    const uint8_t junk[64] = {1, 2, 3};
    EXPECT_EQ(Sound_DecodeSample(junk, sizeof junk), nullptr);
    const std::vector<uint8_t> wav = KitWav_Tone(KitTone{});
    // 44 bytes are the plain WAV header alone. It describes a valid format, but a sound without
    // frames is refused like junk.
    EXPECT_EQ(Sound_DecodeSample(wav.data(), 44), nullptr) << "a header without frames";
}

TEST_F(DiskSound, FullLeftPanLeavesTheRightChannelSilent)
{
    // Decoded before the engine starts, in its own 22050 Hz: the voice plays
    // the mixer's copy at the right pitch.
    SoundSample *s = Keep(Tone(1000, 0.3));
    ASSERT_NE(s, nullptr);
    StartEngine(5);
    ASSERT_EQ(Sound_PlaySample(s, 127, 0, 7), 1);
    // A voice that has played out counts as free only after a reap has noticed it, so the loop
    // keeps reaping while it waits.
    for (int i = 0; i < 6000 && Sound_FreeVoiceCount() < 8; i++) {  // a minute at most: the mixer may lag
        SDL_Delay(10);
        Sound_ReapVoices();
    }
    EXPECT_EQ(Sound_FreeVoiceCount(), 8) << "the ended voice is reaped";
    const std::vector<int16_t> pcm = StopAndRead();
    const size_t start = FirstSoundFrame(pcm, 2);
    ASSERT_LT(start, pcm.size() / 2);
    EXPECT_GT(ToneLevel(pcm, 2, 0, start, 4096, rate_, 1000), 0.2);
    // The silent side is checked for exact zeros, not for a low level, so the slightest leak
    // across the channels fails.
    EXPECT_EQ(PeakLevel(pcm, 2, 1), 0);
}

TEST_F(DiskSound, EveryFormatIsHeardAtItsPitch)
{
    // Five sounds at once, each in another format and rate, all panned hard
    // right: each tone is heard at its own frequency, and only on the right.
    struct Case {
        double hz;
        int bits, rate;
        bool floating;
        char kind;
    } cases[] = {
        {500, 8, 11025, false, 'w'},
        {700, 24, 44100, false, 'w'},
        {900, 32, 32000, true, 'w'},
        {1300, 16, 22050, false, 'f'},
        {1700, 16, 44100, false, 'm'},
    };
    StartEngine(5);
    std::vector<SoundSample *> sounds;
    for (const Case &c : cases) {
        KitTone opts;
        opts.frequency = c.hz;
        // At an output rate of 48000 Hz this is 19200 frames, which leaves room for the 512 + 8192
        // frames measured below.
        opts.seconds = 0.4;
        opts.bits = c.bits;
        opts.rate = c.rate;
        opts.floating = c.floating;
        opts.amplitude = 0.16;  // five together stay below full scale
        const std::vector<uint8_t> file = ToneFile(c.kind, opts);
        SoundSample *s = Keep(Sound_DecodeSample(file.data(), file.size()));
        ASSERT_NE(s, nullptr) << c.hz;
        sounds.push_back(s);
    }
    // Decoded first, so that the five start together.
    mixed_.Watch();
    for (SoundSample *s : sounds) ASSERT_EQ(Sound_PlaySample(s, 127, 127, 7), 1);
    // Waits for 512 frames to get past the onset, 8192 to measure and 2048 to spare, counted from
    // after the last play call.
    ASSERT_TRUE(mixed_.WaitUntil(mixed_.Now(), 512 + 8192 + 2048)) << "the mixer made no output";
    const std::vector<int16_t> pcm = StopAndRead();
    const size_t start = FirstSoundFrame(pcm, 2);
    ASSERT_LT(start + 8192, pcm.size() / 2);
    // The voice's own volume is full, so only the master scales it: 0.16 * 100 / 127 is about
    // 0.126.
    const double heard = 0.16 * 100 / 127;  // at the starting master volume of 100
    for (const Case &c : cases)
        EXPECT_NEAR(ToneLevel(pcm, 2, 1, start + 512, 8192, rate_, c.hz), heard, 0.02) << c.hz << " Hz";
    // 1100 Hz lies midway between two of the tones, so energy there would mean distortion or a
    // wrongly pitched sound.
    EXPECT_LT(ToneLevel(pcm, 2, 1, start + 512, 8192, rate_, 1100), 0.02) << "nothing between them";
    EXPECT_EQ(PeakLevel(pcm, 2, 0), 0);
}

TEST_F(DiskSound, PrioritiesDecideWhichVoiceIsStolen)
{
    StartEngine(20);
    // Three seconds keep the voices busy for the whole test; a voice that ended early would be
    // free and nothing would have to be stolen.
    SoundSample *s = Keep(Tone(300, 3.0));
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 8; i++) ASSERT_EQ(Sound_PlaySample(s, 100, 64, 7), 1);
    EXPECT_EQ(Sound_FreeVoiceCount(), 0);
    EXPECT_EQ(Sound_PlaySample(s, 100, 64, 7), 0) << "equal priority never steals";
    // Noted before the steal, because the slot is reused and its startOrder is overwritten by the
    // new sound.
    const uint32_t oldest = Sound_GetVoice(0)->startOrder;
    ASSERT_EQ(Sound_PlaySample(s, 100, 64, 8), 1);
    EXPECT_EQ(Sound_GetVoice(0)->priority, 8) << "the oldest voice's slot was taken";
    EXPECT_GT(Sound_GetVoice(0)->startOrder, oldest);

    Sound_StopAll();
    // After the stop all slots are free and are filled from 0 upwards, so the index in this array
    // is also the slot number.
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
    // Long enough to outlast the wait below on a busy machine.
    for (int i = 0; i < 8; i++) tones[i] = Keep(Tone(freqs[i], 6.0));
    SoundSample *newcomer = Keep(Tone(1500, 6.0));
    mixed_.Watch();
    for (SoundSample *t : tones) ASSERT_EQ(Sound_PlaySample(t, 40, 64, 7), 1);
    // Refused with all eight voices at priority 7. The next call asks with 8 and takes the oldest
    // voice, the one playing 350 Hz.
    ASSERT_EQ(Sound_PlaySample(newcomer, 40, 64, 1), 0) << "a lower priority finds no voice";
    ASSERT_EQ(Sound_PlaySample(newcomer, 40, 64, 8), 1);
    ASSERT_TRUE(mixed_.WaitUntil(mixed_.Now(), 8192 + 2048)) << "the mixer made no output";
    const std::vector<int16_t> pcm = StopAndRead();
    // The last stretch before the voices were stopped was mixed after the
    // steal, however the threads were scheduled.
    size_t end = pcm.size() / 2;
    while (end > 0 && pcm[(end - 1) * 2] == 0 && pcm[(end - 1) * 2 + 1] == 0) end--;
    // Makes sure that the 8192 frames before end exist and begin clear of the first onset, so the
    // subtraction below cannot go under zero.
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
    // Voices use the mixer channels of the same number, so the mixer itself is asked whether it
    // has fallen silent.
    EXPECT_EQ(Mix_Playing(0) + Mix_Playing(1), 0);
    EXPECT_EQ(Sound_PlaySample(s, 127, 64, 7), 0);
    // A value other than 0 switches on, and the getter reports it as 1.
    Sound_SetEnabled(5);
    EXPECT_EQ(Sound_IsEnabled(), 1);
    EXPECT_EQ(Sound_PlaySample(s, 127, 64, 7), 1);

    Sound_SetMasterVolume(300);
    EXPECT_EQ(Sound_GetMasterVolume(), 127);
    Sound_SetMasterVolume(0);
    EXPECT_EQ(Sound_PlaySample(s, 127, 64, 7), 1) << "a silent sound still takes a voice";
    EXPECT_EQ(Sound_FreeVoiceCount(), 6);
    // A volume of -1 only asks the mixer and changes nothing. The newest sound is on channel 1, as
    // channel 0 was taken by the one started just after switching on.
    EXPECT_EQ(Mix_Volume(1, -1), 0) << "played at volume 0";
    // The master volume is applied when a sound starts. This one started at 100, which gives 128 *
    // 100 / 127, rounded to 101, and neither later change reached it.
    EXPECT_EQ(Mix_Volume(0, -1), std::lround(MIX_MAX_VOLUME * 100 / 127.0)) << "a playing voice keeps its volume";
}

TEST_F(DiskSound, EmptySampleStealsNothing)
{
    StartEngine(20);
    SoundSample *s = Keep(Tone(500, 2.0));
    for (int i = 0; i < 8; i++) ASSERT_EQ(Sound_PlaySample(s, 127, 64, 1), 1);
    // A shallow copy that shares its sample memory with s, so it must not be given to Keep or
    // freed. Priority 7 would easily beat the eight voices at 1, which leaves the missing frames
    // as the reason for the refusal.
    SoundSample empty = *s;
    empty.frames = 0;
    EXPECT_EQ(Sound_PlaySample(&empty, 127, 64, 7), 0);
    EXPECT_EQ(Sound_FreeVoiceCount(), 0) << "no voice was given up for it";
}
