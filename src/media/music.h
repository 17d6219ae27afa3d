// Music: numbered WAV tracks in the game folder's Music folder, streamed one
// at a time through the audio engine, in order or shuffled, from a playlist
// (the menu's or a side's) or from every track found.
#pragma once
#include <cstdint>
#include <cstddef>

enum {
    MUSIC_MAX_TRACKS = 32,
    MUSIC_MAX_PLAYLIST = 32,
    MUSIC_PATH_MAX = 512,
};

enum MusicMode : int {
    MUSIC_MODE_OFF = 0,
    MUSIC_MODE_IN_ORDER = 1,
    MUSIC_MODE_SHUFFLED = 2,
};

struct MusicTrack {
    int number;                  // 1..32
    char path[MUSIC_PATH_MAX];   // at most 511 characters
    int broken;                  // found but failed to open: skipped from then on
};

struct MusicState {
    MusicTrack tracks[MUSIC_MAX_TRACKS];
    int trackCount;
    int order[MUSIC_MAX_TRACKS];     // permutation of track indices
    int orderPos;
    int playlist[MUSIC_MAX_PLAYLIST];
    int shuffled[MUSIC_MAX_PLAYLIST];
    int playlistCount;
    int playlistPos;                 // -1 after a new playlist
    int mode;
    int volume;                      // 0..127
    int paused;
    int hold;
    int playing;                     // a stream exists
    int currentTrack;                // 0 for none
    int ready;
};

// The stream under the playlist: the audio engine's music stream by default.
// Tests may install their own (NULL restores the engine's).
struct MusicStreamOps {
    // Opens and starts `path` once at `volume` (0..127); 0 or -1 with the
    // engine's reason in `err`.
    int (*open)(const char *path, int volume, char *err, size_t errSize);
    int (*atEnd)();              // 1 when the open stream has played out
    void (*stop)();              // stop and destroy the stream
    void (*setPaused)(int flag); // pause where it is / resume from there
    void (*setVolume)(int volume);
    int (*isPlaying)();          // the engine reports it playing
};
void Music_SetStreamOps(const MusicStreamOps *ops);  // for tests

int Music_Init(const char *gameDir);
void Music_Shutdown();
void Music_Update();
void Music_SetMode(int mode);
void Music_SetVolume(int volume);
int Music_GetVolume();
void Music_SetPlaylist(const int *tracks, int count);
void Music_UseInterfaceTracks();
void Music_UseSideTracks(int side);
// How a side's music tracks are found: the count (and the tracks), or -1 for
// no such side. Registered by start-up; without it every side plays all tracks.
using MusicSideTracksFn = int (*)(int side, const int32_t **tracks);
void Music_SetSideTracksSource(MusicSideTracksFn fn);
void Music_PlayTrack(int track);
void Music_Skip();
void Music_Stop();
void Music_SetPaused(int flag);
int Music_IsPlaying();

int Music_OpenTrack(const char *path);
void Music_StopStream();
void Music_ShufflePlaylist();
void Music_ShuffleAll();

// Reads up to `max` positive track numbers from a "musictracks" text
// (tabs, blanks and commas separate; letters are skipped). Returns the count.
int Music_ParseTrackList(const char *text, int *out, int max);

// Read-only view of the state, for the options screen, chat queries and tests.
const MusicState *Music_GetState();
