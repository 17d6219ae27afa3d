// Movie sound ring and the movie player on the kit's test movie.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/paths.h"
#include "datakit/movie.h"
#include "media/movie.h"
#include "media/movie_audio.h"
#include "media/sound.h"
#include "support/disk_audio.h"

namespace {

// Tests the sound ring that carries a movie's audio to the mixer, and the player that turns
// elapsed time into frames. The ring tests run with a sound engine on a disk driver and mostly
// play writer and reader themselves, so counts and samples can be checked exactly. The player
// tests write small movies of known frame colours into a temporary game folder, open them and step
// them with chosen amounts of time. The tone test joins both halves: it plays a soundtrack through
// the mixer, shuts the engine down and then measures the file the mix went to.
class MovieAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The disk driver has to be chosen before the engine starts, because starting it opens the
        // audio device.
        UseDiskAudio(dir_.Path("mix.raw"), 20);
        ASSERT_EQ(VGR_Sound_Init(), 0);
    }
    void TearDown() override { Sound_Shutdown(); }
    TempDir dir_;
};

// Interleaved samples where frame i holds first + i on each channel, so a sample's value tells
// which frame it came from. Long ramps pass the 16-bit range and wrap to negative values: with
// first 0, frame 32768 holds -32768.
std::vector<int16_t> Ramp(int frames, int channels, int16_t first)
{
    std::vector<int16_t> v((size_t)frames * channels);
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++) v[(size_t)i * channels + c] = (int16_t)(first + i);
    return v;
}

} // namespace

TEST_F(MovieAudio, ReadPadsWithSilenceAndCountsOnlyRealFrames)
{
    // The ring is not started here, so no mixer thread takes frames and the counts below are
    // exact.
    MovieSound *ms = MovieSound_Open(2, 22050);
    ASSERT_NE(ms, nullptr);
    const std::vector<int16_t> in = Ramp(300, 2, 1);
    EXPECT_EQ(MovieSound_Write(ms, in.data(), 300), 300);
    EXPECT_EQ(MovieSound_Queued(ms), 300);
    // Filled with 77 so that the zeros checked below must have been written by the read, not left
    // over from the buffer.
    std::vector<int16_t> out(1024 * 2, 77);
    uint64_t got = 0;
    ASSERT_EQ(MovieSound_Read(ms, out.data(), 1024, &got), 0);
    // The read reports the full 1024 frames, silence included; the cursor below counts just the
    // 300 that came from the ring.
    EXPECT_EQ(got, 1024u);
    EXPECT_EQ(out[0], 1);
    // Index 599 is the second channel of the last real frame, frame 299, whose value is 1 + 299 =
    // 300.
    EXPECT_EQ(out[299 * 2 + 1], 300);
    for (size_t i = 300 * 2; i < out.size(); i++) ASSERT_EQ(out[i], 0) << i;
    uint64_t cursor = 0;
    MovieSound_GetCursor(ms, &cursor);
    EXPECT_EQ(cursor, 300u);
    EXPECT_EQ(MovieSound_Queued(ms), 0);
    MovieSound_Close(ms);
}

TEST_F(MovieAudio, RingHoldsTwoSecondsAndDropsTheRest)
{
    MovieSound *mono = MovieSound_Open(1, 22050);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(MovieSound_Capacity(mono), 44100);
    const std::vector<int16_t> four = Ramp(4 * 22050, 1, 0);
    // Two seconds at 22050 Hz are 44100 frames, so half of the 88200 offered are taken, the oldest
    // ones. The full ring then takes 0, which the caller must expect, as the rest is not kept for
    // later.
    EXPECT_EQ(MovieSound_Write(mono, four.data(), 4 * 22050), 44100);
    EXPECT_EQ(MovieSound_Write(mono, four.data(), 10), 0);
    EXPECT_EQ(MovieSound_Write(mono, nullptr, 10), 0);
    EXPECT_EQ(MovieSound_Write(mono, four.data(), 0), 0);
    // Wrap around the end of the ring.
    std::vector<int16_t> out(1000);
    uint64_t got = 0;
    MovieSound_Read(mono, out.data(), 1000, &got);
    // The read freed 1000 frames at the front, so the values 500 to 1499 go there while 1000
    // onwards are still waiting behind them.
    EXPECT_EQ(MovieSound_Write(mono, four.data() + 500, 1000), 1000);
    std::vector<int16_t> all(44100);
    MovieSound_Read(mono, all.data(), 44100, &got);
    // Order must survive the wrap: 43100 old frames starting at 1000, then the 1000 new ones from
    // index 43100, ending with 1499 at index 44099.
    EXPECT_EQ(all[0], (int16_t)1000);
    EXPECT_EQ(all[44100 - 1000], (int16_t)500);
    EXPECT_EQ(all[44099], (int16_t)1499);
    MovieSound_Close(mono);
}

TEST_F(MovieAudio, OpenRefusesWhatCannotPlay)
{
    EXPECT_EQ(MovieSound_Open(6, 22050), nullptr);
    EXPECT_EQ(MovieSound_Open(0, 22050), nullptr);
    EXPECT_EQ(MovieSound_Open(2, 192000), nullptr);
    // One below the lowest rate used in these tests; the thread test further down opens a ring at
    // 8000 Hz.
    EXPECT_EQ(MovieSound_Open(2, 7999), nullptr);
    Sound_SetEnabled(0);
    EXPECT_EQ(MovieSound_Open(2, 22050), nullptr) << "sound switched off in the options";
    // Switched back on first, or the 96 kHz open would be refused for the option and not judged by
    // its rate.
    Sound_SetEnabled(1);
    MovieSound *ms = MovieSound_Open(1, 96000);
    EXPECT_NE(ms, nullptr);
    MovieSound_Close(ms);
    // Closing null does nothing, and the queries and the start on null give 0, so a movie without
    // sound needs no special case.
    MovieSound_Close(nullptr);
    EXPECT_EQ(MovieSound_Queued(nullptr), 0);
    EXPECT_EQ(MovieSound_Capacity(nullptr), 0);
    EXPECT_EQ(MovieSound_Start(nullptr), 0);
}

TEST_F(MovieAudio, StartTwiceStartsOnce)
{
    MovieSound *ms = MovieSound_Open(2, 44100);
    ASSERT_NE(ms, nullptr);
    EXPECT_EQ(MovieSound_Start(ms), 1);
    // A ring that is already started also answers 1, so the result means "is playing", not "was
    // started by this call".
    EXPECT_EQ(MovieSound_Start(ms), 1);
    // Nothing has been written, so the channel must go on playing while the ring is empty.
    EXPECT_EQ(Mix_Playing(ms->mixChannel), 1);
    MovieSound_Close(ms);
}

TEST_F(MovieAudio, ClearIsAppliedByTheReader)
{
    MovieSound *ms = MovieSound_Open(1, 22050);
    ASSERT_NE(ms, nullptr);
    const std::vector<int16_t> in = Ramp(500, 1, 1);
    MovieSound_Write(ms, in.data(), 500);
    // The queue counts as empty at once although the read position stays at 0. Only the reader
    // moves that position, so a clear is left for its next read to carry out.
    MovieSound_Clear(ms);
    EXPECT_EQ(MovieSound_Queued(ms), 0);
    EXPECT_EQ(ms->readPos.load(), 0u) << "the main thread never moves the reader's index";
    const std::vector<int16_t> after = Ramp(10, 1, 1000);
    MovieSound_Write(ms, after.data(), 10);
    EXPECT_EQ(MovieSound_Queued(ms), 10);
    std::vector<int16_t> out(20);
    uint64_t got = 0;
    // This read carries out the clear: it skips the 500 old frames, returns 1000 to 1009, and
    // fills the other ten with silence.
    MovieSound_Read(ms, out.data(), 20, &got);
    EXPECT_EQ(out[0], 1000) << "only what was written after the clear is heard";
    EXPECT_EQ(out[9], 1009);
    EXPECT_EQ(out[10], 0);
    MovieSound_Close(ms);
}

// One writer and one reader thread with clears in between: the reader only
// ever sees frames the writer wrote, in order, and never one from before the
// last clear it applied.
TEST_F(MovieAudio, WriterAndReaderThreadsWithClears)
{
    MovieSound *ms = MovieSound_Open(1, 8000);
    ASSERT_NE(ms, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    // The reader counts mismatches in an atomic and leaves the verdict to the main thread after
    // the join. The first sample of a read is not compared with the previous read, since a clear
    // may have dropped frames between the two.
    std::thread reader([&] {
        // 97 is not a multiple of the writer's 64, so reads keep crossing block borders.
        std::vector<int16_t> out(97);
        while (!done.load()) {
            uint64_t got = 0;
            MovieSound_Read(ms, out.data(), out.size(), &got);
            // One read copies one stretch of the ring: consecutive values,
            // then silence.
            for (size_t i = 1; i < out.size() && out[i] != 0; i++)
                if (out[i] != (out[i - 1] >= 30000 ? 1 : out[i - 1] + 1)) bad++;
        }
    });
    // The values run from 1 to 30000 and start over. Zero is left out, so the reader can take a
    // zero as the start of silence.
    int next = 1;
    for (int round = 0; round < 3000; round++) {
        int16_t block[64];
        int v = next;
        for (int16_t &b : block) {
            b = (int16_t)v;
            v = v >= 30000 ? 1 : v + 1;
        }
        const int n = MovieSound_Write(ms, block, 64);
        // Moves on by the frames taken, not the 64 offered, so a full ring leaves no gap in the
        // sequence. From 29990 with 20 taken: (29989 + 20) % 30000 + 1 = 10, after 29990 to 30000
        // and 1 to 9.
        next = (next - 1 + n) % 30000 + 1;
        if (round % 37 == 0) MovieSound_Clear(ms);
        EXPECT_LE(MovieSound_Queued(ms), MovieSound_Capacity(ms));
    }
    done = true;
    // Joined before the counters are read and the ring is closed, as the reader uses the ring
    // until it ends.
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    // Both positions are running totals that go on past the ring's capacity, so they can be
    // compared directly.
    const uint64_t read = ms->readPos.load(), written = ms->writePos.load();
    EXPECT_LE(read, written);
    MovieSound_Close(ms);
}

// ---- The player ----

namespace {

// Gives each test its own game folder with a Movies directory in it. The sound engine is not
// started here; tests that need it do so themselves.
class MoviePlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        mkdir(dir_.Path("Movies").c_str(), 0755);
        Paths_SetGameDir(dir_.path().c_str());
    }
    void TearDown() override
    {
        // Some tests never start the engine and others have already shut it down, so it is stopped
        // only if still running.
        if (Sound_IsReady()) Sound_Shutdown();
    }
    // Uses EXPECT because a fatal assertion cannot stand in a function that returns a value; after
    // a failed write the path still comes back and the test goes on.
    std::string WriteMovie(const std::string &rel, const KitMovieOptions &opts)
    {
        std::string err;
        EXPECT_EQ(KitMovie_Write(dir_.Path(rel), opts, &err), 0) << err;
        return dir_.Path(rel);
    }
    // Starts the engine on the disk driver, writes the movie and opens it;
    // the player and the open line.
    BinkPlayerState *OpenWithSound(const std::string &rel, const KitMovieOptions &opts, int delayMs, std::string *log)
    {
        UseDiskAudio(dir_.Path("mix.raw"), delayMs);
        // The engine must be up before the movie is opened, since opening decides whether the
        // movie gets sound.
        EXPECT_EQ(VGR_Sound_Init(), 0);
        WriteMovie(rel, opts);
        testing::internal::CaptureStderr();
        BinkPlayerState *p = BinkPlayer_OpenGameFile(rel.c_str());
        *log = testing::internal::GetCapturedStderr();
        return p;
    }
    // Colour of the image's centre pixel matches frame k's.
    static void ExpectFrameColour(const BinkPlayerState *p, int k)
    {
        const uint8_t *px = BinkPlayer_Pixels(p);
        ASSERT_NE(px, nullptr);
        // Four bytes a pixel, rows without padding: for 64 by 48 the centre is (24 * 64 + 32) * 4
        // = 6272.
        const size_t at = ((size_t)(BinkPlayer_Height(p) / 2) * BinkPlayer_Width(p) + BinkPlayer_Width(p) / 2) * 4;
        const KitRgb c = KitMovie_FrameColour(k);
        EXPECT_NEAR(px[at + 0], c.r, 2) << "frame " << k;
        EXPECT_NEAR(px[at + 1], c.g, 2) << "frame " << k;
        EXPECT_NEAR(px[at + 2], c.b, 2) << "frame " << k;
    }
    TempDir dir_;
};

} // namespace

TEST(MovieChoice, IntervalAndFrameCountTakeTheFirstUsableFigure)
{
    // The first and last pairs are frame rates and get inverted, while the middle pair is already
    // the time of one frame: 1, 25 gives 1/25 s. A pair with a zero is passed over, and with none
    // left the interval is 1/15 s.
    EXPECT_DOUBLE_EQ(BinkPlayer_ChooseInterval(15, 1, 1, 1000, 30, 1), 1.0 / 15);
    EXPECT_DOUBLE_EQ(BinkPlayer_ChooseInterval(0, 1, 1, 25, 30, 1), 1.0 / 25);
    EXPECT_DOUBLE_EQ(BinkPlayer_ChooseInterval(0, 0, 0, 0, 30, 1), 1.0 / 30);
    EXPECT_DOUBLE_EQ(BinkPlayer_ChooseInterval(0, 0, 0, 0, 0, 0), 1.0 / 15);
    EXPECT_EQ(BinkPlayer_ChooseFrameCount(120, 500, 3), 120);
    EXPECT_EQ(BinkPlayer_ChooseFrameCount(0, 500, 3), 500);
    EXPECT_EQ(BinkPlayer_ChooseFrameCount(-1, -5, 3), 3);
    EXPECT_EQ(BinkPlayer_ChooseFrameCount(0, 0, 0), 0);
    // An oversized first figure gives 0 and does not fall back to the next one, unlike zero or a
    // negative figure.
    EXPECT_EQ(BinkPlayer_ChooseFrameCount(1000000, 5, 5), 0);
}

TEST_F(MoviePlayer, DecodesFramesOfKnownColourAndSeeks)
{
    KitMovieOptions opts;
    opts.frames = 12;
    opts.audioChannels = 0;
    WriteMovie("Movies/logo.bik", opts);
    BinkPlayerState *p = BinkPlayer_OpenGameFile("Movies/logo.bik");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(BinkPlayer_Width(p), 64);
    EXPECT_EQ(BinkPlayer_Height(p), 48);
    EXPECT_EQ(BinkPlayer_FrameCount(p), 12);
    EXPECT_NEAR(BinkPlayer_FrameInterval(p), 1.0 / 15, 1e-9);
    ExpectFrameColour(p, 0);

    // 0.5 s shows one new frame and keeps one interval of backlog.
    EXPECT_EQ(BinkPlayer_Advance(p, 0.5), 1);
    EXPECT_EQ(BinkPlayer_CurrentFrame(p), 1);
    // 0.5 s is 7.5 intervals. One pays for the frame shown, and the 6.5 left are cut to one, so a
    // long stall cannot cause a burst of catching up.
    EXPECT_NEAR(p->accumulator, 1.0 / 15, 1e-9);
    ExpectFrameColour(p, 1);
    EXPECT_EQ(BinkPlayer_Advance(p, 0), 1);
    EXPECT_EQ(BinkPlayer_Advance(p, 0), 0) << "the backlog is used up";
    ExpectFrameColour(p, 2);

    BinkPlayer_SeekFrame(p, 7);
    EXPECT_EQ(BinkPlayer_CurrentFrame(p), 7);
    ExpectFrameColour(p, 7);
    BinkPlayer_SeekFrame(p, 3);  // backwards: from the start, forward to 3
    EXPECT_EQ(BinkPlayer_CurrentFrame(p), 3);
    ExpectFrameColour(p, 3);
    // A frame past the end is clamped to the last one, 11 of 12.
    BinkPlayer_SeekFrame(p, 99);
    EXPECT_EQ(BinkPlayer_CurrentFrame(p), 11);
    ExpectFrameColour(p, 11);
    // The last frame is already on show, so the time given brings no new frame and ends the movie
    // instead.
    EXPECT_EQ(BinkPlayer_Advance(p, 1.0), 0);
    EXPECT_TRUE(BinkPlayer_IsFinished(p));

    BinkPlayer_Rewind(p);
    EXPECT_FALSE(BinkPlayer_IsFinished(p));
    EXPECT_EQ(BinkPlayer_CurrentFrame(p), 0);
    ExpectFrameColour(p, 0);
    // Starts at 1 because the rewind has already shown frame 0; the loop adds the other 11.
    int frames = 1;
    while (BinkPlayer_Advance(p, 1.0 / 15)) frames++;
    EXPECT_EQ(frames, 12);
    EXPECT_TRUE(BinkPlayer_IsFinished(p));
    BinkPlayer_Close(p);
    BinkPlayer_Close(nullptr);
    EXPECT_EQ(BinkPlayer_FrameCount(nullptr), 0);
    EXPECT_EQ(BinkPlayer_IsFinished(nullptr), 1);
}

TEST_F(MoviePlayer, FindsTheFileInAnotherLetterCase)
{
    KitMovieOptions opts;
    opts.frames = 2;
    opts.audioChannels = 0;
    WriteMovie("Movies/INTRO.BIK", opts);
    EXPECT_EQ(BinkPlayer_FileExists("Movies/intro.bik"), 1);
    char path[1024];
    ASSERT_EQ(BinkPlayer_FindGameFile("Movies/intro.bik", path, sizeof path), 1);
    // The path handed back has the spelling found on disk, not the one asked for.
    EXPECT_EQ(std::string(path), dir_.Path("Movies/INTRO.BIK"));
    EXPECT_EQ(BinkPlayer_FileExists("movies/intro.bik"), 1) << "folders may differ in case too";
    EXPECT_EQ(BinkPlayer_FileExists(""), 0);
    EXPECT_EQ(BinkPlayer_FileExists("Movies/none.bik"), 0);
    EXPECT_EQ(BinkPlayer_FileExists("../escape.bik"), 0);
    EXPECT_EQ(BinkPlayer_OpenGameFile("Movies/none.bik"), nullptr);
    // This file exists, so the null comes from its content, not from the search.
    dir_.Write("Movies/junk.bik", "not a movie at all");
    EXPECT_EQ(BinkPlayer_OpenGameFile("Movies/junk.bik"), nullptr);
}

TEST_F(MoviePlayer, SoundtrackThatCannotPlayLeavesTheMovieSilent)
{
    struct Case {
        const char *what;
        int channels, rate;
        bool soundOn;
    } cases[] = {
        {"six channels", 6, 22050, true},
        {"192 kHz", 2, 192000, true},
        {"sound switched off in the options", 1, 22050, false},
    };
    for (const Case &c : cases) {
        KitMovieOptions opts;
        opts.frames = 4;
        opts.audioChannels = c.channels;
        opts.audioRate = c.rate;
        UseDiskAudio(dir_.Path("mix.raw"), 20);
        // Each case starts the engine afresh and shuts it down at the end of the loop body.
        ASSERT_EQ(VGR_Sound_Init(), 0);
        Sound_SetEnabled(c.soundOn);
        WriteMovie("Movies/mute.bik", opts);
        testing::internal::CaptureStderr();
        BinkPlayerState *p = BinkPlayer_OpenGameFile("Movies/mute.bik");
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_EQ(p->sound, nullptr) << c.what;
        EXPECT_NE(log.find(", sound off)"), std::string::npos) << c.what << ": " << log;
        // Opening shows frame 0, and each call brings at most one frame even for a whole second,
        // so three calls succeed before the end.
        int frames = 1;
        while (BinkPlayer_Advance(p, 1.0)) frames++;
        EXPECT_EQ(frames, 4) << c.what << ": the pictures play on";
        BinkPlayer_Close(p);
        Sound_Shutdown();
    }
}

TEST_F(MoviePlayer, MovieWithoutLengthFiguresShowsOneFrame)
{
    KitMovieOptions opts;
    opts.frames = 5;
    opts.audioChannels = 0;
    opts.container = "nut";
    WriteMovie("Movies/short.bik", opts);
    BinkPlayerState *p = BinkPlayer_OpenGameFile("Movies/short.bik");
    ASSERT_NE(p, nullptr);
    // Five frames were written, but without a length figure the count falls to 1 and playback
    // stops at the first.
    EXPECT_EQ(BinkPlayer_FrameCount(p), 1);
    ExpectFrameColour(p, 0);
    const double interval = BinkPlayer_FrameInterval(p);
    ASSERT_GT(interval, 0.0);
    EXPECT_EQ(BinkPlayer_Advance(p, interval * 0.6), 0);
    EXPECT_FALSE(BinkPlayer_IsFinished(p)) << "one interval has not passed yet";
    // 0.6 + 0.6 = 1.2 intervals: the only frame has had its full time, so the movie finishes,
    // still without a new frame.
    EXPECT_EQ(BinkPlayer_Advance(p, interval * 0.6), 0);
    EXPECT_TRUE(BinkPlayer_IsFinished(p));
    ExpectFrameColour(p, 0);
    BinkPlayer_Close(p);
}

TEST_F(MoviePlayer, OnlyPlainFilesAreOpened)
{
    ASSERT_EQ(mkfifo(dir_.Path("Movies/pipe.bik").c_str(), 0644), 0);
    EXPECT_EQ(BinkPlayer_FileExists("Movies/pipe.bik"), 0);
    EXPECT_EQ(BinkPlayer_Open(dir_.Path("Movies/pipe.bik").c_str()), nullptr) << "a pipe would block, not open";
    EXPECT_EQ(BinkPlayer_Open(dir_.Path("Movies").c_str()), nullptr);
    // A relative name that looks like one of FFmpeg's protocols is the file
    // of that name, nothing else.
    KitMovieOptions opts;
    opts.frames = 2;
    opts.audioChannels = 0;
    WriteMovie("Movies/concat:real.bik", opts);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working directory belongs to the whole process. It is restored before p is checked, so a
    // failed open cannot leave later tests in the temporary folder.
    ASSERT_EQ(chdir(dir_.Path("Movies").c_str()), 0);
    BinkPlayerState *p = BinkPlayer_Open("concat:real.bik");
    EXPECT_EQ(BinkPlayer_Open("concat:none.bik|real.bik"), nullptr);
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(BinkPlayer_FrameCount(p), 2);
    BinkPlayer_Close(p);
}

TEST_F(MoviePlayer, ToneReachesTheMixedOutput)
{
    KitMovieOptions opts;
    opts.frames = 24;
    opts.toneHz = 440;
    std::string log;
    BinkPlayerState *p = OpenWithSound("Movies/tone.bik", opts, 10, &log);
    ASSERT_TRUE(Sound_IsReady());
    // Rate and path are taken while the engine runs, as the file is analysed after the shutdown.
    const int rate = Sound_GetEngine()->rate;
    const std::string mix = dir_.Path("mix.raw");
    ASSERT_NE(p, nullptr);
    EXPECT_NE(log.find(", with sound)"), std::string::npos) << log;
    ASSERT_NE(p->sound, nullptr);
    EXPECT_TRUE(p->soundStarted) << "0.35 s were gathered before the first frame showed";
    EXPECT_GE(BinkPlayer_BufferedAudioSeconds(p), 0.0);
    // Watching starts before playback so that the wait below can count output frames.
    MixedFrames mixed;
    mixed.Watch();
    while (BinkPlayer_Advance(p, 1.0 / 15)) SDL_Delay(5);
    // The mixer's thread may run slowly on a busy machine: wait (at most a
    // minute) until it has taken the whole soundtrack, then for two more
    // device buffers, so that the one holding its end is in the file.
    for (int i = 0; i < 12000 && MovieSound_Queued(p->sound) > 0; i++) SDL_Delay(5);
    ASSERT_EQ(MovieSound_Queued(p->sound), 0) << "the mixer took the soundtrack";
    ASSERT_TRUE(mixed.WaitUntil(mixed.Now(), 2 * 1024 + 1)) << "the mixer made no output";
    mixed.Stop();
    uint64_t cursor = 0;
    // The cursor leaves out silence, so passing 22050 takes real soundtrack; 24 frames at 15 a
    // second last 1.6 s.
    MovieSound_GetCursor(p->sound, &cursor);
    EXPECT_GT(cursor, 22050u) << "more than a second of the soundtrack was played";
    BinkPlayer_Close(p);
    // The engine is stopped before the file is read, so the mixer no longer writes to it.
    Sound_Shutdown();
    const std::vector<int16_t> pcm = ReadPcm16(mix);
    const size_t start = FirstSoundFrame(pcm, 2);
    ASSERT_LT(start + 8192, pcm.size() / 2);
    // Measured from 1024 frames after the first sound, to keep the onset out, and at the engine's
    // rate, which is the file's.
    EXPECT_GT(ToneLevel(pcm, 2, 0, start + 1024, 8192, rate, 440), 0.1);
    EXPECT_GT(ToneLevel(pcm, 2, 1, start + 1024, 8192, rate, 440), 0.1);
    // A control: noise or a distorted tone would show up at 1000 Hz too.
    EXPECT_LT(ToneLevel(pcm, 2, 0, start + 1024, 8192, rate, 1000), 0.02);
}
