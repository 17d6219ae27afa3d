// Helpers for tests that listen to the mixed output: SDL's "disk" audio
// driver writes it to a file (signed 16-bit stereo here), which is then read
// back and measured.
#pragma once
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/tempdir.h"

// Points SDL's audio at a file; call before the sound engine starts. The
// delay is milliseconds per device buffer (the buffer is about 21 ms), so
// small delays run faster than real time.
inline void UseDiskAudio(const std::string &file, int delayMs)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", std::to_string(delayMs).c_str(), 1);
}

inline void UseDummyAudio() { setenv("SDL_AUDIODRIVER", "dummy", 1); }

// Counts the frames the mixer has produced while watching (a post-mix hook),
// so that a test waits for so much output instead of sleeping a fixed time:
// the mixer's thread may run slowly on a busy machine. Watch after the
// mixer is open; Stop (or the destructor) before it closes.
class MixedFrames {
public:
    MixedFrames() = default;
    MixedFrames(const MixedFrames &) = delete;
    MixedFrames &operator=(const MixedFrames &) = delete;
    ~MixedFrames() { Stop(); }
    void Watch()
    {
        int rate = 0, channels = 0;
        Uint16 format = 0;
        if (Mix_QuerySpec(&rate, &format, &channels) != 0) frameBytes_ = channels * (SDL_AUDIO_BITSIZE(format) / 8);
        if (frameBytes_ <= 0) frameBytes_ = 4;
        Mix_SetPostMix(Count, this);
        watching_ = true;
    }
    void Stop()
    {
        if (watching_) Mix_SetPostMix(nullptr, nullptr);
        watching_ = false;
    }
    // Frames mixed since Watch (a mix that began before a call on the
    // mixer's voices ends before it returns: SDL_mixer holds its lock).
    uint64_t Now() const { return frames_.load(); }
    // Waits until `count` frames more than `from` were mixed; false when a
    // whole minute passes first.
    bool WaitUntil(uint64_t from, uint64_t count) const
    {
        for (int i = 0; i < 12000 && frames_.load() < from + count; i++) SDL_Delay(5);
        return frames_.load() >= from + count;
    }

private:
    static void SDLCALL Count(void *self, Uint8 *, int len)
    {
        MixedFrames *m = static_cast<MixedFrames *>(self);
        m->frames_ += uint64_t(len / m->frameBytes_);
    }
    std::atomic<uint64_t> frames_{0};
    int frameBytes_ = 4;
    bool watching_ = false;
};

// The whole file as interleaved 16-bit samples.
inline std::vector<int16_t> ReadPcm16(const std::string &file)
{
    const std::string bytes = ReadWholeFile(file);
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (int16_t)((uint8_t)bytes[2 * i] | ((uint8_t)bytes[2 * i + 1] << 8));
    return out;
}

// Amplitude (0..1 of full scale) of one frequency in one channel of
// interleaved frames [first, first + count), by the Goertzel filter.
inline double ToneLevel(const std::vector<int16_t> &pcm, int channels, int channel, size_t first, size_t count,
                        int rate, double freq)
{
    const size_t frames = pcm.size() / channels;
    if (first >= frames) return 0.0;
    if (first + count > frames) count = frames - first;
    if (count == 0) return 0.0;
    const double w = 2.0 * M_PI * freq / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; i++) {
        const double x = pcm[(first + i) * channels + channel] / 32768.0;
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / (double)count;
}

// Largest absolute sample of one channel over the whole file.
inline int PeakLevel(const std::vector<int16_t> &pcm, int channels, int channel)
{
    int peak = 0;
    for (size_t i = channel; i < pcm.size(); i += channels) peak = std::max(peak, std::abs((int)pcm[i]));
    return peak;
}

// First frame whose sample in any channel is not zero, or the frame count.
inline size_t FirstSoundFrame(const std::vector<int16_t> &pcm, int channels)
{
    for (size_t i = 0; i < pcm.size(); i++)
        if (pcm[i] != 0) return i / channels;
    return pcm.size() / channels;
}
