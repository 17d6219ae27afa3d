// Music playlist over the audio engine's single music stream. Tracks are
// files on disk in the game folder, found once at start; the playlist state
// machine advances when a track has played out.
#include "media/music.h"

#include <SDL2/SDL_mixer.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text.h"
#include "data/kvt_open.h"
#include "data/vfs.h"
#include "media/sound.h"

namespace {

// The one state that every function here shares. Track numbers (from file names) and track indices
// (places in tracks) are different things: playlist, shuffled and currentTrack hold numbers, order
// holds indices.
MusicState g_Music = {};
const SoundEngine *g_Engine;

// ---- The engine's stream ----
Mix_Music *g_Stream;

// Scales 0..127 to the mixer's 0..128: 127 gives 128, and 64 gives 64.5, rounded to 65.
void EngineSetVolume(int volume) { Mix_VolumeMusic((int)std::lround(MIX_MAX_VOLUME * (volume / 127.0))); }

// g_Stream takes ownership only after playback has started. A failed start frees the music here,
// so an error leaves nothing for EngineStop to release.
int EngineOpen(const char *path, int volume, char *err, size_t errSize)
{
    Mix_Music *music = Mix_LoadMUS(path);
    if (!music) {
        Text_Format(err, errSize, "%s", Mix_GetError());
        return -1;
    }
    EngineSetVolume(volume);
    if (Mix_PlayMusic(music, 0) != 0) {
        Text_Format(err, errSize, "%s", Mix_GetError());
        Mix_FreeMusic(music);
        return -1;
    }
    g_Stream = music;
    return 0;
}

// The mixer still counts paused music as playing, so a pause is not mistaken for the end of the
// track.
int EngineAtEnd() { return g_Stream && !Mix_PlayingMusic(); }

void EngineStop()
{
    if (!g_Stream) return;
    Mix_HaltMusic();
    Mix_FreeMusic(g_Stream);
    g_Stream = nullptr;
}

void EngineSetPaused(int flag)
{
    if (flag) Mix_PauseMusic();
    else Mix_ResumeMusic();
}

int EngineIsPlaying() { return g_Stream && Mix_PlayingMusic() && !Mix_PausedMusic(); }

const MusicStreamOps kEngineOps = {EngineOpen, EngineAtEnd, EngineStop, EngineSetPaused, EngineSetVolume,
                                   EngineIsPlaying};
const MusicStreamOps *g_Ops = &kEngineOps;

// Fisher-Yates: with 3 items, the last swaps with one of 0..2, then the middle one with 0 or 1.
// Zero or one item is left alone.
void Shuffle(int *items, int count)
{
    for (int i = count - 1; i > 0; i--) {
        const int j = rand() % (i + 1);
        std::swap(items[i], items[j]);
    }
}

// Missing files leave gaps, so a number can't serve as an index: with only tracks 1 and 3 on disk,
// number 3 sits at index 1. Returns -1 for a number that was not found.
int FindTrackIndex(int number)
{
    for (int i = 0; i < g_Music.trackCount; i++)
        if (g_Music.tracks[i].number == number) return i;
    return -1;
}

// Opens track `index`; a track that fails is marked and never tried again by
// the playlist (one line, not one a frame).
bool OpenIndex(int index)
{
    MusicTrack &t = g_Music.tracks[index];
    if (Music_OpenTrack(t.path) != 0) {
        t.broken = 1;
        return false;
    }
    g_Music.currentTrack = t.number;
    return true;
}

// With 5 tracks the position runs 0 to 4 and then wraps to 0, where shuffled mode draws a new
// order for the next round.
void AdvanceOrderPos()
{
    if (++g_Music.orderPos >= g_Music.trackCount) {
        g_Music.orderPos = 0;
        if (g_Music.mode == MUSIC_MODE_SHUFFLED) Music_ShuffleAll();
    }
}

// Opens the track at the all-tracks position, moving on past broken ones.
void OpenFromOrderPos()
{
    // The bound on tries ends the loop when every track is broken.
    for (int tries = 0; tries < g_Music.trackCount; tries++) {
        const int index = g_Music.mode == MUSIC_MODE_SHUFFLED ? g_Music.order[g_Music.orderPos] : g_Music.orderPos;
        if (!g_Music.tracks[index].broken && OpenIndex(index)) return;
        AdvanceOrderPos();
    }
}

} // namespace

void Music_SetStreamOps(const MusicStreamOps *ops) { g_Ops = ops ? ops : &kEngineOps; }

const MusicState *Music_GetState() { return &g_Music; }

void Music_ShuffleAll()
{
    Shuffle(g_Music.order, g_Music.trackCount);
}

void Music_ShufflePlaylist()
{
    // Starts again from the untouched playlist, so shuffled is a permutation of it after each
    // call.
    memcpy(g_Music.shuffled, g_Music.playlist, sizeof(int) * (size_t)g_Music.playlistCount);
    Shuffle(g_Music.shuffled, g_Music.playlistCount);
}

// Needs the sound engine running first. Returns 0 at once if already set up, and -1 when no track
// is found; ready then stays 0 and most other calls do nothing.
int Music_Init(const char *gameDir)
{
    if (g_Music.ready) return 0;
    if (!gameDir || !*gameDir || !Sound_GetEngine()) return -1;
    memset(&g_Music, 0, sizeof g_Music);
    g_Music.volume = 64;
    g_Music.playlistPos = -1;
    g_Engine = Sound_GetEngine();

    for (int n = 1; n <= MUSIC_MAX_TRACKS; n++) {
        char rel[32], path[MUSIC_PATH_MAX];
        Text_Format(rel, sizeof rel, "Music/track%d.wav", n);
        if (Media_FindFile(gameDir, rel, path, sizeof path) != 0) continue;
        MusicTrack &t = g_Music.tracks[g_Music.trackCount];
        t.number = n;
        Text_Copy(t.path, sizeof t.path, path);
        // The order starts as 0, 1, 2 and so on, which Music_ShuffleAll then permutes in place.
        g_Music.order[g_Music.trackCount] = g_Music.trackCount;
        g_Music.trackCount++;
    }
    fprintf(stderr, "Music: found %d tracks in %s/Music/\n", g_Music.trackCount, gameDir);
    if (g_Music.trackCount == 0) {
        fprintf(stderr, "Music: no tracks found, music disabled\n");
        return -1;
    }
    Music_ShuffleAll();
    g_Music.ready = 1;
    return 0;
}

void Music_Shutdown()
{
    if (!g_Music.ready) return;
    Music_StopStream();
    g_Music.ready = 0;
    g_Engine = nullptr;
    fprintf(stderr, "Music: shutdown\n");
}

// The old stream is stopped before the new one opens, so a failure leaves silence and playing at
// 0. Callers set currentTrack themselves, as only they know the number.
int Music_OpenTrack(const char *path)
{
    if (!g_Engine || !path) return -1;
    Music_StopStream();
    char err[256];
    Text_Clear(err, sizeof err);
    if (g_Ops->open(path, g_Music.volume, err, sizeof err) != 0) {
        fprintf(stderr, "Music: failed to open %s: %s\n", path, err);
        return -1;
    }
    g_Music.playing = 1;
    fprintf(stderr, "Music: playing %s\n", path);
    return 0;
}

void Music_StopStream()
{
    if (!g_Music.playing) return;
    g_Ops->stop();
    g_Music.playing = 0;
}

// Meant to be called repeatedly: it returns early while a track is still running and opens the
// next once atEnd reports 1. An empty playlist means all found tracks, walked by orderPos;
// otherwise playlistPos walks the shuffled list.
void Music_Update()
{
    if (!g_Music.ready || g_Music.mode == MUSIC_MODE_OFF || g_Music.paused || g_Music.hold ||
        g_Music.trackCount == 0)
        return;
    if (g_Music.playlistCount == 0) {
        if (g_Music.playing) {
            if (!g_Ops->atEnd()) return;
            Music_StopStream();
            AdvanceOrderPos();
            OpenFromOrderPos();
            return;
        }
        g_Music.orderPos = 0;
        OpenFromOrderPos();
        return;
    }
    if (g_Music.playing) {
        if (!g_Ops->atEnd()) return;
        Music_StopStream();
    }
    for (int tries = 0; tries < g_Music.playlistCount; tries++) {
        // The position starts at -1, so the first step lands on entry 0. With 3 entries it goes 0,
        // 1, 2, then 3 wraps to 0 after a reshuffle.
        if (++g_Music.playlistPos >= g_Music.playlistCount) {
            g_Music.playlistPos = 0;
            Music_ShufflePlaylist();
        }
        // Playlist numbers are not checked against the disk when set, so one without a file gives
        // -1 here and is passed over.
        const int index = FindTrackIndex(g_Music.shuffled[g_Music.playlistPos]);
        if (index >= 0 && !g_Music.tracks[index].broken && OpenIndex(index)) return;
    }
}

void Music_SetMode(int mode)
{
    if (!g_Music.ready) return;
    mode = std::clamp(mode, 0, 2);
    const int old = g_Music.mode;
    g_Music.mode = mode;
    if (mode == MUSIC_MODE_OFF) {
        Music_StopStream();
        return;
    }
    // Only leaving the off mode resets the position. A change between in-order and shuffled lets
    // the current track play on.
    if (old == MUSIC_MODE_OFF) {
        g_Music.orderPos = 0;
        if (mode == MUSIC_MODE_SHUFFLED) Music_ShuffleAll();
    }
}

void Music_SetVolume(int volume)
{
    // Kept even when nothing plays, because Music_OpenTrack passes it to the next stream.
    g_Music.volume = std::clamp(volume, 0, 127);
    if (g_Music.playing) g_Ops->setVolume(g_Music.volume);
}

int Music_GetVolume() { return g_Music.volume; }

// Drops numbers below 1 and stops the current track; the next Music_Update that is free to play
// starts the new list. A null or empty list means all tracks.
void Music_SetPlaylist(const int *tracks, int count)
{
    if (!g_Music.ready) return;
    g_Music.playlistCount = 0;
    for (int i = 0; tracks && i < count && g_Music.playlistCount < MUSIC_MAX_PLAYLIST; i++)
        if (tracks[i] > 0) g_Music.playlist[g_Music.playlistCount++] = tracks[i];
    Music_ShufflePlaylist();
    g_Music.playlistPos = -1;
    Music_StopStream();
    g_Music.currentTrack = 0;
}

int Music_ParseTrackList(const char *text, int *out, int max)
{
    int count = 0;
    for (const char *p = text; p && *p && count < max;) {
        if (*p >= '0' && *p <= '9') {
            long value = 0;
            while (*p >= '0' && *p <= '9') {
                // Digits past the ninth significant one are dropped, so the value stays at or
                // below 999999999 and fits an int.
                if (value < 100000000) value = value * 10 + (*p - '0');
                p++;
            }
            if (value > 0) out[count++] = (int)value;
        } else {
            p++;
        }
    }
    return count;
}

void Music_UseInterfaceTracks()
{
    if (!g_Music.ready || !VFS_IsReady()) return;
    int tracks[MUSIC_MAX_PLAYLIST];
    int count = 0;
    KvtReader *reader = Kvt_Open("gamedata/interface.kvt");
    if (reader && Kvt_Parse(reader) == 0 && Kvt_Enter(reader, "InterfaceMusic") == 0)
        count = Music_ParseTrackList(Kvt_GetString(reader, "musictracks", ""), tracks, MUSIC_MAX_PLAYLIST);
    // The list has already been parsed into local integers, so the reader can go. Any failure
    // above leaves count at 0, which selects all tracks.
    Kvt_Close(reader);
    Music_SetPlaylist(tracks, count);
}

// The side table sits above the music layer; start-up registers the lookup.
static MusicSideTracksFn g_SideTracks;

void Music_SetSideTracksSource(MusicSideTracksFn fn) { g_SideTracks = fn; }

void Music_UseSideTracks(int side)
{
    if (!g_Music.ready) return;
    const int32_t *tracks = nullptr;
    const int count = g_SideTracks ? g_SideTracks(side, &tracks) : -1;
    if (count < 0 || !tracks) {
        Music_SetPlaylist(nullptr, 0);
        return;
    }
    // At most the first 16 entries of a side's list are used.
    Music_SetPlaylist(tracks, std::clamp<int>(count, 0, 16));
}

// Lifts the hold set by Music_Stop, even for an unknown number. The playlist position does not
// move, so the list carries on from its next entry afterwards.
void Music_PlayTrack(int track)
{
    if (!g_Music.ready) return;
    g_Music.hold = 0;
    const int index = FindTrackIndex(track);
    if (index < 0) return;
    if (Music_OpenTrack(g_Music.tracks[index].path) == 0) g_Music.currentTrack = track;
}

void Music_Skip()
{
    if (!g_Music.ready) return;
    Music_StopStream();
    g_Music.currentTrack = 0;
    // Opens the next track at once instead of at the next regular update; while off, paused or
    // held, it only stops.
    Music_Update();
}

void Music_Stop()
{
    if (!g_Music.ready) return;
    Music_StopStream();
    g_Music.currentTrack = 0;
    // Without the hold, the next Music_Update would see no stream and start another track.
    g_Music.hold = 1;
}

void Music_SetPaused(int flag)
{
    if (!g_Music.ready) return;
    g_Music.paused = flag ? 1 : 0;
    if (g_Music.playing) g_Ops->setPaused(g_Music.paused);
}

// The playing flag only says that a stream is open, and it stays 1 after the track runs out until
// an update, so the stream itself is asked too.
int Music_IsPlaying() { return g_Music.playing && !g_Music.paused && g_Ops->isPlaying(); }
