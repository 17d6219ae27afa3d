// Sound effects: the audio engine (SDL2_mixer on SDL's audio device), samples
// decoded whole into memory in their files' own format (FFmpeg's WAV, FLAC and
// MP3 readers), and 32 voice slots of which at most 8 play at
// once, with priorities and voice stealing on top of the mixer's channels.
#pragma once
#include <SDL2/SDL_mixer.h>
#include <cstddef>
#include <cstdint>

// Sample formats of SoundSample::format (bytes a sample 1, 2, 3, 4, 4).
enum SoundSampleFormat : int {
    SOUND_FMT_U8 = 1,
    SOUND_FMT_S16 = 2,
    SOUND_FMT_S24 = 3,
    SOUND_FMT_S32 = 4,
    SOUND_FMT_F32 = 5,
};

// A sound decoded whole, in its file's own sample format, channels and rate.
// The mixer cannot play every such format, so the same block also holds one
// copy converted to the engine's output format (made once, when the sample is
// decoded or first played), which the voices play in place. Release the
// record with Mem_FreeWithData (the PCM block, then the record).
struct SoundSample {
    void *pcm;          // interleaved frames of the file's own format, from the allocator
    uint64_t frames;
    int format;         // SoundSampleFormat of the file
    int channels;       // the file's
    int rate;           // the file's, in hertz

    // The mixer's copy, after the file's PCM in the same block.
    size_t pcmBytes;    // bytes of the file's PCM at the start of the block
    int mixRate;        // output format of the copy; 0 while there is none
    uint16_t mixFormat;
    int mixChannels;
    Mix_Chunk chunk;    // abuf inside the block, allocated = 0: the mixer never frees it
};

// The running engine: what the mixer obtained from the device. Sound_GetEngine
// hands it to music and the movie sound; NULL while the engine is down.
struct SoundEngine {
    int rate;
    uint16_t format;    // SDL audio format of the mix (AUDIO_S16SYS)
    int channels;       // 2
    int periodFrames;   // the mixer's chunk size
};

// What a sound file may decode to. Mods bring sound files, and a few bytes
// can declare any rate or expand a thousandfold; past a limit the sound is
// refused with one line on standard error. No sound of the game comes near.
constexpr int SOUND_MIN_RATE = 1000;      // hertz
constexpr int SOUND_MAX_RATE = 192000;
constexpr int SOUND_MAX_CHANNELS = 8;
constexpr int SOUND_MAX_SECONDS = 300;    // frames at most rate x this
constexpr size_t SOUND_MAX_PCM_BYTES = size_t(64) << 20;  // the file's own PCM

// Bytes a sample of a SoundSampleFormat code; 0 for an unknown code.
int Sound_FormatBytes(int format);

// One of the 32 voice slots; slot i is mixer channel i.
struct SoundVoice {
    const SoundSample *sample;  // not owned: a sample must outlive its voices
    int priority;
    uint32_t startOrder;
    uint8_t active;     // counts toward the limit of 8
    uint8_t bufferSet;  // the mixer chunk over the sample is bound to the slot
    uint8_t started;    // the mixer channel plays it
};

enum {
    SOUND_VOICE_SLOTS = 32,
    SOUND_VOICE_LIMIT = 8,
    // Mixer channels after the voice slots, for movie soundtracks.
    SOUND_MOVIE_CHANNEL_FIRST = 32,
    SOUND_MOVIE_CHANNELS = 16,
};

int VGR_Sound_Init();
void Sound_Shutdown();
int Sound_IsReady();
const SoundEngine *Sound_GetEngine();

int Sound_IsEnabled();
void Sound_SetEnabled(int flag);
int Sound_GetMasterVolume();
void Sound_SetMasterVolume(int volume);
int Sound_FreeVoiceCount();

SoundSample *Sound_LoadSample(const char *path);
SoundSample *Sound_DecodeSample(const void *bytes, size_t length);
// Bytes the sample holds once it plays: its PCM and the mixer's copy (the
// copy counted at the running engine's format, or at 48,000 Hz 16-bit
// stereo while the engine is down). 0 for NULL.
size_t Sound_SampleBytes(const SoundSample *sample);
// Frees the sample's PCM and the record (NULL is ignored). Stop every voice
// playing it first.
void Sound_FreeSample(SoundSample *sample);

int Sound_PlaySample(SoundSample *sample, int volume, int pan, int priority);
int Sound_PickVoice(int priority);
void Sound_StopVoice(int voice);
void Sound_StopAll();
void Sound_ReapVoices();

// Read-only view of a voice slot (NULL outside 0..31), for diagnostics.
const SoundVoice *Sound_GetVoice(int voice);  // for tests

// 1 when a name from game data stays below the folder it is looked up in:
// not absolute and without ".." steps (sound names and movie paths can come
// from mods and mission files).
int Media_IsContainedPath(const char *path);
// 1 when a plain file at that disk path opens for reading (folders, pipes
// and devices don't count: a movie or track there would block or fail).
int Media_OpensForReading(const char *path);
// Finds relPath below folder on disk, matching each component without regard
// to letter case (a copied install may differ in case), and only as a plain
// file that opens. 0 and the real path in out, or -1 (out then empty).
// Unsafe names ("..", absolute) are refused.
int Media_FindFile(const char *folder, const char *relPath, char *out, size_t size);

void Sound_VolumePanAt(int x, int y, int viewX, int viewY, int viewW, int viewH,
                       int *outVolume, int *outPan);
