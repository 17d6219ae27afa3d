// A movie's soundtrack: the main thread writes signed 16-bit frames into a
// single-writer single-reader ring, and the audio thread pulls them through an
// effect on a mixer channel reserved for movies, padding with silence when the
// ring runs dry. The sound never ends by itself.
#pragma once
#include <SDL2/SDL_audio.h>
#include <atomic>
#include <cstdint>

struct SoundEngine;

enum {
    MOVIESOUND_OK = 0,
};

struct MovieSound {
    // The ring: frames of `channels` interleaved int16, `capacity` frames.
    // writePos is written only by the main thread, readPos only by the
    // audio thread; both only grow.
    int16_t *ring;
    uint32_t capacity;
    std::atomic<uint64_t> writePos;
    std::atomic<uint64_t> readPos;
    // A discard request: the main thread stores the write position to drop up
    // to, the reader moves its own index there at its next read.
    std::atomic<uint64_t> discardTo;
    std::atomic<uint32_t> discardSeq;
    uint32_t discardSeen;             // audio thread only

    const SoundEngine *engine;
    int channels;                     // 1 or 2
    int rate;
    int mixChannel;                   // mixer channel, -1 when none
    SDL_AudioStream *stream;          // movie format -> mix format (audio thread after open)
    uint8_t *silence;                 // the looping silent chunk the effect overwrites
    uint32_t silenceBytes;
    void *silenceChunk;               // Mix_Chunk over `silence`
    int16_t *scratch;                 // audio thread: frames pulled from the ring
    uint32_t scratchFrames;

    uint8_t started;
    uint8_t ringMade;
    uint8_t soundMade;
    std::atomic<uint64_t> cursor;     // frames handed out, silence not counted
};

// Main thread.
MovieSound *MovieSound_Open(int channels, int sampleRate);
int MovieSound_Write(MovieSound *sound, const int16_t *frames, int count);
int MovieSound_Queued(const MovieSound *sound);
int MovieSound_Capacity(const MovieSound *sound);
int MovieSound_Start(MovieSound *sound);
void MovieSound_Clear(MovieSound *sound);
void MovieSound_Close(MovieSound *sound);

// Audio thread (the reader side).
int MovieSound_Read(MovieSound *sound, int16_t *outFrames, uint64_t frameCount, uint64_t *outFramesRead);
int MovieSound_GetCursor(const MovieSound *sound, uint64_t *outCursor);  // for tests
