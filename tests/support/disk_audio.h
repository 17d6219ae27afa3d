// Helpers for tests that listen to the mixed output: SDL's "disk" audio
// driver writes it to a file (signed 16-bit stereo here), which is then read
// back and measured.
#pragma once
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
