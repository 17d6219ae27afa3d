// Movie soundtrack output. The ring has one writer (the main thread) and one
// reader (the audio thread); each only moves its own index. The reader is an
// effect on a mixer channel reserved for movies that loops a silent chunk
// forever: the effect replaces the silence with ring frames converted to the
// mix format by SDL's audio stream.
#include "media/movie_audio.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/mem.h"
#include "media/sound.h"

namespace {

// Which reserved movie channels are taken (main thread only).
bool g_MovieChannelUsed[SOUND_MOVIE_CHANNELS];

constexpr uint32_t kScratchFrames = 1024;

int TakeMovieChannel()
{
    for (int i = 0; i < SOUND_MOVIE_CHANNELS; i++) {
        if (!g_MovieChannelUsed[i]) {
            g_MovieChannelUsed[i] = true;
            return SOUND_MOVIE_CHANNEL_FIRST + i;
        }
    }
    return -1;
}

void ReleaseMovieChannel(int channel)
{
    const int i = channel - SOUND_MOVIE_CHANNEL_FIRST;
    if (i >= 0 && i < SOUND_MOVIE_CHANNELS) g_MovieChannelUsed[i] = false;
}

// Reader side: moves the read index past what the writer asked to discard.
// 1 when a new request was applied.
bool ApplyDiscard(MovieSound *ms)
{
    const uint32_t seq = ms->discardSeq.load(std::memory_order_acquire);
    if (seq == ms->discardSeen) return false;
    ms->discardSeen = seq;
    const uint64_t to = ms->discardTo.load(std::memory_order_acquire);
    const uint64_t read = ms->readPos.load(std::memory_order_relaxed);
    if (to > read) ms->readPos.store(to, std::memory_order_release);
    return true;
}

// The audio thread's pull: `len` bytes of the mix format for the channel.
void MovieEffect(int channel, void *stream, int len, void *udata)
{
    auto *ms = static_cast<MovieSound *>(udata);
    if (ApplyDiscard(ms)) SDL_AudioStreamClear(ms->stream);
    const SoundEngine *eng = ms->engine;
    const int outFrameBytes = (SDL_AUDIO_BITSIZE(eng->format) / 8) * eng->channels;
    int guard = 64;
    while (SDL_AudioStreamAvailable(ms->stream) < len && guard-- > 0) {
        const int missing = len - SDL_AudioStreamAvailable(ms->stream);
        const int64_t outFrames = (missing + outFrameBytes - 1) / outFrameBytes;
        uint64_t want = (uint64_t)((outFrames * (int64_t)ms->rate + eng->rate - 1) / eng->rate) + 8;
        want = std::min<uint64_t>(want, ms->scratchFrames);
        uint64_t got = 0;
        MovieSound_Read(ms, ms->scratch, want, &got);
        if (SDL_AudioStreamPut(ms->stream, ms->scratch, (int)(got * ms->channels * sizeof(int16_t))) != 0)
            break;
    }
    const int taken = SDL_AudioStreamGet(ms->stream, stream, len);
    const int filled = taken > 0 ? taken : 0;
    if (filled < len) memset(static_cast<uint8_t *>(stream) + filled, 0, (size_t)(len - filled));
}

void FreeParts(MovieSound *ms)
{
    if (ms->stream) SDL_FreeAudioStream(ms->stream);
    if (ms->silenceChunk) Mix_FreeChunk(static_cast<Mix_Chunk *>(ms->silenceChunk));
    Mem_Free(ms->silence);
    Mem_Free(ms->scratch);
    Mem_Free(ms->ring);
    if (ms->mixChannel >= 0) ReleaseMovieChannel(ms->mixChannel);
    delete ms;
}

} // namespace

MovieSound *MovieSound_Open(int channels, int sampleRate)
{
    if (channels < 1 || channels > 2 || sampleRate < 8000 || sampleRate > 96000) return nullptr;
    if (!Sound_IsReady() || !Sound_IsEnabled() || !Sound_GetEngine()) return nullptr;

    auto *ms = new (std::nothrow) MovieSound();
    if (!ms) return nullptr;
    ms->engine = Sound_GetEngine();
    ms->channels = channels;
    ms->rate = sampleRate;
    ms->mixChannel = -1;

    ms->capacity = (uint32_t)sampleRate * 2;
    ms->ring = static_cast<int16_t *>(Mem_Calloc((size_t)ms->capacity * channels, sizeof(int16_t)));
    if (!ms->ring) {
        FreeParts(ms);
        return nullptr;
    }
    ms->ringMade = 1;

    const SoundEngine *eng = ms->engine;
    ms->mixChannel = TakeMovieChannel();
    ms->stream = SDL_NewAudioStream(AUDIO_S16SYS, (Uint8)channels, sampleRate,
                                    eng->format, (Uint8)eng->channels, eng->rate);
    // About a second of silence to loop; the effect overwrites it.
    ms->silenceBytes = (uint32_t)eng->rate * (uint32_t)(SDL_AUDIO_BITSIZE(eng->format) / 8) * (uint32_t)eng->channels;
    ms->silence = static_cast<uint8_t *>(Mem_Calloc(ms->silenceBytes, 1));
    ms->scratchFrames = kScratchFrames;
    ms->scratch = static_cast<int16_t *>(Mem_Calloc((size_t)kScratchFrames * channels, sizeof(int16_t)));
    if (ms->mixChannel < 0 || !ms->stream || !ms->silence || !ms->scratch) {
        FreeParts(ms);
        return nullptr;
    }
    ms->silenceChunk = Mix_QuickLoad_RAW(ms->silence, ms->silenceBytes);
    if (!ms->silenceChunk) {
        FreeParts(ms);
        return nullptr;
    }
    ms->soundMade = 1;
    return ms;
}

int MovieSound_Write(MovieSound *ms, const int16_t *frames, int count)
{
    if (!ms || !frames || count <= 0 || !ms->ringMade) return 0;
    const uint64_t write = ms->writePos.load(std::memory_order_relaxed);
    const uint64_t read = ms->readPos.load(std::memory_order_acquire);
    const uint64_t space = ms->capacity - (write - read);
    const uint64_t n = std::min<uint64_t>((uint64_t)count, space);
    const uint64_t start = write % ms->capacity;
    const uint64_t first = std::min<uint64_t>(n, ms->capacity - start);
    const size_t frameSamples = (size_t)ms->channels;
    memcpy(ms->ring + start * frameSamples, frames, first * frameSamples * sizeof(int16_t));
    if (n > first)
        memcpy(ms->ring, frames + first * frameSamples, (n - first) * frameSamples * sizeof(int16_t));
    ms->writePos.store(write + n, std::memory_order_release);
    return (int)n;
}

int MovieSound_Queued(const MovieSound *ms)
{
    if (!ms) return 0;
    const uint64_t write = ms->writePos.load(std::memory_order_relaxed);
    // Frames asked to be discarded are no longer waiting, even before the
    // reader has applied the request.
    const uint64_t read = std::max(ms->readPos.load(std::memory_order_acquire),
                                   ms->discardTo.load(std::memory_order_relaxed));
    return write > read ? (int)(write - read) : 0;
}

int MovieSound_Capacity(const MovieSound *ms) { return ms ? (int)ms->capacity : 0; }

int MovieSound_Start(MovieSound *ms)
{
    if (!ms || !ms->soundMade) return 0;
    if (ms->started) return 1;
    const int volume = (int)std::lround(MIX_MAX_VOLUME * (Sound_GetMasterVolume() / 127.0));
    Mix_Volume(ms->mixChannel, volume);
    if (!Mix_RegisterEffect(ms->mixChannel, MovieEffect, nullptr, ms)) return 0;
    if (Mix_PlayChannel(ms->mixChannel, static_cast<Mix_Chunk *>(ms->silenceChunk), -1) < 0) {
        Mix_UnregisterAllEffects(ms->mixChannel);
        return 0;
    }
    ms->started = 1;
    return 1;
}

void MovieSound_Clear(MovieSound *ms)
{
    if (!ms) return;
    ms->discardTo.store(ms->writePos.load(std::memory_order_relaxed), std::memory_order_release);
    ms->discardSeq.fetch_add(1, std::memory_order_acq_rel);
}

void MovieSound_Close(MovieSound *ms)
{
    if (!ms) return;
    // Halting is synchronous: once it returns the audio thread is out of the
    // effect and the effect is gone, so nothing below can be read by it.
    if (ms->soundMade && Sound_IsReady()) {
        Mix_HaltChannel(ms->mixChannel);
        Mix_UnregisterAllEffects(ms->mixChannel);
    }
    FreeParts(ms);
}

int MovieSound_Read(MovieSound *ms, int16_t *out, uint64_t frameCount, uint64_t *outFramesRead)
{
    if (outFramesRead) *outFramesRead = 0;
    if (!ms || !out) return -1;
    ApplyDiscard(ms);
    const uint64_t read = ms->readPos.load(std::memory_order_relaxed);
    const uint64_t write = ms->writePos.load(std::memory_order_acquire);
    const uint64_t n = std::min<uint64_t>(write - read, frameCount);
    const size_t frameSamples = (size_t)ms->channels;
    if (n > 0) {
        const uint64_t start = read % ms->capacity;
        const uint64_t first = std::min<uint64_t>(n, ms->capacity - start);
        memcpy(out, ms->ring + start * frameSamples, first * frameSamples * sizeof(int16_t));
        if (n > first)
            memcpy(out + first * frameSamples, ms->ring, (n - first) * frameSamples * sizeof(int16_t));
        ms->readPos.store(read + n, std::memory_order_release);
    }
    if (n < frameCount)
        memset(out + n * frameSamples, 0, (frameCount - n) * frameSamples * sizeof(int16_t));
    ms->cursor.fetch_add(n, std::memory_order_relaxed);
    if (outFramesRead) *outFramesRead = frameCount;
    return MOVIESOUND_OK;
}

int MovieSound_GetCursor(const MovieSound *ms, uint64_t *outCursor)
{
    if (!ms || !outCursor) return -1;
    *outCursor = ms->cursor.load(std::memory_order_relaxed);
    return MOVIESOUND_OK;
}
