// Sound files of known content for tests and the demo game folder: tones of a
// known frequency, mono or stereo, as WAV (8, 16, 24 or 32-bit integer, or
// 32-bit float), FLAC or MP3, and music tracks written straight into a game
// folder's Music folder.
#pragma once
#include <cstdint>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
#include <string>
#include <vector>

struct KitTone {
    double frequency = 1000.0;   // hertz, left channel (and right unless set)
    double rightFrequency = -1;  // hertz of the right channel; -1 the same as the left, 0 silent
    double seconds = 0.25;
    int rate = 22050;
    int channels = 1;            // 1 or 2
    int bits = 16;               // 8, 16, 24 or 32 (FLAC: 16)
    bool floating = false;       // 32-bit IEEE float samples (WAV only; bits is then 32)
    double amplitude = 0.5;      // 0..1 of full scale
};

// The tone's value (-1..1) in channel c at frame i.
double KitTone_Value(const KitTone &opts, int channel, size_t frame);

// A whole RIFF/WAVE file holding a sine tone.
std::vector<uint8_t> KitWav_Tone(const KitTone &opts);
// A RIFF/WAVE header declaring whatever it is given (damaged variants: any
// rate, any channel count) followed by dataBytes bytes of the value fill
// (a sample fill of 0x80 is silence in 8 bits, near silence in 16).
std::vector<uint8_t> KitWav_Raw(int channels, int rate, int bits, size_t dataBytes, uint8_t fill = 0x80);
// A whole FLAC file (16-bit) holding the tone, made with FFmpeg's encoder;
// empty when it cannot be made.
std::vector<uint8_t> KitFlac_Tone(const KitTone &opts);
// A whole MP3 file (lossy: the tone's pitch and length, not its exact
// samples) made with FFmpeg's MP3 encoder; empty when it cannot be made.
std::vector<uint8_t> KitMp3_Tone(const KitTone &opts);

// Sends one frame to an FFmpeg encoder (NULL flushes it) and writes every
// packet that comes out into the stream, through `packet`. 0 or -1. The
// kit's compressed sound files and its test movie are made with it.
int KitAv_EncodeAndWrite(AVFormatContext *oc, AVCodecContext *ctx, AVStream *st, AVPacket *packet, AVFrame *frame);

// Writes <gameDir>/Music/<fileName> (making the folders) holding a mono
// 16-bit 22050 Hz tone. 0 or -1.
int KitMusic_WriteTrack(const std::string &gameDir, const std::string &fileName, double frequency,
                        double seconds);
