#include "datakit/wav.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>

namespace {

void Put16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void Put32(std::vector<uint8_t> &out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutTag(std::vector<uint8_t> &out, const char *tag) { out.insert(out.end(), tag, tag + 4); }

std::vector<uint8_t> Header(uint32_t dataBytes, int channels, int rate, int bits)
{
    std::vector<uint8_t> out;
    const int block = channels * bits / 8;
    PutTag(out, "RIFF");
    Put32(out, 36 + dataBytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, (uint32_t)channels);
    Put32(out, (uint32_t)rate);
    Put32(out, (uint32_t)(rate * block));
    Put16(out, (uint32_t)block);
    Put16(out, (uint32_t)bits);
    PutTag(out, "data");
    Put32(out, dataBytes);
    return out;
}

} // namespace

std::vector<uint8_t> KitWav_Tone(const KitTone &opts)
{
    const int channels = opts.channels == 2 ? 2 : 1;
    const int bits = opts.bits == 8 ? 8 : 16;
    const size_t frames = (size_t)std::llround(opts.seconds * opts.rate);
    const uint32_t dataBytes = (uint32_t)(frames * channels * (bits / 8));
    std::vector<uint8_t> out = Header(dataBytes, channels, opts.rate, bits);
    const double twoPi = 6.283185307179586;
    for (size_t i = 0; i < frames; i++) {
        const double t = (double)i / opts.rate;
        for (int c = 0; c < channels; c++) {
            const double f = (c == 1 && opts.rightFrequency >= 0) ? opts.rightFrequency : opts.frequency;
            const double v = f > 0 ? opts.amplitude * std::sin(twoPi * f * t) : 0.0;
            if (bits == 8)
                out.push_back((uint8_t)std::lround(128.0 + v * 127.0));
            else
                Put16(out, (uint16_t)(int16_t)std::lround(v * 32767.0));
        }
    }
    return out;
}

std::vector<uint8_t> KitWav_FromPcm16(const int16_t *samples, size_t frames, int channels, int rate)
{
    std::vector<uint8_t> out = Header((uint32_t)(frames * channels * 2), channels, rate, 16);
    for (size_t i = 0; i < frames * (size_t)channels; i++) Put16(out, (uint16_t)samples[i]);
    return out;
}

int KitMusic_WriteTrack(const std::string &gameDir, const std::string &fileName, double frequency,
                        double seconds)
{
    const std::string folder = gameDir + "/Music";
    mkdir(folder.c_str(), 0755);
    KitTone opts;
    opts.frequency = frequency;
    opts.seconds = seconds;
    opts.channels = 2;
    opts.rate = 22050;
    const std::vector<uint8_t> wav = KitWav_Tone(opts);
    FILE *f = fopen((folder + "/" + fileName).c_str(), "wb");
    if (!f) return -1;
    const bool ok = fwrite(wav.data(), 1, wav.size(), f) == wav.size();
    return (fclose(f) == 0 && ok) ? 0 : -1;
}
