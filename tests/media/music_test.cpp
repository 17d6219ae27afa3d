// Music: finding tracks, playlists and their order, hold, pause, skip, and a
// smoke run of the engine's real stream.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/vfs.h"
#include "datakit/game_folder.h"
#include "datakit/wav.h"
#include "media/music.h"
#include "media/sound.h"
#include "support/disk_audio.h"

namespace {

// A stream that plays nothing: the test decides when a track has ended.
struct FakeStream {
    // The callbacks are plain function pointers without a context argument, so the fake keeps its
    // state in statics. That state outlives a single test, which is why SetUp clears it. Only
    // paths that opened successfully are recorded, in the order they were opened.
    static std::vector<std::string> opened;
    static std::string failPath;  // opening this path fails
    static bool ended;
    static bool paused;
    static int volume;

    static int Open(const char *path, int vol, char *err, size_t size)
    {
        // An empty failPath matches no track path, so failure is off by default. A refused open
        // leaves opened, ended and volume as they were, and the text put into err is what the log
        // is later expected to quote.
        if (failPath == path) {
            snprintf(err, size, "unsupported format");
            return -1;
        }
        opened.push_back(path);
        // A fresh track has to start as not ended. With the flag left set by Next, the following
        // Music_Update would see an ended track and advance once more.
        ended = false;
        volume = vol;
        return 0;
    }
    static int AtEnd() { return ended; }
    static void Stop() {}
    static void SetPaused(int f) { paused = f != 0; }
    static void SetVolume(int v) { volume = v; }
    static int IsPlaying() { return !ended && !paused; }
};
std::vector<std::string> FakeStream::opened;
std::string FakeStream::failPath;
bool FakeStream::ended;
bool FakeStream::paused;
int FakeStream::volume;

// The initialiser is positional, so this order has to follow the member order of MusicStreamOps.
const MusicStreamOps kFakeOps = {FakeStream::Open, FakeStream::AtEnd, FakeStream::Stop,
                                 FakeStream::SetPaused, FakeStream::SetVolume, FakeStream::IsPlaying};

class Music : public ::testing::Test {
protected:
    // The audio driver is chosen before the engine starts, and the fake stream is installed before
    // a test body calls Music_Init. Music_Init itself is left to the tests, because it scans the
    // folder and the tracks have to be written first.
    void SetUp() override
    {
        UseDummyAudio();
        ASSERT_EQ(VGR_Sound_Init(), 0);
        Music_SetStreamOps(&kFakeOps);
        FakeStream::opened.clear();
        FakeStream::failPath.clear();
        FakeStream::ended = false;
        FakeStream::paused = false;
        mkdir(dir_.Path("Music").c_str(), 0755);
    }
    // Music is shut down while the fake callbacks are still installed, so the real stream is not
    // touched by a track that only the fake opened. Then the callbacks are taken out, as the
    // engine test at the end of the file installs none and expects the real stream.
    void TearDown() override
    {
        Music_Shutdown();
        Music_SetStreamOps(nullptr);
        Sound_Shutdown();
    }
    // ASSERT_EQ leaves only this helper, not the test that called it, so a failed write is
    // reported but the test body carries on.
    void Track(const std::string &name) { ASSERT_EQ(KitMusic_WriteTrack(dir_.path(), name, 440, 0.05), 0); }
    // A tone file somewhere in `dir`; its path.
    static std::string WriteTone(const TempDir &dir)
    {
        mkdir(dir.Path("Music").c_str(), 0755);
        // ASSERT_EQ needs a function returning void, so this helper, which returns a path, can
        // only use EXPECT_EQ.
        EXPECT_EQ(KitMusic_WriteTrack(dir.path(), "tone.wav", 440, 0.05), 0);
        return dir.Path("Music/tone.wav");
    }
    // The track number of the last opened file.
    static int Last()
    {
        // Zero stands for "nothing opened yet" and cannot be mistaken for a track in these tests,
        // which number theirs from 1.
        if (FakeStream::opened.empty()) return 0;
        const std::string &p = FakeStream::opened.back();
        // Searching for "rack" avoids the letter whose case varies, and rfind takes the last match
        // so that a folder name cannot interfere. For ".../Music/Track7.wav" the pointer lands on
        // "7.wav" and atoi stops at the dot, giving 7.
        return atoi(p.c_str() + p.rfind("rack") + 4);
    }
    // Ends the playing track and advances; the number now playing.
    static int Next()
    {
        FakeStream::ended = true;
        Music_Update();
        return Last();
    }
    TempDir dir_;
};

} // namespace

TEST_F(Music, FindsTracksInEitherLetterCaseWithGaps)
{
    Track("Track7.wav");
    Track("track3.wav");
    Track("track9.wav");
    dir_.Write("Music/track40.wav", "x");
    // Only plain files are tracks: a pipe would block the start, a folder fail.
    ASSERT_EQ(mkfifo(dir_.Path("Music/track12.wav").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir_.Path("Music/track13.wav").c_str(), 0755), 0);
    // The count is reported on stderr during Music_Init, so the capture has to surround that call.
    testing::internal::CaptureStderr();
    ASSERT_EQ(Music_Init(dir_.path().c_str()), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Music: found 3 tracks in " + dir_.path() + "/Music/"), std::string::npos) << log;
    const MusicState *s = Music_GetState();
    ASSERT_EQ(s->trackCount, 3);
    // The files were written as 7, 3, 9, so this order shows that the list is sorted by number.
    // The stored path keeps the spelling found on disk, which matters on a case-sensitive file
    // system.
    EXPECT_EQ(s->tracks[0].number, 3);
    EXPECT_EQ(s->tracks[1].number, 7);
    EXPECT_EQ(std::string(s->tracks[1].path), dir_.Path("Music/Track7.wav"));
    EXPECT_EQ(s->tracks[2].number, 9);
    EXPECT_EQ(s->volume, 64);
}

TEST_F(Music, FolderInAnotherLetterCaseIsFound)
{
    TempDir other;
    mkdir(other.Path("music").c_str(), 0755);
    // WriteTone can only write below a folder spelled "Music", so the tone is made in the
    // fixture's folder and its bytes are copied to the upper-case name in the other one.
    ASSERT_TRUE(other.Write("music/TRACK5.WAV", ReadWholeFile(WriteTone(dir_))));
    ASSERT_EQ(Music_Init(other.path().c_str()), 0);
    ASSERT_EQ(Music_GetState()->trackCount, 1);
    EXPECT_EQ(Music_GetState()->tracks[0].number, 5);
    EXPECT_EQ(std::string(Music_GetState()->tracks[0].path), other.Path("music/TRACK5.WAV"));
}

TEST_F(Music, NoTracksDisablesMusic)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(Music_Init(dir_.path().c_str()), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Music: no tracks found, music disabled"), std::string::npos);
    // After a failed start the other calls still have to be accepted. Mode 1 with an update would
    // normally open a track, and so would a direct request, yet no open may reach the stream.
    Music_SetMode(1);
    Music_Update();
    Music_PlayTrack(1);
    EXPECT_TRUE(FakeStream::opened.empty());
    EXPECT_EQ(Music_Init(nullptr), -1);
}

TEST_F(Music, TrackListParsing)
{
    int out[32];
    // Characters that are not digits only separate numbers, so "x7" yields 7.
    const int n = Music_ParseTrackList("3, 5,x7", out, 32);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 7);
    // Zero is not a track number and is dropped, and "12abc" ends at the first letter. The result
    // is 12 and 4, so the count is 2 and out starts with 12.
    EXPECT_EQ(Music_ParseTrackList("0,\t12abc 4;", out, 32), 2);
    EXPECT_EQ(out[0], 12);
    EXPECT_EQ(out[1], 4);
    EXPECT_EQ(Music_ParseTrackList("", out, 32), 0);
    // The last argument is the capacity of out: with room for 2, parsing stops there and returns 2
    // rather than the 4 numbers present.
    EXPECT_EQ(Music_ParseTrackList("1 2 3 4", out, 2), 2);
}

TEST_F(Music, InOrderWrapsAndShuffledReshuffles)
{
    // Numbers with gaps keep a track's number apart from its place in the list: index 1 is track
    // 4.
    for (int n : {2, 4, 6}) Track("track" + std::to_string(n) + ".wav");
    ASSERT_EQ(Music_Init(dir_.path().c_str()), 0);
    Music_Update();
    EXPECT_TRUE(FakeStream::opened.empty()) << "mode 0 plays nothing";
    Music_SetMode(1);
    Music_Update();
    EXPECT_EQ(Last(), 2);
    Music_Update();
    EXPECT_EQ(FakeStream::opened.size(), 1u) << "nothing happens while a track plays";
    EXPECT_EQ(Next(), 4);
    EXPECT_EQ(Next(), 6);
    EXPECT_EQ(Next(), 2);

    Music_SetMode(2);
    std::vector<int> seen;
    // The first two values finish the round already under way, hence the offset of 2 below. Nine
    // rounds of three then cover indices 2 to 28 of the 30 collected. Each slice is sorted before
    // comparing, since the order inside a shuffled round is random.
    for (int i = 0; i < 30; i++) seen.push_back(Next());
    // The order was at position 0; from the first wrap on, every round of
    // three (a fresh shuffle) holds each track once.
    for (int round = 0; round < 9; round++) {
        std::vector<int> r(seen.begin() + 2 + round * 3, seen.begin() + 5 + round * 3);
        std::sort(r.begin(), r.end());
        EXPECT_EQ(r, (std::vector<int>{2, 4, 6}));
    }
    Music_SetMode(0);
    EXPECT_EQ(Music_IsPlaying(), 0);
}

TEST_F(Music, PlaylistSkipsTracksNotOnDisk)
{
    Track("track4.wav");
    Track("track5.wav");
    ASSERT_EQ(Music_Init(dir_.path().c_str()), 0);
    Music_SetMode(1);
    const int list[] = {4, 40, -3};
    Music_SetPlaylist(list, 3);
    // The negative number is thrown out when the list is set, but 40 stays in it although no such
    // file exists. It is passed over only when its turn comes, so each advance goes from 4 past 40
    // back to 4.
    EXPECT_EQ(Music_GetState()->playlistCount, 2);
    Music_Update();
    EXPECT_EQ(Last(), 4);
    for (int i = 0; i < 5; i++) EXPECT_EQ(Next(), 4);
    // With no entry on disk, the search for a playable track has to give up after going through
    // the list instead of wrapping for ever.
    const int none[] = {11, 12};
    Music_SetPlaylist(none, 2);
    // Emptying the record makes the later Last() prove a new open of track 4 rather than find the
    // old one.
    FakeStream::opened.clear();
    Music_Update();
    EXPECT_TRUE(FakeStream::opened.empty());
    Music_SetPlaylist(nullptr, 0);
    Music_Update();
    EXPECT_EQ(Last(), 4) << "an empty playlist plays every track";
}

TEST_F(Music, StopHoldsUntilPlayTrackAndSkipRestarts)
{
    for (int n : {1, 2, 3}) Track("track" + std::to_string(n) + ".wav");
    ASSERT_EQ(Music_Init(dir_.path().c_str()), 0);
    Music_SetMode(1);
    Music_Update();
    EXPECT_EQ(Next(), 2);
    Music_Stop();
    EXPECT_EQ(Music_GetState()->currentTrack, 0);
    // Remembering the count is enough: a held player that opened something would make it grow,
    // whatever the track.
    const size_t opens = FakeStream::opened.size();
    for (int i = 0; i < 5; i++) Music_Update();
    EXPECT_EQ(FakeStream::opened.size(), opens) << "held";
    // A direct request ends the hold and opens the track at once, without an update in between.
    // Music_Skip below is immediate in the same way.
    Music_PlayTrack(3);
    EXPECT_EQ(Last(), 3);
    EXPECT_EQ(Music_GetState()->currentTrack, 3);
    Music_PlayTrack(0);
    EXPECT_EQ(Last(), 3) << "only found numbers open";
    Music_Skip();
    EXPECT_EQ(Last(), 1) << "without a playlist a skip starts the order again";
}

TEST_F(Music, PauseAndVolumeReachTheStream)
{
    Track("track1.wav");
    Music_SetVolume(100);
    ASSERT_EQ(Music_Init(dir_.path().c_str()), 0);
    EXPECT_EQ(Music_GetVolume(), 64) << "start sets its own volume";
    Music_SetMode(1);
    Music_Update();
    EXPECT_EQ(FakeStream::volume, 64);
    EXPECT_EQ(Music_IsPlaying(), 1);
    Music_SetPaused(1);
    EXPECT_TRUE(FakeStream::paused);
    EXPECT_EQ(Music_IsPlaying(), 0);
    // The flag is set by hand because Next would also expect a new track. This is the case of a
    // stream reporting its end while paused.
    FakeStream::ended = true;
    Music_Update();
    EXPECT_EQ(FakeStream::opened.size(), 1u) << "paused music does not advance";
    // The flag has to be cleared before resuming, since the fake counts as playing only when it is
    // neither ended nor paused.
    FakeStream::ended = false;
    Music_SetPaused(0);
    EXPECT_EQ(Music_IsPlaying(), 1);
    // The value is limited to 127 and handed to the running stream straight away, without waiting
    // for the next open.
    Music_SetVolume(500);
    EXPECT_EQ(FakeStream::volume, 127);
}

TEST_F(Music, TrackThatWillNotOpenIsSkippedWithOneLine)
{
    for (int n : {1, 2, 3}) Track("track" + std::to_string(n) + ".wav");
    ASSERT_EQ(Music_Init(dir_.path().c_str()), 0);
    // The path is compared as text, so it must be spelled as Music_Init stored it. Track 1 is
    // still found by the scan and fails only when it is opened.
    FakeStream::failPath = dir_.Path("Music/track1.wav");
    Music_SetMode(1);
    testing::internal::CaptureStderr();
    Music_Update();
    // The extra updates give the player ten chances to try the broken file again, which would
    // print further lines.
    for (int i = 0; i < 10; i++) Music_Update();
    EXPECT_EQ(Last(), 2);
    EXPECT_EQ(Next(), 3);
    EXPECT_EQ(Next(), 2) << "the broken track is left out of the order";
    const std::string log = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    // Searching on from one past the last match counts the occurrences.
    for (size_t at = log.find("Music: failed to open"); at != std::string::npos;
         at = log.find("Music: failed to open", at + 1))
        lines++;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_NE(log.find("track1.wav: unsupported format"), std::string::npos);
}

TEST_F(Music, MenuPlaylistFromInterfaceDefinitions)
{
    Track("track3.wav");
    Track("track7.wav");
    KitGameFolder layout;
    KitArchive data;
    data.name = "data.qar";
    // The value is read by the rules of the track list test, so "x3" gives 3. Track 5 has no file
    // here but still takes its place in the playlist.
    const std::string kvt = "[InterfaceMusic]\n{\n\tmusictracks=7, 5,x3;\n}\n";
    data.members = {{"gamedata/interface.kvt", std::vector<uint8_t>(kvt.begin(), kvt.end())}};
    layout.archives.push_back(data);
    KitGamePaths paths;
    ASSERT_EQ(KitGame_Write(dir_.Path("data"), layout, &paths), 0);
    ASSERT_EQ(VFS_Init(paths.gameDir.c_str()), 0);
    ASSERT_EQ(Music_Init(dir_.path().c_str()), 0);
    Music_UseInterfaceTracks();
    // The pointer refers to the live state, so the checks below read the new playlist through it
    // after each call.
    const MusicState *s = Music_GetState();
    ASSERT_EQ(s->playlistCount, 3);
    EXPECT_EQ(s->playlist[0], 7);
    EXPECT_EQ(s->playlist[1], 5);
    EXPECT_EQ(s->playlist[2], 3);
    EXPECT_EQ(s->playlistPos, -1);
    Music_UseSideTracks(-1);
    EXPECT_EQ(s->playlistCount, 0) << "no such side: every track plays";
    // The side table lives above the music: its registered lookup is asked.
    Music_SetSideTracksSource([](int side, const int32_t **tracks) {
        // The array is static because the caller reads it through the pointer after the lambda has
        // returned.
        static const int32_t kTracks[] = {4, 2, 9};
        if (side != 2) return -1;
        *tracks = kTracks;
        // The returned count decides how much is taken: 2 of the 3 entries, so 9 does not appear
        // in the playlist.
        return 2;
    });
    Music_UseSideTracks(2);
    ASSERT_EQ(s->playlistCount, 2);
    EXPECT_EQ(s->playlist[0], 4);
    EXPECT_EQ(s->playlist[1], 2);
    Music_UseSideTracks(3);
    EXPECT_EQ(s->playlistCount, 0);
    // The lookup is global and would otherwise stay registered for later tests.
    Music_SetSideTracksSource(nullptr);
    VFS_Shutdown();
}

TEST(MusicEngine, RealStreamPlaysPausesAndEnds)
{
    TempDir dir;
    UseDiskAudio(dir.Path("mix.raw"), 2);
    ASSERT_EQ(VGR_Sound_Init(), 0);
    const int rate = Sound_GetEngine()->rate;
    mkdir(dir.Path("Music").c_str(), 0755);
    // The first track is long enough (about a second at this speed) that a
    // busy machine does not let it play out before the pause.
    ASSERT_EQ(KitMusic_WriteTrack(dir.path(), "track1.wav", 440, 10.0), 0);
    ASSERT_EQ(KitMusic_WriteTrack(dir.path(), "track2.wav", 660, 0.5), 0);
    ASSERT_EQ(Music_Init(dir.path().c_str()), 0);
    Music_SetMode(1);
    Music_Update();
    EXPECT_EQ(Music_GetState()->currentTrack, 1);
    EXPECT_EQ(Music_IsPlaying(), 1);
    // The waits are bounded by a minute of wall time: the mixer's thread may
    // run slowly on a busy machine.
    for (int i = 0; i < 12000 && Mix_GetMusicPosition(nullptr) <= 0; i++) SDL_Delay(5);
    Music_SetPaused(1);
    EXPECT_EQ(Music_IsPlaying(), 0);
    // Paused, the track stays where it stopped; resumed, it goes on from there.
    const double stoppedAt = Mix_GetMusicPosition(nullptr);
    EXPECT_GT(stoppedAt, 0.0) << "some of the track had played";
    // The pause is long enough for the mixer to have moved on had the track still been running.
    // The position is then compared exactly, as a stopped track has no reason to differ at all.
    SDL_Delay(40);
    Music_Update();
    EXPECT_EQ(Mix_GetMusicPosition(nullptr), stoppedAt);
    Music_SetPaused(0);
    EXPECT_EQ(Music_IsPlaying(), 1);
    EXPECT_GE(Mix_GetMusicPosition(nullptr), stoppedAt) << "not started again from the beginning";
    EXPECT_EQ(Music_GetState()->currentTrack, 1);
    // The change of track happens inside Music_Update, so the loop must keep calling it. Sleeping
    // alone would never bring up track 2.
    for (int i = 0; i < 12000 && Music_GetState()->currentTrack != 2; i++) {
        SDL_Delay(5);
        Music_Update();
    }
    EXPECT_EQ(Music_GetState()->currentTrack, 2) << "the first track played out and the next began";
    // Half of the second track mixed: enough to be measured below.
    for (int i = 0; i < 12000 && Mix_PlayingMusic() && Mix_GetMusicPosition(nullptr) < 0.25; i++) SDL_Delay(5);
    EXPECT_GE(Mix_GetMusicPosition(nullptr), 0.25);
    // The engine is shut down before the file is read, because closing the device completes the
    // output.
    Music_Shutdown();
    Sound_Shutdown();
    const std::vector<int16_t> pcm = ReadPcm16(dir.Path("mix.raw"));
    // The output holds a pause (silence); each track is heard somewhere at
    // its volume of 64 (half of 0.5 of full scale).
    auto loudest = [&](double hz) {
        double best = 0;
        for (size_t at = FirstSoundFrame(pcm, 2); at + 4096 <= pcm.size() / 2; at += 1024)
            best = std::max(best, ToneLevel(pcm, 2, 0, at, 4096, rate, hz));
        return best;
    };
    EXPECT_NEAR(loudest(440), 0.25, 0.04);
    EXPECT_NEAR(loudest(660), 0.25, 0.04);
}
